// The coaching lines of transit steps: which phrase, which slots, and the
// holding and course-reversal figures that follow, as tables of steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <avrel/core/transit/coaching.hpp>

namespace {

namespace tp = avrel::efb::transit_plan;
namespace cmd = avrel::efb::command;
using avrel::core::transit::CoachingFacts;
using avrel::core::transit::CoachingLine;
using avrel::core::transit::CoachSlotValue;

// Wraps one command in a plan step. The tests pass a holding, a radial or a heading directly, and
// it converts to the request type at the call.
tp::PlanStep command_step(avrel::efb::CommandRequest request) {
  tp::PlanStep step;
  step.id = "st-1";
  step.action = tp::action::Command{std::move(request)};
  return step;
}

// "phrase(slot=value, ...)" per line; a nested phrase as "[id]" behind its lead.
std::string shown(const std::vector<CoachingLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    // Lines are joined by one space and no lines give an empty string, so an expected text of ""
    // means that no coaching came out at all.
    if (!out.empty()) out += " ";
    out += line.phrase + "(";
    for (std::size_t i = 0; i < line.slots.size(); ++i) {
      const auto& s = line.slots[i];
      if (i > 0) out += ",";
      out += s.name + "=";
      if (s.value.kind == CoachSlotValue::Kind::Text) out += s.value.text;
      // Only the lead and the phrase's id are printed. A lead of one space therefore shows as
      // "rwy= [transit-coach-runway]", with the space after the equals sign.
      if (s.value.kind == CoachSlotValue::Kind::Phrase) out += s.value.lead + "[" + s.value.text + "]";
    }
    out += ")";
  }
  return out;
}

// A right-hand hold on an inbound course of 90. The navaid is in small letters on purpose of the
// expected texts, which have "FDO", and the course must come out with three digits as "090".
cmd::Holding hold_at(std::optional<double> altitude) {
  cmd::Holding h;
  h.navaid = "fdo";
  h.inbound_course_deg = 90;
  h.turn = avrel::efb::Turn::right;
  h.altitude_ft = altitude;
  return h;
}

// By the row labels, kind 0 is elsewhere, 1 Argentina and 2 the United States. Categories count
// from zero, so 0 is A, 1 is B and 3 is D; leaving it out means the category is not known.
CoachingFacts facts(std::uint8_t ident_kind, std::optional<std::uint8_t> category = std::nullopt) {
  CoachingFacts f;
  f.ident_kind = ident_kind;
  f.approach_category = category;
  return f;
}

// In the holding table `lines` is only what follows the holding line, while in the table of
// commands it is the whole output. `what` names the row when a check fails.
struct Row {
  const char* what;
  avrel::efb::CommandRequest request;
  CoachingFacts facts;
  std::string lines;
};

// Pairs of rows sit on either side of a limit to show that the limit belongs to the lower band.
// Elsewhere, 14000 ft still gives 60 seconds and 230, and 14001 ft gives 90 and 240. In the United
// States, 6000 ft gives 200 and 6001 ft gives 230.
TEST(TransitCoaching, HoldingFiguresByAltitudeRegionAndCategory) {
  // Stops before the bank figure, which depends on the region and is added for each row.
  const std::string hold = "transit-coach-holding(navaid=FDO,inbound=090,turn=[transit-right],bank=";
  // The region also picks the phrase: the United States rows time the inbound leg, the others the
  // outbound leg. At 5000 ft in Argentina, category B brings the speed down from 210 to 170 and
  // changes the phrase. At 35000 ft the speed is Mach 0.83 there, even with a category given, but
  // 265 in the United States.
  const std::vector<Row> rows = {
      {"14000 ft, elsewhere", hold_at(14000), facts(0),
       "transit-coach-hold-outbound-time(seconds=60) transit-coach-hold-speed(speed=230)"},
      {"14001 ft, elsewhere", hold_at(14001), facts(0),
       "transit-coach-hold-outbound-time(seconds=90) transit-coach-hold-speed(speed=240)"},
      {"6000 ft, the United States", hold_at(6000), facts(2),
       "transit-coach-hold-inbound-time(seconds=60) transit-coach-hold-speed(speed=200)"},
      {"6001 ft, the United States", hold_at(6001), facts(2),
       "transit-coach-hold-inbound-time(seconds=60) transit-coach-hold-speed(speed=230)"},
      {"5000 ft, Argentina, category B", hold_at(5000), facts(1, 1),
       "transit-coach-hold-outbound-time(seconds=60) transit-coach-hold-speed-category(category=B,speed=170)"},
      {"5000 ft, Argentina, no category", hold_at(5000), facts(1),
       "transit-coach-hold-outbound-time(seconds=60) transit-coach-hold-speed(speed=210)"},
      {"above 34000 ft, elsewhere", hold_at(35000), facts(0),
       "transit-coach-hold-outbound-time(seconds=90) transit-coach-hold-speed-mach(speed=0.83)"},
      {"above 34000 ft, Argentina", hold_at(35000), facts(1, 3),
       "transit-coach-hold-outbound-time(seconds=90) transit-coach-hold-speed-mach(speed=0.83)"},
      {"above 34000 ft, the United States", hold_at(35000), facts(2),
       "transit-coach-hold-inbound-time(seconds=90) transit-coach-hold-speed(speed=265)"},
      {"no altitude at all", hold_at(std::nullopt), facts(0), ""},
  };
  for (const Row& row : rows) {
    const auto lines = avrel::core::transit::coaching_slots(command_step(row.request), std::nullopt, row.facts);
    // The United States rows expect a bank of 30, all others 25.
    const std::string bank = row.facts.ident_kind == 2 ? "30" : "25";
    std::string expected = hold + bank + ")";
    // Without an altitude only the holding line is expected, so no space may be added after it.
    if (!row.lines.empty()) expected += " " + row.lines;
    EXPECT_EQ(shown(lines), expected) << row.what;
  }
}

// The entry line follows the holding line when the bearing to the fix is
// known: the entry as a phrase of its own, and the other one near a sector's
// edge; the timing and speed lines still need an altitude.
TEST(TransitCoaching, HoldEntryByTheBearingToTheFix) {
  const std::string hold = "transit-coach-holding(navaid=FDO,inbound=090,turn=[transit-right],bank=25)";
  // At 3000 ft elsewhere the hold is in the band up to 14000 ft, hence 60 seconds and 230.
  const std::string timed = " transit-coach-hold-outbound-time(seconds=60) transit-coach-hold-speed(speed=230)";
  struct EntryRow {
    double bearing_deg;
    std::optional<double> altitude_ft;
    std::string lines;
  };
  // The inbound course is 90 with right turns. A bearing of 90 lies along it and gives the direct
  // entry, and 230 gives the offset one. 272 is 2 degrees past 270, the reverse of the course, so
  // the line names parallel first and offset as the other. The last row has a bearing but no
  // altitude: the entry line stays and the timing and speed lines drop out.
  for (const EntryRow& row : {
           EntryRow{90.0, 3000.0, hold + " transit-coach-hold-entry(entry=[transit-entry-direct])" + timed},
           EntryRow{230.0, 3000.0, hold + " transit-coach-hold-entry(entry=[transit-entry-offset])" + timed},
           EntryRow{272.0, 3000.0,
                    hold + " transit-coach-hold-entry-either(entry=[transit-entry-parallel],other=[transit-entry-offset])" +
                        timed},
           EntryRow{90.0, std::nullopt, hold + " transit-coach-hold-entry(entry=[transit-entry-direct])"},
       }) {
    CoachingFacts f = facts(0);
    // facts() leaves the bearing unset, which is why the holding table above expects no entry
    // line.
    f.bearing_to_navaid_deg = row.bearing_deg;
    const auto lines = avrel::core::transit::coaching_slots(command_step(hold_at(row.altitude_ft)), std::nullopt, f);
    EXPECT_EQ(shown(lines), row.lines) << row.bearing_deg;
  }
}

// Navaid, radial and turn are the same for each kind, so the expected texts differ only in the
// phrase and in what the category adds.
cmd::CourseReversal reversal(avrel::efb::CourseReversal kind) {
  cmd::CourseReversal r;
  r.reversal = kind;
  r.navaid = "FDO";
  r.outbound_radial_deg = 270;
  r.turn = avrel::efb::Turn::left;
  return r;
}

// Each row gives the full output, so a line too many fails just as a missing one does. Many rows
// sit next to a limit or a rounding step, with a neighbour on the other side.
TEST(TransitCoaching, CommandLinesAndTheirValueFormats) {
  using R = avrel::efb::CourseReversal;
  // These three are the lines without category figures. A category adds nothing to the 90-degree
  // turn, a speed line to the base turn, and both a leg time and a speed to the 45-degree turn.
  const std::string pt90 = "transit-coach-reversal-procedure-turn-90(navaid=FDO,radial=270,turn=[transit-left])";
  const std::string pt45 = "transit-coach-reversal-procedure-turn-45(navaid=FDO,radial=270,turn=[transit-left])";
  const std::string base = "transit-coach-reversal-base-turn(navaid=FDO,radial=270,turn=[transit-left])";
  // North is spoken as 360, never 0. Radial 0 inbound reads "radial=360" with course 180, and
  // radial 180 reads course 360.
  cmd::Radial inbound0{"FDO", 0.0, avrel::efb::RadialDirection::inbound, std::nullopt, std::nullopt, std::nullopt};
  cmd::Radial inbound180 = inbound0;
  inbound180.radial_deg = 180;
  cmd::Radial dme_far = inbound180;
  // Distances are rounded to a tenth and a trailing zero is dropped: 10.05 reads "10.1" and 10.04
  // reads "10".
  dme_far.report_dme_nm = 10.05;
  cmd::Radial dme_near = inbound180;
  dme_near.report_dme_nm = 10.04;
  cmd::Radial dme_short = inbound180;
  // Too short to be reported: the radial line is expected alone, with no distance line after it.
  dme_short.report_dme_nm = 0.4;
  const std::string radial180 = "transit-coach-radial-inbound(navaid=FDO,radial=180,course=360)";
  // Headings 359.6 and 0.4 both round to north and read 360, while 360.5 is out of range and gives
  // no line. An altitude of 25000 is still accepted, 25001 is not, and 4449 reads 4400. A squawk
  // is trimmed of blanks and needs four digits from 0 to 7. Contact 118000.4 reads "118.000", but
  // 136991 gives nothing. A landing without a runway keeps its line with an empty slot, whereas an
  // unknown kind of landing has no line.
  const std::vector<Row> rows = {
      {"procedure turn 90", reversal(R::procedureTurn90), facts(0, 0), pt90},
      {"a reversal without a category", reversal(R::baseTurn), facts(0), base},
      {"base turn, category D, United States", reversal(R::baseTurn), facts(2, 3),
       (base + " transit-coach-reversal-speed(category=D,speed=200)")},
      {"procedure turn 45, category A", reversal(R::procedureTurn45), facts(0, 0),
       (pt45 + " transit-coach-reversal-leg(category=A,seconds=60) transit-coach-reversal-speed(category=A,speed=110)")
           },
      {"radial 0 inbound", inbound0, facts(0), "transit-coach-radial-inbound(navaid=FDO,radial=360,course=180)"},
      {"radial 180 inbound", inbound180, facts(0), radial180},
      {"report at 10.05 NM", dme_far, facts(0), (radial180 + " transit-coach-report-dme(dme=10.1)")},
      {"report at 10.04 NM", dme_near, facts(0), (radial180 + " transit-coach-report-dme(dme=10)")},
      {"report at 0.4 NM", dme_short, facts(0), radial180},
      {"heading 359.6", cmd::Heading{359.6, std::nullopt}, facts(0), "transit-coach-heading(heading=360)"},
      {"heading 0.4", cmd::Heading{0.4, std::nullopt}, facts(0), "transit-coach-heading(heading=360)"},
      {"heading 360.5", cmd::Heading{360.5, std::nullopt}, facts(0), ""},
      {"altitude 25000", cmd::Altitude{25000}, facts(0), "transit-coach-altitude(altitude=25000)"},
      {"altitude 25001", cmd::Altitude{25001}, facts(0), ""},
      {"altitude 4449", cmd::Altitude{4449}, facts(0), "transit-coach-altitude(altitude=4400)"},
      {"squawk with blanks", cmd::Squawk{" 7000 "}, facts(0), "transit-coach-squawk(code=7000)"},
      {"squawk with an 8", cmd::Squawk{"7800"}, facts(0), ""},
      {"squawk of three digits", cmd::Squawk{"700"}, facts(0), ""},
      {"contact 136990", cmd::Contact{136990}, facts(0), "transit-coach-contact(frequency=136.990)"},
      {"contact 136991", cmd::Contact{136991}, facts(0), ""},
      {"contact 118000.4", cmd::Contact{118000.4}, facts(0), "transit-coach-contact(frequency=118.000)"},
      {"extend downwind", cmd::Circuit{avrel::efb::CircuitAction::extendDownwind, std::string("27"), std::nullopt},
       facts(0), "transit-coach-circuit-extend-downwind()"},
      {"landing without a runway", cmd::Landing{std::nullopt, avrel::efb::LandingKind::land, std::nullopt}, facts(0),
       "transit-coach-landing(rwy=)"},
      {"landing of an unknown kind", cmd::Landing{std::nullopt, avrel::efb::LandingKind::unknown, std::nullopt},
       facts(0), ""},
  };
  for (const Row& row : rows) {
    // No runway is passed for any row, so the landing row shows the slot with neither source
    // filled.
    const auto lines = avrel::core::transit::coaching_slots(command_step(row.request), std::nullopt, row.facts);
    EXPECT_EQ(shown(lines), row.lines) << row.what;
  }
  // The runway of the tower's part stands in when the step names none.
  const auto landing = avrel::core::transit::coaching_slots(
      command_step(cmd::Landing{std::nullopt, avrel::efb::LandingKind::touchAndGo, std::nullopt}), std::string("05"),
      facts(0));
  // The runway given as the second argument fills the slot as a nested phrase behind a space.
  // shown() prints the phrase's id, so the text does not include the "05".
  EXPECT_EQ(shown(landing), "transit-coach-touch-and-go(rwy= [transit-coach-runway])");
}

}  // namespace
