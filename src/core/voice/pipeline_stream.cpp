/*
 * Plays one transmission while its audio is still arriving. start_stream_synthesis spawns
 * stream_synthesis on a strand and waits on a one-slot channel for the first playable piece or a
 * failure; later pieces reach the caller through a queue. Samples from the voice are cut by a
 * chunker, given the radio effect and sent, while the sink gathers the untouched and the processed
 * sound for two caches. A failure before the first piece goes back to the waiting caller; after
 * it, the task tries to say the transmission again whole.
 */
#include "avrel/core/voice/pipeline_stream.hpp"

#include <limits>
#include <utility>
#include <variant>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>

namespace avrel::core {

namespace logging = common::logging;
using namespace asio::experimental::awaitable_operators;

namespace {

audio::ChunkerSettings splitting_settings() {
  audio::ChunkerSettings s;
  s.sample_rate = tts::kOutputRate;
  s.splitting = true;
  return s;
}

audio::RadioEffect station_radio(std::string_view speaker) {
  return audio::effect::design_filters(static_cast<float>(tts::kOutputRate),
                                       audio::effect::params_for_station(speaker), speaker);
}

void record_usage(const StreamJob& job, std::uint64_t characters, std::uint64_t ms) {
  if (!job.usage_sink || !*job.usage_sink) {
    return;
  }
  usage::UsageCounters amounts;
  amounts.requests = 1;
  amounts.characters = common::saturating_narrow<std::uint32_t>(characters);
  amounts.audio_ms = common::saturating_narrow<std::uint32_t>(ms);
  (*job.usage_sink)(job.network_voice->name(), job.network_voice->model(), amounts);
}

// The result of try_send is dropped: a piece the queue refuses is lost, yet the synthesis goes on
// and can still fill the caches.
void push_piece(StreamSink& sink, std::vector<float> piece) { (void)sink.pieces_out.try_send(piece); }

}  // namespace

// A sender destroyed while it still has its channel closes it, which wakes the receiver with an
// error instead of leaving it waiting for ever.
FirstAudioSender::~FirstAudioSender() {
  if (channel_) {
    channel_->close();
  }
}

void FirstAudioSender::send(FirstAudio message) {
  if (!channel_) {
    return;
  }
  (void)channel_->try_send(asio::error_code{}, std::move(message));
  // Makes the sender one-shot: a second send returns early, and the destructor no longer closes
  // the channel.
  channel_.reset();
}

StreamSink::StreamSink(FirstAudioSender first_sender, audio::PieceSender piece_sender, audio::Clock& clock_,
                       std::string_view speaker)
    : first(std::move(first_sender)),
      pieces_out(std::move(piece_sender)),
      clock(clock_),
      start(clock_.now()),
      chunker(splitting_settings()),
      radio(station_radio(speaker)) {}

namespace pipeline {

// The untouched copy is taken first because the effect changes the piece in place, and the
// processed copy before the bridge is added.
void send_stream_chunk(StreamSink& sink, std::vector<float> piece, bool last) {
  const audio::Instant began = sink.clock.now();
  sink.raw.insert(sink.raw.end(), piece.begin(), piece.end());
  if (sink.radio_effect) {
    // pieces is raised only further down, so this holds just for the first piece; later ones go on
    // with the same radio state.
    if (sink.pieces == 0) {
      audio::effect::begin(sink.radio);
    }
    audio::effect::process(sink.radio, piece);
    if (last) {
      audio::effect::append_tail(sink.radio, piece);
    }
  }
  const audio::Instant ready = sink.clock.now();
  // The floor at zero keeps a clock that steps back from becoming a huge unsigned number.
  sink.radio_us += static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(ready - began).count()));
  sink.processed.insert(sink.processed.end(), piece.begin(), piece.end());
  if (!last) {
    // The noise runs on past this piece until the next one plays (the player
    // sends it that much before this one ends); without the effect the bridge
    // is quiet. The cached whole has none.
    const auto bridge_ms = static_cast<std::uint32_t>(audio::PIECE_BRIDGE.count());
    if (sink.radio_effect) {
      audio::effect::append_bridge(sink.radio, piece, bridge_ms);
    } else {
      // Multiplying before dividing keeps the count exact: at 24000 samples a second, a bridge of
      // 25 ms would add 24000 * 25 / 1000 = 600 zeros.
      piece.resize(piece.size() + static_cast<std::size_t>(bridge_ms) * tts::kOutputRate / 1000U, 0.0F);
    }
  }
  ++sink.pieces;
  // Only the first piece travels as a SpokenLine with timings, as the waiter takes a single
  // message; the rest goes to the queue.
  if (sink.first.held()) {
    SpokenLine line;
    line.samples = std::move(piece);
    line.first_byte_ms = sink.first_byte_ms;
    line.first_audio_ms = audio::whole_ms32(ready - sink.start);
    line.synthesis_ms = line.first_audio_ms;
    line.radio_ms = common::saturating_narrow<std::uint32_t>(sink.radio_us / 1000U);
    line.cached = false;
    sink.first.send(std::move(line));
  } else {
    push_piece(sink, std::move(piece));
  }
}

void stream_sink_write(StreamSink& sink, std::span<const float> samples) {
  // Zero stands for not yet measured, so a first write within the same millisecond is stored as 1;
  // otherwise the next write would measure again.
  if (sink.first_byte_ms == 0) {
    const std::uint32_t ms = audio::whole_ms32(sink.clock.now() - sink.start);
    sink.first_byte_ms = ms == 0 ? 1 : ms;
  }
  for (auto& piece : sink.chunker.push(samples)) {
    send_stream_chunk(sink, std::move(piece), false);
  }
}

asio::awaitable<void> stream_synthesis(StreamJob job) {
  // Declared before the sink and so destroyed after it: on every way out, exceptions included, the
  // flag turns true once the sink has let go of the channel. The canceller reads it to avoid
  // signalling a finished task.
  struct MarkEnded {
    std::shared_ptr<bool> ended;
    ~MarkEnded() {
      if (ended) *ended = true;
    }
  } mark_ended{job.ended};
  audio::Clock& clock = *job.clock;
  StreamSink sink(std::move(job.first), std::move(job.pieces), clock, job.speaker);
  sink.radio_effect = job.radio_effect;
  const std::shared_ptr<tts::Voice> voice = job.network_voice;
  StreamSink* target = &sink;
  // The callback holds a bare pointer to the sink in this coroutine's frame, so it may be called
  // only while this await lasts.
  auto answer = co_await voice->synthesize_streamed(job.request.speech(),
                                                    [target](std::span<const float> s) { stream_sink_write(*target, s); });

  if (answer) {
    if (auto rest = sink.chunker.finish()) {
      send_stream_chunk(sink, std::move(*rest), true);
    } else if (sink.pieces > 0 && sink.radio_effect) {
      // The chunker had nothing left, so the last piece went out as if more would follow. The
      // effect's tail is sent by itself and added to the processed copy too, so the cached sound
      // ends the same way.
      std::vector<float> tail;
      audio::effect::append_tail(sink.radio, tail);
      sink.processed.insert(sink.processed.end(), tail.begin(), tail.end());
      push_piece(sink, std::move(tail));
    }
    if (sink.first.held()) {
      sink.first.send(std::unexpected(StreamFailure{"the provider returned no audio", true}));
      co_return;
    }
    const tts::SynthesisStats& stats = *answer;
    record_usage(job, stats.characters, stats.audio_ms);
    logging::info(kPipelineLogTarget, "synthesis streamed",
                  {{"channel", "audio"},
                   {"first_byte_ms", stats.first_byte_ms},
                   {"first_audio_ms", stats.first_audio_ms},
                   {"total_ms", stats.total_ms},
                   {"pieces", sink.pieces},
                   {"audio_ms", stats.audio_ms},
                   {"characters", stats.characters},
                   {"lead_trimmed_ms", common::saturating_narrow<std::uint32_t>(ms_of_samples(sink.chunker.trimmed()))}});
    // Only a stream that ended well gets here. The phrase cache takes the processed sound, the
    // speech cache below the untouched samples.
    job.phrase_cache->store(std::move(job.phrase_key), sink.processed);
    if (job.speech_cache) {
      spawn_cache_write(job.blocking, *job.speech_cache, speech_cache_record(*voice, job.language, job.request),
                        std::move(sink.raw));
    }
    co_return;
  }

  const tts::SynthesisError& error = answer.error();
  const std::string text = tts::describe_error(error);
  // Nothing has been heard yet, so the failure goes back to the waiter with the retry rule's
  // verdict on this error.
  if (sink.first.held()) {
    sink.first.send(std::unexpected(StreamFailure{text, audio::RetryRule<tts::SynthesisError>::retried(error)}));
    co_return;
  }

  logging::warn(kPipelineLogTarget, "the synthesis stream broke after part of the transmission was sent — saying it again whole",
                {{"channel", "audio"}, {"error", text}, {"pieces", sink.pieces}});
  if (sink.radio_effect) {
    std::vector<float> tail;
    audio::effect::append_tail(sink.radio, tail);
    push_piece(sink, std::move(tail));
  }
  // Once, without retries, but within the synthesis policy's per-attempt
  // limit, so that a stalled provider cannot hold this task for ever.
  const audio::Duration limit = audio::resilience::SYNTHESIS_POLICY.attempt_timeout;
  // Whichever finishes first wins and the other is cancelled: index 0 holds the synthesis result,
  // index 1 means the time ran out.
  auto again = co_await (voice->synthesize(job.request.speech()) || clock.sleep_for(limit));
  std::string again_error;
  if (again.index() == 1) {
    again_error = audio::resilience::no_answer_within(limit);
  } else if (!std::get<0>(again)) {
    again_error = tts::describe_error(std::get<0>(again).error());
  }
  if (!again_error.empty()) {
    logging::warn(kPipelineLogTarget, "the transmission could not be said again — the pilot heard part of it",
                  {{"channel", "audio"}, {"error", again_error}});
    co_return;
  }
  tts::Synthesis& whole = *std::get<0>(again);
  record_usage(job, tts::count_characters(job.request.text), ms_of_samples(whole.samples.size()));
  std::vector<float> samples = audio::chunker::trim_silence(whole.samples, tts::kOutputRate);
  if (sink.radio_effect) {
    // A new effect, because sink.radio still carries the state of the broken part and has already
    // had its tail added.
    audio::RadioEffect fresh = station_radio(job.speaker);
    audio::effect::begin(fresh);
    audio::effect::process(fresh, samples);
    audio::effect::append_tail(fresh, samples);
  }
  push_piece(sink, std::move(samples));
}

asio::awaitable<std::expected<StreamStart, StreamFailure>> start_stream_synthesis(Pipeline& p,
                                                                                  SynthesisRequest request,
                                                                                  std::string phrase_key,
                                                                                  std::string speaker) {
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<FirstAudioChannel>(executor, 1);
  auto [piece_sender, piece_queue] = audio::make_piece_queue(executor);

  // The task goes on after this call returns, so the request and the strings move into the job.
  // The clock goes in as a bare address and must therefore outlive the task.
  StreamJob job{.request = std::move(request),
                .network_voice = p.network_voice,
                .phrase_cache = p.phrase_cache,
                .usage_sink = std::nullopt,
                .speech_cache = std::nullopt,
                .blocking = p.blocking,
                .clock = &p.clock,
                .language = p.language(),
                .phrase_key = std::move(phrase_key),
                .speaker = std::move(speaker),
                .first = FirstAudioSender(channel),
                .pieces = std::move(piece_sender),
                .radio_effect = true,
                .ended = std::make_shared<bool>(false)};
  if (const UsageSink* sink = p.usage_sink.get()) {
    job.usage_sink = *sink;
  }
  if (const tts::SpeechCache* cache = p.speech_cache.get()) {
    job.speech_cache = *cache;
  }
  // A wait given up (the attempt's time limit) gives up the request with it:
  // a slow provider must not keep streams running that later fill the caches
  // and the usage counters.
  auto stop = std::make_shared<asio::cancellation_signal>();
  const std::shared_ptr<bool> ended = job.ended;
  // The task and the cancellation below on one strand: a cancellation slot is
  // not safe against its operation completing on another worker at once.
  const asio::any_io_executor strand = asio::make_strand(executor);
  // The handler keeps stop alive while the task is bound to its slot, and swallows an exception.
  // One thrown before the first audio still reaches the waiter as an error, because the sender's
  // destructor closes the channel.
  asio::co_spawn(strand, stream_synthesis(std::move(job)),
                 asio::bind_cancellation_slot(stop->slot(), [stop](std::exception_ptr) {}));
  // A destructor does the cancelling, so that it also happens when this coroutine is destroyed
  // during the wait.
  struct CancelUnlessAnswered {
    asio::any_io_executor executor;
    std::shared_ptr<asio::cancellation_signal> stop;
    std::shared_ptr<bool> ended;
    bool answered = false;
    ~CancelUnlessAnswered() {
      if (answered) return;
      asio::post(executor, [stop = std::move(stop), ended = std::move(ended)] {
        // Checked when the posted work runs on the strand, since the task may finish after the
        // post.
        if (!*ended) stop->emit(asio::cancellation_type::terminal);
      });
    }
  } cancel_unless_answered{strand, stop, ended};

  auto [ec, message] = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  // A wait cancelled from outside comes back as an error too: then the job
  // is stopped, unless it has ended by itself meanwhile.
  cancel_unless_answered.answered = !ec;
  if (ec) {
    co_return std::unexpected(StreamFailure{"the synthesis task ended without audio", true});
  }
  if (!message) {
    co_return std::unexpected(std::move(message.error()));
  }
  // The task keeps running and feeds the queue handed over here.
  co_return StreamStart{std::move(*message), std::move(piece_queue)};
}

}  // namespace pipeline
}  // namespace avrel::core
