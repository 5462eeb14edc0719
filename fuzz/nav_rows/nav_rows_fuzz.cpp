// Arbitrary bytes through the navigation-file readers (navaids, fixes, holds,
// and also CIFP procedures), and the questions asked of what was read. Kept rows must hold valid positions, valid
// UTF-8 texts and the kinds their list is for.

#include <avrel/navdata/cifp.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using namespace avrel::navdata;

// Calls abort instead of assert, so the checks also run in builds with NDEBUG, and libFuzzer
// records the input as a crash.
void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// Both bounds are inclusive: a pole at 90 or a longitude of -180 passes, while 180.1 does not.
bool valid_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

}  // namespace

// Each reader gets a fresh MemoryReader over the same bytes, so all four start at the first byte.
// They must also return a value for any input: a malformed line may cost rows, but an error result
// aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small buffer whose size the first byte picks, so lines straddle it.
  static char storage[64 + 255 * 3];
  // A first byte of 0 gives 64 bytes, 10 gives 94, and 255 gives 829, which is the whole storage.
  // Empty input has no data[0] to read, hence the separate case.
  const std::span<char> buffer(storage, size == 0 ? 64 : 64 + static_cast<std::size_t>(data[0]) * 3);
  std::vector<EarthNavaid> navaids;
  std::vector<EarthNavaid> localisers;
  {
    MemoryReader r(bytes);
    require(read_earth_nav(r, navaids, localisers, buffer).has_value());
  }
  for (const EarthNavaid& n : navaids) {
    require(valid_position(n.latitude, n.longitude));
    // Localisers go to the second list, so any kind outside these four in the first list means a
    // row was sorted wrongly.
    require(n.kind == NavaidKind::Ndb || n.kind == NavaidKind::Vor || n.kind == NavaidKind::Dme ||
            n.kind == NavaidKind::StandaloneDme);
    require(text::is_valid_utf8(n.ident) && text::is_valid_utf8(n.name) && !n.terminal.empty());
    (void)navaid_has_dme(n, navaids);
    (void)is_plain_vor(n);
    (void)describe_nearby_navaid(n, 1.0, 0.0, 0.0, 5.0, navaids);
  }
  for (const EarthNavaid& n : localisers) {
    require(valid_position(n.latitude, n.longitude));
    // Each optional is tested before it is dereferenced, so a localiser without a bearing aborts
    // too. The upper limit is exclusive: 359.9 passes and 360 does not.
    require(n.localiser_true_bearing && *n.localiser_true_bearing >= 0 && *n.localiser_true_bearing < 360);
    require(n.localiser_magnetic_bearing && *n.localiser_magnetic_bearing < 360);
  }
  (void)nearby_navaids(navaids, 0.0, 0.0, 150.0, 12, std::nullopt);

  std::vector<EarthFix> fixes;
  {
    MemoryReader r(bytes);
    require(read_earth_fix(r, fixes, buffer).has_value());
  }
  for (const EarthFix& f : fixes) {
    require(valid_position(f.latitude, f.longitude) && text::is_valid_utf8(f.ident));
  }
  std::vector<EarthHold> holds;
  {
    MemoryReader r(bytes);
    require(read_earth_hold(r, holds, buffer).has_value());
  }
  for (const EarthHold& h : holds) {
    require(std::isfinite(h.inbound_course_deg) && h.speed_limit_kt <= 1000);
  }
  {
    MemoryReader r(bytes);
    const auto procedures = cifp::read_airport_procedures(r);
    // This must come before the loop, which dereferences the result.
    require(procedures.has_value());
    for (const auto& p : *procedures) {
      require(!p.transitions.empty() && !p.ident.empty());
      (void)cifp::knows_runway(p, "27");
      (void)cifp::procedure_fix_names(p);
    }
  }
  return 0;
}
