// The instructor's own takeoff briefing as lines, their rendering through the
// callout file, and the coach's two briefing operations on its state.

#include <avrel/copilot/briefing_lines.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>

namespace avrel::copilot::briefing {
namespace {

using phraseology::Language;

// Stands in for the phrase lookup and returns the key in angle brackets, so an expected slot shows
// which phrase was asked for and no language file is needed.
std::string placeholder_text(std::string_view key) { return "<" + std::string(key) + ">"; }

// Gives the first line with that key, or null when there is none. The pointer refers into the
// caller's vector and is valid only while that vector lives and is not changed.
const BriefingLine* line(const std::vector<BriefingLine>& lines, std::string_view key) {
  for (const BriefingLine& l : lines) {
    if (l.key == key) return &l;
  }
  return nullptr;
}

std::vector<std::string> keys(const std::vector<BriefingLine>& lines) {
  std::vector<std::string> out;
  for (const BriefingLine& l : lines) out.push_back(l.key.empty() ? "text:" + l.slots.at("text") : l.key);
  return out;
}

// Everything a briefing can use is filled in, so the edge cases can each remove or change a little
// and see only that effect. The sources are mixed on purpose of the order check: a figure's source
// shows up in the last line where it is first used.
TakeoffBriefingData twin_ifr() {
  TakeoffBriefingData d;
  // With the 1000 ft turnback height this gives 2234 ft, which the briefing rounds to 2230.
  d.elevation_ft = 1234.0;
  d.runway_heading = 90.0;
  // Direction 0 has to be spoken as three six zero, never as zero.
  d.wind_direction = 0.0;  // 10 kt straight across from the left
  d.wind_speed_kt = 10.0;
  d.airport = "KSEA";
  d.runway = "16L";
  d.taxi_route = "B, A";
  d.sid = "SUMMA1";
  // The fraction checks that the heading is rounded before it is spelled out: 250.4 becomes two
  // five zero.
  d.departure = Turn{"SEA", 250.4, SIDE_RIGHT, FigureSource::navigator};
  d.ground_khz = 121700;
  d.tower_khz = 119900;
  d.departure_khz = 120400;
  // Rounds up to 80 in the briefing, where cutting off the fraction would give 79.
  d.vr = {79.6, FigureSource::efb_profile};
  d.vx = {85.0, FigureSource::efb_profile};
  d.vy = {88.0, FigureSource::simulator};
  d.v1 = {92.0, FigureSource::efb_profile};
  d.vg = {95.0, FigureSource::efb_plan};
  d.demonstrated_crosswind = {17.0, FigureSource::simulator};
  d.flap_retraction_ft = {500.0, FigureSource::efb_profile};
  d.turnback_ft = {1000.0, FigureSource::efb_profile};
  d.initial_altitude_ft = {5000.0, FigureSource::controller};
  d.squawk = 4721;
  d.ifr = true;
  d.rules_known = true;
  d.multi_engine = true;
  d.efb_profile = true;
  return d;
}

TEST(TakeoffBriefingLines, EveryLineOfAFullIfrBriefing) {
  // The order of the lines is part of the expectation. No line about missing items appears, since
  // each figure is present, and the climb speed of 88 is the best rate speed.
  const std::vector<BriefingLine> expected = {
      {"brief-to-intro",
       {{"ifr", "1"},
        {"runway", "one six left"},
        {"wind", "wind three six zero degrees one zero knots"},
        {"crosswind", "10"},
        {"crosswind_side", "<side-left>"},
        {"demonstrated", "17"}}},
      {"brief-to-taxi", {{"runway", "one six left"}, {"route", "B, A"}, {"ground", "one two one decimal seven"}}},
      {"brief-to-tower", {{"tower", "one one niner decimal niner"}}},
      {"brief-to-lineup", {}},
      {"brief-to-roll", {}},
      {"brief-to-rotate", {{"vr", "80"}}},
      {"brief-to-speeds", {{"vx", "85"}, {"vy", "88"}, {"v1", "92"}}},
      {"brief-to-cleanup", {{"agl", "500"}}},
      {"brief-to-climb", {{"climb", "88"}, {"turn", "<side-right>"}, {"heading", "two five zero"}, {"toward", "SEA"}}},
      {"brief-to-ifr",
       {{"sid", "SUMMA1"},
        {"altitude", "5000"},
        {"squawk", "four seven two one"},
        {"departure", "one two zero decimal four"},
        {"airport", "KSEA"}}},
      {"brief-to-emergency-roll", {{"multi", "1"}, {"v1", "92"}}},
      {"brief-to-emergency-runway", {}},
      {"brief-to-emergency-low", {{"turnback", "1000"}, {"side", "<side-left>"}, {"vg", "95"}}},
      {"brief-to-emergency-turnback", {{"turnback", "1000"}, {"msl", "2230"}, {"side", "<side-left>"}}},
      {"brief-to-emergency-simulated", {}},
      // Sources in order of first use (crosswind, vr, vy, departure, initial altitude, vg), each in its
      // "from-" form where the language has one.
      {"brief-to-sources",
       {{"sources", "<from-source-simulator>, <from-source-efb-profile>, <from-source-navigator>, <from-source-controller>, <from-source-efb-plan>"}}},
  };
  // A source used again is listed once: the simulator gives both the demonstrated crosswind and
  // the best rate speed but stands only at its first place.
  const auto lines = takeoff_briefing_lines(twin_ifr(), Language::English, placeholder_text);
  EXPECT_EQ(lines, expected);
}

TEST(TakeoffBriefingLines, EdgeCases) {
  // Each case changes a fresh copy of the full data and then inspects only the slots that the
  // change should affect.
  struct Case {
    const char* name;
    std::function<void(TakeoffBriefingData&)> change;
    std::function<void(const std::vector<BriefingLine>&)> check;
  };
  // Gives nullopt both when the line is absent and when the line lacks the slot. Where that
  // difference matters, the cases call line() directly.
  const auto slot = [](const std::vector<BriefingLine>& lines, std::string_view key,
                       std::string_view name) -> std::optional<std::string> {
    const BriefingLine* l = line(lines, key);
    if (l == nullptr) return std::nullopt;
    const auto it = l->slots.find(name);
    return it == l->slots.end() ? std::nullopt : std::optional(it->second);
  };
  const std::vector<Case> cases = {
      {"no wind information",
       [](auto& d) { d.wind_speed_kt.reset(); },
       [&](const auto& lines) {
         // The direction is still set, but without a speed there is no wind to speak of.
         EXPECT_EQ(slot(lines, "brief-to-intro", "wind"), std::nullopt);
         EXPECT_EQ(slot(lines, "brief-to-intro", "demonstrated"), std::nullopt);
         // With no wind to turn into, either side will do, and the turnback line names no side.
         EXPECT_EQ(slot(lines, "brief-to-emergency-low", "either"), "1");
         EXPECT_EQ(slot(lines, "brief-to-emergency-turnback", "side"), std::nullopt);
         // The demonstrated crosswind is no longer mentioned, so the profile now comes first and
         // the simulator moves to second place, where the best rate speed uses it.
         EXPECT_EQ(slot(lines, "brief-to-sources", "sources"),
                   "<from-source-efb-profile>, <from-source-simulator>, <from-source-navigator>, <from-source-controller>, "
                   "<from-source-efb-plan>");
       }},
      {"crosswind of 2 kt",
       [](auto& d) {
         // 30 degrees from the left at 4 kt gives 4 times sin 30, a crosswind of 2 kt.
         d.wind_direction = 60.0;
         d.wind_speed_kt = 4.0;
       },
       [&](const auto& lines) {
         EXPECT_EQ(slot(lines, "brief-to-intro", "crosswind"), "2");
         EXPECT_EQ(slot(lines, "brief-to-intro", "crosswind_side"), "<side-left>");
         // A crosswind this small is still reported with its side, but it does not decide the side
         // for landing ahead.
         EXPECT_EQ(slot(lines, "brief-to-emergency-low", "either"), "1");
         EXPECT_EQ(slot(lines, "brief-to-emergency-low", "side"), std::nullopt);
       }},
      {"tailwind of 0.6 kt and of 5 kt",
       [](auto& d) {
         // Wind 270 on heading 090 is straight from behind. At 0.6 kt it counts as calm, so no
         // tailwind is mentioned.
         d.wind_direction = 270.0;
         d.wind_speed_kt = 0.6;
       },
       [&](const auto& lines) {
         EXPECT_EQ(slot(lines, "brief-to-intro", "tailwind"), std::nullopt);
         EXPECT_EQ(slot(lines, "brief-to-intro", "crosswind"), std::nullopt);
         EXPECT_EQ(slot(lines, "brief-to-intro", "wind"), "wind calm");
       }},
      {"tailwind of 5 kt from the right",
       [](auto& d) {
         // The wind is 160 degrees round to the right: 5 kt times cos 160 is a tailwind of 4.7,
         // given as 5, and 5 times sin 160 leaves 1.7 kt across from the right.
         d.wind_direction = 250.0;
         d.wind_speed_kt = 5.0;
       },
       [&](const auto& lines) {
         EXPECT_EQ(slot(lines, "brief-to-intro", "tailwind"), "5");
         EXPECT_EQ(slot(lines, "brief-to-intro", "crosswind_side"), "<side-right>");
         EXPECT_EQ(slot(lines, "brief-to-intro", "wind"), "wind two five zero degrees five knots");
       }},
      {"no turnback figure",
       [](auto& d) {
         d.turnback_ft = Figure::none();
         d.vg = Figure::none();
       },
       [&](const auto& lines) {
         // The default of 800 ft takes over, and 800 plus 1234 gives 2034, spoken as 2030. The
         // default is then named as a source of its own, while the flight plan drops out because
         // the glide speed was its only figure.
         EXPECT_EQ(slot(lines, "brief-to-emergency-low", "turnback"), "800");
         EXPECT_EQ(slot(lines, "brief-to-emergency-turnback", "msl"), "2030");
         EXPECT_EQ(slot(lines, "brief-to-sources", "sources"),
                   "<from-source-simulator>, <from-source-efb-profile>, <from-source-navigator>, <from-source-controller>, "
                   "<from-source-owner-default>");
       }},
      {"single engine, no vx and vy, no EFB profile",
       [](auto& d) {
         d.multi_engine = false;
         d.efb_profile = false;
         d.vx = Figure::none();
         d.vy = Figure::none();
       },
       [&](const auto& lines) {
         // The decision speed is still set, but for a single engine it does not bring the speeds
         // line back.
         EXPECT_EQ(line(lines, "brief-to-speeds"), nullptr);
         EXPECT_EQ(slot(lines, "brief-to-emergency-roll", "single"), "1");
         EXPECT_EQ(slot(lines, "brief-to-missing", "missing"), "<item-vx>, <item-vy>");
         // The sentence about loading a profile comes just before the sources, which close the
         // briefing.
         EXPECT_EQ(keys(lines).at(lines.size() - 2), "text:<brief-speeds-need-efb>");
       }},
      {"the same with the EFB profile",
       [](auto& d) {
         d.multi_engine = false;
         d.vx = Figure::none();
         d.vy = Figure::none();
       },
       [&](const auto& lines) {
         // The same items are missing, but a loaded profile means the pilot is not asked to load
         // one.
         EXPECT_EQ(slot(lines, "brief-to-missing", "missing"), "<item-vx>, <item-vy>");
         for (const std::string& k : keys(lines)) EXPECT_NE(k, "text:<brief-speeds-need-efb>");
       }},
      {"vy but no departure",
       [](auto& d) { d.departure = DepartureUnknown{}; },
       [&](const auto& lines) {
         // ASSERT leaves this lambda when the line is absent, which protects the dereference below
         // it.
         ASSERT_NE(line(lines, "brief-to-climb"), nullptr);
         EXPECT_EQ(line(lines, "brief-to-climb")->slots, (SlotMap{{"climb", "88"}}));
         // The climb line is given with the speed alone, and in that case the unknown departure is
         // not reported as missing.
         EXPECT_EQ(line(lines, "brief-to-missing"), nullptr);
       }},
      {"no vy and no departure",
       [](auto& d) {
         // With neither a speed nor a departure the climb line has nothing to say, so it is
         // dropped and both items are listed as missing.
         d.departure = DepartureUnknown{};
         d.vy = Figure::none();
       },
       [&](const auto& lines) {
         EXPECT_EQ(line(lines, "brief-to-climb"), nullptr);
         EXPECT_EQ(slot(lines, "brief-to-missing", "missing"), "<item-vy>, <item-departure>");
       }},
      {"straight out from runway heading 360",
       [](auto& d) {
         d.departure = StraightOut{FigureSource::controller};
         // Rounds to 360, which is spoken as three six zero and does not wrap to zero.
         d.runway_heading = 359.6;
       },
       [&](const auto& lines) {
         EXPECT_EQ(line(lines, "brief-to-climb")->slots,
                   (SlotMap{{"climb", "88"}, {"straight", "1"}, {"heading", "three six zero"}}));
       }},
      {"VFR with IFR data",
       [](auto& d) { d.ifr = false; },
       [&](const auto& lines) {
         // The rules decide, not the data: a clearance left in a VFR briefing is not read out.
         EXPECT_EQ(line(lines, "brief-to-ifr"), nullptr);
         EXPECT_EQ(slot(lines, "brief-to-intro", "vfr"), "1");
       }},
      {"IFR with nothing cleared",
       [](auto& d) {
         d.sid.reset();
         d.squawk.reset();
         d.departure_khz.reset();
         d.airport.reset();
         d.initial_altitude_ft = Figure::none();
         d.tower_khz.reset();
       },
       [&](const auto& lines) {
         // The IFR line stays even with no slots filled, and the gaps are listed as missing. A
         // missing tower frequency gets a line of its own and is not in that list, and the missing
         // airport is not listed either.
         EXPECT_EQ(line(lines, "brief-to-ifr")->slots, SlotMap{});
         EXPECT_NE(line(lines, "brief-to-tower-none"), nullptr);
         EXPECT_EQ(slot(lines, "brief-to-missing", "missing"),
                   "<item-sid>, <item-initial-altitude>, <item-squawk>, <item-departure-frequency>");
       }},
      {"flight rules unknown",
       [](auto& d) { d.rules_known = false; },
       [&](const auto& lines) { EXPECT_EQ(keys(lines).at(1), "text:<brief-rules-assumed>"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case keeps one change from leaking into the next.
    TakeoffBriefingData data = twin_ifr();
    c.change(data);
    c.check(takeoff_briefing_lines(data, Language::English, placeholder_text));
  }
}

TEST(TakeoffBriefingLines, SourceTexts) {
  const std::vector<FigureSource> sources = {FigureSource::navigator, FigureSource::owner_default};
  // This function uses the plain source keys, without the "from-" form that the briefing's last
  // line asks for, and keeps the order it is given.
  EXPECT_EQ(source_texts(sources, placeholder_text),
            (std::vector<std::string>{"<source-navigator>", "<source-owner-default>"}));
}

// As the function returns a value, a parse error can only be recorded with EXPECT, and the test
// goes on with empty tables.
coach::CalloutTables tables(std::string_view text) {
  auto parsed = coach::parse_callouts(text, Language::English);
  EXPECT_TRUE(parsed) << parsed.error().describe();
  return parsed ? *parsed : coach::CalloutTables{};
}

TEST(TakeoffBriefingLines, RenderingDropsALineThatDoesNotRender) {
  const auto t = tables(R"([callouts]
a = "Alpha {x}."
b = "Bravo {missing}."
[phrases]
)");
  // Two lines fail to render, b for want of a value and gone for want of a callout, and each is
  // logged. The keyless lines with no text or empty text are skipped silently. What remains is
  // joined with single spaces, so a dropped line leaves no gap.
  const std::vector<BriefingLine> lines = {
      {"a", {{"x", "one"}}}, {"b", {}}, {"", {{"text", "Ready text."}}}, {"", {}}, {"gone", {}}, {"", {{"text", ""}}},
      {"a", {{"x", "two"}}}};
  // The capture has to exist before the rendering, or the warnings would be missed.
  common::logging::Capture capture;
  EXPECT_EQ(render_lines(lines, t), "Alpha one. Ready text. Alpha two.");
  EXPECT_EQ(capture.count(common::logging::Level::warn, "briefing line dropped"), 2U);
  const auto events = capture.events();
  // Stops the test here if the count is off, since the indexing below would run past the end.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].target, "AvrelCore::instructor");
  EXPECT_NE(events[0].fields.find("id=b"), std::string::npos) << events[0].fields;
  EXPECT_NE(events[0].fields.find("needs a value for {missing}"), std::string::npos) << events[0].fields;
  EXPECT_NE(events[1].fields.find("no callout with id gone"), std::string::npos) << events[1].fields;
  EXPECT_EQ(render_lines({}, t), "");
}

}  // namespace
}  // namespace avrel::copilot::briefing
