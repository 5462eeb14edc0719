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
// The instructor's exchange with the pilot for a question: what it knows
// gathered, the model asked, the answer checked and said.
void converse(InstructorState& state, const Heard& heard, std::uint32_t recognition_ms);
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

// ---- what the pilot's EFB knows, for a question ----
struct EfbKnowledgeFacts {
  std::vector<copilot::facts::EfbAerodromeFact> aerodromes;  // at most 3
  std::vector<copilot::facts::AreaFrequencyFact> area_frequencies;
};
// The EFB's knowledge of the aerodrome the aircraft is at, of those the
// question names by code or by name and of the flight plans' aerodromes,
// with the area frequencies; empty without an EFB link or with "sim" data.
EfbKnowledgeFacts efb_knowledge_for_question(InstructorState& state, std::string_view question);
// The aerodromes of the pilot's EFB flight plans; empty without a link.
std::vector<std::string> efb_watch_list(InstructorState& state);
// The departure and destination of the armed transit run; none while no
// run is armed.
std::optional<std::vector<std::string>> transit_run_aerodromes(InstructorState& state);
// The transit run being flown, as a question's facts tell it; none otherwise.
std::optional<copilot::facts::TransitFact> transit_step(InstructorState& state);
// The pilot's ground-school course as the fact sheet tells it, in the
// instructor's language; none without a course.
std::optional<copilot::facts::GroundSchoolFact> ground_school_overview(InstructorState& state);
// The answer without the sentences that name a lesson the pilot's course
// lacks (every quoted lesson counts as unknown without a course); logged
// when something was removed.
std::string without_unknown_lessons(InstructorState& state, std::string answer);
// Lines of the instructor's own data that bear on the question: the places
// it names, the winds aloft held with their sources.
std::vector<std::string> local_data_lines(InstructorState& state, std::string_view question);

// ---- the radio heard lately ----
copilot::facts::OverheardFact overheard_entry(const OverheardTransmission& heard, common::Instant now);
// What the overheard log holds now, oldest first, each with its age; empty
// without a log.
std::vector<copilot::facts::OverheardFact> overheard_copy(InstructorState& state);

}  // namespace avrel::core::instructor
