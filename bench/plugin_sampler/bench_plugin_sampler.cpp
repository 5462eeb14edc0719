// The sampler flight loop's own cost per frame inside the fake host, beside the
// 1 ms budget it measures itself against. Every measured frame takes a sample
// (the every-sample reads, and the once-a-second refresh on every fifth), so
// this is the loop's expensive frame, not its idle one. Allocations inside the
// frame are counted through the global operator new; the goal is none.
//
// Goals: median <= 2 % of the budget (20 us), p99 <= 10 % (100 us), 0 allocations.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/plugin.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>
#include "../support/verdict.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace avrel::plugin;
using avrel::fake_xplane::FakeHost;

// The hand-off the link client makes on the main thread: a copy into its slot.
class SlotLink final : public LinkPort {
 public:
  simdata::SimSample slot;
  void start(const std::string&, const std::string&, int, int) override {}
  bool stop() override { return false; }
  ConnectionState state() const override { return ConnectionState::connected; }
  bool offer_state(const simdata::SimSample& s, std::string_view, std::string_view) override {
    slot = s;
    return true;
  }
  bool offer_plan(const simdata::NavigatorPlanRecord&) override { return true; }
  bool queue_ptt(const PttEvent&) override { return true; }
  bool take_sim_work(std::vector<SimWorkItem>&) override { return false; }
  bool update_available() const override { return false; }
  bool visual_debug() const override { return false; }
  std::string core_version() const override { return {}; }
  std::string last_error() const override { return {}; }
  std::uint64_t dropped_samples() const override { return 0; }
  std::uint64_t dropped_events() const override { return 0; }
};

struct Rig {
  DetachedSidecar sidecar;
  SlotLink link;
  SilentRadioAudio audio;
  NoWindows ui;
  Plugin plugin{{&sidecar, &link, &audio, &ui}};

  Rig() {
    FakeHost& host = FakeHost::get();
    host.reset();
    // A heavier aircraft than the default: four engines and a full TCAS picture.
    host.set_int("sim/aircraft/engine/acf_num_engines", 4);
    std::vector<float> lat(64), lon(64), ele(64), vs(64);
    std::vector<int> ids(64);
    for (int i = 0; i < 64; ++i) {
      lat[i] = 47.0F + 0.01F * i;
      lon[i] = 8.0F;
      ele[i] = 1000.0F;
      ids[i] = 1000 + i;
    }
    host.set_floats("sim/cockpit2/tcas/targets/position/lat", lat);
    host.set_floats("sim/cockpit2/tcas/targets/position/lon", lon);
    host.set_floats("sim/cockpit2/tcas/targets/position/ele", ele);
    host.set_floats("sim/cockpit2/tcas/targets/position/vertical_speed", vs);
    host.set_ints("sim/cockpit2/tcas/targets/modeS_id", ids);
    char a[256], b[256], c[256];
    plugin.start(a, b, c);
    plugin.enable();
    host::set_clock(nullptr);  // measure on the steady clock, not the host's virtual one
  }
  ~Rig() { plugin.disable(); }
};

Rig& rig() {
  static Rig r;
  return r;
}

struct Figures {
  double median_us = 0, p99_us = 0, allocations_per_frame = 0;
};
Figures g_figures;

void BM_SamplerFrame(benchmark::State& state) {
  Rig& r = rig();
  std::vector<double> us;
  us.reserve(1'000'000);
  std::uint64_t frames = 0;
  g_allocations = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    g_counting = true;
    r.plugin.sample_flight_loop(0.2F);  // every call samples
    g_counting = false;
    const auto t1 = std::chrono::steady_clock::now();
    if (us.size() < us.capacity()) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    ++frames;
  }
  std::sort(us.begin(), us.end());
  g_figures.median_us = us[us.size() / 2];
  g_figures.p99_us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  g_figures.allocations_per_frame = static_cast<double>(g_allocations.load()) / static_cast<double>(frames);
  state.counters["median_us"] = g_figures.median_us;
  state.counters["p99_us"] = g_figures.p99_us;
  state.counters["median_budget_pct"] = g_figures.median_us / 10.0;
  state.counters["p99_budget_pct"] = g_figures.p99_us / 10.0;
  state.counters["allocs_per_frame"] = g_figures.allocations_per_frame;
}
BENCHMARK(BM_SamplerFrame)->MinTime(1.0);

// A frame between samples: only the playback checks.
void BM_FrameBetweenSamples(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    r.plugin.sample_flight_loop(0.0F);
  }
}
BENCHMARK(BM_FrameBetweenSamples);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_figures.median_us <= 0.0) return 0;  // filtered to other benchmarks
  avrel::bench::Verdicts verdicts;
  std::printf("\nsampler frame against its 1 ms budget:\n");
  std::printf("  median %.2f us = %.2f %% of the budget (goal <= 2 %%) — %s\n", g_figures.median_us,
              g_figures.median_us / 10.0, verdicts.judge(g_figures.median_us / 10.0 <= 2.0));
  std::printf("  p99    %.2f us = %.2f %% of the budget (goal <= 10 %%) — %s\n", g_figures.p99_us,
              g_figures.p99_us / 10.0, verdicts.judge(g_figures.p99_us / 10.0 <= 10.0));
  std::printf("  allocations per frame %.3f (goal 0) — %s\n", g_figures.allocations_per_frame,
              verdicts.judge(g_figures.allocations_per_frame == 0.0));
  return verdicts.exit_code();
}
