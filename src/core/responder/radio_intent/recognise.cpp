// Reading the pilot's intercom request: is a transmission asked for, to which
// facility, about what, and with which details.

#include <avrel/core/responder/radio_intent.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tables.hpp"

namespace avrel::core::responder::radio_intent {
namespace {

// Reads one transmission by testing its normalised form against the phrase tables. recognise
// settles question, relay and station on the full text, then cuts out the ground station's name
// and reads topic, runway, altitude, approach and radial from what is left. Destination, local
// flight and navaid are read from the words as given. topic_of is a ladder in which the first
// match wins, so moving a step changes what overlapping phrases mean; the reply functions call it
// too.
bool has(std::string_view n, PhraseTable t) noexcept { return contains_any(n, t); }

std::string ascii_lower(std::string_view w) {
  std::string out(w);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The navaid of a radial: the first word of two or three letters among the
// six after the first "radial", fillers and number words passed over.
std::optional<std::string> navaid_after_radial(std::string_view words) {
  const auto all = detail::split_words(words);
  const auto at = std::find_if(all.begin(), all.end(), [](std::string_view w) { return ascii_lower(w) == "radial"; });
  if (at == all.end()) return std::nullopt;
  std::size_t looked = 0;
  // Passed-over words count towards the six. In "radial 090 del vor EZE", "090" fails the letter
  // test, "del" and "vor" are fillers, and the fourth word gives "EZE".
  for (auto it = at + 1; it != all.end() && looked < 6; ++it, ++looked) {
    const std::string_view w = *it;
    if (w.size() < 2 || w.size() > 3) continue;
    if (!std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; })) {
      continue;
    }
    const std::string lower = ascii_lower(w);
    if (is_number_word(lower) || std::find(table::radial_fillers.begin(), table::radial_fillers.end(), lower) !=
                                     table::radial_fillers.end()) {
      continue;
    }
    std::string upper(w);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  return std::nullopt;
}

// The scan resumes after the inserted text, so a replacement is not searched again. `from` must
// not be empty, or the loop would not end.
void replace_every(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

namespace detail {
// Needs both a verb and something to cancel, though not side by side. A bare "cancela" gives false
// and is left to is_cancel_request.
bool cancels_something(std::string_view n) noexcept {
  return has(n, table::cancel_verbs) &&
         (has(n, table::emergency_or_priority) || has(n, table::approach_words) || has(n, table::request_words));
}
}  // namespace detail

bool asks_squawk(std::string_view n) noexcept {
  // The veto must come first: "el codigo oaci" also holds "el codigo", which squawk_code_words
  // would accept.
  if (has(n, table::squawk_not)) return false;
  return has(n, table::squawk_words) || has(n, table::squawk_code_words);
}

bool asks_pushback(std::string_view n) noexcept {
  if (has(n, table::pushback_not)) return false;
  return has(n, table::pushback_words);
}

bool asks_deicing(std::string_view n) noexcept {
  if (has(n, table::own_ice_protection)) return false;
  return has(n, table::deicing_words);
}

// Has three results: no approach, an approach with its kind, or an approach with an empty kind.
// Phrases of an approach already being flown veto everything. A strong kind word counts alone, a
// weak one only beside an approach word or straight after an article, so "la vor" gives "vor".
std::optional<ApproachAsked> approach_kind_in(std::string_view n) {
  if (has(n, table::approach_under_way)) return std::nullopt;
  const bool approach_word = has(n, table::approach_word);
  for (const auto& k : table::approach_kind_words) {
    if (!contains_phrase(n, k.word)) continue;
    bool after_article = false;
    for (std::string_view article : table::approach_articles) {
      const std::string pair = std::string(article) + " " + std::string(k.word);
      if (contains_phrase(n, pair)) {
        after_article = true;
        break;
      }
    }
    if (k.strong || approach_word || after_article) return ApproachAsked{std::string(k.kind)};
  }
  // Tested after the kinds, otherwise "una aproximacion visual" would lose its "visual".
  if (has(n, table::approach_without_kind)) return ApproachAsked{};
  return std::nullopt;
}

RequestTopic topic_of(std::string_view n) {
  using T = RequestTopic;
  // Must precede the inbound step, whose "a la vista" would turn seen traffic into an arrival.
  if (has(n, table::traffic_in_sight)) return T::NoTopic;
  // Before the emergency step, as "cancela la emergencia" also names an emergency.
  if (detail::cancels_something(n)) return T::RequestCancel;
  if (has(n, table::emergency_topic)) return T::Emergency;
  if (has(n, table::readback_topic)) return T::Readback;
  if (has(n, table::say_again_topic)) return T::SayAgain;
  // Before the acknowledgements: "que si nos escuchan" also holds "que si".
  if (has(n, table::radio_check_topic)) return T::RadioCheck;
  if (has(n, table::acknowledge_topic)) return T::Acknowledge;
  if (asks_squawk(n)) return T::Squawk;
  if (has(n, table::frequency_change_topic)) return T::FrequencyChange;
  if (has(n, table::close_plan_topic)) return T::CloseFlightPlan;
  if (asks_pushback(n)) return T::Pushback;
  if (asks_deicing(n)) return T::Deicing;
  if (has(n, table::startup_topic)) return T::Startup;
  if (has(n, table::touch_and_go_topic)) return T::TouchAndGo;
  if (has(n, table::runway_crossing_topic)) return T::RunwayCrossing;
  if (has(n, table::zone_transit_topic)) return T::ZoneTransit;
  // Without a radial, "ingresar" falls through to the inbound step.
  if (has(n, table::entry_words) && radial_in(n)) return T::Entry;
  if (approach_kind_in(n)) return T::Approach;
  if (has(n, table::downwind_topic)) return T::Downwind;
  if (has(n, table::final_topic)) return T::Final;
  if (has(n, table::vacated_topic)) return T::Vacated;
  if (has(n, table::position_topic)) return T::PositionReport;
  const bool level_change = has(n, table::level_change_words);
  if (has(n, table::position_at_topic) && !level_change && altitude_in_words(n)) return T::PositionReport;
  if (level_change) return T::LevelChange;
  if (has(n, table::level_words) && altitude_in_words(n)) return T::LevelChange;
  if (has(n, table::inbound_topic)) return T::Inbound;
  if (has(n, table::taxi_topic)) return T::Taxi;
  if (has(n, table::clearance_topic) && !has(n, table::clearance_not_takeoff)) return T::Clearance;
  if (has(n, table::ready_topic)) return T::ReadyForDeparture;
  if (has(n, table::traffic_topic)) return T::TrafficInformation;
  if (has(n, table::qnh_topic)) return T::Qnh;
  if (has(n, table::wind_topic)) return T::Wind;
  if (has(n, table::destination_topic_leads) && destination_words(n)) return T::Destination;
  if (has(n, table::runway_mention)) return T::RunwayMention;
  return T::NoTopic;
}

RadioIntent recognise(std::string_view words) {
  RadioIntent out;
  std::string_view trimmed = words;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())) != 0) {
    trimmed.remove_suffix(1);
  }
  // Taken from the raw words, since normalising turns the question mark into a blank.
  const bool ends_with_question = !trimmed.empty() && trimmed.back() == '?';
  const std::string n = normalise_words(words);

  const bool request_verb = has(n, table::request_verbs);
  bool relay = has(n, table::relay);
  if (!relay && request_verb) {
    relay = has(n, table::facilities) || has(n, table::addressees);
  }

  const bool polite = has(n, table::polite_requests);
  // A question phrase outranks even a relay phrase, while an obligation counts only without one. A
  // final question mark is ignored after a polite form, so "podes pedir rodaje?" stays a request.
  if (has(n, table::questions)) {
    out.is_question = true;
  } else if (relay) {
    out.is_question = ends_with_question && !polite;
  } else if (has(n, table::obligations)) {
    out.is_question = true;
  } else {
    out.is_question = ends_with_question && !polite;
  }

  if (has(n, table::tower_words)) {
    out.station = 0;
    out.facility_named = true;
  } else if (has(n, table::rodaje_station)) {
    out.station = 1;
    out.facility_named = true;
  } else {
    out.station = has(n, table::ground_words) ? 1 : 2;
    out.facility_named = has(n, table::facilities);
  }

  // "pasá a rodaje": the station's name, not a taxi request.
  std::string r = n;
  // One blank is put back, so the neighbouring words stay apart and the text keeps its blank at
  // each end.
  replace_every(r, " a rodaje ", " ");
  replace_every(r, " con rodaje ", " ");

  out.topic = topic_of(r);

  const bool weak = has(n, table::transmit_words) || (out.facility_named && !ends_with_question);
  if (out.is_question) {
    out.transmit = 0;
  } else if (relay || (request_verb && out.topic != RequestTopic::NoTopic)) {
    out.transmit = 2;
  } else {
    out.transmit = weak ? 1 : 0;
  }

  out.runway = runway_designator_in(r);
  out.altitude_ft = altitude_in_words(r);
  out.destination = destination_words(words);
  out.local_flight = radio_call::is_local_flight(words);
  if (auto approach = approach_kind_in(r)) out.approach_kind = std::move(approach->kind);
  out.in_sight = has(n, table::in_sight);
  out.startup_words = has(n, table::startup);
  out.again_words = has(n, table::again);
  out.radial = radial_in(r);
  out.radial_navaid = navaid_after_radial(words);

  // The first target wins: "cancela el pedido de prioridad" gives "emergency", although "pedido"
  // is there too.
  if (has(r, table::cancel_verbs)) {
    if (has(r, table::emergency_or_priority)) out.cancel_target = "emergency";
    else if (has(r, table::approach_words)) out.cancel_target = "approach";
    else if (has(r, table::request_words)) out.cancel_target = "request";
  }
  return out;
}

}  // namespace avrel::core::responder::radio_intent
