// Any bytes the plug-in could send as a frame: when they decode to a State,
// every conversion of the snapshot must stay defined (NaN, infinities and
// out-of-range values included) and every text form must be filled.

#include <avrel/core/link/samples.hpp>
#include <avrel/core/link/sim_lines.hpp>
#include <avrel/ipc/codec.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel;
  auto decoded = ipc::codec::decode_plugin_to_core(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  auto* state = std::get_if<ipc::State>(&*decoded);
  if (state == nullptr || !state->state) return 0;
  const ipc::SimState& s = *state->state;
  const auto picture = core::samples::flight_picture(s);
  if (picture.phase_word.empty()) std::abort();
  // The aircraft's own position and one a little ahead as candidates.
  const core::samples::GeoPoint here{s.position.latitude_deg, s.position.longitude_deg};
  const core::samples::GeoPoint ahead{s.position.latitude_deg + 0.05, s.position.longitude_deg};
  const core::samples::GeoPoint candidates[] = {here, ahead};
  (void)core::phase::correct_by_geometry(s.phase, core::phase::geometry_of(s), candidates);
  for (const auto& v : core::sim_lines::state_values(s, 7)) {
    if (v.empty()) std::abort();
  }
  (void)core::sim_lines::simulator_values(s);
  return 0;
}
