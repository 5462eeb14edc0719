#pragma once

// `distance_m` with the cosines of both latitudes given, for a search that
// measures from one point to the same few points many times: each cosine is
// worked out once, and the rest is `distance_m`'s own arithmetic, so the
// value is the same bit for bit.

namespace avrel::navdata::detail {

// `cos_lat1` and `cos_lat2` are std::cos(lat * DEG_TO_RAD) of each latitude.
double distance_m_with_cosines(double lat1, double lon1, double cos_lat1, double lat2, double lon2,
                               double cos_lat2) noexcept;

}  // namespace avrel::navdata::detail
