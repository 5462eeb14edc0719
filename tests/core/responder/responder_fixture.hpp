#pragma once
// A throw-away X-Plane root for the responder's tests: two small aerodromes
// near Buenos Aires written as apt.dat text, and the five navigation files,
// each of which a test may leave out or replace. Plus a settings stand-in and
// a snapshot builder.

#include <avrel/core/responder/responder.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace avrel::core::responder::test {

// SATA: runways 09/27 (about 2150 m) and 18/36 (about 2200 m), reference
// -34.0 -58.0; tower 118.100, ground 121.900, delivery 121.700.
// SATB: 18 NM south, runway 09/27, tower 119.500.
// SATC: 1.2 NM east of SATA's reference... placed by the tests that need it.
inline constexpr double SATA_LAT = -34.0;
inline constexpr double SATA_LON = -58.0;
inline constexpr double SATB_LAT = -34.3;
inline constexpr double SATB_LON = -58.0;

std::string standard_apt_dat();

class FakeRoot {
 public:
  FakeRoot();
  ~FakeRoot();
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }
  std::filesystem::path write(std::string_view relative, std::string_view content) const;
  void remove(std::string_view relative) const;
  // Global airports from `apt`, and every navigation file under default data.
  void write_standard(std::string_view apt) const;

 private:
  std::filesystem::path root_;
};

class MapSettings final : public ResponderSettings {
 public:
  explicit MapSettings(std::map<std::string, std::string, std::less<>> values = {}) : values_(std::move(values)) {}
  std::string get_value(std::string_view key) const override {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// A responder loaded from `root`; the test fails (empty pointer) when it does not load.
std::unique_ptr<AtcResponder> load(const FakeRoot& root, std::map<std::string, std::string, std::less<>> settings = {});

// A sample at a position with a wind, at the given zulu time.
FlightSnapshot sample_at(double lat, double lon, double zulu_s, std::optional<SnapshotWind> wind = SnapshotWind{90, 10},
                         bool on_ground = true);

// Offsets a latitude/longitude by nautical miles east (longitude) at that latitude.
double lon_east_nm(double lat, double lon, double nm);

}  // namespace avrel::core::responder::test
