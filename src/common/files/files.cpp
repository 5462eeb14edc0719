/*
 * Puts file replacement, locking and reading on top of the platform's file_io layer, turning its
 * error codes into results the callers can log. Writing and locking both start by making the
 * parent folder, then work on a sibling path derived from the file's own name, so the protected
 * file is never opened for writing. Taking the lock and writing are separate calls: the write does
 * not take the lock itself, so a caller that needs both must hold the lock around its read and
 * write.
 */
#include "avrel/common/files.hpp"
#include <avrel/common/path_text.hpp>

#include <avrel/platform/file_io.hpp>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>

namespace avrel::common::files {
namespace {

namespace io = avrel::platform::file_io;
using Clock = std::chrono::steady_clock;

constexpr auto LOCK_WAIT = std::chrono::seconds(2);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(10);

// `what` is a verb phrase that completes the sentence, so "open the lock file" reads "could not
// open the lock file <path>: <reason>."
FileError os_error(std::error_code code, std::string_view what, const std::filesystem::path& path) {
  return FileError{code, fmt::format("could not {} {}: {}.", what, common::text::path_text(path), code.message())};
}

std::expected<void, FileError> create_parent(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  // A bare file name such as "a.json" has no parent path; it lives in the current folder, so there
  // is nothing to create.
  if (parent.empty()) {
    return {};
  }
  if (const std::error_code ec = create_private_folders(parent)) {
    return std::unexpected(FileError{
        ec, fmt::format("could not create the folder {}: {}.", common::text::path_text(parent), ec.message())});
  }
  return {};
}

// Removes "<target>.<pid>.tmp" files that processes killed in the middle of a
// write left behind; a file whose process still runs may be in use and stays.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
  // The function is noexcept, so an exception from building paths or strings would end the process
  // if it left this block.
  try {
    const std::string stem = common::text::path_text(target.filename()) + ".";
    const std::filesystem::path parent = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = common::text::path_text(it->path().filename());
      if (!name.starts_with(stem) || !name.ends_with(".tmp")) continue;
      // For target "settings.json", the name "settings.json.4312.tmp" gives 22 - 14 - 4 = 4
      // characters, "4312". For "settings.json.tmp" the count wraps below zero, substr then yields
      // "tmp", and the digit test rejects it.
      const std::string_view digits = std::string_view(name).substr(stem.size(), name.size() - stem.size() - 4);
      // At most nine digits keeps std::stoull from throwing out of range.
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      const auto pid = static_cast<std::uint64_t>(std::stoull(std::string(digits)));
      if (pid == 0 || pid == io::process_id()) continue;
      if (io::process_gone(pid)) {
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
      }
    }
  } catch (...) {
    // Only tidying: the write itself has succeeded.
  }
}

}  // namespace

std::filesystem::path lock_path_for(const std::filesystem::path& protected_file) {
  std::filesystem::path p = protected_file;
  p += ".lock";
  return p;
}

std::error_code create_private_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error from is_directory counts as "not a folder" here; make_folder below then reports the
  // real cause.
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
  const std::filesystem::path parent = folder.parent_path();
  // A root is its own parent, so the comparison ends the recursion there. Parents come first: with
  // only /a present, /a/b/c makes b, then c.
  if (!parent.empty() && parent != folder) {
    if (const std::error_code up = create_private_folders(parent)) return up;
  }
  const std::error_code made = io::make_folder(folder, PRIVATE_FOLDER_MODE);
  if (!made) {
    // The new folder's entry in its parent reaches the disk with the parent:
    // a file synced into the folder after a power cut is no use without it.
    if (!parent.empty() && parent != folder) io::flush_folder(parent);
    return {};
  }
  if (made != std::errc::file_exists) return made;
  // Another process may have made it in the meantime; anything else in its place is no folder.
  if (std::filesystem::is_directory(folder, ec)) return {};
  return std::make_error_code(std::errc::not_a_directory);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  // += appends text without a separator, keeping the result in the target's folder, as the later
  // rename needs.
  std::filesystem::path p = target;
  p += fmt::format(".{}.tmp", io::process_id());
  return p;
}

std::expected<FileLock, FileError> lock_exclusive(const std::filesystem::path& protected_file) {
  if (auto made = create_parent(protected_file); !made) {
    return std::unexpected(std::move(made.error()));
  }
  const std::filesystem::path lock_path = lock_path_for(protected_file);
  auto opened = io::open(lock_path, io::OpenMode::read_write, PRIVATE_FILE_MODE);
  if (!opened) {
    return std::unexpected(os_error(opened.error(), "open the lock file", lock_path));
  }
  io::File file = std::move(*opened);
  // The steady clock keeps the wait's length unaffected by changes to the system time.
  const auto deadline = Clock::now() + LOCK_WAIT;
  while (true) {
    std::error_code error;
    switch (file.try_lock_exclusive(error)) {
      case io::LockOutcome::taken:
        return FileLock(std::move(file));
      case io::LockOutcome::failed:
        return std::unexpected(os_error(error, "lock", lock_path));
      case io::LockOutcome::busy:
        // Leaves only the switch; the loop goes on to the deadline check, so at least one attempt
        // is made before timing out.
        break;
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
  auto opened = io::open(temp, io::OpenMode::write_truncate, PRIVATE_FILE_MODE);
  if (!opened) {
    (void)io::remove_file(temp);
    return std::unexpected(os_error(opened.error(), "create", temp));
  }
  io::File file = std::move(*opened);
  auto fail = [&](std::error_code err, std::string_view what, const std::filesystem::path& path) {
    (void)file.close();
    (void)io::remove_file(temp);
    return std::unexpected(os_error(err, what, path));
  };
  // The order matters: the bytes reach the disk before the rename, or a power cut could leave the
  // target's name on incomplete content. Closing explicitly lets its error stop the replacement
  // too.
  if (const std::error_code err = file.write_all(bytes)) return fail(err, "write", temp);
  if (const std::error_code err = file.flush_to_disk()) return fail(err, "flush", temp);
  if (const std::error_code err = file.close()) return fail(err, "close", temp);
  if (const std::error_code err = io::replace_file(temp, target)) return fail(err, "replace", target);
  // Make the rename itself durable; a failure here changes nothing a reader sees.
  io::flush_folder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
  // Runs only after a successful replacement and cannot alter the result.
  remove_stale_temporaries(target);
  return {};
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto opened = io::open(path, io::OpenMode::read, 0);
  if (!opened) return std::unexpected(opened.error());
  return opened->read_rest();
}

}  // namespace avrel::common::files
