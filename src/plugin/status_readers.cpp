// The accessors X-Plane calls to read the status datarefs. They touch nothing
// of X-Plane themselves.

#include <avrel/plugin/status.hpp>

#include <algorithm>
#include <cstring>

namespace avrel::plugin::status {

int read_int(void* slot) { return slot != nullptr ? *static_cast<const std::int32_t*>(slot) : 0; }

float read_float(void* slot) { return slot != nullptr ? *static_cast<const float*>(slot) : 0.0F; }

int read_version(void* /*ref*/, void* out, int offset, int max) {
  constexpr int size = 9;
  if (out == nullptr) {
    return size;
  }
  // A negative offset from a caller is no data, like one past the end.
  if (offset < 0 || offset > size - 1 || max < 1) {
    return 0;
  }
  const int n = std::min(max, size - offset);
  std::memcpy(out, VERSION_TEXT + offset, static_cast<std::size_t>(n));
  return n;
}

}  // namespace avrel::plugin::status
