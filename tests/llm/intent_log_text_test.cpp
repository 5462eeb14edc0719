// Log texts of intents, slots and read-back elements.

#include <gtest/gtest.h>

#include "avrel/llm/enum_texts.hpp"

namespace avrel::llm {
namespace {

// Log texts name the type, keep the fields in declaration order and show optionals as None or
// Some. Confidences are printed as 32-bit floats, so 0.9 stays 0.9 where the JSON writer gives
// 0.8999999761581421; whole numbers keep their .0, and 0.00001 becomes 1e-5.
TEST(IntentLogText, RendersRecordsOptionalsListsAndEscapes) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // The length 4 passed with "a\0b\x01" keeps the embedded zero byte, where a plain literal would
  // end after a. In the last quoted text C3 A9 is a whole é, while E2 82 is a sequence cut short
  // and gives one U+FFFD for each of its two bytes.
  const std::vector<Case> cases = {
      {log_text(Intent{RequestTaxi{{}, TextSlot{"27", 0.9F}}}),
       R"(RequestTaxi { callsign: None, runway: Some(Slot { value: "27", confidence: 0.9 }) })"},
      {log_text(Intent{Readback{{}, {element::Runway{"27"}, element::Altitude{3000}}}}),
       R"(Readback { callsign: None, elements: [Runway("27"), Altitude(3000)] })"},
      {log_text(Intent{Readback{}}), "Readback { callsign: None, elements: [] }"},
      {log_text(CharSlot{U'A', 1.0F}), "Slot { value: 'A', confidence: 1.0 }"},
      {log_text(CharSlot{U'\'', 1.0F}), R"(Slot { value: '\'', confidence: 1.0 })"},
      {log_text(TextSlot{"say \"again\"\\\t\r\n", 0.00001F}),
       R"(Slot { value: "say \"again\"\\\t\r\n", confidence: 1e-5 })"},
      {log_text(TextSlot{std::string("a\0b\x01", 4), 0.5F}), R"(Slot { value: "a\0b\u{1}", confidence: 0.5 })"},
      {log_text(I32Slot{3000, 0.81F}), "Slot { value: 3000, confidence: 0.81 }"},
      {log_text(Intent{RequestTouchAndGo{{}, true}}), "RequestTouchAndGo { callsign: None, stop: true }"},
      {log_text(Intent{Unrecognised{"hm", "radio_check"}}), R"(Unrecognised { heard: "hm", guess: Some("radio_check") })"},
      {log_text(Intent{RequestDeviation{{}, {}, U8Slot{3, 1.0F}, {}}}),
       "RequestDeviation { callsign: None, direction: None, oclock: Some(Slot { value: 3, confidence: 1.0 }), reason: None }"},
      {log_text(ReadbackElement{element::HoldShort{"A1"}}), R"(HoldShort("A1"))"},
      // A byte that begins no well-formed sequence shows as U+FFFD, so the line stays UTF-8.
      {quoted_log_text("a\xF8\x88\x80\x80z"), "\"a\uFFFD\uFFFD\uFFFD\uFFFDz\""},
      {quoted_log_text("\xC3\xA9\xE2\x82"), "\"\u00e9\uFFFD\uFFFD\""},
      {log_text(Intent{FlightPlan{}}),
       "FlightPlan { callsign: None, action: None, rules: None, destination: None, alternate: None, departure_time: None, "
       "elapsed: None, endurance: None, persons: None }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.expected);
  }
}

}  // namespace
}  // namespace avrel::llm

namespace avrel::llm {
namespace {

// The helpers each add one key and word to the same writer, so they have to run between
// begin_object and end_object. Members come out in the order of the calls and are not sorted.
TEST(RecordTexts, WriteTheLowerCaseWordsUnderTheKeyGiven) {
  common::json::Writer w;
  w.begin_object();
  write_ack_status(w, "outcome", AckOutcome::held);
  write_transcript_speaker(w, "who", LineSpeaker::atc);
  w.key("id");
  w.string("fd-taxi-fast");
  write_finding_kind(w, "rank", FindingRank::technique);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"outcome":"held","who":"atc","id":"fd-taxi-fast","rank":"technique"})");
  // record_text gives the same lower-case word without a writer or quotes.
  EXPECT_EQ(record_text(AckOutcome::cancelled), "cancelled");
  EXPECT_EQ(record_text(LineSpeaker::efb), "efb");
}

}  // namespace
}  // namespace avrel::llm
