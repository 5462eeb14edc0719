/*
 * Drives command_request_from_content with tables of JSON texts and compares the CommandRequest or
 * the error message it gives. Each text is parsed to a json::Value first, so a failure checked
 * here comes from turning the value into a command, not from the JSON parser. The kind picks the
 * variant, and its fields may then come by key in an object or by position in an array. The first
 * two tests cover complete and partial commands, the third the exact error texts, and the last one
 * a list in which a single command cannot be read.
 */
#include "avrel/efb/command_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avrel/common/json/reader.hpp"

namespace avrel::efb {
namespace {

namespace json = common::json;
using namespace command;

// A text that does not parse is marked as a failure without ending the test, and a default Value
// stands in for it. The non-fatal EXPECT is needed because the fatal ASSERT macros return without
// a value and do not compile in a function that returns one.
json::Value parse_command_text(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

json::Result<CommandRequest> read(std::string_view text) {
  return command_request_from_content(parse_command_text(text));
}

struct FullCase {
  std::string_view object;  // every field given
  std::string_view array;   // the same command by position
  CommandRequest expected;
};

// Every variant with every field present, once by key and once by position:
// this pins each field's key, kind and place in the declared order.
TEST(CommandRequest, ReadsEveryVariantByKeyAndByPosition) {
  // Numbers within a row differ so that swapped fields show up: in holding, 270, 1.5, 4 and 5000
  // go to inboundCourseDeg, legMinutes, legNm and altitudeFt. CourseReversal names both a command
  // and the type of its first field, so each use is spelled with its namespace. The whatever row
  // gives runId an array and still reads as Unknown, since the fields of an unknown kind are not
  // checked. The transitRefresh row shows that an empty runId is accepted.
  const std::vector<FullCase> cases = {
      {R"({"kind":"holding","navaid":"ABC","inboundCourseDeg":270,"turn":"left","legMinutes":1.5,
           "legNm":4,"entry":"parallel","expectFurtherClearance":"1230","altitudeFt":5000})",
       R"(["holding","ABC",270,"left",1.5,4,"parallel","1230",5000])",
       Holding{"ABC", 270.0, Turn::left, 1.5, 4.0, HoldEntry::parallel, "1230", 5000.0}},
      {R"({"kind":"courseReversal","reversal":"baseTurn","navaid":"XY","outboundRadialDeg":45,
           "turn":"right","legMinutes":2,"altitudeFt":3000})",
       R"(["courseReversal","baseTurn","XY",45,"right",2,3000])",
       command::CourseReversal{efb::CourseReversal::baseTurn, "XY", 45.0, Turn::right, 2.0, 3000.0}},
      {R"({"kind":"radial","navaid":"V","radialDeg":90,"direction":"outbound","reportDmeNm":12,
           "interceptHeadingDeg":120,"altitudeFt":4000})",
       R"(["radial","V",90,"outbound",12,120,4000])",
       Radial{"V", 90.0, RadialDirection::outbound, 12.0, 120.0, 4000.0}},
      {R"({"kind":"bearing","navaid":"N","bearingDeg":10,"direction":"inbound",
           "interceptHeadingDeg":40,"altitudeFt":2000})",
       R"(["bearing","N",10,"inbound",40,2000])",
       Bearing{"N", 10.0, RadialDirection::inbound, 40.0, 2000.0}},
      {R"({"kind":"direct","fix":"ABC","altitudeFt":3000})", R"(["direct","ABC",3000])",
       Direct{"ABC", 3000.0}},
      {R"({"kind":"approach","approach":"rnav","runway":"27L","category":"catII","minima":"lpv",
           "transition":"T1","altitudeFt":2500,"headingDeg":180,"turn":"right"})",
       R"(["approach","rnav","27L","catII","lpv","T1",2500,180,"right"])",
       Approach{ApproachType::rnav, "27L", IlsCategory::catII, RnavMinima::lpv, "T1", 2500.0,
                180.0, Turn::right}},
      {R"({"kind":"vectors","approach":"ils","runway":"09","category":"catIII","headingDeg":60,
           "turn":"left","altitudeFt":3000})",
       R"(["vectors","ils","09","catIII",60,"left",3000])",
       Vectors{ApproachType::ils, "09", IlsCategory::catIII, 60.0, Turn::left, 3000.0}},
      {R"({"kind":"circling","approach":"vor","runway":"09","circleToRunway":"27","turn":"left"})",
       R"(["circling","vor","09","27","left"])",
       Circling{ApproachType::vor, "09", "27", Turn::left}},
      {R"({"kind":"sideStep","approach":"visual","runway":"27L","toRunway":"27R"})",
       R"(["sideStep","visual","27L","27R"])", SideStep{ApproachType::visual, "27L", "27R"}},
      {R"({"kind":"missedApproach","published":true,"headingDeg":1,"turn":"right","altitudeFt":2})",
       R"(["missedApproach",true,1,"right",2])", MissedApproach{true, 1.0, Turn::right, 2.0}},
      {R"({"kind":"departure","procedure":"omnidirectional","sid":"S1","toward":"T","runway":"27",
           "altitudeFt":6000,"squawk":"4721"})",
       R"(["departure","omnidirectional","S1","T","27",6000,"4721"])",
       Departure{DepartureProcedure::omnidirectional, "S1", "T", "27", 6000.0, "4721"}},
      {R"({"kind":"arrival","star":"ST","from":"F","aerodrome":"EGLL","runway":"27","altitudeFt":7})",
       R"(["arrival","ST","F","EGLL","27",7])", Arrival{"ST", "F", "EGLL", "27", 7.0}},
      {R"({"kind":"divert","aerodrome":"EGKK","altitudeFt":4000})", R"(["divert","EGKK",4000])",
       Divert{"EGKK", 4000.0}},
      {R"({"kind":"dmeArc","navaid":"D","arcNm":10,"direction":"counterclockwise",
           "joinRadialDeg":30,"untilRadialDeg":120,"altitudeFt":3000})",
       R"(["dmeArc","D",10,"counterclockwise",30,120,3000])",
       DmeArc{"D", 10.0, ArcDirection::counterclockwise, 30.0, 120.0, 3000.0}},
      {R"({"kind":"heading","headingDeg":270,"turn":"left"})", R"(["heading",270,"left"])",
       Heading{270.0, Turn::left}},
      {R"({"kind":"altitude","altitudeFt":-50.25})", R"(["altitude",-50.25])", Altitude{-50.25}},
      {R"({"kind":"squawk","code":"7000"})", R"(["squawk","7000"])", Squawk{"7000"}},
      {R"({"kind":"contact","frequencyKhz":118505})", R"(["contact",118505])", Contact{118505.0}},
      {R"({"kind":"report","point":"fieldInSight","navaid":"N","dmeNm":5})",
       R"(["report","fieldInSight","N",5])", Report{ReportPoint::fieldInSight, "N", 5.0}},
      {R"({"kind":"circuit","action":"overheadJoin","runway":"22","turn":"right"})",
       R"(["circuit","overheadJoin","22","right"])",
       Circuit{CircuitAction::overheadJoin, "22", Turn::right}},
      {R"({"kind":"goAround"})", R"(["goAround"])", GoAround{}},
      {R"({"kind":"landing","runway":"27","landing":"touchAndGo","technique":"shortField"})",
       R"(["landing","27","touchAndGo","shortField"])",
       Landing{"27", LandingKind::touchAndGo, Technique::shortField}},
      {R"({"kind":"takeoff","runway":"27","technique":"softField"})",
       R"(["takeoff","27","softField"])", Takeoff{"27", Technique::softField}},
      {R"({"kind":"holdPosition"})", R"(["holdPosition"])", HoldPosition{}},
      {R"({"kind":"qnh"})", R"(["qnh"])", Qnh{}},
      {R"({"kind":"transitSkip","runId":"r1","stepId":"s2"})", R"(["transitSkip","r1","s2"])",
       TransitSkip{"r1", "s2"}},
      {R"({"kind":"transitAbort","runId":"r1"})", R"(["transitAbort","r1"])", TransitAbort{"r1"}},
      {R"({"kind":"transitEmergency","runId":"r1","emergency":"engineFire"})",
       R"(["transitEmergency","r1","engineFire"])",
       TransitEmergency{"r1", EmergencyKind::engineFire}},
      {R"({"kind":"transitRefresh","runId":""})", R"(["transitRefresh",""])", TransitRefresh{""}},
      {R"({"kind":"whatever","runId":[1,{}]})", R"(["whatever"])", Unknown{}},
  };
  // One flag for each alternative of CommandRequest, sized from the variant itself. An alternative
  // added later without a row above keeps its flag false and fails the loop at the end.
  std::vector<bool> covered(std::variant_size_v<CommandRequest>);
  for (const auto& c : cases) {
    covered[c.expected.index()] = true;
    auto by_key = read(c.object);
    // Fatal, since the next line dereferences the result; the same holds for by_position below.
    ASSERT_TRUE(by_key.has_value()) << c.object << ": " << by_key.error().message;
    EXPECT_EQ(*by_key, c.expected) << c.object;
    auto by_position = read(c.array);
    ASSERT_TRUE(by_position.has_value()) << c.array << ": " << by_position.error().message;
    EXPECT_EQ(*by_position, c.expected) << c.array;
    // The last index is left out: with n alternatives it is n - 1, and adding 1 gives n, which is
    // not less than n. The check counts on Unknown holding that place, because its row uses the
    // arbitrary kind whatever, which names no variant.
    if (c.expected.index() + 1 < covered.size()) {
      EXPECT_EQ(command_kind_text(*by_key), parse_command_text(c.object).find("kind")->as_string());
    }
  }
  for (std::size_t i = 0; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << "variant " << i;
}

// Only the required fields given: every optional field is none; removing any
// one required field names the first missing one in declared order.
TEST(CommandRequest, RequiredAndOptionalFields) {
  // The alternative held by expected decides how the row is judged: a CommandRequest must be read
  // and be equal, a string_view is the full text of the error.
  struct Case {
    std::string_view text;
    std::variant<CommandRequest, std::string_view> expected;
  };
  // For an optional field null counts as absent, so direct with altitudeFt null reads like direct
  // without it, while null in a required field is a type error. With only inboundCourseDeg given,
  // holding lacks both navaid and turn, and the message names navaid because it is declared first.
  // Kinds match exactly: Holding and a leading space both give Unknown. An emergency name that is
  // not recognised becomes EmergencyKind::unknown instead of failing the command. When a key is
  // repeated the later value counts, so headingDeg 90 then 180 gives 180.
  const std::vector<Case> cases = {
      {R"({"kind":"holding","navaid":"ABC","inboundCourseDeg":1,"turn":"left"})",
       CommandRequest(Holding{"ABC", 1.0, Turn::left, {}, {}, {}, {}, {}})},
      {R"({"kind":"holding","navaid":"ABC"})", "missing field `inboundCourseDeg`"},
      {R"({"kind":"holding","inboundCourseDeg":1})", "missing field `navaid`"},
      {R"({"kind":"holding","navaid":"A","inboundCourseDeg":1,"turn":null})",
       "invalid type: null, expected string or map"},
      {R"({"kind":"direct","fix":"ABC","altitudeFt":null})", CommandRequest(Direct{"ABC", {}})},
      {R"({"kind":"direct","fix":"ABC"})", CommandRequest(Direct{"ABC", {}})},
      {R"({"kind":"direct","fix":null})", "invalid type: null, expected a string"},
      {R"({"kind":"direct","fix":""})", CommandRequest(Direct{"", {}})},
      {R"({"kind":"direct","fix":" a B "})", CommandRequest(Direct{" a B ", {}})},
      {R"({"kind":"missedApproach","published":false})",
       CommandRequest(MissedApproach{false, {}, {}, {}})},
      {R"({"kind":"missedApproach"})", "missing field `published`"},
      {R"({"kind":"circling","approach":"ils"})", "missing field `circleToRunway`"},
      {R"({"kind":"landing","runway":"27"})", "missing field `landing`"},
      {R"({"kind":"arrival"})", CommandRequest(Arrival{})},
      {R"({"kind":"takeoff"})", CommandRequest(Takeoff{})},
      {R"({"kind":"transitSkip","runId":"r"})", "missing field `stepId`"},
      {R"({"kind":"transitEmergency","runId":"r"})", "missing field `emergency`"},
      {R"({"kind":"transitEmergency","runId":"r","emergency":"meteorStrike"})",
       CommandRequest(TransitEmergency{"r", EmergencyKind::unknown})},
      // Unknown keys are skipped unread, even a key of another variant.
      {R"({"kind":"direct","fix":"F","turn":7,"headingdeg":"x"})", CommandRequest(Direct{"F", {}})},
      {R"({"kind":"heading","headingDeg":90,"headingDeg":180})",
       CommandRequest(Heading{180.0, {}})},
      {R"({"kind":"goAround","runway":"27"})", CommandRequest(GoAround{})},
      {R"({"kind":"qnh","x":{"y":[null]}})", CommandRequest(Qnh{})},
      {R"({"kind":"Holding","navaid":5})", CommandRequest(Unknown{})},
      {R"({"kind":" holding"})", CommandRequest(Unknown{})},
      {R"({"navaid":"A","kind":"direct","fix":"Z"})", CommandRequest(Direct{"Z", {}})},
      {R"({"kind":"altitude","altitudeFt":3000.0})", CommandRequest(Altitude{3000.0})},
  };
  for (const auto& c : cases) {
    auto got = read(c.text);
    // get_if gives a null pointer when the row holds a message, so this one test both picks the
    // branch and fetches the command.
    if (const auto* want = std::get_if<CommandRequest>(&c.expected)) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
      EXPECT_EQ(*got, *want) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().message, std::get<std::string_view>(c.expected)) << c.text;
      // The error comes from a value that is already parsed, and it must not claim a position in
      // the text.
      EXPECT_FALSE(got.error().place.has_value());
    }
  }
}

// A wrong value is named by the type the parser gave it: 3.0 stays a floating point and keeps its
// .0, while 5 is an integer. An f64 field accepts both, as 270 and 1.5 in the first test show, but
// not the string "270".
TEST(CommandRequest, ErrorTexts) {
  // Each text is paired with its exact message, and an empty message marks a text that must be
  // read. In the array form the kind is not counted: goAround followed by 1 has length 1. For too
  // few elements the length is the position of the first required field without one, so landing
  // alone gives 1, because runway at position 0 is optional and landing at position 1 is not. For
  // too many it is the number given, as in 3 for direct with A, 1 and 2. An unknown kind such as
  // Holding takes 0 elements, like goAround.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {R"("holding")",
       R"(invalid type: string "holding", expected internally tagged enum CommandRequest)"},
      {"null", "invalid type: null, expected internally tagged enum CommandRequest"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum CommandRequest"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"([null])", "invalid type: null, expected variant identifier"},
      {R"({"kind":"direct","fix":"A","altitudeFt":"3000"})",
       R"(invalid type: string "3000", expected f64)"},
      {R"({"kind":"heading","headingDeg":"270"})", R"(invalid type: string "270", expected f64)"},
      {R"({"kind":"direct","fix":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"direct","fix":-5})", "invalid type: integer `-5`, expected a string"},
      {R"({"kind":"direct","fix":3.0})", "invalid type: floating point `3.0`, expected a string"},
      {R"({"kind":"direct","fix":7.5})", "invalid type: floating point `7.5`, expected a string"},
      {R"({"kind":"direct","fix":[]})", "invalid type: sequence, expected a string"},
      {R"({"kind":"squawk","code":{}})", "invalid type: map, expected a string"},
      {R"({"kind":"altitude","altitudeFt":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"kind":"missedApproach","published":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"squawk","code":7})", "invalid type: integer `7`, expected a string"},
      {R"({"kind":"holding","navaid":"A","inboundCourseDeg":1,"turn":"Left"})",
       "unknown variant `Left`, expected `left` or `right`"},
      {R"({"kind":"approach","approach":"ILS"})",
       "unknown variant `ILS`, expected one of `ils`, `gls`, `loc`, `locBc`, `vor`, `ndb`, "
       "`tacan`, `rnav`, `rnpAr`, `par`, `sra`, `visual`, `contact`"},
      {R"({"kind":"holding","navaid":"A","inboundCourseDeg":1,"turn":"left","entry":"teardrop"})",
       "unknown variant `teardrop`, expected one of `direct`, `parallel`, `offset`"},
      // Array form: the length texts.
      {R"(["goAround",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["altitude",3000,1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["altitude"])",
       "invalid length 0, expected struct variant CommandRequest::Altitude with 1 element"},
      {R"(["holding","ABC",90])",
       "invalid length 2, expected struct variant CommandRequest::Holding with 8 elements"},
      {R"(["landing"])",
       "invalid length 1, expected struct variant CommandRequest::Landing with 3 elements"},
      {R"(["direct","A",1,2])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["direct",null])", "invalid type: null, expected a string"},
      {R"(["Holding",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"squawk","code":"a\"b\\c\n"})", ""},
  };
  for (const auto& [text, message] : cases) {
    auto got = read(text);
    if (message.empty()) {
      EXPECT_TRUE(got.has_value()) << text;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message, message) << text;
  }
  // A string is shown with its escapes.
  auto quoted = read(R"({"kind":"altitude","altitudeFt":"a\"b\\c\n"})");
  ASSERT_FALSE(quoted.has_value());
  // The parser turned the escapes into a real quote, backslash and line break. The message must
  // escape them again, so it has the same spelling as the input and stays on one line.
  EXPECT_EQ(quoted.error().message, R"(invalid type: string "a\"b\\c\n", expected f64)");
}

// A poll answer as the service sends it: the bad command among good ones is
// reported with its id, the others are read.
TEST(CommandRequest, PollAnswerKeepsGoodCommandsAroundABadOne) {
  // c2 fails on its approach name, since ILS is not ils. c3 has the extra key note, which is
  // skipped, and c4 has an unknown kind, which is read as Unknown and is not an error.
  const json::Value answer = parse_command_text(R"({"commands":[
      {"id":"c1","request":{"kind":"heading","headingDeg":270,"turn":"left"}},
      {"id":"c2","request":{"kind":"approach","approach":"ILS","runway":"27"}},
      {"id":"c3","request":{"kind":"squawk","code":"4721","note":null}},
      {"id":"c4","request":{"kind":"somethingNew","x":1}}]})");
  std::vector<std::pair<std::string, CommandRequest>> read_ok;
  std::vector<std::pair<std::string, std::string>> unreadable;
  // The elements are references into answer, which must outlive the loop. The pointers from find
  // are used without a check because the literal above contains each of these members.
  for (const json::Value& c : answer.find("commands")->as_array()) {
    const std::string id = c.find("id")->as_string();
    // The conversion runs once per element, so an error ends only its own command and the loop
    // goes on with the next.
    auto request = command_request_from_content(*c.find("request"));
    if (request) {
      read_ok.emplace_back(id, *request);
    } else {
      unreadable.emplace_back(id, request.error().message);
    }
  }
  ASSERT_EQ(read_ok.size(), 3u);
  EXPECT_EQ(read_ok[0], (std::pair<std::string, CommandRequest>{"c1", Heading{270.0, Turn::left}}));
  EXPECT_EQ(read_ok[1], (std::pair<std::string, CommandRequest>{"c3", Squawk{"4721"}}));
  // c4 is third although it is fourth in the answer: the list keeps the order of arrival and c2
  // left no gap.
  EXPECT_EQ(read_ok[2], (std::pair<std::string, CommandRequest>{"c4", Unknown{}}));
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].first, "c2");
  // Only the start is compared, as the full list of names is already pinned in ErrorTexts.
  EXPECT_TRUE(unreadable[0].second.starts_with("unknown variant `ILS`, expected one of `ils`"));
}

}  // namespace
}  // namespace avrel::efb
