// Builders of the en-route instructions: direct, radial, bearing, holding,
// DME arc, course reversal, divert, arrival, heading, altitude, contact,
// report and squawk.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "instruction_builders.hpp"
#include "instruction_refusals.hpp"
#include "text.hpp"

namespace avrel::atc::instruction {
namespace {

namespace num = phraseology::number;
namespace alphabet = phraseology::alphabet;

// The returned word is used directly as a slot key by the holding and course reversal builders, so
// changing a spelling here changes which slot they set. A value other than Left comes out as
// "right".
std::string_view nav_turn_flag(TurnSide turn) noexcept { return turn == TurnSide::Left ? "left" : "right"; }

// An outbound course said and tracked 1 to 360.
std::uint16_t nav_reciprocal(std::uint16_t course) noexcept {
  // Adding 180 and wrapping gives 270 for 90 and 90 for 270. A course of 180 wraps to 0, which the
  // next line turns into 360 so that north keeps its spoken form.
  const auto r = static_cast<std::uint16_t>((static_cast<unsigned>(course) + 180U) % 360U);
  return r == 0 ? 360 : r;
}

}  // namespace

// Several points may share a name, so the search keeps the one nearest the aircraft and judges the
// range limit on that one alone. The name said and read back is the matched point's own, not the
// text of the request.
Checked<RenderedInstruction> render_direct(const InstructionContext& context, const Direct& i) {
  const std::string wanted = normalise_ident(i.fix);
  const NamedPoint* best = nullptr;
  // NaN marks "no usable distance yet". It works together with the isnan test in the loop and the
  // negated range test after it.
  double best_nm = std::numeric_limits<double>::quiet_NaN();
  for (const NamedPoint& p : context.points) {
    if (!text::iequals(p.name, wanted)) continue;
    const double d = distance_nm(context.latitude, context.longitude, p.latitude, p.longitude);
    // The first match is taken whatever its distance. After that a strictly smaller distance wins,
    // so a tie keeps the earlier point. Since a comparison with NaN is false, the last part is
    // needed to let a real distance replace a NaN one.
    if (best == nullptr || d < best_nm || (std::isnan(best_nm) && !std::isnan(d))) {
      best = &p;
      best_nm = d;
    }
  }
  if (best == nullptr) return refused(Sentence::NoPoint, wanted);
  // Written as a negated "within range" test so that a NaN distance is refused too; "best_nm >
  // 300.0" would let it through. Exactly 300 miles is accepted.
  if (!(best_nm <= 300.0)) return refused(Sentence::PointTooFar, wanted, best_nm, 300.0);
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots{{"fix", alphabet::spoken_fix_name(best->name, context.language)}};
  TextMap readback{{"fix", best->name}};
  // Must run before the next statement, which moves readback away. The other builders with an
  // altitude clause keep the same order: fill readback, merge the clause, then assemble.
  auto follow = merge_clause(readback, *clause);
  // The track gives the point to fly to and leaves course, arc and DME distance empty, because a
  // direct leg has no fixed course.
  return RenderedInstruction{assemble_response(context, "direct-instruction", context.station, std::move(slots),
                                               std::move(readback), std::move(follow)),
                             InstructedTrack{best->name, "direct", std::nullopt, std::nullopt, std::nullopt},
                             std::nullopt};
}

// The navaid has to meet the Radials requirement, and a requested DME report also needs DME at
// that same station. Both checks come before any slot is filled, so a refusal leaves nothing half
// built.
Checked<RenderedInstruction> render_radial(const InstructionContext& context, const Radial& i) {
  auto found = find_navaid(context, i.navaid, NavaidRequirement::Radials);
  if (!found) return std::unexpected(std::move(found.error()));
  const ContextNavaid& n = **found;
  if (i.report_dme_nm && !n.has_dme) return refused(Sentence::NoDmeReport, n.ident);
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots = navaid_slots(n, context.language);
  slots["radial"] = heading_words(i.radial_deg, context.language);
  if (i.report_dme_nm) slots["dme"] = num::digit_words(text::decimal(*i.report_dme_nm), context.language);
  // Drops a slot that navaid_slots may have set, so it has to follow that call; erasing an absent
  // key does nothing.
  slots.erase("facility");
  std::string_view template_id = "departure-radial";
  // An outbound radial given on the ground uses the departure template. An inbound radial, or an
  // outbound one in the air, uses the general template, which also needs a flag for the direction.
  if (!(i.along == TrackSense::Outbound && context.on_ground)) {
    template_id = "radial-instruction";
    slots[i.along == TrackSense::Inbound ? "inbound" : "outbound"] = text::flag();
    if (i.intercept_heading_deg) {
      slots["intercept"] = text::flag();
      slots["heading"] = heading_words(*i.intercept_heading_deg, context.language);
    }
  }
  TextMap readback{{"navaid", n.ident}, {"radial", heading_text(i.radial_deg)}};
  auto follow = merge_clause(readback, *clause);
  // The track stores the radial as given for both directions, so inbound on radial 090 is still
  // kept as 90. A bearing is treated differently: its inbound value is reversed first.
  return RenderedInstruction{assemble_response(context, template_id, context.station, std::move(slots),
                                               std::move(readback), std::move(follow)),
                             InstructedTrack{n.ident, "radial", i.radial_deg, std::nullopt, i.report_dme_nm},
                             std::nullopt};
}

// Asks for the FlyOver requirement instead of Radials. The bearing is spoken and read back as
// given, and the direction matters again when the course to be tracked is worked out.
Checked<RenderedInstruction> render_bearing(const InstructionContext& context, const Bearing& i) {
  auto found = find_navaid(context, i.navaid, NavaidRequirement::FlyOver);
  if (!found) return std::unexpected(std::move(found.error()));
  const ContextNavaid& n = **found;
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots = navaid_slots(n, context.language);
  slots["bearing"] = heading_words(i.bearing_deg, context.language);
  slots[i.along == TrackSense::Inbound ? "inbound" : "outbound"] = text::flag();
  TextMap readback{{"navaid", n.ident}, {"bearing", heading_text(i.bearing_deg)}};
  if (i.intercept_heading_deg) {
    slots["intercept"] = text::flag();
    slots["heading"] = heading_words(*i.intercept_heading_deg, context.language);
    readback["heading"] = heading_text(*i.intercept_heading_deg);
  }
  auto follow = merge_clause(readback, *clause);
  // The stored course is the outbound one from the station. Outbound 090 stays 90, while inbound
  // 090 is flown on the line lying 270 from the station and is stored as 270.
  const std::uint16_t course = i.along == TrackSense::Outbound ? i.bearing_deg : nav_reciprocal(i.bearing_deg);
  return RenderedInstruction{assemble_response(context, "bearing-instruction", context.station, std::move(slots),
                                               std::move(readback), std::move(follow)),
                             InstructedTrack{n.ident, "bearing", course, std::nullopt, std::nullopt}, std::nullopt};
}

// Leg length may be given as time, as distance or not at all, and entry and expected clearance
// time are optional too. An absent part sets no slot. The spoken course is the inbound one, but
// the stored track is its reciprocal.
Checked<RenderedInstruction> render_holding(const InstructionContext& context, const Holding& i) {
  auto found = find_navaid(context, i.navaid, NavaidRequirement::FlyOver);
  if (!found) return std::unexpected(std::move(found.error()));
  const ContextNavaid& n = **found;
  // Time and distance exclude each other, so the two leg blocks further down can be written
  // independently without both filling slots.
  if (i.leg_minutes && i.leg_nm) return refused(Sentence::LegTimeAndDistance);
  if (i.leg_nm && !n.has_dme) return refused(Sentence::NoDmeLeg, n.ident);
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots = navaid_slots(n, context.language);
  slots["course"] = heading_words(i.inbound_course_deg, context.language);
  slots[std::string(nav_turn_flag(i.turn))] = text::flag();
  if (i.leg_minutes) {
    // The helper writes into slots itself and returns just success or a refusal, hence no value is
    // taken from ok.
    if (auto ok = outbound_time_slots(*i.leg_minutes, slots, context.language); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  if (i.leg_nm) {
    // Both ends are allowed: 2 and 20 pass, 1 and 21 are refused.
    if (*i.leg_nm < 2 || *i.leg_nm > 20) return refused(Sentence::DmeLegRange);
    slots["leg_nm"] = num::distance_miles(*i.leg_nm, context.language);
  }
  if (i.entry) {
    // Indexed by the numeric value of the entry, so the order of the words must follow the order
    // of that enum. The remainder keeps the index inside the array.
    static constexpr std::string_view ENTRY_WORDS[] = {"direct", "parallel", "offset"};
    slots["entry"] = phraseology::hold_entry_word(ENTRY_WORDS[static_cast<std::size_t>(*i.entry) % 3],
                                                  context.language);
  }
  TextMap readback{{"navaid", n.ident}, {"course", heading_text(i.inbound_course_deg)}};
  if (i.efc_hhmm) {
    // The time is a plain number read as HHMM, so hours and minutes need separate tests: 1275 is
    // below 2359 but its last two digits, 75, exceed 59, and it is refused. 2359 passes and 2400
    // does not.
    if (*i.efc_hhmm > 2359 || *i.efc_hhmm % 100 > 59) return refused(Sentence::EfcTime);
    slots["efc"] = num::time_hhmm(*i.efc_hhmm, context.language);
    // Padding restores the leading zeros a number loses: 45 becomes "0045".
    readback["efc"] = fmt::format("{:04}", *i.efc_hhmm);
  }
  auto follow = merge_clause(readback, *clause);
  // Inbound course 090 is stored as 270, the same outbound-from-station form that render_bearing
  // uses.
  return RenderedInstruction{assemble_response(context, "holding-instruction", context.station, std::move(slots),
                                               std::move(readback), std::move(follow)),
                             InstructedTrack{n.ident, "holding", nav_reciprocal(i.inbound_course_deg), std::nullopt,
                                             std::nullopt},
                             std::nullopt};
}

// Needs both the Radials requirement and DME, since the arc is a distance from the station and its
// joining and ending points are radials. Either radial may be missing; it is then left out of both
// the spoken slots and the readback.
Checked<RenderedInstruction> render_dme_arc(const InstructionContext& context, const DmeArc& i) {
  auto found = find_navaid(context, i.navaid, NavaidRequirement::Radials);
  if (!found) return std::unexpected(std::move(found.error()));
  const ContextNavaid& n = **found;
  if (!n.has_dme) return refused(Sentence::NoDmeArc, n.ident);
  // The limits are inclusive: 3 and 30 are accepted.
  if (i.arc_nm < 3 || i.arc_nm > 30) return refused(Sentence::ArcRange);
  // Compared modulo 360 so that 0 and 360 count as the same radial. The test applies when both
  // ends are given, because an arc with one open end cannot start and finish on the same radial.
  if (i.join_radial_deg && i.until_radial_deg && *i.join_radial_deg % 360 == *i.until_radial_deg % 360) {
    return refused(Sentence::ArcSameRadial);
  }
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots = navaid_slots(n, context.language);
  slots.erase("facility");
  slots["arc"] = num::digit_words(text::decimal(i.arc_nm), context.language);
  slots[i.direction == ArcSense::Clockwise ? "clockwise" : "counterclockwise"] = text::flag();
  TextMap readback{{"navaid", n.ident}, {"arc", text::decimal(i.arc_nm)}};
  if (i.join_radial_deg) {
    slots["join_radial"] = heading_words(*i.join_radial_deg, context.language);
    readback["join_radial"] = heading_text(*i.join_radial_deg);
  }
  if (i.until_radial_deg) {
    slots["radial"] = heading_words(*i.until_radial_deg, context.language);
    readback["radial"] = heading_text(*i.until_radial_deg);
  }
  auto follow = merge_clause(readback, *clause);
  // For an arc, the course field of the track holds the radial where it ends, or stays empty if
  // none was given, and the arc distance goes in its own field.
  return RenderedInstruction{assemble_response(context, "dme-arc-instruction", context.station, std::move(slots),
                                               std::move(readback), std::move(follow)),
                             InstructedTrack{n.ident, "dmeArc", i.until_radial_deg, i.arc_nm, std::nullopt},
                             std::nullopt};
}

// The turn side and the kind of reversal each become a flag slot whose name is the word itself.
// The leg time is optional and is checked by the same helper as in render_holding.
Checked<RenderedInstruction> render_course_reversal(const InstructionContext& context, const CourseReversal& i) {
  auto found = find_navaid(context, i.navaid, NavaidRequirement::Radials);
  if (!found) return std::unexpected(std::move(found.error()));
  const ContextNavaid& n = **found;
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  // The order must follow the numeric values of the reversal enum, which picks the flag by index
  // further down.
  static constexpr std::string_view REVERSAL_FLAGS[] = {"teardrop", "base_turn", "racetrack",
                                                        "turn45",   "turn80",    "turn90"};
  TextMap slots = navaid_slots(n, context.language);
  slots["radial"] = heading_words(i.outbound_radial_deg, context.language);
  slots[std::string(nav_turn_flag(i.turn))] = text::flag();
  slots[std::string(REVERSAL_FLAGS[static_cast<std::size_t>(i.reversal) % 6])] = text::flag();
  if (i.leg_minutes) {
    if (auto ok = outbound_time_slots(*i.leg_minutes, slots, context.language); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  TextMap readback{{"navaid", n.ident}, {"radial", heading_text(i.outbound_radial_deg)}};
  auto follow = merge_clause(readback, *clause);
  // The radial is already an outbound course, so it is stored without being reversed.
  return RenderedInstruction{
      assemble_response(context, "course-reversal-instruction", context.station, std::move(slots),
                        std::move(readback), std::move(follow)),
      InstructedTrack{n.ident, "courseReversal", i.outbound_radial_deg, std::nullopt, std::nullopt}, std::nullopt};
}

// Accepts just the aerodrome the context already carries as named_aerodrome; there is no search
// here. Unlike the navaid builders it returns a bare response, with no track to follow. Name and
// ident are enough for the instruction, and track and distance are added when they can be worked
// out.
Checked<ControllerResponse> render_divert(const InstructionContext& context, const Divert& i) {
  const std::string wanted = normalise_ident(i.aerodrome);
  if (!context.named_aerodrome || !text::iequals(context.named_aerodrome->ident, wanted)) {
    return refused(Sentence::NoAerodromeNamed, wanted);
  }
  const NamedAerodrome& a = *context.named_aerodrome;
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  TextMap slots{{"aerodrome", a.name}};
  TextMap readback{{"aerodrome", a.ident}};
  // Without a position or the magnetic variation no magnetic track can be given, so the
  // instruction goes out without track and distance instead of being refused.
  if (a.position && context.magnetic_variation_deg) {
    const double d = distance_nm(context.latitude, context.longitude, a.position->lat, a.position->lon);
    // Closer than one mile a track has little meaning, so both values are left out. A NaN distance
    // fails this test as well.
    if (d >= 1.0) {
      const double bearing = navdata::initial_bearing_deg(context.latitude, context.longitude, a.position->lat,
                                                          a.position->lon);
      // Easterly variation counts as positive and is subtracted from the true bearing. fmod keeps
      // the sign of its first argument, so true 5 with variation 10 gives -5, and the next line
      // brings it to 355.
      double magnetic = std::fmod(bearing - *context.magnetic_variation_deg, 360.0);
      if (magnetic < 0) magnetic += 360.0;
      // Converting an out-of-range or NaN double to an integer is undefined, so the value is
      // limited first. clamp lets NaN through, which is why the cast below tests for it
      // separately.
      const double rounded = std::clamp(std::round(magnetic), 0.0, 65535.0);
      const auto track = static_cast<std::uint16_t>(std::isnan(rounded) ? 0.0 : rounded);
      slots["track"] = heading_words(track, context.language);
      // The upper limit is the largest 32-bit unsigned value, for the cast on the next line. NaN
      // cannot reach this point because of the one-mile test.
      const double miles = std::clamp(std::round(d), 0.0, 4294967295.0);
      slots["distance"] = num::distance_miles(static_cast<std::uint32_t>(miles), context.language);
      readback["track"] = heading_text(track);
    }
  }
  auto follow = merge_clause(readback, *clause);
  return assemble_response(context, "divert-instruction", context.station, std::move(slots), std::move(readback),
                           std::move(follow));
}

// The runway is settled first, because the procedure lookup takes it as an input along with the
// name and the transition.
Checked<ControllerResponse> render_arrival(const InstructionContext& context, const Arrival& i) {
  // Gives the reference below something lasting to bind to when there is no aerodrome, so the
  // runway list is never copied.
  static const std::vector<std::string> none;
  // The named aerodrome takes precedence over the one in context.aerodrome. With neither, the list
  // is empty and a requested runway is refused.
  const std::vector<std::string>& runways = context.named_aerodrome ? context.named_aerodrome->runways
                                            : context.aerodrome     ? context.aerodrome->runways
                                                                    : none;
  std::optional<std::string> runway;
  if (i.runway) {
    const auto it = std::find_if(runways.begin(), runways.end(),
                                 [&](const std::string& r) { return same_runway(r, *i.runway); });
    if (it == runways.end()) return refused(Sentence::ArrivalRunway, *i.runway);
    // From here on the aerodrome's own spelling of the runway is used for lookup, speech and
    // readback, whatever form the request had.
    runway = *it;
  }
  // The view points into the local runway string, which has to stay alive and unchanged during the
  // call.
  auto star = find_sid_or_star(context, navdata::cifp::ProcedureKind::Star, i.name,
                               runway ? std::optional<std::string_view>(*runway) : std::nullopt, i.from);
  if (!star) return std::unexpected(std::move(star.error()));
  auto clause = optional_altitude_clause(context, i.altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  const auto& p = **star;
  TextMap slots{
      {"star", alphabet::spoken_procedure_name(p.ident, navdata::cifp::procedure_fix_names(p), context.language)}};
  TextMap readback{{"star", p.ident}};
  // The pair holds the readback text first and the spoken form second. When no transition is
  // found, both slots stay unset and the arrival is still given.
  if (auto t = named_transition(p, i.from, context.language)) {
    slots["transition"] = std::move(t->second);
    readback["transition"] = std::move(t->first);
  }
  if (runway) {
    slots["runway"] = num::runway_designator(*runway, context.language);
    readback["runway"] = *runway;
  }
  auto follow = merge_clause(readback, *clause);
  return assemble_response(context, "star-clearance", context.station, std::move(slots), std::move(readback),
                           std::move(follow));
}

Checked<ControllerResponse> render_heading(const InstructionContext& context, const Heading& i) {
  // 360 is accepted and 361 is the first value refused.
  if (i.heading_deg > 360) return refused(Sentence::HeadingRange);
  TextMap slots;
  heading_and_turn_slots(slots, i.heading_deg, i.turn, context.language);
  TextMap readback{{"heading", heading_text(i.heading_deg)}};
  return assemble_response(context, "heading-instruction", context.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

Checked<ControllerResponse> render_altitude(const InstructionContext& context, const Altitude& i) {
  // The altitude is the instruction itself here, not an added clause, so the helper supplies both
  // the spoken slots and the readback, and its refusal is passed on unchanged.
  auto levels = altitude_slots(context, i.altitude_ft);
  if (!levels) return std::unexpected(std::move(levels.error()));
  return assemble_response(context, "altitude-instruction", context.station, std::move(levels->slots),
                           std::move(levels->readback), std::nullopt);
}

// Finds the station by frequency with a small tolerance, keeping the closest match. What is said
// and read back is that station's own frequency: a request for 118100 that matches a station on
// 118105 is answered with 118105.
Checked<ControllerResponse> render_contact(const InstructionContext& context, const Contact& i) {
  const ContextStation* best = nullptr;
  std::uint32_t best_gap = 0;
  for (const ContextStation& s : context.stations) {
    // The smaller value is subtracted from the larger because the gap is unsigned; 118000 minus
    // 118005 would wrap to a huge number and hide a near match.
    const std::uint32_t gap =
        s.frequency_khz > i.frequency_khz ? s.frequency_khz - i.frequency_khz : i.frequency_khz - s.frequency_khz;
    // A gap of exactly 5 kHz still matches. Stations at equal distance keep the one listed first.
    if (gap <= 5 && (best == nullptr || gap < best_gap)) {
      best = &s;
      best_gap = gap;
    }
  }
  // Splits kHz into whole MHz and the rest: 121500 gives 121 and 500. For 118005 the rest is the
  // number 5, so leading zeros have to come from the format of the sentence.
  if (best == nullptr) return refused(Sentence::NobodyOnFrequency, i.frequency_khz / 1000, i.frequency_khz % 1000);
  TextMap slots{{"next", best->name}, {"frequency", num::frequency(best->frequency_khz, false, context.language)}};
  TextMap readback{{"frequency", text::decimal(best->frequency_khz)}};
  return assemble_response(context, "contact-instruction", context.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

// The switch picks the template and fills the slots for one kind of report, and a single call at
// the end assembles them. The speaking station starts as context.station and is replaced for field
// and circuit reports.
Checked<ControllerResponse> render_report(const InstructionContext& context, const Report& i) {
  TextMap slots;
  TextMap readback;
  std::string station = context.station;
  std::string_view template_id;
  // Dereferences i.navaid, so callers must have checked it. It replaces the whole slot map, so
  // slots of the caller's own have to be added afterwards.
  auto station_slots = [&](NavaidRequirement requirement) -> Checked<const ContextNavaid*> {
    auto found = find_navaid(context, *i.navaid, requirement);
    if (!found) return found;
    slots = navaid_slots(**found, context.language);
    slots.erase("frequency");
    return found;
  };
  // Besides testing for an aerodrome, this switches the speaking station to that aerodrome's, so
  // the call has a side effect the cases below depend on.
  auto aerodrome_station = [&]() -> bool {
    if (!context.aerodrome) return false;
    station = context.aerodrome->station;
    return true;
  };
  // There is no default: a new report kind needs its own case, or template_id stays empty when the
  // response is assembled.
  switch (i.point) {
    case ReportKind::Dme: {
      if (!i.navaid || !i.dme_nm) return refused(Sentence::DmeReportNeeds);
      // Runs before the distance slot is set, since the lambda overwrites slots.
      if (auto found = station_slots(NavaidRequirement::Dme); !found) return std::unexpected(std::move(found.error()));
      slots["distance"] = num::distance_miles(*i.dme_nm, context.language);
      readback["distance"] = text::decimal(*i.dme_nm);
      template_id = "report-dme";
      break;
    }
    case ReportKind::OverheadNavaid: {
      if (!i.navaid) return refused(Sentence::PassingReportNeeds);
      auto found = station_slots(NavaidRequirement::FlyOver);
      if (!found) return std::unexpected(std::move(found.error()));
      readback["navaid"] = (*found)->ident;
      template_id = "report-passing";
      break;
    }
    case ReportKind::FieldInSight:
    case ReportKind::OverheadField:
      if (!aerodrome_station()) return refused(Sentence::NoAerodromeWorked);
      slots[i.point == ReportKind::FieldInSight ? "field_in_sight" : "overhead_field"] = text::flag();
      template_id = "report-instruction";
      break;
    case ReportKind::Downwind:
    case ReportKind::Base:
    case ReportKind::Final: {
      if (!aerodrome_station()) return refused(Sentence::NoAerodromeWorked);
      const std::string_view leg = i.point == ReportKind::Downwind ? "downwind"
                                   : i.point == ReportKind::Base   ? "base"
                                                                   : "final";
      // The spoken phrase depends on region and language, while the readback keeps the plain word,
      // such as "base", in all of them.
      slots["leg"] = phraseology::circuit_leg_phrase(leg, context.region, context.language);
      readback["leg"] = leg;
      template_id = "report-leg";
      break;
    }
    // Needs neither a navaid nor an aerodrome, so it cannot be refused at this stage, and it
    // leaves the readback empty.
    case ReportKind::Level:
      slots["level"] = text::flag();
      template_id = "report-instruction";
      break;
    case ReportKind::Position:
      slots["station"] = context.station;
      template_id = "report-position";
      break;
  }
  return assemble_response(context, template_id, std::move(station), std::move(slots), std::move(readback),
                           std::nullopt);
}

Checked<ControllerResponse> render_hold_position(const InstructionContext& context, const HoldPosition&) {
  return assemble_response(context, "hold-position", context.station, {}, {}, std::nullopt);
}

Checked<ControllerResponse> render_squawk(const InstructionContext& context, const Squawk& i) {
  // The code returned by the check is the one spoken and read back; i.code is not used after this.
  auto code = assignable_squawk(i.code);
  if (!code) return std::unexpected(std::move(code.error()));
  TextMap slots{{"squawk", num::squawk(*code, context.language)}};
  TextMap readback{{"squawk", text::decimal(*code)}};
  return assemble_response(context, "squawk-instruction", context.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

}  // namespace avrel::atc::instruction
