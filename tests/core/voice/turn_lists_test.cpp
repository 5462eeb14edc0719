// The expected relayed calls by flight stage, the frequency text and the
// traffic proximity filter (its distance checked against GeographicLib's
// GeodSolve on the same sphere when the tool is installed).

#include <cmath>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/core/voice/expected_calls.hpp>
#include <avrel/core/voice/traffic_filter.hpp>

namespace avrel::core {
namespace {

// ---------------------------------------------------------------------------
// Expected relayed calls

TEST(ExpectedRelayedCalls, TwoCallsPerStage) {
  using enum RelayedCall;
  // The wanted calls are compared as a vector, so their order counts as well as their content: the
  // call expected first must stand first.
  struct Case {
    FlightStage stage;
    bool aerodrome_known;
    double distance;
    std::vector<RelayedCall> want;
  };
  // The Arriving rows pin the choice by distance: a known aerodrome at 5.0 or nearer gives Final
  // then Downwind, while 5.1 gives Inbound then Position. An unknown aerodrome takes the far pair
  // even at 1.0. Not-a-number does too, because a comparison with it is false; a condition turned
  // round to ask for "more than 5" would send it to the near pair.
  const std::vector<Case> cases = {
      {FlightStage::Unknown, true, 1.0, {}},
      {FlightStage::Cold, false, 0.0, {Startup, RadioCheck}},
      {FlightStage::Stopped, false, 0.0, {Taxi, Startup}},
      {FlightStage::Taxiing, false, 0.0, {Ready, Taxi}},
      {FlightStage::OnRunway, false, 0.0, {Ready, Vacated}},
      {FlightStage::Departing, true, 2.0, {Position, Level}},
      {FlightStage::Circuit, true, 1.0, {Downwind, Final}},
      {FlightStage::Arriving, false, 1.0, {Inbound, Position}},
      {FlightStage::Arriving, true, 5.0, {Final, Downwind}},
      {FlightStage::Arriving, true, 0.0, {Final, Downwind}},
      {FlightStage::Arriving, true, 5.1, {Inbound, Position}},
      {FlightStage::Arriving, true, std::nan(""), {Inbound, Position}},
      {FlightStage::Enroute, true, 1.0, {Position, Inbound}},
  };
  for (const Case& c : cases) {
    // Four rows share the Arriving stage and known aerodrome, so the distance is printed to tell
    // them apart when one fails.
    EXPECT_EQ(pipeline::expected_next_intents({c.stage, c.aerodrome_known, c.distance}), c.want)
        << flight_stage_name(c.stage) << " at " << c.distance;
  }
  // These texts are exact identifiers, each a prefix and hyphenated words, so renaming an
  // enumerator must not change them.
  EXPECT_EQ(flight_stage_name(FlightStage::OnRunway), "stage-on-runway");
  EXPECT_EQ(relayed_call_name(RelayedCall::RadioCheck), "call-radio-check");
  EXPECT_EQ(relayed_call_name(RelayedCall::FrequencyChange), "call-frequency-change");
  EXPECT_EQ(relayed_call_name(RelayedCall::Roger), "call-roger");
}

TEST(ExpectedRelayedCalls, FrequencyText) {
  // The count is split into whole thousands and a remainder padded to three digits: 120001 gives
  // 120 and 1, hence "120.001", and 999 gives "0.999". The last row is the largest 32-bit value,
  // which must pass through without wrapping.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {118100, "118.100"}, {121500, "121.500"}, {120001, "120.001"},
      {0, "0.000"},        {999, "0.999"},      {4294967295U, "4294967.295"}};
  for (const auto& [count, want] : cases) EXPECT_EQ(format::seconds_and_millis(count), want);
}

// ---------------------------------------------------------------------------
// Traffic proximity filter

struct DescribeCall {
  // The fields own their text, because the describer gets string views that need not outlive its
  // call.
  std::string identifier;
  std::optional<std::string> first;
  std::optional<std::string> second;
  bool airborne = false;
};

class TrafficFilterTest : public ::testing::Test {
 protected:
  // The returned function captures the fixture and logs its arguments before it decides, so a
  // refused aircraft still leaves an entry in `calls`. The identifier "nodesc" yields no text,
  // which makes the filter drop an aircraft that passed the other checks.
  traffic::TrafficDescriber describer() {
    return [this](std::string_view id, std::optional<std::string_view> first, std::optional<std::string_view> second,
                  bool airborne) -> std::optional<std::string> {
      calls.push_back({std::string(id), first ? std::optional<std::string>(*first) : std::nullopt,
                       second ? std::optional<std::string>(*second) : std::nullopt, airborne});
      if (id == "nodesc") return std::nullopt;
      return "traffic " + std::string(id);
    };
  }

  // An aircraft `nm` due north of the own aircraft at 34.5 S 58.6 W.
  static traffic::TrafficAircraft north(double nm) {
    traffic::TrafficAircraft a;
    a.identifier = "e06f3c";
    // Along a meridian the great-circle distance is simply the arc, so the angle in radians is
    // metres divided by the radius. For 3 NM that is 5556 / 6371008.8 = 0.000872, or about 0.04997
    // degrees. The distance is thus known without using the formula under test.
    a.latitude_deg = kOwnLat + nm * 1852.0 / (traffic::kEarthDiameterM / 2.0) * 180.0 / M_PI;
    a.longitude_deg = kOwnLon;
    // With the own aircraft at 2500 ft this is 500 ft above, and 120 kt is within the speed limit,
    // so a case that changes one value fails or passes on that value alone.
    a.altitude_baro_ft = 3000;
    a.ground_speed_kt = 120.0;
    return a;
  }

  static constexpr double kOwnLat = -34.5;
  static constexpr double kOwnLon = -58.6;
  // The last value is the QNH, left out by default, so altitudes are compared without a pressure
  // correction unless a case sets one.
  traffic::OwnAircraft own{kOwnLat, kOwnLon, 2500.0, std::nullopt};
  std::vector<DescribeCall> calls;
};

TEST_F(TrafficFilterTest, KeepsOnlyAircraftThatMatter) {
  struct Case {
    const char* name;
    // Changes both aircraft in place, starting from an aircraft 3 NM north that the filter would
    // keep.
    std::function<void(traffic::TrafficAircraft&, traffic::OwnAircraft&)> set;
    bool kept;
  };
  const auto at = [](double nm) {
    return [nm](traffic::TrafficAircraft& a, traffic::OwnAircraft&) { a = north(nm); };
  };
  const std::vector<Case> cases = {
      {"airborne, near", at(3.0), true},
      {"latitude 90 passes the position check",
       [](auto& a, auto& o) {
         // The own aircraft moves to 89.95 on the same meridian, about 3 NM from the pole. Left at
         // 34.5 S, the pair would be dropped for distance and the row would say nothing about the
         // latitude limit.
         a.latitude_deg = 90.0;
         o.latitude_deg = 89.95;
         o.longitude_deg = a.longitude_deg;
       },
       true},
      {"latitude 90.000001", [](auto& a, auto&) { a.latitude_deg = 90.000001; }, false},
      {"longitude -180.000001", [](auto& a, auto&) { a.longitude_deg = -180.000001; }, false},
      {"longitude not a number", [](auto& a, auto&) { a.longitude_deg = std::nan(""); }, false},
      {"latitude infinite", [](auto& a, auto&) { a.latitude_deg = INFINITY; }, false},
      {"on the ground 1.5 NM, nothing else known",
       [](auto& a, auto&) {
         // The tiny step below 1.5 keeps rounding in the latitude calculation from pushing the
         // point over the bound.
         a = north(1.5 - 1e-9);
         a.on_ground = true;
         // An aircraft on the ground needs neither altitude nor speed; the airborne rows further
         // down show that either one missing drops it.
         a.altitude_baro_ft.reset();
         a.ground_speed_kt.reset();
       },
       true},
      {"on the ground 1.51 NM",
       [](auto& a, auto&) {
         a = north(1.51);
         a.on_ground = true;
       },
       false},
      {"on the ground, far above and fast, but close",
       [](auto& a, auto&) {
         a = north(0.5);
         a.on_ground = true;
         // Either of these two values would drop an airborne aircraft, so the row shows that the
         // altitude and speed limits are not applied on the ground.
         a.altitude_baro_ft = 30000;
         a.ground_speed_kt = 900.0;
       },
       true},
      {"airborne 10 NM", at(10.0 - 1e-9), true},
      {"airborne 10.01 NM", at(10.01), false},
      {"airborne without ground speed, 1 NM",
       [](auto& a, auto&) {
         a = north(1.0);
         a.ground_speed_kt.reset();
       },
       false},
      {"airborne without altitude",
       [](auto& a, auto&) {
         a = north(1.0);
         a.altitude_baro_ft.reset();
       },
       false},
      {"QNH 1023: 3,736 ft is 3,999.25 above",
       [](auto& a, auto& o) {
         a = north(2.0);
         // The correction adds 263.25 ft, which is 27 ft for each of the 9.75 hPa above 1013.25:
         // 3736 + 263.25 = 3999.25, just under the 4,000 ft limit. One foot more gives 4000.25 and
         // is dropped.
         a.altitude_baro_ft = 3736;
         o.altitude_ft = 0.0;
         o.qnh_hpa = 1023;
       },
       true},
      {"QNH 1023: 3,737 ft is 4,000.25 above",
       [](auto& a, auto& o) {
         a = north(2.0);
         a.altitude_baro_ft = 3737;
         o.altitude_ft = 0.0;
         o.qnh_hpa = 1023;
       },
       false},
      {"no QNH: 3,999 ft above",
       [](auto& a, auto& o) {
         a.altitude_baro_ft = 3999;
         o.altitude_ft = 0.0;
       },
       true},
      {"no QNH: 4,000 ft above",
       [](auto& a, auto& o) {
         // The limit itself is already too high: 3,999 ft above is kept and 4,000 is not.
         a.altitude_baro_ft = 4000;
         o.altitude_ft = 0.0;
       },
       false},
      {"20,000 ft below",
       [](auto& a, auto& o) {
         // The difference is 1000 - 21000 = -20000 ft and the aircraft is kept, so the 4,000 ft
         // limit works upwards only.
         a.altitude_baro_ft = 1000;
         o.altitude_ft = 21000.0;
       },
       true},
      {"500 kt", [](auto& a, auto&) { a.ground_speed_kt = 500.0; }, true},
      {"500.1 kt", [](auto& a, auto&) { a.ground_speed_kt = 500.1; }, false},
      {"ground speed not a number", [](auto& a, auto&) { a.ground_speed_kt = std::nan(""); }, false},
      {"own position not a number", [](auto&, auto& o) { o.latitude_deg = std::nan(""); }, false},
      {"no description", [](auto& a, auto&) { a.identifier = "nodesc"; }, false},
  };
  for (const Case& c : cases) {
    // Both aircraft are copied afresh for each row, so one case's changes cannot reach the next.
    traffic::TrafficAircraft aircraft = north(3.0);
    traffic::OwnAircraft self = own;
    c.set(aircraft, self);
    const auto target = traffic::nearby_target(self, aircraft, describer());
    EXPECT_EQ(target.has_value(), c.kept) << c.name;
  }
}

TEST_F(TrafficFilterTest, AnswerBorrowsTheIdentifierAndPassesTheTextsInOrder) {
  traffic::TrafficAircraft aircraft = north(4.0);
  aircraft.first_text = "ARG1234";
  aircraft.second_text = "LV-FQB";
  const auto target = traffic::nearby_target(own, aircraft, describer());
  ASSERT_TRUE(target.has_value());
  // The pointers are equal, so the answer holds a view into the aircraft's own string. It must not
  // be read once `aircraft` is reassigned or destroyed, which is why everything about this target
  // is checked before the second half.
  EXPECT_EQ(target->identifier.data(), aircraft.identifier.data());
  EXPECT_NEAR(target->distance_nm, 4.0, 1e-9);
  EXPECT_EQ(target->description, "traffic e06f3c");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].first, "ARG1234");
  EXPECT_EQ(calls[0].second, "LV-FQB");
  EXPECT_TRUE(calls[0].airborne);

  // Assigning a new aircraft also clears the two texts set above, so the describer must now
  // receive none.
  aircraft = north(1.0);
  aircraft.on_ground = true;
  ASSERT_TRUE(traffic::nearby_target(own, aircraft, describer()).has_value());
  EXPECT_EQ(calls.back().first, std::nullopt);
  EXPECT_FALSE(calls.back().airborne);

  // An aircraft that fails a check is never described.
  calls.clear();
  // The aircraft is a temporary, and the borrowed identifier would dangle after this statement;
  // only the presence of an answer is asked here.
  EXPECT_FALSE(traffic::nearby_target(own, north(20.0), describer()).has_value());
  EXPECT_TRUE(calls.empty());
}

// GeodSolve on the sphere of our radius: direct problems give points at the
// bounds (plus and minus half a metre) along several azimuths; inverse
// problems give the distance our formula must match.
std::string traffic_number(double v) {
  // Twelve decimals of a degree are about a tenth of a micrometre on the ground, so writing the
  // numbers as text adds no error that the tolerances below could notice.
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", v);
  return text;
}

std::optional<std::vector<std::vector<double>>> traffic_geodsolve(const std::string& args, const std::string& input) {
  const std::string path = ::testing::TempDir() + "geodsolve-input-" + std::to_string(::getpid()) + ".txt";
  {
    // The inner block closes the file, and so flushes it, before the command opens it for reading.
    std::ofstream file(path);
    file << input;
  }
  // The `-e` option takes the radius and a flattening of 0, which turns the tool's ellipsoid into
  // the sphere our formula uses.
  const std::string command = "GeodSolve -e 6371008.8 0 -p 10 " + args + " < '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  // Closing the pipe waits for the command to end, so the input file is removed only after it has
  // been read.
  pipe.reset();
  std::remove(path.c_str());
  std::vector<std::vector<double>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    // Reading stops at the first field that is not a number. A line without a leading number gives
    // an empty row and is left out, so callers must compare the row count with what they asked.
    for (double v = 0; fields >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

TEST_F(TrafficFilterTest, BoundsAgreeWithGeodSolveOnTheSameSphere) {
  if (std::system("command -v GeodSolve >/dev/null 2>&1") != 0) GTEST_SKIP() << "GeodSolve is not installed";
  struct Bound {
    double nm;
    bool on_ground;
  };
  const std::vector<Bound> bounds = {{1.5, true}, {10.0, false}};
  const std::vector<double> azimuths = {0.0, 37.0, 90.0, 145.0, 180.0, 271.5};
  std::string input;
  std::vector<std::pair<Bound, double>> asked;  // bound, offset in metres
  for (const Bound& b : bounds) {
    for (const double azimuth : azimuths) {
      // Half a metre either side of the bound: 1.5 NM is 2778 m, so the points lie at 2777.5 m and
      // 2778.5 m. Two bounds, six azimuths and two offsets make 24 questions.
      for (const double offset : {-0.5, 0.5}) {
        input += traffic_number(kOwnLat) + " " + traffic_number(kOwnLon) + " " + traffic_number(azimuth) + " " +
                 traffic_number(b.nm * 1852.0 + offset) + "\n";
        asked.push_back({b, offset});
      }
    }
  }
  const auto points = traffic_geodsolve("", input);
  ASSERT_TRUE(points.has_value()) << "GeodSolve gave no answer";
  // Answers are matched to questions by index alone, so one lost row would shift all that follow.
  ASSERT_EQ(points->size(), asked.size());
  std::string inverse;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& row = (*points)[i];
    ASSERT_GE(row.size(), 2U);
    // This supplies an altitude and speed that pass, leaving the distance to decide once the
    // position is replaced.
    traffic::TrafficAircraft aircraft = north(0.0);
    aircraft.latitude_deg = row[0];
    aircraft.longitude_deg = row[1];
    aircraft.on_ground = asked[i].first.on_ground;
    const bool inside = asked[i].second < 0.0;
    EXPECT_EQ(traffic::nearby_target(own, aircraft, describer()).has_value(), inside)
        << asked[i].first.nm << " NM " << asked[i].second << " m at " << row[0] << " " << row[1];
    inverse += traffic_number(kOwnLat) + " " + traffic_number(kOwnLon) + " " + traffic_number(row[0]) + " " +
               traffic_number(row[1]) + "\n";
  }
  const auto distances = traffic_geodsolve("-i", inverse);
  ASSERT_TRUE(distances.has_value());
  ASSERT_EQ(distances->size(), asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& row = (*points)[i];
    // The inverse answer ends with the distance in metres, after the two azimuths, hence the last
    // column.
    const double geodesic_nm = (*distances)[i].back() / 1852.0;
    // The tolerance of 1e-6 NM is about 2 mm.
    EXPECT_NEAR(traffic::haversine_nm(kOwnLat, kOwnLon, row[0], row[1]), geodesic_nm, 1e-6) << i;
  }
}

}  // namespace
}  // namespace avrel::core
