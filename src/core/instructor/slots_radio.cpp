// Until the radio calls made for the pilot are built these decline, so a radio
// matter is answered as a question.
#include "avrel/core/instructor/intercom_slots.hpp"

namespace avrel::core::instructor {

bool take_squawk_question(InstructorState&, const Heard&) { return false; }
bool take_radio_request(InstructorState&, const Heard&) { return false; }

}  // namespace avrel::core::instructor
