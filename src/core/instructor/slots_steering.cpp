// Until steering by voice is built these decline, so the words go on to the
// drill, stop and question handlers.
#include "avrel/core/instructor/intercom_slots.hpp"

namespace avrel::core::instructor {

bool take_efb_message_command(InstructorState&, const Heard&) { return false; }
bool take_guidance_steering(InstructorState&, const Heard&) { return false; }
bool take_debrief_or_briefing(InstructorState&, const Heard&) { return false; }
bool take_cancel(InstructorState&, const Heard&) { return false; }

}  // namespace avrel::core::instructor
