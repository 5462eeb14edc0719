// The instructor's radio calls for the pilot, the controller's side: the
// vocabulary they share, the pilot's call as slots and as an Intent, and a
// relayed request read as a call.

#include <avrel/common/json/value.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/common/text.hpp>
#include <avrel/core/responder/radio_call.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace avrel::core::responder::radio_call {
namespace {

namespace json = avrel::common::json;
using llm::IntentKind;
using phraseology::Language;

char upper_ascii(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char lower_ascii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper_ascii(x) == upper_ascii(y); });
}

bool blank(std::string_view s) { return common::text::trim_white_space(s).empty(); }

// The word the pilot says for an approach kind.
std::string approach_said(std::string_view kind, Language language) {
  if (kind == "rnav") return "RNAV";
  if (kind == "ils") return "ILS";
  if (kind == "loc") return language == Language::Spanish ? "localizador" : "localizer";
  if (kind == "vor") return "VOR";
  if (kind == "ndb") return "NDB";
  return "visual";
}

Request make_request(DelegatedRequest request) { return Request{std::make_unique<DelegatedRequest>(std::move(request))}; }

Request request_of(DelegatedKind kind) {
  DelegatedRequest r;
  r.kind = kind;
  return make_request(std::move(r));
}

const char* kind_tag(DelegatedKind kind) {
  switch (kind) {
    case DelegatedKind::RadioCheck: return "radio_check";
    case DelegatedKind::Startup: return "request_startup";
    case DelegatedKind::Taxi: return "request_taxi";
    case DelegatedKind::ReadyForDeparture: return "request_takeoff";
    case DelegatedKind::Inbound: return "request_landing";
    case DelegatedKind::Downwind:
    case DelegatedKind::Final:
    case DelegatedKind::PositionReport: return "report_position";
    case DelegatedKind::TrafficInformation: return "request_traffic";
    case DelegatedKind::Qnh:
    case DelegatedKind::Wind: return "request_weather";
    case DelegatedKind::Clearance: return "request_clearance";
    case DelegatedKind::TouchAndGo: return "request_touch_and_go";
    case DelegatedKind::LevelChange: return "request_level_change";
    case DelegatedKind::Vacated: return "report_vacated";
    case DelegatedKind::RunwayCrossing: return "request_runway_crossing";
    case DelegatedKind::ZoneTransit:
    case DelegatedKind::Entry: return "request_zone_transit";
    case DelegatedKind::CloseFlightPlan: return "flight_plan";
    case DelegatedKind::Approach: return "request_approach";
    case DelegatedKind::Pushback: return "request_pushback";
    case DelegatedKind::Deicing: return "request_deicing";
    case DelegatedKind::Squawk: return "request_squawk";
    case DelegatedKind::FrequencyChange: return "frequency_change";
    case DelegatedKind::RequestCancel: return "cancel";
    case DelegatedKind::SayAgain: return "say_again";
    case DelegatedKind::Wilco:
    case DelegatedKind::Roger: return "acknowledge";
  }
  return "acknowledge";
}

// Outside words that are not well-formed UTF-8 keep their readable part: the
// Intent's JSON form must read back, and the reader refuses broken text.
std::string well_formed(std::string_view s) { return common::text::replace_invalid(s); }

json::Value text_or_null(const std::optional<std::string>& v) {
  return v ? json::Value(well_formed(*v)) : json::Value(nullptr);
}

template <class N>
json::Value number_or_null(const std::optional<N>& v) {
  return v ? json::Value::u64(static_cast<std::uint64_t>(*v)) : json::Value(nullptr);
}

json::Object intent_fields(const DelegatedRequest& r) {
  json::Object o;
  o.emplace_back("kind", json::Value(kind_tag(r.kind)));
  switch (r.kind) {
    case DelegatedKind::Downwind: o.emplace_back("position", json::Value("downwind")); break;
    case DelegatedKind::Final: o.emplace_back("position", json::Value("final")); break;
    case DelegatedKind::Qnh: o.emplace_back("what", json::Value("qnh")); break;
    case DelegatedKind::Wind: o.emplace_back("what", json::Value("wind")); break;
    case DelegatedKind::Clearance: o.emplace_back("destination", text_or_null(r.destination)); break;
    case DelegatedKind::LevelChange: o.emplace_back("altitude_ft", number_or_null(r.altitude_ft)); break;
    case DelegatedKind::RunwayCrossing: o.emplace_back("runway", text_or_null(r.runway)); break;
    case DelegatedKind::CloseFlightPlan: o.emplace_back("action", json::Value("close")); break;
    case DelegatedKind::Approach:
      o.emplace_back("approach", text_or_null(r.approach_kind));
      o.emplace_back("runway", text_or_null(r.runway));
      break;
    case DelegatedKind::Pushback:
      o.emplace_back("power_back", json::Value(false));
      o.emplace_back("with_startup", json::Value(r.with_startup));
      break;
    case DelegatedKind::Deicing: o.emplace_back("again", json::Value(r.again)); break;
    case DelegatedKind::Entry:
      o.emplace_back("entry", json::Value(true));
      o.emplace_back("radial", number_or_null(r.radial));
      break;
    case DelegatedKind::RequestCancel: o.emplace_back("what", text_or_null(r.cancel_target)); break;
    default: break;
  }
  return o;
}

template <class K>
const K* body(const llm::Intent& intent) {
  return intent.get_if<K>();
}

template <class S>
std::optional<std::string> slot_text(const S& slot) {
  if (!slot || blank(slot->value)) return std::nullopt;
  return slot->value;
}

std::string lower_text(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
  return out;
}

// The two readings differ only in what the first has at hand.
struct FirstReading {
  std::optional<std::string_view> last_message_id;
  AtcResponder* responder = nullptr;
};

RequestReading classify(const llm::Intent& intent, const AerodromeSituation& situation,
                        const std::optional<FirstReading>& first) {
  const auto runway_of = [&situation](const llm::OptText& slot) -> std::optional<std::string> {
    if (!slot) return std::nullopt;
    return runway_in_text(slot->value, situation.runways);
  };
  switch (intent.kind()) {
    case IntentKind::request_taxi: return request_of(DelegatedKind::Taxi);
    case IntentKind::request_takeoff: {
      const auto& slot = body<llm::RequestTakeoff>(intent)->runway;
      if (!slot) return request_of(DelegatedKind::ReadyForDeparture);
      auto runway = runway_of(slot);
      if (!runway) return MissingDetail{MISSING_TAKEOFF_RUNWAY};
      DelegatedRequest r;
      r.kind = DelegatedKind::ReadyForDeparture;
      r.runway = std::move(runway);
      return make_request(std::move(r));
    }
    case IntentKind::report_holding_short: return request_of(DelegatedKind::ReadyForDeparture);
    case IntentKind::request_landing:
    case IntentKind::request_join:
      if (situation.on_ground) return Unsupported{};
      return request_of(DelegatedKind::Inbound);
    case IntentKind::readback: return Readback{};
    case IntentKind::report_position: {
      const auto& slot = body<llm::ReportPosition>(intent)->position;
      const std::string position = slot ? lower_text(slot->value) : std::string();
      if (position.find("final") != std::string::npos) return request_of(DelegatedKind::Final);
      if (position.find("viento") != std::string::npos || position.find("downwind") != std::string::npos) {
        return request_of(DelegatedKind::Downwind);
      }
      if (situation.on_ground) return MissingDetail{MISSING_POSITION};
      if (std::isfinite(situation.distance_to_field_nm) && situation.distance_to_field_nm > 0.0) {
        return request_of(DelegatedKind::PositionReport);
      }
      return MissingDetail{MISSING_POSITION};
    }
    case IntentKind::frequency_change: return request_of(DelegatedKind::FrequencyChange);
    case IntentKind::request_startup: return request_of(DelegatedKind::Startup);
    case IntentKind::request_clearance: {
      const auto destination = slot_text(body<llm::RequestClearance>(intent)->destination);
      if (!destination) return request_of(DelegatedKind::Clearance);
      if (first && first->responder != nullptr) {
        const auto place = aerodrome_named(*first->responder, *destination);
        if (place && !place->first.empty()) {
          DelegatedRequest r;
          r.kind = DelegatedKind::Clearance;
          r.destination = place->first;
          return make_request(std::move(r));
        }
      }
      return UnresolvedPlace{*destination};
    }
    case IntentKind::request_traffic: return request_of(DelegatedKind::TrafficInformation);
    case IntentKind::radio_check: return request_of(DelegatedKind::RadioCheck);
    case IntentKind::acknowledge:
      if (first && first->last_message_id &&
          pilot_reply_for_message(*first->last_message_id, false).kind == PilotReplyKind::ReportLater) {
        return request_of(DelegatedKind::Wilco);
      }
      return request_of(DelegatedKind::Roger);
    case IntentKind::report_vacated: return request_of(DelegatedKind::Vacated);
    case IntentKind::request_touch_and_go: return request_of(DelegatedKind::TouchAndGo);
    case IntentKind::request_level_change: {
      const auto& slot = body<llm::RequestLevelChange>(intent)->altitude_ft;
      if (!slot || slot->value < 500 || slot->value > 60000) return MissingDetail{MISSING_LEVEL};
      DelegatedRequest r;
      r.kind = DelegatedKind::LevelChange;
      r.altitude_ft = static_cast<std::uint32_t>(slot->value);
      return make_request(std::move(r));
    }
    case IntentKind::flight_plan: {
      const auto& action = body<llm::FlightPlan>(intent)->action;
      if (action && action->value == "close") return request_of(DelegatedKind::CloseFlightPlan);
      return Unsupported{};
    }
    case IntentKind::request_pushback: {
      const auto* p = body<llm::RequestPushback>(intent);
      if (p->power_back && p->power_back->value) return Unsupported{};
      DelegatedRequest r;
      r.kind = DelegatedKind::Pushback;
      r.with_startup = p->with_startup && p->with_startup->value;
      return make_request(std::move(r));
    }
    case IntentKind::request_deicing: {
      const auto& again = body<llm::RequestDeicing>(intent)->again;
      DelegatedRequest r;
      r.kind = DelegatedKind::Deicing;
      r.again = again && again->value;
      return make_request(std::move(r));
    }
    case IntentKind::request_runway_crossing: {
      auto runway = runway_of(body<llm::RequestRunwayCrossing>(intent)->runway);
      if (!runway) return MissingDetail{MISSING_CROSSING_RUNWAY};
      DelegatedRequest r;
      r.kind = DelegatedKind::RunwayCrossing;
      r.runway = std::move(runway);
      return make_request(std::move(r));
    }
    case IntentKind::request_zone_transit: {
      const auto* z = body<llm::RequestZoneTransit>(intent);
      const bool entry = z->entry && z->entry->value;
      if (entry && z->radial && z->radial->value >= 1 && z->radial->value <= 360 && !situation.on_ground) {
        DelegatedRequest r;
        r.kind = DelegatedKind::Entry;
        r.radial = z->radial->value;
        return make_request(std::move(r));
      }
      if (situation.on_ground) return Unsupported{};
      return request_of(DelegatedKind::ZoneTransit);
    }
    case IntentKind::request_approach: {
      const auto* a = body<llm::RequestApproach>(intent);
      const auto kind = a->approach ? approach_kind_word(a->approach->value) : std::nullopt;
      std::optional<std::string_view> runway;
      if (a->runway) runway = a->runway->value;
      auto choice = choose_approach_runway(kind ? std::optional<std::string_view>(*kind) : std::nullopt, runway,
                                           false, situation);
      if (auto* request = std::get_if<Request>(&choice)) return std::move(*request);
      return std::get<MissingDetail>(choice);
    }
    case IntentKind::request_weather: {
      const auto& what = body<llm::RequestWeather>(intent)->what;
      if (what && what->value == "qnh") return request_of(DelegatedKind::Qnh);
      if (what && what->value == "wind") return request_of(DelegatedKind::Wind);
      return Unsupported{};
    }
    case IntentKind::request_squawk: return request_of(DelegatedKind::Squawk);
    case IntentKind::cancel: {
      const auto& what = body<llm::Cancel>(intent)->what;
      if (what && (what->value == "request" || what->value == "approach" || what->value == "emergency")) {
        DelegatedRequest r;
        r.kind = DelegatedKind::RequestCancel;
        r.cancel_target = what->value;
        return make_request(std::move(r));
      }
      return Unsupported{};
    }
    case IntentKind::say_again: return request_of(DelegatedKind::SayAgain);
    case IntentKind::urgency:
    case IntentKind::emergency: return Emergency{};
    case IntentKind::unrecognised: return Unrecognised{};
    default: return Unsupported{};
  }
}

}  // namespace

// --- Vocabulary --------------------------------------------------------------------

std::optional<std::string> runway_in_text(std::string_view text, std::span<const std::string> runways) {
  std::string kept;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) kept.push_back(upper_ascii(c));
  }
  std::string_view rest = kept;
  for (std::string_view word : {std::string_view("PISTA"), std::string_view("RUNWAY"), std::string_view("RWY")}) {
    while (rest.starts_with(word)) rest.remove_prefix(word.size());
  }
  const auto [digits, others] = radio_intent::vocabulary::split_letters_digits(rest);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char d : digits) {
    value = value * 10 + static_cast<unsigned>(d - '0');
    if (value > 255) return std::nullopt;
  }
  const std::string designator = (value < 10 ? "0" : "") + std::to_string(value) + others;
  for (const auto& runway : runways) {
    if (equal_ignoring_case(runway, designator)) return runway;
  }
  return std::nullopt;
}

std::optional<std::string> approach_kind_word(std::string_view text) {
  const std::string t = lower_text(common::text::trim_white_space(text));
  if (t == "ils") return "ils";
  if (t == "loc" || t == "localizer" || t == "localiser" || t == "localizador") return "loc";
  if (t == "vor" || t == "vor/dme" || t == "vor dme") return "vor";
  if (t == "ndb") return "ndb";
  if (t == "rnav" || t == "rnp" || t == "gps" || t == "gnss") return "rnav";
  if (t == "visual") return "visual";
  return std::nullopt;
}

ApproachChoice choose_approach_runway(std::optional<std::string_view> kind, std::optional<std::string_view> runway,
                                      bool in_sight, const AerodromeSituation& situation) {
  if (!kind) return MissingDetail{MISSING_APPROACH};
  std::optional<std::string> named;
  if (runway) {
    named = runway_in_text(*runway, situation.runways);
    if (!named) return MissingDetail{MISSING_APPROACH};
  }
  const auto chosen = [&](std::optional<std::string> rwy) {
    DelegatedRequest r;
    r.kind = DelegatedKind::Approach;
    r.approach_kind = std::string(*kind);
    r.runway = std::move(rwy);
    r.in_sight = in_sight;
    return make_request(std::move(r));
  };
  if (*kind == "visual") return chosen(named);
  std::vector<std::string> candidates;
  for (const auto& [approach_kind, approach_runway] : situation.approaches) {
    if (approach_kind != *kind && !(*kind == "loc" && approach_kind == "ils")) continue;
    if (auto found = runway_in_text(approach_runway, situation.runways)) candidates.push_back(std::move(*found));
  }
  if (named) {
    if (std::find(candidates.begin(), candidates.end(), *named) != candidates.end()) return chosen(named);
    return MissingDetail{MISSING_APPROACH};
  }
  if (candidates.empty()) return MissingDetail{MISSING_APPROACH};
  if (std::find(candidates.begin(), candidates.end(), situation.runway_in_use) != candidates.end()) {
    return chosen(situation.runway_in_use);
  }
  if (std::all_of(candidates.begin(), candidates.end(), [&](const std::string& c) { return c == candidates[0]; })) {
    return chosen(candidates[0]);
  }
  return MissingDetail{MISSING_APPROACH};
}

std::string approaches_text(const AerodromeSituation& situation, Language language) {
  std::string out;
  for (const auto& [kind, runway] : situation.approaches) {
    if (!out.empty()) out += ", ";
    out += approach_said(kind, language) + " " + runway;
  }
  return out;
}

PilotReply pilot_reply_for_message(std::string_view id, bool readback_asked) {
  const auto readback = [](std::string_view template_id) {
    return PilotReply{PilotReplyKind::ReadbackWith, std::string(template_id)};
  };
  if (id == "say-again" || id == "say-request") return {PilotReplyKind::RepeatRequest, {}};
  if (id == "qnh-report" || id == "qnh-update") return readback("pilot-readback-qnh");
  if (id == "squawk-verify" || id == "squawk-assigned" || id == "squawk-instruction") {
    return readback("pilot-readback-squawk");
  }
  if (id == "taxi-clearance") return readback("pilot-readback-taxi");
  if (id == "startup-approved") return readback("pilot-readback-startup");
  if (id == "circuit-sequence") return readback("pilot-readback-sequence");
  if (id == "takeoff-clearance") return readback("pilot-readback-takeoff");
  if (id == "landing-clearance") return readback("pilot-readback-landing");
  if (id == "report-position") return {PilotReplyKind::ReportPosition, {}};
  if (id == "report-leg" || id == "report-dme" || id == "report-passing" || id == "report-instruction") {
    return {PilotReplyKind::ReportLater, {}};
  }
  if (id == "say-level") return {PilotReplyKind::ReportLevel, {}};
  if (id == "priority-say-reason" || id == "flight-plan-go-ahead" || id == "approach-unavailable" ||
      id == "deviation-say-direction") {
    return {PilotReplyKind::PilotAnswers, {}};
  }
  return {readback_asked ? PilotReplyKind::GenericReadback : PilotReplyKind::NothingOwed, {}};
}

llm::Intent intent_from_radio_intent(const DelegatedRequest& request, std::string_view callsign) {
  const json::Value object = json::Value::object(intent_fields(request));
  auto read = llm::intent::intent_from_buffered_content(object);
  if (!read) return llm::Intent{};
  if (read->kind() == IntentKind::unrecognised) return std::move(*read);
  json::Value form = llm::intent::read_intent_fields(*read);
  form.set("callsign", json::Value::object({{"confidence", json::Value::f64(1.0)}, {"value", json::Value(well_formed(callsign))}}));
  auto with_callsign = llm::intent::intent_from_buffered_content(form);
  return with_callsign ? std::move(*with_callsign) : std::move(*read);
}

RequestReading classify_pilot_request(const llm::Intent& intent, const AerodromeSituation& situation,
                                      std::optional<std::string_view> last_message_id, AtcResponder& responder) {
  return classify(intent, situation, FirstReading{last_message_id, &responder});
}

RequestReading classify_fallback_request(const llm::Intent& intent, const AerodromeSituation& situation) {
  return classify(intent, situation, std::nullopt);
}

// --- The pilot's call ------------------------------------------------------------------

atc::TextMap render_delegated_call(const DelegatedRequest& request, const AerodromeSituation& situation,
                                   std::string_view aircraft_words, Language language) {
  using K = DelegatedKind;
  const K kind = request.kind;
  atc::TextMap slots;
  slots["station"] = situation.station;
  slots["callsign"] = blank(situation.spoken_callsign)
                          ? phraseology::operators::spoken_callsign(situation.callsign, language)
                          : situation.spoken_callsign;

  std::optional<std::string> runway;
  switch (kind) {
    case K::ReadyForDeparture:
    case K::TouchAndGo: runway = request.runway ? request.runway : std::optional(situation.runway_in_use); break;
    case K::Downwind:
    case K::Final: runway = situation.runway_in_use; break;
    case K::RunwayCrossing:
    case K::Approach: runway = request.runway; break;
    default: break;
  }
  if (runway && !blank(*runway)) slots["runway"] = phraseology::number::runway_designator(*runway, language);

  const bool first_call_kind = kind == K::Startup || kind == K::Taxi || kind == K::Inbound || kind == K::Pushback;
  if (first_call_kind && !aircraft_words.empty() && situation.first_contact) {
    slots["aircraft"] = std::string(aircraft_words);
  }
  if (kind == K::Approach) {
    if (request.approach_kind) slots["approach"] = approach_said(*request.approach_kind, language);
    if (request.in_sight) slots["in_sight"] = "1";
  }
  if (kind == K::Pushback && request.with_startup) slots["startup"] = "1";
  if (kind == K::Deicing && request.again) slots["again"] = "1";
  // The information is claimed only when the pilot heard it; otherwise the controller gives it.
  if (first_call_kind && situation.atis_letter && situation.atis_heard) {
    const char letter = *situation.atis_letter;
    slots["atis"] = phraseology::alphabet::letter_word(letter).value_or(std::string(1, letter));
  }

  const auto position_slots = [&] {
    if (situation.on_ground) return;
    if (situation.direction_from_field && situation.distance_to_field_nm >= 1.0) {
      const auto miles = std::clamp(common::saturating_cast<std::uint32_t>(std::round(situation.distance_to_field_nm)),
                                    1U, 999U);
      slots["distance"] = phraseology::number::distance_miles(miles, language);
      slots["direction"] = phraseology::compass_point_word(*situation.direction_from_field, language);
    }
    if (std::isfinite(situation.altitude_ft) && situation.altitude_ft > 0.0) {
      const auto hundreds = common::saturating_cast<std::uint32_t>(std::round(situation.altitude_ft / 100.0));
      const auto feet = std::clamp(hundreds, 1U, 600U) * 100U;
      slots["altitude"] = phraseology::number::feet(feet, language);
    }
  };

  switch (kind) {
    case K::ReadyForDeparture:
      // Where we are, so that the tower need not ask before it clears the take-off.
      if (situation.ground_position) {
        slots["position"] = atc::claim::position_said(*situation.ground_position, language);
      }
      break;
    case K::Startup:
    case K::Taxi:
    case K::Clearance:
      // Where we are, so that Ground need not ask before it clears the taxi.
      if (kind == K::Taxi && situation.ground_position) {
        slots["position"] = atc::claim::position_said(*situation.ground_position, language);
      }
      if (request.destination) {
        slots["destination"] = *request.destination;
      } else if (situation.plan_destination) {
        slots["destination"] = situation.plan_destination->second;
      } else if (kind != K::Clearance && request.local_flight) {
        slots["local"] = "1";
      }
      break;
    case K::LevelChange:
      if (request.altitude_ft) {
        const std::uint32_t target = std::clamp<std::uint32_t>(*request.altitude_ft, 100U, 60000U);
        slots["altitude"] = phraseology::number::feet(target, language);
        if (situation.altitude_ft <= static_cast<double>(target)) {
          slots["climb"] = "1";
        } else {
          slots["descend"] = "1";
        }
      }
      break;
    case K::Entry:
      if (request.radial) {
        std::string digits = std::to_string(*request.radial);
        while (digits.size() < 3) digits.insert(digits.begin(), '0');
        slots["radial"] = phraseology::number::digit_words(digits, language);
        if (request.radial_navaid) slots["navaid"] = phraseology::alphabet::spell(*request.radial_navaid, language);
      }
      position_slots();
      break;
    case K::Inbound:
    case K::ZoneTransit:
    case K::PositionReport: position_slots(); break;
    case K::RequestCancel: {
      std::string item = phraseology::cancel_target_phrase(request.cancel_target.value_or(""), language);
      if (!item.empty()) slots["item"] = std::move(item);
      break;
    }
    default: break;
  }
  return slots;
}

}  // namespace avrel::core::responder::radio_call
