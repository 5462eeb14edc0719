// Distress, urgency, priority, fuel, cancellations and the lost aircraft.

#include <avrel/atc/ground.hpp>
#include <avrel/atc/traffic.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;
// Builds the controller's answer to each abnormal call as a template id with slot texts, passed
// through reply_with or emergency_answer. Most of these functions take the controller as const and
// just choose slots. cancel_request and lost_aircraft_assist also change its state, so they read
// the old values before overwriting them. emergency_landing_slots supplies runway and wind to the
// distress, fuel-emergency and priority answers, and supplies nothing on the ground or far from
// the field.
constexpr std::string_view kEmergencyLog = "avrel::atc";

// Rounded, at least one mile.
std::uint32_t whole_miles(double nm) noexcept {
  // 2.6 gives 3, while 0.3 rounds to 0 and is lifted to 1, so a spoken distance is never zero.
  return std::max<std::uint32_t>(avrel::common::saturating_cast<std::uint32_t>(std::round(nm)), 1U);
}

// The true bearing less the variation, to the nearest 5 degrees, north as 360.
std::uint16_t magnetic_heading_5(double true_bearing, double variation) noexcept {
  // fmod keeps the sign of its first operand, so a bearing of 5 with a variation of 10 leaves -5,
  // which the next step turns into 355.
  double m = std::fmod(true_bearing - variation, 360.0);
  if (m < 0.0) {
    m += 360.0;
  }
  // 358 rounds up to 360, which the modulo folds to 0; 2 rounds down to 0. Both then come out as
  // 360.
  const auto rounded = avrel::common::saturating_cast<std::uint32_t>(std::round(m / 5.0) * 5.0) % 360U;
  return static_cast<std::uint16_t>(rounded == 0 ? 360 : rounded);
}

// cancel_request compares these words and hands them to cancellation_phrase. None yields an empty
// view, which it takes as nothing to cancel.
std::string_view emergency_item(EmergencyState s) noexcept {
  switch (s) {
    case EmergencyState::Distress: return "emergency";
    case EmergencyState::Urgency: return "urgency";
    case EmergencyState::Priority: return "priority";
    case EmergencyState::None: break;
  }
  return {};
}

}  // namespace

TextMap emergency_landing_slots(const AerodromeController& c, double lat, double lon) {
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  // The reference point is tested first because the distance check dereferences it. An empty map
  // means the reply carries no landing details.
  if (!ref || c.view.on_ground || navdata::distance_nm(ref->lat, ref->lon, lat, lon) > 15.0) {
    return {};
  }
  return {{"runway", num::runway_designator(c.runway_in_use, c.language)},
          {"wind", num::wind(c.wind_direction_deg, c.wind_speed_kt, c.view.gust_kt, c.language)}};
}

ControllerResponse emergency_declared(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                      double lat, double lon, std::optional<std::string_view> nature) {
  ControllerResponse r = emergency_answer(c, callsign, lat, lon, station);
  // Landing details and the medical flag belong to the acknowledge template; any other answer
  // picked by emergency_answer goes out as it came.
  if (r.template_id == "emergency-acknowledge") {
    r.slots.merge(emergency_landing_slots(c, lat, lon));
    if (nature && *nature == "medical") {
      r.slots["medical"] = text::flag();
    }
  }
  return r;
}

ControllerResponse fuel_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                               double lat, double lon, bool emergency) {
  // A fuel emergency gets runway and wind like a distress call; minimum fuel is merely
  // acknowledged, with no delay promised only when there is no other traffic.
  if (emergency) {
    return reply_with(c, "fuel-emergency-acknowledged", callsign, station, emergency_landing_slots(c, lat, lon), {});
  }
  TextMap slots;
  if (c.traffic_count == 0) {
    slots["no_delay"] = text::flag();
  }
  return reply_with(c, "minimum-fuel-acknowledged", callsign, station, std::move(slots), {});
}

ControllerResponse urgency_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  std::optional<std::string_view> nature) {
  TextMap slots;
  if (!c.view.on_ground) {
    slots["airborne"] = text::flag();
  }
  if (nature && *nature == "medical") {
    slots["medical"] = text::flag();
  }
  return reply_with(c, "urgency-acknowledged", callsign, station, std::move(slots), {});
}

ControllerResponse priority_request(const AerodromeController& c, std::string_view callsign,
                                    AerodromeStation station, double lat, double lon,
                                    std::optional<std::string_view> reason) {
  if (!reason) {
    return reply_with(c, "priority-say-reason", callsign, station, {}, {});
  }
  // A schedule reason is the one that is refused, and the refusal tells the place in the queue:
  // with three aircraft counted, the pilot hears number four.
  if (*reason == "schedule") {
    const std::uint64_t place = c.traffic_count + 1;
    return reply_with(c, "priority-refused", callsign, station,
                      {{"sequence", num::digit_words(std::to_string(place), c.language)}}, {});
  }
  return reply_with(c, "priority-granted", callsign, station, emergency_landing_slots(c, lat, lon), {});
}

ControllerResponse cancel_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  std::optional<std::string_view> what) {
  // Taken before any branch resets these fields, because the later conditions depend on what was
  // pending when the call came in.
  const bool pending = c.offered_approach.has_value() || c.held_request.has_value();
  std::string_view item;
  if (what && *what == "approach") {
    // Naming the approach leaves a held request alone. If no approach was on offer, item stays
    // empty and the reply is a plain acknowledgement.
    if (c.offered_approach) {
      item = "approach";
    }
    c.offered_approach.reset();
  } else if ((what && *what == "emergency") || (!what && !pending)) {
    // The word must be fetched before the state is cleared. This branch also serves a bare cancel
    // with nothing pending.
    item = emergency_item(c.emergency);
    c.emergency = EmergencyState::None;
  } else if (pending) {
    // When both are pending the held request gives the spoken word, yet both are dropped.
    item = c.held_request ? "request" : "approach";
    c.held_request.reset();
    c.offered_approach.reset();
  }
  TextMap slots;
  if (!item.empty()) {
    if (std::string phrase = phraseology::cancellation_phrase(item, c.language); !phrase.empty()) {
      slots["item"] = std::move(phrase);
    }
  }
  avrel::common::logging::info(kEmergencyLog, "cancellation",
                               {{"what", what ? std::string(*what) : std::string()}, {"item", std::string(item)}});
  // The emergency template needs the item text, so a missing phrase falls back to the general
  // acknowledgement even though the state was cleared.
  const bool emergency_item_said =
      (item == "emergency" || item == "urgency" || item == "priority") && slots.contains("item");
  return reply_with(c, emergency_item_said ? "emergency-cancelled" : "cancel-acknowledged", callsign, station,
                    std::move(slots), {});
}

ControllerResponse lost_aircraft_assist(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                        double lat, double lon, const std::optional<Haven>& haven, bool emergency,
                                        bool reoriented) {
  // Ends the assistance at once; c.emergency keeps its value, so a distress state has to be
  // cancelled separately.
  if (reoriented) {
    c.lost = LostState::Reoriented;
    return reply_with(c, "lost-reoriented", callsign, station, {}, {});
  }
  if (emergency) {
    c.emergency = EmergencyState::Distress;
  }
  // Kept because the state is overwritten next, and the closing questions depend on whether help
  // was already under way.
  const LostState previous = c.lost;
  c.lost = LostState::InProgress;
  // A position in the view replaces the one passed in, for the bearing and distance as well as the
  // position report.
  if (c.view.position) {
    lat = c.view.position->lat;
    lon = c.view.position->lon;
  }
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  const std::string field = navdata::airport_short_name(c.aerodrome);
  TextMap slots;
  TextMap readback;
  if (c.radar_identified) {
    slots["identified"] = text::flag();
    if (ref) {
      slots["position"] = traffic_info::position_from(ref->lat, ref->lon, field, lat, lon, c.language);
    }
  } else {
    // An assigned code wins even in an emergency. Without one, an emergency gets 7700, the general
    // emergency transponder code, and other calls get the code derived from the callsign.
    const std::uint16_t code = c.assigned_squawk   ? *c.assigned_squawk
                               : emergency         ? std::uint16_t{7700}
                                                   : traffic::squawk_for_callsign(callsign);
    slots["squawk"] = num::squawk(code, c.language);
    // note_assigned_squawk stores any squawk it finds in a readback as the assigned code, so 7700
    // is kept out of this one.
    if (code != 7700) {
      readback["squawk"] = std::to_string(code);
    }
    slots["ask_position"] = text::flag();
  }
  std::optional<Haven> target = haven;
  if (!target && ref) {
    target = Haven{field, ref->lat, ref->lon};
  }
  // Without the variation no magnetic heading can be given, so target and distance are left out
  // along with it.
  if (target && c.view.magnetic_variation_deg) {
    const std::uint16_t heading = magnetic_heading_5(navdata::initial_bearing_deg(lat, lon, target->lat, target->lon),
                                                     *c.view.magnetic_variation_deg);
    slots["heading"] = num::heading(heading, c.language);
    slots["target"] = target->name;
    slots["distance"] =
        num::distance_miles(whole_miles(navdata::distance_nm(lat, lon, target->lat, target->lon)), c.language);
    // With radar contact the heading is an instruction and must be read back; otherwise it is
    // flagged as a QDM and nothing is expected back.
    if (c.radar_identified) {
      slots["radar_heading"] = text::flag();
      readback["heading"] = std::to_string(heading);
    } else {
      slots["qdm"] = text::flag();
    }
  }
  // A repeated call while help is in progress does not ask for the endurance again.
  if (previous != LostState::InProgress) {
    slots["ask_endurance"] = text::flag();
  }
  if (previous == LostState::Reoriented) {
    slots["first"] = text::flag();
  }
  return reply_with(c, "lost-assist", callsign, station, std::move(slots), std::move(readback));
}

}  // namespace avrel::atc::ground
