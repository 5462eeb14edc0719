#include "avrel/common/secret.hpp"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace avrel::common::secret {

void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

void wipe(std::span<std::byte> bytes) noexcept { wipe(bytes.data(), bytes.size()); }

void wipe(std::string& text) noexcept {
  // capacity() excludes the terminating zero, which is already zero.
  wipe(text.data(), text.capacity());
  text.clear();
}

bool equal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

SecretString::SecretString(std::string_view text) {
  if (text.empty()) return;
  data_ = new char[text.size()];
  std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

SecretString SecretString::take(std::string& text) {
  SecretString out(text);
  wipe(text);
  return out;
}

SecretString::~SecretString() { clear(); }

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretString::clear() noexcept {
  if (data_ != nullptr) {
    wipe(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace avrel::common::secret
