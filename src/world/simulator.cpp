/*
 * Serves station reports from the newest weather file found under the simulator's folder. A call
 * first settles which file is newest, listing the folder again only after
 * SIMULATOR_SCAN_SPACING_MS, and then decodes that file if it is not the one already loaded.
 * scan_m_ guards the scan time and path, loaded_m_ the decoded reports, and the two are never held
 * together.
 */
#include "avrel/world/simulator.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include "avrel/common/log.hpp"
#include <avrel/common/path_text.hpp>

namespace avrel::world {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // A folder in the file's place opens and reads as empty: it is no report file.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace

SimulatorWeather::SimulatorWeather(std::filesystem::path xplane_root, common::Clock& clock)
    : root_(std::move(xplane_root)), clock_(clock) {}

std::optional<navdata::DecodedMetar> SimulatorWeather::load_simulator_reports(std::string_view station) {
  const std::uint64_t now = clock_.unix_ms();
  std::optional<std::filesystem::path> newest;
  bool rescan = true;
  {
    std::lock_guard lock(scan_m_);
    // The first test keeps the unsigned subtraction from wrapping when the clock reads earlier
    // than the last scan.
    if (last_scan_unix_ms_ && (now < *last_scan_unix_ms_ || now - *last_scan_unix_ms_ < SIMULATOR_SCAN_SPACING_MS)) {
      rescan = false;
      newest = newest_;
    }
  }
  if (rescan) {
    // The folder is listed with no lock held; a failure counts as no file.
    auto found = navdata::newest_real_weather_file(root_);
    newest = found ? *found : std::nullopt;
    std::lock_guard lock(scan_m_);
    // Recorded for a failed scan too, so a missing folder is not listed again on the next call.
    last_scan_unix_ms_ = now;
    newest_ = newest;
  }
  if (!newest) return std::nullopt;

  std::lock_guard lock(loaded_m_);
  if (loaded_file_ != newest) {
    auto content = read_file(*newest);
    // loaded_file_ is left unchanged here, so the next call tries to read the file again.
    if (!content) return std::nullopt;
    reports_ = navdata::decode_metar_text(*content);
    loaded_file_ = newest;
    const std::string file = common::text::path_text(*newest);
    common::logging::info("avrel::world", "real weather report loaded from the simulator's own download",
                          {{"channel", "net"}, {"file", file}, {"stations", reports_.size()}});
  }
  const auto it = reports_.find(std::string(station));
  if (it == reports_.end()) return std::nullopt;
  return it->second;
}

}  // namespace avrel::world
