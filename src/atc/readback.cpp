// Judging the pilot's read-back, by its classified elements or by its words,
// and the say-again request.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/llm/digits_spoken.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>

#include "text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

struct ReadItem {
  std::string_view name;
  std::string value;
};

std::optional<ReadItem> item_of(const llm::ReadbackElement& e) {
  if (const auto* r = e.get_if<llm::element::Runway>()) {
    return ReadItem{"runway", normalise_designator(r->value)};
  }
  if (const auto* h = e.get_if<llm::element::HoldShort>()) {
    return ReadItem{"hold_short", normalise_designator(h->value)};
  }
  if (const auto* s = e.get_if<llm::element::Squawk>()) {
    return ReadItem{"squawk", std::to_string(s->value)};
  }
  if (const auto* q = e.get_if<llm::element::QnhHpa>()) {
    return ReadItem{"qnh", std::to_string(q->value)};
  }
  if (const auto* a = e.get_if<llm::element::AltimeterInhg>()) {
    return ReadItem{"altimeter", std::to_string(a->value)};
  }
  if (const auto* l = e.get_if<llm::element::Altitude>()) {
    return ReadItem{"altitude", std::to_string(l->value)};
  }
  if (const auto* h = e.get_if<llm::element::Heading>()) {
    const unsigned d = h->value % 360U;
    return ReadItem{"heading", std::to_string(d == 0 ? 360U : d)};
  }
  if (const auto* f = e.get_if<llm::element::FrequencyKhz>()) {
    return ReadItem{"frequency", std::to_string(f->value)};
  }
  return std::nullopt;
}

// A hold short read back with the other end of the same runway is right.
bool other_end_of_same_runway(const AerodromeController& c, std::string_view expected, std::string_view read) {
  for (const auto& r : c.aerodrome.runways) {
    for (std::size_t e = 0; e < 2; ++e) {
      if (normalise_designator(r.ends[e].designator) == expected) {
        return normalise_designator(r.ends[1 - e].designator) == read;
      }
    }
  }
  return false;
}

// The expected hold shorts: a taxi route may cross several runways ("16L 34C").
std::vector<std::string> expected_holds(std::string_view value) { return text::split_ws(value); }

// The other end is right for a runway the route crosses, not for the runway
// in use, whose holding point is at the end the aircraft departs from.
bool holds_include(const AerodromeController& c, std::string_view expected, std::string_view read) {
  const std::string in_use = normalise_designator(c.runway_in_use);
  for (const auto& h : expected_holds(expected)) {
    const std::string want = normalise_designator(h);
    if (want == read || (want != in_use && other_end_of_same_runway(c, want, read))) {
      return true;
    }
  }
  return false;
}

std::string correction(const AerodromeController& c, std::string_view item, const std::string& expected) {
  const bool es = c.language == Language::Spanish;
  if (item == "hold_short") {
    return hold_short_phrases(expected_holds(expected), c.language);
  }
  if (item == "runway") {
    return std::string(es ? "pista " : "runway ") + num::runway_designator(expected, c.language);
  }
  if (item == "qnh") {
    return num::qnh(text::u16_or_zero(expected), c.language);
  }
  if (item == "altimeter") {
    return es ? "altímetro " + num::digit_words(expected, c.language) : num::altimeter_inhg(text::u16_or_zero(expected));
  }
  if (item == "radial") {
    return "radial " + num::digit_words(expected, c.language);
  }
  if (item == "heading") {
    return std::string(es ? "rumbo " : "heading ") + num::digit_words(expected, c.language);
  }
  if (item == "frequency") {
    const auto khz = static_cast<std::uint32_t>(std::strtoul(expected.c_str(), nullptr, 10));
    return std::string(es ? "frecuencia " : "frequency ") + num::frequency(khz, false, c.language);
  }
  if (item == "altitude") {
    const auto feet = static_cast<std::uint32_t>(std::strtoul(expected.c_str(), nullptr, 10));
    return common::level_words(feet, c.aerodrome.transition_alt, c.language);
  }
  return std::string(es ? "código " : "squawk ") + num::squawk(text::u16_or_zero(expected), c.language);
}

// The digit a word says ("two", "dos", "2"), or none.
std::optional<char> spoken_digit(std::string_view w) {
  const std::string digit = llm::digits_from_words({w});
  return digit.empty() ? std::nullopt : std::optional<char>(digit[0]);
}

// "one-zero-one-three", "2-7-1-3": the digits of a word whose every
// hyphen-joined part is one digit, said or written; none otherwise.
std::optional<std::string> hyphenated_digits(std::string_view w) {
  if (w.find('-') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string digits;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dash = w.find('-', from);
    const auto d = spoken_digit(w.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
    if (!d) {
      return std::nullopt;
    }
    digits.push_back(*d);
    if (dash == std::string_view::npos) {
      return digits;
    }
    from = dash + 1;
  }
}

// The transcript's words, lower case, without the punctuation recognition
// puts around them ("squawk 2713, LV-ABC"). A figure that reaches here still
// said digit by digit ("squawk two seven one three", "QNH one-zero-one-three")
// becomes one word of digits, as the normaliser writes it; punctuation ends
// a figure ("runway two three, QNH ...") and a lone digit word stays a word.
std::vector<std::string> readback_words(std::string_view transcript) {
  constexpr std::string_view kPunctuation = ",.;:!?\"'()";
  std::vector<std::string> words;
  std::vector<std::string> figure;  // the words of the figure being said
  std::string digits;
  const auto end_figure = [&] {
    if (figure.size() >= 2) {
      words.push_back(digits);
    } else {
      words.insert(words.end(), figure.begin(), figure.end());
    }
    figure.clear();
    digits.clear();
  };
  for (const auto& raw : text::split_ws(text::lower(transcript))) {
    std::string_view v = raw;
    while (!v.empty() && kPunctuation.find(v.front()) != std::string_view::npos) {
      v.remove_prefix(1);
    }
    const std::size_t stripped = v.size();
    while (!v.empty() && kPunctuation.find(v.back()) != std::string_view::npos) {
      v.remove_suffix(1);
    }
    const bool pause = v.size() != stripped;
    if (const auto d = spoken_digit(v)) {
      figure.emplace_back(v);
      digits.push_back(*d);
      if (pause) {
        end_figure();
      }
      continue;
    }
    end_figure();
    const auto joined = hyphenated_digits(v);
    words.push_back(joined ? *joined : std::string(v));
  }
  end_figure();
  return words;
}

std::optional<std::uint32_t> whole_number(std::string_view w) noexcept {
  if (w.empty() || w.size() > 5) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  for (const char ch : w) {
    if (ch < '0' || ch > '9') {
      return std::nullopt;
    }
    v = v * 10 + static_cast<std::uint32_t>(ch - '0');
  }
  return v;
}

// "121.9", "121.90": the kHz of a VHF frequency said with its point.
std::optional<std::uint32_t> frequency_khz(std::string_view w) noexcept {
  const std::size_t point = w.find('.');
  if (point == std::string_view::npos || point != 3 || w.size() < 5 || w.size() > 7) {
    return std::nullopt;
  }
  const auto mhz = whole_number(w.substr(0, 3));
  std::string decimals(w.substr(4));
  const auto fraction = whole_number(decimals);
  if (!mhz || !fraction || *mhz < 108 || *mhz > 136) {
    return std::nullopt;
  }
  decimals.resize(3, '0');
  return *mhz * 1000 + *whole_number(decimals);
}

bool word_in(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// "5", "05", "16l": a runway designator as the words give it.
bool is_designator_word(std::string_view w) noexcept {
  std::size_t digits = 0;
  while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 2) {
    return false;
  }
  const std::string_view side = w.substr(digits);
  if (!(side.empty() || side == "l" || side == "r" || side == "c")) {
    return false;
  }
  const auto number = whole_number(w.substr(0, digits));
  return number && *number >= 1 && *number <= 36;
}

// "1620": a transponder code, four octal digits.
bool is_squawk_word(std::string_view w) noexcept {
  return w.size() == 4 && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= '0' && ch <= '7'; });
}

// An item said with the word that names it: "radial 100", "heading 270",
// "climbing to 5500", "flight level 80", "121.9".
struct SaidItem {
  std::string_view name;
  std::string value;  // comparable form
};

std::vector<SaidItem> said_items(const std::vector<std::string>& words) {
  std::vector<SaidItem> out;
  const auto at = [&](std::size_t i) -> std::string_view { return i < words.size() ? std::string_view(words[i]) : ""; };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (const auto khz = frequency_khz(w)) {
      out.push_back({"frequency", std::to_string(*khz)});
      continue;
    }
    // "120 1", "120 decimal 1": the normaliser's form of a frequency.
    if (const auto mhz = whole_number(w); mhz && w.size() == 3 && *mhz >= 118 && *mhz <= 136 &&
                                          !(i > 0 && word_in(at(i - 1), {"radial", "heading", "rumbo"}))) {
      const std::size_t k = word_in(at(i + 1), {"decimal", "point", "coma", "punto"}) ? i + 2 : i + 1;
      if (at(k).size() <= 3) {
        if (const auto khz = frequency_khz(std::string(w) + "." + std::string(at(k)))) {
          out.push_back({"frequency", std::to_string(*khz)});
          i = k;
          continue;
        }
      }
    }
    if (word_in(w, {"short", "fuera", "antes"})) {
      // "holding short of runway 5", "mantenemos fuera de pista 23"
      std::size_t k = i + 1;
      while (word_in(at(k), {"of", "de", "la", "el", "rwy", "runway", "pista"})) {
        ++k;
      }
      if (is_designator_word(at(k))) {
        out.push_back({"hold_short", normalise_designator(at(k))});
        i = k;
      }
      continue;
    }
    if (word_in(w, {"runway", "pista", "rwy"}) && is_designator_word(at(i + 1))) {
      // "left downwind runway 05": the runway of a join or a clearance.
      out.push_back({"runway", normalise_designator(at(i + 1))});
      ++i;
      continue;
    }
    if (word_in(w, {"squawk", "squawking", "código", "codigo", "transponder", "transpondedor"})) {
      // "squawk 1620", "squawking code 1620", "código 1620"
      std::size_t k = i + 1;
      while (word_in(at(k), {"code", "código", "codigo", "transponder", "transpondedor"})) {
        ++k;
      }
      if (is_squawk_word(at(k))) {
        out.push_back({"squawk", normalise_designator(at(k))});
        i = k;
      }
      continue;
    }
    if (w == "qnh") {
      // "QNH 1012", "QNH es 1012": said wrong, it is corrected, not asked for.
      const std::size_t k = word_in(at(i + 1), {"is", "es", "de"}) ? i + 2 : i + 1;
      if (const auto v = whole_number(at(k)); v && *v >= 900 && *v <= 1100) {
        out.push_back({"qnh", std::to_string(*v)});
        i = k;
      } else if (const auto b = i > 0 ? whole_number(at(i - 1)) : std::nullopt; b && *b >= 900 && *b <= 1100) {
        out.push_back({"qnh", std::to_string(*b)});  // "1012 QNH"
      }
      continue;
    }
    if (word_in(w, {"altimeter", "altímetro", "altimetro"})) {
      // "altimeter 2991", "altimeter 29.91": hundredths of an inch.
      std::string figure(at(i + 1));
      if (figure.size() == 5 && figure[2] == '.') {
        figure.erase(2, 1);
      }
      if (const auto v = whole_number(figure); v && figure.size() == 4 && *v >= 2500 && *v <= 3300) {
        out.push_back({"altimeter", std::to_string(*v)});
        ++i;
      }
      continue;
    }
    if (w == "radial") {
      // "radial 100" or "the 100 radial"
      if (const auto v = whole_number(at(i + 1)); v && *v <= 360) {
        out.push_back({"radial", std::to_string(*v)});
      } else if (const auto b = i > 0 ? whole_number(at(i - 1)) : std::nullopt; b && *b <= 360 && at(i - 1).size() == 3) {
        out.push_back({"radial", std::to_string(*b)});
      }
      continue;
    }
    if (word_in(w, {"heading", "rumbo"})) {
      if (const auto v = whole_number(at(i + 1)); v && *v <= 360) {
        const unsigned d = *v % 360U;
        out.push_back({"heading", std::to_string(d == 0 ? 360U : d)});
      }
      continue;
    }
    if (word_in(w, {"fl", "nivel"}) || (w == "flight" && at(i + 1) == "level")) {
      const std::size_t n = w == "flight" ? i + 2 : i + 1;
      if (const auto v = whole_number(at(n)); v && *v >= 10 && *v <= 600) {
        out.push_back({"altitude", std::to_string(*v * 100)});
      }
      continue;
    }
    const auto v = whole_number(w);
    if (!v || *v < 500 || *v > 60000) {
      continue;
    }
    const std::string_view before = word_in(at(i - 1), {"to", "a"}) && i >= 2 ? at(i - 2) : (i > 0 ? at(i - 1) : "");
    const bool level_word =
        word_in(at(i + 1), {"feet", "ft", "pies"}) ||
        word_in(before, {"climb", "climbing", "descend", "descending", "maintain", "maintaining", "altitude", "altitud",
                         "ascendiendo", "ascender", "ascenso", "descendiendo", "descender", "descenso", "manteniendo",
                         "mantengo", "subiendo", "subo", "bajando"});
    if (level_word) {
      out.push_back({"altitude", std::to_string(*v)});
    }
  }
  return out;
}

// Whether the words say a hold short at all ("hold short", "holding short",
// "mantenemos fuera de pista").
bool says_hold_short(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (word_in(words[i], {"short", "fuera", "antes"})) {
      return true;
    }
  }
  return false;
}

bool said_agrees(const AerodromeController& c, std::string_view name, const std::string& expected,
                 const std::string& read) {
  if (name == "hold_short") {
    return holds_include(c, expected, read);
  }
  if (name == "frequency") {
    return station::frequencies_match(static_cast<std::uint32_t>(std::strtoul(expected.c_str(), nullptr, 10)),
                                      static_cast<std::uint32_t>(std::strtoul(read.c_str(), nullptr, 10)));
  }
  if (name == "heading" || name == "radial") {
    const unsigned e = static_cast<unsigned>(std::strtoul(expected.c_str(), nullptr, 10)) % 360U;
    const unsigned r = static_cast<unsigned>(std::strtoul(read.c_str(), nullptr, 10)) % 360U;
    return e == r;
  }
  return normalise_designator(expected) == read;
}

// One item read back wrong, with the value it should have had.
struct WrongItem {
  std::string name;
  std::string expected;
};

void add_wrong(std::vector<WrongItem>& wrong, std::string_view name, const std::string& expected) {
  if (std::none_of(wrong.begin(), wrong.end(), [&](const WrongItem& w) { return w.name == name; })) {
    wrong.push_back({std::string(name), expected});
  }
}

// The elements' items against the expected ones: the wrong ones in the
// pilot's order, and how many named an expected item.
std::vector<WrongItem> wrong_elements(const AerodromeController& c, std::span<const llm::ReadbackElement> elements,
                                      std::size_t& checked) {
  // A taxi route may run along another runway ("via Delta, runway 34C"):
  // read back beside the cleared runway, that one names the route.
  const auto cleared = c.expected_readback.find("runway");
  const bool cleared_runway_read =
      cleared != c.expected_readback.end() && std::any_of(elements.begin(), elements.end(), [&](const auto& e) {
        const auto item = item_of(e);
        return item && item->name == "runway" && item->value == normalise_designator(cleared->second);
      });
  std::vector<WrongItem> wrong;
  checked = 0;
  for (const auto& e : elements) {
    const auto item = item_of(e);
    if (!item) {
      continue;
    }
    const auto found = c.expected_readback.find(item->name);
    if (found == c.expected_readback.end()) {
      continue;
    }
    ++checked;
    if (item->name == "hold_short" ? holds_include(c, found->second, item->value)
                                   : normalise_designator(found->second) == item->value) {
      continue;
    }
    if (item->name == "runway" && cleared_runway_read) {
      continue;
    }
    add_wrong(wrong, item->name, found->second);
  }
  return wrong;
}

// Every item read back wrong is corrected, in one answer: a level first, with
// the instruction's verb as a controller repeats it (`with_verb`).
ControllerResponse incorrect_answer(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                    std::vector<WrongItem> wrong, bool with_verb) {
  std::stable_partition(wrong.begin(), wrong.end(), [](const WrongItem& w) { return w.name == "altitude"; });
  ControllerResponse r = reply(c, "readback-incorrect", callsign, station);
  std::string text;
  for (const WrongItem& w : wrong) {
    if (!text.empty()) {
      text += ", ";
    }
    text += correction(c, w.name, w.expected);
  }
  r.slots["correction"] = std::move(text);
  if (with_verb && wrong.front().name == "altitude" && c.view.position) {
    const auto feet = static_cast<std::uint32_t>(std::strtoul(wrong.front().expected.c_str(), nullptr, 10));
    r.slots[std::string(common::vertical_sense(feet, true, c.view.altitude_ft))] = text::flag();
  }
  return r;
}

// The items a read-back must always hold (the route, the level, the
// pressure setting, the code and a hold short); one left out is asked for by
// name.
constexpr std::array<std::string_view, 6> kAlwaysReadBack = {"radial", "altitude", "qnh",
                                                             "altimeter", "squawk", "hold_short"};

std::string_view missing_item_words(std::string_view name, Language language) {
  const bool es = language == Language::Spanish;
  if (name == "radial") {
    return es ? "el radial de salida" : "the departure radial";
  }
  if (name == "altitude") {
    return es ? "la altitud" : "the altitude";
  }
  if (name == "qnh") {
    return es ? "el QNH" : "the QNH";
  }
  if (name == "altimeter") {
    return es ? "el altímetro" : "the altimeter";
  }
  if (name == "squawk") {
    return es ? "el código" : "the squawk";
  }
  return es ? "la instrucción de mantener fuera de pista" : "the hold short instruction";
}

}  // namespace

ReadbackWords judge_readback_words(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                   std::string_view transcript, bool judged,
                                   std::span<const llm::ReadbackElement> elements) {
  ReadbackWords out;
  if (c.expected_readback.empty()) {
    return out;
  }
  const std::vector<std::string> words = readback_words(transcript);
  std::size_t checked = 0;
  std::vector<WrongItem> wrong = wrong_elements(c, elements, checked);
  const std::vector<SaidItem> said = words.empty() ? std::vector<SaidItem>{} : said_items(words);
  // A runway said beside the cleared one names the route ("via Delta, runway 34C").
  const auto cleared = c.expected_readback.find("runway");
  const bool cleared_runway_said =
      cleared != c.expected_readback.end() && std::any_of(said.begin(), said.end(), [&](const SaidItem& i) {
        return i.name == "runway" && i.value == normalise_designator(cleared->second);
      });
  for (const SaidItem& item : said) {
    const auto found = c.expected_readback.find(item.name);
    if (found == c.expected_readback.end()) {
      continue;
    }
    out.heard = true;
    if (!said_agrees(c, item.name, found->second, item.value) && !(item.name == "runway" && cleared_runway_said)) {
      add_wrong(wrong, item.name, found->second);
    }
  }
  if (!wrong.empty()) {
    out.wrong = incorrect_answer(c, callsign, station, std::move(wrong), checked > 0);
    return out;
  }
  if (words.empty() || !(judged || out.heard)) {
    return out;
  }
  // What a read-back must hold and this one left out.
  std::vector<std::string> comparable;
  for (const auto& w : words) {
    comparable.push_back(normalise_designator(w));
  }
  const auto present = [&](std::string_view name, const std::string& value) {
    if (name == "hold_short") {
      return says_hold_short(words);
    }
    const std::string want = normalise_designator(value);
    return std::any_of(said.begin(), said.end(), [&](const SaidItem& i) { return i.name == name; }) ||
           std::any_of(elements.begin(), elements.end(),
                       [&](const auto& e) {
                         const auto item = item_of(e);
                         return item && item->name == name;
                       }) ||
           (!want.empty() && std::find(comparable.begin(), comparable.end(), want) != comparable.end());
  };
  std::vector<std::string_view> left_out;
  for (const std::string_view name : kAlwaysReadBack) {
    const auto found = c.expected_readback.find(name);
    if (found != c.expected_readback.end() && !present(name, found->second)) {
      left_out.push_back(missing_item_words(name, c.language));
    }
  }
  // "the QNH, the squawk and the hold short instruction"
  std::string missing;
  for (std::size_t i = 0; i < left_out.size(); ++i) {
    if (i > 0) {
      missing += i + 1 < left_out.size() ? ", " : (c.language == Language::Spanish ? " y " : " and ");
    }
    missing += left_out[i];
  }
  if (!missing.empty()) {
    ControllerResponse r = reply(c, "readback-incomplete", callsign, station);
    r.slots["missing"] = std::move(missing);
    out.missing = std::move(r);
  }
  return out;
}

std::string hold_short_phrases(std::span<const std::string> designators, Language language) {
  const std::string_view lead = language == Language::Spanish ? "mantenga fuera de pista " : "hold short of runway ";
  std::string out;
  for (const auto& d : designators) {
    if (!out.empty()) {
      out += ", ";
    }
    out += lead;
    out += num::runway_designator(d, language);
  }
  return out;
}

std::optional<ControllerResponse> answer_readback(const AerodromeController& c,
                                                  std::span<const llm::ReadbackElement> elements,
                                                  std::string_view callsign, AerodromeStation station) {
  std::size_t checked = 0;
  std::vector<WrongItem> wrong = wrong_elements(c, elements, checked);
  if (!wrong.empty()) {
    return incorrect_answer(c, callsign, station, std::move(wrong), true);
  }
  if (checked == 0) {
    return std::nullopt;
  }
  return reply(c, "readback-correct", callsign, station);
}

std::optional<ControllerResponse> readback_verdict(const AerodromeController& c,
                                                   std::span<const llm::ReadbackElement> elements,
                                                   std::string_view callsign, AerodromeStation station,
                                                   std::string_view transcript) {
  const auto judged = answer_readback(c, elements, callsign, station);
  ReadbackWords words = judge_readback_words(c, callsign, station, transcript, judged.has_value(), elements);
  if (words.wrong) {
    return std::move(words.wrong);
  }
  if (words.missing) {
    return std::move(words.missing);
  }
  if (!judged && words.heard) {
    return reply(c, "readback-correct", callsign, station);
  }
  return judged;
}

std::optional<ControllerResponse> check_readback(const AerodromeController& c, std::string_view callsign,
                                                 AerodromeStation station, std::string_view transcript) {
  if (!c.expected_readback.empty()) {
    std::vector<std::string> words = readback_words(transcript);
    for (auto& w : words) {
      w = normalise_designator(w);
    }
    for (const auto& [name, value] : c.expected_readback) {
      const std::vector<std::string> values =
          name == "hold_short" ? expected_holds(value) : std::vector<std::string>{value};
      for (const auto& one : values) {
        const std::string want = normalise_designator(one);
        if (want.empty()) {
          continue;  // nothing left to hear ("0", "00")
        }
        for (const auto& w : words) {
          if (w == want) {
            if (auto verdict = judge_readback_words(c, callsign, station, transcript, true); verdict.wrong) {
              return std::move(verdict.wrong);
            } else if (verdict.missing) {
              return std::move(verdict.missing);
            }
            return reply(c, "readback-correct", callsign, station);
          }
        }
      }
    }
    // No value heard as a word of its own: an item said with its word and
    // another value ("ground 121.7") is wrong all the same.
    if (auto verdict = judge_readback_words(c, callsign, station, transcript, false); verdict.wrong) {
      return std::move(verdict.wrong);
    } else if (verdict.missing) {
      return std::move(verdict.missing);
    } else if (verdict.heard) {
      return reply(c, "readback-correct", callsign, station);
    }
  }
  if (parse_radial_report(transcript)) {
    return position_and_readiness(c, callsign, station, transcript);
  }
  const auto names = taxiway_names(c);
  if (claim::read_claims(transcript, names).empty()) {
    return std::nullopt;
  }
  return position_and_readiness(c, callsign, station, transcript);
}

ControllerResponse say_again(const AerodromeController& c, std::string_view callsign,
                             std::span<const std::string> elements, AerodromeStation station) {
  ControllerResponse r = reply(c, "say-again", callsign, station);
  if (!elements.empty()) {
    r.slots["element"] = phraseology::alphabet::spell(elements.front(), c.language);
  }
  return r;
}

void expire_readback(AerodromeController& c, std::uint32_t tuned_khz) {
  if (c.expected_readback.empty()) {
    return;
  }
  const bool late = !c.readback_since || common::elapsed_s(c.view.now, *c.readback_since) > kReadbackWindow_s;
  const bool left = tuned_khz != 0 && c.readback_khz != 0 && tuned_khz != c.readback_khz;
  if (late || left) {
    c.expected_readback.clear();
    c.readback_since.reset();
  }
}

// A correct read-back leaves the items: the pilot may read the clearance back
// again, and that one is judged too.
void note_readback_answer(AerodromeController& c, const ControllerResponse& answer, std::uint32_t tuned_khz) {
  if (!answer.readback.empty()) {
    c.readback_khz = tuned_khz;
  }
}

}  // namespace avrel::atc::ground
