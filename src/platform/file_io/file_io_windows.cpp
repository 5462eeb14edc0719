#include "avrel/platform/file_io.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>

namespace avrel::platform::file_io {
namespace {

// The errors callers tell apart by kind, in their portable form; every other
// one as the system gave it.
std::error_code error_of(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code last_error() noexcept { return error_of(::GetLastError()); }

HANDLE handle_of(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// FILETIME counts 100 ns steps since 1601.
constexpr std::int64_t UNIX_EPOCH_IN_FILETIME = 116'444'736'000'000'000;

std::int64_t ns_of(const FILETIME& t) noexcept {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - UNIX_EPOCH_IN_FILETIME) * 100;
}

std::string utf8_of(const wchar_t* name) {
  const std::u8string u8 = std::filesystem::path(name).u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

std::error_code File::write_all(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1U << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle_), p, chunk, &written, nullptr)) return last_error();
    p += written;
    left -= written;
  }
  return {};
}

std::expected<std::size_t, std::error_code> File::read_some(char* buffer, std::size_t size) noexcept {
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  DWORD got = 0;
  if (!::ReadFile(handle_of(handle_), buffer, chunk, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // a pipe's writer has closed it: the end
    return std::unexpected(last_error());
  }
  return static_cast<std::size_t>(got);
}

std::error_code File::flush_to_disk() noexcept {
  return ::FlushFileBuffers(handle_of(handle_)) ? std::error_code{} : last_error();
}

std::error_code File::flush_data() noexcept { return flush_to_disk(); }

std::expected<std::uint64_t, std::error_code> File::size() const noexcept {
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(handle_of(handle_), &length)) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(length.QuadPart);
}

std::expected<std::optional<char>, std::error_code> File::last_byte() const noexcept {
  const auto length = size();
  if (!length) return std::unexpected(length.error());
  if (*length == 0) return std::optional<char>{};
  // A positioned read; an append handle writes at the end whatever its position.
  OVERLAPPED at{};
  const std::uint64_t offset = *length - 1;
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  char byte = 0;
  DWORD got = 0;
  if (!::ReadFile(handle_of(handle_), &byte, 1, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return std::optional<char>{};
    return std::unexpected(last_error());
  }
  return got == 1 ? std::optional<char>{byte} : std::optional<char>{};
}

LockOutcome File::try_lock_exclusive(std::error_code& error) noexcept {
  // Locks belong to the handle: two handles of one process exclude each other.
  OVERLAPPED whole{};
  if (::LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole)) {
    return LockOutcome::taken;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockOutcome::busy;
  error = error_of(code);
  return LockOutcome::failed;
}

std::FILE* File::release_to_stream() noexcept {
  const int fd = ::_open_osfhandle(handle_, _O_APPEND | _O_BINARY);
  if (fd < 0) return nullptr;
  handle_ = NONE;
  std::FILE* stream = ::_fdopen(fd, "ab");
  if (stream == nullptr) ::_close(fd);
  return stream;
}

std::error_code File::close() noexcept {
  if (handle_ == NONE) return {};
  const HANDLE h = handle_of(handle_);
  handle_ = NONE;
  // Closing releases a lock too, but only once the system gets to it; an
  // explicit unlock frees it for the next taker at once. Fails harmlessly
  // when nothing is locked.
  OVERLAPPED whole{};
  (void)::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  return ::CloseHandle(h) ? std::error_code{} : last_error();
}

std::expected<File, std::error_code> open(const std::filesystem::path& path, OpenMode mode, unsigned) {
  DWORD access = 0;
  DWORD disposition = 0;
  switch (mode) {
    case OpenMode::read:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::write_truncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::append:
      access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::read_append:
      access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::read_write:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::create_new:
      // CREATE_NEW fails on any name that is there, a link or junction included.
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  SECURITY_ATTRIBUTES not_inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // A new file is shared for reading only: nobody writes it beside its maker.
  const bool fresh = mode == OpenMode::create_new;
  const DWORD share = fresh ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (fresh ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE h = ::CreateFileW(path.c_str(), access, share, &not_inherited, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(reinterpret_cast<std::intptr_t>(h));
}

std::error_code make_folder(const std::filesystem::path& folder, unsigned) noexcept {
  return ::CreateDirectoryW(folder.c_str(), nullptr) ? std::error_code{} : last_error();
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  // A target that another process is replacing at the same moment (or a
  // scanner has open) refuses the rename for an instant: a few quick retries,
  // then the refusal stands.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = ::GetLastError();
    if (attempt >= 20 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) return error_of(code);
    ::Sleep(5);
  }
}

std::error_code remove_file(const std::filesystem::path& path) noexcept {
  return ::DeleteFileW(path.c_str()) ? std::error_code{} : last_error();
}

void flush_folder(const std::filesystem::path& folder) noexcept {
  // NTFS writes a folder's entries to disk when the folder itself is flushed:
  // a handle with write access (FILE_FLAG_BACKUP_SEMANTICS opens a folder),
  // then FlushFileBuffers. A rename with MOVEFILE_WRITE_THROUGH is flushed by
  // the rename; a new file or folder is not.
  const HANDLE h = ::CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  (void)::FlushFileBuffers(h);
  ::CloseHandle(h);
}

void touch(const std::filesystem::path& path) noexcept {
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  (void)::SetFileTime(h, nullptr, nullptr, &now);
  ::CloseHandle(h);
}

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> out;
  WIN32_FIND_DATAW found{};
  const HANDLE find = ::FindFirstFileW((folder / L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const EntryKind kind = kind_of_attributes(found.dwFileAttributes);
    const std::uint64_t size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    out.push_back(FolderEntry{utf8_of(found.cFileName), kind, size, ns_of(found.ftLastWriteTime)});
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return out;
}

std::size_t longest_path() noexcept { return MAX_PATH - 1; }

std::expected<std::optional<EntryKind>, std::error_code> entry_kind(const std::filesystem::path& path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    // Nothing there, also when a file stands where a folder of the path would be.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
      return std::optional<EntryKind>{};
    }
    return std::unexpected(error_of(code));
  }
  return std::optional<EntryKind>{kind_of_attributes(attributes)};
}

// A directory link or junction goes with RemoveDirectoryW, which removes the
// link itself; DeleteFileW removes a file or a file link.
std::error_code remove_entry(const std::filesystem::path& path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str())
                                                                    : ::DeleteFileW(path.c_str());
  return removed ? std::error_code{} : last_error();
}

std::optional<FileVersion> version_of(const std::filesystem::path& file) noexcept {
  const HANDLE h = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileVersion{(static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     ns_of(info.ftLastWriteTime),
                     (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

std::int64_t wall_clock_ns() noexcept {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return ns_of(now);
}

std::uint64_t process_id() noexcept { return ::GetCurrentProcessId(); }

bool process_gone(std::uint64_t pid) noexcept {
  if (pid == 0 || pid > MAXDWORD) return false;
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

void stderr_as_bytes() noexcept {
  (void)::_setmode(::_fileno(stderr), _O_BINARY);
  // The C library of Windows buffers standard error when it is a file or a
  // pipe: each line must be there as it is written, as on a console.
  (void)std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void stdout_as_bytes() noexcept { (void)::_setmode(::_fileno(stdout), _O_BINARY); }

bool stderr_shows_colours() noexcept {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == INVALID_HANDLE_VALUE || err == nullptr || !::GetConsoleMode(err, &mode)) return false;
  // The console reads the colour sequences only with this mode on.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace avrel::platform::file_io
