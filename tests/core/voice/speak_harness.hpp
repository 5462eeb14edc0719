#pragma once
// Test support for the speaking roles: a pipeline in virtual time, scripted
// voices, and speech-like audio (tone bursts separated by pauses).

#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <avrel/audio/clock.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/tts/voice.hpp>
#include <avrel/usage/usage.hpp>

namespace avrel::core::testing {

using namespace std::chrono_literals;

// Bursts of a 300 Hz tone (ms each) with `pause_ms` of silence after each.
inline std::vector<float> speech_like(std::vector<int> bursts_ms, int pause_ms = 200) {
  std::vector<float> out;
  for (const int ms : bursts_ms) {
    const auto n = static_cast<std::size_t>(ms) * 24;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(0.3F * static_cast<float>(std::sin(2.0 * 3.14159265 * 300.0 * static_cast<double>(i) / 24000.0)));
    }
    out.insert(out.end(), static_cast<std::size_t>(pause_ms) * 24, 0.0F);
  }
  return out;
}

// One scripted answer of a voice.
struct Answer {
  std::optional<tts::SynthesisError> error;  // after the audio, for a stream
  std::vector<float> audio;
  bool hang = false;                          // never answers
  audio::Duration batch_pause = 50ms;         // between streamed batches
};

// A voice that answers from a script (the last answer repeats) on a clock.
class ScriptedVoice final : public tts::Voice {
 public:
  ScriptedVoice(std::string name, audio::Clock& clock) : name_(std::move(name)), clock_(clock) {}

  std::deque<Answer> script;
  std::deque<bool> checks;  // answers of check (true when empty)
  bool check_hangs = false;
  int synth_calls = 0, stream_calls = 0, check_calls = 0, warm_calls = 0;
  int running = 0, most_running = 0;
  int streams_running = 0;  // streamed requests still in flight (a cancelled one ends)
  std::vector<tts::SpeechRequest> requests;
  bool stream_finished = false;

  std::string name() const override { return name_; }
  std::string model() const override { return name_ == "openai" ? "gpt-4o-mini-tts" : ""; }
  asio::awaitable<void> warm_up() override {
    ++warm_calls;
    co_return;
  }
  asio::awaitable<bool> check() override {
    ++check_calls;
    if (check_hangs) {
      co_await clock_.sleep_for(1h);
    }
    bool ok = true;
    if (!checks.empty()) {
      ok = checks.front();
      checks.pop_front();
    }
    co_return ok;
  }
  bool is_local() const override { return name_ != "openai"; }
  std::vector<tts::VoiceEntry> voices() const override { return {}; }

  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest r) override {
    ++synth_calls;
    requests.push_back(r);
    const Answer a = next();
    ++running;
    most_running = std::max(most_running, running);
    co_await clock_.sleep_for(a.hang ? 1h : 100ms);
    --running;
    if (a.error) {
      co_return std::unexpected(*a.error);
    }
    co_return tts::Synthesis{a.audio, 100, 40};
  }

  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    ++stream_calls;
    requests.push_back(r);
    const Answer a = next();
    struct InFlight {
      int& n;
      explicit InFlight(int& count) : n(count) { ++n; }
      ~InFlight() { --n; }
    } in_flight(streams_running);
    co_await clock_.sleep_for(30ms);
    for (std::size_t at = 0; at < a.audio.size(); at += 2400) {  // 100 ms batches
      const std::size_t n = std::min<std::size_t>(2400, a.audio.size() - at);
      sink(std::span<const float>(a.audio.data() + at, n));
      co_await clock_.sleep_for(a.batch_pause);
    }
    if (a.hang) {
      co_await clock_.sleep_for(1h);
    }
    stream_finished = true;
    if (a.error) {
      co_return std::unexpected(*a.error);
    }
    co_return tts::SynthesisStats{tts::count_characters(r.text), tts::audio_ms_of(a.audio.size()), 500, 30, 60};
  }

 private:
  Answer next() {
    if (script.empty()) {
      return Answer{std::nullopt, speech_like({400}), false, 50ms};
    }
    Answer a = script.front();
    if (script.size() > 1) {
      script.pop_front();
    }
    return a;
  }
  std::string name_;
  audio::Clock& clock_;
};

// Runs a task to its end on `io` in virtual time, 1 ms of `clock` at a time
// and at most `limit`; none when it has not ended by then or ended in an
// exception.
template <class T>
std::optional<T> run_in_virtual_time(asio::io_context& io, audio::ManualClock& clock, asio::awaitable<T> task,
                                     audio::Duration limit) {
  auto result = std::make_shared<std::optional<T>>();
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(io, std::move(task), [result, done](std::exception_ptr e, T value) {
    if (!e) {
      *result = std::move(value);
    }
    *done = true;
  });
  const audio::Instant end = clock.now() + limit;
  while (!*done && clock.now() < end) {
    clock.run_for(io, 1ms);
  }
  return std::move(*result);
}

// A pipeline on a manual clock with a usage table of its own.
struct SpeakRig {
  asio::io_context io;
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  std::shared_ptr<ScriptedVoice> network = std::make_shared<ScriptedVoice>("openai", clock);
  std::shared_ptr<ScriptedVoice> system = std::make_shared<ScriptedVoice>("system", clock);
  std::shared_ptr<usage::UsageTable> usage_table = std::make_shared<usage::UsageTable>();
  std::shared_ptr<Pipeline> pipeline;

  explicit SpeakRig(bool with_system = true, VoiceSettings settings = {}) {
    pipeline = std::make_shared<Pipeline>(network, clock, disk.get_executor(), std::move(settings));
    if (with_system) {
      pipeline::set_system_voice(*pipeline, system);
    }
    auto table = usage_table;
    pipeline::set_usage_sink(*pipeline, [table](std::string_view provider, std::string_view model,
                                                const usage::UsageCounters& amounts) {
      table->record(usage::UsageKind::tts, provider, model, amounts);
    });
  }

  void run_for(audio::Duration d) { clock.run_for(io, d); }

  // Runs a task to its end in virtual time (1 ms steps, at most `limit`).
  template <class T>
  std::optional<T> run(asio::awaitable<T> task, audio::Duration limit = 600s) {
    return run_in_virtual_time(io, clock, std::move(task), limit);
  }

  asio::awaitable<std::expected<SpokenLine, std::string>> say(std::string text, std::string speaker = "Boston Ground",
                                                               bool radio = true, float rate = 1.0F) {
    return pipeline::synthesize("", std::move(text), pipeline::voice_settings(*pipeline).voice, std::move(speaker),
                                *pipeline, rate, radio);
  }

  std::uint64_t usage_requests() const {
    std::uint64_t n = 0;
    for (const auto& row : usage_table->snapshot()) {
      n += row.counters.requests;
    }
    return n;
  }
};

}  // namespace avrel::core::testing
