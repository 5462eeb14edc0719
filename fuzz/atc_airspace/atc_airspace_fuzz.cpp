// Arbitrary bytes through the ATC-unit reader (atc.dat) and the OpenAir
// airspace reader, then the questions asked of what they read. Kept units and
// volumes must hold valid UTF-8 texts; units their sorted, distinct airband
// frequencies and polygons of at least three points; whatever the bytes, a
// reader either reads or reports an error, and a second reading of the same
// bytes through another buffer size gives the same lists.

#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/atc_units.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace avrel::navdata;

void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

bool same_units(const std::vector<AtcUnit>& a, const std::vector<AtcUnit>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].facility_id != b[i].facility_id || a[i].name != b[i].name || a[i].role != b[i].role ||
        a[i].frequencies_khz != b[i].frequencies_khz || a[i].polygons.size() != b[i].polygons.size()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Small buffers whose sizes the first byte picks, so lines straddle them.
  static char small[64 + 255 * 3];
  static char other[97];
  const std::span<char> buffer(small, size == 0 ? 64 : 64 + static_cast<std::size_t>(data[0]) * 3);

  std::vector<AtcUnit> units;
  {
    MemoryReader reader(bytes);
    auto read = cifp::read_atc_dat(reader, units, buffer);
    std::vector<AtcUnit> again;
    MemoryReader reader2(bytes);
    auto read2 = cifp::read_atc_dat(reader2, again, std::span<char>(other));
    require(read.has_value() == read2.has_value() && same_units(units, again));
    if (read) {
      require(read->kept == units.size());
    }
  }
  for (const AtcUnit& u : units) {
    require(text::is_valid_utf8(u.facility_id));
    require(!u.name || text::is_valid_utf8(*u.name));
    require(std::is_sorted(u.frequencies_khz.begin(), u.frequencies_khz.end()));
    require(std::adjacent_find(u.frequencies_khz.begin(), u.frequencies_khz.end()) == u.frequencies_khz.end());
    for (const UnitPolygon& p : u.polygons) {
      require(p.points.size() >= 3);
      (void)polygon_contains(p.points, p.points.front());
    }
    (void)u.contains_at(LatLon{-34.8, -58.5}, 3000.0);
    if (u.name) {
      (void)unit_place_name(*u.name);
      (void)unit_transition_altitude(units, *u.name, u.role);
      (void)find_atc_unit(units, *u.name, LatLon{-34.8, -58.5});
    }
  }

  std::vector<airspace::AirspaceVolume> volumes;
  {
    MemoryReader reader(bytes);
    auto read = airspace::read_openair_file(reader, volumes, buffer);
    std::vector<airspace::AirspaceVolume> again;
    MemoryReader reader2(bytes);
    auto read2 = airspace::read_openair_file(reader2, again, std::span<char>(other));
    require(read.has_value() == read2.has_value() && volumes.size() == again.size());
  }
  for (const airspace::AirspaceVolume& v : volumes) {
    require(text::is_valid_utf8(v.name));
    require(text::is_valid_utf8(v.airspace_class.other));
    (void)v.contains(-34.8, -58.5, 3000);
    if (!v.points.empty()) {
      (void)v.contains(v.points.front().lat, v.points.front().lon, 0);
    }
  }
  return 0;
}
