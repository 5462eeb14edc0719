#pragma once
// Secrets in memory: a key text that is overwritten with zero bytes before its
// memory is released, and helpers that wipe other copies. Every copy of a
// provider key made for a client or a comparison goes through these.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace avrel::common::secret {

// Overwrites the bytes with zeros in a way the compiler does not remove.
void wipe(std::span<std::byte> bytes) noexcept;
void wipe(void* data, std::size_t size) noexcept;
// Overwrites the whole buffer of the string (its capacity, not only its size)
// and leaves it empty.
void wipe(std::string& text) noexcept;

// Compares two secrets in time that depends on their lengths only.
bool equal(std::string_view a, std::string_view b) noexcept;

// A key text with one owner. Moving hands over the buffer (no copy is left
// behind); copies are only made on purpose with clone(). The buffer is wiped
// when the value is destroyed, assigned over or cleared.
class SecretString {
 public:
  SecretString() noexcept = default;
  explicit SecretString(std::string_view text);
  // Takes the text and wipes the source string's buffer.
  static SecretString take(std::string& text);
  ~SecretString();

  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;

  SecretString clone() const { return SecretString(view()); }
  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept;

  // Constant-time for equal lengths.
  friend bool operator==(const SecretString& a, const SecretString& b) noexcept { return equal(a.view(), b.view()); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace avrel::common::secret
