// Controller instructions over one fixture context: an aerodrome worked
// with runways 11/29 and 17/35 (ends 11 and 29 known), its ILS and
// localizer to 11, a SID and a STAR, navaids of every kind, stations and a
// named aerodrome; the aeroplane 15 NM north at 4,000 ft. One table holds
// every kind's accepted forms and its refusals in the order they are checked.

#include <avrel/atc/instruction.hpp>
#include <avrel/atc/transit.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace avrel::atc::instruction {
namespace {

using navdata::cifp::AltitudeConstraint;
using navdata::cifp::CifpLeg;
using navdata::cifp::CifpProcedure;
using navdata::cifp::CifpTransition;
using navdata::cifp::ProcedureKind;
using K = AltitudeConstraint::Kind;

// The aerodrome's reference point. Tweaks move the aeroplane by adding degrees to this latitude,
// and one degree is 60 NM: 0.01 is 0.6 NM, 0.1 is 6 NM, 0.25 is 15 NM and 0.7 is 42 NM. Those
// distances decide which range check a case passes or fails.
constexpr double kFieldLat = -34.8222;
constexpr double kFieldLon = -58.5358;

// Fills the three fields the tests depend on and leaves the rest of the leg at its defaults.
// Without a kind and a height the leg carries no altitude constraint.
CifpLeg leg(std::string pt, std::string fix, K kind = K::None, std::int32_t feet = 0) {
  CifpLeg l;
  l.path_terminator = std::move(pt);
  l.fix = std::move(fix);
  l.altitude = AltitudeConstraint{kind, feet, 0};
  return l;
}

// The order is part of the fixture. The side-step case edits the first entry, L11, through
// front(), and the lookup test takes index 2 as the SID, so a new procedure belongs at the end.
std::vector<CifpProcedure> fixture_procedures() {
  // The heights are chosen to show in the answers. An ILS by ARSOT is expected to give 4000 ft,
  // the height on its AF leg. PTA's 19000 ft is too high to use, so that clearance falls back to
  // the 2000 ft at CI11. L11 carries 2500 ft, so a localizer approach can be told from the ILS.
  return {
      CifpProcedure{"L11", "L", {CifpTransition{"", {leg("IF", "D11LO", K::At, 2500)}}}, ProcedureKind::Approach},
      CifpProcedure{"I11",
                    "I",
                    {CifpTransition{"ARSOT", {leg("IF", "ARSOT", K::AtOrBelow, 3000), leg("AF", "D11AR", K::At, 4000)}},
                     CifpTransition{"PTA", {leg("IF", "PTA", K::At, 19000)}},
                     CifpTransition{"", {leg("IF", "CI11", K::AtOrAbove, 2000), leg("CF", "FI11")}}},
                    ProcedureKind::Approach},
      CifpProcedure{"ARSO1A",
                    "2",
                    {CifpTransition{"RW11", {leg("CF", "EZE11")}}, CifpTransition{"ARSOT", {leg("TF", "ARSOT")}}},
                    ProcedureKind::Sid},
      CifpProcedure{"BIVA1B", "2", {CifpTransition{"BIVAM", {leg("IF", "BIVAM")}}}, ProcedureKind::Star},
  };
}

// A complete, airborne context that most instructions accept as it stands, so a refusal comes from
// the instruction or from the case's tweak. It is returned by value: each caller changes its own
// copy and nothing leaks into the next case.
InstructionContext fixture_context() {
  InstructionContext c;
  c.region = "ar";
  c.callsign = "LV-ABC";
  c.station = "Ezeiza Approach";
  // Fifteen miles is inside the 40 NM limit for an approach clearance but outside the 10 NM limit
  // for a landing clearance, so landing cases have to move the aeroplane closer first.
  c.latitude = kFieldLat + 0.25;  // 15 NM north
  c.longitude = kFieldLon;
  // The starting level decides the wording of level changes: a direct with 6000 ft is expected to
  // carry a climb.
  c.aircraft_altitude_ft = 4000;
  c.qnh_hpa = 1013;
  // West variation is negative here, and magnetic is true minus variation. The divert case shows
  // it: SADF bears about 340 degrees true from the aeroplane, and 340 - (-8) gives the expected
  // track of 348.
  c.magnetic_variation_deg = -8.0;
  // Each entry is ident, position, frequency, range in NM, whether it has DME, and kind. PTA is a
  // VOR without DME, FD an NDB without DME, and FDM a DME alone, one for each refusal about
  // missing equipment. FAR lies about 40 NM from the aeroplane with a range of 30, so it is known
  // but out of reach.
  c.navaids = {
      {"EZE", -34.8242, -58.5353, 116500, 130, true, ContextNavaidKind::Vor},
      {"PTA", -34.60, -58.60, 114100, 40, false, ContextNavaidKind::Vor},
      {"FD", -34.55, -58.55, 380, 25, false, ContextNavaidKind::Ndb},
      {"FDM", -34.55, -58.50, 112300, 25, true, ContextNavaidKind::Dme},
      {"FAR", -33.90, -58.5358, 113000, 30, true, ContextNavaidKind::Vor},
  };
  // Frequencies are in kHz. A contact on 119905 is matched to 119900 and read back as 119900,
  // while 119910 matches nobody; moving a station by a few kHz would upset both cases.
  c.stations = {{"Ezeiza Approach", 119900}, {"Ezeiza Tower", 118600}, {"Ezeiza Ground", 121900}};
  // FARPT is about 6.6 degrees of latitude north of the aeroplane, 395 NM, so a direct to it fails
  // on the 300 NM limit and not as an unknown point.
  c.points = {{"ARSOT", -34.70, -58.40}, {"FARPT", -28.00, -58.40}};
  c.procedures = fixture_procedures();
  ControlledAerodrome a;
  a.ident = "SAEZ";
  a.station = "Ezeiza Tower";
  // Four runways are listed but just 11 and 29 get a threshold below. A radar approach to 17 is
  // therefore refused for want of a threshold, while 04 is refused as no runway at all.
  a.runways = {"11", "29", "17", "35"};
  a.runway_in_use = "11";
  // The last value is the runway's course in degrees. A radar approach plan to 11 is expected to
  // take over exactly 102.0.
  a.runway_ends = {{"11", -34.8150, -58.5560, 102.0}, {"29", -34.8300, -58.5150, 282.0}};
  // The gap between 3000 and 4000 ft is the transition layer, so 3500 ft is refused. Both edges
  // are usable: 3000 is accepted in feet, and 4000 is spoken as flight level zero four zero.
  a.transition_altitude_ft = 3000;
  a.transition_level_ft = 4000;
  a.latitude = kFieldLat;
  a.longitude = kFieldLon;
  // Height checks work above this elevation and not above sea level. A ceiling of 1065 ft is 1065
  // - 66 = 999 ft above the field, one foot short for a visual approach, and an altitude of 520 ft
  // is only 454 ft above it, under the 500 ft minimum.
  a.elevation_ft = 66;
  a.wind_direction_deg = 110;
  a.wind_speed_kt = 10;
  c.aerodrome = a;
  // A second aerodrome with other runways than SAEZ. A STAR is checked against these: runway 05 is
  // accepted and 11 refused, although 11 exists at the aerodrome being worked.
  c.named_aerodrome = NamedAerodrome{navdata::LatLon{-34.4531, -58.5896}, "SADF", "San Fernando", {"05", "23"}};
  return c;
}

// Moves the aeroplane as well as setting the flag. With the flag alone it would stand 15 NM out,
// and ground instructions would be refused with no_aerodrome. The altitude equals the field
// elevation.
void on_ground_at_field(InstructionContext& c) {
  c.on_ground = true;
  c.latitude = kFieldLat + 0.01;
  c.longitude = kFieldLon;
  c.aircraft_altitude_ft = 66;
}

// Six miles out and still airborne, inside the 10 NM limit for a landing clearance.
void near_field(InstructionContext& c) { c.latitude = kFieldLat + 0.1; }

// Flattens a map to key=value pairs in the map's own order, so expected strings must list their
// keys alphabetically. Values are not escaped: a transit route contains a comma of its own, and
// that comma does not start a new pair.
std::string joined(const TextMap& m) {
  std::string out;
  for (const auto& [k, v] : m) {
    out += (out.empty() ? "" : ",") + k + "=" + v;
  }
  return out;
}

// Optional parts that are absent leave no trace, so an expectation also proves that no arc or DME
// report was set. Courses print as plain numbers, without the three-digit form: a course reversal
// on radial 0 reads back radial=360 while its track says course=0.
std::string track_text(const std::optional<InstructedTrack>& t) {
  // No track gives an empty string, which is why many expected lines end in a bar and a space.
  if (!t) return "";
  return fmt::format("{} {}{}{}{}", t->ident, t->kind, t->course_deg ? fmt::format(" course={}", *t->course_deg) : "",
                     t->arc_nm ? fmt::format(" arc={}", *t->arc_nm) : "",
                     t->report_dme_nm ? fmt::format(" dme={}", *t->report_dme_nm) : "");
}

// "template | read-back | track", or "refused <word> | <sentence>".
std::string outcome(const Checked<RenderedInstruction>& r) {
  // Returns before the value is touched, since a refused result has no response to read. For
  // accepted results, slots, station and follow-on are left out of the text and are checked in
  // SpokenSlotsAndStations.
  if (!r) return fmt::format("refused {} | {}", refusal_code_word(r.error().code), r.error().explanation);
  return fmt::format("{} | {} | {}", r->response.template_id, joined(r->response.readback), track_text(r->track));
}

// One row: the instruction, an optional change to a fresh fixture, and the exact text outcome()
// must give. An empty tweak means the fixture as it stands. The views point at string literals,
// which outlive the table.
struct Case {
  std::string_view name;
  Instruction instruction;
  std::function<void(InstructionContext&)> tweak;
  std::string_view expected;
};

// Shared by the acceptance test and the phrase corpus test, so a new row is also rendered in both
// languages if it is accepted.
const std::vector<Case>& cases() {
  // Built once, on first use. Some rows break two rules at once to pin the order of checks: the
  // hold with 300 ft and a six-minute leg must be refused for the altitude, and the overhead join
  // without an aerodrome must fail on the aerodrome before the join is called unsupported. A
  // track's course can differ from the read-back: a hold with course 110 gives 290, and an inbound
  // bearing of 090 gives 270, but an inbound radial 090 stays 90.
  static const std::vector<Case> table = {
      // Holding
      {"hold, one-minute legs", Holding{" eze ", 110, TurnSide::Right, 1.0}, {},
       "holding-instruction | course=110,navaid=EZE | EZE holding course=290"},
      {"hold with everything", Holding{"EZE", 0, TurnSide::Left, std::nullopt, 5, HoldEntryKind::Parallel, 730, 5000},
       {}, "holding-instruction | altitude=5000,course=360,efc=0730,navaid=EZE | EZE holding course=180"},
      {"hold, unknown station", Holding{"xyz", 110, TurnSide::Right}, {},
       "refused unknown_navaid | there is no station XYZ in the pilot's own navigation data"},
      {"hold on a lone DME", Holding{"FDM", 110, TurnSide::Right}, {},
       "refused invalid | FDM is a DME on its own, which is not a point to fly over"},
      {"hold, time and distance", Holding{"FD", 110, TurnSide::Right, 9.0, 40}, {},
       "refused invalid | a hold's outbound leg is a time or a distance, not both"},
      {"hold, miles on an NDB", Holding{"FD", 110, TurnSide::Right, std::nullopt, 5}, {},
       "refused no_dme | FD has no DME, so a leg cannot be measured in miles"},
      {"hold, altitude before leg time",
       Holding{"EZE", 110, TurnSide::Right, 6.0, std::nullopt, std::nullopt, std::nullopt, 300}, {},
       "refused invalid | 300 ft is not a level; instructions name 500 ft or more"},
      {"hold, leg time", Holding{"EZE", 110, TurnSide::Right, 6.0}, {},
       "refused invalid | an outbound time is between half a minute and five minutes"},
      {"hold, leg miles", Holding{"EZE", 110, TurnSide::Right, std::nullopt, 21}, {},
       "refused invalid | a DME leg is between two and twenty miles"},
      {"hold, EFC", Holding{"EZE", 110, TurnSide::Right, std::nullopt, std::nullopt, std::nullopt, 1260}, {},
       "refused invalid | an expect-further-clearance time is hhmm, 0000 to 2359"},
      {"hold on the ground", Holding{"EZE", 110, TurnSide::Right}, on_ground_at_field,
       "refused on_ground | the aeroplane is on the ground; this instruction is given in the air"},
      // Course reversal
      {"course reversal", CourseReversal{CourseReversalKind::BaseTurn, "EZE", 0, TurnSide::Left, 1.5}, {},
       "course-reversal-instruction | navaid=EZE,radial=360 | EZE courseReversal course=0"},
      {"course reversal from an NDB", CourseReversal{CourseReversalKind::Teardrop, "FD", 90, TurnSide::Left}, {},
       "refused invalid | FD is not a VOR in the pilot's data, and only a VOR has radials"},
      // Radial
      {"radial inbound", Radial{"EZE", 90, TrackSense::Inbound, 10, 60, std::nullopt}, {},
       "radial-instruction | navaid=EZE,radial=090 | EZE radial course=90 dme=10"},
      {"radial outbound on the ground", Radial{"EZE", 0, TrackSense::Outbound, std::nullopt, 60}, on_ground_at_field,
       "departure-radial | navaid=EZE,radial=360 | EZE radial course=0"},
      {"radial beyond the station's range", Radial{"FAR", 180, TrackSense::Inbound}, {},
       "refused navaid_out_of_range | FAR is 40 nm from the aeroplane; instructions name stations within 30 nm"},
      {"radial with a DME report, no DME", Radial{"PTA", 180, TrackSense::Inbound, 10}, {},
       "refused no_dme | PTA has no DME, so a DME report cannot be made"},
      // Bearing
      {"bearing inbound", Bearing{"FD", 90, TrackSense::Inbound, 45}, {},
       "bearing-instruction | bearing=090,heading=045,navaid=FD | FD bearing course=270"},
      {"bearing inbound 180", Bearing{"FD", 180, TrackSense::Inbound}, {},
       "bearing-instruction | bearing=180,navaid=FD | FD bearing course=360"},
      {"bearing from a lone DME", Bearing{"FDM", 90, TrackSense::Outbound}, {},
       "refused invalid | FDM is a DME on its own, which is not a point to fly over"},
      // Direct
      {"direct", Direct{" arsot ", 6000}, {}, "direct-instruction | altitude=6000,fix=ARSOT | ARSOT direct"},
      {"direct, unknown point", Direct{"nope"}, {},
       "refused unknown_fix | there is no point NOPE in the pilot's own navigation data"},
      {"direct beyond 300 NM", Direct{"FARPT"}, {},
       "refused navaid_out_of_range | the nearest FARPT is 395 nm away; a direct names a point within 300 nm"},
      // Approach
      {"ILS with a transition", Approach{ApproachKind::Ils, "11", std::nullopt, std::nullopt, " arsot "}, {},
       "approach-instructed | altitude=4000,runway=11,transition=ARSOT | "},
      {"ILS, transition above the window, vectors",
       Approach{ApproachKind::Ils, std::nullopt, std::nullopt, std::nullopt, "PTA", std::nullopt, 200}, {},
       "approach-instructed | altitude=2000,heading=200,runway=11,transition=PTA | "},
      {"PAR", Approach{ApproachKind::Par, "11"}, {}, "radar-approach-start | runway=11 | "},
      {"ILS too far out", Approach{ApproachKind::Ils, "11"}, [](InstructionContext& c) { c.latitude = kFieldLat + 0.7; },
       "refused invalid | the aeroplane is 42 nm from SAEZ; an approach is cleared within 40 nm \u2014 give the "
       "arrival or a direct first"},
      {"approach to an unknown runway", Approach{ApproachKind::Ils, "04"}, {},
       "refused unknown_runway | SAEZ has no runway 04 in the pilot's scenery"},
      {"PAR without a threshold", Approach{ApproachKind::Par, "17"}, {},
       "refused unknown_runway | runway 17 has no threshold in the pilot's scenery to fly a radar approach to"},
      {"visual in 4000 m", Approach{ApproachKind::Visual, "11"}, [](InstructionContext& c) { c.visibility_m = 4000; },
       "refused below_minima | the simulator reports 4000 m visibility; this approach needs 5000 m"},
      {"visual under a low ceiling", Approach{ApproachKind::Visual, "11"},
       [](InstructionContext& c) { c.ceiling_ft = 1065; },
       "refused below_minima | the ceiling is 999 ft above SAEZ; a visual approach needs 1000 ft"},
      {"ILS not published", Approach{ApproachKind::Ils, "29"}, {},
       "refused unknown_procedure | the pilot's own data publishes no ILS approach to runway 29"},
      {"unknown transition", Approach{ApproachKind::Ils, "11", std::nullopt, std::nullopt, "nope"}, {},
       "refused unknown_fix | NOPE is not a transition of that approach to runway 11 in the pilot's own data"},
      // Vectors
      {"vectors for the ILS", Vectors{ApproachKind::Ils, "11", std::nullopt, 200, TurnSide::Left, 3000}, {},
       "vectors-instruction | altitude=3000,heading=200,qnh=1013,runway=11 | "},
      {"vectors for a contact approach", Vectors{ApproachKind::Contact}, {},
       "refused invalid | a contact approach is the pilot's own navigation; nobody is vectored for one"},
      // Circling
      {"circling to 29", Circling{ApproachKind::Ils, "11", "29", TurnSide::Right}, {},
       "circling-clearance | circle=29,runway=11 | "},
      {"circling after a PAR", Circling{ApproachKind::Par, "11", "29"}, {},
       "refused invalid | a circling approach follows an instrument approach a database publishes"},
      {"circling to a runway it lacks", Circling{ApproachKind::Ils, "11", "04"}, {},
       "refused unknown_runway | SAEZ has no runway 04 in the pilot's scenery"},
      {"circling to the same runway", Circling{ApproachKind::Ils, "11", "011"}, {},
       "refused invalid | a circling approach lands on another runway than the one approached"},
      // Side-step
      {"side-step 11L to 11R", SideStep{ApproachKind::Ils, "11L", "11r"},
       [](InstructionContext& c) {
         // Replaces the whole list, so the aerodrome has a parallel pair and nothing else. The
         // instruction names 11R in lower case, which must still match.
         c.aerodrome->runways = {"11L", "11R"};
         // Turns the first fixture procedure, L11, into an ILS for 11L. The fixture's own I11
         // serves runway 11, and a runway with a letter is not the same as one without.
         c.procedures.front().ident = "I11L";
         c.procedures.front().kind = ProcedureKind::Approach;
       },
       "sidestep-clearance | runway=11L,sidestep=11R | "},
      {"side-step to the opposite end", SideStep{ApproachKind::Ils, "11", "29"}, {},
       "refused invalid | runways 11 and 29 are not a parallel pair, so there is no side-step"},
      // Missed approach
      {"missed approach", MissedApproach{true, 290, std::nullopt, 3000}, {},
       "missed-approach-instructed | altitude=3000,heading=290,qnh=1013 | "},
      {"missed approach without anything", MissedApproach{}, {},
       "refused invalid | a missed approach is the published procedure, or a heading or a level to fly"},
      // Departure
      {"SID with its transition", Departure{DepartureKind::Sid, std::nullopt, "arsot", std::nullopt, 3000, " 0421 "},
       on_ground_at_field, "sid-clearance | altitude=3000,runway=11,sid=ARSO1A,squawk=421,transition=ARSOT | "},
      {"omnidirectional departure", Departure{DepartureKind::Omnidirectional, std::nullopt, std::nullopt, "11"},
       on_ground_at_field, "omnidirectional-departure | runway=11 | "},
      {"departure airborne", Departure{DepartureKind::Vectors}, {},
       "refused airborne | the aeroplane is airborne; this instruction is given on the ground"},
      {"departure away from the field", Departure{DepartureKind::Vectors},
       [](InstructionContext& c) {
         // Must run before the latitude is set, because it writes the latitude itself and would
         // put the aeroplane back at the field.
         on_ground_at_field(c);
         // 0.0534 degrees is 3.2 NM: on the ground, but too far from SAEZ to count as being there.
         c.latitude = kFieldLat + 0.0534;
       },
       "refused no_aerodrome | the aeroplane is on the ground 3.2 nm from SAEZ, not at it"},
      {"departure squawking 7700", Departure{DepartureKind::Vectors, std::nullopt, std::nullopt, "11", std::nullopt,
                                             "7700"},
       on_ground_at_field, "refused invalid | 7700 declares an emergency; a controller never assigns it"},
      {"departure squawk with an 8", Departure{DepartureKind::Vectors, std::nullopt, std::nullopt, "11", std::nullopt,
                                               "1280"},
       on_ground_at_field, "refused invalid | 1280 is not a transponder code: four digits from 0 to 7"},
      {"SID to a fix none reaches", Departure{DepartureKind::Sid, std::nullopt, "nope"}, on_ground_at_field,
       "refused unknown_fix | no SID in the pilot's own data reaches NOPE"},
      // Arrival
      {"STAR", Arrival{"biva1b", "BIVAM", std::nullopt, "05"}, {},
       "star-clearance | runway=05,star=BIVA1B,transition=BIVAM | "},
      {"STAR to a runway the aerodrome lacks", Arrival{"BIVA1B", std::nullopt, std::nullopt, "11"}, {},
       "refused unknown_runway | the arrival aerodrome has no runway 11 in the pilot's scenery"},
      {"STAR unknown", Arrival{"NOPE1A"}, {}, "refused unknown_procedure | there is no STAR NOPE1A in the pilot's own data"},
      // Divert
      {"divert", Divert{" sadf "}, {}, "divert-instruction | aerodrome=SADF,track=348 | "},
      {"divert elsewhere", Divert{"sabe"}, {},
       "refused unknown_aerodrome | there is no aerodrome SABE in the pilot's own scenery"},
      // DME arc
      {"DME arc", DmeArc{"EZE", 12, ArcSense::Clockwise, 360, 90}, {},
       "dme-arc-instruction | arc=12,join_radial=360,navaid=EZE,radial=090 | EZE dmeArc course=90 arc=12"},
      {"DME arc on a VOR without DME", DmeArc{"PTA", 12, ArcSense::Clockwise}, {},
       "refused no_dme | PTA has no DME, and an arc is flown at a DME distance"},
      {"DME arc of 31 miles", DmeArc{"EZE", 31, ArcSense::Clockwise}, {},
       "refused invalid | an arc is between three and thirty miles"},
      {"DME arc on one radial", DmeArc{"EZE", 12, ArcSense::Clockwise, 360, 0}, {},
       "refused invalid | an arc joined and left on the same radial is no arc"},
      // Heading
      {"heading 0", Heading{0}, {}, "heading-instruction | heading=360 | "},
      {"heading 361", Heading{361}, {}, "refused invalid | a heading is between 001 and 360"},
      {"heading on the ground, no callsign", Heading{90},
       [](InstructionContext& c) {
         // This case breaks two rules, being on the ground and having a blank callsign. The
         // expected refusal is on_ground, which fixes that check ahead of the one for the
         // registration.
         on_ground_at_field(c);
         c.callsign = " \t";
       },
       "refused on_ground | the aeroplane is on the ground; this instruction is given in the air"},
      // Altitude
      {"altitude as a flight level", Altitude{5000}, {}, "altitude-instruction | altitude=5000 | "},
      {"altitude in the transition layer", Altitude{3500}, {},
       "refused invalid | 3500 ft is in the transition layer, between the transition altitude 3000 ft and the "
       "transition level at 4000 ft"},
      {"altitude close above the field", Altitude{520}, on_ground_at_field,
       "refused invalid | 520 ft is less than 500 ft above the aerodrome, which stands at 66 ft (SAEZ)"},
      // Squawk
      {"squawk", Squawk{"\u00a00421 "}, {}, "squawk-instruction | squawk=421 | "},
      {"squawk 7700", Squawk{"7700"}, {}, "refused invalid | 7700 declares an emergency; a controller never assigns it"},
      {"squawk 7a00", Squawk{"7a00"}, {}, "refused invalid | 7a00 is not a transponder code: four digits from 0 to 7"},
      // Contact
      {"contact near a station's frequency", Contact{119905}, {}, "contact-instruction | frequency=119900 | "},
      {"contact nobody works", Contact{119910}, {},
       "refused unknown_frequency | nobody near the aeroplane works 119.910 MHz in the pilot's own data"},
      // Report
      {"report DME", Report{ReportKind::Dme, "eze", 10}, {}, "report-dme | distance=10 | "},
      {"report DME without distance", Report{ReportKind::Dme, "EZE"}, {},
       "refused invalid | a DME report needs a station and a distance"},
      {"report DME at an NDB", Report{ReportKind::Dme, "FD", 5}, {},
       "refused no_dme | FD has no DME, so there is no distance to fly or report"},
      {"report over no station", Report{ReportKind::OverheadNavaid}, {},
       "refused invalid | a report over a station needs the station"},
      {"report downwind", Report{ReportKind::Downwind}, {}, "report-leg | leg=downwind | "},
      {"report downwind, no aerodrome", Report{ReportKind::Downwind},
       [](InstructionContext& c) { c.aerodrome.reset(); },
       "refused no_aerodrome | the controller is not working an aerodrome near the aeroplane"},
      {"report position", Report{ReportKind::Position}, [](InstructionContext& c) { c.aerodrome.reset(); },
       "report-position |  | "},
      // Circuit
      {"join base", Circuit{CircuitActionKind::JoinBase}, {}, "circuit-join | leg=base,runway=11,side=left | "},
      {"orbit without a side", Circuit{CircuitActionKind::Orbit}, {}, "refused invalid | an orbit needs a direction"},
      {"overhead join", Circuit{CircuitActionKind::OverheadJoin}, {},
       "refused not_supported | the overhead join is not in the ICAO phraseology this controller speaks"},
      {"overhead join, no aerodrome", Circuit{CircuitActionKind::OverheadJoin},
       [](InstructionContext& c) { c.aerodrome.reset(); },
       "refused no_aerodrome | the controller is not working an aerodrome near the aeroplane"},
      // Go-around
      {"go-around", GoAround{}, {}, "go-around-instructed | altitude=1100 | "},
      // Landing
      {"landing", Landing{"29", LandingClearanceKind::TouchAndGo}, near_field, "touch-and-go | runway=29 | "},
      {"landing too far out", Landing{}, {},
       "refused invalid | the aeroplane is 15 nm from SAEZ; a landing clearance is given within 10 nm"},
      // Takeoff
      {"takeoff", Takeoff{}, on_ground_at_field, "takeoff-clearance | runway=11 | "},
      {"takeoff, no runway in use", Takeoff{},
       [](InstructionContext& c) {
         // Needed first, or the takeoff would be refused as airborne before anyone asks for a
         // runway.
         on_ground_at_field(c);
         // Takeoff{} names no runway and so falls back on the one in use; with that empty there is
         // nothing to clear the aircraft for.
         c.aerodrome->runway_in_use.clear();
       },
       "refused unknown_runway | no runway is in use at SAEZ"},
      // Hold position
      {"hold position", HoldPosition{}, on_ground_at_field, "hold-position |  | "},
      {"hold position airborne", HoldPosition{}, {},
       "refused airborne | the aeroplane is airborne; this instruction is given on the ground"},
      // QNH
      {"QNH", Qnh{}, [](InstructionContext& c) { c.qnh_hpa = 998; }, "qnh-report | qnh=998 | "},
      {"QNH unknown", Qnh{}, [](InstructionContext& c) { c.qnh_hpa.reset(); },
       "refused invalid | the simulator reports no QNH, and a pressure setting is never guessed"},
      {"no registration", Qnh{}, [](InstructionContext& c) { c.callsign = "\u2003"; },
       "refused invalid | the aircraft has no registration set in the simulator, so there is nobody to call"},
  };
  // Hands out a reference to the static table, so callers can hold it without copying the
  // std::function objects.
  return table;
}

// Runs each row against its own context and compares the full text, so a changed sentence, code or
// read-back key fails as surely as a changed decision.
TEST(Instruction, EveryKindAcceptedAndRefusedInCheckOrder) {
  // One flag for each alternative of the Instruction variant, addressed by its index.
  std::vector<bool> seen(INSTRUCTION_KINDS, false);
  for (const Case& c : cases()) {
    InstructionContext context = fixture_context();
    // Calling an empty std::function throws std::bad_function_call, so rows without a tweak have
    // to skip this.
    if (c.tweak) c.tweak(context);
    // EXPECT and not ASSERT: one wrong row is reported by name and the remaining rows still run.
    EXPECT_EQ(outcome(check_and_render(c.instruction, context)), c.expected) << c.name;
    // A refused row counts as well as an accepted one; the flag records that the kind was tried,
    // not that it succeeded.
    seen[c.instruction.index()] = true;
  }
  // Fails when a kind is added to the variant without a row in the table.
  for (std::size_t k = 0; k < INSTRUCTION_KINDS; ++k) {
    EXPECT_TRUE(seen[k]) << kind_name(k) << " has no case";
  }
}

// Shortcut for instructions that must be accepted. The tweak is a plain function pointer, so a
// lambda passed here cannot capture anything.
ControllerResponse rendered(const Instruction& i, void (*tweak)(InstructionContext&) = nullptr) {
  InstructionContext context = fixture_context();
  if (tweak) tweak(context);
  auto r = check_and_render(i, context);
  // Reports the refusal's own sentence when an instruction that should pass does not.
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().explanation);
  // After a failure the caller gets an empty response, so the error result is not dereferenced;
  // lookups with at() on its slots will then fail in turn.
  return r ? r->response : ControllerResponse{};
}

// What the phrase templates receive: spoken slots in the response language,
// the station that speaks and the follow-on clause.
TEST(Instruction, SpokenSlotsAndStations) {
  const auto hold = rendered(Holding{"EZE", 110, TurnSide::Right, 1.0});
  // Compares the complete map, so an extra slot fails too. Flags such as one_minute and right are
  // present with the value 1 or absent altogether. The frequency 116500 kHz loses its trailing
  // zeros and is spoken as one one six decimal five.
  EXPECT_EQ(joined(hold.slots),
            "callsign=Lima Victor Alfa Bravo Charlie,course=one one zero,facility=VOR,frequency=one one six decimal "
            "five,navaid=Echo Zulu Echo,one_minute=1,right=1");
  // The station comes from the context for en-route instructions; circuit calls and leg reports
  // further down speak as the aerodrome's own station.
  EXPECT_EQ(hold.station, "Ezeiza Approach");
  EXPECT_FALSE(hold.follow_on);

  const auto ndb = rendered(Bearing{"FD", 90, TrackSense::Outbound});
  // An NDB's 380 kHz is spoken as a whole number, without the decimal a VOR frequency gets.
  EXPECT_EQ(ndb.slots.at("frequency"), "three eight zero");
  EXPECT_EQ(ndb.slots.at("facility"), "NDB");

  // The altitude clause carries its own callsign and verb.
  const auto direct = rendered(Direct{"ARSOT", 6000});
  // The next lines dereference follow_on, so the test has to stop here if it is missing.
  ASSERT_TRUE(direct.follow_on);
  EXPECT_EQ(direct.follow_on->template_id, "altitude-instruction");
  // The wanted 6000 ft is above the fixture's 4000 ft, hence climb.
  EXPECT_TRUE(direct.follow_on->slots.contains("climb"));
  EXPECT_EQ(direct.follow_on->slots.at("callsign"), "Lima Victor Alfa Bravo Charlie");
  // The name of a fix is spoken as a word, while a navaid ident such as EZE is spelled letter by
  // letter.
  EXPECT_EQ(direct.slots.at("fix"), "Arsot");

  // Inside the approach clearance the altitude is said, not a follow-on.
  const auto ils = rendered(Approach{ApproachKind::Ils, "11", PrecisionCategory::CatII, RnavMinimaKind::Lpv, "ARSOT"});
  // CAT II fits an ILS, LPV does not. The clearance is still accepted, with the category spoken
  // and the minima left out.
  EXPECT_FALSE(ils.follow_on);
  // 4000 ft is the transition level in the fixture, so it is spoken as a flight level and not in
  // feet.
  EXPECT_EQ(ils.slots.at("altitude"), "flight level zero four zero");
  EXPECT_EQ(ils.slots.at("category"), "category two");
  // The ARSOT transition contains an AF leg, an arc to a fix, and the wording has to mention it.
  EXPECT_TRUE(ils.slots.contains("via_arc"));
  EXPECT_FALSE(ils.slots.contains("minima"));
  // A localizer request takes the localizer-only approach first.
  EXPECT_EQ(joined(rendered(Approach{ApproachKind::Loc, "11", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, 90})
                       .readback),
            "altitude=2500,heading=090,runway=11");

  const auto join = rendered(Circuit{CircuitActionKind::StraightIn, std::nullopt, TurnSide::Right},
                             [](InstructionContext& c) {
                               // Switches the spoken slots to Spanish: the side becomes derecha
                               // and the number tres.
                               c.language = Language::Spanish;
                               // Two aircraft already in the circuit make this one number three.
                               c.aerodrome->circuit_traffic = 2;
                             });
  EXPECT_EQ(join.station, "Ezeiza Tower");
  EXPECT_EQ(join.slots.at("side"), "derecha");
  EXPECT_EQ(join.slots.at("sequence"), "tres");
  EXPECT_EQ(join.slots.at("report"), "final");

  const auto leg = rendered(Report{ReportKind::Downwind});
  EXPECT_EQ(leg.station, "Ezeiza Tower");
  // A position report needs no aerodrome and is asked for by the context's station, unlike the
  // downwind report above, which comes from the tower.
  EXPECT_EQ(rendered(Report{ReportKind::Position}).slots.at("station"), "Ezeiza Approach");

  const auto omni = rendered(Departure{DepartureKind::Omnidirectional}, [](InstructionContext& c) {
    // On the ground first, since a departure is refused in the air.
    on_ground_at_field(c);
    // A field almost at sea level still gives a round spoken height: the 7 ft do not show in the
    // five hundred feet expected below.
    c.aerodrome->elevation_ft = 7;
  });
  EXPECT_EQ(omni.slots.at("turn_altitude"), "five hundred feet");
  // Speech keeps all four digits of the code. The read-back holds it as a number, so a code like
  // 0421 appears there as 421.
  EXPECT_EQ(rendered(Squawk{"0020"}).slots.at("squawk"), "zero zero two zero");

  // No runway is named, so the one in use applies.
  const auto touch = rendered(Landing{std::nullopt, LandingClearanceKind::TouchAndGo}, [](InstructionContext& c) {
    // From the fixture's 15 NM the landing clearance would be refused outright, and the slots
    // below could not be checked.
    near_field(c);
    c.aerodrome->circuit_traffic = 2;
  });
  // The request still yields a response, not a refusal result: the answer to the pilot is a phrase
  // whose slots carry refused and the traffic count, here as a digit.
  EXPECT_TRUE(touch.slots.contains("refused"));
  EXPECT_EQ(touch.slots.at("traffic"), "2");
  // Compared with the takeoff wording and not with fixed text, because both calls describe the
  // same fixture wind.
  EXPECT_EQ(touch.slots.at("wind"), rendered(Takeoff{}, on_ground_at_field).slots.at("wind"));
}

TEST(Instruction, RadarApproachPlans) {
  InstructionContext context = fixture_context();
  auto par = check_and_render(Approach{ApproachKind::Par, "11"}, context);
  // Both the result and its plan are dereferenced below, so both must be present.
  ASSERT_TRUE(par && par->radar_approach);
  EXPECT_FALSE(par->response.slots.contains("terminate"));
  // A precision talk-down runs to half a mile, a surveillance one to two miles. The second also
  // says so in its terminate slot.
  EXPECT_EQ(par->radar_approach->terminate_nm, 0.5);
  EXPECT_TRUE(par->radar_approach->glide_path);
  EXPECT_EQ(par->radar_approach->callsign_words, "Lima Victor Alfa Bravo Charlie");
  EXPECT_EQ(par->radar_approach->course_deg, 102.0);
  auto sra = check_and_render(Approach{ApproachKind::Sra, "29"}, context);
  ASSERT_TRUE(sra && sra->radar_approach);
  EXPECT_EQ(sra->response.slots.at("terminate"), "two miles");
  EXPECT_EQ(sra->radar_approach->terminate_nm, 2.0);
  EXPECT_FALSE(sra->radar_approach->glide_path);
  // The heading is known to be accepted in this airborne context, so the result can be read
  // directly. Only the absence of a plan is of interest here.
  EXPECT_FALSE(check_and_render(Heading{90}, context)->radar_approach);
}

// A plan to a runway heading north from the origin at sea level: out on the
// approach is south.
RadarApproachPlan north_plan(bool par) {
  // No threshold position is set, so the plan relies on its defaults being 0, 0, the point
  // out_on_approach measures from. The language is left at its default too, and the corpus test
  // sets it.
  RadarApproachPlan p;
  p.runway = "36";
  p.callsign_words = "Lima Victor Alfa Bravo Charlie";
  p.station = "Ezeiza Radar";
  p.course_deg = 360.0;
  p.elevation_ft = 0.0;
  // The same end points that RadarApproachPlans expects from real instructions. They decide when
  // the talk-down completes and which call carries the landing clearance.
  p.terminate_nm = par ? 0.5 : 2.0;
  // Selects the form of the calls: glide path words when true, recommended altitudes when false.
  p.glide_path = par;
  return p;
}

navdata::LatLon out_on_approach(double along_nm, double cross_deg = 0.0) {
  // Bearing from the threshold: 180 on the centre line; a positive angle is
  // left of it as the pilot flies north.
  return *navdata::destination_point(0.0, 0.0, 180.0 + cross_deg, along_nm / std::cos(cross_deg * navdata::DEG_TO_RAD));
}

// Gives each kind of advisory a distinct short text. The response is dereferenced just for the two
// kinds that are expected to have one.
std::string advisory_text(const RadarAdvisory& a) {
  using Kind = RadarAdvisory::Kind;
  switch (a.kind) {
    case Kind::Nothing:
      return "nothing";
    case Kind::Ended:
      return "ended";
    case Kind::Completed:
      return a.response->template_id;
    case Kind::Advisory:
      // The mark is in tenths of a mile: mark 80 is the call that says eight miles.
      return fmt::format("mark {} {}", a.distance_mark, joined(a.response->slots));
  }
  // Reached just for a value outside the enumeration. Without a default label the compiler can
  // warn when a new kind is not handled.
  return "";
}

TEST(RadarAdvisory, MarksOnceEachThenCompletion) {
  // A precision plan, so the talk-down ends at 0.5 NM and the calls speak of the glide path.
  const RadarApproachPlan plan = north_plan(true);
  struct Step {
    double along;
    double cross_deg;
    double altitude_ft;
    bool started;
    std::uint32_t last;
    std::string_view expected;
  };
  // Height of the glide path at 7.7 NM: miles to feet, times the slope, plus 50 ft at the
  // threshold. That is about 318 ft a mile, so 2452 + 50 = 2502 ft.
  const double on_path_at_7_7 = 7.7 * 6076.115 * 0.05240777928304121 + 50.0;
  // Each step is independent: started and last stand in for the state a caller would carry from
  // one call to the next. A mark is still called a little late, so 7.7 NM gives mark 80 but 7.6
  // gives nothing. Marks count down, so at 6.8 NM with 50 already called, mark 70 is not said. At
  // 0.55 NM the approach completes, and at 26 NM the result depends on whether the talk-down had
  // started.
  const std::vector<Step> steps = {
      {7.6, 0.0, 2500, false, 0, "nothing"},
      {7.7, 0.0, on_path_at_7_7, false, 0,
       "mark 80 begin_descent=1,callsign=Lima Victor Alfa Bravo Charlie,distance=eight miles,glide_word=on glide "
       "path,no_acknowledge=1,track_word=on track"},
      {6.8, 0.0, 2000, true, 50, "nothing"},
      // Met below the path at the first call: no descent begins yet.
      {7.7, 0.0, on_path_at_7_7 - 600.0, false, 0,
       "mark 80 callsign=Lima Victor Alfa Bravo Charlie,distance=eight miles,glide_word=well below glide path,"
       "no_acknowledge=1,track_word=on track"},
      // Two miles out the precision approach clears the aircraft to land.
      {1.9, 0.0, 1.9 * 6076.115 * 0.05240777928304121 + 50.0, true, 30,
       "mark 20 callsign=Lima Victor Alfa Bravo Charlie,distance=two miles,glide_word=on glide path,land=1,"
       "runway=three six,track_word=on track"},
      {3.7, 0.0, 1300, true, 50, "mark 40 callsign=Lima Victor Alfa Bravo Charlie,distance=four miles,gear=1,"
                                  "glide_word=slightly above glide path,track_word=on track"},
      {0.9, 0.0, 400, true, 40, "mark 10 callsign=Lima Victor Alfa Bravo Charlie,distance=one mile,glide_word=well "
                                 "above glide path,track_word=on track"},
      {0.55, 0.0, 200, true, 10, "radar-approach-completed"},
      {26.0, 0.0, 8000, false, 0, "nothing"},
      {26.0, 0.0, 8000, true, 40, "ended"},
      {-0.5, 0.0, 100, true, 10, "ended"},
  };
  for (const Step& s : steps) {
    const auto p = out_on_approach(s.along, s.cross_deg);
    EXPECT_EQ(advisory_text(radar_approach_advisory(plan, p.lat, p.lon, s.altitude_ft, false, s.started, s.last)),
              s.expected)
        << s.along;
  }
  // Five miles out with 60 as the last mark, a place where the next distance call would be in
  // reach.
  const auto p = out_on_approach(5.0);
  // The fifth argument, false in all the steps above, is true here and ends the started talk-down
  // whatever the distance.
  EXPECT_EQ(advisory_text(radar_approach_advisory(plan, p.lat, p.lon, 1500, true, true, 60)), "ended");
}

// Pins the limits at which the words change. Deviations are judged as angles, so the same number
// of feet weighs more close in: half a degree is about 315 ft at 5.95 NM but 48 ft at 0.9 NM,
// where 63 ft too high already counts as well above.
TEST(RadarAdvisory, TrackAndGlideWords) {
  const RadarApproachPlan plan = north_plan(true);
  // Just inside six miles, so with nothing started each row gets its first call and therefore a
  // full set of words.
  const double along = 5.95;
  const double path = along * 6076.115 * 0.05240777928304121 + 50.0;
  struct Word {
    double cross_deg;
    double altitude_ft;
    std::string_view track;
    std::string_view glide;
  };
  const double along_ft = along * 6076.115;
  // The height at which slightly above turns into well above, about 2260 ft against a path at 1945
  // ft. The row that uses it adds one foot to be clearly past the limit.
  const double half_degree_above = path + std::tan(0.5 * navdata::DEG_TO_RAD) * along_ft;
  // On the track side, 0.49 degrees is still on track, 0.5 is slightly off and 2.0 is well off.
  // Negative angles are right of the centre line.
  for (const Word& w : std::vector<Word>{{-0.5, path, "slightly right of track", "on glide path"},
                                         {-2.0, path, "well right of track", "on glide path"},
                                         {-0.49, half_degree_above + 1.0, "on track", "well above glide path"},
                                         {1.0, path - 100.0, "slightly left of track", "slightly below glide path"}}) {
    const auto p = out_on_approach(along, w.cross_deg);
    const auto a = radar_approach_advisory(plan, p.lat, p.lon, w.altitude_ft, false, false, 0);
    // Other kinds have no words to read, and the next lines dereference the response.
    ASSERT_EQ(a.kind, RadarAdvisory::Kind::Advisory) << w.cross_deg;
    EXPECT_EQ(a.response->slots.at("track_word"), w.track) << w.cross_deg;
    EXPECT_EQ(a.response->slots.at("glide_word"), w.glide) << w.cross_deg;
  }
}

TEST(RadarAdvisory, SurveillanceApproachRecommendsAltitudes) {
  const RadarApproachPlan plan = north_plan(false);
  // The height stays at 1500 ft for every distance. The altitude spoken is the one recommended for
  // the mark, not the aeroplane's own.
  auto at = [&](double along, bool started, std::uint32_t last) {
    const auto p = out_on_approach(along);
    return radar_approach_advisory(plan, p.lat, p.lon, 1500, false, started, last);
  };
  const auto five = at(4.8, false, 0);
  // Stops here if no call was due, since the slots are read next.
  ASSERT_EQ(five.distance_mark, 50U);
  // Worked out for the mark and not for the actual 4.8 NM: 5 x 318.4 + 50 = 1642, spoken to the
  // nearest ten as 1640. The real distance would have given about 1578 ft.
  EXPECT_EQ(five.response->slots.at("altitude"), "one six four zero feet");
  EXPECT_FALSE(five.response->slots.contains("track_word"));
  // The gear reminder goes with the four-mile call, as it does on the precision approach.
  EXPECT_TRUE(at(3.8, true, 50).response->slots.contains("gear"));
  // The first call asks for no more answers; a surveillance approach begins no descent on a path.
  EXPECT_TRUE(five.response->slots.contains("no_acknowledge"));
  EXPECT_FALSE(five.response->slots.contains("begin_descent"));
  EXPECT_FALSE(at(3.8, true, 50).response->slots.contains("no_acknowledge"));
  // The landing clearance goes with the last call before the talk-down ends at 2 NM.
  const auto three = at(2.9, true, 40);
  // The precision approach gives its landing clearance at mark 20 because it runs on to half a
  // mile; here two miles is the end, so mark 30 is the last chance.
  ASSERT_EQ(three.distance_mark, 30U);
  EXPECT_EQ(three.response->slots.at("runway"), "three six");
  EXPECT_TRUE(three.response->slots.contains("land"));
  EXPECT_EQ(advisory_text(at(2.1, true, 30)), "nothing");  // mark 20 is the end point itself
  // Completion comes slightly ahead of the end point: 2.05 NM is close enough, 2.1 is not.
  EXPECT_EQ(advisory_text(at(2.05, true, 30)), "radar-approach-completed");
}

// Every template an instruction, the talk-down or a transit call gives
// renders from the shipped phrase corpus in both languages and regions.
TEST(Instruction, EveryRenderingHasItsPhraseInBothLanguages) {
  phraseology::Catalog catalog;
  // The directory comes from a macro that the build has to define.
  const auto loaded = catalog.load_dir(AVREL_PHRASE_SEED);
  // Without the corpus each lookup below would fail, so the test ends here with the loader's own
  // message.
  ASSERT_TRUE(loaded) << loaded.error().describe();
  for (const Language language : {Language::English, Language::Spanish}) {
    std::vector<ControllerResponse> responses;
    for (const Case& c : cases()) {
      InstructionContext context = fixture_context();
      if (c.tweak) c.tweak(context);
      // Set after the tweak, so no case can override the language under test.
      context.language = language;
      // Refused rows have no response and are passed over; just the accepted ones need a phrase.
      if (auto r = check_and_render(c.instruction, context)) responses.push_back(r->response);
    }
    RadarApproachPlan par = north_plan(true);
    par.language = language;
    // Three stages of one talk-down: 7.8 NM is the first call, 3.8 the four-mile call, and 0.5 the
    // completion. The started flag and the last mark are derived from the distance to match.
    for (const double along : {7.8, 3.8, 0.5}) {
      const auto p = out_on_approach(along);
      if (auto a = radar_approach_advisory(par, p.lat, p.lon, 1000, false, along < 7.0, along < 7.0 ? 80 : 0);
          a.response) {
        responses.push_back(*a.response);
      }
    }
    RadarApproachPlan sra = north_plan(false);
    sra.language = language;
    const auto p = out_on_approach(4.9);
    // Dereferenced without a check: 4.9 NM with nothing started has to produce the five-mile call.
    responses.push_back(*radar_approach_advisory(sra, p.lat, p.lon, 1000, false, false, 0).response);
    const common::TransitCallContext who{"LV-ABC", "Ezeiza Delivery", language};
    responses.push_back(common::transit_position_acknowledged(who));
    for (const char* trigger : {"lapsComplete", "overheadFix", "holdEntered", "final"}) {
      // The four triggers in the list are all known ones; an unknown trigger would return nothing
      // to dereference.
      responses.push_back(*common::transit_report_request(who, trigger, "ARSOT", true, 3));
    }
    responses.push_back(common::transit_readback_request(who));
    responses.push_back(common::transit_intentions(who));
    responses.push_back(common::transit_said("report ready", "Ezeiza Tower", {}));
    responses.push_back(common::transit_continue(who));
    responses.push_back(*common::transit_clearance(who, {"SABE", {"ARSOT"}, std::nullopt, 3000, 119900},
                                                   {{"ARSOT"}, "Aeroparque", 4321, true, false}));
    // Renders with the very slots the code produced, so a slot that a phrase needs and the code
    // does not supply shows up here.
    for (const ControllerResponse& r : responses) {
      std::vector<std::pair<std::string, TextMap>> phrases = {{r.template_id, r.slots}};
      // A follow-on is a phrase of its own with its own slots, and is looked up separately.
      if (r.follow_on) phrases.emplace_back(r.follow_on->template_id, r.follow_on->slots);
      for (const auto& [id, slots] : phrases) {
        for (const std::string_view region : {"_base", "ar"}) {
          const auto* entry = catalog.lookup(id, phraseology::language_code(language), "ICAO", region);
          // A null entry cannot be used below, so a missing phrase ends the whole test at the
          // first one found.
          ASSERT_NE(entry, nullptr) << id << " " << phraseology::language_code(language);
          // Every wording is rendered, because one variant may need a slot that the others do
          // without.
          for (const phraseology::Template& wording : entry->collect_templates()) {
            const auto text = phraseology::template_::render(
                wording, phraseology::SlotMap(slots.begin(), slots.end()));
            EXPECT_TRUE(text) << id << ": " << (text ? "" : phraseology::describe(text.error()));
          }
        }
      }
    }
  }
}

TEST(InstructionSteps, HeadingsTimesAndRunways) {
  // Zero becomes 360 and larger values wrap, so 365 is 005. This is formatting alone: an
  // instructed heading of 361 is refused before it gets this far.
  EXPECT_EQ(heading_text(0), "360");
  EXPECT_EQ(heading_text(365), "005");
  EXPECT_EQ(heading_words(90, Language::English), "zero niner zero");
  struct Time {
    double minutes;
    std::string_view slots;
  };
  // Times round to the nearest half minute with ties upward: 0.74 gives 0.5, 0.75 gives 1 and 1.25
  // gives 1.5. The limits apply before rounding, so 0.49 and 5.01 are refused although they would
  // round to allowed values. NaN compares false with everything, so the range test must refuse
  // whatever is not shown to lie inside.
  for (const Time& t : std::vector<Time>{{0.49, "refused"},
                                         {0.5, "minutes=zero decimal five"},
                                         {0.74, "minutes=zero decimal five"},
                                         {0.75, "one_minute=1"},
                                         {1.25, "minutes=one decimal five"},
                                         {5.0, "minutes=five"},
                                         {5.01, "refused"},
                                         {std::nan(""), "refused"}}) {
    TextMap slots;
    const auto ok = outbound_time_slots(t.minutes, slots, Language::English);
    EXPECT_EQ(ok ? joined(slots) : "refused", t.slots) << t.minutes;
  }
  // Leading zeros do not count, which is also why circling from 11 to 011 is refused as the same
  // runway.
  EXPECT_TRUE(same_runway("09", "9"));
  EXPECT_TRUE(same_runway(" 27l ", "27L"));
  // The letter does count: 27L and 27 are different runways.
  EXPECT_FALSE(same_runway("27L", "27"));
  // Nothing remains of a name made of zeros, and the empty result stands for no runway.
  EXPECT_EQ(normalise_runway("00"), "");
  EXPECT_EQ(split_runway("09LR"), (std::pair<std::string, std::string>{"9", "LR"}));
  // White space includes the ideographic space and the no-break space, which a plain isspace on
  // bytes would miss.
  EXPECT_EQ(trim_white("\u3000 LV-ABC\u00a0\t"), "LV-ABC");
  EXPECT_EQ(trim_white("\xe3\x80"), "\xe3\x80");  // a cut-off sequence is no white space
}

TEST(InstructionSteps, NavaidLookupFiltersBeforeDistanceAndCapsRange) {
  InstructionContext c = fixture_context();
  // Two stations share the ident ABC: an NDB 3 NM away and a VOR 30 NM away. Which of them is
  // found must depend on what the instruction needs, not on distance alone.
  c.navaids = {{"ABC", c.latitude + 0.05, c.longitude, 350, 25, false, ContextNavaidKind::Ndb},
               {"ABC", c.latitude + 0.5, c.longitude, 113100, 200, true, ContextNavaidKind::Vor},
               {"ZRO", c.latitude + 0.999 / 60.0, c.longitude, 113200, 0, false, ContextNavaidKind::Vor}};
  const auto vor = find_navaid(c, "abc", NavaidRequirement::Radials);
  // The result is dereferenced twice on the next line.
  ASSERT_TRUE(vor);
  EXPECT_EQ((*vor)->kind, ContextNavaidKind::Vor);
  // An NDB can be flown over, so this requirement keeps both and the nearer one wins.
  EXPECT_EQ((*find_navaid(c, "ABC", NavaidRequirement::FlyOver))->kind, ContextNavaidKind::Ndb);
  EXPECT_TRUE(find_navaid(c, "ZRO", NavaidRequirement::Radials));  // range 0 counts as 1 NM: 1.0 NM passes
  // Now 1.099 NM away and out of range. The sentence rounds the distance, so it reads 1 nm against
  // a limit of 1 nm.
  c.navaids[2].latitude += 0.1 / 60.0;
  EXPECT_EQ(find_navaid(c, "ZRO", NavaidRequirement::Radials).error().explanation,
            "ZRO is 1 nm from the aeroplane; instructions name stations within 1 nm");
  // The VOR claims a range of 200 NM, yet 61 NM is refused: a station's own figure is capped.
  c.navaids[1].latitude = c.latitude + 61.0 / 60.0;
  EXPECT_EQ(find_navaid(c, "ABC", NavaidRequirement::Radials).error().code, RefusalCode::NavaidOutOfRange);
}

TEST(InstructionSteps, ProcedureLookups) {
  InstructionContext c = fixture_context();
  // A second STAR without transitions makes an unnamed request ambiguous.
  c.procedures.push_back(CifpProcedure{"DORV1B", "2", {}, ProcedureKind::Star});
  EXPECT_EQ(find_sid_or_star(c, ProcedureKind::Star, std::nullopt, std::nullopt, std::nullopt).error().explanation,
            "more than one STAR fits; name it or the fix it uses");
  // A fix settles the choice, since BIVAM appears in BIVA1B alone. Case does not matter.
  EXPECT_EQ((*find_sid_or_star(c, ProcedureKind::Star, std::nullopt, std::nullopt, "bivam"))->ident, "BIVA1B");
  // With one STAR left, no name or fix is needed.
  c.procedures.pop_back();
  EXPECT_EQ((*find_sid_or_star(c, ProcedureKind::Star, std::nullopt, std::nullopt, std::nullopt))->ident, "BIVA1B");
  c.procedures.clear();
  // An empty list gets its own sentence, different from the one for several candidates.
  EXPECT_EQ(find_sid_or_star(c, ProcedureKind::Sid, std::nullopt, std::nullopt, std::nullopt).error().explanation,
            "the pilot's own data publishes no SID here");
  c.procedures = fixture_procedures();
  // Index 2 is the SID ARSO1A. Its RW11 part belongs to the runway and is not a transition a
  // controller can name.
  EXPECT_FALSE(named_transition(c.procedures[2], "rw11", Language::English));
  EXPECT_EQ(named_transition(c.procedures[2], " arsot ", Language::English)->first, "ARSOT");
  // The ident begins with L12, so a match on the prefix alone would wrongly offer it for runway
  // 12.
  c.procedures.push_back(CifpProcedure{"L123", "L", {}, ProcedureKind::Approach});
  EXPECT_EQ(find_published_approach(c, ApproachKind::Loc, "12").error().code, RefusalCode::UnknownProcedure);
  EXPECT_EQ((*find_published_approach(c, ApproachKind::Ils, "11"))->ident, "I11");
  EXPECT_EQ((*find_published_approach(c, ApproachKind::Loc, "11"))->ident, "L11");
}

TEST(InstructionContextRules, NamedNavaidAndProcedureKinds) {
  // The name comes back as it was given, blanks and case included; tidying it is left to the
  // lookup.
  EXPECT_EQ(named_navaid(Holding{" eze "}), std::vector<std::string>{" eze "});
  EXPECT_EQ(named_navaid(Report{ReportKind::Dme, "FD", 4}), std::vector<std::string>{"FD"});
  EXPECT_TRUE(named_navaid(Report{ReportKind::Level}).empty());
  // A direct names a point, which is not looked up as a navaid, so the list is empty.
  EXPECT_TRUE(named_navaid(Direct{"ARSOT"}).empty());
  EXPECT_TRUE(needs_procedures(Approach{ApproachKind::RnpAr}));
  // A radar approach and vectors for a visual approach use no published procedure, so none have to
  // be loaded for them.
  EXPECT_FALSE(needs_procedures(Approach{ApproachKind::Par}));
  EXPECT_FALSE(needs_procedures(Vectors{ApproachKind::Visual}));
  EXPECT_TRUE(needs_procedures(Departure{DepartureKind::Sid}));
  EXPECT_FALSE(needs_procedures(Departure{DepartureKind::Vectors}));
  EXPECT_TRUE(needs_procedures(Arrival{}));
  // With the third field filled the arrival no longer needs procedures, while an empty one does.
  EXPECT_FALSE(needs_procedures(Arrival{std::nullopt, std::nullopt, "SADF"}));
  EXPECT_TRUE(needs_procedures(SideStep{}));
  EXPECT_FALSE(needs_procedures(Heading{}));
}

TEST(TransitDialogue, ClearanceChecksAndCodes) {
  const common::TransitCallContext who{"LV-ABC", "Ezeiza Delivery", Language::English};
  // What the caller has already looked up: the known fixes, the spoken name of the limit, and
  // whether the departure frequency is staffed. The lambda below captures it by reference, so
  // later changes to it apply to the calls that follow.
  common::TransitClearanceCheck check{{"ARSOT", "BIVAM"}, "Aeroparque", std::nullopt, true, false};
  auto clearance = [&](common::TransitClearanceSpec spec) {
    auto r = common::transit_clearance(who, spec, check);
    return r ? fmt::format("{} | {}", joined(r->slots), joined(r->readback))
             : fmt::format("refused {} | {}", refusal_code_word(r.error().code), r.error().explanation);
  };
  // Speech keeps the code as zero four five seven and the read-back as 457. The route is matched
  // without regard to case and its fixes are spelled out, unlike the spoken name in a direct.
  EXPECT_EQ(clearance({"SABE", {"arsot", "BIVAM"}, "0457", 3000, 119900}),
            "callsign=Lima Victor Alfa Bravo Charlie,climb_to=three thousand feet,departure=one one niner decimal "
            "niner,limit=Aeroparque,squawk=zero four five seven,station=Ezeiza Delivery,via=Alfa Romeo Sierra Oscar "
            "Tango, Bravo India Victor Alfa Mike | altitude=3000,squawk=457");
  // Two fixes are unknown; the refusal names the first in route order.
  EXPECT_EQ(clearance({"SABE", {"ARSOT", "NOPE", "NADA"}}),
            "refused unknown_fix | NOPE is not in the pilot's navigation data");
  // The 8 is not an octal digit, so this is no transponder code.
  EXPECT_EQ(clearance({"SABE", {}, "1284"}), "refused invalid | the squawk is not a code");
  for (const char* emergency : {"7500", "7600", "7700"}) {
    EXPECT_EQ(clearance({"SABE", {}, emergency}),
              fmt::format("refused invalid | {} declares an emergency; a controller never assigns it", emergency));
  }
  check.departure_staffed = false;
  EXPECT_EQ(clearance({"SABE", {}, std::nullopt, std::nullopt, 119900}),
            "refused unknown_frequency | nobody works that departure frequency in the pilot's data");
  EXPECT_TRUE(common::transit_clearance(who, {"SABE"}, check));  // staffing only matters with a frequency
  // Without a name for the limit the aerodrome counts as unknown, and the clearance that passed
  // one line earlier is refused.
  check.limit_name.reset();
  EXPECT_EQ(clearance({"SABE"}), "refused unknown_aerodrome | SABE is not in the pilot's scenery");
}

TEST(TransitDialogue, ReportRequestsAndFreeText) {
  const common::TransitCallContext who{"LV-ABC", "San Fernando Tower", Language::Spanish};
  auto slots = [&](std::string_view trigger, std::optional<std::string_view> fix, bool known, std::int64_t laps) {
    const auto r = common::transit_report_request(who, trigger, fix, known, laps);
    return r ? joined(r->slots) : std::string("none");
  };
  // With no fix to name, the request falls back to the flag over_point.
  EXPECT_EQ(slots("overheadFix", std::nullopt, false, 0), "callsign=Lima Victor Alfa Bravo Charlie,over_point=1");
  // A lap count of zero is left out, so the phrase asks for a report without a number.
  EXPECT_EQ(slots("lapsComplete", std::nullopt, false, 0), "callsign=Lima Victor Alfa Bravo Charlie,laps_complete=1");
  EXPECT_EQ(slots("downwind", std::nullopt, false, 0), "callsign=Lima Victor Alfa Bravo Charlie,downwind=1");
  // An unknown trigger gives no response at all, which lets the caller tell it from a request with
  // few slots.
  EXPECT_EQ(slots("somewhere", std::nullopt, false, 0), "none");
  // Free text takes a station and not a call context, so it has no callsign to add. The read-back
  // items are passed through as given.
  const auto said = common::transit_said("report ready", "San Fernando Tower", TextMap{{"runway", "05"}});
  EXPECT_FALSE(said.slots.contains("callsign"));
  EXPECT_EQ(joined(said.readback), "runway=05");
  EXPECT_EQ(common::transit_continue(who).station, "San Fernando Tower");
}

}  // namespace
}  // namespace avrel::atc::instruction
