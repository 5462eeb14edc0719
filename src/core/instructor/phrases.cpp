// The instructor's fixed sentences, looked up by key in its callout file's
// phrase table, filled and spoken; coaching and transit lines are also logged
// and recorded.

#include <avrel/core/instructor/state.hpp>

#include <avrel/common/log.hpp>
#include <avrel/copilot/transit.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
using namespace std::chrono_literals;

namespace {

// The phrase's placeholders filled once, left to right: a value holding a
// brace is spoken as it is, never filled again.
std::string phrase_fill(std::string_view text, const responder::PhraseSlots& slots) {
  // The pairs are views into the slots, so the slots must outlive the call. The filled text comes
  // back as a string of its own.
  std::vector<std::pair<std::string_view, std::string_view>> values;
  values.reserve(slots.size());
  for (const auto& [name, value] : slots) values.emplace_back(name, value);
  return copilot::transit::fill_placeholders(text, values);
}

// Hands the finished text to the instructor's speech on the priority lane. The lifetime is the
// caller's choice: 20 s for coaching, 30 s for a plain phrase, 60 s for transit.
void phrase_say(InstructorState& state, std::string text, audio::Duration lifetime, common::Instant asked_at) {
  Line line;
  line.text = std::move(text);
  line.lane = audio::Lane::Priority;
  line.lifetime = lifetime;
  line.asked_at = asked_at;
  speak_line(state, std::move(line));
}

// Looks up and fills the phrase once, then logs, records and speaks that same text, so the three
// agree. A key with no phrase gives none before any of them happens.
std::optional<std::string> phrase_logged(InstructorState& state, std::string_view key,
                                         const responder::PhraseSlots& slots, std::string_view what,
                                         audio::Duration lifetime) {
  auto text = transit_line_text(state, key, slots);
  if (!text) return std::nullopt;
  logging::info(LOG_TARGET, what == "coaching" ? "instructor: coaching" : "instructor: transit",
                {{"channel", "atc"}, {"key", logging::FieldValue::choice(key)}, {"text", *text}});
  if (state.recorder) {
    avrel::session::record::write_record(
        *state.recorder, avrel::session::Instructor{state.clock.unix_ms(), std::string(what), std::string(), *text});
  }
  // No pilot's request stands behind these lines, so the moment of speaking serves as the time
  // asked.
  phrase_say(state, *text, lifetime, state.clock.now());
  return text;
}

}  // namespace

// Fills the phrase without speaking or logging it, so callers can also use it for the text alone.
std::optional<std::string> transit_line_text(InstructorState& state, std::string_view key,
                                             const responder::PhraseSlots& slots) {
  auto text = phrase_text(state, key);
  if (!text) return std::nullopt;
  return phrase_fill(*text, slots);
}

void say_phrase_with_slots(InstructorState& state, std::string_view key, const responder::PhraseSlots& slots,
                           common::Instant asked_at) {
  auto text = phrase_text(state, key);
  // A missing key is logged and nothing is said, and the caller gets no sign of it.
  if (!text) {
    logging::warn(LOG_TARGET, "no such phrase in the language files", {{"channel", "atc"}, {"key", key}});
    return;
  }
  phrase_say(state, phrase_fill(*text, slots), 30s, asked_at);
}

void say_phrase(InstructorState& state, std::string_view key, common::Instant asked_at) {
  say_phrase_with_slots(state, key, {}, asked_at);
}

std::optional<std::string> log_transit_line(InstructorState& state, std::string_view key,
                                            const responder::PhraseSlots& slots) {
  return phrase_logged(state, key, slots, "transit", 60s);
}

std::optional<std::string> say_coaching_line(InstructorState& state, std::string_view key,
                                             const responder::PhraseSlots& slots) {
  // Checked before the look-up, so a line held back by the mode or by quiet is neither logged nor
  // recorded. None therefore means held back or no such phrase.
  if (mode(state) == InstructorMode::off || quiet_in_force(state)) return std::nullopt;
  return phrase_logged(state, key, slots, "coaching", 20s);
}

}  // namespace avrel::core::instructor
