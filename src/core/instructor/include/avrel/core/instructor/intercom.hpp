#pragma once
// The instructor listening on the intercom: one transmission recognised and
// offered to the handlers in their fixed order (a note to remember, a transit
// report, the EFB messages, guidance steering, debrief and briefing, a drill,
// stop, cancel, a squawk question, a radio matter), anything else answered as
// a question by the instructor's language model with what it knows.
//
// A transmission runs on a worker of its own (never the sample or network
// thread): its waits for the recogniser and the model block that worker only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/core/instructor/intercom_slots.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/responder/directory.hpp>
#include <avrel/llm/llm_model.hpp>

namespace avrel::core::instructor {

inline constexpr std::size_t HISTORY_TURNS = 16;
inline constexpr std::uint32_t ANSWER_TOKENS = 90;
inline constexpr std::uint32_t NOTE_TOKENS = 60;

// Hands the transmission to a worker and returns at once.
void start_intercom(std::shared_ptr<InstructorState> state, std::vector<float> samples);

// The whole transmission, from the instructor mode to the last handler;
// blocks its worker while it waits.
void handle_intercom_transmission(const std::shared_ptr<InstructorState>& state, std::vector<float> samples);

// Words heard without recognition (the replay's): the mode, then the
// handlers; the handler that took them, none when nothing listened.
std::optional<std::string_view> hear_words(InstructorState& state, std::string_view text);

// The words as recognised, offered to the handlers in order; the name of the
// handler that took them ("memory", "drill", "stop", "question", ...).
std::string_view offer_to_handlers(InstructorState& state, const Heard& heard, std::uint32_t recognition_ms);

// The instructor's own model when one is set, else the controller's.
std::shared_ptr<llm::LanguageModel> language_model(InstructorState& state);

// ---- a note to remember ----
void remember_note(InstructorState& state, const Heard& heard, const std::string& note);

// ---- a question ----
// The request the model is asked, or none when the transmission ends silently.
std::optional<llm::CompletionRequest> gather_question_context(InstructorState& state, const Heard& heard);
void answer_question(InstructorState& state, const Heard& heard, std::uint32_t recognition_ms,
                     const llm::CompletionRequest& request);

// ---- aerodromes named in a question ----
// One line of the radio directory: ident, name, codes, distance and bearing,
// frequencies with their sources, aids, and the no-tower note.
std::string aerodrome_line(const responder::directory::DirectoryEntry& entry);
// "RADIO DIRECTORY — …" and a line per aerodrome named or in range; none
// without a position or an entry.
std::optional<std::string> radio_directory_block(InstructorState& state, std::string_view question);
// World-gazetteer records for codes of the question the pilot's own data lacks.
std::vector<copilot::facts::ReferenceAerodromeFact> reference_aerodromes(InstructorState& state,
                                                                         std::string_view question,
                                                                         std::optional<navdata::LatLon> position);
// A line per place the question names that the world gazetteer finds.
std::vector<std::string> named_place_lines(InstructorState& state, std::string_view question);

// ---- the radio heard lately ----
struct OverheardTransmission {
  std::string kind;
  std::string text;
  common::Instant heard_at{};
};
copilot::facts::OverheardFact overheard_entry(const OverheardTransmission& heard, common::Instant now);

}  // namespace avrel::core::instructor
