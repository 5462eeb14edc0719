// Every log line passes through redaction, and lines may carry whole service
// answers; the cost per byte must not grow with the line. Each size is run
// for redaction and for a plain copy of the same bytes; the "ns_per_byte"
// counters of the two sizes should agree (within 2x) for redaction as they do
// for the copy.

#include <avrel/common/redact.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A log line of ordinary words with secrets of every kind mixed in.
std::string make_line(std::size_t bytes) {
  static const std::string pattern =
      "2026-03-04T05:06:07.123456Z  CORE  LLM      INFO   request sent  status=200 model=gpt-6 "
      "api_key=abc123 {\"password\": \"hunter2\", \"max_tokens\": 512} Authorization: Bearer tok "
      "pasted sk-live-abcdef and xai-zz; Bearer q url=https://h/p?access_token=t&x=1 plain words here ";
  std::string line;
  line.reserve(bytes);
  while (line.size() < bytes) line.append(pattern, 0, std::min(pattern.size(), bytes - line.size()));
  return line;
}

void per_byte(benchmark::State& state, std::size_t bytes) {
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  // A rate of gigabytes per second, inverted: nanoseconds per byte.
  state.counters["ns_per_byte"] =
      benchmark::Counter(total / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Redact(benchmark::State& state) {
  const std::string line = make_line(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = avrel::common::redact::redact_secrets(line);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_byte(state, line.size());
}

void BM_PlainCopy(benchmark::State& state) {
  const std::string line = make_line(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out(line);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_byte(state, line.size());
}

BENCHMARK(BM_Redact)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopy)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
