// A transit run's first call at San Fernando on the real data: the pilot's
// request starts the armed run, its clearance step is given, rendered and
// combined into the answer; beside the responder's answer to a radio check
// (goal: at most twice as long). And a report of a running run with 600
// transcript lines, which holds the run lock only to copy the run, beside
// encoding the same run once (goal: at most a fifth of it). Each reports the
// median and p99 of single-call times.

#include <avrel/common/clock.hpp>
#include <avrel/common/json/reader.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/transit/transit.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/efb/client.hpp>
#include <avrel/efb/transit_plan.hpp>
#include <avrel/efb/transit_run.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../support/real_responder.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"
#include <optional>
#include <cstdio>

namespace {

namespace responder = avrel::core::responder;
namespace transit = avrel::core::transit;
namespace tr = avrel::efb::transit_run;

// Parsed once, in world(). If the text or the plan is refused, World::plan stays empty and the
// benchmarks that need it are skipped. long_run() names the same plan id.
constexpr const char* kPlan = R"({"id": "tp-sadf-novice", "name": "San Fernando circuit",
    "departure": "SADF", "destination": "SADF",
    "steps": [{"id": "st-clearance", "action": {"kind": "clearance", "limit": "SADF", "squawk": "4521"}},
              {"id": "st-qnh", "action": {"kind": "command", "command": {"kind": "qnh"}}, "completion": "report"}]})";

// What the benchmarks share. An empty r, state or plan means that the set-up stopped before it, so
// each benchmark looks at the ones it uses before it starts.
struct World {
  std::shared_ptr<responder::AtcResponder> r;
  std::shared_ptr<avrel::phraseology::Catalog> catalog = std::make_shared<avrel::phraseology::Catalog>();
  std::shared_ptr<avrel::core::efb::TransitState> state;
  std::optional<avrel::efb::transit_plan::TransitPlan> plan;
  std::shared_ptr<avrel::common::ManualClock> clock = std::make_shared<avrel::common::ManualClock>();
};

// Built on the first call and kept for the whole process, a failed build included. Every early
// return hands back what is ready so far: without the data or the phrases, r, state and plan are
// all empty.
World& world() {
  static World w = [] {
    World out;
    avrel::common::logging::Capture quiet;
    auto loaded = avrel::bench::load_real_responder(AVREL_DEFAULT_REALDATA);
    if (!loaded || !out.catalog->load_dir(AVREL_PHRASE_CORPUS)) return out;
    out.r = std::move(loaded);
    responder::FlightSnapshot s;
    // The aircraft stands on the ground at San Fernando, under the callsign spoken in both timed
    // calls. The snapshot is given once, so the calls are answered from the same situation.
    s.position = responder::SnapshotPosition{-34.45148, -58.591351};
    s.wind = responder::SnapshotWind{160.0, 8.0};
    s.zulu_time_s = 36000.0;
    s.on_ground = true;
    s.callsign = "LV-ABC";
    s.icao_type = "C172";
    s.qnh_hpa = 1013;
    responder::follow_sim_state(*out.r, s);
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-bench"),
                                                        "http://127.0.0.1:9", std::filesystem::temp_directory_path());
    if (!client) return out;
    out.state = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002a", nullptr,
                                                    std::filesystem::temp_directory_path() / "avrel_bench_transit");
    // A bare pointer: World's shared_ptr owns the clock and keeps it at one address when the World
    // is returned from the lambda. Nothing here moves this clock on, so the runs are made at one
    // fixed time.
    out.state->clock = out.clock.get();
    out.state->reports_off.store(true);  // nothing leaves for the service
    auto radio = std::make_shared<avrel::core::TurnContext>();
    // Turns a controller response into text with the catalog's English ICAO phrase. The lambda
    // holds its own share of the catalog. The variant is picked with a constant 0.0F, so no random
    // draw changes the work from one call to the next, and a missing or unrenderable phrase comes
    // back as an error text.
    radio->render = [catalog = out.catalog](const avrel::atc::ControllerResponse& response)
        -> std::expected<std::string, std::string> {
      const auto* entry = catalog->lookup(response.template_id, "en", "ICAO", "_base");
      if (entry == nullptr) return std::unexpected(std::string("no such phrase"));
      auto text = avrel::phraseology::template_::render(
          entry->pick_variant(0.0F), avrel::phraseology::SlotMap(response.slots.begin(), response.slots.end()));
      if (!text) return std::unexpected(std::string("the phrase did not render"));
      return *text;
    };
    out.state->radio = radio;
    out.state->responder = out.r;
    auto parsed = avrel::common::json::parse(kPlan);
    if (!parsed) return out;
    auto plan = avrel::efb::transit_plan::parse_plan(*parsed);
    if (plan) out.plan = std::move(*plan);
    return out;
  }();
  return w;
}

// Puts a new run made from the plan in place of whatever run was there, under the run lock. The
// plan must be present, as it is dereferenced unchecked. The timed call starts the run, so each
// iteration needs a new one.
void arm(World& w) {
  std::lock_guard g(w.state->run_mutex);
  w.state->run.emplace(avrel::scenarios::Executor::create(*w.plan, "tr-1700000000000-00af", 1, w.clock->unix_ms()));
}

// Times each call of step by itself, because a median and a p99 need the single times and not the
// library's mean. Whatever step does counts in the figure, and it must return a value for
// DoNotOptimize to hold.
template <class Step>
void timed(benchmark::State& state, Step&& step) {
  World& w = world();
  if (!w.r || !w.state || !w.plan) {
    state.SkipWithError("the real data or the phrase corpus is absent");
    return;
  }
  // Made after world() has returned: the first call to world() holds a capture of its own, and
  // there may be one per process.
  avrel::common::logging::Capture quiet;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(step(w));
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    // Drops the captured lines now and then so that they do not pile up over the run; this falls
    // after t1, outside the figure.
    if (us.size() % 200 == 0) quiet.clear();
  }
  avrel::bench::report_median_p99(state, us);
}

// The text of the latest answered call, printed after the loop; if it is still empty then, the
// benchmark is reported as an error.
std::string last_answer;

// The pilot's request to an armed run: started, its clearance given and rendered.
void BM_TransitCallThroughStepIssue(benchmark::State& state) {
  // The loop is written out here instead of using timed(), which would count arm() in the figure.
  World& w = world();
  std::vector<double> us;
  if (!w.r || !w.state || !w.plan) {
    state.SkipWithError("the real data or the phrase corpus is absent");
    return;
  }
  avrel::common::logging::Capture quiet;
  const avrel::llm::Intent intent{};
  for (auto _ : state) {
    arm(w);  // outside the figure: the run task installs it long before the call
    const auto t0 = std::chrono::steady_clock::now();
    auto answer = transit::hear_radio_call(*w.state, intent, "San Fernando Tower, LV-ABC, request transit");
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (answer) last_answer = answer->slots["text"];
    benchmark::DoNotOptimize(answer);
    if (us.size() % 200 == 0) quiet.clear();
  }
  avrel::bench::report_median_p99(state, us);
  if (last_answer.empty()) state.SkipWithError("the transit call was not answered");
  else fmt::print("transit answer: {}\n", last_answer);
}

// The peer: the responder's answer to a radio check at the same place.
void BM_RadioCheckAnswer(benchmark::State& state) {
  const avrel::llm::Intent intent = avrel::llm::RadioCheck{.callsign = avrel::llm::TextSlot{"LV-ABC", 0.9F}};
  timed(state, [&](World& w) {
    {
      // Clears the run left by the transit benchmark, so the check is answered with none in place.
      // The lock is freed before answer_call. Both steps are inside the figure, but after the
      // first iteration there is no run left to destroy.
      std::lock_guard g(w.state->run_mutex);
      w.state->run.reset();
    }
    return responder::answer_call(*w.r, intent, "San Fernando Tower, LV-ABC, radio check").has_value();
  });
}

// A running run 600 lines long, as a long flight leaves it.
tr::TransitRun long_run() {
  tr::TransitRun run;
  run.id = "tr-1700000000000-00af";
  run.schema = 1;
  run.source = std::string(tr::run_source);
  run.plan_id = "tp-sadf-novice";
  run.status = avrel::efb::RunStatus::in_progress;
  run.started_at = "2026-03-02T08:00:00.000Z";
  // The texts come to about 50 kB (82 to 84 characters each), and the line number makes each one
  // different.
  for (int i = 0; i < 600; ++i) {
    tr::RunLine line;
    line.at = "2026-03-02T08:00:00.000Z";
    line.who = avrel::efb::LineSpeaker::atc;
    line.text = fmt::format("LV-ABC, San Fernando Tower, line {} of the transit, report passing the ferry bridge", i);
    tr::push_line(run, std::move(line));
  }
  return run;
}

void BM_ReportRunLockHold(benchmark::State& state) {
  World& w = world();
  if (!w.state || !w.plan) {
    state.SkipWithError("the phrase corpus is absent");
    return;
  }
  {
    std::lock_guard g(w.state->run_mutex);
    // Set up once, outside the figure: all iterations report this same run.
    w.state->run.emplace(avrel::scenarios::Executor::resume(*w.plan, long_run(), 1, w.clock->unix_ms()));
  }
  std::vector<double> us;
  for (auto _ : state) {
    {
      // Marks the run afresh before each report, outside the figure. The block must end before
      // report_run, which takes the run lock itself.
      std::lock_guard g(w.state->run_mutex);
      w.state->run->mark_dirty();
    }
    // The reports are off: what is left is the look and the copy under the lock.
    const auto t0 = std::chrono::steady_clock::now();
    // The whole call is timed, so the figure is never shorter than the time the lock is held.
    transit::report_run(*w.state, false);
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  avrel::bench::report_median_p99(state, us);
}

void BM_EncodeCappedLongRun(benchmark::State& state) {
  // Needs nothing from world(), so this one runs even where the real data is absent. The run is
  // built once and only its encoding is timed.
  const tr::TransitRun run = long_run();
  std::vector<double> us;
  std::size_t size = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto text = tr::encode_capped(run, tr::sent_run_limit);
    const auto t1 = std::chrono::steady_clock::now();
    size = text.size();
    benchmark::DoNotOptimize(text);
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  avrel::bench::report_median_p99(state, us);
  state.counters["bytes"] = static_cast<double>(size);
}

// With 2,000 times the median is the sorted entry 1,000 and the p99 is entry 1,980, which leaves
// 19 slower calls above it. The count is fixed so that the benchmarks rest on equally many
// samples.
BENCHMARK(BM_TransitCallThroughStepIssue)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadioCheckAnswer)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportRunLockHold)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeCappedLongRun)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  const auto median = [&](const char* name) { return reporter.counter(name, "median_us"); };
  const auto call = median("BM_TransitCallThroughStepIssue");
  const auto check = median("BM_RadioCheckAnswer");
  // A goal is judged only when both its medians were taken, and the test above zero guards the
  // division printed below. For example, 30 us beside 16 us is 1.88x and met, while 30 beside 12
  // is 2.50x and missed; exactly 2x is met.
  if (call && check && *check > 0) {
    std::printf("\nthe transit call %.1f us beside a radio check's answer %.1f us (medians): %.2fx (goal: at most 2x) — %s\n",
                *call, *check, *call / *check, verdicts.judge(*call <= 2.0 * *check));
  }
  const auto hold = median("BM_ReportRunLockHold");
  const auto encode = median("BM_EncodeCappedLongRun");
  // In the same way, 8 us under the lock beside 50 us of encoding is 0.16x and met; 12 us would be
  // 0.24x and missed.
  if (hold && encode && *encode > 0) {
    std::printf("the report's time under the run lock %.1f us beside encoding the run %.1f us (medians): %.2fx (goal: at "
                "most 0.2x) — %s\n",
                *hold, *encode, *hold / *encode, verdicts.judge(*hold <= 0.2 * *encode));
  }
  // One missed goal is enough for status 1; if no goal was judged the status is 0.
  return verdicts.exit_code();
}
