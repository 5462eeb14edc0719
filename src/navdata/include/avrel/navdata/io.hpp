#pragma once

// Byte sources for the readers of the simulator's files: an abstract reader,
// a file, a block of memory and a length limit over another reader.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::navdata {

// An I/O failure: the operating system's code and one full English sentence.
struct IoError {
  std::error_code code;
  std::string message;
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Fills the front of `buffer`; 0 means the end of the input.
  virtual std::expected<std::size_t, IoError> read(std::span<char> buffer) = 0;
};

class FileReader final : public ByteReader {
 public:
  static std::expected<FileReader, IoError> open(const std::filesystem::path& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() override;

  std::expected<std::size_t, IoError> read(std::span<char> buffer) override;
  std::expected<void, IoError> seek(std::uint64_t offset);

 private:
  FileReader(std::unique_ptr<std::filebuf> file, std::filesystem::path path) noexcept;
  std::unique_ptr<std::filebuf> file_;
  std::filesystem::path path_;
};

class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) noexcept : bytes_(bytes) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override;

 private:
  std::string_view bytes_;
};

// Passes at most `limit` bytes of another reader.
class LimitedReader final : public ByteReader {
 public:
  LimitedReader(ByteReader& inner, std::uint64_t limit) noexcept : inner_(inner), left_(limit) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override;

 private:
  ByteReader& inner_;
  std::uint64_t left_;
};

// No line of a simulator file is longer (real ones hold a few hundred bytes):
// a reader refuses a longer one rather than gather it.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20;
// The error for a line past MAX_LINE_BYTES; the caller names the file.
IoError line_too_long();

// "could not <what> <path>: <reason>." from an errno value.
IoError io_error_from_errno(int err, std::string_view what, const std::filesystem::path& path);

}  // namespace avrel::navdata
