/*
 * Feeds hand-made samples to the functions that turn flight data into phrase lines and compares
 * the slots with worked figures. A line has a key and a map of slots whose values are text, so
 * number() parses a slot back where a tolerance is needed, while exact strings pin rounding and
 * format. Calls go through manoeuvre_numbers, which picks lines by manoeuvre name, or straight to
 * turn_performance and navaid_lines. The first two tests change one sample step by step, so the
 * order of their assignments matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <avrel/copilot/facts.hpp>

namespace avrel::copilot::coach {
namespace {

// Throws when the slot is missing or its text does not start with a number, which fails the test.
double number(const PhraseLine& line, const std::string& slot) { return std::stod(line.slots.at(slot)); }

TEST(ManoeuvreNumbers, PivotalAltitude) {
  CoachSample s;
  s.groundspeed_kt = 19.9;
  EXPECT_TRUE(manoeuvre_numbers("pivotal-altitude", s, {}).empty());
  s.groundspeed_kt = 20;
  s.height_above_ground_ft = -10;
  const auto lines = manoeuvre_numbers("pivotal-altitude", s, {});
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].key, "now-pivotal-altitude");
  // Ground speed in knots squared over 11.3: 400 / 11.3 = 35.4.
  EXPECT_NEAR(number(lines[0], "pivotal"), 35.4, 0.05);
  EXPECT_EQ(lines[0].slots.at("gs"), "20");
  // The height shown stops at 0 although the sample holds -10; the difference below is still 45.4.
  EXPECT_EQ(lines[0].slots.at("agl"), "0");
  EXPECT_NEAR(number(lines[0], "difference"), number(lines[0], "pivotal") + 10, 1e-9);  // from the height itself
  EXPECT_EQ(lines[0].slots.count("climb"), 1U);
  // At exactly the pivotal altitude: climb.
  s.height_above_ground_ft = number(lines[0], "pivotal");
  EXPECT_EQ(manoeuvre_numbers("pivotal-altitude", s, {})[0].slots.count("climb"), 1U);
  s.height_above_ground_ft = 500;
  EXPECT_EQ(manoeuvre_numbers("pivotal-altitude", s, {})[0].slots.count("descend"), 1U);
  EXPECT_TRUE(manoeuvre_numbers("Pivotal-Altitude", s, {}).empty());
}

TEST(ManoeuvreNumbers, TurnPerformanceAgainstTheTextbook) {
  CoachSample s;
  s.indicated_airspeed_kt = 100;
  s.qnh_hpa = 1013.25;
  s.temperature_c = 15;
  const auto lines = manoeuvre_numbers("steep-turns", s, {});
  ASSERT_EQ(lines.size(), 1U);
  const auto& slots = lines[0].slots;
  EXPECT_EQ(slots.at("tas"), "100");
  // Agrees with the rule of thumb, a tenth of the airspeed plus 7; the exact formula would give
  // about 15.
  EXPECT_EQ(slots.at("standard_rate_bank"), "17");
  // Load factor 1/cos(bank); radius v^2 / (g tan(bank)).
  const double rad = std::numbers::pi / 180.0;
  EXPECT_EQ(slots.at("medium_g"), "1.15");
  EXPECT_NEAR(number(lines[0], "medium_g"), 1.0 / std::cos(30 * rad), 0.005);
  EXPECT_NEAR(number(lines[0], "steep_g"), 1.0 / std::cos(45 * rad), 0.005);
  const double v = 100 * 1852.0 / 3600.0;
  EXPECT_NEAR(number(lines[0], "steep_radius"), v * v / (9.80665 * std::tan(45 * rad)) / 1852.0, 0.05);
  EXPECT_EQ(slots.count("vso"), 0U);

  // QNH unknown: the pressure altitude is the altitude; at 5000 ft ISA+0 the TAS is 10 % up.
  s.qnh_hpa = 0;
  s.altitude_ft = 5000;
  s.temperature_c = 5;
  // Two per cent for each 1000 ft; real air density would give about 108.
  EXPECT_NEAR(number(turn_performance(s, {})[0], "tas"), 110, 1e-9);

  facts::CoachContext c172;
  c172.aircraft_type = " c172 ";
  const auto with_stall = turn_performance(s, c172)[0].slots;
  EXPECT_EQ(with_stall.at("vso"), "40");
  // Stall speed grows with the root of the load factor: 40 * sqrt(1.414) = 47.57, and the slot
  // must carry it unrounded.
  EXPECT_NEAR(std::stod(with_stall.at("steep_stall")), 40 * std::sqrt(std::sqrt(2.0)), 1e-9);
  s.vso_kt = 48;
  EXPECT_EQ(turn_performance(s, c172)[0].slots.at("vso"), "48");
  facts::CoachContext b738;
  b738.aircraft_type = "B738";
  // Back to zero, so that the 48 set above cannot supply a stall speed for the B738.
  s.vso_kt = 0;
  EXPECT_EQ(turn_performance(s, b738)[0].slots.count("steep_stall"), 0U);
  s.indicated_airspeed_kt = 19;
  EXPECT_TRUE(turn_performance(s, c172).empty());
}

TEST(ManoeuvreNumbers, NavaidsBeforeTheTurnFigures) {
  facts::CoachContext c;
  c.navaids = {{"EZE", "Ezeiza", "VOR-DME", 112500, 7.26, 359.6, 179.6, true},
               {"C", "Ezeiza", "NDB", 305, 12.0, 10.0, 190.0, false}};
  CoachSample s;
  s.indicated_airspeed_kt = 90;
  const auto lines = manoeuvre_numbers("holding-entry", s, c);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].key, "now-navaid");
  // 359.6 rounds to 360 and not to 000.
  EXPECT_EQ(lines[0].slots, (SlotMap{{"ident", "EZE"}, {"name", "Ezeiza"}, {"kind", "VOR-DME"}, {"frequency", "112.50"},
                                     {"distance", "7.3"}, {"radial", "360"}, {"inbound", "180"}, {"has_dme", "1"}}));
  EXPECT_EQ(lines[1].slots.at("frequency"), "305");  // an NDB keeps its kHz
  EXPECT_EQ(lines[1].slots.at("khz"), "1");
  EXPECT_EQ(lines[1].slots.at("no_dme"), "1");
  EXPECT_EQ(lines[2].key, "now-turn-performance");
  EXPECT_TRUE(manoeuvre_numbers("stalls", s, c).empty());
  EXPECT_TRUE(navaid_lines({}).empty());
}

}  // namespace
}  // namespace avrel::copilot::coach
