/*
 * Stores cache entries as one file per key, for a world cache with a folder per namespace and for
 * a flat EFB cache. Keys are turned into file names that are kept short enough for the path limit,
 * and each write goes to a temporary file that then replaces the entry. The world cache also
 * sweeps itself as it is written to, deleting stale temporary files and evicting the oldest
 * entries. A failed store returns false and is logged once per cache object, so callers carry on
 * without the entry.
 */
#include "avrel/common/cache.hpp"
#include <avrel/common/path_text.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <avrel/platform/file_io.hpp>

#include "avrel/common/files.hpp"
#include "avrel/common/paths.hpp"

namespace avrel::common::cache {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOG_TARGET = "avrel_world::cache";
constexpr std::string_view EFB_LOG_TARGET = "avrel_efb::cache";

// Numbers temporary files for every handle of the process, so that two
// handles storing one key at the same instant never share a temporary file.
std::atomic<std::uint64_t> temp_counter{0};

// The multiplication is meant to wrap at 64 bits. The hash ends up in file names, so a change to
// it would leave entries already stored under long keys unfound.
std::uint64_t fnv1a64(std::string_view s) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Windows reserves these names in either case and even with an extension, so "nul.json" would not
// be an ordinary file.
bool is_device_name(std::string_view s) noexcept {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string u;
  for (char c : s) u.push_back(upper(c));
  if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL") return true;
  return u.size() == 4 && (u.starts_with("COM") || u.starts_with("LPT")) && u[3] >= '0' && u[3] <= '9';
}

namespace io = avrel::platform::file_io;

// "-" and 16 hexadecimal digits of the whole text's hash.
constexpr std::size_t HASH_SUFFIX_BYTES = 17;

// A name longer than `longest` bytes cut to it, its end the hash of the whole
// text, so two long keys keep two files.
std::string cut_with_hash(std::string name, std::string_view text, std::size_t longest) {
  if (name.size() <= longest) return name;
  const std::string suffix = fmt::format("-{:016x}", fnv1a64(text));
  // Needs longest to be at least the 17 bytes of the suffix, or the subtraction wraps. With
  // longest at 100, 83 bytes of the name are kept and the hash fills the rest.
  name.resize(longest - suffix.size());
  return name + suffix;
}

}  // namespace

// Keeps ASCII letters, digits, "-" and "_" and puts "_" for everything else, including dots and
// path separators, so the result is always a single path component. "café" becomes "caf_".
std::string safe_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('_');
    // Only a lead byte swallows the continuation bytes after it; a stray continuation byte gets an
    // underscore of its own.
    if (c >= 0xC0U) {
      // One "_" per character: skip the continuation bytes of a sequence.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0U) == 0x80U) ++i;
    }
  }
  if (out.empty()) return "_";
  // The underscore goes in before the cut so that it counts towards the length limit.
  if (is_device_name(out)) out.insert(out.begin(), '_');
  return cut_with_hash(std::move(out), text, MAX_COMPONENT_BYTES);
}

// Gives the entry's name without ".json", cut so that even the temporary file's longer path fits
// the system limit. The result depends on the folder's length, so reading and storing must pass
// the same folder.
std::string entry_name(const fs::path& folder, std::string_view key) {
  // The temporary file's extras: two dots, the process id and the counter
  // (each at most 20 digits), the hyphen and ".tmp"; a separator before it.
  constexpr std::size_t temp_extras = 2 + 20 + 1 + 20 + 4;
  // With a folder of 100 units and a limit of 259, used is 100 + 1 + 47 = 148, which leaves 111
  // for the name. The ".json" of the final entry is shorter than the extras, so it fits as well.
  const std::size_t used = folder.native().size() + 1 + temp_extras;
  const std::size_t longest = io::longest_path();
  std::string name = safe_component(key);
  // A folder that leaves no room even for the hash keeps the name; the write then fails and says so.
  if (used + HASH_SUFFIX_BYTES + 1 <= longest) name = cut_with_hash(std::move(name), key, longest - used);
  return name;
}

std::uint64_t now_unix_s() noexcept {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

void touch_entry(const fs::path& path) noexcept { io::touch(path); }

namespace detail {

// A missing file is an ordinary miss and returns the outcome as first constructed. On failure
// bytes holds the error text instead of content, so check kind before using it.
ReadOutcome read_whole(const fs::path& path) {
  ReadOutcome out;
  auto opened = io::open(path, io::OpenMode::read, 0);
  if (!opened) {
    if (opened.error() == std::errc::no_such_file_or_directory) return out;
    out.kind = ReadOutcome::Kind::failed;
    out.bytes = opened.error().message();
    return out;
  }
  auto bytes = opened->read_rest();
  if (!bytes) {
    out.kind = ReadOutcome::Kind::failed;
    out.bytes = bytes.error().message();  // a folder in the entry's place lands here
    return out;
  }
  out.kind = ReadOutcome::Kind::found;
  out.bytes = std::move(*bytes);
  return out;
}

// Returns nothing on success and the error text on failure. Up to the rename an existing entry is
// left untouched, so a failed write does not cost the old content.
std::optional<std::string> write_entry(const fs::path& entry, std::string_view safe_key, std::string_view bytes) {
  if (!entry.has_parent_path()) return std::string("cache path has no parent directory");
  const fs::path folder = entry.parent_path();
  if (const std::error_code ec = files::create_private_folders(folder)) return ec.message();
  const std::uint64_t n = temp_counter.fetch_add(1);
  // The temporary file sits in the entry's own folder, so the replacement stays within one file
  // system. The process id keeps processes apart and the counter keeps writes within one process
  // apart.
  const fs::path temp = folder / fmt::format(".{}.{}-{}.tmp", safe_key, io::process_id(), n);
  auto opened = io::open(temp, io::OpenMode::write_truncate, files::PRIVATE_FILE_MODE);
  if (!opened) return opened.error().message();
  // On the disk before the rename, the rename in the folder after it: a power
  // cut leaves the old entry or the new one, never an empty file by its name.
  std::error_code err = opened->write_all(bytes);
  if (!err) err = opened->flush_to_disk();
  // The file is closed even after a failed write or flush, and before it is renamed or removed. An
  // earlier error is kept over the one from closing, as it is nearer the cause.
  if (const std::error_code closed = opened->close(); !err) err = closed;
  if (!err) err = io::replace_file(temp, entry);
  if (err) {
    (void)io::remove_file(temp);
    return err.message();
  }
  io::flush_folder(folder);
  return std::nullopt;
}

void log_unparsed(std::string_view message, const fs::path& file, const json::Error& error) {
  const std::string file_text = common::text::path_text(file);
  const std::string err = error.text();
  // The start of the message picks the log target, so wording that drops the "EFB " prefix would
  // move the line to the world cache's target.
  const std::string_view target = message.starts_with("EFB ") ? EFB_LOG_TARGET : LOG_TARGET;
  logging::debug(target, message, {{"channel", "net"}, {"file", file_text}, {"error", err}});
}

}  // namespace detail

// ---------------------------------------------------------------------------

WorldCache::WorldCache() : WorldCache(paths::cache_dir()) {}
WorldCache::WorldCache(fs::path root) : root_(std::move(root)) {}

// Must build the path exactly as store_bytes does, or stored entries would not be found again.
fs::path WorldCache::namespaced_entry_path(std::string_view nspace, std::string_view key) const {
  const fs::path folder = root_ / safe_component(nspace);
  return folder / (entry_name(folder, key) + ".json");
}

void WorldCache::report_failure_once(std::string_view nspace, std::string_view key, std::string_view error) {
  // The exchange sets the flag and reads its old value in one step, so of several threads failing
  // together just one logs.
  if (failure_reported_.exchange(true)) return;
  const std::string root_text = common::text::path_text(root_);
  logging::debug(LOG_TARGET, "cache I/O failed; further failures are not logged",
                 {{"channel", "net"}, {"root", root_text}, {"namespace", nspace}, {"key", key}, {"error", error}});
}

bool WorldCache::store_bytes(std::string_view nspace, std::string_view key, std::string_view bytes) {
  const fs::path folder = root_ / safe_component(nspace);
  const std::string safe_key = entry_name(folder, key);
  const fs::path entry = folder / (safe_key + ".json");
  if (auto err = detail::write_entry(entry, safe_key, bytes)) {
    report_failure_once(nspace, key, *err);
    return false;
  }
  // Counts successful writes only and sweeps when the count before this one is a multiple of 256,
  // so the folder listing is not paid for on each write.
  if (writes_.fetch_add(1) % 256 == 0) sweep();
  return true;
}

namespace {

// What eviction needs of one file: its age for the order, its size for the total, and the two
// names from which its path is rebuilt.
struct Entry {
  std::int64_t mtime_ns;
  std::uint64_t size;
  std::string folder;
  std::string name;
};

}  // namespace

// Deletes stale temporary files on every run, but evicts entries only when a limit is exceeded.
// The result counts evicted entries, not temporary files.
std::uint64_t WorldCache::sweep() {
  const std::int64_t now = io::wall_clock_ns();
  constexpr std::int64_t stale_ns = STALE_TEMP_AGE_S * 1'000'000'000;

  std::vector<Entry> entries;
  std::uint64_t total_bytes = 0;
  for (const io::FolderEntry& folder : io::list_folder(root_)) {
    if (folder.kind != io::EntryKind::folder) continue;
    const fs::path folder_path = root_ / fs::path(std::u8string(folder.name.begin(), folder.name.end()));
    for (const io::FolderEntry& e : io::list_folder(folder_path)) {
      const bool tmp = e.name.ends_with(".tmp");
      // Files with other endings are neither counted nor deleted, and neither are folders that
      // happen to carry one of these endings.
      if (!tmp && !e.name.ends_with(".json")) continue;
      if (e.kind != io::EntryKind::file) continue;
      if (tmp) {
        // Strictly older than an hour; a time in the future counts as new.
        if (now - e.modified_ns > stale_ns) {
          (void)io::remove_file(folder_path / fs::path(std::u8string(e.name.begin(), e.name.end())));
        }
        continue;
      }
      entries.push_back(Entry{e.modified_ns, e.size, folder.name, e.name});
      total_bytes += e.size;
    }
  }

  std::uint64_t count = entries.size();
  if (total_bytes <= max_bytes && count <= max_entries) return 0;
  // Oldest first; equal times fall back to folder and name, so the order does not depend on how
  // the system lists files.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime_ns != b.mtime_ns) return a.mtime_ns < b.mtime_ns;
    if (a.folder != b.folder) return a.folder < b.folder;
    return a.name < b.name;
  });
  // Eviction goes down to about nine tenths of each limit, so the next few writes do not trigger
  // it again. Dividing first avoids overflow and rounds down: a limit of 1005 gives 900.
  const std::uint64_t bytes_target = (max_bytes / 10) * 9;
  const std::uint64_t entries_target = (max_entries / 10) * 9;
  std::uint64_t evicted = 0;
  for (const Entry& e : entries) {
    if (total_bytes <= bytes_target && count <= entries_target) break;
    const fs::path path = root_ / fs::path(std::u8string(e.folder.begin(), e.folder.end())) /
                          fs::path(std::u8string(e.name.begin(), e.name.end()));
    // A file that cannot be removed stays in the totals, and the loop makes up for it with the
    // next oldest.
    if (io::remove_file(path)) continue;
    total_bytes -= std::min(total_bytes, e.size);
    count -= count > 0 ? 1 : 0;
    ++evicted;
  }
  const std::string root_text = common::text::path_text(root_);
  logging::debug(LOG_TARGET, "cache swept",
                 {{"channel", "net"}, {"root", root_text}, {"evicted", evicted}, {"remaining", count},
                  {"remaining_bytes", total_bytes}});
  return evicted;
}

// ---------------------------------------------------------------------------

EfbCache::EfbCache() : EfbCache(paths::data_dir() / "efb-cache") {}
EfbCache::EfbCache(fs::path root) : root_(std::move(root)) {}

fs::path EfbCache::entry_path(std::string_view key) const { return root_ / (entry_name(root_, key) + ".json"); }

void EfbCache::report_failure_once(std::string_view key, std::string_view error) {
  if (failure_reported_.exchange(true)) return;
  const std::string root_text = common::text::path_text(root_);
  logging::debug(EFB_LOG_TARGET, "EFB cache I/O failed; further failures are not logged",
                 {{"channel", "net"}, {"root", root_text}, {"key", key}, {"error", error}});
}

// Entries lie directly in the root, with no namespace folder, and storing does not start a sweep.
bool EfbCache::store_bytes(std::string_view key, std::string_view bytes) {
  const std::string safe_key = entry_name(root_, key);
  if (auto err = detail::write_entry(root_ / (safe_key + ".json"), safe_key, bytes)) {
    report_failure_once(key, *err);
    return false;
  }
  return true;
}

}  // namespace avrel::common::cache
