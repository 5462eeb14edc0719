// A radio call made for the pilot, the whole way: the interphone key released
// on "ask ground for taxi" (start_intercom, as the core's release hands it
// over) to the first
// AudioChunk of the call on COM1 at the plug-in link, through the core
// instructor with the real OpenAI recogniser, model client and voice on the
// service stand-in at 127.0.0.1, every route answering at once (--at-once).
// On the way: the recognition, the words read by rule (the model only when the
// rules cannot pin the call), the checks, the exchange, the wording, the pilot
// voice's synthesis and the radio's queue. The stand-ins' own time inside the
// span (the recogniser's call, any model call, the pilot voice's call to its
// audio) is measured in the same run; the difference is what the instructor
// adds. Goal: under 50 ms.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/llm/llm_clients.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/tts/openai.hpp>

#include "../support/collect_times.hpp"
#include "../support/pass_through_voice.hpp"
#include "../support/real_responder.hpp"
#include "../support/timed_recogniser.hpp"
#include "standin_process.hpp"

namespace {

using namespace avrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace coach = copilot::coach;
namespace instructor = core::instructor;
namespace responder = core::responder;

constexpr const char* kWords = "ask ground for taxi";

// The instants of one request, noted by the wrappers below; the model's calls
// are summed, as a relayed request may ask it more than once.
struct Marks {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Clock::time_point> recognition_sent, recognised, voice_sent, first_audio, first_com1_chunk;
  double model_ms = 0;
  int model_calls = 0;
  bool com1_open = false;  // the transmission the chunks belong to is on COM1
  void reset() {
    std::lock_guard lock(m);
    recognition_sent = recognised = voice_sent = first_audio = first_com1_chunk = std::nullopt;
    model_ms = 0;
    model_calls = 0;
    com1_open = false;
  }
  void note(std::optional<Clock::time_point>& at) {
    std::lock_guard lock(m);
    if (!at) at = Clock::now();
    cv.notify_all();
  }
  void model_call(Clock::time_point from) {
    std::lock_guard lock(m);
    // Only what the model took before the call was on the air counts.
    if (first_com1_chunk) return;
    model_ms += std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    ++model_calls;
  }
  void plugin(const ipc::CoreToPlugin& message) {
    std::lock_guard lock(m);
    if (const auto* start = std::get_if<ipc::TransmissionStart>(&message)) {
      com1_open = start->channel == ipc::PttChannel::Com1;
    } else if (std::holds_alternative<ipc::AudioChunk>(message) && com1_open && !first_com1_chunk) {
      first_com1_chunk = Clock::now();
      cv.notify_all();
    }
  }
};

class TimingModel final : public llm::LanguageModel {
 public:
  TimingModel(std::shared_ptr<llm::LanguageModel> inner, std::shared_ptr<Marks> marks)
      : inner_(std::move(inner)), marks_(std::move(marks)) {}
  std::string_view name() const override { return inner_->name(); }
  bool is_local() const override { return inner_->is_local(); }
  std::string model() const override { return inner_->model(); }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(
      const llm::InterpretRequest& request) override {
    auto marks = marks_;
    const auto from = Clock::now();
    auto reading = co_await inner_->interpret(request);
    marks->model_call(from);
    co_return reading;
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest& request) override {
    auto marks = marks_;
    const auto from = Clock::now();
    auto answer = co_await inner_->complete(request);
    marks->model_call(from);
    co_return answer;
  }

 private:
  std::shared_ptr<llm::LanguageModel> inner_;
  std::shared_ptr<Marks> marks_;
};

// The first synthesis of a request is the pilot voice's call.
class TimingVoice final : public bench::PassThroughVoice {
 public:
  TimingVoice(std::shared_ptr<tts::Voice> inner, std::shared_ptr<Marks> marks)
      : PassThroughVoice(std::move(inner)), marks_(std::move(marks)) {}
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    auto marks = marks_;
    marks->note(marks->voice_sent);
    return inner_->synthesize_streamed(std::move(r), [marks, sink](std::span<const float> s) {
      marks->note(marks->first_audio);
      sink(s);
    });
  }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    auto marks = marks_;
    marks->note(marks->voice_sent);
    auto whole = co_await inner_->synthesize(std::move(r));
    marks->note(marks->first_audio);
    co_return whole;
  }

 private:
  std::shared_ptr<Marks> marks_;
};

test::StandIn& standin() {
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s({"--transcript", kWords, "--at-once"});
  return s;
}

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
  double release_to_chunk_ms = 0, recogniser_ms = 0, model_ms = 0, voice_ms = 0;
  int model_calls = 0;
};

// On the apron at San Fernando, COM1 on ground (121.650), the radio on.
struct Rig {
  common::logging::Capture quiet;
  std::shared_ptr<Marks> marks = std::make_shared<Marks>();
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  asio::thread_pool disk{1};
  std::thread runner;
  std::shared_ptr<audio::RadioShared> radio = std::make_shared<audio::RadioShared>();
  std::shared_ptr<responder::AtcResponder> controller;
  std::shared_ptr<instructor::InstructorState> state;
  std::string failure;
  std::string missing;  // the instants a failed request lacked
  int asked = 0;

  Rig() {
    runner = std::thread([this] { io.run(); });
    auto http_settings = tts::speech_http_settings();
    http_settings.allow_plain_http_to_loopback = true;
    auto client = tts::build_http_client(http_settings);
    if (!client) {
      failure = "the HTTP client could not be built";
      return;
    }
    const std::string base = standin().base();
    auto recogniser = stt::openai_new("sk-bench", *client, std::nullopt, stt::OpenAiSttEndpoints{base});
    auto voice = tts::openai_new("sk-bench", std::nullopt, *client, tts::OpenAiEndpoints{base});
    llm::CloudOptions options;
    options.base = base;
    options.allow_plain_http_to_loopback = true;
    auto model = llm::openai_compatible_new(llm::kXai, "sk-bench", "grok-4.3", options);
    if (!recogniser || !voice || !model) {
      failure = "the OpenAI clients could not be built";
      return;
    }
    auto tables = coach::load_callouts(std::filesystem::path(AVREL_DEFAULT_ASSETS) / "instructor",
                                       coach::Language::English);
    if (!tables) {
      failure = "the shipped callouts do not load";
      return;
    }
    auto catalog = phraseology::load_shared_catalog(std::filesystem::path(AVREL_DEFAULT_ASSETS) / "phraseology");
    if (!catalog) {
      failure = "the shipped phraseology does not load";
      return;
    }
    auto loaded = responder::load_navigation_data(AVREL_SADF_ROOT, false, {},
                                                  std::make_shared<bench::NoResponderSettings>());
    if (!loaded || !*loaded) {
      failure = "the San Fernando fixture does not load";
      return;
    }
    controller = std::shared_ptr<responder::AtcResponder>(std::move(*loaded));
    controller->set_gazetteer(std::make_shared<navdata::gazetteer::Gazetteer>());
    auto turn = std::make_shared<core::TurnPipeline>(1);
    turn->voice = std::make_shared<core::Pipeline>(std::make_shared<TimingVoice>(*voice, marks), audio::system_clock(),
                                                   disk.get_executor());
    turn->recogniser = std::make_shared<bench::TimedRecogniser>(
        *recogniser, [m = marks] { m->note(m->recognition_sent); }, [m = marks] { m->note(m->recognised); });
    turn->responder = responder::make_responder_interface(controller);
    turn->catalog = *catalog;
    instructor::InstructorDeps deps;
    deps.coach = coach::CoachState(std::move(*tables), coach::InstructorMode::on);
    deps.responder = controller;
    deps.pipeline = turn;
    deps.radio = audio::radio::start(radio, false, io.get_executor());
    deps.settings = std::make_shared<core::settings::SettingsStore>(
        "/nonexistent/settings.conf", std::map<core::SettingKey, std::string>{{core::SettingKey::instructor, "on"},
                                                                             {core::SettingKey::instructor_radio, "on"}});
    deps.executor = io.get_executor();
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    deps.model = std::make_shared<TimingModel>(*model, marks);
    state = instructor::new_state(std::move(deps));
    radio->attach_plugin([m = marks](ipc::CoreToPlugin& message) {
      m->plugin(message);
      return audio::SendOutcome::Sent;
    });
  }
  ~Rig() {
    done();
    state.reset();
    work.reset();
    io.stop();
    if (runner.joinable()) runner.join();
  }

  // A new registration for each request: the same words again would come
  // from the phrase cache, not the voice.
  void park(const std::string& tail) {
    responder::FlightSnapshot at;
    at.position = responder::SnapshotPosition{-34.4532, -58.5896};
    at.on_ground = true;
    at.altitude_ft = 10.0;
    at.com1_khz = 121'650;
    at.callsign = tail;
    at.zulu_time_s = 43'200.0;
    responder::follow_sim_state(*controller, at);
    ipc::SimState s;
    s.zulu_time_sec = 43'200.0F;
    s.position.latitude_deg = -34.4532;
    s.position.longitude_deg = -58.5896;
    s.position.elevation_m = 3.0;
    s.aircraft.icao_type = "C172";
    s.aircraft.tail_number = tail;
    s.aircraft.on_ground = true;
    s.radios.com1_hz = 121'650'000;
    instructor::on_sample(*state, s);
  }

  // The worker has let the transmission go.
  void done() {
    for (int i = 0; i < 1'000 && state->intercom_busy.load() != 0; ++i) std::this_thread::sleep_for(10ms);
  }

  // Quiet: nothing on the air and no new transmission for a fifth of a second.
  void settle() {
    auto played = radio->played_count.load();
    for (int still = 0, i = 0; still < 10 && i < 1'000; ++i) {
      std::this_thread::sleep_for(20ms);
      const auto now = radio->played_count.load();
      still = now == played && radio->now_ms() >= radio->busy_until.load() ? still + 1 : 0;
      played = now;
    }
  }

  std::optional<Figures> ask() {
    ++asked;
    const std::string tail = fmt::format("LV{}{}{}", static_cast<char>('A' + asked / 676 % 26),
                                         static_cast<char>('A' + asked / 26 % 26), static_cast<char>('A' + asked % 26));
    park(tail);
    instructor::end_exchange(*state);  // each request opens its own exchange
    marks->reset();
    // A second and a half of a tone, as the microphone's samples at 16 kHz.
    std::vector<float> samples(24'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = 0.3F * static_cast<float>(std::sin(2.0 * 3.14159265 * 220.0 * static_cast<double>(i) / 16'000.0));
    }
    // The core's interphone release: the transmission handed to the
    // instructor's worker, which runs the whole sequence (the call, the
    // controller's answer and its follow-up).
    const auto released = Clock::now();
    instructor::start_intercom(state, std::move(samples));
    auto m = marks;
    std::unique_lock lock(m->m);
    const bool chunk = m->cv.wait_for(lock, 10s, [&] { return m->first_com1_chunk.has_value(); });
    std::optional<Figures> figures;
    if (!chunk || !m->recognition_sent || !m->recognised || !m->voice_sent || !m->first_audio) {
      missing = fmt::format("recognition {} {}, voice {} {}, COM1 chunk {}", m->recognition_sent.has_value(),
                            m->recognised.has_value(), m->voice_sent.has_value(), m->first_audio.has_value(), chunk);
    } else {
      Figures f;
      f.release_to_chunk_ms = ms(released, *m->first_com1_chunk);
      f.recogniser_ms = ms(*m->recognition_sent, *m->recognised);
      f.model_ms = m->model_ms;
      f.model_calls = m->model_calls;
      f.voice_ms = ms(*m->voice_sent, *m->first_audio);
      figures = f;
    }
    lock.unlock();
    done();
    // Let the call and the answer play out before the next request.
    settle();
    return figures;
  }
};

struct Totals {
  double release_to_chunk = 0, recogniser = 0, model = 0, voice = 0;
  int model_calls = 0;
  double n = 0;
};
Totals totals;

void BM_PilotCallOnCom1(benchmark::State& state) {
  Rig rig;
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  if (!rig.ask()) fmt::print(stderr, "warm-up: {}\n", rig.missing);  // warm the connections
  for (auto _ : state) {
    const auto f = rig.ask();
    if (!f) {
      const std::string why = "a call did not reach COM1 on the plug-in link (" + rig.missing + ")";
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(f->release_to_chunk_ms / 1000.0);
    totals.release_to_chunk += f->release_to_chunk_ms;
    totals.recogniser += f->recogniser_ms;
    totals.model += f->model_ms;
    totals.model_calls += f->model_calls;
    totals.voice += f->voice_ms;
    totals.n += 1;
  }
  state.counters["release_to_com1_chunk_ms"] = totals.release_to_chunk / totals.n;
  state.counters["recogniser_ms"] = totals.recogniser / totals.n;
  state.counters["model_ms"] = totals.model / totals.n;
  state.counters["pilot_voice_ms"] = totals.voice / totals.n;
}
BENCHMARK(BM_PilotCallOnCom1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::CollectTimes reporter;
  if (!bench::run_benchmarks(argc, argv, reporter)) return 1;
  if (totals.n == 0) return 1;
  const double n = totals.n;
  const double stand_ins = (totals.recogniser + totals.model + totals.voice) / n;
  const double added = totals.release_to_chunk / n - stand_ins;
  fmt::print("\nrelease to the call's first COM1 chunk {:.1f} ms beside the stand-ins' own {:.1f} ms (recogniser {:.1f} "
             "ms, model {:.1f} ms in {} calls, pilot voice {:.1f} ms): the instructor adds {:.1f} ms\n",
             totals.release_to_chunk / n, stand_ins, totals.recogniser / n, totals.model / n, totals.model_calls,
             totals.voice / n, added);
  fmt::print("goal: under 50 ms — {}\n", added < 50.0 ? "met" : "MISSED");
  return added < 50.0 ? 0 : 1;
}
