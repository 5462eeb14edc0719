// One input read as an answer of both traffic feeds: every aircraft the
// ADS-B reader keeps must hold what the picture promises its readers (an
// address, a valid position, an altitude only below 100,000 ft and never on
// the ground, a speed not negative), and the live-traffic count must match
// the array it counted.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/world/livetraffic.hpp"
#include "avrel/world/realtraffic.hpp"

namespace {

namespace json = avrel::common::json;
namespace world = avrel::world;

void check_aircraft(const world::realtraffic::RealAircraft& a) {
  if (a.hex.empty()) std::abort();
  if (!std::isfinite(a.lat) || !std::isfinite(a.lon) || std::fabs(a.lat) > 90.0 || std::fabs(a.lon) > 180.0) {
    std::abort();
  }
  if (a.altitude_ft && (a.on_ground || *a.altitude_ft >= 100'000 || *a.altitude_ft <= -100'000)) std::abort();
  if (a.ground_speed_kt && !(*a.ground_speed_kt >= 0.0)) std::abort();
  if (a.flight && a.flight->empty()) std::abort();
  if (a.aircraft_type && a.aircraft_type->empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse(body);
  if (!value) return 0;
  const auto list = world::realtraffic::parse_answer(*value);
  const json::Value* ac = value->is_object() ? value->find("ac") : nullptr;
  if (list.size() > (ac != nullptr && ac->is_array() ? ac->as_array().size() : 0)) std::abort();
  for (const auto& a : list) check_aircraft(a);

  const std::uint32_t count = world::livetraffic::count_in_answer(*value);
  const json::Value* counted = value->is_array() ? &*value : (value->is_object() ? value->find("data") : nullptr);
  const std::size_t expected = counted != nullptr && counted->is_array() ? counted->as_array().size() : 0;
  if (count != expected) std::abort();
  (void)world::livetraffic::class_of(count);
  return 0;
}
