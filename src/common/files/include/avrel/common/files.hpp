#pragma once
// Files that another program reads or writes at the same time: an exclusive
// lock shared by convention with the setup program (so the two never
// interleave a read-modify-write of one file), and a whole-file replacement
// that a reader sees either entirely old or entirely new.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <avrel/platform/file_io.hpp>

namespace avrel::common::files {

// What a file operation met. `code` is the operating-system error as it came
// (or std::errc::timed_out for the lock wait); `text` describes it in one
// sentence for the log or the screen.
struct FileError {
  std::error_code code;
  std::string text;

  bool timed_out() const noexcept { return code == std::errc::timed_out; }
};

// What the programs keep in the per-user data folder is the pilot's own
// (transcripts, name, callsign, settings, queued reports): files are created
// readable and writable by their owner only, and folders open to the owner only.
inline constexpr unsigned PRIVATE_FILE_MODE = 0600;
inline constexpr unsigned PRIVATE_FOLDER_MODE = 0700;

// Creates the folder and whichever of its parents are missing, each new one
// with PRIVATE_FOLDER_MODE and flushed into its parent (platform
// flush_folder); folders already there keep their mode. Empty when the
// folder is there afterwards.
std::error_code create_private_folders(const std::filesystem::path& folder);

inline constexpr std::string_view LOCK_TIMED_OUT_TEXT = "another process held the file's lock for too long";

// The exclusive lock on "<file>.lock" while it is held. Closing releases it;
// moving hands it over. The lock file is never deleted.
class FileLock {
 public:
  FileLock() noexcept = default;
  explicit FileLock(platform::file_io::File file) noexcept : file_(std::move(file)) {}
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;

  bool held() const noexcept { return file_.is_open(); }
  void release() noexcept { (void)file_.close(); }

 private:
  platform::file_io::File file_;
};

// "<file>.lock" beside the protected file.
std::filesystem::path lock_path_for(const std::filesystem::path& protected_file);
// "<target>.<pid>.tmp" beside the target.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Takes the exclusive lock for the protected file, creating its folder and the
// lock file (both private) when missing. Another holder is waited for, in 10 ms steps, for
// about 2 seconds; then the error carries LOCK_TIMED_OUT_TEXT. Each call opens
// its own descriptor, so two threads of one process exclude each other too.
std::expected<FileLock, FileError> lock_exclusive(const std::filesystem::path& protected_file);

// Replaces the target's whole content (a private file, in a folder created
// private when missing): write a temporary file beside it, flush
// it to the disk, rename it over the target. On failure the target is as it
// was and the temporary file is removed. Callers writing one target from
// several threads of a process serialise themselves (the temporary name is per
// process), as the settings save does under the lock.
std::expected<void, FileError> write_atomically(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a file as bytes, or the operating system's error.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace avrel::common::files
