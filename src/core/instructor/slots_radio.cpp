// The intercom's two radio slots: the question about the transponder code,
// and the radio matters the instructor handles for the pilot.
#include "avrel/core/instructor/intercom_slots.hpp"

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/responder/radio_intent.hpp>

namespace avrel::core::instructor {

// A question about our code, unless the words ask for a call (then the
// radio slot asks the controller for one).
bool take_squawk_question(InstructorState& state, const Heard& heard) {
  // The first radio slot of every transmission: a new request may ask one
  // clarifying question again.
  state.delegated.clarifying.store(false);
  if (!asks_our_squawk(heard.text)) return false;
  if (responder::radio_intent::recognise(heard.text).transmit == 2) return false;
  answer_squawk_question(state, heard.t0);
  return true;
}

bool take_radio_request(InstructorState& state, const Heard& heard) {
  return handle_radio_request(state, heard.text, heard.t0);
}

}  // namespace avrel::core::instructor
