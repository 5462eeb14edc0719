// The one difference of two simulator times of day.

#include <avrel/common/elapsed.hpp>

#include <cmath>

namespace avrel::common {

double elapsed_s(double now, double then) noexcept {
  const double diff = now - then;
  if (!std::isfinite(diff)) {
    return 0.0;
  }
  // Less than a day either way, as nearly every difference is, the
  // remainder is the difference itself, exactly: no call for it.
  double r = std::fabs(diff) < SECONDS_PER_DAY ? diff : std::fmod(diff, SECONDS_PER_DAY);
  if (r < 0.0) {
    r += SECONDS_PER_DAY;
  }
  // fmod of a tiny negative number can round up to a whole day.
  return r >= SECONDS_PER_DAY ? 0.0 : r;
}

}  // namespace avrel::common
