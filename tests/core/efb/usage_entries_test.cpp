// The AI usage entries of a session summary, read from the usage table.

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/core/efb/usage_entries.hpp>

namespace avrel::core {
namespace {

// Checks the way from usage rows to the entries of a session summary. to_ai_usage turns one row
// into one entry, and ai_usage_entries passes each entry through a selector that returns it,
// changed or not, or returns nothing to drop it. The second test feeds rows from a real
// UsageTable, which adds up records before they get there.
TEST(AiUsageEntries, OneEntryPerSlotInOrder) {
  const std::vector<usage::UsageRow> snapshot = {
      {usage::UsageKind::llm, "anthropic", "claude", {3, 1200, 300, 800, 0, 0}},
      {usage::UsageKind::stt, "openai", "whisper", {2, 0, 0, 0, 4500, 0}},
      {usage::UsageKind::tts, "", "", {1, 0, 0, 0, 0, 57}},
      {usage::UsageKind::search, "brave", "web", {4, 0, 0, 0, 0, 0}},
  };
  const std::vector<std::string> kinds = {"llm", "stt", "tts", "search"};
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const efb::session::AiUsage entry = to_ai_usage(snapshot[i]);
    EXPECT_EQ(entry.kind, kinds[i]);
    EXPECT_EQ(entry.provider, snapshot[i].provider);
    EXPECT_EQ(entry.model, snapshot[i].model);
  }
  const efb::session::AiUsage llm = to_ai_usage(snapshot[0]);
  // The entry puts the kind third, after provider and model, while the row has it first; the six
  // numbers keep their order.
  EXPECT_EQ(llm, (efb::session::AiUsage{"anthropic", "claude", "llm", 3, 1200, 300, 800, 0, 0}));
  EXPECT_EQ(to_ai_usage(snapshot[1]).audio_ms, 4500U);
  EXPECT_EQ(to_ai_usage(snapshot[2]).characters, 57U);

  const auto all = ai_usage_entries(snapshot, [](efb::session::AiUsage u) { return std::optional(std::move(u)); });
  ASSERT_EQ(all.size(), 4U);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], to_ai_usage(snapshot[i]));

  // The selector keeps, adjusts or drops; the kept ones stay in slot order.
  const auto some = ai_usage_entries(snapshot, [](efb::session::AiUsage u) -> std::optional<efb::session::AiUsage> {
    // Drops the tts row, the one with an empty provider, so search moves from index 3 to index 2.
    if (u.provider.empty()) return std::nullopt;
    // The selector has its own copy, so the snapshot stays as it was.
    u.model += "!";
    return u;
  });
  ASSERT_EQ(some.size(), 3U);
  EXPECT_EQ(some[0].model, "claude!");
  EXPECT_EQ(some[2].kind, "search");

  EXPECT_TRUE(ai_usage_entries({}, [](efb::session::AiUsage u) { return std::optional(std::move(u)); }).empty());
  EXPECT_TRUE(ai_usage_entries(snapshot, [](efb::session::AiUsage) { return std::optional<efb::session::AiUsage>(); }).empty());
}

TEST(AiUsageEntries, ReadsTheProcessTableSnapshot) {
  usage::UsageTable table;
  table.record(usage::UsageKind::tts, "openai", "gpt-4o-mini-tts", {1, 0, 0, 0, 2000, 40});
  table.record(usage::UsageKind::tts, "openai", "gpt-4o-mini-tts", {1, 0, 0, 0, 1000, 10});
  table.record(usage::UsageKind::llm, "ollama", "llama3.1", {1, 10, 5, 0, 0, 0});
  const auto rows = table.snapshot();
  const auto entries = ai_usage_entries(rows, [](efb::session::AiUsage u) { return std::optional(std::move(u)); });
  ASSERT_EQ(entries.size(), 2U);
  // Both tts records share kind, provider and model and become one row: 1 + 1 requests, 2000 +
  // 1000 ms of audio, 40 + 10 characters.
  EXPECT_EQ(entries[0], (efb::session::AiUsage{"openai", "gpt-4o-mini-tts", "tts", 2, 0, 0, 0, 3000, 50}));
  EXPECT_EQ(entries[1].provider, "ollama");
}

}  // namespace
}  // namespace avrel::core
