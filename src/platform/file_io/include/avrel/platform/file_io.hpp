#pragma once
// The operating system's file calls behind one small interface: an open file
// (read, write, flush to the disk, lock), folders, renames, the process id.
// Every failure is the system's own error as it came (errno on Linux; on
// Windows GetLastError(), the common "missing", "already there", "in use"
// and "refused" ones given as their portable std::errc so callers can tell
// them apart the same way on both).
//
// Windows opens every file with read, write and delete sharing, so that a
// reader never keeps a writer from renaming over the file; the permission
// bits asked for apply on Linux only (the per-user folders are the user's own
// there already).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace avrel::platform::file_io {

enum class OpenMode : std::uint8_t {
  read,            // an existing file, for reading
  write_truncate,  // for writing, created when missing, emptied when there
  append,          // for appending, created when missing, kept
  read_append,     // for appending and reading (last_byte), created when missing, kept
  read_write,      // for reading and writing, created when missing, kept (a lock file)
  create_new,      // for writing, always a new file: refused when anything is there, a link included
};

// What try_lock met: the lock taken, held through another handle (another
// process or another open of this one), or the system refused the call.
enum class LockOutcome : std::uint8_t { taken, busy, failed };

// An open file. Closing it (or its end) releases any lock it holds. Move-only.
class File {
 public:
  File() noexcept = default;
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = NONE; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { (void)close(); }

  bool is_open() const noexcept { return handle_ != NONE; }

  // Writes every byte, however the system splits the write.
  std::error_code write_all(std::string_view bytes) noexcept;
  // Up to `size` bytes; 0 at the end of the file.
  std::expected<std::size_t, std::error_code> read_some(char* buffer, std::size_t size) noexcept;
  // Everything from the current position to the end.
  std::expected<std::string, std::error_code> read_rest();
  // Content and metadata on the disk (fsync / FlushFileBuffers).
  std::error_code flush_to_disk() noexcept;
  // Content on the disk, metadata only where it is needed to read it back
  // (fdatasync / FlushFileBuffers).
  std::error_code flush_data() noexcept;
  std::expected<std::uint64_t, std::error_code> size() const noexcept;
  // The file's last byte, none when it is empty; the position does not move.
  std::expected<std::optional<char>, std::error_code> last_byte() const noexcept;
  // The exclusive lock over the whole file, without waiting (flock LOCK_EX |
  // LOCK_NB; LockFileEx exclusive and fail-immediately over the 64-bit range).
  // `error` is set when the outcome is `failed`.
  LockOutcome try_lock_exclusive(std::error_code& error) noexcept;
  // A stream of the C library over this file for buffered appending; the file
  // hands its handle over (it is no longer open), the stream owns it. Null
  // (and the file still open) when the library refuses.
  std::FILE* release_to_stream() noexcept;
  std::error_code close() noexcept;

 private:
  friend std::expected<File, std::error_code> open(const std::filesystem::path&, OpenMode, unsigned);
  static constexpr std::intptr_t NONE = -1;  // no descriptor; INVALID_HANDLE_VALUE on Windows
  explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
  std::intptr_t handle_ = NONE;
};

// Opens `path` as `mode` says; a file it creates gets `permissions` (Linux).
// The descriptor is never inherited by a program this one starts.
std::expected<File, std::error_code> open(const std::filesystem::path& path, OpenMode mode, unsigned permissions);

// One folder level; `permissions` on Linux. std::errc::file_exists when
// something is there already.
std::error_code make_folder(const std::filesystem::path& folder, unsigned permissions) noexcept;
// Renames over an existing target, atomically for a reader (rename;
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
std::error_code remove_file(const std::filesystem::path& path) noexcept;
// Makes a rename, a new file or a new folder in the folder durable (fsync of
// the folder on Linux; on Windows FlushFileBuffers on the folder opened for
// writing, which NTFS needs for a new entry beside the write-through rename).
// Best effort.
void flush_folder(const std::filesystem::path& folder) noexcept;
// Sets the file's modification time to now; best effort.
void touch(const std::filesystem::path& path) noexcept;

enum class EntryKind : std::uint8_t { file, folder, other };  // a link is `other`, never followed

struct FolderEntry {
  std::string name;  // UTF-8
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since 1970, UTC
};

// The entries of a folder without "." and "..", links not followed; empty
// when the folder cannot be read.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

// The longest whole path the system's file calls take, in the path's own
// units (UTF-16 on Windows, bytes on Linux): Windows' 260 characters less the
// terminating zero, whatever a manifest's longPathAware might allow (that
// also needs the machine's own setting, which is off unless someone turned it
// on); 4,095 bytes on Linux.
std::size_t longest_path() noexcept;

// What is at `path` itself, a link never followed: a symbolic link, a
// junction or any other reparse point is `other` (lstat on Linux; on Windows
// the file's attributes, FILE_ATTRIBUTE_REPARSE_POINT). None when nothing is
// there.
std::expected<std::optional<EntryKind>, std::error_code> entry_kind(const std::filesystem::path& path) noexcept;

// Windows' rule from a file's attributes: a reparse point is `other` whatever
// else it says (a junction says directory too), then a directory a `folder`,
// anything else a `file`. Given on both systems so that the rule is tested on both.
EntryKind kind_of_attributes(std::uint32_t attributes) noexcept;

// Removes a file, an empty folder, or a link or junction as the link it is
// (its target untouched).
std::error_code remove_entry(const std::filesystem::path& path) noexcept;

// Removes `path` and, when it is a folder, everything in it, depth first. A
// link or junction met anywhere, `path` itself included, is removed as a
// link and never descended into: nothing outside the tree is ever deleted.
// Nothing there is no failure.
std::error_code remove_tree(const std::filesystem::path& path);

// Which version of a file is on disk: a new file renamed into place has
// another identity (inode; file index), one written over another time or size.
struct FileVersion {
  std::uint64_t identity = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
// None when the file cannot be looked at.
std::optional<FileVersion> version_of(const std::filesystem::path& file) noexcept;

// The wall clock in nanoseconds since 1970, the clock modification times use.
std::int64_t wall_clock_ns() noexcept;

std::uint64_t process_id() noexcept;
// True only when no process of that id runs (a process this one may not
// look at counts as running).
bool process_gone(std::uint64_t pid) noexcept;

// Standard error written byte for byte and at once (the C library of Windows
// would turn each line feed into CR LF, and hold lines back when standard
// error is a file or a pipe); nothing to do on Linux.
void stderr_as_bytes() noexcept;
// Standard output written byte for byte (a line ends in a line feed alone).
void stdout_as_bytes() noexcept;
// Whether standard error is a terminal or a console that shows colours.
bool stderr_shows_colours() noexcept;

}  // namespace avrel::platform::file_io
