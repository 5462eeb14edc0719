#include <avrel/navdata/io.hpp>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace avrel::navdata {

IoError io_error_from_errno(int err, std::string_view what, const std::filesystem::path& path) {
  std::string message = "could not ";
  message.append(what);
  message.push_back(' ');
  message.append(path.string());
  message.append(": ");
  message.append(std::strerror(err));
  message.push_back('.');
  return IoError{std::error_code(err, std::generic_category()), std::move(message)};
}

std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(io_error_from_errno(errno, "open", path));
  }
  return FileReader(fd, path);
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::expected<std::size_t, IoError> FileReader::read(std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return std::unexpected(io_error_from_errno(errno, "read", path_));
    }
  }
}

std::expected<void, IoError> FileReader::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(io_error_from_errno(EINVAL, "seek in", path_));
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(io_error_from_errno(errno, "seek in", path_));
  }
  return {};
}

std::expected<std::size_t, IoError> MemoryReader::read(std::span<char> buffer) {
  const std::size_t n = std::min(buffer.size(), bytes_.size());
  std::memcpy(buffer.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

std::expected<std::size_t, IoError> LimitedReader::read(std::span<char> buffer) {
  if (left_ == 0) {
    return std::size_t{0};
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
  auto n = inner_.read(buffer.first(want));
  if (n) {
    left_ -= *n;
  }
  return n;
}

}  // namespace avrel::navdata
