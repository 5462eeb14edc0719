// The broadcast to the plug-in: the recording, rotated to where a loop
// running since the information was issued would be, sent whole as
// AtisStart, AtisChunk messages and AtisEnd; and the stop.

#include <avrel/core/atis/atis.hpp>

#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::atis {

namespace logging = common::logging;
using namespace std::chrono_literals;

namespace {

enum class Sent : std::uint8_t { Sent, Closed };

// Waits for room as long as the plug-in takes; only a closed link fails.
asio::awaitable<Sent> send_waiting(ipc::CoreToPlugin message, const audio::PluginSender& link, common::Clock& clock) {
  for (;;) {
    switch (link(message)) {
      case audio::SendOutcome::Sent:
        co_return Sent::Sent;
      case audio::SendOutcome::Closed:
        co_return Sent::Closed;
      case audio::SendOutcome::Full:
        break;
    }
    co_await clock.sleep_for(10ms);
  }
}

ipc::PttChannel channel_of(std::string_view receiver) noexcept {
  return receiver == atc::atis::COM2 ? ipc::PttChannel::Com2 : ipc::PttChannel::Com1;
}

bool still_current(AtisState& st, std::uint64_t generation) {
  bool current = false;
  (void)st.broadcast.with([&](BroadcastState& b) { current = b.generation == generation; });
  return current;
}

std::uint64_t whole_seconds(double s) noexcept { return common::saturating_cast<std::uint64_t>(std::floor(s)); }

}  // namespace

void release_candidate(AtisState& st, std::uint64_t generation, std::string_view ident, std::string_view receiver) {
  (void)st.broadcast.with([&](BroadcastState& b) {
    if (b.generation != generation || !b.candidate || b.candidate->ident != ident ||
        b.candidate->receiver != receiver) {
      return;
    }
    b.released = b.candidate;  // tried again once stale, not on the next sample
    b.candidate.reset();
  });
}

asio::awaitable<void> broadcast_task(std::shared_ptr<AtisState> state, std::string ident, std::string receiver,
                                     std::uint64_t generation, std::uint64_t session) {
  AtisState& st = *state;
  common::Clock& clock = st.clock();
  const common::Instant started = clock.now();
  auto prepared = prepare_recording(state, ident);
  auto recording = co_await std::move(prepared);
  if (!recording) {
    release_candidate(st, generation, ident, receiver);
    co_return;
  }

  bool playing = false;
  (void)st.broadcast.with([&](BroadcastState& b) {
    playing = b.on_air && b.on_air->heard.ident == ident && b.on_air->heard.receiver == receiver &&
              b.on_air->letter == recording->letter && b.on_air->session == session;
  });
  if (playing) {
    release_candidate(st, generation, ident, receiver);
    co_return;
  }

  const std::vector<float>& samples = *recording->samples;
  const std::uint64_t n = samples.size();
  const std::uint64_t seconds = n / SAMPLE_RATE;
  if (n == 0 || n / (SAMPLE_RATE / 1000U) > LONGEST_RECORDING_MS) {
    logging::warn(LOG_TARGET, "ATIS: recording refused — empty or too long",
                  {{"channel", "atc"}, {"seconds", seconds}});
    release_candidate(st, generation, ident, receiver);
    co_return;
  }

  bool wanted = false;
  double offset_s = 0.0;
  (void)st.broadcast.with([&](BroadcastState& b) {
    wanted = b.generation == generation && b.candidate &&
             *b.candidate == atc::atis::Heard{ident, receiver};
    if (wanted) offset_s = atc::common::elapsed_s(b.simulator_time, recording->information_time);
  });
  if (!wanted) co_return;  // a later task owns the broadcast
  const auto offset = std::chrono::nanoseconds(common::saturating_cast<std::int64_t>(offset_s * 1e9));
  // Read in place, chunk by chunk: not copied again to be rotated.
  const audio::radio::LoopedSamples loop = audio::radio::looped_samples(samples, SAMPLE_RATE, offset);

  std::optional<audio::PluginSender> link;
  if (st.deps.radio) link = st.deps.radio->current_plugin_link();
  if (!link) {
    release_candidate(st, generation, ident, receiver);
    co_return;
  }

  // One recording at a time on the link: a broadcast that interleaved with
  // another would reach the plug-in out of sequence and be dropped there.
  PermitHold sending(st.sending);
  sending.held = co_await st.sending->acquire();
  const ipc::PttChannel channel = channel_of(receiver);
  const std::uint32_t expected =
      loop.length > 0xFFFF'FFFFULL ? 0xFFFF'FFFFU : static_cast<std::uint32_t>(loop.length);
  bool closed = false;
  bool overtaken = false;
  std::uint32_t chunks = 0;
  if (!still_current(st, generation)) {
    overtaken = true;
  } else if (co_await send_waiting(ipc::AtisStart{channel, SAMPLE_RATE, expected}, *link, clock) == Sent::Closed) {
    closed = true;
  }
  for (std::uint64_t from = 0; !closed && !overtaken && from < loop.length; from += audio::CHUNK_SAMPLES) {
    if (!still_current(st, generation)) {
      overtaken = true;  // re-tuned or stopped: the rest is not wanted, and no AtisEnd completes it
      break;
    }
    ipc::AtisChunk chunk{chunks, loop.pcm16(from, audio::CHUNK_SAMPLES)};
    if (co_await send_waiting(std::move(chunk), *link, clock) == Sent::Closed) {
      closed = true;
      break;
    }
    ++chunks;
  }
  if (!closed && !overtaken && still_current(st, generation)) {
    closed = co_await send_waiting(ipc::AtisEnd{channel, chunks}, *link, clock) == Sent::Closed;
  } else if (!closed) {
    overtaken = true;
  }
  sending.release_now();
  if (closed) {
    logging::warn(LOG_TARGET, "ATIS: could not be sent to the plugin",
                  {{"channel", "atc"}, {"error", "the plugin connection closed"}});
    release_candidate(st, generation, ident, receiver);
    co_return;
  }
  if (overtaken) co_return;

  bool marked = false;
  (void)st.broadcast.with([&](BroadcastState& b) {
    if (b.generation != generation) return;
    b.candidate.reset();
    b.released.reset();
    b.on_air = atc::atis::OnAir{{ident, receiver}, session, recording->letter};
    marked = true;
  });
  if (!marked) co_return;  // the newer broadcast or the stop owns the state
  // The pilot now has this information: a call made for them may name it.
  if (st.deps.responder) responder::note_atis_heard(*st.deps.responder, ident, recording->letter);
  const std::string letter(1, recording->letter);
  logging::info(LOG_TARGET, "ATIS: on air",
                {{"channel", "atc"},
                 {"aerodrome", ident},
                 {"letter", letter},
                 {"receiver", receiver},
                 {"seconds", seconds},
                 {"joined_at_s", whole_seconds(offset_s) % (seconds + 2U)},
                 {"ready_ms", common::whole_ms64(clock.now() - started)}});
  audio::activity::post_owned("atc", fmt::format("ATIS {} information {}", ident, letter));
  if (st.deps.recorder) {
    avrel::session::record::write_record(*st.deps.recorder, avrel::session::Unprompted{clock.unix_ms(), "atis",
                                                                         recording->template_id, recording->text});
  }
}

asio::awaitable<void> stop_task(std::shared_ptr<AtisState> state, audio::PluginSender link) {
  // After a recording still being sent, which ends before its next chunk
  // now that the stop moved the generation on.
  PermitHold sending(state->sending);
  sending.held = co_await state->sending->acquire();
  (void)co_await send_waiting(ipc::AtisStop{}, link, state->clock());
}

}  // namespace avrel::core::atis
