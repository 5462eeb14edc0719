/*
 * Checks how enumerations are read from JSON values, written back as wire texts and refused with
 * exact messages. One template walks the name table of an enumeration, feeds each name through
 * enum_from_value in every accepted form and then tries a miscased name, which either falls back
 * or fails. The later tests pin down the error texts and two readers with rules of their own: a
 * stricter one for hold entries and a plain name lookup for techniques.
 */
#include "avrel/efb/command_enums.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "avrel/common/json/reader.hpp"

namespace avrel::efb {
namespace {

namespace json = common::json;

// A text that does not parse is recorded as a failure and the caller goes on with a default value.
// GoogleTest's ASSERT macros return from the function without a value, so they cannot be used in
// one that returns something.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Every wire text reads as its own value in all three forms, and the value
// writes back as that text; an unlisted text falls back or is refused.
template <class E>
void check_enumeration(std::size_t count, bool falls_back) {
  // The table is indexed by the enumerator's number, so its names must stand in the order of the
  // enumerators. The count is passed in by hand, so a name added or removed fails here until the
  // call is changed too.
  constexpr auto& names = EnumTable<E>::names;
  ASSERT_EQ(names.size(), count);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    for (const std::string& text :
         {"\"" + name + "\"", "{\"" + name + "\":null}", "{\"" + name + "\":{}}"}) {
      auto got = enum_from_value<E>(parse(text));
      ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
      EXPECT_EQ(static_cast<std::size_t>(*got), i) << text;
      EXPECT_EQ(wire_text(*got), names[i]);
    }
  }
  // Case counts; a fallback enumeration's unknown is its last value.
  const std::string upper = "\"" + std::string(1, static_cast<char>(names[0][0] - 'a' + 'A')) +
                            std::string(names[0].substr(1)) + "\"";
  // Raising the first letter works only if the first name starts with a lower-case ASCII letter:
  // left becomes Left.
  auto other = enum_from_value<E>(parse(upper));
  if (falls_back) {
    ASSERT_TRUE(other.has_value()) << upper;
    EXPECT_EQ(static_cast<std::size_t>(*other), names.size() - 1);
  } else {
    ASSERT_FALSE(other.has_value()) << upper;
    // The substr call strips the quotes again. Only the start of the message is compared, because
    // the list of expected names differs with each enumeration.
    EXPECT_TRUE(other.error().message.starts_with("unknown variant `" + upper.substr(1, upper.size() - 2) + "`, expected "))
        << other.error().message;
  }
}

TEST(CommandEnums, WireTextsFormsAndFallbacks) {
  check_enumeration<Turn>(2, false);
  check_enumeration<efb::CourseReversal>(7, true);
  check_enumeration<HoldEntry>(3, false);
  check_enumeration<ApproachType>(13, false);
  check_enumeration<IlsCategory>(3, false);
  check_enumeration<RnavMinima>(3, false);
  check_enumeration<DepartureProcedure>(3, false);
  check_enumeration<RadialDirection>(2, false);
  check_enumeration<ArcDirection>(2, false);
  check_enumeration<ReportPoint>(9, false);
  check_enumeration<CircuitAction>(6, false);
  check_enumeration<LandingKind>(5, true);
  check_enumeration<Technique>(8, true);
  check_enumeration<EmergencyKind>(20, true);
}

TEST(CommandEnums, FormErrorsAndFallbackTexts) {
  // No keys and two keys give the same message, since just one key may name the value. A payload
  // must be null or an empty map: {"left":{}} is accepted above, but a map with a member in it is
  // refused.
  const std::vector<std::tuple<std::string_view, std::string_view>> turn_cases = {
      {R"({"left":null,"right":null})",
       "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"(["left"])", "invalid type: sequence, expected string or map"},
      {R"({"left":1})", "invalid type: integer `1`, expected unit variant"},
      {R"({"left":{"a":null}})", "invalid type: map, expected unit variant"},
      {R"("Left")", "unknown variant `Left`, expected `left` or `right`"},
      {R"({"up":null})", "unknown variant `up`, expected `left` or `right`"},
  };
  for (const auto& [text, message] : turn_cases) {
    auto got = enum_from_value<Turn>(parse(text));
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message, message) << text;
  }
  EXPECT_EQ(enum_from_value<efb::CourseReversal>(parse(R"("procedureTurn60")")),
            efb::CourseReversal::unknown);
  // Here unknown is itself a listed name, so it reads as that value without the fallback.
  EXPECT_EQ(enum_from_value<efb::CourseReversal>(parse(R"("unknown")")),
            efb::CourseReversal::unknown);
  // One letter in the wrong case is enough to lose the technique: shortfield is not shortField.
  EXPECT_EQ(enum_from_value<Technique>(parse(R"("shortfield")")), Technique::unknown);
  EXPECT_EQ(enum_from_value<LandingKind>(parse(R"("touchAndGo")")), LandingKind::touchAndGo);
  // A fallback only covers the name; a bad form is still refused.
  EXPECT_FALSE(enum_from_value<Technique>(parse("3")).has_value());
}

TEST(CommandEnums, HoldEntryFromPlainValueTakesOnlyNullPayload) {
  EXPECT_EQ(hold_entry_from_value(parse(R"({"offset":null})")), HoldEntry::offset);
  EXPECT_EQ(hold_entry_from_value(parse(R"("direct")")), HoldEntry::direct);
  // enum_from_value accepts this empty map for the same enumeration, so the two readers cannot
  // replace one another.
  auto refused = hold_entry_from_value(parse(R"({"offset":{}})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "invalid type: map, expected unit variant");
}

TEST(CommandEnums, TechniqueFromName) {
  // Names without a match give normal here, where enum_from_value gives unknown. Even the listed
  // name unknown becomes normal, so a caller of this lookup cannot tell a bad name from a normal
  // technique.
  const std::vector<std::pair<std::string_view, Technique>> cases = {
      {"powerOff180", Technique::powerOff180}, {"crosswind", Technique::crosswind},
      {"shortField", Technique::shortField},   {"softField", Technique::softField},
      {"instrument", Technique::instrument},   {"forwardSlip", Technique::forwardSlip},
      {"PowerOff180", Technique::normal},      {"normal", Technique::normal},
      {"unknown", Technique::normal},          {"", Technique::normal},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(technique_from_name(name), want) << name;
}

}  // namespace
}  // namespace avrel::efb
