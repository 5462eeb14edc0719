// The core instructor's step on every simulator sample (instructor::on_sample)
// over a two-hour flight at 5 Hz around Ezeiza, timed sample by sample beside
// the responder's update (follow_sim_state) of the very same samples. Every
// fifth sample the step refreshes its picture (aerodromes, navaids, airspace,
// winds, the controller's clearance); the others only run the coach. Goal: the
// step's p99 within twice the update's, and under 1 ms (0.5 % of the 200 ms
// sample period).

#include <avrel/common/log.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/voice_wiring.hpp>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"
#include "../support/real_responder.hpp"
#include "../support/silent_instructor.hpp"
#include "../support/sim_flight.hpp"

namespace {

namespace instructor = avrel::core::instructor;
namespace responder = avrel::core::responder;

constexpr int SAMPLES = 36'000;
constexpr int FLIGHTS = 5;  // flights for the verdict, the benchmark's included
constexpr double EZEIZA_LAT = -34.8222;
constexpr double EZEIZA_LON = -58.5358;

struct Times {
  std::vector<double> steady_us;
  std::vector<double> refresh_us;
  std::vector<double> step_us;
  std::vector<double> follow_us;
};

double percentile(std::vector<double> v, int pct) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(pct) / 100)];
}

Times fly(const std::shared_ptr<responder::AtcResponder>& r) {
  Times t;
  asio::io_context io;  // never run: nothing is said without a voice
  auto state = avrel::bench::silent_instructor(r, io, AVREL_DEFAULT_ASSETS);
  if (!state) return t;
  {
    auto guard = r->state.lock();
    if (guard && (*guard)->aerodrome) {
      (*guard)->aerodrome->controller.open_procedures["ifr-clearance"] = {{"altitude", "3000"}, {"sid", "SID1"}};
    }
  }
  avrel::bench::SimFlight flight(EZEIZA_LAT, EZEIZA_LON, 66.0, 36'000.0);
  avrel::common::logging::Capture quiet;
  for (int i = 0; i < SAMPLES; ++i) {
    const avrel::ipc::SimState sim = flight.next();
    auto snapshot = avrel::core::voice::flight_snapshot_of(avrel::core::samples::flight_picture(sim));
    const auto t0 = std::chrono::steady_clock::now();
    responder::follow_sim_state(*r, std::move(snapshot));
    const auto t1 = std::chrono::steady_clock::now();
    instructor::on_sample(*state, sim);
    const auto t2 = std::chrono::steady_clock::now();
    const double step = std::chrono::duration<double, std::micro>(t2 - t1).count();
    t.follow_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    t.step_us.push_back(step);
    (i % 5 == 0 ? t.refresh_us : t.steady_us).push_back(step);
    if (i % 1000 == 0) quiet.clear();
  }
  return t;
}

std::shared_ptr<responder::AtcResponder>& world() {
  static std::shared_ptr<responder::AtcResponder> r = [] {
    avrel::common::logging::Capture quiet;
    return std::shared_ptr<responder::AtcResponder>(avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA));
  }();
  return r;
}

Times* last_times = nullptr;

void BM_StepBesideFollowSimState(benchmark::State& state) {
  auto& r = world();
  if (!r) {
    state.SkipWithError("the real data is absent");
    return;
  }
  static Times times;
  for (auto _ : state) {
    times = fly(r);
  }
  last_times = &times;
  state.counters["steady_p99_us"] = percentile(times.steady_us, 99);
  state.counters["refresh_p50_us"] = percentile(times.refresh_us, 50);
  state.counters["refresh_p99_us"] = percentile(times.refresh_us, 99);
  state.counters["step_p99_us"] = percentile(times.step_us, 99);
  state.counters["follow_p99_us"] = percentile(times.follow_us, 99);
}
BENCHMARK(BM_StepBesideFollowSimState)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  if (last_times == nullptr || last_times->step_us.empty()) return 1;
  const double step = percentile(last_times->step_us, 99);
  const double follow = percentile(last_times->follow_us, 99);
  // The step beside the update is judged on whole flights: the benchmark's
  // and more flown afresh, each its two sides in turn on the same samples, a
  // p99 ratio per flight and the median of those the verdict, so one flight's
  // burst of load does not decide it.
  std::vector<double> step_p99{step};
  std::vector<double> follow_p99{follow};
  for (int flight = 1; flight < FLIGHTS; ++flight) {
    const Times flown = fly(world());
    step_p99.push_back(percentile(flown.step_us, 99));
    follow_p99.push_back(percentile(flown.follow_us, 99));
  }
  const auto flights = avrel::bench::judge_pairs(step_p99, follow_p99);
  fmt::print("on_sample p99 {:.2f} us (steady {:.2f}, refresh {:.2f}) beside follow_sim_state p99 {:.2f} us at SAEZ: "
             "{:.2f}x ({}; the benchmark's flight {:.2f}x; goal: within twice the update and under 1000 us)\n",
             step, percentile(last_times->steady_us, 99), percentile(last_times->refresh_us, 99), follow, flights.ratio,
             avrel::bench::pairs_note(flights, "flights"), step / follow);
  return flights.pairs > 0 && flights.ratio <= 2.0 && step < 1000.0 ? 0 : 1;
}
