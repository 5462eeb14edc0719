/*
 * Files positions into latitude bands sorted by longitude, so a search around a point reads a few
 * ranges instead of the whole list. The constructor builds arrays that belong together:
 * band_start_ says where a band begins in items_ and longitudes_, which run in parallel.
 * candidate_spans turns a circle into a latitude and longitude window and appends the matching
 * ranges; these can hold points outside the circle, so the exact distance test stays with the
 * caller. KeptCandidates stores one index list with the query that made it, and serving hands it
 * back for queries near enough to that one.
 */
#include <avrel/navdata/position_grid.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace avrel::navdata {

namespace {

constexpr double kBandDeg = 0.25;
constexpr std::uint32_t kBands = 720;  // 180 degrees of latitude
constexpr double kGridPi = 3.141592653589793;
// Widening for the rounding of the exact rule the caller applies.
constexpr double kRelativeMargin = 1e-9;
// Keeps the window open at radius zero, where the relative margin adds nothing.
constexpr double kAbsoluteMarginDeg = 1e-7;

bool on_grid(const LatLon& p) noexcept {
  return std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90.0 && std::fabs(p.lon) <= 180.0;
}

// Latitude 51.3 gives 141.3 / 0.25 = 565.2, so band 565. Latitude 90 gives 720 and is clamped to
// 719, the last band.
std::uint32_t band_of(double lat) noexcept {
  const double b = std::floor((lat + 90.0) / kBandDeg);
  return b <= 0.0 ? 0U : b >= static_cast<double>(kBands - 1) ? kBands - 1 : static_cast<std::uint32_t>(b);
}

}  // namespace

PositionGrid::PositionGrid(const std::vector<std::optional<LatLon>>& positions) : count_(positions.size()) {
  // Filed by band (a counting pass, which keeps the list's order), then each
  // band sorted by longitude, equal longitudes in the list's order.
  struct Filed {
    double lon;
    std::uint32_t index;
  };
  std::vector<std::uint32_t> bands;
  bands.reserve(positions.size());
  band_start_.assign(kBands + 1, 0);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (!positions[i]) {
      continue;
    }
    if (on_grid(*positions[i])) {
      const std::uint32_t band = band_of(positions[i]->lat);
      bands.push_back(band);
      // Counted one slot up, so that the running sum leaves each band's start in its own slot:
      // counts 2, 0, 3 become starts 0, 2, 2, 5.
      ++band_start_[band + 1];
    } else {
      off_grid_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::partial_sum(band_start_.begin(), band_start_.end(), band_start_.begin());
  std::vector<Filed> filed(bands.size());
  {
    // Write cursors, one per band, advanced as entries are placed. bands holds on-grid positions
    // only, so k moves apart from i and the test below must match the one in the counting loop.
    std::vector<std::uint32_t> next(band_start_.begin(), band_start_.end() - 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (positions[i] && on_grid(*positions[i])) {
        filed[next[bands[k++]]++] = Filed{positions[i]->lon, static_cast<std::uint32_t>(i)};
      }
    }
  }
  for (std::uint32_t b = 0; b < kBands; ++b) {
    std::sort(filed.begin() + band_start_[b], filed.begin() + band_start_[b + 1], [](const Filed& x, const Filed& y) {
      return x.lon != y.lon ? x.lon < y.lon : x.index < y.index;
    });
  }
  items_.reserve(filed.size());
  longitudes_.reserve(filed.size());
  for (const Filed& f : filed) {
    items_.push_back(f.index);
    longitudes_.push_back(f.lon);
  }
}

// Spans are half-open ranges into items_, added without clearing what the vector already holds.
// False means the query could not be answered here, not that nothing is near. Entries in off_grid_
// are not covered by the spans.
bool PositionGrid::candidate_spans(double lat, double lon, double radius_m,
                                   std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) const {
  if (!on_grid(LatLon{lat, lon}) || !std::isfinite(radius_m) || band_start_.empty()) {
    return false;
  }
  // On the sphere of the exact rule a point at distance r (radians) differs
  // by at most r in latitude, and, while the circle holds no pole, by at most
  // asin(sin r / cos lat) in longitude.
  const double r = std::max(0.0, radius_m) / (EARTH_DIAMETER_M / 2.0);
  const double dlat = r * 180.0 / kGridPi * (1.0 + kRelativeMargin) + kAbsoluteMarginDeg;
  const double south = lat - dlat;
  const double north = lat + dlat;
  bool every_longitude = south <= -90.0 || north >= 90.0 || r >= kGridPi / 2.0;
  double dlon = 180.0;
  if (!every_longitude) {
    // Meridians close up towards the poles: at latitude 60 a radius of 1 degree gives 0.01745 /
    // 0.5, which widens the window to about 2 degrees of longitude.
    const double s = std::sin(r) / std::cos(lat * kGridPi / 180.0);
    if (s >= 1.0) {
      every_longitude = true;
    } else {
      dlon = std::asin(s) * 180.0 / kGridPi * (1.0 + kRelativeMargin) + kAbsoluteMarginDeg;
      every_longitude = dlon >= 180.0;
    }
  }
  // Longitude ranges, the antimeridian cut into two.
  std::pair<double, double> ranges[2] = {{-180.0, 180.0}, {1.0, 0.0}};
  if (!every_longitude) {
    const double west = lon - dlon;
    const double east = lon + dlon;
    // Longitude -179 with dlon 3 reaches -182, which becomes 178 to 180 and -180 to -176.
    if (west < -180.0) {
      ranges[0] = {west + 360.0, 180.0};
      ranges[1] = {-180.0, east};
    } else if (east > 180.0) {
      ranges[0] = {west, 180.0};
      ranges[1] = {-180.0, east - 360.0};
    } else {
      ranges[0] = {west, east};
    }
  }
  const std::uint32_t first_band = band_of(std::max(south, -90.0));
  const std::uint32_t last_band = band_of(std::min(north, 90.0));
  for (std::uint32_t b = first_band; b <= last_band; ++b) {
    const std::uint32_t begin = band_start_[b];
    const std::uint32_t end = band_start_[b + 1];
    if (begin == end) {
      continue;
    }
    for (const auto& [from, to] : ranges) {
      if (from > to) {
        continue;
      }
      // Longitudes are sorted only inside a band, so the binary search must not leave it.
      const auto lo = std::lower_bound(longitudes_.begin() + begin, longitudes_.begin() + end, from);
      const auto hi = std::upper_bound(lo, longitudes_.begin() + end, to);
      if (lo != hi) {
        spans.emplace_back(static_cast<std::uint32_t>(lo - longitudes_.begin()),
                           static_cast<std::uint32_t>(hi - longitudes_.begin()));
      }
    }
  }
  return true;
}

// The list is recognised by address and count; its elements are not read. The new point must also
// lie within reach_nm_ of the anchor, else the result is null.
const std::vector<std::size_t>* KeptCandidates::serving(const void* list, std::size_t count, double lat, double lon,
                                                        double radius_nm, std::size_t limit) const noexcept {
  const bool same = valid_ && list_ == list && count_ == count && radius_nm_ == radius_nm && limit_ == limit;
  return same && distance_nm(anchor_.lat, anchor_.lon, lat, lon) <= reach_nm_ ? &kept_ : nullptr;
}

void KeptCandidates::keep(const void* list, std::size_t count, double lat, double lon, double radius_nm,
                          std::size_t limit, std::vector<std::size_t> indices) {
  // A NaN anchor could never pass the distance test, so such a result is dropped and not counted
  // in made_.
  valid_ = std::isfinite(lat) && std::isfinite(lon);
  kept_ = valid_ ? std::move(indices) : std::vector<std::size_t>{};
  list_ = list;
  count_ = count;
  radius_nm_ = radius_nm;
  limit_ = limit;
  anchor_ = LatLon{lat, lon};
  made_ += valid_ ? 1 : 0;
}

}  // namespace avrel::navdata
