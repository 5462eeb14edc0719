#include "avrel/usage/usage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace avrel::usage {
namespace {

// Lets every thread go at once. Not std::barrier: its wait, on Windows with
// libstdc++ 12 (no futex underneath), can miss the last arrival's wake-up and
// hang the program.
class StartGate {
 public:
  explicit StartGate(int threads) : waiting_(threads) {}
  void arrive_and_wait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

UsageCounters requests(std::uint64_t n) {
  UsageCounters c;
  c.requests = n;
  return c;
}

TEST(UsageTable, EmptyTableHasNoRowsAndNothingDropped) {
  UsageTable table;
  EXPECT_TRUE(table.snapshot().empty());
  EXPECT_EQ(table.dropped(), 0U);
}

TEST(UsageTable, KeysAreExactKindProviderAndModel) {
  UsageTable table;
  table.record(UsageKind::llm, "openai", "gpt-4o", {1, 100, 20, 5, 0, 0});
  table.record(UsageKind::stt, "openai", "gpt-4o", {1, 0, 0, 0, 3200, 0});  // other kind
  table.record(UsageKind::llm, "openai", "GPT-4o", requests(1));            // other case
  table.record(UsageKind::llm, "OpenAI", "gpt-4o", requests(1));            // other case
  table.record(UsageKind::llm, "openai", "gpt-4o", {2, 50, 10, 0, 0, 0});   // same key again

  const std::vector<UsageRow> expected{
      {UsageKind::llm, "openai", "gpt-4o", {3, 150, 30, 5, 0, 0}},
      {UsageKind::stt, "openai", "gpt-4o", {1, 0, 0, 0, 3200, 0}},
      {UsageKind::llm, "openai", "GPT-4o", {1, 0, 0, 0, 0, 0}},
      {UsageKind::llm, "OpenAI", "gpt-4o", {1, 0, 0, 0, 0, 0}},
  };
  EXPECT_EQ(table.snapshot(), expected);
  EXPECT_EQ(table.dropped(), 0U);
}

TEST(UsageTable, FullTableCountsNewKeysAsOverflowOnly) {
  UsageTable table;
  for (std::size_t i = 0; i < usage_slot_count; ++i) {
    table.record(UsageKind::tts, "voice", "model-" + std::to_string(i), requests(1));
  }
  table.record(UsageKind::tts, "voice", "one-too-many", requests(3));
  table.record(UsageKind::tts, "voice", "one-too-many", {0, 0, 0, 0, 900, 12});  // 0 requests count as 1
  table.record(UsageKind::tts, "voice", "model-7", requests(4));                 // known key still counts

  const auto rows = table.snapshot();
  ASSERT_EQ(rows.size(), usage_slot_count);
  for (const auto& row : rows) EXPECT_NE(row.model, "one-too-many");
  EXPECT_EQ(rows[7].counters.requests, 5U);
  EXPECT_EQ(table.dropped(), 4U);
}

// Threads race for the free slots with overlapping keys: each key must end in
// exactly one slot with the sum of everyone's amounts, and what did not fit
// must be counted in the overflow exactly.
TEST(UsageTable, ConcurrentRecordersFillSlotsAndCountOverflowExactly) {
  constexpr int threads = 8;
  constexpr int keys = 50;  // 40 fit, 10 overflow
  constexpr int rounds = 200;
  UsageTable table;
  StartGate start(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < keys; ++k) {
          const int key = (k + t * 7) % keys;  // every thread walks the keys in a different order
          table.record(UsageKind::llm, "provider", "m" + std::to_string(key), {2, 3, 0, 0, 0, 0});
        }
      }
    });
  }
  for (auto& w : workers) w.join();

  const auto rows = table.snapshot();
  ASSERT_EQ(rows.size(), usage_slot_count);
  std::uint64_t kept_requests = 0;
  std::vector<std::string> models;
  for (const auto& row : rows) {
    EXPECT_EQ(row.counters.requests, 2U * threads * rounds) << row.model;
    EXPECT_EQ(row.counters.input_tokens, 3U * threads * rounds) << row.model;
    kept_requests += row.counters.requests;
    models.push_back(row.model);
  }
  std::sort(models.begin(), models.end());
  EXPECT_EQ(std::adjacent_find(models.begin(), models.end()), models.end()) << "a key holds two slots";
  EXPECT_EQ(table.dropped(), 2U * threads * rounds * (keys - usage_slot_count));
  EXPECT_EQ(kept_requests + table.dropped(), 2U * threads * rounds * keys);
}

TEST(UsageTable, ManyThreadsOnOneNewKeyShareOneSlot) {
  constexpr int threads = 16;
  UsageTable table;
  StartGate start(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      for (int r = 0; r < 1000; ++r) table.record(UsageKind::search, "tavily", "search", {1, 0, 0, 0, 0, 7});
    });
  }
  for (auto& w : workers) w.join();
  const std::vector<UsageRow> expected{{UsageKind::search, "tavily", "search", {16000, 0, 0, 0, 0, 112000}}};
  EXPECT_EQ(table.snapshot(), expected);
  EXPECT_EQ(table.dropped(), 0U);
}

TEST(UsageTable, ProcessTableIsShared) {
  const auto before = snapshot().size();
  record(UsageKind::stt, "process-table-test", "whisper-1", requests(1));
  record(UsageKind::stt, "process-table-test", "whisper-1", requests(1));
  const auto rows = snapshot();
  ASSERT_EQ(rows.size(), before + 1);
  EXPECT_EQ(rows.back().counters.requests, 2U);
  EXPECT_EQ(dropped(), 0U);
  EXPECT_EQ(kind_name(UsageKind::search), "search");
}

}  // namespace
}  // namespace avrel::usage
