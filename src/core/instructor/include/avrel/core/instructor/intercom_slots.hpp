#pragma once
// The intercom handlers that steering and the radio calls made for the pilot
// provide. The transmission handler offers the pilot's words to them in its
// fixed order; each answers whether it took the words (and then acted or spoke
// itself). They run on the transmission's own worker thread and may wait
// there, but hold no lock of the instructor state across a wait.

#include <string>

#include "avrel/common/clock.hpp"
#include "avrel/core/instructor/state.hpp"

namespace avrel::core::instructor {

// One intercom transmission as the handlers read it.
struct Heard {
  std::string text;    // the recognised words, white space trimmed
  common::Instant t0;  // the key release: what every phrase spoken for it carries
};

// Commands about the messages received from the EFB service.
bool take_efb_message_command(InstructorState& state, const Heard& heard);
// Words that steer the running guidance (quiet, stop, resume, numbers).
bool take_guidance_steering(InstructorState& state, const Heard& heard);
// The flight debrief and the takeoff briefing asked for on the intercom.
bool take_debrief_or_briefing(InstructorState& state, const Heard& heard);
// A request to cancel what the instructor is doing.
bool take_cancel(InstructorState& state, const Heard& heard);
// A question about the transponder code the aircraft has or should set.
bool take_squawk_question(InstructorState& state, const Heard& heard);
// A radio matter: a call to make for the pilot, a choice or a reply.
bool take_radio_request(InstructorState& state, const Heard& heard);

}  // namespace avrel::core::instructor
