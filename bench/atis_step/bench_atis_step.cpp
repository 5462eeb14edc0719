// One ATIS step (tuned list, station search, wanted list, broadcast decision,
// all under the state's lock) over 400 stations around Kennedy, beside
// station::atis_on_frequency over the same list: the goal is at most 3x.
// And a prepared 120 s recording queued to the plug-in by the broadcast task
// (the report, the rotated loop, AtisStart, chunks, AtisEnd), beside
// audio::radio::send_transmission of the same samples on the same queue:
// the goal is at most 1.2x.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <asio/io_context.hpp>

#include <avrel/atc/station.hpp>
#include <avrel/audio/radio.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/atis/atis.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/ipc/simstate.hpp>

#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"
#include "../support/real_responder.hpp"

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

// The ATIS state tuned to the centre station, its list standing.
struct StepRig {
  asio::io_context io;  // never run: the step's spawns wait, as they would behind a busy runtime
  common::ManualClock clock;
  std::shared_ptr<core::atis::AtisState> state =
      core::atis::new_state({nullptr, nullptr, nullptr, nullptr, io.get_executor(), nullptr, &clock});
  ipc::SimState sample = tuned_sample();

  StepRig() {
    (void)state->broadcast.with([&](core::atis::BroadcastState& b) {
      b.stations = stations();
      b.lookup_running = true;  // no look-up: the list stands
    });
    core::atis::on_sample(state, sample);  // the tuning event and the first start, once
  }
  void step() { core::atis::on_sample(state, sample); }
};

// One station search over the same list.
struct SearchRig {
  std::shared_ptr<const std::vector<atc::AtisStation>> list = stations();
  std::vector<atc::TunedEntry> tuned = {{127'800, "com1"}};

  void search() {
    auto found = atc::station::atis_on_frequency(*list, tuned, kLat, kLon);
    benchmark::DoNotOptimize(found);
  }
};

void BM_AtisOnSample(benchmark::State& bs) {
  StepRig rig;
  for (auto _ : bs) rig.step();
}
BENCHMARK(BM_AtisOnSample);

void BM_AtisOnFrequency(benchmark::State& bs) {
  SearchRig rig;
  for (auto _ : bs) rig.search();
}
BENCHMARK(BM_AtisOnFrequency);

// ---- queuing a recording --------------------------------------------------------

constexpr std::string_view kText = "Ezeiza information alfa.";
constexpr std::size_t kRecordingSamples = 120 * core::atis::SAMPLE_RATE;  // the longest accepted

// The render the recording was made from, and nothing to synthesise: the
// recording is already prepared.
class PreparedServices final : public core::atis::AtisServices {
 public:
  std::expected<std::string, std::string> render(const atc::ControllerResponse&) override { return std::string(kText); }
  core::atis::RecordingVoice voice_for(std::string_view) override { return {}; }
  std::optional<std::vector<float>> cached_phrase(std::string_view) override { return std::nullopt; }
  void cache_phrase(std::string, std::span<const float>) override {}
  asio::awaitable<std::expected<core::atis::SentenceResult, std::string>> sentence(std::string, core::atis::RecordingVoice,
                                                                                  std::string) override {
    co_return std::unexpected(std::string("nothing is synthesised here"));
  }
  bool has_efb() const override { return false; }
  core::atis::EfbAtisLists efb_frequencies(std::string_view) override { return {}; }
};

// The plug-in's side of the link: every message taken into one queue.
struct Queue {
  std::vector<ipc::CoreToPlugin> messages;
  audio::PluginSender sender() {
    return [this](ipc::CoreToPlugin& m) {
      messages.push_back(std::move(m));
      return audio::SendOutcome::Sent;
    };
  }
};

struct QueueRig {
  asio::io_context io;
  common::ManualClock clock;
  std::shared_ptr<core::responder::AtcResponder> responder;
  std::shared_ptr<audio::RadioShared> radio = std::make_shared<audio::RadioShared>(clock);
  std::shared_ptr<core::atis::AtisState> state;
  std::shared_ptr<const std::vector<float>> samples;
  Queue queue;
  std::string ident = "SAEZ";

  QueueRig() {
    common::logging::Capture quiet;
    responder = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
    if (!responder) return;
    // The aerodrome's weather as the simulator gives it, so that the report states a QNH.
    core::responder::FlightSnapshot s;
    s.position = core::responder::SnapshotPosition{-34.8222, -58.5358};
    s.qnh_hpa = 1013;
    s.altimeter_inhg_hundredths = 2992;
    s.wind = core::responder::SnapshotWind{130.0, 6.0};
    s.visibility_m = 9999;
    s.temperature_c = 12;
    s.dewpoint_c = 8;
    s.zulu_time_s = 43'200.0;
    s.on_ground = true;
    core::responder::follow_sim_state(*responder, s);
    radio->attach_plugin(queue.sender());
    state = core::atis::new_state({responder, std::make_shared<PreparedServices>(), radio, nullptr, io.get_executor(),
                                   nullptr, &clock});
    std::vector<float> tone(kRecordingSamples);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4F * static_cast<float>((i % 240) < 120 ? 1 : -1);
    samples = std::make_shared<const std::vector<float>>(std::move(tone));
    (void)state->recordings.with([&](auto& recordings) {
      recordings[ident] = core::atis::AtisRecording{std::string(kText), "atis", samples, 43'000.0, 'A'};
    });
  }

  // One broadcast of the prepared recording, from its decision to AtisEnd.
  void broadcast() {
    std::uint64_t generation = 0;
    (void)state->broadcast.with([&](core::atis::BroadcastState& b) {
      ++b.generation;
      generation = b.generation;
      b.on_air.reset();
      b.candidate = atc::atis::Heard{ident, "com1"};
      b.simulator_time = 43'250.0;  // 250 s into the loop
    });
    core::runtime::spawn(io.get_executor(), core::atis::broadcast_task(state, ident, "com1", generation, 0));
    io.restart();
    io.run();
  }

  void transmission() {
    auto link = queue.sender();
    core::runtime::spawn(io.get_executor(), [](const std::vector<float>& pcm, audio::PluginSender l,
                                               common::Clock& c) -> asio::awaitable<void> {
      (void)co_await audio::radio::send_transmission(pcm, ipc::PttChannel::Com1, l, c);
    }(*samples, link, clock));
    io.restart();
    io.run();
  }
};

QueueRig& queue_rig() {
  static QueueRig rig;
  return rig;
}

void BM_AtisBroadcastQueued(benchmark::State& bs) {
  QueueRig& rig = queue_rig();
  if (!rig.responder) {
    bs.SkipWithError("the real data is absent");
    return;
  }
  common::logging::Capture quiet;
  for (auto _ : bs) {
    rig.broadcast();
    bs.PauseTiming();
    if (rig.queue.messages.size() != 2 + (kRecordingSamples + 48'000 + 4'799) / 4'800) {
      bs.SkipWithError("the broadcast did not reach the queue whole");
      break;
    }
    rig.queue.messages.clear();
    quiet.clear();
    bs.ResumeTiming();
  }
}
BENCHMARK(BM_AtisBroadcastQueued)->Unit(benchmark::kMillisecond);

void BM_SendTransmissionQueued(benchmark::State& bs) {
  QueueRig& rig = queue_rig();
  if (!rig.responder) {
    bs.SkipWithError("the real data is absent");
    return;
  }
  for (auto _ : bs) {
    rig.transmission();
    bs.PauseTiming();
    rig.queue.messages.clear();
    bs.ResumeTiming();
  }
}
BENCHMARK(BM_SendTransmissionQueued)->Unit(benchmark::kMillisecond);

// ---- the two side by side ---------------------------------------------------

// The broadcast beside send_transmission on back-to-back pairs of one call
// each, the order swapped every pair; the queue is emptied and the broadcast
// checked whole between the calls, untimed.
std::optional<avrel::bench::Paired> queued_pairs(QueueRig& rig) {
  const std::size_t whole = 2 + (kRecordingSamples + 48'000 + 4'799) / 4'800;
  common::logging::Capture quiet;
  bool all_whole = true;
  const auto p = avrel::bench::paired(
      [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) rig.broadcast();
      },
      [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) rig.transmission();
      },
      {.pairs = 15, .batch_ms = 0.0},
      [&](bool broadcast) {
        if (broadcast && rig.queue.messages.size() != whole) all_whole = false;
        rig.queue.messages.clear();
        quiet.clear();
      });
  if (!all_whole) return std::nullopt;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  bool met = true;
  // Both sides run on the measuring thread alone: its CPU time is the work
  // done, the wall time also holds what a loaded machine took away.
  const auto ratio = [&](const char* a, const char* b) -> std::optional<double> {
    if (!reporter.cpu.contains(a) || !reporter.cpu.contains(b) || reporter.cpu.at(b) <= 0.0) return std::nullopt;
    return reporter.cpu.at(a) / reporter.cpu.at(b);
  };
  const auto wall = [&](const char* a, const char* b) { return reporter.real.at(a) / reporter.real.at(b); };
  if (const auto r = ratio("BM_AtisOnSample", "BM_AtisOnFrequency")) {
    // Judged on back-to-back pairs of the two: run one after the other, they
    // meet different loads.
    StepRig step;
    SearchRig search;
    const auto p = avrel::bench::paired(
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) step.step();
        },
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) search.search();
        });
    fmt::print("ATIS step {:.0f} ns beside one station search over the same 400 stations {:.0f} ns: {:.2f}x "
               "({}; the benchmarks alone {:.2f}x, wall {:.2f}x; goal: at most 3x)\n",
               p.a_ns, p.b_ns, p.ratio, avrel::bench::pairs_note(p), *r, wall("BM_AtisOnSample", "BM_AtisOnFrequency"));
    met = met && p.ratio <= 3.0;
  }
  // The queued recording is judged on its hand-timed pairs (see queued_pairs),
  // once the benchmarks of the pair have run.
  if (reporter.cpu.contains("BM_AtisBroadcastQueued") && reporter.cpu.contains("BM_SendTransmissionQueued")) {
    if (const auto p = queued_pairs(queue_rig())) {
      fmt::print("a 120 s recording queued {:.2f} ms beside send_transmission of it on the same queue {:.2f} ms: "
                 "{:.2f}x ({}; the benchmarks alone {:.2f}x; goal: at most 1.2x)\n",
                 p->a_ns / 1e6, p->b_ns / 1e6, p->ratio, avrel::bench::pairs_note(*p),
                 *ratio("BM_AtisBroadcastQueued", "BM_SendTransmissionQueued"));
      met = met && p->ratio <= 1.2;
    } else {
      fmt::print("a 120 s recording queued: the broadcast did not reach the queue whole\n");
      met = false;
    }
  }
  return met ? 0 : 1;
}
