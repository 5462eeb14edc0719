#pragma once
// The pilot steering the instructor by voice: the guidance of a running drill
// (pause, resume, hold numbers, stop and quiet), cancelling what it does, the
// EFB message read-out, the transit runs' coaching, the flight debrief and the
// takeoff briefing, and the two read-outs other subsystems take from its state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <avrel/copilot/debrief.hpp>
#include <avrel/copilot/guidance_words.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/core/instructor/state.hpp>

namespace avrel::core::instructor {

inline constexpr auto kQuietPeriod = std::chrono::seconds(600);

// ---- guidance ----

// True when the transcript steered the guidance (and so was answered here).
bool steer_guidance(InstructorState& state, std::string_view transcript, common::Instant asked_at);
// A change to the running drill (not a stop nor an entry request), said.
void apply_guidance_change(InstructorState& state, const copilot::instructor::GuidanceWords& words,
                           common::Instant asked_at);
// The running drill ended with its closing callout, the exchange and the
// offer dropped; no quiet period. Always answers.
void cancel_by_pilot(InstructorState& state, common::Instant asked_at);
bool drill_running(InstructorState& state);
// The radio drops what it holds queued under this key prefix (warnings spared).
void cancel_queued(InstructorState& state, std::string prefix);
// The intercom's turn counter moved on, so the waiting cue stops.
void advance_intercom_turn(InstructorState& state);

// ---- EFB messages ----

// The EFB message reader as the instructor drives it by voice.
class EfbMessageControl {
 public:
  virtual ~EfbMessageControl() = default;
  // A read-out is under way with messages still waiting.
  virtual bool reading_with_more() = 0;
  virtual void read_now() = 0;
  virtual void skip_current() = 0;
  // True when a read-out with waiting messages was stopped.
  virtual bool stop_reading() = 0;
  // The efb_messages setting is "on".
  virtual bool setting_on() = 0;
};

bool efb_messages_by_voice(InstructorState& state, std::string_view transcript, common::Instant asked_at);

// ---- transit runs ----

// A nudge for the pilot who has not called yet (count 1 the first time).
void coach_transit(InstructorState& state, std::string_view key, std::uint32_t nudge_count);
// A coaching text the transit run rendered itself; wait_for_controller: the
// radio's played count the line must follow.
void say_transit_coaching(InstructorState& state, std::string text, std::optional<std::uint64_t> wait_for_controller);
// The opening callout is not spoken; true when a drill began.
bool begin_transit_drill(InstructorState& state, copilot::coach::DrillKind kind, bool left,
                         const std::optional<copilot::coach::DrillParams>& params);

// ---- read-outs ----

std::optional<copilot::coach::CoachSample> sample_copy(InstructorState& state);
// The aircraft's stall speed in the landing configuration: its own from the
// latest sample, else its type's; none when neither is known.
std::optional<double> stall_speed_kt(InstructorState& state);
// Kept for the session summary (replacing an earlier one), which is queued at
// once. Dropped without an EFB session.
void keep_debrief_for_summary(InstructorState& state, const copilot::coach::FlightDebrief& debrief);

// ---- debrief and briefing ----

// The radio work of the records the EFB session mirrors; zero without one.
copilot::coach::RadioTally summary_radio_tally(InstructorState& state);

// The radio work of this flight's session record; zero without a file.
copilot::coach::RadioTally read_radio_tally(InstructorState& state);
bool handle_debrief_or_briefing(InstructorState& state, std::string_view heard, common::Instant t0);

}  // namespace avrel::core::instructor
