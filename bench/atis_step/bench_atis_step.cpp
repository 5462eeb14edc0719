// One ATIS step (tuned list, station search, wanted list, broadcast decision,
// all under the state's lock) over 400 stations around Kennedy, beside
// station::atis_on_frequency over the same list: the goal is at most 3x.
#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <avrel/atc/station.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/core/atis/atis.hpp>
#include <avrel/ipc/simstate.hpp>

namespace {

using namespace avrel;

constexpr double kLat = 40.6398;
constexpr double kLon = -73.7789;

// A 20 x 20 grid of stations 0.05 degrees apart, each on its own channel;
// the one at the centre carries the tuned 127.800.
std::shared_ptr<const std::vector<atc::AtisStation>> stations() {
  auto list = std::make_shared<std::vector<atc::AtisStation>>();
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      atc::AtisStation s;
      s.name = "K" + std::to_string(i * 20 + j);
      s.lat = kLat + (i - 10) * 0.05;
      s.lon = kLon + (j - 10) * 0.05;
      s.frequencies_khz = {i == 10 && j == 10 ? 127'800U : 118'000U + static_cast<std::uint32_t>(i * 20 + j) * 25U};
      list->push_back(std::move(s));
    }
  }
  return list;
}

ipc::SimState tuned_sample() {
  ipc::SimState s;
  s.position.latitude_deg = kLat;
  s.position.longitude_deg = kLon;
  s.radios.com1_hz = 127'800'000;
  s.radios.com1_standby_hz = 121'900'000;
  s.zulu_time_sec = 43'200.0F;
  return s;
}

void BM_AtisOnSample(benchmark::State& bs) {
  asio::io_context io;  // never run: the step's spawns wait, as they would behind a busy runtime
  common::ManualClock clock;
  auto state = core::atis::new_state({nullptr, nullptr, nullptr, nullptr, io.get_executor(), nullptr, &clock});
  (void)state->broadcast.with([&](core::atis::BroadcastState& b) {
    b.stations = stations();
    b.lookup_running = true;  // no look-up: the list stands
  });
  const auto sample = tuned_sample();
  core::atis::on_sample(state, sample);  // the tuning event and the first start, once
  for (auto _ : bs) {
    core::atis::on_sample(state, sample);
  }
}
BENCHMARK(BM_AtisOnSample);

void BM_AtisOnFrequency(benchmark::State& bs) {
  const auto list = stations();
  const std::vector<atc::TunedEntry> tuned = {{127'800, "com1"}};
  for (auto _ : bs) {
    auto found = atc::station::atis_on_frequency(*list, tuned, kLat, kLon);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_AtisOnFrequency);

}  // namespace

BENCHMARK_MAIN();
