// Reading an intent from a language model's answer: locating the object,
// lifting a slot-wrapped answer, the certainty test and its log lines, and
// the callsign-doubt rule.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/log.hpp"
#include "avrel/llm/intent_json.hpp"

namespace avrel::llm {
namespace {

namespace logging = avrel::common::logging;

// Logged when an object was found but could not be read as an intent. The comparison is exact, so
// the dash counts too.
constexpr std::string_view unreadable = "the model's answer did not match any intent — treating it as unrecognised";
// Logged when the object reads well but fails the certainty test. The kind it named is then kept
// in guess.
constexpr std::string_view unsure = "the model is not sure what the pilot wants — say again, keeping its guess";

// The default for logged lets a row omit it, and an omitted message means that no event at all may
// be logged.
struct AnswerCase {
  std::string answer;
  std::string expected;  // the intent written, or "no object"
  std::string_view logged = {};  // the one INFO message, when one is due
};

// The object runs from the first opening brace to the last closing one. Prose and code fences
// around it fall away, but two objects in a row are taken as one text, which doesn't read as an
// intent and lands whole in heard.
TEST(ModelAnswer, BecomesAnIntentOrUnrecognised) {
  // The two edge rows lie either side of a rounding midpoint near 0.299999997: 0.299999998 rounds
  // up to the 32-bit 0.3 and passes, while 0.299999996 rounds down to about 0.29999998 and is
  // doubted. A flag or confidence of the wrong type, such as "true" or "0.1", raises no doubt.
  // Fuel is exempt when its emergency value is true, even at confidence 0.1; report_lost with
  // false is not.
  const std::vector<AnswerCase> cases = {
      {"Sure! Here it is:\n```json\n{\"kind\":\"radio_check\",\"callsign\":\"N1\"}\n```\nAnything else?",
       R"({"callsign":{"confidence":0.800000011920929,"value":"N1"},"kind":"radio_check"})"},
      {"no braces here", "no object"},
      {"} backwards {", "no object"},
      {"only { an opening", "no object"},
      {"  {\"kind\":\"radio_check\"} {\"kind\":\"acknowledge\"}  ",
       R"({"guess":null,"heard":"{\"kind\":\"radio_check\"} {\"kind\":\"acknowledge\"}","kind":"unrecognised"})", unreadable},
      // Lifted: the slot-like wrapper goes, the inner members join; the outer kind wins.
      {R"({"value":{"kind":"request_taxi","callsign":{"value":"N1","confidence":0.9}},"confidence":0.95})",
       R"({"callsign":{"confidence":0.8999999761581421,"value":"N1"},"kind":"request_taxi","runway":null})"},
      {R"({"kind":"radio_check","value":{"kind":"request_taxi","callsign":"N2"}})",
       R"({"callsign":{"confidence":0.800000011920929,"value":"N2"},"kind":"radio_check"})"},
      {R"({"kind":"radio_check","value":"x","callsign":"N3"})",
       R"({"callsign":{"confidence":0.800000011920929,"value":"N3"},"kind":"radio_check"})"},
      // Unreadable kinds.
      {R"({"kind":"Radio_Check"})", R"({"guess":null,"heard":"{\"kind\":\"Radio_Check\"}","kind":"unrecognised"})", unreadable},
      {R"({"kind":"taxi"})", R"({"guess":null,"heard":"{\"kind\":\"taxi\"}","kind":"unrecognised"})", unreadable},
      {R"({"kind":"unrecognised"})", R"({"guess":null,"heard":"{\"kind\":\"unrecognised\"}","kind":"unrecognised"})", unreadable},
      {R"({"kind":"unrecognised","heard":"mumble"})", R"({"guess":null,"heard":"mumble","kind":"unrecognised"})"},
      {R"({"kind":"request_level_change","altitude_ft":3.0})",
       R"({"guess":null,"heard":"{\"kind\":\"request_level_change\",\"altitude_ft\":3.0}","kind":"unrecognised"})", unreadable},
      // Doubt: flagged, or a confidence below the 32-bit 0.3.
      {R"({"kind":"radio_check","needs_clarification":true})",
       R"({"guess":"radio_check","heard":"{\"kind\":\"radio_check\",\"needs_clarification\":true}","kind":"unrecognised"})", unsure},
      {R"({"kind":"radio_check","needs_clarification":"true"})", R"({"callsign":null,"kind":"radio_check"})"},
      {R"({"kind":"radio_check","confidence":0.29})",
       R"({"guess":"radio_check","heard":"{\"kind\":\"radio_check\",\"confidence\":0.29}","kind":"unrecognised"})", unsure},
      {R"({"kind":"radio_check","confidence":-1})",
       R"({"guess":"radio_check","heard":"{\"kind\":\"radio_check\",\"confidence\":-1}","kind":"unrecognised"})", unsure},
      {R"({"kind":"radio_check","confidence":0.3})", R"({"callsign":null,"kind":"radio_check"})"},
      // The edge: what rounds to the 32-bit 0.3 is not below it.
      {R"({"kind":"radio_check","confidence":0.299999998})", R"({"callsign":null,"kind":"radio_check"})"},
      {R"({"kind":"radio_check","confidence":0.299999996})",
       R"({"guess":"radio_check","heard":"{\"kind\":\"radio_check\",\"confidence\":0.299999996}","kind":"unrecognised"})", unsure},
      {R"({"kind":"radio_check","confidence":"0.1"})", R"({"callsign":null,"kind":"radio_check"})"},
      // Exempt from the doubt test.
      {R"({"kind":"emergency","needs_clarification":true,"confidence":0.1})",
       R"({"callsign":null,"kind":"emergency","nature":null})"},
      {R"({"kind":"fuel","emergency":{"value":true,"confidence":0.1},"needs_clarification":true})",
       R"({"callsign":null,"emergency":{"confidence":0.10000000149011612,"value":true},"endurance_min":null,"kind":"fuel"})"},
      {R"({"kind":"report_lost","emergency":false,"needs_clarification":true})",
       R"({"guess":"report_lost","heard":"{\"kind\":\"report_lost\",\"emergency\":false,\"needs_clarification\":true}","kind":"unrecognised"})", unsure},
  };
  for (const auto& c : cases) {
    // Created inside the loop and before the call, so the events counted below belong to this row
    // alone.
    logging::Capture capture;
    auto result = intent::parse_model_answer(c.answer);
    // A failure with another text becomes "?", which no row expects, so it shows as a mismatch.
    const std::string got = result ? intent::to_json(*result) : (result.error().text() == "the model returned no JSON object" ? "no object" : "?");
    EXPECT_EQ(got, c.expected) << c.answer;
    const auto events = capture.events();
    if (c.logged.empty()) {
      EXPECT_TRUE(events.empty()) << c.answer << ": " << (events.empty() ? "" : events[0].message);
    } else {
      // Stops the test when the count is wrong, because the checks below index the first event.
      ASSERT_EQ(events.size(), 1U) << c.answer;
      EXPECT_EQ(events[0].message, c.logged);
      EXPECT_EQ(events[0].level, logging::Level::info);
      EXPECT_EQ(events[0].category, logging::LogCategory::llm);
    }
  }
}

// The second argument is what was heard, and it replaces the answer's own text in the fallback
// intent.
TEST(ModelAnswer, LogsTheReadersComplaintAndTheTextRead) {
  logging::Capture capture;
  auto result = intent::parse_model_answer("{\"kind\":\"request_taxi\",\n\"runway\":27}", "taxi two seven");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (Intent{Unrecognised{"taxi two seven", std::nullopt}}));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  // Searches for a part of the fields, so their layout may change as long as the reader's message
  // and its place stay in.
  EXPECT_NE(events[0].fields.find("data did not match any variant of untagged enum Either at line 2 column 12"),
            std::string::npos)
      << events[0].fields;
  EXPECT_NE(events[0].fields.find("raw"), std::string::npos) << events[0].fields;
}

// The writer's output has to be readable with text around it, and the elements must keep their
// kinds and number types.
TEST(ModelAnswer, ReadsElementsAsTheWriterWritesThem) {
  Intent readback = Readback{.callsign = TextSlot{"N1", 0.9F},
                             .elements = {element::Runway{"27"}, element::Altitude{3000}, element::Squawk{7000}}};
  auto result = intent::parse_model_answer("Answer: " + intent::to_json(readback) + " done");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, readback);
}

// A callsign is doubtful below 0.75: 0.74 is and 0.75 is not. A request without a callsign is not
// doubtful, but an unrecognised message is.
TEST(CallsignDoubt, FollowsTheExemptions) {
  struct Case {
    Intent intent;
    bool doubtful;
  };
  // Only the confidence varies between rows, so the kind and the emergency flag explain every
  // other difference.
  const auto cs = [](float c) { return OptText{TextSlot{"N1", c}}; };
  // ReportLost is exempt here even with its emergency flag false, unlike in the certainty test
  // above; Fuel is exempt only when the flag is true.
  const std::vector<Case> cases = {
      {RequestTaxi{cs(0.74F), {}}, true},
      {RequestTaxi{cs(0.75F), {}}, false},
      {RequestTaxi{}, false},
      {Unrecognised{"x", {}}, true},
      {Urgency{cs(0.1F), {}}, false},
      {Emergency{cs(0.1F), {}}, false},
      {Fuel{cs(0.5F), BoolSlot{false, 1.0F}, {}}, true},
      {Fuel{cs(0.5F), BoolSlot{true, 1.0F}, {}}, false},
      {ReportLost{cs(0.5F), BoolSlot{false, 1.0F}, {}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intent::callsign_doubtful(c.intent), c.doubtful) << intent::to_json(c.intent);
  }
  // Gives the bare text without the confidence, and nullopt for a kind that has no callsign.
  EXPECT_EQ(intent::callsign_text(Intent{RadioCheck{cs(0.9F)}}), "N1");
  EXPECT_EQ(intent::callsign_text(Intent{Unrecognised{}}), std::nullopt);
}

}  // namespace
}  // namespace avrel::llm
