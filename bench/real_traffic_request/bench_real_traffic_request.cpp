// The ambient tick's call for real traffic when nothing is due (a fetch ran
// a moment ago and the back-off has not passed), beside an uncontended
// std::mutex lock and release: the floor of a call that must take the fetch
// state's lock. Goal: at most twice the floor. The tick reads the monotonic
// clock once for all its steps and passes it in; the form that reads the
// clock itself and the clock read alone are shown beside for what they add.

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

#include <asio/io_context.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/core/ambient/real_traffic.hpp>
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"
#include <cstdio>

namespace {

namespace rt = avrel::core::ambient::real_traffic;

template <bool ReadsTheClock>
void request_fetch_nothing_due(benchmark::State& state) {
  asio::io_context io;
  auto client = avrel::world::realtraffic::new_client();
  if (!client) {
    state.SkipWithError("the HTTP client could not be built");
    return;
  }
  const avrel::common::Clock& clock = avrel::common::system_clock();
  rt::RealTraffic traffic(*client, rt::FetchContext{io.get_executor(), &clock, nullptr});
  {
    std::lock_guard hold(traffic.fetch_state()->lock);
    traffic.fetch_state()->value.next_allowed = clock.now() + std::chrono::hours(1);
  }
  const auto now = clock.now();
  for (auto _ : state) {
    if constexpr (ReadsTheClock) {
      rt::request_fetch(traffic, true, -34.8222, -58.5358);
    } else {
      rt::request_fetch(traffic, true, -34.8222, -58.5358, now);
    }
  }
  if (io.poll() != 0) state.SkipWithError("a fetch started");
}

void BM_RequestFetchNothingDue(benchmark::State& state) { request_fetch_nothing_due<false>(state); }
void BM_RequestFetchReadingTheClock(benchmark::State& state) { request_fetch_nothing_due<true>(state); }

void BM_MutexLockRelease(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    benchmark::ClobberMemory();
    m.unlock();
  }
}

void BM_ClockNow(benchmark::State& state) {
  const avrel::common::Clock& clock = avrel::common::system_clock();
  for (auto _ : state) benchmark::DoNotOptimize(clock.now());
}

BENCHMARK(BM_RequestFetchNothingDue);
BENCHMARK(BM_MutexLockRelease);
BENCHMARK(BM_RequestFetchReadingTheClock);
BENCHMARK(BM_ClockNow);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  const auto call = reporter.cpu.find("BM_RequestFetchNothingDue");
  const auto floor = reporter.cpu.find("BM_MutexLockRelease");
  if (call != reporter.cpu.end() && floor != reporter.cpu.end() && floor->second > 0) {
    std::printf("\nthe call when nothing is due %.1f ns beside a lock and release %.1f ns: %.2fx (goal: at most 2x) — %s\n",
                call->second, floor->second, call->second / floor->second,
                verdicts.judge(call->second <= 2.0 * floor->second));
  }
  return verdicts.exit_code();
}
