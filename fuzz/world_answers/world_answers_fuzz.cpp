// Any bytes as a point-forecast answer and as a terrain answer: each reads to
// a value or to an error with a text, never to a fault; the winds read lie in
// range and keep their levels lowest first; an elevation is a finite number.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/world/point_forecast.hpp"
#include "avrel/world/terrain.hpp"

namespace world = avrel::world;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto winds = world::windsaloft::parse_windy_answer(text, "gfs")) {
    for (std::size_t i = 0; i < winds->levels.size(); ++i) {
      const world::Level& l = winds->levels[i];
      if (l.direction_true_deg > 360) std::abort();
      if (i > 0 && winds->levels[i - 1].altitude_ft >= l.altitude_ft) std::abort();
    }
  } else if (winds.error().text().empty()) {
    std::abort();
  }
  if (auto feet = world::terrain::parse_elevation(text)) {
    if (!std::isfinite(*feet)) std::abort();
  } else if (feet.error().text().empty()) {
    std::abort();
  }
  return 0;
}
