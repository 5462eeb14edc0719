// From the push-to-talk release (the start_turn call) to the first AudioChunk
// read off the session's link, for a radio check at San Fernando through the
// assembled services: the real OpenAI recogniser and voice pointed at the
// service stand-in on 127.0.0.1, every route answering at once, the check
// classified by the rules (the language model refuses if it is ever asked).
// Beside it, in the same run and with the same HTTP client: the stand-in's own
// time for one transcription request plus one speech request to its first
// audio byte. The difference is what the system adds.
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
#include <avrel/core/config.hpp>
#include <avrel/core/main_run.hpp>
#include <avrel/core/samples.hpp>
#include <avrel/core/services_start.hpp>
#include <avrel/ipc/value.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/tts/openai.hpp>

#include "../../tools/service-standin/standin_process.hpp"

namespace avrel::core::main {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = common::http;

constexpr const char* kTurnTranscript = "San Fernando Ground, LV-ABC, radio check";

double turn_ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The plug-in's end of one session connection: the core's outbound queues
// and writer on two runtime threads, and a reader noting when the first
// AudioChunk and the TransmissionEnd arrive.
struct TurnPeer {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  asio::io_context peer_io;
  asio::ip::tcp::socket client{peer_io};
  std::shared_ptr<asio::ip::tcp::socket> server;
  outbound::Outbound out;
  std::vector<std::thread> runners;
  std::thread reader;
  std::mutex m;
  std::condition_variable cv;
  std::optional<Clock::time_point> first_chunk;
  bool ended = false;

  TurnPeer() {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    client.connect(acceptor.local_endpoint());
    auto strand = asio::make_strand(io);
    server = std::make_shared<asio::ip::tcp::socket>(strand);
    acceptor.accept(*server);
    out = outbound::start(server, strand);
    for (int i = 0; i < 2; ++i) runners.emplace_back([this] { io.run(); });
    reader = std::thread([this] { read_frames(); });
  }
  ~TurnPeer() {
    // The writer stops on its strand, and only then are the queues dropped.
    std::promise<void> stopped;
    asio::post(server->get_executor(), [this, &stopped] {
      out.writer.stop();
      stopped.set_value();
    });
    stopped.get_future().wait();
    work.reset();
    out = {};
    std::this_thread::sleep_for(50ms);
    io.stop();
    for (auto& t : runners) t.join();
    asio::error_code ignored;
    client.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    reader.join();
  }
  TurnPeer(const TurnPeer&) = delete;
  TurnPeer& operator=(const TurnPeer&) = delete;

  void read_frames() {
    for (;;) {
      std::array<std::uint8_t, 4> prefix{};
      asio::error_code ec;
      asio::read(client, asio::buffer(prefix), ec);
      if (ec) return;
      const std::uint32_t n = std::uint32_t{prefix[0]} | (std::uint32_t{prefix[1]} << 8U) |
                              (std::uint32_t{prefix[2]} << 16U) | (std::uint32_t{prefix[3]} << 24U);
      std::vector<std::uint8_t> payload(n);
      asio::read(client, asio::buffer(payload), ec);
      if (ec) return;
      const auto at = Clock::now();
      std::string type;
      if (auto tree = ipc::parse_value(payload); tree && tree->root().kind() == ipc::Kind::Map) {
        for (ipc::MapCursor c(tree->root()); !c.done(); c.advance()) {
          if (c.key().bytes() == "type" && c.value().kind() == ipc::Kind::Str) type = std::string(c.value().bytes());
        }
      }
      std::lock_guard lock(m);
      if (type == "AudioChunk" && !first_chunk) first_chunk = at;
      if (type == "TransmissionEnd") ended = true;
      cv.notify_all();
    }
  }

  // The first chunk's arrival and the end of its transmission; none after 30 s.
  std::optional<Clock::time_point> until_end() {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, 30s, [&] { return ended && first_chunk; })) return std::nullopt;
    return first_chunk;
  }
};

// A model that is never needed for a radio check; it refuses if asked.
class TurnRefusingModel final : public llm::LanguageModel {
 public:
  std::string_view name() const override { return "openai"; }
  bool is_local() const override { return false; }
  std::string model() const override { return "gpt-test"; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(const llm::InterpretRequest&) override {
    co_return std::unexpected(llm::LanguageModelError{});
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest&) override {
    co_return std::unexpected(llm::LanguageModelError{});
  }
};

// Passes everything to the real voice and keeps the first streamed request,
// so that the direct speech request asks for the same words.
class TurnRecordingVoice final : public tts::Voice {
 public:
  explicit TurnRecordingVoice(std::shared_ptr<tts::Voice> inner) : inner_(std::move(inner)) {}
  std::string name() const override { return inner_->name(); }
  std::string model() const override { return inner_->model(); }
  asio::awaitable<void> warm_up() override { return inner_->warm_up(); }
  asio::awaitable<bool> check() override { return inner_->check(); }
  bool is_local() const override { return false; }
  std::vector<tts::VoiceEntry> voices() const override { return inner_->voices(); }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    keep(r);
    return inner_->synthesize(std::move(r));
  }
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    keep(r);
    return inner_->synthesize_streamed(std::move(r), std::move(sink));
  }
  std::optional<tts::SpeechRequest> first() {
    std::lock_guard lock(m_);
    return first_;
  }

 private:
  void keep(const tts::SpeechRequest& r) {
    std::lock_guard lock(m_);
    if (!first_) first_ = r;
  }
  std::shared_ptr<tts::Voice> inner_;
  std::mutex m_;
  std::optional<tts::SpeechRequest> first_;
};

samples::FlightPicture turn_parked_at_p1() {
  samples::FlightPicture p;
  p.position_valid = true;
  p.latitude_deg = -34.45148;
  p.longitude_deg = -58.59135;
  p.wind_direction_deg = 230.0;
  p.wind_speed_kt = 8.0;
  p.phase_word = "parked";
  p.tail_number = "LV-ABC";
  p.icao_type = "C172";
  p.icao_type_upper = "C172";
  p.qnh_hpa = 1013;
  p.qnh_inhg_hundredths = 2992;
  p.temperature_c = 20;
  p.dew_point_c = 10;
  p.visibility_m = 10'000;
  p.zulu_time_sec = 50'400.0;
  p.heading_true_deg = 230.0;
  p.com1_khz = 121'650;  // San Fernando Ground in this fixture
  p.on_ground = true;
  return p;
}

test::StandIn& turn_standin() {
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s({"--transcript", kTurnTranscript});
  return s;
}

// The assembled services over the San Fernando fixture, with the real OpenAI
// clients on one HTTP client pointed at the stand-in.
struct TurnRig {
  common::logging::Capture capture;  // keeps the services' log off the bench's output
  TurnPeer peer;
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
    voice = std::make_shared<TurnRecordingVoice>(*real_voice);

    ServiceFactory& factory = default_service_factory();
    StartInputs in;
    in.settings = store;
    in.radio = main_run::default_startup_hooks().start_radio(shared, false);
    in.executor = peer.io.get_executor();
    auto controller = factory.controller(in, AVREL_TURN_SADF_ROOT, SessionIdentity{}, std::make_shared<GazetteerSlot>());
    if (!controller) {
      failure = controller.error();
      return;
    }
    auto catalog = factory.catalog(AVREL_TURN_PHRASES);
    if (!catalog) {
      failure = catalog.error();
      return;
    }
    PipelineParts parts{*recogniser, std::make_shared<TurnRefusingModel>(), voice, *controller, *catalog, nullptr};
    PipelineConfig config;
    config.voice = "marin";
    config.seed = 42;
    auto assembled = std::make_shared<AssembledServices>();
    assembled->pipeline = factory.pipeline(in, std::move(parts), config);
    assembled->controller = *controller;
    assembled->radio = in.radio;
    assembled->settings = store;
    services = core_services(assembled);
    slot->set(services);
    services->follow_sim_state(turn_parked_at_p1());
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

// One transcription request, then one speech request to its first audio
// byte, straight through the client; milliseconds, none on a failure.
asio::awaitable<std::optional<double>> turn_standin_own(std::shared_ptr<http::Client> client, std::string base,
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
  for (;;) {
    auto piece = co_await response->next_piece();
    if (!piece) co_return std::nullopt;
    if (!*piece) break;
    if (!first_audio && !(*piece)->empty()) first_audio = turn_ms_between(started, Clock::now());
  }
  // Read to its end (untimed), so that nothing is left in flight for the rig's end.
  co_return first_audio;
}

struct TurnFigures {
  double release_to_chunk_ms = 0;
  double standin_ms = 0;
};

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
  const auto own = turn_run(rig.peer.io, turn_standin_own(rig.client, standin.base(), stt::encode_wav(utterance), *speech));
  if (!own || !*own) {
    std::fprintf(stderr, "the direct requests to the stand-in failed\n");
    return std::nullopt;
  }
  f.standin_ms = **own;
  // AVREL_TURN_BENCH_LOG=1 prints what the services logged, to see where the time goes.
  if (std::getenv("AVREL_TURN_BENCH_LOG") != nullptr) {
    for (const auto& e : rig.capture.events()) std::fprintf(stderr, "  %s\n", e.line.c_str());
  }
  return f;
}

void BM_ReleaseToFirstAudioChunk(benchmark::State& state) {
  test::StandIn& standin = turn_standin();
  double turn = 0;
  double own = 0;
  for (auto _ : state) {
    const auto f = turn_one(standin);
    if (!f) {
      state.SkipWithError("the turn did not complete");
      return;
    }
    state.SetIterationTime(f->release_to_chunk_ms / 1000.0);
    turn += f->release_to_chunk_ms;
    own += f->standin_ms;
  }
  const double n = static_cast<double>(state.iterations());
  const double x = turn / n;
  const double y = own / n;
  state.counters["release_to_chunk_ms"] = x;
  state.counters["standin_own_ms"] = y;
  state.counters["added_ms"] = x - y;
  state.counters["goal_added_ms"] = 50;
  std::printf("release to first AudioChunk %.1f ms beside the stand-ins' own %.1f ms: the system adds %.1f ms (goal: under 50 ms)\n",
              x, y, x - y);
}

BENCHMARK(BM_ReleaseToFirstAudioChunk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace avrel::core::main

BENCHMARK_MAIN();
