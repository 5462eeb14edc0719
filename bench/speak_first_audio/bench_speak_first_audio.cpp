// From the first streamed samples of the network voice (the service stand-in
// over loopback) to the first AudioChunk handed to the plug-in link, through
// the streamed-synthesis task: chunker, radio voice, first-audio hand-over and
// the link's 4,800-sample chunks. Printed beside the same chain with the radio
// voice switched off. "added_ms" is the pipeline's own share: from the start
// of the voice's sink call that completed the first piece to the chunk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/core/voice/pipeline_stream.hpp>
#include <avrel/tts/openai.hpp>

#include "../../tools/service-standin/standin_process.hpp"
#include "../support/pass_through_voice.hpp"
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"
#include <cstdio>

namespace {

using namespace avrel;
using Clock = std::chrono::steady_clock;

// Passes everything to the real voice and notes when its sink calls begin.
class StampingVoice final : public bench::PassThroughVoice {
 public:
  using PassThroughVoice::PassThroughVoice;
  // Empty until the first sink call and never reset, so it belongs to one streamed utterance;
  // one_run builds a new voice for every run.
  std::optional<Clock::time_point> first_byte;
  Clock::time_point last_call{};

  // Not a coroutine itself: it wraps the sink and hands back the inner voice's awaitable. The
  // wrapper holds `this`, so the voice has to outlive the stream.
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest r, tts::Sink sink) override {
    return inner_->synthesize_streamed(std::move(r), [this, sink](std::span<const float> s) {
      last_call = Clock::now();
      if (!first_byte) {
        first_byte = last_call;
      }
      // Forwarded after the stamp, so whatever the sink does inside this call counts towards
      // added_ms.
      sink(s);
    });
  }
};

// Both figures stay 0 when a run yields no audio, and such a run still enters the means in
// run_chain.
struct Figures {
  double first_byte_to_chunk_ms = 0;
  double added_ms = 0;
};

Figures one_run(test::StandIn& standin, bool radio_effect) {
  auto settings = tts::speech_http_settings();
  settings.allow_plain_http_to_loopback = true;
  auto client = tts::build_http_client(settings).value();
  auto stamping = std::make_shared<StampingVoice>(
      tts::openai_new("sk-bench", std::nullopt, client, tts::OpenAiEndpoints{standin.base()}).value());
  asio::io_context io;
  // Declared, like `io`, before the pipeline that uses it, so it is destroyed after it.
  asio::thread_pool disk{1};
  core::Pipeline p(stamping, audio::system_clock(), disk.get_executor());

  Figures out;
  // The coroutine refers to this function's locals; that holds because io.run() below does not
  // return before it has ended.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // Room for one item lets the first piece be sent before anyone is waiting to receive it.
        auto channel = std::make_shared<core::FirstAudioChannel>(ex, 1);
        auto [sender, queue] = audio::make_piece_queue(ex);
        core::StreamJob job{.request = core::pipeline::build_request(
                                p, "Boston Approach, radar contact. Climb and maintain five thousand, expect vectors.",
                                "marin", "Boston Approach", "", 1.0F),
                            .network_voice = p.network_voice,
                            .phrase_cache = p.phrase_cache,
                            .usage_sink = std::nullopt,
                            .speech_cache = std::nullopt,
                            .blocking = p.blocking,
                            .clock = &p.clock,
                            .language = tts::Language::English,
                            .phrase_key = "bench",
                            .speaker = "Boston Approach",
                            .first = core::FirstAudioSender(channel),
                            .pieces = std::move(sender),
                            .radio_effect = radio_effect,
                            .ended = nullptr};
        // Runs on the same single-threaded executor as this coroutine, so the two take turns and
        // the stamps need no lock.
        asio::co_spawn(ex, core::pipeline::stream_synthesis(std::move(job)), asio::detached);
        auto [ec, first] = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        // as_tuple turns a failed receive into an error code instead of an exception; the run then
        // ends with its zero figures.
        if (ec || !first) {
          co_return;
        }
        std::optional<Clock::time_point> chunk_at;
        audio::PluginSender link = [&](ipc::CoreToPlugin& m) {
          // Only the first AudioChunk is stamped; other messages and later chunks are accepted
          // without a note.
          if (!chunk_at && std::holds_alternative<ipc::AudioChunk>(m)) {
            chunk_at = Clock::now();
          }
          return audio::SendOutcome::Sent;
        };
        co_await audio::radio::send_transmission(first->samples, audio::PttChannel::Com1, link, audio::system_clock());
        if (chunk_at && stamping->first_byte) {
          out.first_byte_to_chunk_ms =
              std::chrono::duration<double, std::milli>(*chunk_at - *stamping->first_byte).count();
          out.added_ms = std::chrono::duration<double, std::milli>(*chunk_at - stamping->last_call).count();
        }
        // Takes the remaining pieces until a receive gives none, so the queue stays alive while
        // the synthesis task is still sending.
        while (co_await queue->receive()) {
        }
      },
      asio::detached);
  // Returns once neither coroutine has work left; only then is `out` final, and may the locals
  // they use go.
  io.run();
  return out;
}

test::StandIn& standin() {
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s;
  return s;
}

void run_chain(benchmark::State& state, bool radio_effect) {
  double first = 0, added = 0;
  for (auto _ : state) {
    const Figures f = one_run(standin(), radio_effect);
    // The library wants seconds: 12.5 ms is handed over as 0.0125.
    state.SetIterationTime(f.first_byte_to_chunk_ms / 1000.0);
    first += f.first_byte_to_chunk_ms;
    added += f.added_ms;
  }
  // The counters are means over the iterations: added times of 10, 12, 11, 13 and 14 ms sum to 60
  // and give 12.
  const double n = static_cast<double>(state.iterations());
  state.counters["first_byte_to_chunk_ms"] = first / n;
  state.counters["added_ms"] = added / n;
  // Shown beside the figures only; main judges against its own 20.0, so the two must be changed
  // together.
  state.counters["goal_added_ms"] = 20;
}

void BM_FirstAudioWithRadioVoice(benchmark::State& state) { run_chain(state, true); }
void BM_FirstAudioWithoutRadioVoice(benchmark::State& state) { run_chain(state, false); }

// UseManualTime makes the library report what SetIterationTime was given, not the whole loop with
// its set-up and draining.
BENCHMARK(BM_FirstAudioWithRadioVoice)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstAudioWithoutRadioVoice)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  for (const char* name : {"BM_FirstAudioWithRadioVoice", "BM_FirstAudioWithoutRadioVoice"}) {
    const auto added = reporter.counter(name, "added_ms");
    // A benchmark left out by a command-line filter has no counter and gets no verdict.
    if (!added) continue;
    // `name + 3` drops the "BM_". The comparison uses the unrounded mean, so 19.96 prints as 20.0
    // and still meets the goal, while exactly 20 misses it.
    std::printf("%s: the system adds %.1f ms (goal: under 20 ms) — %s\n", name + 3, *added,
                verdicts.judge(*added < 20.0));
  }
  return verdicts.exit_code();
}
