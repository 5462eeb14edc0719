#pragma once
// The instructor's pure tests over the pilot's intercom words: the words of
// an utterance, a drill asked for and its hold numbers, a drill to stop, a
// note to remember, a reference search asked for, a refusal in the model's
// answer and the words that may name a place. English and Spanish; every
// test folds the words first, so an accented and a plain vowel match alike.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/drill_record.hpp>

namespace avrel::copilot::instructor {

// The folded words: letters and digits (Unicode alphabetic or numeric), a
// point or comma between two ASCII digits kept as a point ("2,5" is "2.5");
// every other character ends a word. Never an empty word.
std::vector<std::string> split_words(std::string_view text);

struct DrillRequest {
  coach::DrillKind kind = coach::DrillKind::steep_turn;
  bool left = true;
  friend bool operator==(const DrillRequest&, const DrillRequest&) = default;
};

// A drill asked for: a request word beginning a word ("let's", "hagamos",
// "practic"...), then the first kind whose phrase occurs ("360" only as a
// whole word). Left is the default side.
std::optional<DrillRequest> drill_request(std::string_view text);

// The instructor command's manoeuvre id of a drill ("steep-turn-left",
// "turns-around-a-point" for the left-hand one, "holding").
std::string_view drill_manoeuvre_id(coach::DrillKind kind, bool left) noexcept;

// "stop the drill", "terminemos", "paremos la maniobra"...
bool asks_to_stop_drill(std::string_view text);

enum class TurnSide : std::uint8_t { none, right, left };

struct HoldRequest {
  std::optional<double> leg_seconds;
  std::optional<std::uint8_t> laps;
  TurnSide side = TurnSide::none;
  friend bool operator==(const HoldRequest&, const HoldRequest&) = default;
};

// A spoken number: a decimal, or one of the number words ("one", "tres",
// "noventa"...).
std::optional<double> number_word(std::string_view word);
// The number spoken before the word at `at` ("half a", "medio", "and a half").
std::optional<double> number_before(const std::vector<std::string>& words, std::size_t at);
// Leg time (only beside a leg word), laps 1 to 255, and a side beside a turn
// word; none when none of them was given.
std::optional<HoldRequest> parse_drill_numbers(const std::vector<std::string>& words);

// The numbers of a drill said with its request: the bank before a degree
// word (below 90), the duration before a seconds or minutes word, and the
// count of full turns before a turn or orbit word (1 to 255). Each absent
// when not said.
coach::DrillParams parse_drill_params(const std::vector<std::string>& words);

// The note the pilot asks to be remembered: the words as said after the
// memory phrase ending furthest into them, punctuation, "que " and "that "
// dropped from its start. A memory phrase counts only where it ends a word
// ("recordame" is no "recorda"). None when nothing remains.
std::optional<std::string> remember_request(std::string_view text);

// The pilot asks to look something up in the references.
bool asks_reference_search(std::string_view text);
// The order to search names no subject of its own.
bool refers_to_previous_question(std::string_view text);

// The first refusal phrase found in a model's answer, or none.
std::optional<std::string_view> refusal_phrase(std::string_view answer);

// Whether one phrase of the table occurs in the normalised text as whole
// words: text and phrase each padded with one space at both ends.
bool has_phrase_as_words(std::string_view normalised, std::span<const std::string_view> phrases);
// The pilot asks which transponder code we were given: a code word, no
// question about what a code means, and words about our own code.
bool asks_our_squawk(std::string_view text);
// The pilot takes the radio back from the instructor ("yo sigo", "my radio").
bool takes_radio_back(std::string_view text);

// A word of a question that may be part of a place's name: not a stop word,
// and at least one character that is not a digit.
bool is_name_word(std::string_view word);

}  // namespace avrel::copilot::instructor
