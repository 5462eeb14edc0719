// The JSON forms of an Intent: reading (object and array forms, slots in
// both forms, read-back elements), the exact failure texts, the writer and
// the write -> read round trip of every kind.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/json.hpp"
#include "avrel/llm/intent_json.hpp"

namespace avrel::llm {
namespace {

namespace json = avrel::common::json;

// The intent read, written back, or the failure text (without its place).
std::string outcome(std::string_view text) {
  // The message leaves out the line and column that text() appends, so the expected strings in the
  // tables don't depend on where in the input a failure was noticed.
  auto i = intent::from_json_text(text);
  return i ? intent::to_json(*i) : "error: " + i.error().message;
}

// Builds the list from kind_names, so the expected unknown-variant messages follow the table when
// a kind is added. The first name gets only an opening backtick and later ones a comma and space
// before it, giving `a`, `b`, `c`.
std::string all_kinds_list() {
  std::string s;
  for (std::size_t i = 0; i < intent_kind_count; ++i) {
    s += (i ? ", `" : "`") + std::string(intent::kind_names[i]) + "`";
  }
  return s;
}

// One text covers a slot that fits neither form, the bare value or the object with value and
// confidence. A wrong type, a missing value, a repeated member inside the slot and an integer out
// of range all end here. The range is that of the integer type and not of the subject: oclock
// takes 13 and 255, and fails at 256 and -1.
constexpr const char* either = "error: data did not match any variant of untagged enum Either";

TEST(IntentJson, ReadsObjectsSlotsAndFailures) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Null means unset for a slot, but is a type error for the plain fields stop and elements. An
  // unknown key may repeat, as foo does, while a repeated callsign is a duplicate field. In the
  // array form the counts leave out the tag: ["radio_check",null,null] has length 2. How early an
  // array may stop depends on the kind: request_join with one element leaves leg and runway null,
  // while request_level_change with one element fails.
  const std::vector<Case> cases = {
      {R"({"kind":"request_taxi","callsign":{"value":"N172SP","confidence":0.95},"runway":"27"})",
       R"({"callsign":{"confidence":0.949999988079071,"value":"N172SP"},"kind":"request_taxi","runway":{"confidence":0.800000011920929,"value":"27"}})"},
      // Tag after the fields; extra keys skipped.
      {R"({"runway":"27","kind":"request_takeoff"})",
       R"({"callsign":null,"kind":"request_takeoff","runway":{"confidence":0.800000011920929,"value":"27"}})"},
      {R"({"kind":"radio_check","callsign":"N172SP","confidence":0.9,"needs_clarification":false,"foo":[1,2],"foo":{}})",
       R"({"callsign":{"confidence":0.800000011920929,"value":"N172SP"},"kind":"radio_check"})"},
      // Confidences: clamped, integer accepted, null and absent give 0.8, 1e60 is 1.
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":1.7}})",
       R"({"callsign":{"confidence":1.0,"value":"A"},"kind":"radio_check"})"},
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":-0.2}})",
       R"({"callsign":{"confidence":0.0,"value":"A"},"kind":"radio_check"})"},
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":1}})",
       R"({"callsign":{"confidence":1.0,"value":"A"},"kind":"radio_check"})"},
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":1e60}})",
       R"({"callsign":{"confidence":1.0,"value":"A"},"kind":"radio_check"})"},
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":null,"extra":[]}})",
       R"({"callsign":{"confidence":0.800000011920929,"value":"A"},"kind":"radio_check"})"},
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":"0.9"}})", either},
      {R"({"kind":"radio_check","callsign":{"value":"A","value":"B"}})", either},
      {R"({"kind":"radio_check","callsign":{"value":"A","confidence":0.5,"confidence":0.6}})", either},
      {R"({"kind":"radio_check","callsign":{"confidence":0.5}})", either},
      {R"({"kind":"radio_check","callsign":{"value":null}})", either},
      {R"({"kind":"radio_check","callsign":["A",0.9]})", either},
      {R"({"kind":"radio_check","callsign":123})", either},
      {R"({"kind":"request_taxi","runway":{"value":27}})", either},
      {R"({"kind":"request_taxi","runway":null})", R"({"callsign":null,"kind":"request_taxi","runway":null})"},
      {R"({"kind":"request_pushback","power_back":{"value":true,"confidence":0.5,"note":1}})",
       R"({"callsign":null,"kind":"request_pushback","power_back":{"confidence":0.5,"value":true},"with_startup":null})"},
      {R"({"kind":"request_pushback","power_back":"true"})", either},
      // Integers: the type's range, integers only.
      {R"({"kind":"request_level_change","altitude_ft":-500})",
       R"({"altitude_ft":{"confidence":0.800000011920929,"value":-500},"callsign":null,"kind":"request_level_change"})"},
      {R"({"kind":"request_level_change","altitude_ft":-2147483648})",
       R"({"altitude_ft":{"confidence":0.800000011920929,"value":-2147483648},"callsign":null,"kind":"request_level_change"})"},
      {R"({"kind":"request_level_change","altitude_ft":2147483648})", either},
      {R"({"kind":"request_level_change","altitude_ft":3500.0})", either},
      {R"({"kind":"request_level_change","altitude_ft":"3500"})", either},
      {R"({"kind":"request_deviation","oclock":13})",
       R"({"callsign":null,"direction":null,"kind":"request_deviation","oclock":{"confidence":0.800000011920929,"value":13},"reason":null})"},
      {R"({"kind":"request_deviation","oclock":255})",
       R"({"callsign":null,"direction":null,"kind":"request_deviation","oclock":{"confidence":0.800000011920929,"value":255},"reason":null})"},
      {R"({"kind":"request_deviation","oclock":256})", either},
      {R"({"kind":"request_deviation","oclock":-1})", either},
      {R"({"kind":"request_weather","qnh_hpa":65536})", either},
      {R"({"kind":"fuel","endurance_min":4294967296})", either},
      // ATIS letters.
      {R"({"kind":"initial_contact","atis_letter":" bravo "})",
       R"({"atis_letter":{"confidence":0.800000011920929,"value":"B"},"callsign":null,"kind":"initial_contact"})"},
      {R"({"kind":"initial_contact","atis_letter":"ñ"})",
       R"({"atis_letter":{"confidence":0.800000011920929,"value":"ñ"},"callsign":null,"kind":"initial_contact"})"},
      {"{\"kind\":\"initial_contact\",\"atis_letter\":\"\u3000\\t7\"}",
       R"({"atis_letter":{"confidence":0.800000011920929,"value":"7"},"callsign":null,"kind":"initial_contact"})"},
      {R"({"kind":"initial_contact","atis_letter":"  "})", R"({"atis_letter":null,"callsign":null,"kind":"initial_contact"})"},
      {R"({"kind":"initial_contact","atis_letter":{"value":"c","confidence":0.4}})",
       R"({"atis_letter":{"confidence":0.4000000059604645,"value":"C"},"callsign":null,"kind":"initial_contact"})"},
      {R"({"kind":"initial_contact","atis_letter":5})", either},
      // Plain fields.
      {R"({"kind":"unrecognised"})", "error: missing field `heard`"},
      {R"({"kind":"unrecognised","heard":"blah"})", R"({"guess":null,"heard":"blah","kind":"unrecognised"})"},
      {R"({"kind":"unrecognised","heard":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"kind":"unrecognised","heard":"x","guess":true})", "error: invalid type: boolean `true`, expected a string"},
      {R"({"kind":"request_touch_and_go","stop":true})", R"({"callsign":null,"kind":"request_touch_and_go","stop":true})"},
      {R"({"kind":"request_touch_and_go"})", R"({"callsign":null,"kind":"request_touch_and_go","stop":false})"},
      {R"({"kind":"request_touch_and_go","stop":null})", "error: invalid type: unit value, expected a boolean"},
      {R"({"kind":"readback"})", R"({"callsign":null,"elements":[],"kind":"readback"})"},
      {R"({"kind":"readback","elements":[]})", R"({"callsign":null,"elements":[],"kind":"readback"})"},
      {R"({"kind":"readback","elements":null})", "error: invalid type: unit value, expected a sequence"},
      // Tags and repeats.
      {R"({"callsign":"A"})", "error: missing field `kind`"},
      {R"({"kind":"radio_check","kind":"radio_check"})", "error: duplicate field `kind`"},
      {R"({"kind":"radio_check","callsign":"A","callsign":"B"})", "error: duplicate field `callsign`"},
      {R"({"kind":12})", "error: invalid type: integer `12`, expected variant identifier"},
      {R"({"kind":"Radio_Check"})", "error: unknown variant `Radio_Check`, expected one of " + all_kinds_list()},
      {R"({"kind":" radio_check"})", "error: unknown variant ` radio_check`, expected one of " + all_kinds_list()},
      {R"("radio_check")", "error: invalid type: string \"radio_check\", expected internally tagged enum Intent"},
      {"null", "error: invalid type: unit value, expected internally tagged enum Intent"},
      {"7", "error: invalid type: integer `7`, expected internally tagged enum Intent"},
      {R"({"kind":"radio_check"} x)", "error: trailing characters"},
      {R"({"kind":"radio_check",})", "error: trailing comma"},
      // Array form.
      {"[]", "error: missing field `kind`"},
      {R"(["radio_check"])", R"({"callsign":null,"kind":"radio_check"})"},
      {R"(["radio_check",null,null])", "error: invalid length 2, expected 1 element in sequence"},
      {R"(["request_taxi","A","27",null])", "error: invalid length 3, expected 2 elements in sequence"},
      {R"(["request_level_change",null])",
       "error: invalid length 1, expected struct variant Intent::RequestLevelChange with 2 elements"},
      {R"(["request_taxi"])", "error: invalid length 0, expected struct variant Intent::RequestTaxi with 2 elements"},
      {R"(["request_level_change",null,5000])",
       R"({"altitude_ft":{"confidence":0.800000011920929,"value":5000},"callsign":null,"kind":"request_level_change"})"},
      {R"(["request_join","A"])", R"({"callsign":{"confidence":0.800000011920929,"value":"A"},"kind":"request_join","leg":null,"runway":null})"},
      {R"(["unrecognised"])", "error: invalid length 0, expected struct variant Intent::Unrecognised with 2 elements"},
      {R"(["unrecognised","hm"])", R"({"guess":null,"heard":"hm","kind":"unrecognised"})"},
      {R"([12])", "error: invalid type: integer `12`, expected variant identifier"},
  };
  // The input is printed with a mismatch, because the rows have no names and many share the same
  // expected failure.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.input), c.expected) << c.input;
  }
}

// Elements are tagged values inside a plain field, so their failures name the exact type or field
// at fault instead of falling back on the Either text that slots give.
TEST(IntentJson, ReadsReadbackElementsInTheFormTheWriterWrites) {
  struct Case {
    std::string elements;
    // Written elements put the tag before the value whatever order the input had, as the altitude
    // in the first row shows.
    std::string expected;  // elements written back, or the failure
  };
  // A tag may be a name or an index from 0 to 8: 3 selects altitude, and 9 is refused with the
  // range in the message. The value is then read by the tag's own type, so 65536 is too large for
  // heading, a u16, though altitude, a u32, could hold it. A two-element array such as
  // ["squawk",7000] gives tag and value by position.
  const std::vector<Case> cases = {
      {R"([{"element":"runway","value":"27"},{"value":3000,"element":"altitude"},["squawk",7000]])",
       R"([{"element":"runway","value":"27"},{"element":"altitude","value":3000},{"element":"squawk","value":7000}])"},
      {R"([{"element":3,"value":3500}])", R"([{"element":"altitude","value":3500}])"},
      {R"([{"element":9,"value":1}])", "error: invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {R"([{"element":"Runway","value":"27"}])",
       "error: unknown variant `Runway`, expected one of `runway`, `taxiway`, `hold_short`, `altitude`, `heading`, "
       "`frequency_khz`, `squawk`, `qnh_hpa`, `altimeter_inhg`"},
      {R"([{"element":true,"value":1}])", "error: invalid type: boolean `true`, expected variant identifier"},
      {R"([{"value":"27"}])", "error: missing field `element`"},
      {R"([{"element":"runway","element":"taxiway","value":"A"}])", "error: duplicate field `element`"},
      {R"([{"element":"runway"}])", "error: missing field `value`"},
      {R"([{"element":"heading","value":65536}])", "error: invalid value: integer `65536`, expected u16"},
      {R"([{"element":"altitude","value":"3000"}])", "error: invalid type: string \"3000\", expected u32"},
      {R"([{"element":"taxiway","value":5}])", "error: invalid type: integer `5`, expected a string"},
      {R"(["runway"])", "error: invalid type: string \"runway\", expected internally tagged enum ReadbackElement"},
      {R"([[]])", "error: missing field `element`"},
  };
  for (const auto& c : cases) {
    // Each list is spliced into a readback object, so a row states only its elements and still
    // passes through the whole intent reader.
    auto i = intent::from_json_text(R"({"kind":"readback","elements":)" + c.elements + "}");
    std::string got;
    if (i) {
      // read_intent_fields goes from intent to JSON despite its name: it returns the object whose
      // members the writer prints. A readback has an elements member even when the list is empty,
      // so find has something to return on this path.
      got = json::write(*intent::read_intent_fields(*i).find("elements"));
    } else {
      got = "error: " + i.error().message;
    }
    EXPECT_EQ(got, c.expected) << c.elements;
  }
}

// The place shows when a failure is noticed. A bad slot is reported once the whole object has been
// read, and an unknown kind as soon as the tag has been read.
TEST(IntentJson, FailuresFromTextCarryTheirPlace) {
  auto i = intent::from_json_text("{\"kind\":\"request_taxi\",\n\"runway\":27}");
  ASSERT_FALSE(i.has_value());
  // Lines and columns count from 1. On the second line "runway": takes columns 1 to 9, 27 takes 10
  // and 11, and the closing brace is column 12, so the place is the end of the object and not the
  // bad value.
  EXPECT_EQ(i.error().text(), "data did not match any variant of untagged enum Either at line 2 column 12");
  auto j = intent::from_json_text(R"({"kind":"taxi"})");
  // Here "taxi" with its quotes fills columns 9 to 14, so the place is the closing quote of the
  // tag; the brace at 15 has not been reached.
  EXPECT_EQ(j.error().place, (json::Place{1, 14}));
}

// Pins the writer's exact bytes, including key order, the null for an unset callsign and the
// digits of a confidence, then checks that reading them restores the same intent.
TEST(IntentJson, WriterMatchesTheByteExactExample) {
  Intent taxi = RequestTaxi{.callsign = {}, .runway = TextSlot{"27", 0.9F}};
  const std::string text = intent::to_json(taxi);
  EXPECT_EQ(text, R"({"callsign":null,"kind":"request_taxi","runway":{"confidence":0.8999999761581421,"value":"27"}})");
  auto back = intent::from_json_text(text);
  ASSERT_TRUE(back.has_value());
  // Exact equality is possible with floats here because 0.8999999761581421 is the 32-bit 0.9
  // widened to a double, and narrowing it on reading gives the same 32-bit value.
  EXPECT_EQ(*back, taxi);

  // A confidence that is not finite is written null and reads back as 0.8.
  TextSlot odd{"A", 0.5F};
  // Assigned to the member directly, so the NaN doesn't pass through the slot's constructor.
  odd.confidence = std::numeric_limits<float>::quiet_NaN();
  // JSON has no number form for NaN, so null stands in for it and the output stays valid JSON.
  EXPECT_EQ(json::write(intent::slot_to_json(odd)), R"({"confidence":null,"value":"A"})");
  auto reread = intent::from_json_text(intent::to_json(Intent{RadioCheck{odd}}));
  ASSERT_TRUE(reread.has_value());
  // Only the confidence is compared. NaN is unequal even to itself, so a whole intent holding odd
  // could not be matched against the one reread.
  EXPECT_EQ(reread->get_if<RadioCheck>()->callsign->confidence, default_confidence);
}

// Fills every field of a kind with a distinct value.
template <class T>
void fill(OptSlot<T>& s, int n) {
  // The quote needs escaping and the é takes more than one byte in UTF-8, so each text slot tests
  // both. The remainder keeps the confidence between 0 and 0.95: n = 3 gives the text v"3é with
  // confidence 0.15, and n = 20 would wrap to 0.
  if constexpr (std::is_same_v<T, std::string>) {
    s = Slot<T>("v\"" + std::to_string(n) + "é", 0.05F * static_cast<float>(n % 20));
  } else if constexpr (std::is_same_v<T, bool>) {
    // A boolean has only two values, so n decides by parity and neighbouring fields differ. In
    // request_pushback the callsign takes 1, power_back takes 2 and is true, and with_startup
    // takes 3 and is false; swapping the two would be noticed.
    s = Slot<T>(n % 2 == 0, 0.33F);
  } else if constexpr (std::is_same_v<T, char32_t>) {
    // This branch has to come before the numeric ones: char32_t is an unsigned type and would
    // otherwise get a number near its maximum, which is no Unicode character. The letter is upper
    // case because the reader raises letters, as c becomes C above, and a lower-case one would not
    // come back equal.
    s = Slot<T>(U'Q', 0.7F);
  } else if constexpr (std::is_signed_v<T>) {
    // Negative values show that the sign survives. In request_level_change the callsign takes n =
    // 1, so altitude_ft takes 2 and becomes -2000.
    s = Slot<T>(static_cast<T>(-1000 * n), 0.9F);
  } else {
    // Values close to the type's maximum would be damaged by any narrower type on the way. In
    // request_deviation oclock takes n = 4 and becomes 251, which still fits its 8 bits.
    s = Slot<T>(std::numeric_limits<T>::max() - static_cast<T>(n), 0.123F);
  }
}
// Holds one element of each of the nine kinds, so a single readback covers every tag. The altitude
// is the largest u32, which a signed 32-bit step would spoil. A new element kind has to be added
// here by hand to be covered.
void fill(std::vector<ReadbackElement>& v, int) {
  v = {element::Runway{"27L"}, element::Taxiway{"A1"}, element::HoldShort{"B"}, element::Altitude{4294967295U},
       element::Heading{360}, element::FrequencyKhz{118300}, element::Squawk{7000}, element::QnhHpa{1013},
       element::AltimeterInhg{2992}};
}
// True is the useful value: a missing stop reads as false, so a writer that dropped the field
// would go unnoticed if false were used.
void fill(bool& b, int) { b = true; }
// The quotes and the line feed both have to be escaped in JSON, so a plain string field tests
// escaping as the text slots do.
void fill(std::string& s, int) { s = "say \"again\"\n"; }
// Covers guess, an optional text without a confidence. A plain overload is needed because the
// template above would assign a slot.
void fill(std::optional<std::string>& s, int) { s = "request_taxi"; }

// Every field of the kind set, to a value distinct per field.
template <class K>
Intent filled(K k) {
  // Counts only the fields the kind has. A false condition discards the whole statement, its n++
  // included, so in request_taxi the callsign gets 1 and the runway 2 despite the lines between
  // them.
  int n = 1;
  // The test depends on the template parameter, so a kind without the member makes it false
  // instead of stopping compilation, and one list can serve all kinds. A field added to a kind
  // needs a line here. For an optional field the null check in
  // EveryKindRoundTripsWithEveryFieldSet shows when it was forgotten; a plain field would pass
  // with its default.
  if constexpr (requires { k.callsign; }) fill(k.callsign, n++);
  if constexpr (requires { k.atis_letter; }) fill(k.atis_letter, n++);
  if constexpr (requires { k.runway; }) fill(k.runway, n++);
  // Picks the vector overload, which ignores the number, though n still advances.
  if constexpr (requires { k.elements; }) fill(k.elements, n++);
  if constexpr (requires { k.position; }) fill(k.position, n++);
  if constexpr (requires { k.frequency_khz; }) fill(k.frequency_khz, n++);
  if constexpr (requires { k.airport; }) fill(k.airport, n++);
  if constexpr (requires { k.service; }) fill(k.service, n++);
  if constexpr (requires { k.destination; }) fill(k.destination, n++);
  if constexpr (requires { k.leg; }) fill(k.leg, n++);
  // A plain bool and not a slot, so the bool overload runs and no confidence is involved.
  if constexpr (requires { k.stop; }) fill(k.stop, n++);
  if constexpr (requires { k.altitude_ft; }) fill(k.altitude_ft, n++);
  if constexpr (requires { k.action; }) fill(k.action, n++);
  if constexpr (requires { k.rules; }) fill(k.rules, n++);
  if constexpr (requires { k.alternate; }) fill(k.alternate, n++);
  if constexpr (requires { k.departure_time; }) fill(k.departure_time, n++);
  if constexpr (requires { k.elapsed; }) fill(k.elapsed, n++);
  if constexpr (requires { k.endurance; }) fill(k.endurance, n++);
  if constexpr (requires { k.persons; }) fill(k.persons, n++);
  if constexpr (requires { k.power_back; }) fill(k.power_back, n++);
  if constexpr (requires { k.with_startup; }) fill(k.with_startup, n++);
  if constexpr (requires { k.again; }) fill(k.again, n++);
  if constexpr (requires { k.reason; }) fill(k.reason, n++);
  if constexpr (requires { k.in_sight; }) fill(k.in_sight, n++);
  if constexpr (requires { k.entry; }) fill(k.entry, n++);
  if constexpr (requires { k.radial; }) fill(k.radial, n++);
  if constexpr (requires { k.report; }) fill(k.report, n++);
  if constexpr (requires { k.fix; }) fill(k.fix, n++);
  if constexpr (requires { k.next_fix; }) fill(k.next_fix, n++);
  if constexpr (requires { k.estimate; }) fill(k.estimate, n++);
  if constexpr (requires { k.direction; }) fill(k.direction, n++);
  // Numbers follow the order of this list and not that of the struct: reason and direction come
  // earlier here, so oclock is the fourth field of request_deviation.
  if constexpr (requires { k.oclock; }) fill(k.oclock, n++);
  if constexpr (requires { k.approach; }) fill(k.approach, n++);
  if constexpr (requires { k.what; }) fill(k.what, n++);
  if constexpr (requires { k.qnh_hpa; }) fill(k.qnh_hpa, n++);
  if constexpr (requires { k.hazard; }) fill(k.hazard, n++);
  if constexpr (requires { k.severity; }) fill(k.severity, n++);
  if constexpr (requires { k.nature; }) fill(k.nature, n++);
  if constexpr (requires { k.emergency; }) fill(k.emergency, n++);
  if constexpr (requires { k.reoriented; }) fill(k.reoriented, n++);
  if constexpr (requires { k.endurance_min; }) fill(k.endurance_min, n++);
  if constexpr (requires { k.activity; }) fill(k.activity, n++);
  if constexpr (requires { k.area; }) fill(k.area, n++);
  // heard is a plain required string and guess below an optional one, so each resolves to its own
  // overload.
  if constexpr (requires { k.heard; }) fill(k.heard, n++);
  if constexpr (requires { k.guess; }) fill(k.guess, n++);
  // k was taken by value and filled in place, so it can be moved into the intent without copying
  // its strings.
  return Intent(std::move(k));
}

// Turns a kind known at run time into a type known at compile time. The fold compares kind with
// every index I, and only the matching one builds and fills that alternative. This relies on the
// enumerators of IntentKind having the same order as the alternatives of IntentBody. The zeros
// after the comma make both arms of the conditional an int.
template <std::size_t... I>
Intent filled_intent(IntentKind kind, std::index_sequence<I...>) {
  Intent out;
  ((static_cast<std::size_t>(kind) == I ? (out = filled(std::variant_alternative_t<I, IntentBody>{}), 0) : 0), ...);
  // A kind outside the index range matches nothing, and the default-built intent is returned as it
  // is.
  return out;
}
// Supplies the indices 0 to intent_kind_count - 1. The count can't exceed the number of
// alternatives in IntentBody, because naming an alternative past the end doesn't compile.
Intent filled_intent(IntentKind kind) {
  return filled_intent(kind, std::make_index_sequence<intent_kind_count>{});
}

// Sends each kind along three routes that must agree: the program's own text, the value tree
// without any text, and the text as another JSON library prints it.
TEST(IntentJson, EveryKindRoundTripsWithEveryFieldSet) {
  for (std::size_t i = 0; i < intent_kind_count; ++i) {
    const Intent original = filled_intent(static_cast<IntentKind>(i));
    // The tree is kept apart from its text because both are read below, and the null check needs
    // its members.
    const json::Value object = intent::read_intent_fields(original);
    // Every field is set: no null in the written object.
    for (const auto& [key, value] : object.as_object()) {
      EXPECT_FALSE(value.is_null()) << intent::kind_names[i] << "." << key;
    }
    const std::string text = json::write(object);
    auto from_text = intent::from_json_text(text);
    // An assertion ends the test at the first kind that fails, since the next line dereferences
    // the result.
    ASSERT_TRUE(from_text.has_value()) << text << ": " << from_text.error().text();
    EXPECT_EQ(*from_text, original) << text;
    // Reads the tree directly, so a difference between the two readers shows up even when the text
    // route passes.
    auto from_value = intent::intent_from_buffered_content(object);
    ASSERT_TRUE(from_value.has_value()) << text;
    EXPECT_EQ(*from_value, original) << text;
    // A foreign writer's reordering changes nothing.
    auto reordered = nlohmann::json::parse(text);
    // The indent of 2 spreads the object over several lines, so whitespace between tokens is
    // covered too. Confidences survive because the library prints doubles so that they read back
    // unchanged.
    auto from_foreign = intent::from_json_text(reordered.dump(2));
    ASSERT_TRUE(from_foreign.has_value());
    EXPECT_EQ(*from_foreign, original);
  }
}

// The tree reader gives the same messages as the text reader, except where parsing has already
// settled the matter: two callsigns are a duplicate field in text, while here B is simply the
// value found.
TEST(IntentJson, ValueTreesReadByTheSameRules) {
  const auto read = [](std::string_view text) {
    // The parse result is dereferenced at once, so each input in this test has to be well-formed
    // JSON. Syntax errors belong with from_json_text.
    auto i = intent::intent_from_buffered_content(*json::parse(text));
    return i ? intent::to_json(*i) : "error: " + i.error().message;
  };
  EXPECT_EQ(read(R"({"kind":"radio_check"})"), R"({"callsign":null,"kind":"radio_check"})");
  EXPECT_EQ(read(R"({"kind":"unrecognised"})"), "error: missing field `heard`");
  // The tree kept the last of a repeated key.
  EXPECT_EQ(read(R"({"kind":"radio_check","callsign":"A","callsign":"B"})"),
            R"({"callsign":{"confidence":0.800000011920929,"value":"B"},"kind":"radio_check"})");
  // An unknown key is skipped in a tree as it is in text, and the absent slots become null.
  EXPECT_EQ(read(R"({"kind":"request_taxi","note":"x"})"), R"({"callsign":null,"kind":"request_taxi","runway":null})");
  EXPECT_EQ(read("true"), "error: invalid type: boolean `true`, expected internally tagged enum Intent");
  // An array carries its tag as the first element, so an empty one lacks the kind and not merely
  // its fields.
  EXPECT_EQ(read("[]"), "error: missing field `kind`");
}

// Lookups match case exactly, so Persons finds nothing where persons does. Flight plan indices
// count from 0 in field order, which puts persons, the ninth field, at 8.
TEST(IntentJson, NamesAndKeyTables) {
  EXPECT_EQ(intent::flight_plan_field_index("callsign"), 0U);
  EXPECT_EQ(intent::flight_plan_field_index("persons"), 8U);
  EXPECT_EQ(intent::flight_plan_field_index("Persons"), std::nullopt);
  EXPECT_EQ(intent::kind_from_name_or_error("fuel").value(), IntentKind::fuel);
  // A number is accepted as a tag and counts from 0: after runway, taxiway and hold_short, 3 is
  // altitude.
  EXPECT_EQ(intent::element_from_name(json::Value::u64(3)).value(), ReadbackElementKind::altitude);
  for (std::size_t i = 0; i < intent_kind_count; ++i) {
    // The variant name is the kind name in CamelCase.
    std::string camel;
    // Starting with true capitalises the first letter as well as those after an underscore, so
    // request_taxi becomes RequestTaxi.
    bool upper = true;
    for (char c : intent::kind_names[i]) {
      if (c == '_') {
        upper = true;
      } else {
        // The shift holds only for ASCII lower-case letters: t becomes T. A digit straight after
        // an underscore would turn into another character and fail the comparison.
        camel += upper ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
      }
    }
    // The two tables are parallel, so a kind has to be added at the same index in both. The
    // variant name is the one shown in messages such as "struct variant Intent::RequestTaxi with 2
    // elements".
    EXPECT_EQ(intent::variant_names[i], camel);
  }
}

}  // namespace
}  // namespace avrel::llm
