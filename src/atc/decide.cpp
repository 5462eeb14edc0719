// The dispatcher: one classified pilot call to at most one answer.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/clearance.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>

#include <algorithm>
#include <array>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

// Farther than this from the aerodrome an aircraft is not yet in its circuit.
constexpr double kOutsideCircuitNm = 4.0;
// A leg named this soon after the joining instruction is its read-back, also
// inside the circuit: the aircraft cannot have flown to the leg yet.
constexpr double kJoinReadbackS = 30.0;
using llm::IntentKind;

constexpr std::array<std::string_view, 30> kAlphabetWords = {
    "alfa",   "alpha",   "bravo",  "charlie", "delta",  "echo",    "eco",     "foxtrot", "golf",    "hotel",
    "india",  "juliett", "juliet", "kilo",    "lima",   "mike",    "november", "oscar",  "papa",    "quebec",
    "romeo",  "sierra",  "tango",  "uniform", "victor", "whiskey", "whisky",  "xray",    "yankee",  "zulu"};

bool names_information(std::string_view transcript) {
  const auto words = text::split_ws(claim::normalise(transcript));
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != "information" && words[i] != "informacion") {
      continue;
    }
    const std::string& next = words[i + 1];
    if (std::find(kAlphabetWords.begin(), kAlphabetWords.end(), next) != kAlphabetWords.end() ||
        (next.size() == 1 && text::is_alpha(next[0]))) {
      return true;
    }
  }
  return false;
}

std::optional<std::string_view> text_of(const llm::OptText& slot) {
  if (slot) {
    return std::string_view(slot->value);
  }
  return std::nullopt;
}

bool yes(const llm::OptBool& slot) { return slot && slot->value; }

template <class T>
std::optional<T> value_of(const std::optional<llm::Slot<T>>& slot) {
  if (slot) {
    return slot->value;
  }
  return std::nullopt;
}

ControllerResponse first_contact(AerodromeController& c, std::string_view callsign, AerodromeStation station, double lat,
                                 double lon) {
  TextMap slots;
  TextMap readback;
  if (!on_aerodrome(c, lat, lon)) {
    add_atis_and_qnh(c, slots, readback);
  }
  return reply_with(c, "initial-contact", callsign, station, std::move(slots), std::move(readback));
}

std::optional<ControllerResponse> overhead_step(AerodromeController& c, std::string_view callsign,
                                                std::string_view transcript) {
  const auto call = clearance::overhead_call_words(transcript);
  if (!call) {
    return std::nullopt;
  }
  switch (*call) {
    case OverheadCall::Join: {
      c.overhead_step = 1;
      ControllerResponse r = reply(c, "overhead-join", callsign, AerodromeStation::Tower);
      r.slots["runway"] = num::runway_designator(c.runway_in_use, c.language);
      r.slots["wind"] = num::wind(c.wind_direction_deg, c.wind_speed_kt, std::nullopt, c.language);
      r.readback["runway"] = c.runway_in_use;
      return r;
    }
    case OverheadCall::Initial:
      c.overhead_step = 2;
      return reply(c, "overhead-report-break", callsign, AerodromeStation::Tower);
    case OverheadCall::Break:
      if (c.overhead_step == 2) {
        c.overhead_step = 0;
        return landing_clearance(c, callsign);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ControllerResponse> takeoff(AerodromeController& c, const llm::RequestTakeoff& k, std::string_view callsign,
                                          AerodromeStation station, double lat, double lon) {
  const auto runway = departure_runway(c, text_of(k.runway), lat, lon);
  if (!runway || *runway == c.runway_in_use) {
    if (auto r = taxi_to_runway_in_use(c, callsign, station, lat, lon)) {
      return r;
    }
    if (auto r = hold_short_for_traffic(c, callsign)) {
      return r;
    }
    return takeoff_clearance(c, callsign);
  }
  if (auto r = hold_short_for_traffic(c, callsign)) {
    return r;
  }
  return takeoff_request(c, callsign, *runway);
}

}  // namespace

void add_atis_and_qnh(AerodromeController& c, TextMap& slots, TextMap& readback) {
  if (c.atis_given) {
    return;
  }
  const auto& freqs = c.aerodrome.frequencies;
  const bool has_atis = std::any_of(freqs.begin(), freqs.end(), [](const navdata::AptFrequency& f) {
    return f.kind == navdata::FrequencyKind::atis && navdata::in_airband(f.khz);
  });
  if (has_atis) {
    const char letter = current_atis_letter(c);
    slots["atis"] = phraseology::alphabet::spell(std::string_view(&letter, 1), c.language);
  }
  add_pressure(c, slots, readback);
  c.atis_given = true;
}

bool says_altimeter(const AerodromeController& c) {
  return c.language == Language::English && (c.region == "us" || common::north_american_phraseology(c.aerodrome));
}

bool altimeter_in_inches(const AerodromeController& c) { return c.weather.altimeter && says_altimeter(c); }

void add_pressure(const AerodromeController& c, TextMap& slots, TextMap& readback) {
  if (altimeter_in_inches(c)) {
    slots["qnh"] = num::altimeter_inhg(*c.weather.altimeter);
    readback["altimeter"] = std::to_string(*c.weather.altimeter);
  } else if (c.weather.qnh_hpa) {
    slots["qnh"] = num::qnh(*c.weather.qnh_hpa, c.language);
    readback["qnh"] = std::to_string(*c.weather.qnh_hpa);
  }
}

TaxiDestination taxi_destination(std::string_view transcript) {
  const auto words = text::split_alnum(text::lower(transcript));
  for (std::size_t i = 0; i < words.size(); ++i) {
    static constexpr std::array<std::string_view, 10> places = {"gate",    "ramp",     "apron",      "stand",
                                                                "puesto",  "hangar",   "parking",    "posicion",
                                                                "plataforma", "estacionamiento"};
    if (std::find(places.begin(), places.end(), words[i]) == places.end()) {
      continue;
    }
    // The nearer of a "to" word and an "at" word decides: in "N123SA at
    // stand 5" the letter A is no "a".
    bool to_word = false;
    for (std::size_t back = 1; back <= 2 && back <= i && !to_word; ++back) {
      const std::string& w = words[i - back];
      if (w == "at" || w == "en" || w == "on" || w == "from" || w == "desde") {
        break;
      }
      to_word = w == "a" || w == "al" || w == "to" || w == "para" || w == "hacia" || w == "hasta" || w == "towards";
    }
    if (!to_word) {
      continue;
    }
    TaxiDestination d{true, std::nullopt};
    if (i + 1 < words.size()) {
      const std::string& next = words[i + 1];
      static constexpr std::array<std::string_view, 8> stop = {"y", "de", "via", "por", "and", "con", "del", "para"};
      if (next.size() <= 6 && std::find(stop.begin(), stop.end(), next) == stop.end()) {
        d.designator = next;
      }
    }
    return d;
  }
  return TaxiDestination{};
}

bool reports_final(std::optional<std::string_view> position_slot, std::string_view transcript) {
  if (position_slot && *position_slot == "final") {
    return true;
  }
  const auto claims = claim::read_claims(transcript, {});
  return std::any_of(claims.begin(), claims.end(), [](const PilotClaim& p) {
    const auto* leg = std::get_if<claim_kind::CircuitLeg>(&p);
    return leg != nullptr && leg->leg == atc::CircuitLeg::Final;
  });
}

// A circuit leg said while a joining instruction waits for its read-back, by
// an aircraft still miles from the circuit, or right after the instruction
// naming the leg it gave: the instruction read back, not a report of where it is.
bool joining_read_back(const AerodromeController& c, double lat, double lon, std::string_view transcript) {
  const auto leg = c.expected_readback.find("leg");
  if (leg == c.expected_readback.end() || (c.view.position && c.view.on_ground)) {
    return false;
  }
  if (c.readback_since && common::elapsed_s(c.view.now, *c.readback_since) <= kJoinReadbackS) {
    const auto claims = claim::read_claims(transcript, {});
    if (std::any_of(claims.begin(), claims.end(), [&](const PilotClaim& p) {
          const auto* said = std::get_if<claim_kind::CircuitLeg>(&p);
          return said != nullptr && circuit_leg_key(said->leg) == leg->second;
        })) {
      return true;
    }
  }
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  return ref && navdata::distance_nm(lat, lon, ref->lat, ref->lon) > kOutsideCircuitNm;
}

std::optional<ControllerResponse> decide(AerodromeController& c, const llm::Intent& intent, double lat, double lon,
                                         std::string_view callsign, std::uint8_t station_byte,
                                         std::string_view transcript) {
  const AerodromeStation station = station_from_byte(station_byte);
  const IntentKind kind = intent.kind();

  // 1. The ATIS information named anywhere in the call.
  if (kind == IntentKind::request_atis) {
    c.atis_given = true;
  } else if (const auto* ic = intent.get_if<llm::InitialContact>(); ic != nullptr && ic->atis_letter) {
    c.atis_given = true;
  } else if (names_information(transcript)) {
    c.atis_given = true;
  }

  // 2. Kinds that bypass the rest.
  if (kind == IntentKind::emergency) {
    c.emergency = EmergencyState::Distress;
    return emergency_declared(c, callsign, station, lat, lon, text_of(intent.get_if<llm::Emergency>()->nature));
  }
  if (kind != IntentKind::readback && kind != IntentKind::acknowledge) {
    // 3. The overhead join.
    if (c.overhead_mode == 2 && station == AerodromeStation::Tower &&
        (c.language == Language::English || c.region == "ar")) {
      if (auto r = overhead_step(c, callsign, transcript)) {
        return r;
      }
    }
    // 4. Emergency state.
    if (kind == IntentKind::urgency && c.emergency == EmergencyState::None) {
      c.emergency = EmergencyState::Urgency;
    }
    if (const auto* p = intent.get_if<llm::RequestPriority>();
        p != nullptr && p->reason && p->reason->value != "schedule" && c.emergency == EmergencyState::None) {
      c.emergency = EmergencyState::Priority;
    }
  }
  bool fuel_emergency = false;
  if (const auto* f = intent.get_if<llm::Fuel>(); f != nullptr && yes(f->emergency)) {
    c.emergency = EmergencyState::Distress;
    fuel_emergency = true;
  }

  // 5. The table.
  return std::visit(
      [&](const auto& k) -> std::optional<ControllerResponse> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, llm::InitialContact>) {
          return first_contact(c, callsign, station, lat, lon);
        } else if constexpr (std::is_same_v<K, llm::RequestTaxi>) {
          const TaxiDestination d = taxi_destination(transcript);
          if (!d.place) {
            return taxi_clearance(c, lat, lon, callsign, station);
          }
          return taxi_to_stand(c, lat, lon, callsign, station,
                               d.designator ? std::optional<std::string_view>(*d.designator) : std::nullopt);
        } else if constexpr (std::is_same_v<K, llm::RequestTakeoff>) {
          return takeoff(c, k, callsign, station, lat, lon);
        } else if constexpr (std::is_same_v<K, llm::RequestLanding>) {
          if (c.view.position && c.view.on_ground) {
            return reply(c, "say-request", callsign, station);
          }
          return landing_or_continue(c, callsign, lat, lon, station);
        } else if constexpr (std::is_same_v<K, llm::Readback>) {
          return readback_verdict(c, k.elements, callsign, station, transcript);
        } else if constexpr (std::is_same_v<K, llm::ReportPosition>) {
          if (joining_read_back(c, lat, lon, transcript)) {
            if (auto r = check_readback(c, callsign, station, transcript); r && r->template_id.starts_with("readback")) {
              return r;
            }
          }
          if (station == AerodromeStation::Tower && !on_aerodrome(c, lat, lon) &&
              reports_final(text_of(k.position), transcript)) {
            return landing_or_continue(c, callsign, lat, lon, station);
          }
          return position_and_readiness(c, callsign, station, transcript);
        } else if constexpr (std::is_same_v<K, llm::FrequencyChange>) {
          return frequency_released(c, callsign, station, is_farewell(transcript));
        } else if constexpr (std::is_same_v<K, llm::RequestStartup>) {
          return startup_approved(c, callsign, station);
        } else if constexpr (std::is_same_v<K, llm::RequestClearance>) {
          if (const FiledFlightPlan* plan = open_ifr_plan(c)) {
            return ifr_clearance(c, callsign, station, *plan, c.departure_unit);
          }
          // An instrument clearance needs a plan on file: none is, so none is given.
          if (asks_ifr(transcript)) {
            return reply_with(c, "flight-plan-not-found", callsign, station, {}, {});
          }
          return route_clearance(c, callsign, text_of(k.destination), station);
        } else if constexpr (std::is_same_v<K, llm::RequestAtis>) {
          return atis_request(c, callsign, station);
        } else if constexpr (std::is_same_v<K, llm::RadioCheck>) {
          return radio_check(c, callsign, station);
        } else if constexpr (std::is_same_v<K, llm::RequestJoin>) {
          return circuit_join(c, callsign, k.leg ? std::string_view(k.leg->value) : std::string_view("downwind"));
        } else if constexpr (std::is_same_v<K, llm::ReportVacated>) {
          if (auto r = crossing_vacated(c, callsign, station)) {
            return r;
          }
          return runway_vacated(c, callsign, station);
        } else if constexpr (std::is_same_v<K, llm::RequestInstructions>) {
          return reply(c, "say-request", callsign, station);
        } else if constexpr (std::is_same_v<K, llm::RequestProcedure>) {
          return arrival_clearance(c, callsign, lat, lon, station);
        } else if constexpr (std::is_same_v<K, llm::RequestTouchAndGo>) {
          return touch_and_go_request(c, callsign, k.stop);
        } else if constexpr (std::is_same_v<K, llm::RequestLevelChange>) {
          return level_change_request(c, callsign, value_of(k.altitude_ft));
        } else if constexpr (std::is_same_v<K, llm::RequestPushback>) {
          return pushback_request(c, callsign, station, lat, lon, yes(k.power_back), yes(k.with_startup));
        } else if constexpr (std::is_same_v<K, llm::RequestDeicing>) {
          return deicing_request(c, callsign, station, yes(k.again));
        } else if constexpr (std::is_same_v<K, llm::RequestRunwayCrossing>) {
          return runway_crossing_request(c, callsign, station, lat, lon, text_of(k.runway));
        } else if constexpr (std::is_same_v<K, llm::ReportHoldingShort>) {
          // Holding short of another runway than the one cleared to is corrected.
          if (ReadbackWords words = judge_readback_words(c, callsign, station, transcript, false); words.wrong) {
            return std::move(words.wrong);
          }
          return reply(c, "holding-short-acknowledged", callsign, station);
        } else if constexpr (std::is_same_v<K, llm::GoAround>) {
          return go_around_report(c, callsign, text_of(k.reason));
        } else if constexpr (std::is_same_v<K, llm::ReportTraffic>) {
          return traffic_report(c, callsign, station, k.in_sight ? k.in_sight->value : true);
        } else if constexpr (std::is_same_v<K, llm::RequestZoneTransit>) {
          if (!yes(k.entry)) {
            return zone_transit_request(c, callsign, station, value_of(k.altitude_ft));
          }
          return zone_entry_approved(c, callsign, station, value_of(k.radial),
                                     altitude_if_said(value_of(k.altitude_ft), transcript));
        } else if constexpr (std::is_same_v<K, llm::RequestSpecialVfr>) {
          return special_vfr_request(c, callsign, station);
        } else if constexpr (std::is_same_v<K, llm::ReportLevel>) {
          return level_report(c, callsign, station, value_of(k.altitude_ft));
        } else if constexpr (std::is_same_v<K, llm::ReportManoeuvre>) {
          return position_report_acknowledged(c, callsign, station, std::nullopt);
        } else if constexpr (std::is_same_v<K, llm::RequestDeviation>) {
          if (k.reason && k.reason->value == "course_reversal") {
            return course_reversal_request(c, callsign, station, text_of(k.direction));
          }
          return deviation_request(c, callsign, station, text_of(k.direction), value_of(k.oclock));
        } else if constexpr (std::is_same_v<K, llm::RequestApproach>) {
          return approach_request(c, callsign, station, text_of(k.approach), text_of(k.runway));
        } else if constexpr (std::is_same_v<K, llm::RequestWeather>) {
          return weather_answer(c, callsign, station, text_of(k.what), value_of(k.qnh_hpa));
        } else if constexpr (std::is_same_v<K, llm::ReportHazard>) {
          return hazard_report(c, callsign, station, text_of(k.hazard));
        } else if constexpr (std::is_same_v<K, llm::Urgency>) {
          return urgency_report(c, callsign, station, text_of(k.nature));
        } else if constexpr (std::is_same_v<K, llm::ReportLost>) {
          return lost_aircraft_assist(c, callsign, station, lat, lon, std::nullopt, yes(k.emergency),
                                      yes(k.reoriented));
        } else if constexpr (std::is_same_v<K, llm::Fuel>) {
          return fuel_report(c, callsign, station, lat, lon, fuel_emergency);
        } else if constexpr (std::is_same_v<K, llm::RequestPriority>) {
          return priority_request(c, callsign, station, lat, lon, text_of(k.reason));
        } else if constexpr (std::is_same_v<K, llm::RequestSquawk>) {
          return squawk_assigned(c, callsign, station);
        } else if constexpr (std::is_same_v<K, llm::Cancel>) {
          return cancel_request(c, callsign, station, text_of(k.what));
        } else {
          // request_frequency, request_traffic, acknowledge, flight_plan,
          // report_leaving_zone, report_over_fix, request_activity_info,
          // say_again and unrecognised are the responder's to answer.
          return std::nullopt;
        }
      },
      intent.body);
}

}  // namespace avrel::atc::ground
