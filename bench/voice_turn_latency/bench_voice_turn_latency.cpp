// From the push-to-talk release (the start_turn call) to the first AudioChunk
// read off the session's link, for a radio check at San Fernando through the
// assembled services: the real OpenAI recogniser and voice pointed at the
// service stand-in on 127.0.0.1, every route answering at once (--at-once:
// replies without Nagle's wait, speech whole in one part), the check
// classified by the rules (the language model refuses if it is ever asked).
// Beside it, in the same run and with the same HTTP client: the stand-in's own
// time for one transcription request plus one speech request, to its first
// audio byte and to its last. The difference is what the system adds. A
// second run against the stand-in's default pacing (speech in 100 ms parts
// 5 ms apart) is printed for information.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>
#include <nlohmann/json.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/app/main_run.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/app/services_start.hpp>
#include <avrel/ipc/value.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/tts/openai.hpp>

#include "../../tools/service-standin/standin_process.hpp"
#include "../../tests/core/support/plugin_link_peer.hpp"
#include "../support/timed_recogniser.hpp"
#include "../../tests/core/support/turn_services_rig.hpp"
#include "../support/pass_through_voice.hpp"
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"

namespace avrel::core::main {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = common::http;

constexpr const char* kTurnTranscript = "San Fernando Ground, LV-ABC, radio check";

double turn_ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// When each stage of one turn happened, for AVREL_TURN_BENCH_LOG=1; each
// moment is kept the first time it is noted (the last audio every time).
struct TurnTimeline {
  enum Moment : std::size_t {
    recognition_sent,
    recognised,
    speech_sent,
    first_audio,
    last_audio,
    speech_done,
    transmission_start,
    first_chunk,
    moments
  };
  std::mutex m;
  std::array<std::optional<Clock::time_point>, moments> at;

  void note(Moment which, bool every_time = false) {
    const auto now = Clock::now();
    std::lock_guard lock(m);
    if (every_time || !at[which]) at[which] = now;
  }
  std::string describe(Clock::time_point released) {
    static constexpr std::array<const char*, moments> names{
        "recognition sent", "recognised", "speech sent", "first audio", "last audio", "speech done",
        "TransmissionStart", "first AudioChunk"};
    std::lock_guard lock(m);
    std::string out;
    for (std::size_t i = 0; i < moments; ++i) {
      char part[64];
      if (at[i]) {
        std::snprintf(part, sizeof part, "%s%s %.1f", out.empty() ? "" : ", ", names[i], turn_ms_between(released, *at[i]));
      } else {
        std::snprintf(part, sizeof part, "%s%s -", out.empty() ? "" : ", ", names[i]);
      }
      out += part;
    }
    return out;
  }
};

// What the plug-in's end notes of the frames it reads: when the first
// AudioChunk arrived and whether the TransmissionEnd has.
struct TurnFrames {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Clock::time_point> first_chunk;
  bool ended = false;
  std::shared_ptr<TurnTimeline> timeline;

  explicit TurnFrames(std::shared_ptr<TurnTimeline> t) : timeline(std::move(t)) {}

  void take(std::span<const std::uint8_t> payload, Clock::time_point at) {
    std::string type;
    if (auto tree = ipc::parse_value(payload); tree && tree->root().kind() == ipc::Kind::Map) {
      for (ipc::MapCursor c(tree->root()); !c.done(); c.advance()) {
        if (c.key().bytes() == "type" && c.value().kind() == ipc::Kind::Str) type = std::string(c.value().bytes());
      }
    }
    if (type == "TransmissionStart") timeline->note(TurnTimeline::transmission_start);
    if (type == "AudioChunk") timeline->note(TurnTimeline::first_chunk);
    std::lock_guard lock(m);
    if (type == "AudioChunk" && !first_chunk) first_chunk = at;
    if (type == "TransmissionEnd") ended = true;
    cv.notify_all();
  }

  // The first chunk's arrival and the end of its transmission; none after 30 s.
  std::optional<Clock::time_point> until_end() {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, 30s, [&] { return ended && first_chunk; })) return std::nullopt;
    return first_chunk;
  }
};

// The plug-in's end of one session connection: the core's outbound queues
// and writer on two runtime threads, and a reader noting when the first
// AudioChunk and the TransmissionEnd arrive.
using TurnPeer = core::testing::PluginLinkPeer<TurnFrames>;

// Passes everything to the real voice and keeps the first streamed request,
// so that the direct speech request asks for the same words.
class TurnRecordingVoice final : public bench::PassThroughVoice {
 public:
  TurnRecordingVoice(std::shared_ptr<tts::Voice> inner, std::shared_ptr<TurnTimeline> timeline)
      : PassThroughVoice(std::move(inner)), timeline_(std::move(timeline)) {}
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    keep(r);
    return inner_->synthesize(std::move(r));
  }
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    if (!keep(r)) co_return co_await inner_->synthesize_streamed(std::move(r), std::move(sink));
    // The turn's own answer: its moments go on the timeline.
    std::shared_ptr<TurnTimeline> t = timeline_;
    t->note(TurnTimeline::speech_sent);
    // A named sink: g++ 12 destroys a temporary inside a co_await expression twice.
    tts::Sink noting = [t, sink](std::span<const float> samples) {
      t->note(TurnTimeline::first_audio);
      t->note(TurnTimeline::last_audio, true);
      sink(samples);
    };
    auto answer = co_await inner_->synthesize_streamed(std::move(r), std::move(noting));
    t->note(TurnTimeline::speech_done);
    co_return answer;
  }
  std::optional<tts::SpeechRequest> first() {
    std::lock_guard lock(m_);
    return first_;
  }

 private:
  // True for the first request (the one kept).
  bool keep(const tts::SpeechRequest& r) {
    std::lock_guard lock(m_);
    if (first_) return false;
    first_ = r;
    return true;
  }
  std::shared_ptr<TurnTimeline> timeline_;
  std::mutex m_;
  std::optional<tts::SpeechRequest> first_;
};

// Every route answering at once: replies without Nagle's wait, speech whole,
// in one part, as soon as the stand-in has it (each text rendered once).
test::StandIn& turn_standin_at_once() {
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s({"--transcript", kTurnTranscript, "--at-once"});
  return s;
}

// The stand-in's default speech: 100 ms parts 5 ms apart, rendered each time.
test::StandIn& turn_standin_paced() {
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s({"--transcript", kTurnTranscript});
  return s;
}

// The assembled services over the San Fernando fixture, with the real OpenAI
// clients on one HTTP client pointed at the stand-in.
struct TurnRig {
  common::logging::Capture capture;  // keeps the services' log off the bench's output
  std::shared_ptr<TurnTimeline> timeline = std::make_shared<TurnTimeline>();
  TurnPeer peer{timeline};
  std::shared_ptr<settings::SettingsStore> store = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf",
      std::map<SettingKey, std::string>{{SettingKey::language, "en"}, {SettingKey::wait_tone, "off"}});
  std::shared_ptr<RadioShared> shared = std::make_shared<RadioShared>();
  std::shared_ptr<http::Client> client;
  std::shared_ptr<TurnRecordingVoice> voice;
  std::shared_ptr<ServicesSlot> slot = std::make_shared<ServicesSlot>();
  std::shared_ptr<CoreServices> services;
  std::string failure;

  explicit TurnRig(const std::string& base) {
    auto http_settings = tts::speech_http_settings();
    http_settings.allow_plain_http_to_loopback = true;
    auto built = tts::build_http_client(http_settings);
    if (!built) {
      failure = "the HTTP client could not be built";
      return;
    }
    client = *built;
    auto recogniser = stt::openai_new("sk-bench", client, std::nullopt, stt::OpenAiSttEndpoints{base});
    auto real_voice = tts::openai_new("sk-bench", std::nullopt, client, tts::OpenAiEndpoints{base});
    if (!recogniser || !real_voice) {
      failure = "the OpenAI clients could not be built";
      return;
    }
    voice = std::make_shared<TurnRecordingVoice>(*real_voice, timeline);
    auto timed_recogniser = std::make_shared<bench::TimedRecogniser>(
        *recogniser, [t = timeline] { t->note(TurnTimeline::recognition_sent); },
        [t = timeline] { t->note(TurnTimeline::recognised); });

    auto assembled = core::testing::assemble_turn_services({store, shared, peer.io.get_executor(), AVREL_TURN_SADF_ROOT,
                                                            AVREL_TURN_PHRASES, timed_recogniser, voice, slot});
    if (!assembled) {
      failure = assembled.error();
      return;
    }
    services = *assembled;
    services->follow_sim_state(core::testing::turn_parked_at_p1(121'650));  // San Fernando Ground in this fixture
    shared->plugin.attach(peer.out.main);
  }
};

// Runs one coroutine to its end on the rig's runtime, which outlives every
// transfer the client still has open for it.
template <class T>
std::optional<T> turn_run(asio::io_context& io, asio::awaitable<T> task) {
  std::promise<std::optional<T>> done;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        std::optional<T> out(co_await std::move(task));
        done.set_value(std::move(out));
      },
      asio::detached);
  auto result = done.get_future();
  if (result.wait_for(30s) != std::future_status::ready) return std::nullopt;
  return result.get();
}

struct TurnStandinOwn {
  double first_audio_ms = 0;  // the transcription, then the speech to its first audio byte
  double last_byte_ms = 0;    // ... and to its last byte
};

// One transcription request, then one speech request read to its end,
// straight through the client; none on a failure.
asio::awaitable<std::optional<TurnStandinOwn>> turn_standin_own(std::shared_ptr<http::Client> client, std::string base,
                                                                std::string wav, tts::SpeechRequest speech) {
  const auto started = Clock::now();
  http::Request t;
  t.method = http::Method::Post;
  t.url = base + "/v1/audio/transcriptions";
  std::string transcription_key = "sk-bench";
  t.bearer = common::secret::SecretString::take(transcription_key);
  t.form.push_back({"model", "gpt-transcribe", std::nullopt, std::nullopt});
  t.form.push_back({"response_format", "json", std::nullopt, std::nullopt});
  t.form.push_back({"file", std::move(wav), "utterance.wav", "audio/wav"});
  auto heard = co_await client->fetch(std::move(t));
  if (!heard || heard->status != 200) co_return std::nullopt;

  nlohmann::json body = nlohmann::json::object();
  body["input"] = speech.text;
  if (speech.instructions) body["instructions"] = *speech.instructions;
  body["model"] = "gpt-4o-mini-tts";
  body["response_format"] = "pcm";
  body["speed"] = static_cast<double>(speech.speed);
  body["voice"] = speech.voice;
  http::Request s;
  s.method = http::Method::Post;
  s.url = base + "/v1/audio/speech";
  std::string speech_key = "sk-bench";
  s.bearer = common::secret::SecretString::take(speech_key);
  s.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  s.content_type = "application/json";
  auto response = co_await client->send(std::move(s));
  if (!response || response->status() != 200) co_return std::nullopt;
  std::optional<double> first_audio;
  double last_byte = 0;
  for (;;) {
    auto piece = co_await response->next_piece();
    if (!piece) co_return std::nullopt;
    if (!*piece) break;
    if ((*piece)->empty()) continue;
    last_byte = turn_ms_between(started, Clock::now());
    if (!first_audio) first_audio = last_byte;
  }
  if (!first_audio) co_return std::nullopt;
  co_return TurnStandinOwn{*first_audio, last_byte};
}

struct TurnFigures {
  double release_to_chunk_ms = 0;
  TurnStandinOwn standin;
};

// The rig's own later work (the fallback phrase it prepares after a good
// answer) is let finish first, so that the direct requests do not share the
// stand-in with it.
void turn_wait_for_quiet(const common::logging::Capture& capture) {
  const auto until = Clock::now() + 5s;
  while (capture.count(common::logging::Level::debug, "fallback phrase ready") == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
}

std::optional<TurnFigures> turn_one(test::StandIn& standin) {
  standin.reset();
  TurnRig rig(standin.base());
  if (!rig.services) {
    std::fprintf(stderr, "the services could not be assembled: %s\n", rig.failure.c_str());
    return std::nullopt;
  }
  // A pooled connection for both sides, as a session that has warmed up has.
  turn_run(rig.peer.io, [](std::shared_ptr<tts::Voice> v) -> asio::awaitable<bool> {
    co_await v->warm_up();
    co_return true;
  }(rig.voice));

  const std::vector<float> utterance(16'000, 0.05F);
  rig.services->count_press(ipc::PttChannel::Com1);
  rig.services->start_wait_cue(ipc::PttChannel::Com1);
  const auto released = Clock::now();
  rig.services->start_turn(
      TurnRequest{utterance, ipc::PttChannel::Com1, rig.peer.out.main, rig.store, rig.slot});
  const auto chunk = rig.peer.until_end();
  if (!chunk) {
    std::fprintf(stderr, "no AudioChunk reached the session's link; the services logged:\n");
    for (const auto& e : rig.capture.events()) std::fprintf(stderr, "  %s\n", e.line.c_str());
    return std::nullopt;
  }
  TurnFigures f;
  f.release_to_chunk_ms = turn_ms_between(released, *chunk);

  const auto speech = rig.voice->first();
  if (!speech) return std::nullopt;
  turn_wait_for_quiet(rig.capture);
  const auto own = turn_run(rig.peer.io, turn_standin_own(rig.client, standin.base(), stt::encode_wav(utterance), *speech));
  if (!own || !*own) {
    std::fprintf(stderr, "the direct requests to the stand-in failed\n");
    return std::nullopt;
  }
  f.standin = **own;
  // AVREL_TURN_BENCH_LOG=1 prints what the services logged and when each
  // stage happened, to see where the time goes.
  if (std::getenv("AVREL_TURN_BENCH_LOG") != nullptr) {
    for (const auto& e : rig.capture.events()) std::fprintf(stderr, "  %s\n", e.line.c_str());
    std::fprintf(stderr, "  ms after the release: %s\n", rig.timeline->describe(released).c_str());
    std::fprintf(stderr, "  stand-in alone: first audio byte %.1f ms, last byte %.1f ms\n",
                 f.standin.first_audio_ms, f.standin.last_byte_ms);
  }
  return f;
}

struct TurnMeans {
  double turn = 0;
  double first_audio = 0;
  double last_byte = 0;
};

// Runs the iterations against one stand-in; none when a turn failed. One
// untimed turn first, so the stand-in has rendered the answer once.
std::optional<TurnMeans> turn_measure(benchmark::State& state, test::StandIn& standin) {
  if (!turn_one(standin)) {
    state.SkipWithError("the turn did not complete");
    return std::nullopt;
  }
  TurnMeans sum;
  for (auto _ : state) {
    const auto f = turn_one(standin);
    if (!f) {
      state.SkipWithError("the turn did not complete");
      return std::nullopt;
    }
    state.SetIterationTime(f->release_to_chunk_ms / 1000.0);
    sum.turn += f->release_to_chunk_ms;
    sum.first_audio += f->standin.first_audio_ms;
    sum.last_byte += f->standin.last_byte_ms;
  }
  const double n = static_cast<double>(state.iterations());
  const TurnMeans mean{sum.turn / n, sum.first_audio / n, sum.last_byte / n};
  state.counters["release_to_chunk_ms"] = mean.turn;
  state.counters["standin_own_ms"] = mean.first_audio;
  state.counters["standin_last_byte_ms"] = mean.last_byte;
  state.counters["added_ms"] = mean.turn - mean.first_audio;
  return mean;
}

void BM_ReleaseToFirstAudioChunk(benchmark::State& state) {
  const auto m = turn_measure(state, turn_standin_at_once());
  if (!m) return;
  state.counters["goal_added_ms"] = 50;
  std::printf("release to first AudioChunk %.1f ms beside the stand-ins' own %.1f ms: the system adds %.1f ms (goal: under 50 ms)\n",
              m->turn, m->first_audio, m->turn - m->first_audio);
  std::printf("  the stand-ins' own time to their last byte: %.1f ms (the system adds %.1f ms over it)\n", m->last_byte,
              m->turn - m->last_byte);
}

// For information: the stand-in's default pacing of speech is the stand-in's
// own, so this figure is not held to the goal.
void BM_ReleaseToFirstAudioChunkPacedSpeech(benchmark::State& state) {
  const auto m = turn_measure(state, turn_standin_paced());
  if (!m) return;
  std::printf("paced speech stand-in, for information: release to first AudioChunk %.1f ms beside the stand-ins' own "
              "%.1f ms to the first audio byte and %.1f ms to the last\n",
              m->turn, m->first_audio, m->last_byte);
}

BENCHMARK(BM_ReleaseToFirstAudioChunk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseToFirstAudioChunkPacedSpeech)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace avrel::core::main

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  // The paced-speech figure is for information only.
  if (const auto added = reporter.counter("BM_ReleaseToFirstAudioChunk", "added_ms")) {
    std::printf("\nrelease to first AudioChunk: the system adds %.1f ms (goal: under 50 ms) — %s\n", *added,
                verdicts.judge(*added < 50.0));
  }
  return verdicts.exit_code();
}
