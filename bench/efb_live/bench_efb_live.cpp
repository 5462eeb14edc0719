// The live link's cost per simulator state and per report. Every state the
// plug-in sends is folded into the live snapshot and the transit runs'
// sample; beside it, decoding the State frame that brought it (goal: the
// fold at most as long as the decode). Every report is built within its
// 32000-byte cap; at worst (20 long lines, 50 long acknowledgements, 63
// traffic targets) beside writing the final report's JSON once (goal: at
// most 3 times as long).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/efb_live/live_state.hpp"
#include "avrel/ipc/codec.hpp"
#include "collect_times.hpp"
#include "state_forms.hpp"
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"

namespace {

namespace efb_live = avrel::core::efb_live;
namespace live = avrel::efb::live;
using Bytes = std::vector<std::uint8_t>;

const avrel::ipc::SimState& rich_state() {
  static const avrel::ipc::SimState s = avrel::ipc::test::sample_state(63);
  return s;
}

const Bytes& state_frame() {
  static const Bytes frame = avrel::ipc::test::plugin_state_frame(rich_state());
  return frame;
}

void BM_RecordAndSampleState(benchmark::State& st) {
  auto state = efb_live::new_live_state();
  avrel::core::efb::TransitState transit;
  auto s = rich_state();
  float t = 5'423.5F;
  for (auto _ : st) {
    // The heading and flight time move on, so the turn rate is measured.
    t += 0.2F;
    s.position.flight_time_sec = t;
    s.position.heading_true_deg += 0.5F;
    efb_live::record_state(*state, s);
    efb_live::sample_state(transit, s, 1'772'000'000'000ULL);
  }
  benchmark::DoNotOptimize(efb_live::latest_snapshot(*state));
}

void BM_DecodeStateFrame(benchmark::State& st) {
  const Bytes& frame = state_frame();
  for (auto _ : st) {
    auto out = avrel::ipc::codec::decode_frame(frame);
    if (!out || !out->has_value()) {
      st.SkipWithError("the State frame does not decode");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}

// Three-byte characters: each item stays large in bytes after its cut.
std::string euros(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\u20ac";
  return out;
}

const live::LiveSnapshot& snapshot() {
  static const live::LiveSnapshot s = live::snapshot_of(rich_state(), 1.5);
  return s;
}

const live::ReportInputs& worst_inputs() {
  static const live::ReportInputs in = [] {
    live::ReportInputs r;
    r.session_id = "20260225-061320-4f2a";
    r.language = "es";
    r.now_ms = 1'772'000'000'000ULL;
    r.aerodrome = std::make_pair(std::string("SABE"), std::string("13"));
    r.station = "Aeroparque Tower";
    r.procedure = live::LiveProcedure{"holding", "AEP", 130, std::nullopt, std::nullopt};
    for (int i = 0; i < 20; ++i) {
      r.transcript.push_back(live::transcript_line(r.now_ms - 20000 + 1000 * static_cast<std::uint64_t>(i),
                                                   avrel::efb::LineSpeaker::atc, std::string("Aeroparque Tower"),
                                                   euros(240)));
    }
    for (int i = 0; i < 50; ++i) {
      r.acks.push_back(live::ack_refused("cmd-" + std::to_string(20000000 + i), r.now_ms, "invalid", euros(200)));
    }
    return r;
  }();
  return in;
}

// The live task hands its copies over: they are made outside the timing.
struct ReportCopies {
  live::LiveSnapshot snapshot;
  live::ReportInputs inputs;
};

ReportCopies report_copies() { return {snapshot(), worst_inputs()}; }

void build_capped(ReportCopies&& copies) {
  auto report = live::build_report(std::move(copies.snapshot), std::move(copies.inputs));
  benchmark::DoNotOptimize(report.inputs.acks.data());
}

void write_final(const live::LiveReport& report) {
  auto text = live::write_live_report(report);
  benchmark::DoNotOptimize(text.data());
}

void BM_BuildCappedReport(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    ReportCopies copies = report_copies();
    st.ResumeTiming();
    build_capped(std::move(copies));
  }
}

void BM_WriteFinalReport(benchmark::State& st) {
  const auto report = live::build_report(snapshot(), worst_inputs());
  for (auto _ : st) write_final(report);
}

BENCHMARK(BM_RecordAndSampleState);
BENCHMARK(BM_DecodeStateFrame);
BENCHMARK(BM_BuildCappedReport);
BENCHMARK(BM_WriteFinalReport);

}  // namespace

int main(int argc, char** argv) {
  const auto report = live::build_report(snapshot(), worst_inputs());
  fmt::print("State frame: {} bytes; worst report: {} lines and {} acknowledgements kept, {} bytes\n",
             state_frame().size(), report.inputs.transcript.size(), report.inputs.acks.size(),
             live::write_live_report(report).size());
  avrel::bench::CollectTimes times;
  if (!avrel::bench::run_benchmarks(argc, argv, times)) return 1;
  auto ratio = [&](const char* a, const char* b) { return times.cpu.at(a) / times.cpu.at(b); };
  avrel::bench::Verdicts verdicts;
  if (times.cpu.contains("BM_RecordAndSampleState") && times.cpu.contains("BM_DecodeStateFrame")) {
    const double r = ratio("BM_RecordAndSampleState", "BM_DecodeStateFrame");
    fmt::print("per state: the fold {:.2f}x the decode (goal at most 1x) — {}\n", r, verdicts.judge(r <= 1.0));
  }
  if (times.cpu.contains("BM_BuildCappedReport") && times.cpu.contains("BM_WriteFinalReport")) {
    // Judged on back-to-back pairs of the two, one call a side so the copies
    // the build takes are made between the calls, untimed: run one after the
    // other, they meet different loads.
    const double alone = ratio("BM_BuildCappedReport", "BM_WriteFinalReport");
    const auto final_report = live::build_report(snapshot(), worst_inputs());
    ReportCopies copies = report_copies();
    const auto p = avrel::bench::paired(
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) build_capped(std::move(copies));
        },
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) write_final(final_report);
        },
        {.batch_ms = 0.0},
        [&](bool build) {
          if (build) copies = report_copies();
        });
    fmt::print(
        "per report: the capped build {:.2f}x writing it once ({}; the benchmarks alone {:.2f}x; goal at most "
        "3x) — {}\n",
        p.ratio, avrel::bench::pairs_note(p), alone, verdicts.judge(p.pairs > 0 && p.ratio <= 3.0));
  }
  return verdicts.exit_code();
}
