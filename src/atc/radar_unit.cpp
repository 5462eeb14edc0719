// The radar unit's state and answers on its own frequency, its unprompted
// hand-off or release, and the instructions that make an aircraft wait.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>

#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace avrel::atc::operations {
namespace {

namespace number = phraseology::number;

std::optional<std::uint64_t> radar_unsigned(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

std::uint32_t radar_number_or_zero(std::string_view s) {
  const auto v = radar_unsigned(s);
  return v ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, 0xFFFFFFFFULL)) : 0U;
}

bool radar_same_next(const std::optional<NextUnit>& a, const std::optional<NextUnit>& b) {
  if (a.has_value() != b.has_value()) {
    return false;
  }
  return !a || (a->name == b->name && a->khz == b->khz);
}

bool radar_setup_changed(const RadarApproachSetup& a, const RadarApproachSetup& b) {
  // A NaN course compares unequal, as it must.
  return !(a.course_deg == b.course_deg) || a.approach_altitude_ft != b.approach_altitude_ft ||
         a.elevation_ft != b.elevation_ft || a.destination != b.destination || a.runway != b.runway ||
         !(a.threshold_lat == b.threshold_lat) || !(a.threshold_lon == b.threshold_lon) ||
         a.approach_kind != b.approach_kind || !radar_same_next(a.next_unit, b.next_unit);
}

// Flight level when the transition altitude is known, at least 1 and below the level; else feet.
std::string radar_level_words(const RadarUnit& unit, std::uint32_t level_ft) {
  const auto ta = unit.levels.transition_altitude_ft;
  if (ta && *ta >= 1 && static_cast<std::int64_t>(*ta) < static_cast<std::int64_t>(level_ft)) {
    const auto fl = std::min<std::uint32_t>((level_ft + 50U) / 100U, 999U);
    return number::flight_level(static_cast<std::uint16_t>(fl), unit.language);
  }
  return number::feet(level_ft, unit.language);
}

// The level's slots and read-back put into the answer; false when refused.
bool radar_add_level(RadarUnit& unit, std::int32_t level_ft, double altitude_ft, TextMap& slots, TextMap& readback) {
  if (level_ft < 0) {
    return false;
  }
  auto levels = common::level_slots(static_cast<std::uint32_t>(level_ft), true, altitude_ft, unit.levels,
                                    unit.language);
  auto* accepted = std::get_if<common::LevelSlots>(&levels);
  if (accepted == nullptr) {
    return false;
  }
  for (auto& [k, v] : accepted->slots) {
    slots.insert_or_assign(k, std::move(v));
  }
  for (auto& [k, v] : accepted->readback) {
    readback.insert_or_assign(k, std::move(v));
  }
  unit.assigned_altitude_ft = level_ft;
  return true;
}

ControllerResponse radar_to_next_unit(RadarUnit& unit, std::string_view callsign, const NextUnit& next) {
  TextMap slots{{"next", next.name},
                {"frequency", number::frequency(static_cast<std::uint32_t>(std::max(next.khz, 0)), false,
                                                unit.language)}};
  TextMap readback{{"frequency", std::to_string(next.khz)}};
  return reply(unit, "contact-instruction", callsign, std::move(slots), std::move(readback));
}

std::uint16_t standby_heading_to_keep(double heading) {
  double h = std::fmod(heading, 360.0);
  if (h < 0.0) {
    h += 360.0;
  }
  const auto whole = avrel::common::saturating_cast<std::int64_t>(common::round_half_away(h)) % 360;
  return static_cast<std::uint16_t>(whole == 0 ? 360 : whole);
}

}  // namespace

void update_radar_unit(RadarUnit& unit, std::optional<RadarApproachSetup> setup) {
  if (!unit.setup) {
    if (setup) {
      unit.phase = RadarPhase::Initial;
    }
  } else if (!setup || radar_setup_changed(*unit.setup, *setup)) {
    unit.phase = RadarPhase::Initial;
  }
  unit.setup = std::move(setup);
}

ControllerResponse reply(RadarUnit& unit, std::string_view template_id, std::string_view callsign, TextMap slots,
                         TextMap readback) {
  ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = unit.unit;
  r.speaker = StationIdentity{unit.owner, std::nullopt, unit.khz};
  r.slots = std::move(slots);
  r.slots.insert_or_assign("callsign", phraseology::operators::spoken_callsign(callsign, unit.language));
  r.slots.insert_or_assign("station", unit.unit);
  if (!readback.empty()) {
    unit.expected_readback = readback;
  }
  r.readback = std::move(readback);
  return r;
}

ControllerResponse plain_reply(RadarUnit& unit, std::string_view template_id, std::string_view callsign) {
  return reply(unit, template_id, callsign, {}, {});
}

ControllerResponse radar_contact(RadarUnit& unit, std::string_view callsign, const RadarFlightView& view) {
  if (!unit.contact) {
    unit.no_vectors = !unit.setup || !unit.approach_role || view.vertical_speed_fpm > 300.0;
    unit.contact = true;
  }
  const bool vectors = unit.setup && !unit.no_vectors;
  std::optional<std::int32_t> goal;
  if (vectors) {
    goal = std::max(unit.setup->approach_altitude_ft, 0);
  } else {
    goal = unit.planned_altitude_ft;
  }
  TextMap slots;
  TextMap readback;
  if (unit.owner_at && !unit.owner_name.empty()) {
    slots["position"] = traffic_info::position_from(unit.owner_at->first, unit.owner_at->second, unit.owner_name,
                                                    view.latitude, view.longitude, unit.language);
  }
  if (goal && std::abs(static_cast<double>(*goal) - view.altitude_ft) >= 200.0) {
    radar_add_level(unit, *goal, view.altitude_ft, slots, readback);
  }
  if (vectors) {
    slots["vectors"] = "1";
    slots["approach"] = approach_kind_name(unit.setup->approach_kind);
    slots["runway"] = number::runway_designator(unit.setup->runway, unit.language);
    if (unit.atis_letter) {
      const auto word = phraseology::alphabet::letter_word(*unit.atis_letter);
      slots["information"] = word ? *word : std::string(1, *unit.atis_letter);
    }
  }
  return reply(unit, "radar-contact", callsign, std::move(slots), std::move(readback));
}

ControllerResponse level_request(RadarUnit& unit, std::string_view callsign, std::optional<std::int32_t> requested_ft,
                                 const RadarFlightView& view) {
  TextMap slots;
  TextMap readback;
  if (requested_ft && *requested_ft >= 0 && radar_add_level(unit, *requested_ft, view.altitude_ft, slots, readback)) {
    return reply(unit, "altitude-instruction", callsign, std::move(slots), std::move(readback));
  }
  return plain_reply(unit, "say-level", callsign);
}

std::optional<ControllerResponse> check_readback(RadarUnit& unit, std::span<const llm::ReadbackElement> elements,
                                                 std::string_view callsign, std::optional<double> altitude_ft) {
  if (elements.empty()) {
    return std::nullopt;
  }
  bool counted = false;
  for (const auto& e : elements) {
    std::string key;
    std::vector<std::string> texts;
    if (const auto* rw = e.get_if<llm::element::Runway>()) {
      key = "runway";
      texts.push_back(without_leading_zeros(rw->value));
    } else if (const auto* alt = e.get_if<llm::element::Altitude>()) {
      key = "altitude";
      texts.push_back(std::to_string(alt->value));
      texts.push_back(std::to_string(static_cast<std::uint64_t>(alt->value) * 100U));
    } else if (const auto* hdg = e.get_if<llm::element::Heading>()) {
      key = "heading";
      texts.push_back(fmt::format("{:03}", hdg->value));
    } else if (const auto* f = e.get_if<llm::element::FrequencyKhz>()) {
      key = "frequency";
      texts.push_back(std::to_string(f->value));
    } else if (const auto* sq = e.get_if<llm::element::Squawk>()) {
      key = "squawk";
      texts.push_back(std::to_string(sq->value));
    } else if (const auto* q = e.get_if<llm::element::QnhHpa>()) {
      key = "qnh";
      texts.push_back(std::to_string(q->value));
    } else {
      continue;  // taxiways, holding points and inch settings are not checked here
    }
    const auto it = unit.expected_readback.find(key);
    if (it == unit.expected_readback.end()) {
      continue;
    }
    counted = true;
    const std::string expected = key == "runway" ? without_leading_zeros(it->second) : it->second;
    bool matches = std::ranges::find(texts, expected) != texts.end();
    if (!matches && key == "frequency") {
      const auto a = radar_unsigned(expected);
      const auto b = radar_unsigned(texts.front());
      matches = a && b && (*a > *b ? *a - *b : *b - *a) < 6U;
    }
    if (matches) {
      continue;
    }
    const bool es = unit.language == Language::Spanish;
    const std::uint32_t value = radar_number_or_zero(it->second);
    std::string correction;
    if (key == "runway") {
      correction = std::string(es ? "pista " : "runway ") + number::runway_designator(it->second, unit.language);
    } else if (key == "squawk") {
      correction = std::string(es ? "transpondedor " : "squawk ") +
                   number::squawk(static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 65535U)), unit.language);
    } else if (key == "heading") {
      correction = std::string(es ? "rumbo " : "heading ") +
                   number::heading(static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 65535U)), unit.language);
    } else if (key == "altitude") {
      correction = radar_level_words(unit, value);
    } else if (key == "frequency") {
      correction = number::frequency(value, false, unit.language);
    } else {
      correction = number::qnh(static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 65535U)), unit.language);
    }
    TextMap slots{{"correction", std::move(correction)}};
    // A level is corrected with the instruction's verb, as a controller repeats it.
    if (key == "altitude" && altitude_ft) slots[std::string(common::vertical_sense(value, true, *altitude_ft))] = text::flag();
    return reply(unit, "readback-incorrect", callsign, std::move(slots), {});
  }
  if (!counted) {
    return std::nullopt;
  }
  return plain_reply(unit, "readback-correct", callsign);
}

ControllerResponse contact_instruction(RadarUnit& unit, std::string_view callsign) {
  unit.phase = RadarPhase::HandedOff;
  if (unit.setup && unit.setup->next_unit) {
    const NextUnit next = *unit.setup->next_unit;
    return radar_to_next_unit(unit, callsign, next);
  }
  return plain_reply(unit, "frequency-released", callsign);
}

std::optional<ControllerResponse> hand_off_when_cleared(RadarUnit& unit, std::string_view callsign) {
  if (unit.phase == RadarPhase::Cleared || unit.setup) {
    return contact_instruction(unit, callsign);
  }
  return std::nullopt;
}

std::optional<ControllerResponse> handoff_or_release(RadarUnit& unit, std::string_view callsign,
                                                     const RadarFlightView& view,
                                                     const std::optional<NextUnit>& next_unit) {
  if (view.on_ground || !unit.contact) {
    return std::nullopt;
  }
  if (unit.setup && !unit.no_vectors) {
    const double d =
        navdata::distance_nm(unit.setup->threshold_lat, unit.setup->threshold_lon, view.latitude, view.longitude);
    if (unit.phase == RadarPhase::Initial && d > 30.0) {
      return std::nullopt;
    }
    return radar_vector(unit, callsign, view);
  }
  if (unit.released) {
    return std::nullopt;
  }
  const bool level_reached =
      unit.planned_altitude_ft && std::abs(view.altitude_ft - static_cast<double>(*unit.planned_altitude_ft)) <= 300.0;
  const bool settled = level_reached && view.vertical_speed_fpm <= 500.0;
  if (!unit.setup) {
    if (!settled) {
      return std::nullopt;
    }
  } else {
    const double d =
        navdata::distance_nm(unit.setup->threshold_lat, unit.setup->threshold_lon, view.latitude, view.longitude);
    if (d < 40.0 && !settled) {
      return std::nullopt;
    }
  }
  unit.released = true;
  if (next_unit) {
    return radar_to_next_unit(unit, callsign, *next_unit);
  }
  return plain_reply(unit, "frequency-released", callsign);
}

std::optional<ControllerResponse> radar_unit_answer(RadarUnit& unit, const llm::Intent& intent,
                                                    std::string_view callsign, const RadarFlightView& view,
                                                    bool established) {
  using K = llm::IntentKind;
  const K kind = intent.kind();
  if (!unit.contact && kind != K::readback && kind != K::radio_check && kind != K::acknowledge &&
      kind != K::request_approach && kind != K::urgency && kind != K::emergency) {
    return radar_contact(unit, callsign, view);
  }
  if (kind == K::readback) {
    const auto* r = intent.get_if<llm::Readback>();
    if (r == nullptr) {
      return std::nullopt;
    }
    return check_readback(unit, r->elements, callsign, view.altitude_ft);
  }
  if (kind == K::acknowledge) {
    return std::nullopt;
  }
  if (established) {
    if (auto handed = hand_off_when_cleared(unit, callsign)) {
      return handed;
    }
    return radar_contact(unit, callsign, view);
  }
  switch (kind) {
    case K::request_landing:
    case K::request_join:
    case K::request_approach:
      return approach_request(unit, callsign, view);
    case K::radio_check:
      return plain_reply(unit, "radio-check", callsign);
    case K::request_level_change: {
      std::optional<std::int32_t> requested;
      if (const auto* l = intent.get_if<llm::RequestLevelChange>(); l != nullptr && l->altitude_ft) {
        requested = l->altitude_ft->value;
      }
      return level_request(unit, callsign, requested, view);
    }
    case K::urgency:
    case K::emergency:
      return plain_reply(unit, "emergency-acknowledge", callsign);
    default:
      return radar_contact(unit, callsign, view);
  }
}

// --- Waiting instructions ---------------------------------------------------------

std::string_view standby_refusal_text(StandbyRefusal reason) noexcept {
  switch (reason) {
    case StandbyRefusal::Rolling:
      return "rolling at take-off or landing speed — nothing is said over a roll";
    case StandbyRefusal::OnFinal:
      return "on final — the approach is left alone";
    case StandbyRefusal::NoHeading:
      break;
  }
  return "no heading reported — there is no heading to keep";
}

std::variant<std::vector<instruction::Instruction>, StandbyRefusal> standby_instructions(const StandbySituation& s) {
  namespace ins = instruction;
  using List = std::vector<ins::Instruction>;
  if (s.on_ground) {
    if (s.ground_speed_kt >= 30.0) {
      return StandbyRefusal::Rolling;
    }
    return List{ins::HoldPosition{}};
  }
  if (s.circuit_leg == CircuitLeg::Downwind) {
    return List{ins::Circuit{ins::CircuitActionKind::ExtendDownwind, std::nullopt, std::nullopt}};
  }
  if (s.circuit_leg == CircuitLeg::Final) {
    return StandbyRefusal::OnFinal;
  }
  std::optional<std::uint16_t> keep;
  if (s.heading_deg && std::isfinite(*s.heading_deg)) {
    keep = standby_heading_to_keep(*s.heading_deg);
  }
  if (s.distance_nm && *s.distance_nm <= 10.0 && s.vertical_speed_fpm > 300.0) {
    if (!keep) {
      return StandbyRefusal::NoHeading;
    }
    return List{ins::Heading{*keep, std::nullopt}};
  }
  List out;
  if (s.holding) {
    ins::Holding h;
    h.navaid = s.holding->navaid;
    h.inbound_course_deg = standby_heading_to_keep(s.holding->inbound_course_deg);
    h.turn = s.holding->turn;
    h.leg_minutes = s.holding->leg_minutes;
    h.leg_nm = s.holding->leg_nm;
    out.emplace_back(std::move(h));
  }
  if (s.distance_nm && *s.distance_nm <= 15.0) {
    out.emplace_back(ins::Circuit{ins::CircuitActionKind::Orbit, std::nullopt, ins::TurnSide::Left});
  }
  if (keep) {
    out.emplace_back(ins::Heading{*keep, std::nullopt});
  }
  if (out.empty()) {
    return StandbyRefusal::NoHeading;
  }
  return out;
}

}  // namespace avrel::atc::operations
