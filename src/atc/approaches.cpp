// Approach requests and clearances, deviations and course reversals.

#include <avrel/atc/ground.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;
using navdata::cifp::AltitudeConstraint;
using navdata::cifp::ProcedureKind;

// ARINC 424 route-type letters of the procedures that give each kind.
std::string_view letters_for_kind(std::string_view kind) noexcept {
  // The letters are a set to test against, so their order means nothing. For "loc", with I27 and
  // L27 both published, the caller takes I27 because its idents are sorted.
  if (kind == "ils") return "I";
  if (kind == "loc") return "LI";
  if (kind == "vor") return "DVS";
  if (kind == "ndb") return "NQ";
  if (kind == "rnav") return "RHP";
  // An unknown kind has no letters, which sends the request on to the fallback offer.
  return {};
}
// What to offer instead, best first.
constexpr std::string_view kFallbackLetters = "IRDLNVQHSP";

// Lets "09L" and "9L" compare equal. Text made only of zeros becomes empty.
std::string_view drop_leading_zeros(std::string_view s) noexcept {
  while (!s.empty() && s.front() == '0') {
    s.remove_prefix(1);
  }
  return s;
}

// The first altitude constraint at, at or above, or between of the procedure,
// when it lies from 500 to 18,000 ft.
std::optional<std::int32_t> first_constrained_altitude(const AerodromeController& c, std::string_view ident) {
  const auto it = std::find_if(c.procedures.begin(), c.procedures.end(), [&](const navdata::cifp::CifpProcedure& p) {
    return p.kind == ProcedureKind::Approach && p.ident == ident;
  });
  if (it == c.procedures.end()) {
    return std::nullopt;
  }
  for (const auto& transition : it->transitions) {
    for (const auto& leg : transition.legs) {
      const auto kind = leg.altitude.kind;
      if (kind == AltitudeConstraint::Kind::At || kind == AltitudeConstraint::Kind::AtOrAbove ||
          kind == AltitudeConstraint::Kind::Between) {
        // The first constraint of these kinds settles the matter even when it is out of range: 300
        // ft on an early leg gives no altitude, though a later leg may say 3000.
        const std::int32_t feet = leg.altitude.feet;
        return feet >= 500 && feet <= 18000 ? std::optional<std::int32_t>(feet) : std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The heading to fly `offset` degrees from the present magnetic heading, to
// the nearest 5 degrees (halves away from zero), 1 to 360.
std::uint16_t heading_to_fly(double true_heading, double variation, double offset) noexcept {
  // Variation is subtracted, so east is positive. True 100, variation 3 and offset -30 give 67,
  // which rounds to 65.
  const double h = common::round_half_away((true_heading - variation + offset) / 5.0) * 5.0;
  // The remainder keeps the sign of its input, so true 10 with variation 0 and offset -30 gives
  // -20, brought back to 340.
  double m = std::fmod(h, 360.0);
  if (m < 0.0) {
    m += 360.0;
  }
  const auto whole = avrel::common::saturating_cast<std::uint16_t>(m);
  // North is given as 360, never as 0.
  return whole == 0 ? std::uint16_t{360} : whole;
}

// Any word other than left or right counts as no side. The result views the caller's text and must
// not outlive it.
std::optional<std::string_view> side_key(std::optional<std::string_view> direction) noexcept {
  if (direction && (*direction == "left" || *direction == "right")) {
    return *direction;
  }
  return std::nullopt;
}

}  // namespace

// Both designators lose their leading zeros before they are compared, and idents that name no
// runway are passed over. The result is sorted and free of duplicates, so the choice in
// approach_request does not depend on the order of the procedures.
std::vector<std::string> approaches_for_runway(const AerodromeController& c, std::string_view designator) {
  const std::string_view want = drop_leading_zeros(designator);
  std::vector<std::string> out;
  for (const auto& p : c.procedures) {
    if (p.kind != ProcedureKind::Approach) {
      continue;
    }
    const auto runway = common::runway_of_approach_ident(p.ident);
    if (runway && drop_leading_zeros(*runway) == want) {
      out.push_back(p.ident);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Tries the requested kind on the runway first and, failing that, offers another approach. The
// offer is kept in the controller, which is why it is taken by non-const reference, until
// accept_offered_approach uses it.
ControllerResponse approach_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                    std::optional<std::string_view> kind_slot,
                                    std::optional<std::string_view> runway_slot) {
  // A runway that is not named, or that cannot be resolved, falls back to the one in use.
  std::optional<std::string> resolved = runway_slot ? resolve_runway(c, *runway_slot) : std::nullopt;
  const std::string runway = resolved ? *resolved : c.runway_in_use;
  const std::string_view kind = kind_slot ? *kind_slot : std::string_view("ils");
  const std::string spoken_runway = num::runway_designator(runway, c.language);

  if (kind == "visual") {
    // Unknown visibility or ceiling does not stand in the way of a visual approach, and exactly
    // 5000 m is enough. The ceiling is measured above the aerodrome: 2000 ft over an elevation of
    // 700 leaves 1300, below the 1500 needed.
    const bool low_visibility = c.weather.visibility_m && *c.weather.visibility_m < 5000;
    const bool low_ceiling = c.view.ceiling_ft && static_cast<double>(*c.view.ceiling_ft) -
                                                          static_cast<double>(c.aerodrome.elevation_ft) <
                                                      1500.0;
    TextMap slots{{"runway", spoken_runway}};
    if (low_visibility || low_ceiling) {
      return reply_with(c, "visual-approach-unable", callsign, station, std::move(slots), {});
    }
    return reply_with(c, "visual-approach-clearance", callsign, station, std::move(slots), {{"runway", runway}});
  }

  const std::vector<std::string> published = approaches_for_runway(c, runway);
  const std::string_view letters = letters_for_kind(kind);
  // The first ident in sorted order whose first letter fits the kind is cleared at once.
  for (const std::string& ident : published) {
    if (!ident.empty() && !letters.empty() && letters.find(ident.front()) != std::string_view::npos) {
      return approach_clearance(c, callsign, station, ident, runway);
    }
  }

  TextMap slots{{"approach", common::approach_kind_display(kind)}, {"runway", spoken_runway}};
  // The outer loop runs over the letters, so preference beats ident order: with D09 and R09
  // published, R09 is offered. When nothing fits, the reply goes out without an "offered" slot.
  for (const char letter : kFallbackLetters) {
    const auto it = std::find_if(published.begin(), published.end(),
                                 [letter](const std::string& ident) { return !ident.empty() && ident.front() == letter; });
    if (it != published.end()) {
      slots["offered"] = common::approach_kind_display(common::approach_kind_of_ident(*it));
      c.offered_approach = *it;
      break;
    }
  }
  return reply_with(c, "approach-unavailable", callsign, station, std::move(slots), {});
}

// Shared by direct requests and accepted offers. The slots hold spoken forms in the controller's
// language, while the readback holds plain values such as "3000" to compare with.
ControllerResponse approach_clearance(const AerodromeController& c, std::string_view callsign,
                                      AerodromeStation station, std::string_view ident, std::string_view runway) {
  TextMap slots{{"approach", common::approach_kind_display(common::approach_kind_of_ident(ident))},
                {"runway", num::runway_designator(runway, c.language)}};
  TextMap readback{{"runway", std::string(runway)}};
  // Without a usable constraint the altitude is left out of both maps, so none is asked back. A
  // value that is present is at least 500, so the unsigned cast cannot wrap.
  if (const auto feet = first_constrained_altitude(c, ident)) {
    slots["altitude"] = num::feet(static_cast<std::uint32_t>(*feet), c.language);
    readback["altitude"] = std::to_string(*feet);
  }
  return reply_with(c, "approach-clearance", callsign, station, std::move(slots), std::move(readback));
}

std::optional<ControllerResponse> accept_offered_approach(AerodromeController& c, std::string_view callsign,
                                                          AerodromeStation station) {
  if (!c.offered_approach) {
    return std::nullopt;
  }
  // The ident is moved out before the reset destroys it. The offer is used up here, so a second
  // acceptance gets nothing.
  const std::string ident = std::move(*c.offered_approach);
  c.offered_approach.reset();
  const auto named = common::runway_of_approach_ident(ident);
  // The offer keeps only the ident, so the runway is worked out again from it, with the runway in
  // use as the fallback.
  const auto resolved = named ? resolve_runway(c, *named) : std::nullopt;
  return approach_clearance(c, callsign, station, ident, resolved ? *resolved : c.runway_in_use);
}

ControllerResponse course_reversal_request(const AerodromeController& c, std::string_view callsign,
                                           AerodromeStation station, std::optional<std::string_view> direction) {
  TextMap slots;
  TextMap readback;
  // Without a clear left or right the approval carries neither side nor heading. With a side but
  // no known variation it carries the side alone.
  if (const auto side = side_key(direction)) {
    slots["side"] = phraseology::side_word(*side, c.language);
    if (c.view.magnetic_variation_deg) {
      // A reversal is the present heading plus 180 whichever side is chosen: true 90 with no
      // variation gives 270.
      const std::uint16_t h = heading_to_fly(c.view.heading_deg, *c.view.magnetic_variation_deg, 180.0);
      slots["heading"] = num::heading(h, c.language);
      readback["heading"] = std::to_string(h);
    }
  }
  return reply_with(c, "course-reversal-approved", callsign, station, std::move(slots), std::move(readback));
}

ControllerResponse deviation_request(const AerodromeController& c, std::string_view callsign,
                                     AerodromeStation station, std::optional<std::string_view> direction,
                                     std::optional<std::uint8_t> oclock) {
  // The clock position counts only when no direction was given. It is where the obstacle lies, so
  // 1 to 5 turns left and 7 to 12, dead ahead included, turns right. Six and numbers outside the
  // clock leave the direction open, and the pilot is asked.
  if (!direction && oclock) {
    if (*oclock >= 1 && *oclock <= 5) {
      direction = "left";
    } else if (*oclock >= 7 && *oclock <= 12) {
      direction = "right";
    }
  }
  if (!direction) {
    return reply_with(c, "deviation-say-direction", callsign, station, {}, {});
  }
  TextMap slots;
  TextMap readback;
  if (c.view.magnetic_variation_deg) {
    // True 200, variation 2 and a left turn give 168, rounded to 170. Any word other than "left"
    // turns right.
    const double offset = *direction == "left" ? -30.0 : 30.0;
    const std::uint16_t h = heading_to_fly(c.view.heading_deg, *c.view.magnetic_variation_deg, offset);
    slots["heading"] = num::heading(h, c.language);
    readback["heading"] = std::to_string(h);
    const auto side = side_key(direction);
    slots["side"] = side ? phraseology::side_word(*side, c.language) : std::string();
  }
  return reply_with(c, "deviation-approved", callsign, station, std::move(slots), std::move(readback));
}

}  // namespace avrel::atc::ground
