// Outside bytes into the GRIB2 decoder and the wind grid built from it: they
// must never read past the buffer, every field must hold one value per grid
// point, and a grid one column per point with its levels in altitude order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <string_view>

#include "avrel/world/gfs.hpp"
#include "avrel/world/grib2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = avrel::world::grib2::decode(std::span<const std::uint8_t>(data, size));
  if (!decoded) {
    if (decoded.error().text().empty()) std::abort();
    return 0;
  }
  std::uint64_t total = 0;
  for (const auto& field : *decoded) {
    if (field.values.size() != field.ni * field.nj) std::abort();
    total += field.values.size();
  }
  if (total > avrel::world::grib2::MAX_TOTAL_POINTS) std::abort();
  const auto box = avrel::world::gfs::run_candidates(-34.5, -58.5, 1714586400)[0];
  auto grid = avrel::world::gfs::decode_response(std::string_view(reinterpret_cast<const char*>(data), size), box);
  if (grid) {
    if (decoded->empty() || grid->columns.size() != decoded->front().values.size()) std::abort();
    for (const auto& column : grid->columns) {
      for (std::size_t k = 1; k < column.levels.size(); ++k) {
        if (column.levels[k - 1].altitude_ft > column.levels[k].altitude_ft) std::abort();
      }
      if (column.longitude_deg < -180.0 || column.longitude_deg >= 180.0) std::abort();
    }
  }
  return 0;
}
