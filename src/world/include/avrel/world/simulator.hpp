#pragma once
// The METARs X-Plane itself flies with: the newest "metar-*.txt" of its
// "Output/real weather" folder, scanned at most every 30 seconds and read
// once, when it first becomes the newest.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "avrel/common/clock.hpp"
#include "avrel/navdata/metar.hpp"

namespace avrel::world {

inline constexpr std::uint64_t SIMULATOR_SCAN_SPACING_MS = 30'000;

class SimulatorWeather {
 public:
  explicit SimulatorWeather(std::filesystem::path xplane_root, common::Clock& clock = common::system_clock());
  SimulatorWeather(const SimulatorWeather&) = delete;
  SimulatorWeather& operator=(const SimulatorWeather&) = delete;

  // The station's report in the newest download (station as given: callers
  // pass upper-case idents), or none.
  std::optional<navdata::DecodedMetar> load_simulator_reports(std::string_view station);

 private:
  std::filesystem::path root_;
  common::Clock& clock_;

  // Scan state: never scanned, scanned without a file, or the newest file.
  std::mutex scan_m_;
  std::optional<std::uint64_t> last_scan_unix_ms_;
  std::optional<std::filesystem::path> newest_;

  std::mutex loaded_m_;
  std::optional<std::filesystem::path> loaded_file_;
  std::unordered_map<std::string, navdata::DecodedMetar> reports_;
};

}  // namespace avrel::world
