/*
 * Finds the simulator's data files under an installation root and turns the scenery pack list into
 * an ordered list of apt.dat candidates. Lookups try a preferred place first, then a default or
 * older one, and only a regular file counts as found. The pack list is read whole under a size
 * cap, split into lines and kept in its written order, because the airport index lets the first
 * file win a duplicated ident. Nothing is cached here, so a later call looks at the disk again.
 */
#include <avrel/common/path_text.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/text.hpp>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <avrel/common/log.hpp>

#include "navdata_support.hpp"

namespace avrel::navdata {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CUSTOM_DATA = "Custom Data";
constexpr std::string_view DEFAULT_DATA = "Resources/default data";
constexpr std::string_view GLOBAL_AIRPORTS = "Global Scenery/Global Airports/Earth nav data/apt.dat";
// Where simulators before the Global Airports pack kept the same file; some
// installations (and trimmed copies of one) still only have this.
constexpr std::string_view OLD_DEFAULT_AIRPORTS = "Resources/default scenery/default apt dat/Earth nav data/apt.dat";
constexpr std::string_view SCENERY_INI = "Custom Scenery/scenery_packs.ini";
// No scenery_packs.ini comes near this (one line per pack, thousands of packs
// make a few hundred KiB); a larger one is refused rather than held in memory.
constexpr std::size_t MAX_SCENERY_INI_BYTES = std::size_t{16} << 20;

// The error_code overload keeps this noexcept function from throwing; a missing folder and one
// that cannot be examined both give false.
bool folder_exists(const fs::path& p) noexcept {
  std::error_code ec;
  const bool dir = fs::is_directory(p, ec);
  return !ec && dir;
}

// "C:/..." or "C:\...": a Windows absolute path, kept as written.
bool has_drive_letter(std::string_view p) noexcept {
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
         (p[2] == '/' || p[2] == '\\');
}

// Keeps three outcomes apart: the text, an empty optional when there is no such file, and an error
// for any other failure to open or read.
std::expected<std::optional<std::string>, IoError> read_text_file(const fs::path& path) {
  auto reader = FileReader::open(path);
  if (!reader) {
    const int err = reader.error().code.value();
    // ENOTDIR means a parent in the path is not a folder, so the file is just as absent as with
    // ENOENT.
    if (err == ENOENT || err == ENOTDIR) {
      return std::optional<std::string>();
    }
    return std::unexpected(std::move(reader.error()));
  }
  std::string content;
  char chunk[8192];
  while (true) {
    auto n = reader->read(std::span<char>(chunk, sizeof chunk));
    if (!n) {
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) {
      break;
    }
    // Checked before the append, so content never grows past the cap; a file of exactly 16777216
    // bytes still passes.
    if (content.size() + *n > MAX_SCENERY_INI_BYTES) {
      return std::unexpected(IoError{std::error_code(EFBIG, std::generic_category()),
                                     "could not read " + common::text::path_text(path) +
                                         ": the file is larger than 16 MiB, more than any X-Plane writes."});
    }
    content.append(chunk, *n);
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace

bool regular_file_exists(const fs::path& path) noexcept {
  std::error_code ec;
  const bool file = fs::is_regular_file(path, ec);
  return !ec && file;
}

// The flag in the result tells the caller which folder answered: false for Custom Data, true for
// the default data.
std::optional<ResolvedFile> resolve_data_file(const fs::path& root, std::string_view relative) {
  fs::path custom = root / CUSTOM_DATA / relative;
  if (regular_file_exists(custom)) {
    return ResolvedFile{std::move(custom), false};
  }
  fs::path fallback = root / DEFAULT_DATA / relative;
  if (regular_file_exists(fallback)) {
    return ResolvedFile{std::move(fallback), true};
  }
  return std::nullopt;
}

std::optional<ResolvedFile> resolve_cifp_file(const fs::path& root, std::string_view ident) {
  if (ident.empty()) {
    return std::nullopt;
  }
  // Only ASCII letters and digits pass, so no separator or dot from the ident reaches the path and
  // it stays one file name inside CIFP: "sabe" gives CIFP/SABE.dat.
  for (const char c : ident) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) {
      return std::nullopt;
    }
  }
  return resolve_data_file(root, "CIFP/" + text::to_upper_ascii(ident) + ".dat");
}

std::optional<fs::path> global_airports_file(const fs::path& root) {
  fs::path global = root / GLOBAL_AIRPORTS;
  if (regular_file_exists(global)) {
    return global;
  }
  fs::path old = root / OLD_DEFAULT_AIRPORTS;
  if (regular_file_exists(old)) {
    return old;
  }
  return std::nullopt;
}

std::expected<std::vector<SceneryEntry>, IoError> apt_dat_files(const fs::path& root) {
  // Looked up once for whichever global entry is added below. When neither place has the file the
  // entry is still listed, with an empty apt_dat.
  const auto global_file = global_airports_file(root);
  const auto global_entry = [&](bool disabled) {
    return SceneryEntry{std::string(GLOBAL_AIRPORTS_LABEL), global_file, true, disabled};
  };
  std::vector<SceneryEntry> list;
  const fs::path ini = root / SCENERY_INI;
  // The reader refuses a FIFO or a folder at once, and a list larger than 16 MiB.
  auto content = read_text_file(ini);
  if (!content) {
    common::logging::warn(detail::LOG_TARGET,
                          "scenery_packs.ini could not be read — only the global airports are used",
                          {{"channel", "nav"}, {"error", content.error().message}});
    // From here an unreadable list counts as a missing one, so the caller gets the global airports
    // instead of an error.
    content = std::optional<std::string>();
  }
  if (!content->has_value()) {
    list.push_back(global_entry(false));
    return list;
  }
  std::string_view rest = **content;
  bool have_global = false;
  std::uint64_t line_number = 0;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the last line would then be
    // taken again without end.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    ++line_number;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    // One damaged line costs its own pack, never the whole list.
    if (!text::is_valid_utf8(line)) {
      common::logging::warn(detail::LOG_TARGET, "a line of scenery_packs.ini is not valid UTF-8 — that line is skipped",
                            {{"channel", "nav"}, {"path", common::text::path_text(ini)}, {"line", line_number}});
      continue;
    }
    line = text::trim(line);
    if (line.empty()) {
      continue;
    }
    bool commented = false;
    // A commented-out pack is not dropped: it stays in the list, marked disabled. Only one '#' is
    // removed, so "## SCENERY_PACK ..." fails the keyword test.
    if (line.front() == '#') {
      line = text::trim(line.substr(1));
      commented = true;
    }
    constexpr std::string_view KEYWORD = "SCENERY_PACK";
    if (line.size() < 12 || !line.starts_with(KEYWORD)) {
      continue;
    }
    std::string_view after = line.substr(KEYWORD.size());
    bool ini_disabled = false;
    // "SCENERY_PACK_DISABLED Custom Scenery/Foo/" leaves "_DISABLED Custom Scenery/Foo/" here;
    // dropping nine characters and trimming gives "Custom Scenery/Foo/".
    if (after.size() >= 9 && after.starts_with("_DISABLED")) {
      ini_disabled = true;
      after.remove_prefix(9);
    }
    after = text::trim(after);
    if (after.empty()) {
      continue;
    }
    if (after == GLOBAL_AIRPORTS_LABEL) {
      list.push_back(global_entry(commented || ini_disabled));
      // Set for a disabled entry too, so that global airports switched off in the list are not
      // added again as enabled at the end.
      have_global = true;
      continue;
    }
    std::string_view pack_text = after;
    while (pack_text.ends_with('/')) {
      pack_text.remove_suffix(1);
    }
    // Off Windows a drive-letter path does not count as absolute, and joining it would put it
    // below root, so it is picked out first. A path starting with '/' needs no such test there, as
    // operator/ then discards root.
    const fs::path pack = has_drive_letter(pack_text) ? common::text::path_of_text(pack_text) : root / common::text::path_of_text(pack_text);
    fs::path candidate = pack / "Earth nav data" / "apt.dat";
    SceneryEntry entry;
    entry.label = std::string(after);
    if (regular_file_exists(candidate)) {
      entry.apt_dat = std::move(candidate);
    }
    // A pack whose folder is gone is disabled, while one that merely has no apt.dat stays enabled
    // with apt_dat empty.
    entry.disabled = commented || ini_disabled || !folder_exists(pack);
    list.push_back(std::move(entry));
  }
  // Added last, so that listed packs come before the global file where both hold the same ident.
  if (!have_global) {
    list.push_back(global_entry(false));
  }
  return list;
}

}  // namespace avrel::navdata
