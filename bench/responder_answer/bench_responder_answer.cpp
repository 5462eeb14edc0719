// A taxi request at the real aerodrome with the largest taxi network, from
// the transcript to the rendered answer, beside the answer ladder alone and
// the aerodrome controller's decision alone. Each run reports the median and
// p99 of the single-call times; the goal for the whole call is under 5 ms.

#include <avrel/atc/ground.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/stt/normalise.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../support/real_responder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"
#include <cstdio>

namespace {

namespace responder = avrel::core::responder;

// In microseconds, the unit of the p99_us counter it is compared with: 5000 us is 5 ms. The
// comparison is strict, so a p99 of exactly 5000 misses the goal.
constexpr double GOAL_US = 5000.0;

// A null r marks a world that could not be loaded, and timed() tests it before any use. The
// position is that of the chosen stand, in degrees.
struct World {
  std::unique_ptr<responder::AtcResponder> r;
  avrel::phraseology::Catalog catalog;
  std::string ident;
  std::string stand;
  double lat = 0.0;
  double lon = 0.0;
};

// Built on the first call and then shared by the three benchmarks, so the load and the search over
// the index are paid once, outside the timed steps.
World& world() {
  static World w = [] {
    World out;
    avrel::common::logging::Capture quiet;
    auto loaded = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
    if (!loaded || !out.catalog.load_dir(AVREL_PHRASE_CORPUS)) {
      return out;
    }
    // Handed over only after the phrase corpus has loaded too, so a null r covers either one being
    // absent.
    out.r = std::move(loaded);
    std::size_t best = 0;
    for (const auto& e : out.r->airport_index.entries) {
      // Tested on the index entry first, so an aerodrome's full record is asked for only when the
      // entry could be chosen.
      if (!e.has_taxi_network || !e.reference) {
        continue;
      }
      auto a = responder::aerodrome_by_ident(*out.r, e.ident);
      // Ties keep the earlier aerodrome, and one without taxi nodes is never chosen because best
      // starts at 0.
      if (!a || a->taxi_nodes.size() <= best) {
        continue;
      }
      // A stand with a one-word name the pilot can say.
      for (const auto& s : a->start_locations) {
        if (s.name && !s.name->empty() && s.name->find(' ') == std::string::npos) {
          // Raised only once a usable stand is found. An aerodrome with 900 nodes whose stands are
          // all named like "Gate 12" leaves best at, say, 400, so one with 500 nodes can still
          // win.
          best = a->taxi_nodes.size();
          out.ident = e.ident;
          out.stand = *s.name;
          out.lat = s.lat;
          out.lon = s.lon;
          break;
        }
      }
    }
    fmt::print("aerodrome {} with {} taxi nodes, parked at {}\n", out.ident, best, out.stand);
    return out;
  }();
  return w;
}

// Parked at the stand, tuned to the aerodrome's ground frequency.
bool park(World& w) {
  responder::FlightSnapshot s;
  s.position = responder::SnapshotPosition{w.lat, w.lon};
  s.wind = responder::SnapshotWind{160.0, 8.0};
  s.zulu_time_s = 36000.0;
  s.on_ground = true;
  s.callsign = "N172SP";
  s.icao_type = "C172";
  s.qnh_hpa = 1013;
  responder::follow_sim_state(*w.r, s);
  // Locked after follow_sim_state has returned, because the aerodrome is read from the state that
  // call has updated. The guard ends with this function, before a timed step takes the lock
  // itself.
  auto guard = w.r->state.lock();
  if (!guard || !(*guard)->aerodrome) {
    return false;
  }
  // The frequency comes from the aerodrome now in the state, so it can't be put in the snapshot
  // beforehand. Without a ground frequency COM1 is left as it was and parking still succeeds.
  if (const auto* g = (*guard)->aerodrome->controller.aerodrome.frequency_of_kind(avrel::navdata::FrequencyKind::ground)) {
    (*guard)->sim->com1_khz = static_cast<std::int32_t>(g->khz);
  }
  return true;
}

// The callsign is worded as a transcript, unlike the snapshot's "N172SP", so the normaliser has
// work to do. Stand A12 gives "Ground, November 172SP, at stand A12, request taxi".
std::string transcript(const World& w) { return "Ground, November 172SP, at stand " + w.stand + ", request taxi"; }

// Parks the aircraft once per run, then times each call of step separately, since a median and a
// p99 need the single times and not the library's mean. What step returns goes to DoNotOptimize so
// that its work is not removed.
template <class Step>
void timed(benchmark::State& state, Step&& step) {
  World& w = world();
  if (!w.r || !park(w)) {
    state.SkipWithError("the real data or the phrase corpus is absent");
    return;
  }
  avrel::common::logging::Capture quiet;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(step(w));
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    // Drops the captured log lines so they don't pile up over the run. It comes after t1, so its
    // cost is in none of the collected times.
    if (us.size() % 200 == 0) {
      quiet.clear();
    }
  }
  avrel::bench::report_median_p99(state, us);
  if (!us.empty()) {
    state.counters["goal_us"] = GOAL_US;
  }
}

// Transcript to rendered text: what the pilot waits for before the voice.
void BM_TranscriptToText(benchmark::State& state) {
  // Written only when a step gets as far as rendering, and set empty by a failed render. Empty
  // after the run therefore means that no usable text came out.
  std::string last;
  timed(state, [&](World& w) {
    // The same vocabulary serves the normaliser and, through its callsign, the classifier. If it
    // can't be had, an empty one is used and the call goes on.
    const auto vocabulary = responder::vocabulary(*w.r).value_or(responder::Vocabulary{});
    const auto text =
        avrel::stt::normalise::normalise_transcript(transcript(w), avrel::tts::Language::English, vocabulary).text;
    const auto intent = avrel::llm::rules::classify_fast_path(text, false, vocabulary.callsign);
    if (!intent) {
      return std::size_t{0};
    }
    const auto answer = responder::answer_call(*w.r, *intent, text);
    if (!answer) {
      return std::size_t{0};
    }
    const auto region = responder::phraseology_region(*w.r).value_or("_base");
    const auto* entry = w.catalog.lookup(answer->template_id, "en", "ICAO", region);
    if (entry == nullptr) {
      return std::size_t{0};
    }
    const auto rendered = avrel::phraseology::template_::render(
        entry->pick_variant(0.0F, {"established"}),
        avrel::phraseology::SlotMap(answer->slots.begin(), answer->slots.end()));
    last = rendered.value_or(std::string());
    return last.size();
  });
  if (last.empty()) {
    state.SkipWithError("the call was not answered with a rendered text");
  } else {
    fmt::print("answer: {}\n", last);
  }
}

// The ladder alone, on an already classified call.
void BM_AnswerCallOnly(benchmark::State& state) {
  // Built once outside the timed step, so neither normalising nor classifying counts in this
  // figure.
  const avrel::llm::Intent intent = avrel::llm::RequestTaxi{.callsign = avrel::llm::TextSlot{"N172SP", 0.9F}, .runway = {}};
  timed(state, [&](World& w) {
    const std::string text = "ground N172SP at stand " + w.stand + " request taxi";
    return responder::answer_call(*w.r, intent, text).has_value();
  });
}

// The peer: the aerodrome controller's decision for the same call.
void BM_DecideOnly(benchmark::State& state) {
  const avrel::llm::Intent intent = avrel::llm::RequestTaxi{.callsign = avrel::llm::TextSlot{"N172SP", 0.9F}, .runway = {}};
  timed(state, [&](World& w) {
    // The lock is held through the decision because the controller passed to it lives inside the
    // guarded state. Taking the lock is part of the measured time.
    auto guard = w.r->state.lock();
    if (!guard || !(*guard)->aerodrome) {
      return false;
    }
    return avrel::atc::ground::decide((*guard)->aerodrome->controller, intent, w.lat, w.lon, "N172SP", 0,
                                      "request taxi")
        .has_value();
  });
}

// The count is fixed so that the p99 rests on a known number of samples: of 2000, about 20 lie
// above it.
BENCHMARK(BM_TranscriptToText)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerCallOnly)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecideOnly)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  // Without the counter, as when a filter leaves this benchmark out, nothing is printed or judged
  // here.
  if (const auto p99 = reporter.counter("BM_TranscriptToText", "p99_us")) {
    std::printf("\ntranscript to rendered text: p99 %.1f us (goal: under %.0f us) — %s\n", *p99, GOAL_US,
                verdicts.judge(*p99 < GOAL_US));
  }
  return verdicts.exit_code();
}
