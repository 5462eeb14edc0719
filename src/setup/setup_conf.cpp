/*
 * Reads and writes the setup program's own choices as lines of key=value. load reads the file and
 * passes it to parse, and save writes what render produces. Reading is lenient: a line that cannot
 * be used is skipped or leaves a default, and an unreadable file gives default choices. The days
 * held in update_later count from the system clock's epoch, as day_number gives them.
 */
#include "avrel/setup/setup_conf.hpp"

#include <avrel/common/files.hpp>
#include <avrel/common/paths.hpp>
#include <avrel/ipc/settings.hpp>
#include <avrel/setup/path_text.hpp>
#include <avrel/setup/self_update.hpp>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>

namespace avrel::setup::setup_conf {
namespace {

namespace fs = std::filesystem;
using ipc::settings::trim_white_space;

// One leading '+' is allowed, so "+5" is 5; a lone "+" or a number too large for 64 bits gives
// nullopt.
std::optional<std::uint64_t> day_of(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

fs::path path() { return common::paths::data_dir() / "setup.conf"; }

SetupConf parse(std::string_view text) {
  SetupConf conf;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = trim_white_space(text.substr(start, lf - start));
    start = lf + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(line.substr(0, eq));
    const std::string_view value = trim_white_space(line.substr(eq + 1));
    if (key == "close_on_launch") {
      // Any value other than "on" turns this off, whereas an unknown language below leaves the
      // earlier value in place.
      conf.close_on_launch = value == "on";
    } else if (key == "ui_language") {
      if (value == "en" || value == "es") conf.ui_language = std::string(value);
    } else if (key == "xplane_root") {
      if (!value.empty()) conf.xplane_root = path_of_text(value);
    } else if (key == "update_later") {
      // Cleared before the new value is read, so the last update_later line decides even when it
      // is malformed.
      conf.update_later.reset();
      const std::size_t at = value.find('@');
      if (at == std::string_view::npos) continue;
      const auto day = day_of(value.substr(at + 1));
      const std::string_view version = value.substr(0, at);
      if (day && self_update::parse_version(version)) conf.update_later = UpdateLater{std::string(version), *day};
    }
  }
  return conf;
}

SetupConf load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One invalid UTF-8 sequence discards the whole file, not just its line.
  if (in.bad() || !ipc::settings::is_valid_utf8(text)) return {};
  return parse(text);
}

// Writes only what SetupConf holds, so comments and unknown keys of a loaded file are lost on the
// next save. A postponed update reads like update_later=1.4.0@20000.
std::string render(const SetupConf& conf) {
  std::string out = "# AvrelATC Setup's own choices.\n";
  if (conf.ui_language) out += "ui_language=" + *conf.ui_language + "\n";
  if (conf.xplane_root) out += "xplane_root=" + path_text(*conf.xplane_root) + "\n";
  out += std::string("close_on_launch=") + (conf.close_on_launch ? "on" : "off") + "\n";
  if (conf.update_later) {
    out += "update_later=" + conf.update_later->version + "@" + std::to_string(conf.update_later->day) + "\n";
  }
  return out;
}

std::expected<void, std::error_code> save(const SetupConf& conf, const fs::path& file) {
  // Whole or not at all, in a private file: it names the pilot's X-Plane folder.
  if (auto written = common::files::write_atomically(file, render(conf)); !written) {
    return std::unexpected(written.error().code);
  }
  return {};
}

// Whole days, rounded down: 86,399 seconds after the epoch is day 0 and 86,400 is day 1. A time
// before the epoch gives 0, since the result is unsigned.
std::uint64_t day_number(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::days>(since).count());
}

}  // namespace avrel::setup::setup_conf
