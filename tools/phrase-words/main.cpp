// phrase-words: reads lines "function<TAB>lang<TAB>region<TAB>input" on standard
// input and prints, for each, the words the function gives, or a line
// starting with "error:" when the input is refused. Several arguments are
// separated by "|"; "*" stands for the language or region of a function that
// takes none. Results with two parts print as "first|second".

#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/spoken.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/phraseology/weather.hpp>

#include <charconv>
#include <cstdint>
#include <expected>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace avrel::phraseology;

using Result = std::expected<std::string, std::string>;

struct Call {
  Language language;
  std::string_view region;
  std::vector<std::string_view> args;  // the input split at "|"
  std::string_view input;              // the whole input
};

struct Function {
  bool language;
  bool region;
  std::size_t min_args;  // split arguments needed (0: the input is taken whole)
  std::function<Result(const Call&)> run;
};

template <typename Int>
std::expected<Int, std::string> integer(std::string_view text) {
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(fmt::format("{} is not a whole number from {} to {}", text,
                                       std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
  }
  return value;
}

template <typename Int, typename F>
Result with_int(std::string_view text, F&& f) {
  auto v = integer<Int>(text);
  if (!v) return std::unexpected(v.error());
  return f(*v);
}

Result some(std::optional<std::string> value, std::string_view why) {
  if (!value) return std::unexpected(std::string(why));
  return std::move(*value);
}

Result some_view(std::optional<std::string_view> value, std::string_view why) {
  if (!value) return std::unexpected(std::string(why));
  return std::string(*value);
}

template <typename F>
Function lang_text(F f) {
  return {true, false, 0, [f](const Call& c) -> Result { return f(c.input, c.language); }};
}

template <typename F>
Function lang_region_text(F f) {
  return {true, true, 0, [f](const Call& c) -> Result { return f(c.input, c.region, c.language); }};
}

template <typename Int, typename F>
Function lang_int(F f) {
  return {true, false, 0, [f](const Call& c) { return with_int<Int>(c.input, [&](Int v) { return f(v, c.language); }); }};
}

std::map<std::string_view, Function> functions() {
  std::map<std::string_view, Function> m;
  // Spoken numbers.
  m["number::digit_words"] = lang_text([](std::string_view t, Language l) { return number::digit_words(t, l); });
  m["number::digit_word"] = lang_int<std::uint8_t>([](std::uint8_t v, Language l) { return std::string(number::digit_word(v, l)); });
  m["number::squawk"] = lang_int<std::uint16_t>(number::squawk);
  m["number::heading"] = lang_int<std::uint16_t>(number::heading);
  m["number::time_hhmm"] = lang_int<std::uint16_t>(number::time_hhmm);
  m["number::flight_level"] = lang_int<std::uint16_t>(number::flight_level);
  m["number::altimeter_inhg"] = {false, false, 0, [](const Call& c) {
                                   return with_int<std::uint16_t>(c.input, [](std::uint16_t v) { return number::altimeter_inhg(v); });
                                 }};
  m["number::qnh"] = lang_int<std::uint16_t>(number::qnh);
  m["number::distance_miles"] = lang_int<std::uint32_t>(number::distance_miles);
  m["number::grouped_words"] = lang_int<std::uint32_t>(number::grouped_words);
  m["number::feet"] = lang_int<std::uint32_t>(number::feet);
  m["number::visibility"] = lang_int<std::uint32_t>(number::visibility);
  m["number::wind"] = {true, false, 2, [](const Call& c) -> Result {
                         auto dir = integer<std::uint16_t>(c.args[0]);
                         auto speed = integer<std::uint16_t>(c.args[1]);
                         if (!dir) return std::unexpected(dir.error());
                         if (!speed) return std::unexpected(speed.error());
                         std::optional<std::uint16_t> gust;
                         if (c.args.size() > 2 && !c.args[2].empty()) {
                           auto g = integer<std::uint16_t>(c.args[2]);
                           if (!g) return std::unexpected(g.error());
                           gust = *g;
                         }
                         return number::wind(*dir, *speed, gust, c.language);
                       }};
  m["number::frequency"] = {true, false, 1, [](const Call& c) -> Result {
                              const bool point = c.args.size() > 1 && c.args[1] == "point";
                              if (c.args.size() > 1 && !point && c.args[1] != "decimal") {
                                return std::unexpected(fmt::format("{} is neither point nor decimal", c.args[1]));
                              }
                              return with_int<std::uint32_t>(c.args[0], [&](std::uint32_t khz) {
                                return number::frequency(khz, point, c.language);
                              });
                            }};
  m["number::runway_designator"] = lang_text(number::runway_designator);
  m["number::designator_words"] = lang_region_text(number::designator_words);
  m["number::clock_hour_word"] = lang_int<std::uint8_t>([](std::uint8_t v, Language l) { return std::string(number::clock_hour_word(v, l)); });
  m["number::spanish_cardinal"] = {false, false, 0, [](const Call& c) {
                                     return with_int<std::uint32_t>(c.input, [](std::uint32_t v) {
                                       return some(number::spanish_cardinal(v), "there are no cardinal words from 1000 up");
                                     });
                                   }};
  m["number::argentine_hundreds"] = lang_region_text(number::argentine_hundreds);
  // Alphabet and idents.
  m["alphabet::letter_word"] = {false, false, 0, [](const Call& c) -> Result {
                                  if (c.input.size() != 1) return std::unexpected("the input is not one character");
                                  return some(alphabet::letter_word(c.input[0]), "the character is not an ASCII letter");
                                }};
  m["alphabet::spell"] = lang_text(alphabet::spell);
  m["alphabet::spell_letters"] = {false, false, 0, [](const Call& c) -> Result { return alphabet::spell_letters(c.input); }};
  m["alphabet::spoken_fix_name"] = lang_text(alphabet::spoken_fix_name);
  m["alphabet::spoken_procedure_name"] = {true, false, 1, [](const Call& c) -> Result {
                                            std::vector<std::string> fixes(c.args.begin() + 1, c.args.end());
                                            return alphabet::spoken_procedure_name(c.args[0], fixes, c.language);
                                          }};
  // Callsigns and operators.
  const auto split_text = [](std::optional<operators::SplitCallsign> s) -> Result {
    if (!s) return std::unexpected("the text is not an airline callsign");
    return s->designator + "|" + s->rest;
  };
  m["operators::airline_telephony"] = {false, false, 0, [](const Call& c) {
                                         return some_view(operators::airline_telephony(c.input), "no airline has that designator");
                                       }};
  m["operators::split_airline_callsign"] = {false, false, 0, [split_text](const Call& c) {
                                              return split_text(operators::split_airline_callsign(c.input));
                                            }};
  m["operators::split_compact_callsign"] = {false, false, 0, [split_text](const Call& c) {
                                              return split_text(operators::split_compact_callsign(c.input));
                                            }};
  m["operators::parse_callsign"] = {false, false, 0, [](const Call& c) -> Result {
                                      const auto p = operators::parse_callsign(c.input);
                                      if (!p) return std::unexpected("the text is not a telephony callsign");
                                      return p->telephony + "|" + p->number;
                                    }};
  m["operators::telephony_with_number"] = {true, false, 2, [](const Call& c) -> Result {
                                             return operators::telephony_with_number(c.args[0], c.args[1], c.language);
                                           }};
  m["operators::spoken_airline_callsign"] = {true, false, 0, [](const Call& c) {
                                               return some(operators::spoken_airline_callsign(c.input, c.language),
                                                           "the text is not a callsign of a known airline");
                                             }};
  m["operators::spoken_callsign"] = lang_text(operators::spoken_callsign);
  m["operators::classify_callsign"] = {false, false, 0, [](const Call& c) -> Result {
                                         return std::string(operators::kind_name(operators::classify_callsign(c.input)));
                                       }};
  m["operators::is_airline_type"] = {false, false, 0, [](const Call& c) -> Result {
                                       return operators::is_airline_type(c.input) ? "true" : "false";
                                     }};
  m["operators::spoken_aircraft_type"] = lang_text(operators::spoken_aircraft_type);
  m["operators::abbreviated_callsign"] = {true, false, 0, [](const Call& c) {
                                            return some(operators::abbreviated_callsign(c.input, c.language),
                                                        "the registration has fewer than three letters and digits");
                                          }};
  // Speakable text.
  m["spoken::speakable_text"] = lang_text(spoken::speakable_text);
  m["spoken::for_synthesis"] = lang_text(spoken::for_synthesis);
  m["spoken::expand_abbreviation"] = {true, false, 0, [](const Call& c) {
                                        return some(spoken::expand_abbreviation(c.input, c.language), "the word is no abbreviation or unit");
                                      }};
  m["spoken::flight_level_word"] = {true, false, 0, [](const Call& c) {
                                      return some(spoken::flight_level_word(c.input, c.language), "the word is no flight level");
                                    }};
  // Vocabulary and weather.
  m["phraseology::station_name"] = lang_region_text(station_name);
  for (const auto& [name, fn] : std::initializer_list<std::pair<std::string_view, std::string (*)(std::string_view, Language)>>{
           {"phraseology::facility_word", facility_word},
           {"phraseology::compass_point_word", compass_point_word},
           {"phraseology::ground_location_word", ground_location_word},
           {"phraseology::activity_word", activity_word},
           {"phraseology::greeting_for_part_of_day", greeting_for_part_of_day},
           {"phraseology::controller_greeting", controller_greeting},
           {"phraseology::cancellation_phrase", cancellation_phrase},
           {"phraseology::cancel_target_phrase", cancel_target_phrase},
           {"phraseology::hold_entry_word", hold_entry_word},
           {"phraseology::glide_path_phrase", glide_path_phrase},
           {"phraseology::track_phrase", track_phrase},
           {"phraseology::approach_type_phrase", approach_type_phrase},
           {"phraseology::ils_category_phrase", ils_category_phrase},
           {"phraseology::side_word", side_word},
           {"phraseology::circuit_leg_phrase_default", circuit_leg_phrase_default},
           {"phraseology::traffic_position_phrase", traffic_position_phrase},
           {"phraseology::reason_phrase", reason_phrase},
           {"phraseology::runway_condition_phrase", runway_condition_phrase},
           {"phraseology::weather_group_phrase", weather_group_phrase}}) {
    m[name] = lang_text(fn);
  }
  m["phraseology::feet_above_below"] = lang_int<std::int32_t>(feet_above_below);
  m["phraseology::approach_minima_word"] = {false, false, 0, [](const Call& c) -> Result { return approach_minima_word(c.input); }};
  m["phraseology::surface_word"] = {true, false, 0, [](const Call& c) -> Result { return surface_word(c.language); }};
  m["phraseology::circuit_leg_phrase"] = lang_region_text(circuit_leg_phrase);
  m["phraseology::cloud_layer_phrase"] = {true, false, 1, [](const Call& c) -> Result {
                                            std::optional<std::int32_t> height;
                                            if (c.args.size() > 1 && !c.args[1].empty()) {
                                              auto h = integer<std::int32_t>(c.args[1]);
                                              if (!h) return std::unexpected(h.error());
                                              height = *h;
                                            }
                                            std::optional<std::string_view> type;
                                            if (c.args.size() > 2 && !c.args[2].empty()) type = c.args[2];
                                            return cloud_layer_phrase(c.args[0], height, type, c.language);
                                          }};
  m["phraseology::region_for_airport"] = {false, false, 0, [](const Call& c) -> Result {
                                            return std::string(region_for_airport(c.input));
                                          }};
  return m;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

Result run_line(const std::map<std::string_view, Function>& table, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = split(line, '\t');
  if (fields.size() < 3) return std::unexpected("expected function<TAB>lang<TAB>region<TAB>input");
  const auto it = table.find(fields[0]);
  if (it == table.end()) return std::unexpected(fmt::format("no function named {}", fields[0]));
  const Function& fn = it->second;
  Call call{Language::English, fields[2], {}, {}};
  if (fields.size() > 3) {
    // The input is everything after the third tab, tabs included.
    const std::size_t start = fields[0].size() + fields[1].size() + fields[2].size() + 3;
    call.input = line.substr(start);
  }
  if (fn.language) {
    if (fields[1] == "en") {
      call.language = Language::English;
    } else if (fields[1] == "es") {
      call.language = Language::Spanish;
    } else {
      return std::unexpected(fmt::format("{} needs the language en or es, not {}", fields[0], fields[1]));
    }
  }
  if (fn.region && fields[2] == "*") return std::unexpected(fmt::format("{} needs a region", fields[0]));
  if (fn.min_args > 0) {
    call.args = split(call.input, '|');
    if (call.args.size() < fn.min_args) {
      return std::unexpected(fmt::format("{} needs {} arguments separated by |", fields[0], fn.min_args));
    }
  }
  return fn.run(call);
}

}  // namespace

int main() {
  const auto table = functions();
  std::string line;
  while (std::getline(std::cin, line)) {
    const Result r = run_line(table, line);
    if (r) {
      fmt::print("{}\n", *r);
    } else {
      fmt::print("error: {}\n", r.error());
    }
  }
  return 0;
}
