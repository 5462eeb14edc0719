// Position reports, readiness at the holding point, the position correction
// and the base answer to an emergency.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "answer.hpp"
#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

std::uint32_t whole_miles(double n) noexcept {
  return avrel::common::saturating_cast<std::uint32_t>(std::clamp(n, 0.0, 4294967295.0));
}

}  // namespace

ControllerResponse position_and_readiness(const AerodromeController& c, std::string_view callsign,
                                          AerodromeStation station, std::string_view transcript) {
  if (const auto radial = parse_radial_report(transcript)) {
    TextMap slots{{"radial", num::digit_words(fmt::format("{:03}", radial->radial), c.language)}};
    if (radial->direction == RadialReportDirection::Inbound) {
      slots["inbound"] = text::flag();
    } else if (radial->direction == RadialReportDirection::Outbound) {
      slots["outbound"] = text::flag();
    }
    if (radial->distance_nm) {
      const double d = *radial->distance_nm;
      if (radial->direction == RadialReportDirection::Inbound) {
        const double n = std::floor((d - 0.01) / 5.0) * 5.0;
        if (n >= 5.0) {
          slots["report_distance"] = num::distance_miles(whole_miles(n), c.language);
        }
      } else {
        const double n = std::max(std::ceil((d + 0.01) / 5.0), 1.0) * 5.0;
        slots["report_distance"] = num::distance_miles(whole_miles(n), c.language);
      }
    }
    return reply_slots(c, "position-report-radial", callsign, station, std::move(slots), {});
  }
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)}};
  const auto claims = claim::read_claims(transcript, taxiway_names(c));
  const claim_kind::Intention* intention = nullptr;
  const claim_kind::CircuitLeg* leg = nullptr;
  bool overhead = false;
  bool holding_point = false;
  for (const auto& p : claims) {
    if (const auto* i = std::get_if<claim_kind::Intention>(&p); i != nullptr && intention == nullptr) {
      intention = i;
    }
    if (const auto* l = std::get_if<claim_kind::CircuitLeg>(&p); l != nullptr && leg == nullptr) {
      leg = l;
    }
    overhead = overhead || std::holds_alternative<claim_kind::Overhead>(p);
    holding_point = holding_point || std::holds_alternative<claim_kind::HoldingPoint>(p);
  }
  if (intention != nullptr && !intention->to_land) {
    slots["overflight"] = text::flag();
    if (intention->place) {
      slots["onward"] = *intention->place;
    }
    return reply_slots(c, "position-acknowledged", callsign, station, std::move(slots), {});
  }
  std::optional<std::string_view> next;
  if (overhead) {
    slots["in_sight"] = text::flag();
    next = "downwind";
  } else if (leg != nullptr) {
    switch (leg->leg) {
      case atc::CircuitLeg::Upwind:
      case atc::CircuitLeg::Crosswind: next = "downwind"; break;
      // Told its sequence on downwind ("number one, report final"): the
      // report asked for stands, one sequence and one next report.
      case atc::CircuitLeg::Downwind: next = c.expected_readback.contains("sequence") ? "final" : "base"; break;
      case atc::CircuitLeg::Base: next = "final"; break;
      default: break;
    }
  }
  if (station == AerodromeStation::Tower && holding_point) {
    const std::string lowered = claim::normalise(transcript);
    for (const std::string_view p : {"sin condiciones", "no listo", "no estamos listos", "not ready", "no en condiciones"}) {
      if (text::contains(lowered, p)) {
        slots["report_ready"] = text::flag();
        break;
      }
    }
  }
  if (next) {
    slots["next_report"] = phraseology::circuit_leg_phrase(*next, c.region, c.language);
  }
  return reply_slots(c, "position-acknowledged", callsign, station, std::move(slots), {});
}

ControllerResponse position_report(const AerodromeController& c, std::string_view callsign,
                                   const ClaimMismatch& mismatch, AerodromeStation station) {
  return reply_slots(c, "position-incorrect", callsign, station,
                     {{"position", claim::describe_actual(mismatch.actual, c.language)}}, {});
}

ControllerResponse emergency_answer(const AerodromeController& c, std::string_view callsign, double lat, double lon,
                                    AerodromeStation station) {
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  const bool on_ground =
      c.view.position ? c.view.on_ground : !std::holds_alternative<navdata::position::Away>(where);
  if (on_ground) {
    TextMap slots;
    if (std::holds_alternative<navdata::position::OnRunway>(where)) {
      slots["on_runway"] = text::flag();
    }
    return reply_with(c, "emergency-ground", callsign, station, std::move(slots), {});
  }
  return reply_with(c, "emergency-acknowledge", callsign, station, {}, {});
}

}  // namespace avrel::atc::ground
