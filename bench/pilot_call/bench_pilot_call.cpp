// The instructor's own share of a radio call made for the pilot: from the
// recognised intercom words ("ask ground for taxi") to the call's text handed
// to the radio in the pilot voice, at San Fernando with the real phrase files
// and phraseology. The pilot voice and the controller are stand-ins that
// answer at once; their own time is measured beside it in the same run, so
// the difference is what the instructor adds (the reading of the words, the
// checks, the exchange and the wording). Goal: under 50 ms.

#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/intercom_slots.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace instructor = avrel::core::instructor;
namespace responder = avrel::core::responder;
using Steady = std::chrono::steady_clock;

std::filesystem::path source() {
  const char* env = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(env != nullptr ? env : AVREL_DEFAULT_SOURCE);
}

struct NoSettings final : responder::ResponderSettings {
  std::string get_value(std::string_view) const override { return {}; }
};

// The aircraft on the apron at San Fernando, COM1 on ground, the radio on.
struct Rig {
  avrel::common::Clock& clock = avrel::common::system_clock();
  std::shared_ptr<const avrel::phraseology::Catalog> catalog;
  std::shared_ptr<responder::AtcResponder> controller;
  std::shared_ptr<avrel::core::settings::SettingsStore> settings = std::make_shared<avrel::core::settings::SettingsStore>(
      "/nonexistent/settings.conf",
      std::map<avrel::core::SettingKey, std::string>{{avrel::core::SettingKey::instructor, "on"},
                                                     {avrel::core::SettingKey::instructor_radio, "on"}});
  std::shared_ptr<instructor::InstructorState> state;
  Steady::time_point on_air{};
  std::size_t calls = 0;

  Rig() {
    auto corpus = avrel::phraseology::load_shared_catalog(source() / "data/assets/phraseology");
    if (!corpus) throw std::runtime_error(corpus.error());
    catalog = *corpus;
    auto loaded = responder::load_navigation_data(source() / "tests/fixtures/xplane-sadf", false, {},
                                                  std::make_shared<NoSettings>());
    if (!loaded) throw std::runtime_error(loaded.error());
    controller = std::shared_ptr<responder::AtcResponder>(std::move(*loaded));
    responder::FlightSnapshot at;
    at.position = responder::SnapshotPosition{-34.4532, -58.5896};
    at.on_ground = true;
    at.altitude_ft = 10.0;
    at.com1_khz = 121'650;
    at.callsign = "LVABC";
    responder::follow_sim_state(*controller, at);
    auto knowledge = avrel::copilot::coach::load_instructor_knowledge(source() / "data/assets/instructor",
                                                                      avrel::copilot::coach::Language::English);
    if (!knowledge) throw std::runtime_error(knowledge.error());
    instructor::InstructorDeps deps;
    deps.coach = avrel::copilot::coach::CoachState(knowledge->callouts, avrel::copilot::coach::InstructorMode::on);
    deps.responder = controller;
    deps.settings = settings;
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    state = instructor::new_state(std::move(deps));
    auto& hooks = state->delegated.hooks;
    hooks.render = [this] {
      avrel::core::RenderServices services;
      services.catalog = catalog.get();
      return services;
    };
    hooks.transmit = [this](const std::string&, const std::string&) {
      if (calls++ == 0) on_air = Steady::now();
      return true;
    };
    hooks.answer = [](const std::string&, std::optional<avrel::llm::Intent>) -> std::optional<instructor::ControllerMessage> {
      return instructor::ControllerMessage{"readback-correct", {}, "readback correct"};
    };
    hooks.said = [](std::string_view, const std::string&) {};
    avrel::ipc::SimState s;
    s.zulu_time_sec = 43'200.0F;
    s.position.latitude_deg = -34.4532;
    s.position.longitude_deg = -58.5896;
    s.aircraft.icao_type = "C172";
    s.aircraft.tail_number = "LVABC";
    s.aircraft.on_ground = true;
    s.radios.com1_hz = 121'650'000;
    instructor::on_sample(*state, s);
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// The words to the call on the air, the exchange ended before each.
void instructor_call(benchmark::State& st) {
  Rig& r = rig();
  for (auto _ : st) {
    instructor::end_exchange(*r.state);
    r.calls = 0;
    const auto start = Steady::now();
    const bool handled = instructor::take_radio_request(*r.state, instructor::Heard{"ask ground for taxi", r.clock.now()});
    if (!handled || r.calls != 1) {
      st.SkipWithError("the call was not made");
      break;
    }
    st.SetIterationTime(std::chrono::duration<double>(r.on_air - start).count());
  }
}

// The stand-ins alone: the transmission handed over and the answer given.
void stand_ins(benchmark::State& st) {
  Rig& r = rig();
  for (auto _ : st) {
    r.calls = 0;
    const auto start = Steady::now();
    benchmark::DoNotOptimize(r.state->delegated.hooks.transmit("San Fernando Ground, request taxi.", "pilot-taxi-request"));
    benchmark::DoNotOptimize(r.state->delegated.hooks.answer("San Fernando Ground, request taxi.", std::nullopt));
    st.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
  }
}

std::map<std::string, double>& ms_of() {
  static std::map<std::string, double> m;
  return m;
}

class Figures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      ms_of()[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;  // reported in microseconds
    }
  }
};

}  // namespace

BENCHMARK(instructor_call)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(stand_ins)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Figures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ms = ms_of();
  const double call = ms.contains("instructor_call") ? ms.at("instructor_call") : 0.0;
  const double alone = ms.contains("stand_ins") ? ms.at("stand_ins") : 0.0;
  std::puts("");
  fmt::print("words to the call on the air {:.3f} ms, the stand-ins alone {:.3f} ms: the instructor adds {:.3f} ms; "
             "goal: under 50 ms{}\n",
             call, alone, call - alone, call - alone >= 50.0 ? "  (over the goal)" : "");
  return 0;
}
