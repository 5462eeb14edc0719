// The EFB order to instruction translation: the field rules as one table of
// orders read from the wire form, and every runway designator of the real
// aerodrome data through the runway rule.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/command_request.hpp"
#include "avrel/scenarios/efb_instruction.hpp"

namespace {

namespace ins = avrel::atc::instruction;
using avrel::scenarios::efb_live::instruction_from_command;

// Takes an order the way the wire does: text to JSON value, JSON value to command request, command
// request to instruction. The EXPECT checks record a failure but do not end the helper, and the
// next line uses the result at once, so an order passed here must parse and must be accepted by
// the request reader. What comes back as an error is therefore a refusal by
// instruction_from_command, the last step.
std::expected<ins::Instruction, avrel::scenarios::efb_live::CommandRefusal> translate(const std::string& json) {
  auto value = avrel::common::json::parse(json);
  EXPECT_TRUE(value.has_value()) << json;
  auto request = avrel::efb::command_request_from_content(*value);
  EXPECT_TRUE(request.has_value()) << json << ": " << request.error().text();
  return instruction_from_command(*request);
}

// Builds the whole refusal sentence around the quoted wire key, for instance "legNm" is missing or
// out of range. The tests compare the complete text, so a change of wording or of key spelling in
// the translation shows up here.
std::string refused_field(const std::string& key) { return "\"" + key + "\" is missing or out of range"; }

// One order for each rule, compared by its exact refusal text. Where an order breaks two rules,
// the expected text also fixes which rule is looked at first.
TEST(EfbInstruction, FieldRules) {
  struct Case {
    std::string order;
    std::string refusal;  // empty: translated
  };
  // Limits apply to the value as sent, before rounding: 25000.5 ft is refused though the nearest
  // hundred is 25000, and so is a 20.4 NM leg though it is nearest to 20. The leg is checked
  // before the navaid, since ABCDEF with a 30 NM leg is refused for legNm and without a leg for
  // navaid. An unknown reversal comes between them: it is named ahead of the bad navaid, but after
  // a leg of 9 minutes. A clearance time needs four digits and a real clock time, so 930, 14:30,
  // 1260 and 2400 all fail.
  const std::vector<Case> cases = {
      {R"({"kind":"heading","headingDeg":0})", ""},
      {R"({"kind":"heading","headingDeg":-0.1})", refused_field("headingDeg")},
      {R"({"kind":"heading","headingDeg":360.01})", refused_field("headingDeg")},
      {R"({"kind":"altitude","altitudeFt":25000.5})", refused_field("altitudeFt")},
      {R"({"kind":"altitude","altitudeFt":-1})", refused_field("altitudeFt")},
      {R"({"kind":"holding","navaid":"SNO","inboundCourseDeg":90,"turn":"right","legNm":20.4})", refused_field("legNm")},
      {R"({"kind":"holding","navaid":"SNO","inboundCourseDeg":90,"turn":"right","legMinutes":0.49})",
       refused_field("legMinutes")},
      {R"({"kind":"holding","navaid":"ABCDEF","inboundCourseDeg":90,"turn":"right","legNm":30})", refused_field("legNm")},
      {R"({"kind":"holding","navaid":"ABCDEF","inboundCourseDeg":90,"turn":"right"})", refused_field("navaid")},
      {R"({"kind":"holding","navaid":"SNÓ","inboundCourseDeg":90,"turn":"right"})", refused_field("navaid")},
      {R"({"kind":"holding","navaid":"SNO","inboundCourseDeg":90,"turn":"right","expectFurtherClearance":"2400"})",
       refused_field("expectFurtherClearance")},
      {R"({"kind":"holding","navaid":"SNO","inboundCourseDeg":90,"turn":"right","expectFurtherClearance":"1260"})",
       refused_field("expectFurtherClearance")},
      {R"({"kind":"holding","navaid":"SNO","inboundCourseDeg":90,"turn":"right","expectFurtherClearance":"14:30"})",
       refused_field("expectFurtherClearance")},
      {R"({"kind":"holding","navaid":"SNO","inboundCourseDeg":90,"turn":"right","expectFurtherClearance":"930"})",
       refused_field("expectFurtherClearance")},
      {R"({"kind":"contact","frequencyKhz":117999.9})", refused_field("frequencyKhz")},
      {R"({"kind":"contact","frequencyKhz":136990.1})", refused_field("frequencyKhz")},
      {R"({"kind":"contact","frequencyKhz":121.5})", refused_field("frequencyKhz")},
      {R"({"kind":"landing","runway":"RWY27","landing":"land"})", refused_field("runway")},
      {R"({"kind":"circling","approach":"vor","circleToRunway":"  "})", refused_field("circleToRunway")},
      {R"({"kind":"circling","approach":"vor","circleToRunway":"RWY09"})", refused_field("circleToRunway")},
      {R"({"kind":"direct","fix":""})", refused_field("fix")},
      {R"({"kind":"approach","approach":"ils","transition":"ABCDEFG"})", refused_field("transition")},
      {R"({"kind":"departure","procedure":"sid","sid":"A"})", refused_field("sid")},
      {R"({"kind":"departure","procedure":"sid","sid":"ABCDEFGH"})", refused_field("sid")},
      {R"({"kind":"courseReversal","reversal":"somethingNew","navaid":"ABCDEF","outboundRadialDeg":90,"turn":"left"})",
       "this version of AvrelATC does not know that course reversal"},
      {R"({"kind":"courseReversal","reversal":"somethingNew","navaid":"SNO","outboundRadialDeg":90,"turn":"left",
           "legMinutes":9})", refused_field("legMinutes")},
      {R"({"kind":"landing","landing":"splashdown"})", "this version of AvrelATC does not know that kind of landing"},
      {R"({"kind":"transitAbort","runId":"run-1"})", "a transit session control is not an instruction"},
      {R"({"kind":"somethingElse"})", "this version of AvrelATC does not know that instruction"},
      {R"({"kind":"goAround"})", ""},
      {R"({"kind":"holdPosition"})", ""},
      {R"({"kind":"qnh"})", ""},
  };
  for (const auto& c : cases) {
    const auto got = translate(c.order);
    if (c.refusal.empty()) {
      EXPECT_TRUE(got.has_value()) << c.order << ": " << (got ? "" : got.error().detail);
    } else {
      // ASSERT, because the next line reads error(), which may be called only when there is no
      // value.
      ASSERT_FALSE(got.has_value()) << c.order;
      EXPECT_EQ(got.error().detail, c.refusal) << c.order;
    }
  }
}

// Accepted orders, checked for what rounding, trimming and upper-casing make of the values.
TEST(EfbInstruction, ConvertedValues) {
  // std::to_string writes six decimals, so 359.5 goes out as 359.500000. A refused order gives 0,
  // which no check below expects because north is written as 360.
  auto heading = [](double deg) {
    const auto got = translate(R"({"kind":"heading","headingDeg":)" + std::to_string(deg) + "}");
    return got ? std::get<ins::Heading>(*got).heading_deg : std::uint16_t{0};
  };
  // Headings round to whole degrees first and a result of 0 then becomes 360: 0.4 rounds to 0 and
  // so reads 360, while 359.5 gets there by rounding up. The half in 180.5 goes up to 181.
  EXPECT_EQ(heading(0), 360);
  EXPECT_EQ(heading(360), 360);
  EXPECT_EQ(heading(359.5), 360);
  EXPECT_EQ(heading(0.4), 360);
  EXPECT_EQ(heading(180.5), 181);
  EXPECT_EQ(heading(269.6), 270);
  // 99999 stands for a refused order and matches none of the expected altitudes.
  auto altitude = [](double ft) {
    const auto got = translate(R"({"kind":"altitude","altitudeFt":)" + std::to_string(ft) + "}");
    return got ? std::get<ins::Altitude>(*got).altitude_ft : 99999U;
  };
  // Altitudes go to the nearest hundred with the half rounded up: 49 gives 0, 50 gives 100, and
  // 2549 falls back to 2500.
  EXPECT_EQ(altitude(49), 0U);
  EXPECT_EQ(altitude(50), 100U);
  EXPECT_EQ(altitude(2549), 2500U);
  EXPECT_EQ(altitude(25000), 25000U);
  const auto contact = translate(R"({"kind":"contact","frequencyKhz":118000.4})");
  EXPECT_EQ(std::get<ins::Contact>(*contact).frequency_khz, 118000U);
  // Spaces around the navaid and the clearance time are dropped and letters become capitals. The
  // leg in miles turns into a whole number, 19.5 to 20, but the leg in minutes keeps its fraction.
  // The time is held as a number, so 0930 becomes 930 without its leading zero.
  const auto hold = translate(
      R"({"kind":"holding","navaid":" vor1 ","inboundCourseDeg":90,"turn":"right","legNm":19.5,"legMinutes":0.5,
          "expectFurtherClearance":" 0930 "})");
  ASSERT_TRUE(hold.has_value());
  const auto& h = std::get<ins::Holding>(*hold);
  EXPECT_EQ(h.navaid, "VOR1");
  EXPECT_EQ(h.leg_nm, 20);
  EXPECT_EQ(h.leg_minutes, 0.5);
  EXPECT_EQ(h.efc_hhmm, 930);
  const auto landing = translate(R"({"kind":"landing","runway":" 27l ","landing":"touchAndGo"})");
  EXPECT_EQ(std::get<ins::Landing>(*landing).runway, "27L");
  EXPECT_EQ(std::get<ins::Landing>(*landing).landing, ins::LandingClearanceKind::TouchAndGo);
  // A blank runway in a takeoff order counts as no runway given. Compare circleToRunway in the
  // field rules, where blanks are refused.
  const auto blank = translate(R"({"kind":"takeoff","runway":"   "})");
  EXPECT_FALSE(std::get<ins::Takeoff>(*blank).runway.has_value());
  // The squawk code passes through untouched, spaces and letter included, so whoever uses the
  // instruction still has to judge the code.
  const auto squawk = translate(R"({"kind":"squawk","code":" 12a "})");
  EXPECT_EQ(std::get<ins::Squawk>(*squawk).code, " 12a ");
  const auto sid = translate(R"({"kind":"departure","procedure":"sid","sid":"bago2b"})");
  EXPECT_EQ(std::get<ins::Departure>(*sid).name, "BAGO2B");
  const auto reversal = translate(
      R"({"kind":"courseReversal","reversal":"procedureTurn45","navaid":"SNO","outboundRadialDeg":90,"turn":"left"})");
  EXPECT_EQ(std::get<ins::CourseReversal>(*reversal).reversal, ins::CourseReversalKind::ProcedureTurn45);
}

// Every runway designator of the real aerodrome data passes the runway rule.
TEST(EfbInstruction, EveryRealRunwayDesignatorPasses) {
  // The environment variable wins over the directory compiled in through the macro of the same
  // name, so the test can be pointed at other data without a rebuild.
  const char* given = std::getenv("AVREL_REALDATA_DIR");
  const std::filesystem::path apt = std::filesystem::path(given != nullptr ? given : AVREL_REALDATA_DIR) /
                                    "xplane/Resources/default scenery/default apt dat/Earth nav data/apt.dat";
  std::ifstream in(apt);
  // Without the real data the test is reported as skipped, not as passed or failed.
  if (!in) GTEST_SKIP() << "no real apt.dat at " << apt;
  std::string line;
  std::size_t checked = 0;
  while (std::getline(in, line)) {
    // Row code 100 is a land runway in apt.dat. The space belongs to the prefix, so a longer code
    // that begins with 100 does not match.
    if (!line.starts_with("100 ")) continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // Counted from 0 with the row code first, fields 8 and 17 are the designators of the two
    // runway ends.
    for (const std::size_t at : {8U, 17U}) {
      // A row cut short has no such field; skipping it avoids reading past the end of the vector.
      if (at >= f.size()) continue;
      const auto got = translate(R"({"kind":"takeoff","runway":")" + f[at] + "\"}");
      ASSERT_TRUE(got.has_value()) << f[at];
      ++checked;
    }
  }
  // A file that opens but holds no runway rows would otherwise pass without checking anything.
  EXPECT_GT(checked, 0U);
}

}  // namespace

namespace {

// Orders of every kind with odd values in every field: each is translated
// or refused, never anything else.
TEST(EfbInstruction, AnyOrderIsTranslatedOrRefused) {
  const std::vector<std::string> kinds = {
      "holding", "courseReversal", "radial", "bearing", "direct", "approach", "vectors", "circling", "sideStep",
      "missedApproach", "departure", "arrival", "divert", "dmeArc", "heading", "altitude", "squawk", "contact",
      "report", "circuit", "goAround", "landing", "takeoff", "holdPosition", "qnh"};
  // Kept as JSON text so that the parser sees forms such as -0.0 and 5e-324 exactly as written.
  // 1e308 is a finite double far beyond any integer type, so a conversion to an integer made
  // before the range check would be undefined behaviour.
  const std::vector<std::string> numbers = {"0", "-0.0", "1e308", "-1e308", "5e-324", "359.5", "360", "20.4", "2399",
                                            "118000", "136990.4", "0.49", "7"};
  const std::vector<std::string> texts = {R"("")", R"("   ")", R"("ABCDEFGH")", R"("sn\u00f3")", R"(" 27l ")",
                                          R"("0930")", R"("RWY09")", R"("\u0000")", R"("VOR1")"};
  const std::vector<std::string> number_keys = {
      "inboundCourseDeg", "outboundRadialDeg", "radialDeg", "bearingDeg", "interceptHeadingDeg", "joinRadialDeg",
      "untilRadialDeg", "headingDeg", "altitudeFt", "legNm", "legMinutes", "reportDmeNm", "dmeNm", "arcNm",
      "frequencyKhz"};
  const std::vector<std::string> text_keys = {"navaid", "fix", "transition", "toward", "from", "runway",
                                              "circleToRunway", "toRunway", "sid", "star", "aerodrome",
                                              "expectFurtherClearance", "squawk", "code"};
  // Every order carries all of these fields with valid values, whatever its kind, so that the odd
  // numbers and texts are what decides the result. There is no comma at the end because each field
  // added later brings its own.
  const std::string enums = R"("turn":"left","entry":"direct","reversal":"teardrop","direction":"inbound",)"
                            R"("approach":"par","procedure":"sid","point":"dme","action":"joinDownwind",)"
                            R"("landing":"land","published":true)";
  // A fixed seed gives the same 2000 orders on each run, so a failure can be repeated.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    // Unsigned overflow wraps and is part of the generator. With an odd factor and an odd addend
    // the lowest bit simply alternates, so the low 33 bits are shifted out; otherwise the % 2
    // below would not behave like a coin toss.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  std::size_t translated = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string order = R"({"kind":")" + kinds[next() % kinds.size()] + "\"," + enums;
    for (const auto& k : number_keys) {
      // About half the fields are left out, which also tries orders where a field needed by the
      // kind is absent.
      if (next() % 2) order += ",\"" + k + "\":" + numbers[next() % numbers.size()];
    }
    for (const auto& k : text_keys) {
      if (next() % 2) order += ",\"" + k + "\":" + texts[next() % texts.size()];
    }
    order += "}";
    auto value = avrel::common::json::parse(order);
    ASSERT_TRUE(value.has_value()) << order;
    auto request = avrel::efb::command_request_from_content(*value);
    if (!request) continue;  // a required field of another kind: the reader's to refuse
    const auto got = instruction_from_command(*request);
    if (got) {
      ++translated;
    } else {
      EXPECT_FALSE(got.error().detail.empty()) << order;
    }
  }
  // Shows that the rounds do reach the translation and that some orders get through it; if the
  // reader refused all of them, the loop above would check nothing.
  EXPECT_GT(translated, 0U);
}

}  // namespace
