// executor tick per update over a 2-hour run at 5 Hz (36,000 updates), with a
// step waiting for its report, beside copying the same samples; and the heap
// allocations of updates that change nothing (goal: none), counted by a
// replaced global operator new.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/executor.hpp"
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace sc = avrel::scenarios;
constexpr std::uint64_t t0 = 1'780'000'000'000;
constexpr int updates = 2 * 3600 * 5;

std::vector<sc::FlightSample> samples() {
  std::vector<sc::FlightSample> out(updates);
  for (int i = 0; i < updates; ++i) {
    sc::FlightSample& s = out[static_cast<std::size_t>(i)];
    s.time_ms = t0 + static_cast<std::uint64_t>(i) * 200;
    s.agl_ft = 3000;
    s.altitude_ft = 3500;
    s.heading_mag_deg = 270;
    s.indicated_airspeed_kt = 105;
    s.latitude_deg = -34.8;
    s.longitude_deg = -58.5;
    s.real_weather = sc::TriState::no;
    s.winds_aloft = {{1000, 10}, {3000, 20}, {6000, 30}};
  }
  return out;
}

// A report step with targets to measure (altitude, heading, speed), so every
// update runs the metric accumulation; no emergencies, no position requests.
sc::Executor running_executor() {
  auto v = avrel::common::json::parse(
      R"({"id":"plan-1","departure":"SADF","destination":"SADF","steps":[
          {"id":"enr-1","action":{"kind":"command","command":{"kind":"direct","fix":"ROSAR"}},
           "completion":"report","targets":{"altitudeFt":3500,"headingDeg":270,"speedKt":100}}]})");
  sc::Executor ex = sc::Executor::create(*avrel::efb::transit_plan::parse_plan(*v), "run-1", 1, t0);
  ex.start(t0);
  ex.step_delivered(0, sc::outcome::Delivered{"proceed", false}, t0);
  return ex;
}

void BM_TickTwoHourRun(benchmark::State& state) {
  const auto s = samples();
  for (auto _ : state) {
    sc::Executor ex = running_executor();
    std::size_t effects = 0;
    for (const sc::FlightSample& f : s) effects += ex.tick(f).size();
    benchmark::DoNotOptimize(effects);
  }
  state.SetItemsProcessed(state.iterations() * updates);
}
BENCHMARK(BM_TickTwoHourRun)->Unit(benchmark::kMillisecond);

// The peer: only copying each sample, the least an update can cost.
void BM_CopySamplesOnly(benchmark::State& state) {
  const auto s = samples();
  for (auto _ : state) {
    double sum = 0;
    for (const sc::FlightSample& f : s) {
      sc::FlightSample copy = f;
      benchmark::DoNotOptimize(copy);
      sum += copy.agl_ft;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * updates);
}
BENCHMARK(BM_CopySamplesOnly)->Unit(benchmark::kMillisecond);

// Allocations per update that changes nothing: updates between reminders
// (the first reminder of a report step is due after 180 s).
void BM_NoChangeUpdateAllocations(benchmark::State& state) {
  const auto s = samples();
  std::uint64_t counted = 0;
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sc::Executor ex = running_executor();
    state.ResumeTiming();
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < 800; ++i) benchmark::DoNotOptimize(ex.tick(s[i]));
    counted += allocations.load(std::memory_order_relaxed) - before;
    ticks += 800;
  }
  state.counters["allocs_per_update"] = static_cast<double>(counted) / static_cast<double>(ticks);
  state.counters["goal_allocs"] = 0;
}
BENCHMARK(BM_NoChangeUpdateAllocations)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  if (const auto allocs = reporter.counter("BM_NoChangeUpdateAllocations", "allocs_per_update")) {
    std::printf("\nallocations per update that changes nothing: %.3f (goal: none) — %s\n", *allocs,
                verdicts.judge(*allocs == 0.0));
  }
  return verdicts.exit_code();
}
