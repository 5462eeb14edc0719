// Feeds outside bytes to the openAIP page reader. Whatever reads must convert
// into sound controller volumes, and must survive the cache's written form
// unchanged; anything else aborts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/world/airspace.hpp"
#include "avrel/world/records.hpp"

namespace {

namespace airspace = avrel::world::airspace;
namespace json = avrel::common::json;

// Checks the volumes along two separate paths: converted to controller airspace, and written to
// JSON and read back.
void check_volumes(const std::vector<avrel::world::Volume>& volumes) {
  for (const auto& v : volumes) {
    // Three points are the fewest that enclose an area.
    if (v.name.empty() || v.boundary.size() < 3) std::abort();
  }
  const auto converted = airspace::to_airspace(volumes);
  // Conversion may drop a volume but must not split one: three volumes may give zero to three
  // results.
  if (converted.size() > volumes.size()) std::abort();
  for (const auto& c : converted) {
    if (c.points.size() < 3) std::abort();
    for (const auto& p : c.points) {
      if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 180) std::abort();
      // The stored box must contain each boundary point. Points on its edge pass, as the outermost
      // ones lie exactly there.
      if (p.lat < c.min_latitude || p.lat > c.max_latitude || p.lon < c.min_longitude || p.lon > c.max_longitude) {
        std::abort();
      }
    }
    for (const auto& limit : {c.lower, c.upper}) {
      using Kind = airspace::VerticalLimit::Kind;
      // Flight level 699 passes and 700 aborts.
      if (limit.kind == Kind::FlightLevel && limit.level >= 700) std::abort();
      if ((limit.kind == Kind::Msl || limit.kind == Kind::Agl) && limit.feet > 99'999) std::abort();
      // A limit above ground must be positive, so 0 feet aborts here, while an Msl limit may be
      // zero or negative.
      if (limit.kind == Kind::Agl && limit.feet <= 0) std::abort();
    }
  }
  json::Writer w;
  avrel::world::write_volumes(w, volumes);
  const std::string text = w.take();
  json::Reader r(text);
  auto back = avrel::world::read_volumes(r);
  // Compares with the volumes as parsed, not with the converted ones, so the written form must
  // lose nothing that their equality looks at.
  if (!back || *back != volumes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto page = airspace::parse_page_text(bytes);
  // A page that fails to parse is a normal outcome and ends the run quietly.
  if (page) check_volumes(page->volumes);
  return 0;
}
