#include <avrel/common/path_text.hpp>
#include <avrel/navdata/io.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ios>
#include <limits>
#include <utility>

namespace avrel::navdata {

IoError io_error_from_errno(int err, std::string_view what, const std::filesystem::path& path) {
  std::string message = "could not ";
  message.append(what);
  message.push_back(' ');
  message.append(common::text::path_text(path));
  message.append(": ");
  message.append(std::strerror(err));
  message.push_back('.');
  return IoError{std::error_code(err, std::generic_category()), std::move(message)};
}

// A file stream without its own buffer: the readers hand it large blocks, so
// every read goes straight to the operating system as before. The stream
// reports a failed read by throwing with the system's code; it is turned back
// into a value here.
std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
  // Only a regular file: opening a FIFO or a device named as a simulator file
  // would hold the loader for good. A failed look falls through to the open,
  // which names the system's reason.
  std::error_code status_error;
  const auto status = std::filesystem::status(path, status_error);
  if (!status_error && status.type() != std::filesystem::file_type::regular) {
    return std::unexpected(IoError{std::error_code(EINVAL, std::generic_category()),
                                   "could not open " + common::text::path_text(path) + ": it is not a regular file."});
  }
  auto file = std::make_unique<std::filebuf>();
  file->pubsetbuf(nullptr, 0);
  errno = 0;
  if (file->open(path, std::ios::in | std::ios::binary) == nullptr) {
    return std::unexpected(io_error_from_errno(errno != 0 ? errno : EIO, "open", path));
  }
  return FileReader(std::move(file), path);
}

FileReader::FileReader(std::unique_ptr<std::filebuf> file, std::filesystem::path path) noexcept
    : file_(std::move(file)), path_(std::move(path)) {}

IoError line_too_long() {
  return IoError{std::error_code(EFBIG, std::generic_category()),
                 "a line is longer than 1 MiB, more than any X-Plane file holds."};
}

FileReader::FileReader(FileReader&& other) noexcept = default;
FileReader& FileReader::operator=(FileReader&& other) noexcept = default;
FileReader::~FileReader() = default;

namespace {

int system_code_of(const std::ios_base::failure& failure) {
  if (failure.code().category() != std::iostream_category() && failure.code().value() != 0) {
    return failure.code().value();
  }
  return errno != 0 ? errno : EIO;
}

}  // namespace

std::expected<std::size_t, IoError> FileReader::read(std::span<char> buffer) {
  const auto want = static_cast<std::streamsize>(
      std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max())));
  errno = 0;
  try {
    return static_cast<std::size_t>(file_->sgetn(buffer.data(), want));
  } catch (const std::ios_base::failure& failure) {
    return std::unexpected(io_error_from_errno(system_code_of(failure), "read", path_));
  }
}

std::expected<void, IoError> FileReader::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
    return std::unexpected(io_error_from_errno(EINVAL, "seek in", path_));
  }
  errno = 0;
  const auto to = std::streampos(static_cast<std::streamoff>(offset));
  if (file_->pubseekpos(to, std::ios::in) != to) {
    return std::unexpected(io_error_from_errno(errno != 0 ? errno : EINVAL, "seek in", path_));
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
