#pragma once
// The pilot's words on the intercom when they ask the instructor to make a
// radio call for them, in English or Rioplatense Spanish: whether a
// transmission is asked for, to which facility, about what, with which
// details; and the short answers that follow (cancel, cannot use the radio,
// which of the offered requests). Fixed phrase tables and word rules only.
//
// Words are matched in their normalised form: lower-cased, accented vowels
// folded (ñ stays), punctuation turned into blanks, usted and tú forms turned
// into voseo, one blank at each end. A table phrase matches only as a run of
// whole words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace avrel::core::responder {

namespace radio_intent {

// What a delegated call asks for or says.
enum class DelegatedKind : std::uint8_t {
  RadioCheck = 0,
  Startup,
  Taxi,
  ReadyForDeparture,
  Inbound,
  Downwind,
  Final,
  TrafficInformation,
  Qnh,
  Wind,
  Clearance,
  TouchAndGo,
  LevelChange,
  Vacated,
  RunwayCrossing,
  ZoneTransit,
  PositionReport,
  CloseFlightPlan,
  Approach,
  Pushback,
  Deicing,
  Squawk,
  FrequencyChange,
  Entry,
  RequestCancel,
  SayAgain,
  Wilco,
  Roger,
};
inline constexpr std::size_t DELEGATED_KIND_COUNT = 28;
// "RadioCheck" ... "Roger".
std::string_view delegated_kind_name(DelegatedKind kind) noexcept;
std::optional<DelegatedKind> delegated_kind_named(std::string_view name) noexcept;

// What the phrase tables find in a text. 0 to 27 are the kinds of the same
// number (Wilco and Roger are never found).
enum class RequestTopic : std::uint8_t {
  RadioCheck = 0,
  Startup,
  Taxi,
  ReadyForDeparture,
  Inbound,
  Downwind,
  Final,
  TrafficInformation,
  Qnh,
  Wind,
  Clearance,
  TouchAndGo,
  LevelChange,
  Vacated,
  RunwayCrossing,
  ZoneTransit,
  PositionReport,
  CloseFlightPlan,
  Approach,
  Pushback,
  Deicing,
  Squawk,
  FrequencyChange,
  Entry,
  RequestCancel,
  SayAgain,
  Wilco,
  Roger,
  RunwayMention,  // only "pista" or "runway" was heard
  Destination,    // a destination was named
  Acknowledge,
  Readback,
  Emergency,
  NoTopic,
};
inline constexpr std::size_t REQUEST_TOPIC_COUNT = 34;
// The kind names for 0 to 27, then "RunwayMention" ... "NoTopic".
std::string_view request_topic_name(RequestTopic topic) noexcept;
// The kind of a topic from 0 to 27; none for the others.
std::optional<DelegatedKind> kind_of_topic(RequestTopic topic) noexcept;

// What recognition read in the pilot's words.
struct RadioIntent {
  std::optional<std::string> runway;         // "07", "27L"
  std::optional<std::string> destination;    // place words, at most four
  std::optional<std::string> radial_navaid;  // upper case, two or three letters
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::string> approach_kind;  // "ils", "loc", "rnav", "ndb", "vor", "visual"
  std::optional<std::string> cancel_target;  // "emergency", "approach", "request"
  std::optional<std::uint16_t> radial;       // 1 to 360
  bool is_question = false;
  bool facility_named = false;
  bool local_flight = false;
  bool in_sight = false;
  bool startup_words = false;
  bool again_words = false;
  std::uint8_t transmit = 0;  // 0 no, 1 perhaps, 2 yes
  std::uint8_t station = 2;   // 0 tower, 1 ground, 2 not said
  RequestTopic topic = RequestTopic::NoTopic;
  friend bool operator==(const RadioIntent&, const RadioIntent&) = default;
};

// The request the instructor transmits for the pilot.
struct DelegatedRequest {
  std::optional<std::string> runway;
  std::optional<std::string> destination;  // a place or its identifier
  std::optional<std::string> radial_navaid;
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::string> approach_kind;
  std::optional<std::string> cancel_target;
  std::optional<std::uint16_t> radial;
  bool local_flight = false;
  bool in_sight = false;
  bool with_startup = false;  // a pushback that also asks for start-up
  bool again = false;         // de-icing once more
  DelegatedKind kind = DelegatedKind::RadioCheck;
  friend bool operator==(const DelegatedRequest&, const DelegatedRequest&) = default;
};

using PhraseTable = std::span<const std::string_view>;

// --- Word handling -------------------------------------------------------------

// Lower-cased and folded, points and commas between digits dropped, every
// other character that is neither a letter nor a digit (apostrophes included,
// hyphens not) a blank; words joined by single blanks.
std::string clean_words(std::string_view text);
// The matching form: cleaned, word variants replaced, joined words repaired,
// one blank at each end (an empty text gives two blanks).
std::string normalise_words(std::string_view text);
// Whether the normalised text holds a phrase of the table as whole words.
bool contains_any(std::string_view normalised, PhraseTable table) noexcept;
// The same for one phrase.
bool contains_phrase(std::string_view normalised, std::string_view phrase) noexcept;

// --- Recognition -----------------------------------------------------------------

RadioIntent recognise(std::string_view words);
RequestTopic topic_of(std::string_view normalised);
bool asks_squawk(std::string_view normalised) noexcept;
bool asks_pushback(std::string_view normalised) noexcept;
bool asks_deicing(std::string_view normalised) noexcept;

// An approach asked for, with its kind word when one was said.
struct ApproachAsked {
  std::optional<std::string> kind;
  friend bool operator==(const ApproachAsked&, const ApproachAsked&) = default;
};
std::optional<ApproachAsked> approach_kind_in(std::string_view normalised);

// --- Numbers, levels, runways, radials, places ---------------------------------------

std::optional<std::uint8_t> digit_word_value(std::string_view word) noexcept;
bool is_number_word(std::string_view word) noexcept;
std::optional<std::int32_t> number_from_words(std::span<const std::string_view> words);
// Readers on a normalised text.
std::optional<std::uint32_t> altitude_in_words(std::string_view normalised);
std::optional<std::string> runway_designator_in(std::string_view normalised);
std::optional<std::uint16_t> radial_in(std::string_view normalised);
std::optional<std::string> destination_words(std::string_view text);
// Readers on the pilot's words as heard.
std::optional<std::uint32_t> altitude_in(std::string_view words);
std::optional<std::string> runway_in(std::string_view words);
// The index of the candidate the spoken name most likely means.
std::optional<std::size_t> closest_place_name(std::string_view spoken, std::span<const std::string> candidates);

// --- Short answers -----------------------------------------------------------------

bool is_cancel_request(std::string_view words);
// The phrase of the table that was found, as the table writes it.
std::optional<std::string_view> says_cannot_use_radio(std::string_view words);

namespace choice {
struct Chosen {
  std::size_t index = 0;
  friend bool operator==(const Chosen&, const Chosen&) = default;
};
struct Named {
  DelegatedKind kind = DelegatedKind::RadioCheck;
  friend bool operator==(const Named&, const Named&) = default;
};
struct Declined {
  friend bool operator==(const Declined&, const Declined&) = default;
};
struct Unclear {
  friend bool operator==(const Unclear&, const Unclear&) = default;
};
}  // namespace choice
using ChoiceReply = std::variant<choice::Chosen, choice::Named, choice::Declined, choice::Unclear>;

// `on_ground`: 0 airborne, 1 on the ground, 2 not known.
ChoiceReply choice_reply(std::string_view words, std::span<const DelegatedKind> offered, std::uint8_t on_ground);

// Beside the word readers (the responder's own `vocabulary` is its recognition hints).
namespace vocabulary {
// The text's ASCII digits, and all its other characters, each in order.
std::pair<std::string, std::string> split_letters_digits(std::string_view text);
}  // namespace vocabulary

}  // namespace radio_intent

namespace radio_call {
// Whether the words name a local flight ("vuelo local", "circuitos", ...),
// after full Unicode lower-casing.
bool is_local_flight(std::string_view words);
}  // namespace radio_call

}  // namespace avrel::core::responder
