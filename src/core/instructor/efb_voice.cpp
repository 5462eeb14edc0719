// The pilot's voice control of the EFB message read-out. The reader speaks
// through the instructor; here only the commands are recognised and passed on.

#include <avrel/core/instructor/steering.hpp>

#include <avrel/common/log.hpp>
#include <avrel/copilot/efb_message_words.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace words = copilot::instructor;

// The result says whether the words were a message command, not whether it worked: with no reader
// attached or the setting off, it is still true and the pilot hears why.
bool efb_messages_by_voice(InstructorState& state, std::string_view transcript, common::Instant asked_at) {
  const std::shared_ptr<EfbMessageControl> reader = state.efb_messages.get();
  // The classifier is told whether a read-out is under way, as that can change what the words
  // mean. Without a reader this is false.
  const bool reading = reader && reader->reading_with_more();
  const auto command = words::classify_efb_message_words(transcript, reading);
  if (!command) return false;
  logging::info(LOG_TARGET, "EFB messages: the pilot said",
                {{"channel", "atc"}, {"command", words::efb_message_words_name(*command)}});
  // Tested after the words are classified, so speech about something else never draws the
  // "unavailable" phrase.
  if (!reader) {
    say_phrase(state, "efb-messages-unavailable", asked_at);
    return true;
  }
  switch (*command) {
    case words::EfbMessageWords::ReadMessages:
      if (reader->setting_on()) {
        reader->read_now();
      } else {
        say_phrase(state, "efb-messages-off", asked_at);
      }
      return true;
    case words::EfbMessageWords::NextMessage:
      reader->skip_current();
      // No phrase is spoken for a skip, so the intercom turn is advanced here instead.
      advance_intercom_turn(state);
      return true;
    case words::EfbMessageWords::StopReading:
      // The confirmation is said only if stop_reading reports true.
      if (reader->stop_reading()) {
        say_phrase(state, "efb-messages-stopped", asked_at);
      } else {
        advance_intercom_turn(state);
      }
      return true;
  }
  return true;
}

}  // namespace avrel::core::instructor
