// The intercom handler's slots for the pilot steering the instructor: each
// tests its own words and answers whether it took them.
#include "avrel/core/instructor/intercom_slots.hpp"

#include <avrel/core/instructor/steering.hpp>
#include <avrel/core/responder/radio_intent.hpp>

namespace avrel::core::instructor {

bool take_efb_message_command(InstructorState& state, const Heard& heard) {
  return efb_messages_by_voice(state, heard.text, heard.t0);
}

bool take_guidance_steering(InstructorState& state, const Heard& heard) {
  return steer_guidance(state, heard.text, heard.t0);
}

bool take_debrief_or_briefing(InstructorState& state, const Heard& heard) {
  return handle_debrief_or_briefing(state, heard.text, heard.t0);
}

bool take_cancel(InstructorState& state, const Heard& heard) {
  if (!responder::radio_intent::is_cancel_request(heard.text)) return false;
  cancel_by_pilot(state, heard.t0);
  return true;
}

}  // namespace avrel::core::instructor
