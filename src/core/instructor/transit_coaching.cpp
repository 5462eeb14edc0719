// What the transit runs have the instructor say: nudges paced by the coaching
// setting, the coaching texts they render themselves, and the drills of their
// manoeuvre steps. The transit code never speaks on its own.

#include <avrel/core/instructor/steering.hpp>

#include <fmt/format.h>

#include <avrel/common/log.hpp>
#include <avrel/copilot/drill.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace coach = copilot::coach;
using namespace std::chrono_literals;

namespace {

// The key to say for this nudge, or none: the second ask always, later ones
// by the coaching setting (subtle repeats once, at the fourth, in its
// "-again" form).
std::optional<std::string> nudge_key(std::string_view key, std::uint32_t count, CoachingLevel level) {
  if (count <= 1) return std::nullopt;
  if (count == 2) return std::string(key);
  switch (level) {
    case CoachingLevel::off: return std::nullopt;
    case CoachingLevel::subtle: return count == 4 ? std::optional(fmt::format("{}-again", key)) : std::nullopt;
    case CoachingLevel::full: return std::string(key);
  }
  return std::nullopt;
}

}  // namespace

void coach_transit(InstructorState& state, std::string_view key, std::uint32_t nudge_count) {
  if (mode(state) == InstructorMode::off || quiet_in_force(state)) return;
  const auto said = nudge_key(key, nudge_count, coaching_level(state));
  if (!said) return;
  (void)log_transit_line(state, *said, {});
  if (nudge_count < 3) return;
  std::optional<coach::CoachLine> how;
  (void)state.coach.with([&](CoachPart& c) { how = coach::coach_how_to_stop_once(c.state); });
  if (how) speak_guidance(state, CalloutLine{how->key, how->text, static_cast<std::uint8_t>(how->severity)});
}

void say_transit_coaching(InstructorState& state, std::string text, std::optional<std::uint64_t> wait_for_controller) {
  if (quiet_in_force(state)) {
    logging::info(LOG_TARGET, "instructor: transit coaching not said — the pilot asked for quiet",
                  {{"channel", "atc"}, {"text", text}});
    return;
  }
  logging::info(LOG_TARGET, "instructor: transit coaching", {{"channel", "atc"}, {"text", text}});
  const std::uint64_t now_ms = state.clock.unix_ms();
  if (state.recorder) {
    ::avrel::session::record::write_record(*state.recorder, ::avrel::session::Instructor{now_ms, "transit", {}, text});
  }
  Line line;
  line.text = std::move(text);
  line.lane = audio::Lane::Priority;
  line.lifetime = 60s;
  line.asked_at = state.clock.now();
  // A guidance stop or pause withdraws it while it waits in the queue.
  line.key = fmt::format("guidance:coaching:{}", now_ms);
  if (wait_for_controller) {
    line.wait_for_controller = wait_for_controller;
    line.guidance_token = state.speech_generation->load();
  }
  speak_line(state, std::move(line));
}

bool begin_transit_drill(InstructorState& state, coach::DrillKind kind, bool left,
                         const std::optional<coach::DrillParams>& params) {
  bool began = false;
  (void)state.view.with([&](const ViewPart& view) {
    (void)state.coach.with([&](CoachPart& c) {
      if (!view.sample) return;
      // The step's own coaching opens the drill; the brief is not spoken.
      // A drill that does not begin leaves the running one as it was.
      auto running = std::move(c.state.drill);
      c.state.drill.reset();
      (void)coach::begin_drill(c.state, coach::DrillChoice{kind, left}, params, *view.sample);
      began = c.state.drill.has_value();
      if (!began) c.state.drill = std::move(running);
    });
  });
  return began;
}

}  // namespace avrel::core::instructor
