// executor tick per update over a 2-hour run at 5 Hz (36,000 updates), with a
// step waiting for its report, beside copying the same samples.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/executor.hpp"

namespace {

namespace sc = avrel::scenarios;
constexpr std::uint64_t t0 = 1'780'000'000'000;
constexpr int updates = 2 * 3600 * 5;

std::vector<sc::FlightSample> samples() {
  std::vector<sc::FlightSample> out(updates);
  for (int i = 0; i < updates; ++i) {
    out[static_cast<std::size_t>(i)].time_ms = t0 + static_cast<std::uint64_t>(i) * 200;
    out[static_cast<std::size_t>(i)].agl_ft = 3000;
    out[static_cast<std::size_t>(i)].altitude_ft = 3500;
    out[static_cast<std::size_t>(i)].real_weather = sc::TriState::no;
  }
  return out;
}

sc::Executor running_executor() {
  auto v = avrel::common::json::parse(
      R"({"id":"plan-1","departure":"SADF","destination":"SADF","steps":[
          {"id":"enr-1","action":{"kind":"phase","phase":"enroute"}}]})");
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

}  // namespace

BENCHMARK_MAIN();
