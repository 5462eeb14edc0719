#include "avrel/common/files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avrel::common::files {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto LOCK_WAIT = std::chrono::seconds(2);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(10);

FileError os_error(int err, std::string_view what, const std::filesystem::path& path) {
  std::error_code code(err, std::system_category());
  return FileError{code, fmt::format("could not {} {}: {}.", what, path.string(), code.message())};
}

std::expected<void, FileError> create_parent(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  if (parent.empty()) {
    return {};
  }
  if (const std::error_code ec = create_private_folders(parent)) {
    return std::unexpected(FileError{ec, fmt::format("could not create the folder {}: {}.", parent.string(), ec.message())});
  }
  return {};
}

int close_retrying(int fd) {
  // A close interrupted by a signal has released the descriptor on Linux; retrying would close another.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Removes "<target>.<pid>.tmp" files that processes killed in the middle of a
// write left behind; a file whose process still runs may be in use and stays.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
  try {
    const std::string stem = target.filename().string() + ".";
    const std::filesystem::path parent = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(stem) || !name.ends_with(".tmp")) continue;
      const std::string_view digits = std::string_view(name).substr(stem.size(), name.size() - stem.size() - 4);
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
      if (pid <= 0 || pid == ::getpid()) continue;
      if (::kill(pid, 0) != 0 && errno == ESRCH) {
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
      }
    }
  } catch (...) {
    // Only tidying: the write itself has succeeded.
  }
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (fd_ >= 0) {
    (void)close_retrying(fd_);
    fd_ = -1;
  }
}

std::filesystem::path lock_path_for(const std::filesystem::path& protected_file) {
  std::filesystem::path p = protected_file;
  p += ".lock";
  return p;
}

std::error_code create_private_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (const std::error_code up = create_private_folders(parent)) return up;
  }
  if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) == 0) return {};
  const int err = errno;
  if (err != EEXIST) return std::error_code(err, std::system_category());
  // Another process may have made it in the meantime; anything else in its place is no folder.
  if (std::filesystem::is_directory(folder, ec)) return {};
  return std::make_error_code(std::errc::not_a_directory);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  p += fmt::format(".{}.tmp", static_cast<long long>(::getpid()));
  return p;
}

std::expected<FileLock, FileError> lock_exclusive(const std::filesystem::path& protected_file) {
  if (auto made = create_parent(protected_file); !made) {
    return std::unexpected(std::move(made.error()));
  }
  const std::filesystem::path lock_path = lock_path_for(protected_file);
  int fd = -1;
  do {
    fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, PRIVATE_FILE_MODE);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(os_error(errno, "open the lock file", lock_path));
  }
  FileLock lock(fd);
  const auto deadline = Clock::now() + LOCK_WAIT;
  while (true) {
    // flock, not fcntl: its locks belong to the open file description, so two
    // descriptors of one process exclude each other.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return lock;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      return std::unexpected(os_error(err, "lock", lock_path));
    }
    if (Clock::now() >= deadline) {
      return std::unexpected(
          FileError{std::make_error_code(std::errc::timed_out), std::string(LOCK_TIMED_OUT_TEXT)});
    }
    std::this_thread::sleep_for(LOCK_RETRY);
  }
}

std::expected<void, FileError> write_atomically(const std::filesystem::path& target, std::string_view bytes) {
  if (auto made = create_parent(target); !made) {
    return std::unexpected(std::move(made.error()));
  }
  const std::filesystem::path temp = temporary_path_for(target);
  int fd = -1;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, PRIVATE_FILE_MODE);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err, "create", temp));
  }
  auto fail = [&](int err, std::string_view what, const std::filesystem::path& path) {
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err, what, path));
  };
  if (auto written = write_all(fd, bytes); !written) {
    (void)close_retrying(fd);
    return fail(written.error(), "write", temp);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    (void)close_retrying(fd);
    return fail(err, "flush", temp);
  }
  if (int err = close_retrying(fd); err != 0) {
    return fail(err, "close", temp);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(errno, "replace", target);
  }
  // Make the rename itself durable; a failure here changes nothing a reader sees.
  const std::filesystem::path parent = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    (void)close_retrying(dir);
  }
  remove_stale_temporaries(target);
  return {};
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::unexpected(std::error_code(errno != 0 ? errno : EIO, std::system_category()));
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    return std::unexpected(std::error_code(error != 0 ? error : EIO, std::system_category()));
  }
  return text;
}

}  // namespace avrel::common::files
