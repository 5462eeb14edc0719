/*
 * Reads the figures and intentions out of a pilot's spoken takeoff briefing. parse_pilot_briefing
 * cuts the token stream into sentences at each Break, and read_sentence searches each one for
 * speeds, heights, and either engine failure details or departure details. Numbers are found by
 * number_after_phrases, which looks a few tokens past a known phrase and accepts only values in a
 * given range. All sentences write into one ParsedBriefing, where a figure or side once set is not
 * replaced, so sentence order matters.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/copilot/briefing_lines.hpp>

namespace avrel::copilot::briefing {
namespace {

using spoken::SpokenToken;
using Kind = spoken::SpokenToken::Kind;
using PhraseList = std::span<const std::string_view>;

// These speed lists are matched token by token through phrase_ends. An entry may be the start of
// another, as "rotate" is of "rotate at", since both lead to the same number.
constexpr std::string_view VR_PHRASES[] = {"vr",      "v r",      "rotamos a", "rotamos", "rotar a",
                                           "roto a",  "rotacion", "rotate at", "rotate",  "rotation"};
constexpr std::string_view VX_PHRASES[] = {"vx", "v x", "mejor angulo", "best angle"};
constexpr std::string_view VY_PHRASES[] = {"vy", "v y", "mejor regimen", "mejor tasa", "best rate"};
constexpr std::string_view V1_PHRASES[] = {"v1", "v 1", "v uno", "v one", "ve uno"};
constexpr std::string_view CLIMB_PHRASES[] = {"ascenso a",   "ascenso con",          "ascendemos a",
                                              "trepamos a",  "climb at",             "climbing at",
                                              "velocidad de ascenso", "climb speed", "en ascenso a"};
constexpr std::string_view FEET_WORDS[] = {"ft", "pies", "feet", "foot"};
constexpr std::string_view TURNBACK_PHRASES[] = {
    "180",        "ciento ochenta",    "one eighty",         "turn back",          "turnback",
    "volver a la pista", "volvemos a la pista", "vuelta a la pista", "regreso a la pista", "back to the runway",
    "viraje imposible",  "impossible turn"};
// Any of these makes the sentence one about an engine failure. The bare figures 45 and 180 are
// among them, which is why read_sentence first removes them where they are headings.
constexpr std::string_view FAILURE_PHRASES[] = {
    "emergencia", "falla",    "fallo",     "perdida de motor", "se para el motor", "se planta", "planta el motor",
    "motor se para", "failure", "fails",   "emergency",        "engine out",       "abort",     "abortar",
    "abortamos",  "aterrizo", "aterrizamos", "aterrizar",      "land",             "45",        "180"};
constexpr std::string_view LEFT_WORDS[] = {"izquierda", "left"};
constexpr std::string_view RIGHT_WORDS[] = {"derecha", "right"};
constexpr std::string_view EITHER_WORDS[] = {"cualquier lado", "either side", "any side"};
constexpr std::string_view RUNWAY_PHRASES[] = {"pista", "runway", "cabecera"};
constexpr std::string_view HEADING_PHRASES[] = {"rumbo", "heading", "proa"};
constexpr std::string_view STRAIGHT_PHRASES[] = {"salida recta", "straight out", "rumbo de pista", "runway heading",
                                                 "seguimos recto"};
constexpr std::string_view LEFT_TURN_PHRASES[] = {"izquierda", "turn left", "left turn", "left"};
constexpr std::string_view RIGHT_TURN_PHRASES[] = {"derecha", "turn right", "right turn", "right"};
// A side word counts as a departure turn only when one of these is in the same sentence, so the
// "left" of a runway name is not enough.
constexpr std::string_view TURN_WORDS[] = {"viraje", "viramos", "viro", "virar", "virando", "turn", "turning"};
constexpr std::string_view TOWER_PHRASES[] = {"torre", "tower"};
constexpr std::string_view POINT_WORDS[] = {"coma", "punto", "point", "decimal"};

// The windows count tokens after the end of the phrase, and words between the phrase and the
// number use them up too.
constexpr std::size_t kSpeedWindow = 5;
constexpr std::size_t kClimbWindow = 4;
constexpr std::size_t kFlapWindow = 8;
constexpr std::size_t kRunwayWindow = 3;
constexpr std::size_t kTowerWindow = 6;

bool is_whole(double v) { return std::floor(v) == v; }

// Compares one token with whole entries, so a list used here must hold single words.
bool word_in(const SpokenToken& token, PhraseList words) {
  if (token.kind != Kind::Word) return false;
  for (const std::string_view w : words) {
    if (token.text == w) return true;
  }
  return false;
}

// Numbers are compared by value and words by text. Any other kind of token matches nothing, so a
// comma inside a phrase breaks the match.
bool tokens_match(const SpokenToken& said, const SpokenToken& phrase) {
  if (said.kind == Kind::Word) return phrase.kind == Kind::Word && said.text == phrase.text;
  if (said.kind == Kind::Number) {
    return phrase.kind == Kind::Number &&
           std::fabs(said.value - phrase.value) <= std::numeric_limits<double>::epsilon();
  }
  return false;
}

// The phrase's words as the transcript's tokens would read them, so "v uno"
// meets the number one that the transcript holds.
std::vector<SpokenToken> phrase_tokens(std::string_view phrase) {
  std::vector<SpokenToken> out;
  for (SpokenToken& t : spoken::tokens(phrase)) {
    if (t.kind == Kind::Word || t.kind == Kind::Number) out.push_back(std::move(t));
  }
  return out;
}

// Whether the segment text holds one of the phrases, each read as the text is.
bool segment_holds(std::string_view segment, PhraseList phrases) {
  for (const std::string_view phrase : phrases) {
    std::string normalised = spoken::normalise(phrase);
    // Takes off the first and last character, the padding spaces of the normalised form, so that
    // only the words themselves are searched for.
    const std::string_view inner = std::string_view(normalised).substr(1, normalised.size() - 2);
    if (inner.empty()) continue;
    const std::string_view one[] = {inner};
    if (spoken::contains_phrase(segment, one)) return true;
  }
  return false;
}

// The side letter of the word after a runway number.
std::string_view runway_side(const SpokenToken& token) {
  // Nine letters is the length of "izquierda", the longest word accepted below. An empty result
  // adds nothing to the designator.
  if (token.kind != Kind::Word || token.text.empty() || token.text.size() > 9) return {};
  const std::string_view w = token.text;
  if (w == "c" || w == "center" || w == "centre" || w == "centro" || w == "central") return "C";
  if (w == "l" || w == "left" || w == "izquierda") return "L";
  if (w == "r" || w == "right" || w == "derecha") return "R";
  return {};
}

// The digits after the point as said ("05" stays 05); a number said whole in plain digits.
std::optional<std::string> decimals_of(const SpokenToken& token) {
  if (!token.text.empty()) return token.text;
  if (!is_whole(token.value) || token.value < 0.0) return std::nullopt;
  return fmt::format("{}", common::saturating_cast<std::uint64_t>(token.value));
}

// Rounding matters because a value such as 118.3 has no exact binary form, and cutting off the
// product could lose a kHz.
std::uint32_t khz_of(double mhz) { return common::saturating_cast<std::uint32_t>(std::round(mhz * 1000.0)); }

// Takes the first number from 108 up to but not including 137 within the window, as MHz. "118 coma
// 05" is rebuilt as the text "118.05" and gives 118050, because the zero would be lost if 5 were
// handled as a number. Without readable decimals the whole number stands, so 118 gives 118000.
std::optional<std::uint32_t> tower_after(Tokens run, std::size_t from) {
  const std::size_t end = std::min(run.size(), from + kTowerWindow);
  for (std::size_t k = from; k < end; ++k) {
    const SpokenToken& t = run[k];
    if (t.kind != Kind::Number || t.value < 108.0 || t.value >= 137.0) continue;
    if (!is_whole(t.value)) return khz_of(t.value);
    // The decimals may lie past the window, so this checks against the end of the sentence
    // instead.
    if (k + 2 < run.size() && word_in(run[k + 1], POINT_WORDS) && run[k + 2].kind == Kind::Number) {
      if (const auto decimals = decimals_of(run[k + 2])) {
        const std::string text = fmt::format("{}.{}", common::saturating_cast<std::uint64_t>(t.value), *decimals);
        double mhz = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), mhz);
        if (ec == std::errc() && ptr == text.data() + text.size()) return khz_of(mhz);
      }
    }
    return khz_of(t.value);
  }
  return std::nullopt;
}

// Both sides named in one sentence mean that either will do, and then failure_side is left as it
// was. A single side is kept only if no earlier sentence gave one.
void read_engine_failure(std::string_view text, ParsedBriefing& out) {
  const bool left = segment_holds(text, LEFT_WORDS);
  const bool right = segment_holds(text, RIGHT_WORDS);
  if (left && right) {
    out.either_side = true;
  } else if (out.failure_side == SIDE_NOT_SAID && left) {
    out.failure_side = SIDE_LEFT;
  } else if (out.failure_side == SIDE_NOT_SAID && right) {
    out.failure_side = SIDE_RIGHT;
  }
  if (segment_holds(text, EITHER_WORDS)) out.either_side = true;
}

void read_departure_sentence(Tokens sentence, std::string_view text, ParsedBriefing& out) {
  if (!out.runway) {
    const auto found = number_after_phrases(sentence, RUNWAY_PHRASES, kRunwayWindow, 1.0, 36.0);
    if (found && is_whole(found->value)) {
      // Two digits and a side letter give the designator one fixed form: "9 left" becomes "09L".
      std::string designator = fmt::format("{:02}", common::saturating_cast<std::uint32_t>(found->value));
      if (found->position + 1 < sentence.size()) designator += runway_side(sentence[found->position + 1]);
      out.runway = std::move(designator);
    }
  }
  if (!out.heading) {
    if (const auto found = number_after_phrases(sentence, HEADING_PHRASES, kRunwayWindow, 1.0, 360.0)) {
      out.heading = found->value;
    }
  }
  if (segment_holds(text, STRAIGHT_PHRASES)) out.straight_out = true;
  // Left is tested first, so a sentence with a turn word and both sides counts as a left turn.
  if (out.turn_direction == SIDE_NOT_SAID && segment_holds(text, TURN_WORDS)) {
    if (segment_holds(text, LEFT_TURN_PHRASES)) {
      out.turn_direction = SIDE_LEFT;
    } else if (segment_holds(text, RIGHT_TURN_PHRASES)) {
      out.turn_direction = SIDE_RIGHT;
    }
  }
  if (!out.tower_khz) {
    for (const std::string_view phrase : TOWER_PHRASES) {
      for (const std::size_t end : phrase_ends(sentence, phrase)) {
        out.tower_khz = tower_after(sentence, end);
        // Ends the whole function, not just the loop, so a step added after the tower search would
        // be skipped whenever a frequency is found.
        if (out.tower_khz) return;
      }
    }
  }
}

void keep_first(std::optional<double>& figure, const std::optional<FoundNumber>& found) {
  if (!figure && found) figure = found->value;
}

// Searches one sentence for each figure. The speeds, the flap height and the turn back are looked
// for in any sentence; runway, heading, turn and tower only where no failure is mentioned, so that
// a side named for an emergency is not taken for the departure turn.
void read_sentence(Tokens sentence, ParsedBriefing& out) {
  keep_first(out.vr, number_after_phrases(sentence, VR_PHRASES, kSpeedWindow, 20.0, 300.0));
  keep_first(out.vx, number_after_phrases(sentence, VX_PHRASES, kSpeedWindow, 20.0, 300.0));
  keep_first(out.vy, number_after_phrases(sentence, VY_PHRASES, kSpeedWindow, 20.0, 300.0));
  keep_first(out.v1, number_after_phrases(sentence, V1_PHRASES, kSpeedWindow, 20.0, 300.0));
  if (!out.climb_speed) {
    const auto found = number_after_phrases(sentence, CLIMB_PHRASES, kClimbWindow, 30.0, 250.0);
    const bool in_feet =
        found && found->position + 1 < sentence.size() && word_in(sentence[found->position + 1], FEET_WORDS);
    // A number followed by a word for feet is a height: "ascendemos a 200 pies" fits the speed
    // range but sets no climb speed.
    if (!in_feet) keep_first(out.climb_speed, found);
  }
  keep_first(out.flap_height,
             number_after_phrases(sentence, item_words(BriefingItem::cleanup), kFlapWindow, 100.0, 5000.0));

  const std::string text = segment_text(sentence);
  // A heading of 180 or 045 makes the sentence no turn back and no engine failure.
  const std::string figures = without_heading_figures(text);
  if (!out.turnback_height && segment_holds(figures, TURNBACK_PHRASES)) {
    // The height may come before or after the phrase, so the whole sentence is scanned. In "180
    // above 800 feet" the 180 is under the lower limit and 800 is kept.
    for (const SpokenToken& t : sentence) {
      if (t.kind == Kind::Number && t.value >= 200.0 && t.value <= 5000.0 && std::fabs(t.value - 180.0) > 0.5) {
        out.turnback_height = t.value;
        break;
      }
    }
  }
  if (segment_holds(figures, FAILURE_PHRASES)) {
    read_engine_failure(text, out);
  } else {
    read_departure_sentence(sentence, text, out);
  }
}

}  // namespace

// Gives, for each match, the index just after its last token, where the search for a number
// begins. That index can equal run.size(), so callers must check it before reading.
std::vector<std::size_t> phrase_ends(Tokens run, std::string_view phrase) {
  const std::vector<SpokenToken> words = phrase_tokens(phrase);
  std::vector<std::size_t> ends;
  if (words.empty() || words.size() > run.size()) return ends;
  for (std::size_t i = 0; i + words.size() <= run.size(); ++i) {
    bool all = true;
    for (std::size_t k = 0; k < words.size() && all; ++k) all = tokens_match(run[i + k], words[k]);
    if (all) ends.push_back(i + words.size());
  }
  return ends;
}

// Of the numbers that follow any of the phrases, returns the one nearest the start of the run. A
// comma ends the search for that match, while a number out of range is passed over. In "rotamos
// con flaps 10 a 55", with a window of 5 and a lower limit of 20, the 10 is skipped and 55, the
// fifth token, is taken.
std::optional<FoundNumber> number_after_phrases(Tokens run, std::span<const std::string_view> phrases,
                                                std::size_t window, double low, double high) {
  std::optional<FoundNumber> best;
  for (const std::string_view phrase : phrases) {
    for (const std::size_t end : phrase_ends(run, phrase)) {
      const std::size_t stop = std::min(run.size(), end + window);
      for (std::size_t k = end; k < stop; ++k) {
        const SpokenToken& t = run[k];
        if (t.kind == Kind::Comma) break;
        if (t.kind != Kind::Number || t.value < low || t.value > high) continue;
        if (!best || k < best->position) best = FoundNumber{t.value, k};
        break;
      }
    }
  }
  return best;
}

// Rebuilds text with one space before and after each word, the form in which phrases are looked
// up. Numbers are rounded to whole ones, so 118.3 reads as 118, and other tokens are dropped. An
// empty run gives two spaces.
std::string segment_text(Tokens run) {
  std::string out(1, ' ');
  for (const SpokenToken& t : run) {
    if (t.kind == Kind::Word) {
      out += t.text;
    } else if (t.kind == Kind::Number) {
      out += fmt::format("{}", common::saturating_cast<std::int64_t>(std::nearbyint(t.value)));
    } else {
      continue;
    }
    out.push_back(' ');
  }
  if (out.size() == 1) out.push_back(' ');
  return out;
}

ParsedBriefing parse_pilot_briefing(std::string_view transcript) {
  ParsedBriefing out;
  // Mentions are taken from the whole transcript, apart from the figures, so an item can be
  // mentioned and still have no value.
  out.mentioned = mentioned_items(transcript);
  const std::vector<SpokenToken> all = spoken::tokens(transcript);
  const Tokens run(all);
  std::size_t start = 0;
  // Runs one step past the last token so that a final sentence without a Break is read as well.
  // The first test keeps that step from indexing out of range.
  for (std::size_t i = 0; i <= run.size(); ++i) {
    if (i < run.size() && run[i].kind != Kind::Break) continue;
    // Two Breaks in a row leave nothing between them, and that empty stretch is skipped.
    if (i > start) read_sentence(run.subspan(start, i - start), out);
    start = i + 1;
  }
  return out;
}

}  // namespace avrel::copilot::briefing
