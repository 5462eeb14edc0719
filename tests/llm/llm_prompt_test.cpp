// The classification prompt, the interpretation user message, the free-text
// message list and the exchange trace's switch and flattening.

#include <avrel/llm/prompt_texts.hpp>
#include <avrel/llm/provider_trace.hpp>

#include <algorithm>

#include <avrel/common/log.hpp>
#include <avrel/common/log_format.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace avrel::llm {
namespace {

namespace logging = common::logging;
using ::testing::HasSubstr;

// Hashes the bytes as they are and returns lowercase hex. The buffer has one byte more than the
// digits need, for the terminator that sodium_bin2hex writes, and the return copies it into a
// string.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

TEST(ClassifyPrompt, IsByteExact) {
  // Any edit to the prompt, even a space, fails here; the size, line count and digest below then
  // have to be updated together.
  const std::string_view prompt = classify_system_prompt();
  EXPECT_EQ(prompt.size(), 12671U);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 195);  // 196 lines, no final line feed
  EXPECT_NE(prompt.back(), '\n');
  EXPECT_EQ(sha256_hex(prompt), "2ccb21bc65fc91d91935ccd1887902647412ec13f421223c576f57b943593dd0");
  EXPECT_TRUE(prompt.starts_with("You classify a single radio transmission"));
  EXPECT_TRUE(prompt.ends_with("You classify; you do not reply."));
  // The closing line feed matters: the language line is joined on directly after this paragraph,
  // with no separator added.
  EXPECT_EQ(relayed_paragraph().size(), 916U);
  EXPECT_TRUE(relayed_paragraph().ends_with("\"heard\":\"...\"}.\n"));
}

TEST(UserMessage, PartsInOrder) {
  InterpretRequest bare;
  bare.transcript = "radio check";
  EXPECT_EQ(build_user_message(bare), "Language: en\nTransmission: radio check");

  InterpretRequest full;
  full.transcript = "solicito rodaje";
  full.heard = "Solicito rodaje";  // differs in letter case only: still shown
  full.situation = "on the apron";
  // Each pair is one exchange, the pilot's words first and the controller's second, so two pairs
  // give four lines.
  full.conversation = {{"p1", "c1"}, {"p2", "c2"}};
  full.runways = {"16", "34"};
  full.expected_next = {"request_taxi", "request_startup"};
  full.expected_callsign = "LV-ABC";
  full.controller_last_said = "LV-ABC, go ahead";
  full.spanish = true;
  // The order is fixed by the builder, not by the order of assignment above, and the transmission
  // comes last.
  EXPECT_EQ(build_user_message(full),
            "Expected callsign: LV-ABC\n"
            "Runways in use: 16, 34\n"
            "Controller last said: LV-ABC, go ahead\n"
            "Situation: on the apron\n"
            "Expected next (tie-breakers only, never a request the pilot did not make): request_taxi, "
            "request_startup\n"
            "Conversation so far, oldest first:\n"
            "  pilot: p1\n  controller: c1\n  pilot: p2\n  controller: c2\n"
            "Language: es\n"
            "Heard: Solicito rodaje\n"
            "Transmission: solicito rodaje");

  InterpretRequest relayed = bare;
  relayed.heard = "radio check";  // the same as the transcript: no Heard line
  relayed.relayed = true;
  const std::string text = build_user_message(relayed);
  EXPECT_TRUE(text.starts_with(relayed_paragraph()));
  // For a relayed request the last label changes from "Transmission" to "Said to the copilot";
  // everything else stays as in the bare message.
  EXPECT_EQ(text.substr(relayed_paragraph().size()), "Language: en\nSaid to the copilot: radio check");
}

TEST(FactsBlock, SystemHistoryQuestion) {
  CompletionRequest r;
  r.system = "You are the instructor.";
  r.question = "what now?";
  // Facts made up only of spaces count as none, so neither the heading nor an empty block appears.
  r.facts = "   ";
  auto plain = build_facts_block(r);
  ASSERT_EQ(plain.size(), 2U);
  EXPECT_EQ(plain[0].role, "system");
  EXPECT_EQ(plain[0].content, "You are the instructor.\n\nAnswer in English.");
  EXPECT_EQ(plain[1].role, "user");
  EXPECT_EQ(plain[1].content, "what now?");

  // The facts are trimmed before they go between the system text and the language line.
  r.facts = "\n QNH 1013 \n";
  r.spanish = true;
  r.history = {{ChatRole::assistant, "hola"}, {ChatRole::user, "que hago"}};
  auto with = build_facts_block(r);
  // System, two turns of history and the question: 1 + 2 + 1, with the history in its given order
  // and the question last.
  ASSERT_EQ(with.size(), 4U);
  EXPECT_EQ(with[0].content,
            "You are the instructor.\n\nFACTS (the only numbers you may state)\nQNH 1013\n\nAnswer in Spanish.");
  EXPECT_EQ(with[1].role, "assistant");
  EXPECT_EQ(with[2].role, "user");
  EXPECT_EQ(with[3].content, "what now?");
}

TEST(TraceSwitch, CategoryTests) {
  struct Case {
    std::string value;
    bool llm;
    bool sim;
  };
  // "all" works only as the entire value, without surrounding spaces: " all" turns nothing on, and
  // in "all,llm" it is just an unknown item, leaving sim off. List items are trimmed, a Unicode em
  // space included, and empty ones ignored, but their letter case must match, so "LLM" enables
  // nothing.
  const std::vector<Case> cases{
      {"llm,sim,net", true, true}, {"off", false, false},      {"OFF", false, false},
      {" off", false, false},      {"all", true, true},        {" all", false, false},
      {"all,llm", true, false},    {" llm , sim ", true, true}, {"LLM", false, false},
      {"", false, false},          {"llm,,", true, false},     {"\xE2\x80\x83llm", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trace::category_in(c.value, "llm"), c.llm) << "[" << c.value << "]";
    EXPECT_EQ(trace::category_in(c.value, "sim"), c.sim) << "[" << c.value << "]";
  }
}

TEST(TraceExchange, FlattensLinesAndWritesWhole) {
  // Carriage return and line feed are each replaced by a spaced mark, so a CRLF pair gives two
  // marks with two spaces between them. This check stands before the skip because it does not
  // depend on the trace setting.
  EXPECT_EQ(trace::flatten_lines("a\r\nb\nc"), "a \xE2\x8F\x8E  \xE2\x8F\x8E b \xE2\x8F\x8E c");
  if (!trace::category_enabled("llm")) GTEST_SKIP() << "AVREL_TRACE turns llm off here";
  logging::Capture capture;
  const std::string long_answer(5000, 'x');
  trace::log_exchange("intent", "gpt-6-luna", "line one\nline two", long_answer);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].target, "avrel_llm::provider");
  EXPECT_EQ(events[0].message, "exchange");
  EXPECT_EQ(events[0].level, logging::Level::info);
  EXPECT_THAT(events[0].fields, HasSubstr("line one \xE2\x8F\x8E line two"));
  // All 5000 characters must be there: an answer of ordinary length is not shortened.
  EXPECT_THAT(events[0].fields, HasSubstr(long_answer));
  // A 6 MiB answer makes a line no longer than the log's cap.
  trace::log_exchange("intent", "gpt-6-luna", "asked", std::string(6U << 20, 'y'));
  const auto huge = capture.events();
  // The capture keeps what it has collected, so the second exchange is at index 1.
  ASSERT_EQ(huge.size(), 2U);
  // The answer alone is 6 × 1048576 = 6291456 bytes, so the cap has to hold for the finished line
  // and for the fields by themselves.
  EXPECT_LE(huge[1].line.size(), logging::MAX_LINE_BYTES);
  EXPECT_LE(huge[1].fields.size(), logging::MAX_LINE_BYTES);
}

}  // namespace
}  // namespace avrel::llm
