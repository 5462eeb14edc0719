// Builders of the approach instructions (approach, vectors, missed approach,
// QNH) and the radar talk-down of a precision or surveillance approach.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "instruction_builders.hpp"
#include "instruction_refusals.hpp"
#include "text.hpp"

namespace avrel::atc::instruction {
namespace {

namespace num = phraseology::number;
using navdata::cifp::AltitudeConstraint;
using navdata::cifp::CifpTransition;

// Least visibility in metres for a visual approach; approach_visual refuses a reported value below
// it and lets the exact figure pass.
constexpr double VISUAL_VISIBILITY_M = 5000.0;
constexpr double CONTACT_VISIBILITY_M = 1609.0;
constexpr double VISUAL_CEILING_FT = 1000.0;
// Both ends of the window count as usable, so 500 ft and 18000 ft are still taken from the data.
// The positive lower end also lets approach_published convert the altitude to unsigned without
// wrapping.
constexpr std::int32_t DATA_ALTITUDE_MIN_FT = 500;
constexpr std::int32_t DATA_ALTITUDE_MAX_FT = 18000;
constexpr double FEET_PER_NM = 6076.115;
// With FEET_PER_NM this makes the path drop about 318 ft in each nautical mile.
constexpr double GLIDE_SLOPE = 0.05240777928304121;  // tan 3°
// Height of the glide path over the threshold. It is added to the aerodrome elevation, so the
// computed path ends 50 ft above the runway and not on it.
constexpr double THRESHOLD_CROSSING_FT = 50.0;

// The first matching end wins. The pointer aims into the aerodrome's own list, so it is good only
// while that list stays unchanged; null means the scenery gives no such end.
const RunwayEnd* approach_runway_end(const ControlledAerodrome& a, std::string_view runway) {
  for (const RunwayEnd& e : a.runway_ends) {
    if (same_runway(e.designator, runway)) return &e;
  }
  return nullptr;
}

// The first leg's altitude that is a floor (At, AtOrAbove, Between), when it
// lies in the window published altitudes are used in.
std::optional<std::int32_t> approach_transition_altitude(const CifpTransition& t) {
  // The search ends at the first floor, even one outside the window. A leg at or above 300 ft
  // followed by one at 3000 ft gives nothing, not 3000. Legs with another kind of constraint are
  // passed over.
  for (const auto& leg : t.legs) {
    using K = AltitudeConstraint::Kind;
    const K k = leg.altitude.kind;
    if (k == K::At || k == K::AtOrAbove || k == K::Between) {
      const std::int32_t ft = leg.altitude.feet;
      if (ft >= DATA_ALTITUDE_MIN_FT && ft <= DATA_ALTITUDE_MAX_FT) return ft;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Approach, steps for PAR and SRA.
Checked<RenderedInstruction> approach_radar(const InstructionContext& context, const Approach& i,
                                            const ControlledAerodrome& a, const std::string& runway) {
  // The end comes first because the plan needs its threshold position and course; without them
  // there is nothing to measure the talk-down against.
  const RunwayEnd* end = approach_runway_end(a, runway);
  if (end == nullptr) return refused(Sentence::NoThreshold, runway);
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots = callsign_slots(context);
  slots["runway"] = num::runway_designator(runway, context.language);
  approach_kind_slots(slots, i.approach, std::nullopt, context.language);
  const bool par = i.approach == ApproachKind::Par;
  // The two miles spoken here must agree with the 2.0 put in terminate_nm below, or the talk-down
  // would end somewhere other than announced.
  if (!par) slots["terminate"] = num::distance_miles(2, context.language);
  TextMap readback{{"runway", runway}};
  if (i.heading_deg) {
    heading_and_turn_slots(slots, *i.heading_deg, i.turn, context.language);
    readback["heading"] = heading_text(*i.heading_deg);
  }
  // This writes the altitude items into the read-back, so it has to run before the read-back is
  // moved into the response.
  auto follow = merge_clause(readback, *clause);
  RadarApproachPlan plan;
  plan.runway = runway;
  // The spoken callsign is copied while the slots still hold it. Later advisories take it from the
  // plan, as they get no instruction context.
  if (const auto it = slots.find("callsign"); it != slots.end()) plan.callsign_words = it->second;
  plan.station = context.station;
  plan.threshold_lat = end->threshold_lat;
  plan.threshold_lon = end->threshold_lon;
  plan.course_deg = end->course_deg;
  plan.elevation_ft = a.elevation_ft;
  // A precision approach is talked down to half a mile, a surveillance approach to two miles. The
  // glide_path flag below then picks glide path calls or recommended altitudes.
  plan.terminate_nm = par ? 0.5 : 2.0;
  plan.glide_path = par;
  plan.language = context.language;
  return RenderedInstruction{ControllerResponse{"radar-approach-start", context.station, std::move(follow),
                                                std::move(slots), std::move(readback), context.speaker},
                             std::nullopt, std::move(plan)};
}

// Weather is tested only where the simulator reports it: a missing visibility or ceiling refuses
// nothing. A contact approach has the lower visibility minimum and no ceiling test.
Checked<RenderedInstruction> approach_visual(const InstructionContext& context, const Approach& i,
                                             const ControlledAerodrome& a, const std::string& runway) {
  const bool visual = i.approach == ApproachKind::Visual;
  const double minimum = visual ? VISUAL_VISIBILITY_M : CONTACT_VISIBILITY_M;
  if (context.visibility_m && *context.visibility_m < minimum) {
    return refused(Sentence::BelowVisibility, *context.visibility_m, minimum);
  }
  if (visual && context.ceiling_ft) {
    // The ceiling is measured from sea level here, so the elevation comes off first. A ceiling of
    // 1800 ft over an aerodrome at 900 ft leaves 900 ft and is refused.
    const double height = *context.ceiling_ft - static_cast<double>(a.elevation_ft);
    if (height < VISUAL_CEILING_FT) return refused(Sentence::BelowCeiling, height, a.ident, VISUAL_CEILING_FT);
  }
  TextMap slots{{"runway", num::runway_designator(runway, context.language)}};
  TextMap readback{{"runway", runway}};
  return RenderedInstruction{assemble_response(context,
                                               visual ? "visual-approach-clearance" : "contact-approach-clearance",
                                               a.station, std::move(slots), std::move(readback), std::nullopt),
                             std::nullopt, std::nullopt};
}

// The cleared altitude is settled in order: the controller's own figure, then the named
// transition's, then, only when a heading is given, the runway segment's. With none of these the
// clearance carries no altitude.
Checked<RenderedInstruction> approach_published(const InstructionContext& context, const Approach& i,
                                                const std::string& runway) {
  auto found = find_published_approach(context, i.approach, runway);
  if (!found) return std::unexpected(std::move(found.error()));
  // One star opens the checked result, the other follows what it holds. Binding a reference avoids
  // copying the procedure with all its legs.
  const auto& procedure = **found;
  const Language lang = context.language;
  TextMap slots{{"runway", num::runway_designator(runway, lang)}};
  TextMap readback{{"runway", runway}};
  approach_kind_slots(slots, i.approach, i.category, lang);
  if (i.approach == ApproachKind::Rnav && i.minima) {
    static constexpr std::array<std::string_view, 3> MINIMA{"lnav", "lnavVnav", "lpv"};
    // The enum's value picks the word, so MINIMA must keep the enum's order; the remainder holds
    // the index inside the three entries.
    slots["minima"] = phraseology::approach_minima_word(MINIMA[static_cast<std::size_t>(*i.minima) % 3]);
  }
  std::optional<std::int32_t> data_altitude;
  bool from_transition = false;
  if (i.transition) {
    const std::string wanted = normalise_ident(*i.transition);
    // Names are trimmed and compared without regard to case, so padding in the data does not hide
    // a match. A transition that is not found is refused, never dropped, as the pilot would
    // otherwise fly another route than the one asked for.
    const auto t = std::find_if(procedure.transitions.begin(), procedure.transitions.end(),
                                [&](const CifpTransition& c) { return text::iequals(trim_white(c.name), wanted); });
    if (t == procedure.transitions.end()) return refused(Sentence::NoTransition, wanted, runway);
    slots["transition"] = phraseology::alphabet::spoken_fix_name(wanted, lang);
    // AF is the ARINC 424 leg type for an arc to a fix; one such leg is enough to word the
    // transition as flown by the arc.
    if (std::any_of(t->legs.begin(), t->legs.end(), [](const auto& leg) { return leg.path_terminator == "AF"; })) {
      slots["via_arc"] = text::flag();
    }
    readback["transition"] = wanted;
    data_altitude = approach_transition_altitude(*t);
    // A transition without a usable altitude leaves this false, so a heading can still bring in
    // the runway segment's altitude below.
    from_transition = data_altitude.has_value();
  }
  std::optional<std::uint32_t> cleared;
  if (from_transition) {
    cleared = i.altitude_ft ? *i.altitude_ft : static_cast<std::uint32_t>(*data_altitude);
  } else if (i.heading_deg) {
    // Vectors to final: the runway segment's altitude.
    std::optional<std::int32_t> segment;
    for (const CifpTransition& t : procedure.transitions) {
      // Only transitions with a blank name or one beginning with RW count as the runway segment.
      // The others are feeder routes, whose altitudes do not belong to an aircraft vectored to
      // final.
      if (!trim_white(t.name).empty() && !t.name.starts_with("RW")) continue;
      segment = approach_transition_altitude(t);
      // The first segment that yields an altitude is used; one that yields none lets the search go
      // on.
      if (segment) break;
    }
    if (i.altitude_ft) {
      cleared = *i.altitude_ft;
    } else if (segment) {
      cleared = static_cast<std::uint32_t>(*segment);
    }
  } else if (i.altitude_ft) {
    cleared = *i.altitude_ft;
  }
  if (cleared) {
    // Both the spoken words and the read-back come from the same figure, so the pilot is checked
    // against what was said. An altitude that cannot be worded refuses the whole clearance.
    auto words = altitude_words(context, *cleared);
    if (!words) return std::unexpected(std::move(words.error()));
    slots["altitude"] = std::move(*words);
    readback["altitude"] = text::decimal(*cleared);
  }
  if (i.heading_deg) {
    slots["vectors"] = text::flag();
    heading_and_turn_slots(slots, *i.heading_deg, i.turn, lang);
    readback["heading"] = heading_text(*i.heading_deg);
  }
  return RenderedInstruction{assemble_response(context, "approach-instructed", context.station, std::move(slots),
                                               std::move(readback), std::nullopt),
                             std::nullopt, std::nullopt};
}

}  // namespace

// The runway is settled once, before the kind is looked at, so each path works on the same one.
// The reference and pointer below lead into the result, which must stay alive until the builder
// returns.
Checked<RenderedInstruction> render_approach(const InstructionContext& context, const Approach& i) {
  auto worked = approach_runway(context, i.runway);
  if (!worked) return std::unexpected(std::move(worked.error()));
  const ControlledAerodrome& a = *worked->aerodrome;
  const std::string* runway = &worked->runway;
  switch (i.approach) {
    case ApproachKind::Par:
    case ApproachKind::Sra:
      return approach_radar(context, i, a, *runway);
    case ApproachKind::Visual:
    case ApproachKind::Contact:
      return approach_visual(context, i, a, *runway);
    default:
      return approach_published(context, i, *runway);
  }
}

// Refuses vectors towards an approach that could not follow them. Unlike a published approach
// clearance, it takes no altitude from the data: only one the controller gives is spoken.
Checked<ControllerResponse> render_vectors(const InstructionContext& context, const Vectors& i) {
  auto worked = approach_runway(context, i.runway);
  if (!worked) return std::unexpected(std::move(worked.error()));
  const ControlledAerodrome& a = *worked->aerodrome;
  const std::string* runway = &worked->runway;
  switch (i.approach) {
    case ApproachKind::Par:
    case ApproachKind::Sra:
      // The same threshold test as in approach_radar, made early so that nobody is vectored for a
      // talk-down that would then be refused.
      if (approach_runway_end(a, *runway) == nullptr) return refused(Sentence::NoThreshold, *runway);
      break;
    case ApproachKind::Visual:
      break;
    case ApproachKind::Contact:
      return refused(Sentence::ContactVectors);
    default:
      // The lookup only proves that the approach exists; the procedure found is not used further.
      if (auto found = find_published_approach(context, i.approach, *runway); !found) {
        return std::unexpected(std::move(found.error()));
      }
  }
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots{{"runway", num::runway_designator(*runway, context.language)}};
  approach_kind_slots(slots, i.approach, i.category, context.language);
  TextMap readback{{"runway", *runway}};
  if (i.heading_deg) {
    heading_and_turn_slots(slots, *i.heading_deg, i.turn, context.language);
    readback["heading"] = heading_text(*i.heading_deg);
  }
  // Done in its own statement because the next one moves the read-back away, and the altitude
  // items must be in it by then.
  auto follow = merge_clause(readback, *clause);
  return assemble_response(context, "vectors-instruction", context.station, std::move(slots), std::move(readback),
                           std::move(follow));
}

Checked<ControllerResponse> render_missed_approach(const InstructionContext& context, const MissedApproach& i) {
  // A turn direction alone is not enough: it is spoken only along with a heading.
  if (!i.published && !i.heading_deg && !i.altitude_ft) return refused(Sentence::MissedNothing);
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots;
  TextMap readback;
  if (i.published) slots["published"] = text::flag();
  if (i.heading_deg) {
    heading_and_turn_slots(slots, *i.heading_deg, i.turn, context.language);
    readback["heading"] = heading_text(*i.heading_deg);
  }
  auto follow = merge_clause(readback, *clause);
  // The aerodrome's station speaks when the context has one, otherwise the context's own.
  return assemble_response(context, "missed-approach-instructed",
                           context.aerodrome ? context.aerodrome->station : context.station, std::move(slots),
                           std::move(readback), std::move(follow));
}

// The instruction has no content of its own; the pressure comes from the context, as words for
// speech and as digits for the read-back.
Checked<ControllerResponse> render_qnh(const InstructionContext& context, const Qnh&) {
  if (!context.qnh_hpa) return refused(Sentence::NoQnh);
  TextMap slots{{"qnh", num::qnh(*context.qnh_hpa, context.language)}};
  TextMap readback{{"qnh", text::decimal(*context.qnh_hpa)}};
  return assemble_response(context, "qnh-report", context.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

// Keeps no state between calls: the caller passes in whether the talk-down has started and the
// last mark called, in tenths of a mile. Each position gives at most one call, and the third field
// returned is the mark to remember, or 0 when none was called.
RadarAdvisory radar_approach_advisory(const RadarApproachPlan& plan, double latitude, double longitude,
                                      double altitude_ft, bool on_ground, bool started, std::uint32_t last_mark) {
  using Kind = RadarAdvisory::Kind;
  if (on_ground) return {Kind::Ended, std::nullopt, 0};
  const double d = distance_nm(plan.threshold_lat, plan.threshold_lon, latitude, longitude);
  double along = 0.0;
  double cross = 0.0;
  // Over the threshold the bearing means nothing, so both distances stay 0 and the approach counts
  // as completed. The test is negated so that a distance that is not a number enters the branch
  // and fails the check on inside.
  if (!(d < 0.000001)) {
    double reciprocal = std::fmod(plan.course_deg + 180.0, 360.0);
    // The remainder keeps the sign of its input, so a course of -200 gives -20, turned here into
    // 340.
    if (reciprocal < 0) reciprocal += 360.0;
    const double b = navdata::initial_bearing_deg(plan.threshold_lat, plan.threshold_lon, latitude, longitude);
    const double r = (b - reciprocal) * navdata::DEG_TO_RAD;
    // Splits the position into distance out along the approach and offset from it. For course 270
    // the reciprocal is 90; five miles out on bearing 100 gives 4.92 along and 0.87 across. A
    // positive offset lies left of the inbound course.
    along = d * std::cos(r);
    cross = d * std::sin(r);
  }
  // Not a number (an unusable position) is outside the approach too.
  const bool inside = along >= 0.0 && along <= 25.0 && std::abs(cross) <= std::max(0.27 * along, 1.5);
  if (!inside) return {started ? Kind::Ended : Kind::Nothing, std::nullopt, 0};
  TextMap slots{{"callsign", plan.callsign_words}};
  // The small margin ends a precision approach at 0.55 miles and a surveillance approach at 2.05.
  // It is tested before the marks, so completion wins over a distance call.
  if (along <= plan.terminate_nm + 0.05) {
    return {Kind::Completed,
            ControllerResponse{"radar-approach-completed", plan.station, std::nullopt, std::move(slots), {}, std::nullopt},
            0};
  }
  const double t_raw = std::round(plan.terminate_nm * 10.0);
  // Tenths of a mile, 5 or 20 for the plans built here. The value is bounded first because
  // converting a number that is out of range or not a number to an integer is undefined.
  const auto t = static_cast<std::uint32_t>(std::isfinite(t_raw) ? std::clamp(t_raw, 0.0, 1000.0) : 0.0);
  // The landing clearance goes with the last call a mile or more before the
  // talk-down ends (two miles out on a precision approach).
  const std::uint32_t landing_mark = std::max<std::uint32_t>(20, (t + 19) / 10 * 10);
  for (std::uint32_t mark = 80; mark >= 10; mark -= 10) {
    const double miles = static_cast<double>(mark) / 10.0;
    // A mark is called from its own distance to 0.35 miles inside it, 4.0 to 3.65 for mark 40, so
    // the windows never overlap. Marks already called, or at or inside the end of the talk-down,
    // are passed over; a mark missed between two positions is not called late.
    if (t >= mark || (started && last_mark <= mark) || !(along >= miles - 0.35 && along <= miles)) continue;
    slots["distance"] = num::distance_miles(mark / 10, plan.language);
    // The talk-down's first call tells the pilot to stop answering.
    if (!started) slots["no_acknowledge"] = text::flag();
    if (mark == 40) slots["gear"] = text::flag();
    if (mark == landing_mark) {
      slots["land"] = text::flag();
      slots["runway"] = num::runway_designator(plan.runway, plan.language);
    }
    if (plan.glide_path) {
      // The angle is seen from the threshold, so the same offset weighs more close in: 0.1 miles
      // at four miles is 1.4 degrees, slightly left.
      const double track = std::atan2(cross, along) * navdata::RAD_TO_DEG;
      const char* track_word = std::abs(track) < 0.5 ? "on"
                               : track > 0           ? (track < 2.0 ? "slightly_left" : "well_left")
                                                     : (track > -2.0 ? "slightly_right" : "well_right");
      const double along_ft = along * FEET_PER_NM;
      const double path_ft = along_ft * GLIDE_SLOPE + plan.elevation_ft + THRESHOLD_CROSSING_FT;
      // The height error as an angle: 100 ft high at four miles is about 0.24 degrees, slightly
      // above. The division holds because the lowest mark's window starts at 0.65 miles.
      const double glide = std::atan((altitude_ft - path_ft) / along_ft) * navdata::RAD_TO_DEG;
      const char* glide_word = std::abs(glide) < 0.15 ? "on"
                               : glide > 0            ? (glide < 0.5 ? "slightly_above" : "well_above")
                                                      : (glide > -0.5 ? "slightly_below" : "well_below");
      slots["track_word"] = phraseology::track_phrase(track_word, plan.language);
      slots["glide_word"] = phraseology::glide_path_phrase(glide_word, plan.language);
      // Met at or above the glide path at the first call: the descent begins.
      if (!started && glide > -0.15) slots["begin_descent"] = text::flag();
    } else {
      // Worked from the called distance, not the measured one, so the altitude fits the miles
      // spoken. At four miles and 100 ft elevation, 1423.7 becomes 1420.
      const double recommended =
          10.0 * std::round((plan.elevation_ft + THRESHOLD_CROSSING_FT + miles * FEET_PER_NM * GLIDE_SLOPE) / 10.0);
      const double feet = std::isfinite(recommended) ? std::clamp(recommended, 0.0, 4294967295.0) : 0.0;
      slots["altitude"] = num::feet(static_cast<std::uint32_t>(feet), plan.language);
    }
    return {Kind::Advisory,
            ControllerResponse{"radar-approach-advisory", plan.station, std::nullopt, std::move(slots), {}, std::nullopt},
            mark};
  }
  // Inside the approach but between marks: nothing is said, and the talk-down goes on.
  return {Kind::Nothing, std::nullopt, 0};
}

}  // namespace avrel::atc::instruction
