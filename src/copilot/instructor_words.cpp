// The instructor's word tests. Tables are scanned in order: where the order
// decides (first kind, first refusal phrase), it is the order written here.

#include <avrel/copilot/instructor_words.hpp>

#include <algorithm>
#include <cmath>
#include <array>
#include <charconv>

#include <unicode/uchar.h>

#include <avrel/common/text.hpp>
#include <avrel/copilot/spoken.hpp>
#include <avrel/copilot/word_forms.hpp>

namespace avrel::copilot::instructor {

namespace {

using coach::DrillKind;
using coach::fold_for_matching;

// Takes a decoded code point, not a byte: in UTF-8 an accented letter spans two bytes, and neither
// byte alone could be classified.
bool is_word_char(char32_t c) { return common::text::is_alphanumeric(c); }

// Limited to ASCII because number_word hands the text to std::from_chars, which reads no other
// digits.
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The code point that ends just before byte `at`, or 0 at the start.
char32_t code_point_before(std::string_view s, std::size_t at) {
  // Zero is no letter or digit, so callers see the start of the text as a word boundary without a
  // special case.
  if (at == 0) return 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the loop steps back over them to the
  // lead byte. For a two-byte letter ending at `at` = 2, start goes from 1 to 0. The limit of four
  // bytes, the longest UTF-8 sequence, bounds the walk on malformed text.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && at - start < 4) --start;
  std::size_t i = start;
  return common::text::next_code_point(s, i);
}

// `at` is a copy, so decoding here does not move the caller's index. Past the end it returns 0,
// which the word tests read as a boundary.
char32_t code_point_at(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  return common::text::next_code_point(s, at);
}

// Plain substring search, with no regard for word limits. Both sides must already be in folded
// form, because nothing is folded here.
bool contains(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

// The table size is a template parameter so that one function serves every phrase array, whatever
// its length.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view p) { return contains(text, p); });
}

// The phrase where it begins a word (the character before is no letter or digit).
bool begins_a_word(std::string_view text, std::string_view phrase) {
  // A hit inside a word does not end the search. In "entry, then try" the first "try" follows an
  // "n" and is passed over, and the second follows a space and counts.
  for (std::size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    if (!is_word_char(code_point_before(text, at))) return true;
  }
  return false;
}

// Stricter than begins_a_word, since the character after the phrase is checked too. For "360" in
// "3600 feet" the next character is "0", so that hit is refused and the search goes on.
bool whole_word(std::string_view text, std::string_view phrase) {
  for (std::size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    if (!is_word_char(code_point_before(text, at)) && !is_word_char(code_point_at(text, at + phrase.size()))) {
      return true;
    }
  }
  return false;
}

// Compares complete words, so "turn" does not match "turns". That is why the word lists in this
// namespace spell out singular and plural.
bool has_word(const std::vector<std::string>& words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

// Checks the list against words from split_words. The order of the list has no effect on the
// answer, only on how soon it is found.
template <std::size_t N>
bool has_any_word(const std::vector<std::string>& words, const std::array<std::string_view, N>& list) {
  return std::ranges::any_of(list, [&](std::string_view w) { return has_word(words, w); });
}

// Some entries are stems: only the start of the word is checked, so "empec" covers "empecemos" and
// "practic" covers "practicar". Entries have to be spelled as fold_for_matching leaves the text,
// or they can't match.
constexpr std::array<std::string_view, 13> kRequestWords = {
    "let's", "lets", "do a", "start", "practice", "practise", "try", "hagamos", "vamos", "empec", "practic",
    "quiero", "hacemos"};

// One drill kind with the spoken forms that name it. The vector lets each kind have a different
// number of phrases.
struct KindPhrases {
  DrillKind kind;
  std::vector<std::string_view> phrases;
};

// The static table is built on the first call and then shared, and C++ makes that first
// construction thread-safe. Its row order is part of the behaviour: drill_request takes the first
// row that matches, so "practice a steep turn, then a holding" asks for the steep turn.
const std::vector<KindPhrases>& kind_table() {
  static const std::vector<KindPhrases> table = {
      {DrillKind::steep_turn, {"steep turn", "viraje escarpado", "virajes escarpados", "giro escarpado"}},
      {DrillKind::orbit, {"360", "orbit", "tres sesenta", "trescientos sesenta"}},
      {DrillKind::slow_flight, {"slow flight", "vuelo lento"}},
      {DrillKind::straight_and_level,
       {"straight and level", "straight-and-level", "recto y nivelado", "vuelo nivelado"}},
      {DrillKind::turns_around_a_point, {"around a point", "alrededor de un punto", "en torno a un punto"}},
      {DrillKind::procedure_turn,
       {"procedure turn", "viraje de procedimiento", "viraje reglamentario", "45/180",
        "cuarenta y cinco ciento ochenta", "forty five one eighty"}},
      {DrillKind::course_reversal, {"course reversal", "inversion de rumbo", "inversion de curso"}},
      {DrillKind::holding,
       {"holding", "hold pattern", "patron de espera", "circuito de espera", "procedimiento de espera", "una espera",
        "la espera", "esperas"}},
  };
  return table;
}

// Kinds flown to a chosen side. For the others drill_request leaves `left` at true whatever
// direction was spoken, so a new kind with a side must be added here as well as to the table.
bool has_side(DrillKind kind) {
  return kind == DrillKind::steep_turn || kind == DrillKind::orbit || kind == DrillKind::turns_around_a_point ||
         kind == DrillKind::procedure_turn;
}

// Order does not matter in this table, because remember_request compares where the matches end.
// Short forms such as "recuerda" can therefore stand beside the longer "recuerda esto en tu
// memoria".
constexpr std::array<std::string_view, 31> kMemoryPhrases = {
    "recorda esto en tu memoria", "recuerda esto en tu memoria", "guarda esto en tu memoria",
    "anota esto en tu memoria", "recorda esto", "recuerda esto", "quiero que recuerdes", "quiero que anotes",
    "quiero que guardes", "necesito que recuerdes", "recuerdes", "recordes", "acordate de", "acuerdate de",
    "anotate", "recordar", "recorda", "recuerda", "acordate de esto", "acordate que", "recorda que",
    "recuerda que", "guarda esto", "anota que", "anota esto", "remember this in your memory", "remember this",
    "remember that", "make a note of this", "make a note that", "note this down"};

// The entry that comes first is the one refusal_phrase reports. "no tengo informacion" stands
// before "no tengo informacion sobre las pistas", so an answer with the longer wording is reported
// under the shorter one.
constexpr std::array<std::string_view, 42> kRefusalPhrases = {
    "no puedo buscar", "no tengo acceso", "no tengo esa informacion", "no tengo la informacion",
    "no tengo informacion", "no dispongo de esa informacion", "no dispongo de la informacion", "no puedo acceder",
    "no tengo los datos", "no cuento con esa informacion", "no puedo consultar", "no tengo detalles",
    "no puedo proporcionarte esa informacion", "no tengo informacion sobre", "no tengo la frecuencia",
    "no tengo las frecuencias", "no tengo las pistas", "no tengo informacion sobre las pistas",
    "no tengo una frecuencia", "no tengo frecuencia", "en los datos que tengo", "no aparece la frecuencia",
    "no figura la frecuencia", "no dispongo de esa frecuencia", "no dispongo de la frecuencia", "consulta la carta",
    "buscala en la ficha", "no cuento con la frecuencia", "i don't have a frequency", "i do not have a frequency",
    "not in the data i have", "i cannot search", "i can't search", "i do not have access", "i don't have access",
    "i do not have that information", "i don't have that information", "i have no information", "i cannot access",
    "i can't access", "unable to browse", "cannot browse"};

// Question words and general airport terms that can't be the name being asked about. is_name_word
// compares them whole, so each inflected form needs its own entry.
constexpr std::array<std::string_view, 57> kStopWords = {
    "de",          "del",       "la",          "el",          "los",      "las",        "en",         "a",
    "al",          "con",       "y",           "o",           "que",      "me",         "te",         "se",
    "un",          "una",       "por",         "para",        "cual",     "cuales",     "son",        "es",
    "dame",        "decime",    "pistas",      "pista",       "frecuencia", "frecuencias", "aeropuerto", "aerodromo",
    "informacion", "datos",     "sobre",       "tiene",       "tienen",   "hay",        "the",        "of",
    "at",          "in",        "for",         "and",         "what",     "which",      "are",        "is",
    "give",        "me",        "runways",     "runway",      "frequency", "frequencies", "airport",   "aerodrome",
    "about"};

}  // namespace

// Folds the text, then cuts it into runs of letters and digits. The number parsers depend on this
// form: they look at neighbours by index, so punctuation must leave no empty entries behind.
std::vector<std::string> split_words(std::string_view text) {
  const std::string folded = fold_for_matching(text);
  const std::string_view s = folded;
  std::vector<std::string> words;
  std::string current;
  std::size_t i = 0;
  char32_t previous = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t c = common::text::next_code_point(s, i);
    // A point or comma between two digits belongs to the number, and the comma is rewritten as a
    // point for number_word: "1,5" becomes "1.5". At the end of "turn 360." no digit follows, so
    // the point closes the word instead.
    if ((c == '.' || c == ',') && is_ascii_digit(previous) && is_ascii_digit(code_point_at(s, i))) {
      current.push_back('.');
    } else if (is_word_char(c)) {
      // Copies the original bytes of the code point, which may be several, rather than encoding it
      // again.
      current.append(s.substr(start, i - start));
    } else if (!current.empty()) {
      // Only a non-empty word is stored, so a run of separators such as ", - " yields nothing. The
      // clear is needed because a moved-from string has an unspecified value.
      words.push_back(std::move(current));
      current.clear();
    }
    // Updated for separators as well, so in "3 .5" the space is what precedes the point and the
    // two digits are not joined.
    previous = c;
  }
  // The last word has no separator after it to close it, so it is stored here.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Needs two things in the text: a word that asks for something and a phrase that names a drill. A
// question such as "what is a steep turn" has no request word and gives nullopt.
std::optional<DrillRequest> drill_request(std::string_view text) {
  const std::string folded = fold_for_matching(text);
  // A request word begins a word: "try" inside "entry" asks for nothing.
  if (!std::ranges::any_of(kRequestWords, [&](std::string_view w) { return begins_a_word(folded, w); })) {
    return std::nullopt;
  }
  // Worked out once before the table scan, since the answer is the same for every kind.
  const bool left_word = contains(folded, "left") || contains(folded, "izquierda");
  for (const auto& [kind, phrases] : kind_table()) {
    const bool found = std::ranges::any_of(phrases, [&](std::string_view p) {
      // "360" stands alone: "3600 feet" is an altitude, not an orbit.
      return p == "360" ? whole_word(folded, p) : contains(folded, p);
    });
    if (!found) continue;
    // Left is the default side. It changes to right only if a right word is present and no left
    // word is, so a text with both sides, or with neither, stays left.
    DrillRequest request{kind, true};
    if (has_side(kind) && !left_word && (contains(folded, "right") || contains(folded, "derecha"))) {
      request.left = false;
    }
    return request;
  }
  return std::nullopt;
}

// The id is exactly the text drill_label returns, so rewording a label changes the id as well.
std::string_view drill_manoeuvre_id(coach::DrillKind kind, bool left) noexcept {
  return coach::drill_label(kind, left);
}

// Matches fixed phrases anywhere in the text and needs no request word. The folded temporary lives
// until the end of the full expression, so the view that contains_any takes of it stays valid.
bool asks_to_stop_drill(std::string_view text) {
  static constexpr std::array<std::string_view, 8> phrases = {
      "stop the drill",      "end the drill",     "stop the exercise",   "terminemos",
      "termina la maniobra", "basta de maniobra", "paremos la maniobra", "cancel the drill"};
  return contains_any(fold_for_matching(text), phrases);
}

// Accepts either digits with points or one of the listed number words. Anything else is nullopt,
// which callers read as "no number here", not as zero.
std::optional<double> number_word(std::string_view word) {
  if (!word.empty() && std::ranges::all_of(word, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be consumed: "1.2.3" passes the character test, but parsing stops
    // after "1.2", so it is refused. A value too large for a double sets `ec` and is refused too.
    if (ec == std::errc() && end == word.data() + word.size()) return value;
    return std::nullopt;
  }
  struct Named {
    std::string_view word;
    double value;
  };
  static constexpr std::array<Named, 24> named = {{{"a", 1},        {"un", 1},       {"an", 1},      {"uno", 1},
                                                   {"una", 1},      {"one", 1},      {"dos", 2},     {"two", 2},
                                                   {"tres", 3},     {"three", 3},    {"four", 4},    {"cuatro", 4},
                                                   {"five", 5},     {"cinco", 5},    {"six", 6},     {"seis", 6},
                                                   {"thirty", 30},  {"treinta", 30}, {"forty", 40},  {"cuarenta", 40},
                                                   {"ninety", 90},  {"noventa", 90}, {"", 0},        {"", 0}}};
  for (const auto& n : named) {
    // Rows with an empty name are skipped, so an empty word gives nullopt and not the 0 stored in
    // those rows.
    if (!n.word.empty() && n.word == word) return n.value;
  }
  return std::nullopt;
}

// Reads the quantity that stands just before the unit at index `at`, including the spoken halves
// that number_word does not know. At index 0 nothing precedes the unit, so there is no number.
std::optional<double> number_before(const std::vector<std::string>& words, std::size_t at) {
  if (at == 0 || at > words.size()) return std::nullopt;
  const std::string& before = words[at - 1];
  // "half a minute" has "a" next to the unit, so the word before that decides between 0.5 and 1.
  if (before == "a") {
    if (at >= 2 && words[at - 2] == "half") return 0.5;
    return number_word("a");
  }
  if (before == "medio") return 0.5;
  if (before == "half") {
    // "one and a half minutes" puts the unit at index 4: "half", "a" and "and" are at 3, 2 and 1,
    // and the whole number is read at 0, giving 1.5. If no readable number comes before "and", the
    // result is nullopt and not 0.5.
    if (at >= 3 && words[at - 3] == "and" && words[at - 2] == "a") {
      if (at < 4) return std::nullopt;
      const auto whole = number_word(words[at - 4]);
      if (!whole) return std::nullopt;
      return *whole + 0.5;
    }
    return 0.5;
  }
  return number_word(before);
}

// Gathers leg time, laps and side in one pass over the words from split_words. Each is optional,
// and a later mention replaces an earlier one.
std::optional<HoldRequest> parse_drill_numbers(const std::vector<std::string>& words) {
  static constexpr std::array<std::string_view, 6> leg_words = {"leg", "legs", "tramo", "tramos", "pierna", "piernas"};
  static constexpr std::array<std::string_view, 5> minutes = {"min", "minute", "minuto", "minutes", "minutos"};
  static constexpr std::array<std::string_view, 5> seconds = {"sec", "second", "segundo", "seconds", "segundos"};
  static constexpr std::array<std::string_view, 6> lap_words = {"lap", "laps", "vuelta", "vueltas", "circuit",
                                                                "circuits"};
  static constexpr std::array<std::string_view, 11> turn_words = {
      "giro", "turn", "hold", "mano", "hand", "giros", "turns", "viraje", "espera", "virajes", "holding"};
  // A duration counts as leg length only if a leg word occurs somewhere in the text. "hold for ten
  // minutes" therefore sets no leg time.
  const bool leg_said = has_any_word(words, leg_words);
  HoldRequest request;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool is_minutes = std::ranges::find(minutes, w) != minutes.end();
    const bool is_seconds = std::ranges::find(seconds, w) != seconds.end();
    if (leg_said && (is_minutes || is_seconds)) {
      if (auto n = number_before(words, i)) {
        double value = *n;
        // Looks for a half spoken after the unit, within the next three words so that one
        // belonging to a later clause is not picked up. In "tramos de un minuto y medio" the unit
        // has "un" before it, 1, then "y medio" adds 0.5, and 1.5 × 60 gives 90 seconds.
        for (std::size_t j = i + 1; j < words.size() && j <= i + 3; ++j) {
          const bool y_medio = words[j] == "y" && j + 1 < words.size() && words[j + 1] == "medio";
          const bool and_a_half =
              words[j] == "and" && j + 2 < words.size() && words[j + 1] == "a" && words[j + 2] == "half";
          if (y_medio || and_a_half) {
            value += 0.5;
            // Stops at the first half, so it can be added only once.
            break;
          }
        }
        request.leg_seconds = is_minutes ? value * 60.0 : value;
      }
    }
    if (std::ranges::find(lap_words, w) != lap_words.end()) {
      // The range first: a spoken number past any int is no lap count.
      if (auto n = number_before(words, i); n && *n >= 1.0 && *n <= 255.0 && *n == std::floor(*n)) {
        // The test above has already limited the value to a whole number from 1 to 255, so the
        // cast to eight bits loses nothing. "half lap" gives 0.5 and leaves laps unset.
        request.laps = static_cast<std::uint8_t>(*n);
      }
    }
  }
  // A direction counts only alongside a turn or hold word. "left" in a sentence about something
  // else does not choose a side.
  if (has_any_word(words, turn_words)) {
    const bool left = has_word(words, "left") || has_word(words, "izquierda");
    const bool right = has_word(words, "right") || has_word(words, "derecha");
    // When both directions are spoken, or neither, the two flags are equal and the side is left as
    // it was, so no guess is made.
    if (left != right) request.side = left ? TurnSide::left : TurnSide::right;
  }
  // Tells "nothing recognised" apart from a request with some fields set, so a caller need not
  // inspect each field.
  if (!request.leg_seconds && !request.laps && request.side == TurnSide::none) return std::nullopt;
  return request;
}

// Reads bank, duration and turn count, each from a unit word and the number before it. Unlike
// parse_drill_numbers it needs no leg word for a duration, and it returns a value even if nothing
// matched, with the fields then at their defaults.
coach::DrillParams parse_drill_params(const std::vector<std::string>& words) {
  static constexpr std::array<std::string_view, 5> degree_words = {"degree", "degrees", "deg", "grado", "grados"};
  static constexpr std::array<std::string_view, 6> second_words = {"sec",     "secs",     "second",
                                                                   "seconds", "segundo",  "segundos"};
  static constexpr std::array<std::string_view, 6> minute_words = {"min",     "mins",    "minute",
                                                                   "minutes", "minuto",  "minutos"};
  static constexpr std::array<std::string_view, 13> count_words = {
      "turn",   "turns",  "orbit",   "orbits",   "360s",   "vuelta", "vueltas",
      "orbita", "orbitas", "circle", "circles", "giro",   "giros"};
  // "onto heading 060 degrees", "al rumbo 045 grados": the degrees of a heading.
  static constexpr std::array<std::string_view, 4> heading_words = {"heading", "onto", "rumbo", "hacia"};
  const auto among = [](const auto& list, const std::string& w) { return std::ranges::find(list, w) != list.end(); };
  coach::DrillParams params;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const auto n = number_before(words, i);
    // Written as a negated comparison, it drops zero along with words that have no number before
    // them, so "0 degrees" does not set a bank.
    if (!n || !(*n > 0.0)) continue;
    // Looks one word beyond the number: in "heading 060 degrees" the unit is at i, "060" at i - 1
    // and "heading" at i - 2. Without this, 60 would be taken as a bank angle.
    const bool a_heading = i >= 2 && among(heading_words, words[i - 2]);
    // A bank must be below 90 degrees. "360 degrees" fails here, and since no other list holds a
    // degree word, it sets nothing.
    if (among(degree_words, w) && *n < 90.0 && !a_heading) {
      params.bank_deg = *n;
    } else if (among(second_words, w)) {
      params.seconds = *n;
    } else if (among(minute_words, w)) {
      // Durations are kept in seconds: "1,5 minutos" arrives from split_words as "1.5" and is
      // stored as 90.
      params.seconds = *n * 60.0;
    } else if (among(count_words, w) && *n >= 1.0 && *n <= 255.0 && *n == std::floor(*n)) {
      params.turns = static_cast<std::uint32_t>(*n);
    }
  }
  return params;
}

// Returns the note that follows a memory phrase, cut from the original text so that its capitals
// and accents survive. Matching needs the folded text, whose length may differ, so a table of
// origins links the two.
std::optional<std::string> remember_request(std::string_view text) {
  // The folded text, with the position in `text` each of its bytes came from.
  std::string folded;
  std::vector<std::size_t> origin;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    (void)common::text::next_code_point(text, i);
    // Folding one code point at a time shows how many folded bytes each produced. All of them get
    // the same origin, and one that folds to nothing adds no entry.
    const std::string piece = fold_for_matching(text.substr(start, i - start));
    folded += piece;
    origin.insert(origin.end(), piece.size(), start);
  }
  // One extra entry for the end position. A phrase that closes the text has its end at
  // folded.size(), and the lookup below would otherwise run past the vector.
  origin.push_back(text.size());
  std::optional<std::size_t> furthest;
  for (const std::string_view phrase : kMemoryPhrases) {
    // A memory phrase ends a word: "recordame el QNH" asks a question.
    for (std::size_t at = folded.find(phrase); at != std::string::npos; at = folded.find(phrase, at + 1)) {
      const std::size_t end = at + phrase.size();
      if (is_word_char(code_point_at(folded, end))) continue;
      // The match that ends latest wins. In "recuerda esto en tu memoria" the hits end at 8, 13
      // and 27, and taking 27 keeps "esto en tu memoria" out of the note.
      if (!furthest || end > *furthest) furthest = end;
      break;
    }
  }
  if (!furthest) return std::nullopt;
  std::string_view rest = text.substr(origin[*furthest]);
  const auto drop_white = [&rest] { rest = common::text::trim_white_space(rest); };
  // Punctuation and white space in any mix ("remember this: , .") lead no note.
  for (std::size_t before = std::string_view::npos; before != rest.size();) {
    before = rest.size();
    drop_white();
    while (!rest.empty() && (rest.front() == ',' || rest.front() == '.' || rest.front() == ':')) rest.remove_prefix(1);
  }
  // Drops a linking word the phrase left behind: "quiero que anotes que el viento cambia" is cut
  // after "anotes", and "que " goes here, leaving "el viento cambia".
  if (rest.starts_with("que ")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("that ")) {
    rest.remove_prefix(5);
  }
  drop_white();
  // A memory phrase with nothing after it is not a request, so no empty note is returned.
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// Tells whether a question belongs to reference material rather than to the present state of the
// aircraft.
bool asks_reference_search(std::string_view text) {
  static constexpr std::array<std::string_view, 13> own_aircraft = {
      "cuanto combustible", "mi altitud",  "mi velocidad", "mi rumbo",      "que altitud tengo",
      "que velocidad",      "viento cruzado", "cuanto me queda", "how much fuel", "my altitude",
      "my airspeed",        "my heading",  "crosswind component"};
  static constexpr std::array<std::string_view, 12> search_verbs = {
      "busca", "buscame", "buscar", "busque", "busques", "fijate en", "en internet", "en la web",
      "search", "look it up", "look up", "google"};
  static constexpr std::array<std::string_view, 53> subjects = {
      "anac", "raac", "faa", "icao", "oaci", "easa", "cfr", "circular", "advisory circular", "handbook",
      "manual del piloto", "airplane flying", "aeronautical information", "skybrary", "reglamento", "regulacion",
      "normativa", "disposicion", "minimo", "minima", "requisito", "obligatorio", "legal", "permitido",
      "habilitacion", "licencia", "certificado", "vigencia", "gestion de riesgo", "risk management", "requirement",
      "regulation", "minimum", "legally", "required", "currency", "limitacion", "limitaciones", "poh", "afm",
      "checklist del", "procedimiento", "limitation", "limiting speed", "operating handbook", "emergency procedure",
      "velocidad limite", "velocidad maxima", "velocidad de perdida", "flap", "never exceed", "maximum speed",
      "stall speed"};
  const std::string folded = fold_for_matching(text);
  // Checked first because the lists overlap. "que velocidad maxima tengo" contains the subject
  // "velocidad maxima", but "que velocidad" marks it as a question about this aircraft and the
  // answer is false.
  if (contains_any(folded, own_aircraft)) return false;
  return contains_any(folded, search_verbs) || contains_any(folded, subjects);
}

// Decides if a text leans on the question before it. A subject of its own makes it independent,
// then a back reference makes it dependent, and if neither is found its length decides.
bool refers_to_previous_question(std::string_view text) {
  static constexpr std::array<std::string_view, 34> subjects = {
      "raac", "anac", "faa", "icao", "oaci", "easa", "cfr", "vfr", "ifr", "notam", "metar", "taf",
      "frecuencia", "pista", "vor", "dme", "ndb", "aerodromo", "aeropuerto", "espacio aereo", "altura", "altitud",
      "velocidad", "viento", "frequency", "runway", "airport", "airspace", "altitude", "wind", "regulation",
      "handbook", "minimo", "minima"};
  static constexpr std::array<std::string_view, 10> back_references = {
      "esta informacion", "esa informacion", "toda esta", "todo esto", "eso", "lo que te pido", "lo que pedi",
      "this information", "that information", "all of this"};
  const std::string folded = fold_for_matching(text);
  // Must come before the back references: "esa informacion de la pista" names its subject, so it
  // stands alone.
  if (contains_any(folded, subjects)) return false;
  if (contains_any(folded, back_references)) return true;
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < folded.size()) {
    const bool space = common::text::is_white_space(common::text::next_code_point(folded, i));
    // Counts a word at each change from white space to something else, so repeated spaces add
    // nothing and punctuation stays with its word.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  // Six words or fewer count as a follow-up, such as "and what about tomorrow". An empty text has
  // zero words and so also returns true.
  return words < 7;
}

// The returned view points into the constant table, not into the folded copy, so it stays valid
// after the call.
std::optional<std::string_view> refusal_phrase(std::string_view answer) {
  const std::string folded = fold_for_matching(answer);
  for (const std::string_view phrase : kRefusalPhrases) {
    if (contains(folded, phrase)) return phrase;
  }
  return std::nullopt;
}

// The spaces around both text and phrase turn a substring search into a whole-word one: " code "
// is not found in " decode ". Padding the text lets its first and last words match. The caller
// must pass words separated by single spaces.
bool has_phrase_as_words(std::string_view normalised, std::span<const std::string_view> phrases) {
  const std::string padded = " " + std::string(normalised) + " ";
  return std::ranges::any_of(phrases, [&](std::string_view p) {
    return padded.find(" " + std::string(p) + " ") != std::string::npos;
  });
}

// Needs a code word and a sign that our own code is meant, with no sign that the term is being
// explained. "que squawk tenemos" passes, while "what does our transponder do" has both needed
// words but is stopped by "what does".
bool asks_our_squawk(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kCodeWords = {"squawk", "squak",         "escuac", "escuak",
                                                                 "transponder", "transpondedor", "codigo", "code"};
  static constexpr std::array<std::string_view, 12> kMeaning = {
      "que es el",    "que es un",      "que significa",   "para que sirve", "como pido",   "como se pide",
      "what is a",    "what does",      "how do i ask",    "how do you ask", "codigo oaci", "icao code"};
  static constexpr std::array<std::string_view, 26> kOurs = {
      "tenemos",        "tengo",         "nos asignaron", "nos dieron",        "nos dio",           "asignado",
      "asignaron",      "nuestro",       "pongo",         "tengo que poner",   "hay que poner",     "que codigo",
      "cual codigo",    "cual es el codigo", "cual es el squawk", "que squawk", "our",               "we have",
      "we got",         "assigned",      "what squawk",   "which squawk",      "what code",         "which code",
      "should i set",   "do i set"};
  const std::string normal = normalise_for_words(text);
  return has_phrase_as_words(normal, kCodeWords) && !has_phrase_as_words(normal, kMeaning) &&
         has_phrase_as_words(normal, kOurs);
}

// Entries such as "i ll take it" are compared byte for byte with the output of
// normalise_for_words, so a new phrase must be written in that same form.
bool takes_radio_back(std::string_view text) {
  static constexpr std::array<std::string_view, 14> kBack = {
      "yo sigo",          "sigo yo",      "yo hablo",           "hablo yo",        "yo me encargo",
      "me encargo yo",    "dejame la radio", "la radio es mia", "tomo la radio",   "i have the radio",
      "i ll take it",     "i ll take the radio", "my radio",    "i ll talk"};
  return has_phrase_as_words(normalise_for_words(text), kBack);
}

// A possible name is a non-empty word that is no stop word and has at least one character that is
// not a number. "27" is refused and "27l" accepted. The word must come in folded, as the stop
// words are compared exactly.
bool is_name_word(std::string_view word) {
  if (word.empty()) return false;
  if (std::ranges::find(kStopWords, word) != kStopWords.end()) return false;
  std::size_t i = 0;
  while (i < word.size()) {
    // The mask covers every Unicode number category, so digits of other scripts do not make a word
    // a name either.
    const auto c = static_cast<UChar32>(common::text::next_code_point(word, i));
    if (!is_ascii_digit(static_cast<char32_t>(c)) && (U_GET_GC_MASK(c) & U_GC_N_MASK) == 0) return true;
  }
  return false;
}

}  // namespace avrel::copilot::instructor
