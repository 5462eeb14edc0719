// What the two systems' files share: the handle's move and whole reads.
#include "avrel/platform/file_io.hpp"

namespace avrel::platform::file_io {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    other.handle_ = NONE;
  }
  return *this;
}

std::expected<std::string, std::error_code> File::read_rest() {
  std::string bytes;
  char buffer[1 << 14];
  while (true) {
    const auto n = read_some(buffer, sizeof buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return bytes;
    bytes.append(buffer, *n);
  }
}

}  // namespace avrel::platform::file_io
