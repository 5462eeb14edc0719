/*
 * Carries out the file operations with Linux system calls and turns errno into a std::error_code
 * where a call fails. open hands out a File that holds the descriptor until close clears it or
 * release_to_stream passes it to a C stream; the other File methods expect it to be still held.
 * The free functions work on paths: entry_kind and remove_entry look at a link itself, whereas
 * version_of follows it. Reads, writes, locks and opens start again when a signal interrupts them.
 */
#include "avrel/platform/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>

namespace avrel::platform::file_io {
namespace {

// Must run straight after the failed call, before another one can overwrite errno.
std::error_code last_error() noexcept { return {errno, std::system_category()}; }

int fd_of(std::intptr_t handle) noexcept { return static_cast<int>(handle); }

std::int64_t ns_of(const struct timespec& t) noexcept {
  // Widened before multiplying; 2 s and 5 ns give 2'000'000'005.
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::error_code File::write_all(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_of(handle_), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // write may take only part: with 10 bytes given and 4 taken, the next round sends the
    // remaining 6.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// May give fewer bytes than asked for; 0 means the end of the file, which is where read_rest
// stops.
std::expected<std::size_t, std::error_code> File::read_some(char* buffer, std::size_t size) noexcept {
  while (true) {
    const ssize_t n = ::read(fd_of(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::error_code File::flush_to_disk() noexcept { return ::fsync(fd_of(handle_)) == 0 ? std::error_code{} : last_error(); }

// fdatasync may leave out metadata that reading the data back does not need, such as the
// modification time.
std::error_code File::flush_data() noexcept {
  return ::fdatasync(fd_of(handle_)) == 0 ? std::error_code{} : last_error();
}

std::expected<std::uint64_t, std::error_code> File::size() const noexcept {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::optional<char>, std::error_code> File::last_byte() const noexcept {
  const auto length = size();
  if (!length) return std::unexpected(length.error());
  if (*length == 0) return std::optional<char>{};
  char byte = 0;
  while (true) {
    // pread leaves the file position alone, so later reads are not disturbed. A length of 10 reads
    // offset 9.
    const ssize_t n = ::pread(fd_of(handle_), &byte, 1, static_cast<off_t>(*length - 1));
    if (n == 1) return std::optional<char>{byte};
    if (n == 0) return std::optional<char>{};  // shortened meanwhile
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

LockOutcome File::try_lock_exclusive(std::error_code& error) noexcept {
  // flock, not fcntl: its locks belong to the open file description, so two
  // descriptors of one process exclude each other.
  while (true) {
    if (::flock(fd_of(handle_), LOCK_EX | LOCK_NB) == 0) return LockOutcome::taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockOutcome::busy;
    error = last_error();
    return LockOutcome::failed;
  }
}

std::FILE* File::release_to_stream() noexcept {
  std::FILE* stream = ::fdopen(fd_of(handle_), "ab");
  // On success the stream owns the descriptor and fclose closes it; on failure this File keeps it.
  if (stream != nullptr) handle_ = NONE;
  return stream;
}

std::error_code File::close() noexcept {
  if (handle_ == NONE) return {};
  const int fd = fd_of(handle_);
  // Cleared before the call, so a second close does nothing even when this one fails.
  handle_ = NONE;
  // A close interrupted by a signal has released the descriptor on Linux; retrying would close another.
  return ::close(fd) == 0 || errno == EINTR ? std::error_code{} : last_error();
}

std::expected<File, std::error_code> open(const std::filesystem::path& path, OpenMode mode, unsigned permissions) {
  // Programs started later by exec do not inherit the descriptor.
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::append: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
    case OpenMode::read_append: flags |= O_RDWR | O_APPEND | O_CREAT; break;
    case OpenMode::read_write: flags |= O_RDWR | O_CREAT; break;
    // With O_EXCL an existing name is an error, even a link that points nowhere.
    case OpenMode::create_new: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
  }
  int fd = -1;
  do {
    // The permissions count only when the file is created, and the umask still takes bits away.
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

std::error_code make_folder(const std::filesystem::path& folder, unsigned permissions) noexcept {
  return ::mkdir(folder.c_str(), static_cast<mode_t>(permissions)) == 0 ? std::error_code{} : last_error();
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  // rename swaps the name in one step, so readers find either the old file or the new one; across
  // file systems it fails.
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

std::error_code remove_file(const std::filesystem::path& path) noexcept {
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
}

// A new or renamed entry is stored in its folder, so syncing the file alone need not make the name
// last. Failures are not reported.
void flush_folder(const std::filesystem::path& folder) noexcept {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    (void)::close(dir);
  }
}

void touch(const std::filesystem::path& path) noexcept {
  // The access time stays as it is and the modification time becomes now; a missing file is not
  // created.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> out;
  // A link in place of the folder is refused, and like other failures to open it gives an empty
  // list.
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return out;
  // From here the stream owns dfd and closedir closes it too; only the failure branch closes it
  // directly.
  DIR* dir = ::fdopendir(dfd);
  if (dir == nullptr) {
    ::close(dfd);
    return out;
  }
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Looked up relative to the open folder, so renaming that folder meanwhile does no harm. An
    // entry that has vanished since readdir is skipped.
    if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const EntryKind kind = S_ISREG(st.st_mode) ? EntryKind::file : S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
    out.push_back(FolderEntry{std::string(name), kind, static_cast<std::uint64_t>(st.st_size), ns_of(st.st_mtim)});
  }
  ::closedir(dir);
  return out;
}

// PATH_MAX counts the terminating zero.
std::size_t longest_path() noexcept { return PATH_MAX - 1; }

std::expected<std::optional<EntryKind>, std::error_code> entry_kind(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means a file stands where the path needs a folder, so nothing can be there either.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<EntryKind>{};
    return std::unexpected(last_error());
  }
  return std::optional<EntryKind>{S_ISREG(st.st_mode) ? EntryKind::file
                                  : S_ISDIR(st.st_mode) ? EntryKind::folder
                                                        : EntryKind::other};
}

std::error_code remove_entry(const std::filesystem::path& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  // rmdir refuses a folder that still has entries; unlink on a link leaves its target alone.
  const int removed = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  return removed == 0 ? std::error_code{} : last_error();
}

std::optional<FileVersion> version_of(const std::filesystem::path& file) noexcept {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // The inode helps tell a file replaced by rename from the old one even when time and size agree.
  return FileVersion{static_cast<std::uint64_t>(st.st_ino), ns_of(st.st_mtim), static_cast<std::uint64_t>(st.st_size)};
}

std::int64_t wall_clock_ns() noexcept {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ns_of(now);
}

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

bool process_gone(std::uint64_t pid) noexcept {
  // kill would take 0 as the caller's own process group, and a larger number could turn negative
  // and name a group as well.
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
  // Signal 0 only checks and sends nothing. EPERM means the process exists under another user, so
  // only ESRCH counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Linux streams have no text mode that would alter line ends.
void stderr_as_bytes() noexcept {}
void stdout_as_bytes() noexcept {}

bool stderr_shows_colours() noexcept { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace avrel::platform::file_io
