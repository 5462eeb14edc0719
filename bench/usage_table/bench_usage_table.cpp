// One usage record: our 40-slot lock-free table beside a std::map behind a
// mutex, for a key found in the first slot, in the last slot (the worst walk)
// and under contention from several threads.

#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "avrel/usage/usage.hpp"

namespace {

using avrel::usage::UsageCounters;
using avrel::usage::UsageKind;
using avrel::usage::UsageTable;

// Has the same record call as UsageTable, so the templates below take either one.
class MutexMap {
 public:
  void record(UsageKind kind, std::string_view provider, std::string_view model, const UsageCounters& c) {
    std::lock_guard lock(mutex_);
    // A new key starts from zeroed counters. The key's two strings are built on every call, under
    // the lock, and count in the figure.
    auto& slot = rows_[{kind, std::string(provider), std::string(model)}];
    slot.requests += c.requests;
    slot.input_tokens += c.input_tokens;
    slot.output_tokens += c.output_tokens;
    slot.cached_input_tokens += c.cached_input_tokens;
    slot.audio_ms += c.audio_ms;
    slot.characters += c.characters;
  }

 private:
  std::mutex mutex_;
  std::map<std::tuple<UsageKind, std::string, std::string>, UsageCounters> rows_;
};

constexpr UsageCounters one{1, 120, 30, 0, 0, 0};

// Order matters: model-0 goes in first and model-39 last, which fills all 40 slots.
template <class Table>
void fill(Table& t) {
  for (int i = 0; i < 40; ++i) t.record(UsageKind::llm, "openai", "model-" + std::to_string(i), one);
}

template <class Table>
void record_first_key(benchmark::State& state) {
  static Table table;
  if (state.thread_index() == 0) fill(table);
  for (auto _ : state) table.record(UsageKind::llm, "openai", "model-0", one);
}

template <class Table>
void record_last_key(benchmark::State& state) {
  static Table table;
  // The table is static, so the threads share it and later runs only add to its keys. The library
  // starts the threads' loops together, so no thread records before the fill is done.
  if (state.thread_index() == 0) fill(table);
  for (auto _ : state) table.record(UsageKind::llm, "openai", "model-39", one);
}

BENCHMARK_TEMPLATE(record_first_key, UsageTable)->Threads(1)->Threads(4);
BENCHMARK_TEMPLATE(record_first_key, MutexMap)->Threads(1)->Threads(4);
// Last means last filled: in the map's sorted order model-39 comes before model-4.
BENCHMARK_TEMPLATE(record_last_key, UsageTable)->Threads(1)->Threads(4);
BENCHMARK_TEMPLATE(record_last_key, MutexMap)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
