// Any bytes the plug-in could send as a frame: when they decode to a State,
// every conversion of the snapshot must stay defined (NaN, infinities and
// out-of-range values included) and every text form must be filled. The
// instructor's step takes the same sample, twice 3.2 s apart so that its
// timers run, in the mode that speaks everything.

#include <avrel/core/link/samples.hpp>
#include <avrel/core/link/sim_lines.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/observe.hpp>
#include <avrel/copilot/sample.hpp>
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

  namespace coach = copilot::coach;
  // A few lines with slots and side flags, so that rendering runs too.
  static const coach::CalloutTables tables =
      coach::parse_callouts("[callouts]\n"
                            "steep-bank-warning = \"{bank} {~ if left }left{~ endif }{~ if right }right{~ endif }\"\n"
                            "altitude-deviation = \"{deviation} {cleared}{~ if high } high{~ endif }\"\n"
                            "taxi-too-fast = \"{gs}\"\n[facts]\n[phrases]\ndebrief-offer = \"offer\"\n",
                            coach::Language::English)
          .value_or(coach::CalloutTables{});
  coach::CoachState instructor(tables, coach::InstructorMode::proactive);
  copilot::facts::CoachContext context;
  context.cleared_altitude_ft = static_cast<double>(s.position.elevation_m) * 3.280839895;
  coach::SampleClock clock;
  for (const double later : {0.0, 3.2}) {
    const coach::CoachSample sample = coach::coach_sample(s, clock.advance(static_cast<double>(s.zulu_time_sec)) + later);
    (void)coach::observe(instructor, sample, context);
    (void)coach::debrief_offer_due(instructor, sample);
  }
  return 0;
}
