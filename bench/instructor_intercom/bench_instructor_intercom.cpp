// A question asked on the intercom at San Fernando, through the core
// instructor (start_intercom, as the core's key release hands the samples
// over to the instructor's worker): the real OpenAI recogniser,
// chat-completions client and voice pointed at the service stand-in on
// 127.0.0.1, every route answering at once (--at-once). Two spans are timed
// per question, each beside the service's own time inside it, in the same run:
//   release_to_request: the key's release (the transmission handed over) to
//     the completion request leaving for the model, beside the recogniser's
//     call;
//   answer_to_chunk: the model's answer in hand to the first AudioChunk on
//     the plug-in link (interphone), beside the voice's call to its first
//     audio.
// The difference is what the instructor adds. Goal: under 50 ms for each.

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
#include <thread>
#include <unistd.h>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/llm/llm_clients.hpp>
#include <avrel/navdata/gazetteer.hpp>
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

constexpr const char* kQuestion = "what is the circuit height here";
constexpr const char* kAnswer = "The circuit at San Fernando is flown at one thousand feet.";

// The instants of one question, noted by the wrappers below.
struct Marks {
  // Guards all the instants below. They are noted from other threads than the one waiting in ask,
  // which reads them with this mutex held.
  std::mutex m;
  std::condition_variable cv;
  std::optional<Clock::time_point> recognition_sent, recognised, request_sent, answered, voice_sent, first_audio,
      first_chunk;
  // Has to run before each question: note never overwrites an instant, so old ones would otherwise
  // be taken for the new question's.
  void reset() {
    std::lock_guard lock(m);
    recognition_sent = recognised = request_sent = answered = voice_sent = first_audio = first_chunk = std::nullopt;
  }
  // Keeps the first instant only. Audio arrives in many pieces, and later pieces must not move
  // first_audio or first_chunk. The waiter is woken on every note and checks its own condition
  // again.
  void note(std::optional<Clock::time_point>& at) {
    std::lock_guard lock(m);
    if (!at) at = Clock::now();
    cv.notify_all();
  }
};

// Passes everything through to the wrapped model and notes the instants around complete; interpret
// is not timed.
class TimingModel final : public llm::LanguageModel {
 public:
  TimingModel(std::shared_ptr<llm::LanguageModel> inner, std::shared_ptr<Marks> marks)
      : inner_(std::move(inner)), marks_(std::move(marks)) {}
  std::string_view name() const override { return inner_->name(); }
  bool is_local() const override { return inner_->is_local(); }
  std::string model() const override { return inner_->model(); }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(
      const llm::InterpretRequest& request) override {
    return inner_->interpret(request);
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest& request) override {
    // The coroutine keeps its own reference, so the note after the await does not depend on this
    // wrapper still being alive.
    auto marks = marks_;
    marks->note(marks->request_sent);
    auto answer = co_await inner_->complete(request);
    // Noted for an error as well as for a completion, since the result is not looked at here.
    marks->note(marks->answered);
    co_return answer;
  }

 private:
  std::shared_ptr<llm::LanguageModel> inner_;
  std::shared_ptr<Marks> marks_;
};

// Times the voice on both of its paths, streamed and whole, with the same two marks, so ask does
// not need to know which one the pipeline took.
class TimingVoice final : public bench::PassThroughVoice {
 public:
  TimingVoice(std::shared_ptr<tts::Voice> inner, std::shared_ptr<Marks> marks)
      : PassThroughVoice(std::move(inner)), marks_(std::move(marks)) {}
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    auto marks = marks_;
    marks->note(marks->voice_sent);
    // The lambda holds marks and sink by value because it is called after this function has
    // returned its awaitable. The instant is noted before the audio is passed on, so time spent in
    // the sink counts against the instructor and not the voice.
    return inner_->synthesize_streamed(std::move(r), [marks, sink](std::span<const float> s) {
      marks->note(marks->first_audio);
      sink(s);
    });
  }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    auto marks = marks_;
    marks->note(marks->voice_sent);
    auto whole = co_await inner_->synthesize(std::move(r));
    // On this path no audio is available until the whole synthesis is done, so the voice's span
    // covers all of it.
    marks->note(marks->first_audio);
    co_return whole;
  }

 private:
  std::shared_ptr<Marks> marks_;
};

test::StandIn& standin() {
  // The final 0 leaves a value already set in the environment alone. It is set before the static
  // below is constructed on the first call; later calls reuse that one process.
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s({"--transcript", kQuestion, "--at-once"});
  return s;
}

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
  double release_to_request_ms = 0, recogniser_ms = 0, answer_to_chunk_ms = 0, voice_ms = 0;
};

// The services, the instructor and its radio; one question per `ask`.
struct Rig {
  common::logging::Capture quiet;
  std::shared_ptr<Marks> marks = std::make_shared<Marks>();
  asio::io_context io;
  // Keeps io.run() from returning while nothing is queued; without it the runner thread could end
  // before the first question.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  asio::thread_pool disk{1};
  std::thread runner;
  std::shared_ptr<audio::RadioShared> radio = std::make_shared<audio::RadioShared>();
  std::shared_ptr<instructor::InstructorState> state;
  ipc::SimState sim;
  // Stays empty when the constructor reaches its end; BM_IntercomQuestion reads it before asking
  // anything.
  std::string failure;
  std::string missing;  // the instants a failed question lacked
  int asked = 0;

  Rig() {
    runner = std::thread([this] { io.run(); });
    auto http_settings = tts::speech_http_settings();
    // The local service is reached over plain HTTP. The speech client and the language model each
    // take their own permission for this, so it is set here and again in the model's options.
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
    auto loaded = core::responder::load_navigation_data(AVREL_SADF_ROOT, false, {},
                                                        std::make_shared<bench::NoResponderSettings>());
    if (!loaded || !*loaded) {
      failure = "the San Fernando fixture does not load";
      return;
    }
    std::shared_ptr<core::responder::AtcResponder> responder(std::move(*loaded));
    // No world gazetteer to read: an empty one stands loaded, so a question does not wait.
    responder->set_gazetteer(std::make_shared<navdata::gazetteer::Gazetteer>());
    auto turn = std::make_shared<core::TurnPipeline>(1);
    // The timing wrapper sits beneath the pipeline, so it sees only the calls that really reach
    // the voice. A phrase answered from the cache would leave voice_sent unset, and ask would
    // report the question as failed.
    turn->voice = std::make_shared<core::Pipeline>(std::make_shared<TimingVoice>(*voice, marks), audio::system_clock(),
                                                   disk.get_executor());
    turn->recogniser = std::make_shared<bench::TimedRecogniser>(
        *recogniser, [m = marks] { m->note(m->recognition_sent); }, [m = marks] { m->note(m->recognised); });
    instructor::InstructorDeps deps;
    deps.coach = coach::CoachState(std::move(*tables), coach::InstructorMode::on);
    deps.responder = responder;
    deps.pipeline = turn;
    deps.radio = audio::radio::start(radio, false, io.get_executor());
    deps.settings = std::make_shared<core::settings::SettingsStore>(
        "/nonexistent/settings.conf", std::map<core::SettingKey, std::string>{{core::SettingKey::instructor, "on"}});
    deps.executor = io.get_executor();
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    deps.model = std::make_shared<TimingModel>(*model, marks);
    state = instructor::new_state(std::move(deps));
    // Takes the place of the plug-in: it notes the first audio chunk and reports every message as
    // sent, so no real link or its delay is part of the measurement.
    radio->attach_plugin([m = marks](ipc::CoreToPlugin& message) {
      if (std::holds_alternative<ipc::AudioChunk>(message)) m->note(m->first_chunk);
      return audio::SendOutcome::Sent;
    });
    // Parked at San Fernando, the picture refreshed once.
    sim.position.latitude_deg = -34.45148;
    sim.position.longitude_deg = -58.591351;
    sim.position.elevation_m = 3.0;
    sim.zulu_time_sec = 43'200.0F;
    sim.aircraft.icao_type = "C172";
    sim.aircraft.tail_number = "LV-ABC";
    instructor::on_sample(*state, sim);
  }
  // The order matters: the running question is given time to finish, then the state is released,
  // then the work guard is dropped and the loop stopped. The thread must be joined before the
  // members it uses are destroyed.
  ~Rig() {
    done();
    state.reset();
    work.reset();
    io.stop();
    if (runner.joinable()) runner.join();
  }

  // The worker has let the question go.
  void done() {
    // Polls for at most 1000 * 10 ms = 10 s, then returns even if the instructor is still busy.
    for (int i = 0; i < 1'000 && state->intercom_busy.load() != 0; ++i) std::this_thread::sleep_for(10ms);
  }

  // Scripts the model's reply, hands over the samples and waits for the first chunk. Returns
  // nothing, with the reason in missing, if any instant was not noted.
  std::optional<Figures> ask() {
    // A new answer each time: a repeated one would come from the phrase cache, not the voice.
    ++asked;
    // The count tells questions of one process apart and the process id tells runs apart. The
    // doubled braces are fmt's escape for the single braces of the JSON. The reply has to be in
    // place before the question starts.
    standin().script("POST /v1/chat/completions",
                     fmt::format(R"([{{"content": "{} That was question {} of run {}."}}])", kAnswer, asked, ::getpid()));
    marks->reset();
    // A second and a half of a tone, as the microphone's samples at 16 kHz.
    std::vector<float> samples(24'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = 0.3F * static_cast<float>(std::sin(2.0 * 3.14159265 * 220.0 * static_cast<double>(i) / 16'000.0));
    }
    instructor::on_sample(*state, sim);
    // Read after the tone is built and the sample step is done, so neither is counted in
    // release_to_request.
    const auto released = Clock::now();
    instructor::start_intercom(state, std::move(samples));
    auto m = marks;
    std::unique_lock lock(m->m);
    // The instructor may have noted instants before this lock was taken; the condition is tested
    // before the first sleep, so a chunk that is already there is not missed.
    const bool chunk = m->cv.wait_for(lock, 10s, [&] { return m->first_chunk.has_value(); });
    // A chunk alone is not enough: speech that did not come through the model or the voice would
    // leave other instants empty, and reading those below would be undefined.
    if (!chunk || !m->recognition_sent || !m->recognised || !m->request_sent || !m->answered || !m->voice_sent ||
        !m->first_audio) {
      // Shows how far the question got. "recognition true true, request true false, voice false
      // false, chunk false" means that the completion request left but did not return in time.
      missing = fmt::format("recognition {} {}, request {} {}, voice {} {}, chunk {}", m->recognition_sent.has_value(),
                            m->recognised.has_value(), m->request_sent.has_value(), m->answered.has_value(),
                            m->voice_sent.has_value(), m->first_audio.has_value(), chunk);
      return std::nullopt;
    }
    Figures f;
    // With the release at 0 ms, recognition from 2 to 32 and the request at 40, this gives 40
    // beside a recogniser's 30, so 10 ms are the instructor's. An answer at 100, voice from 103 to
    // 123 and a chunk at 125 give 25 beside 20.
    f.release_to_request_ms = ms(released, *m->request_sent);
    f.recogniser_ms = ms(*m->recognition_sent, *m->recognised);
    f.answer_to_chunk_ms = ms(*m->answered, *m->first_chunk);
    f.voice_ms = ms(*m->voice_sent, *m->first_audio);
    // Later audio still calls note, which needs this mutex; holding it through the waits below
    // would block the threads being waited for.
    lock.unlock();
    done();
    // Let the answer play out before the next question.
    const auto played = radio->played_count.load();
    // Waits for the count to change, for at most 200 * 50 ms = 10 s, and then goes on regardless.
    for (int i = 0; i < 200 && radio->played_count.load() == played; ++i) std::this_thread::sleep_for(50ms);
    return f;
  }
};

struct Totals {
  double release_to_request = 0, recogniser = 0, answer_to_chunk = 0, voice = 0;
  double n = 0;
};
// Kept outside the benchmark so that main can read the sums afterwards. They are never cleared, so
// repetitions of the benchmark add up into one average.
Totals totals;

void BM_IntercomQuestion(benchmark::State& state) {
  Rig rig;
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  // The result of this question is not added to the totals, and its failure is only printed; a
  // lasting fault shows again in the loop below.
  if (!rig.ask()) fmt::print(stderr, "warm-up: {}\n", rig.missing);  // warm the connections
  for (auto _ : state) {
    const auto f = rig.ask();
    if (!f) {
      const std::string why = "a question did not reach the plug-in link (" + rig.missing + ")";
      // SkipWithError only marks the run as failed and does not leave the function, hence the
      // return.
      state.SkipWithError(why.c_str());
      return;
    }
    // Manual time is given in seconds: spans of 40 ms and 25 ms are reported as 0.065. The model's
    // own answering time and the wait for playback are left out.
    state.SetIterationTime((f->release_to_request_ms + f->answer_to_chunk_ms) / 1000.0);
    totals.release_to_request += f->release_to_request_ms;
    totals.recogniser += f->recogniser_ms;
    totals.answer_to_chunk += f->answer_to_chunk_ms;
    totals.voice += f->voice_ms;
    totals.n += 1;
  }
  state.counters["release_to_request_ms"] = totals.release_to_request / totals.n;
  state.counters["recogniser_ms"] = totals.recogniser / totals.n;
  state.counters["answer_to_chunk_ms"] = totals.answer_to_chunk / totals.n;
  state.counters["voice_ms"] = totals.voice / totals.n;
}
// The count is fixed because the reported time leaves out the playback waits; a count chosen from
// that time could make the run far longer than it appears.
BENCHMARK(BM_IntercomQuestion)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::CollectTimes reporter;
  if (!bench::run_benchmarks(argc, argv, reporter)) return 1;
  // No question was measured, because of a failed setup or a filter; going on would divide by
  // zero.
  if (totals.n == 0) return 1;
  const double n = totals.n;
  // The difference of the sums over n is the mean of what was added per question: 400 ms and 300
  // ms over ten questions give 10 ms.
  const double added_request = (totals.release_to_request - totals.recogniser) / n;
  const double added_chunk = (totals.answer_to_chunk - totals.voice) / n;
  fmt::print("\nrelease to request {:.1f} ms beside the recogniser's {:.1f} ms: the instructor adds {:.1f} ms\n",
             totals.release_to_request / n, totals.recogniser / n, added_request);
  fmt::print("answer to first intercom chunk {:.1f} ms beside the voice's first audio {:.1f} ms: the instructor adds "
             "{:.1f} ms\n",
             totals.answer_to_chunk / n, totals.voice / n, added_chunk);
  // Both spans must meet the goal by themselves, and exactly 50.0 ms is a miss. The exit code
  // carries the result.
  const bool met = added_request < 50.0 && added_chunk < 50.0;
  fmt::print("goal: under 50 ms each — {}\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
