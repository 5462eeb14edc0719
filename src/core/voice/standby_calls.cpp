// The controller's short calls of the standby rule, the unable tone, the
// fallback phrases, the outage watch, and the unprompted transmission they
// are said with.
#include "avrel/core/voice/standby.hpp"
#include "avrel/core/voice/unprompted_voice.hpp"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/cue.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/voice/understand.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core {

namespace logging = common::logging;

namespace {

// Says controller lines outside the direct answer to a turn: a response is rendered to text,
// synthesised and queued on the radio, and a generated tone stands in when a standby line cannot
// be had or voiced. The standby coroutines get their replies through ShortCalls and send them with
// transmit_unprompted, while TurnUnpromptedVoice spawns its own coroutines for proactive calls and
// background exchanges. The coroutines hold the TurnContext by shared pointer, and it carries the
// state they share, such as the press counters, the fallback key and the outage_watch flag. That
// flag both keeps a second watch from starting and tells a running one to stop.
class CallsOfResponder final : public ShortCalls {
 public:
  explicit CallsOfResponder(std::shared_ptr<responder::AtcResponder> r) : r_(std::move(r)) {}
  std::optional<atc::ControllerResponse> standby_reply() override { return responder::standby_reply(*r_); }
  std::optional<atc::ControllerResponse> say_again_reply() override { return responder::say_again_reply(*r_); }
  std::optional<atc::ControllerResponse> say_request_reply() override { return responder::say_request_reply(*r_); }
  void note_controller_transmission(std::string_view said, std::string_view template_id, const atc::TextMap& slots,
                                    const atc::TextMap& readback) override {
    responder::note_controller_transmission(*r_, said, template_id, slots, readback);
  }

 private:
  std::shared_ptr<responder::AtcResponder> r_;
};

// The plain rendering of a decision (no conditions, greeting or elision), so
// that a call said now matches the fallback phrase prepared for it.
std::expected<std::string, std::string> calls_render(const TurnContext& ctx, const atc::ControllerResponse& response) {
  // A render function set on the context takes precedence over the pipeline's own services. Either
  // way a failure comes back as error text, which callers log or pass on.
  if (ctx.render) {
    return ctx.render(response);
  }
  return pipeline::render_response(pipeline::render_services(*ctx.pipeline), response);
}

// A response without a callsign slot gives an empty string, so refresh_fallbacks can still build a
// key from it.
std::string calls_callsign_of(const atc::ControllerResponse& response) {
  const auto it = response.slots.find("callsign");
  return it == response.slots.end() ? std::string() : std::string(it->second);
}

}  // namespace

// A null responder gives null calls rather than an object, because CallsOfResponder dereferences
// its pointer without a test. Users of ctx->calls therefore check it first.
std::shared_ptr<ShortCalls> responder_calls(std::shared_ptr<responder::AtcResponder> responder) {
  if (!responder) {
    return nullptr;
  }
  return std::make_shared<CallsOfResponder>(std::move(responder));
}

// ---- the unprompted transmission ---------------------------------------------------------

namespace ambient {

// Synthesises first and does the bookkeeping afterwards: a failure to render or synthesise returns
// the error with nothing noted, recorded, queued or told to the listener. On success the spoken
// text is returned, so the caller can log it.
asio::awaitable<std::expected<std::string, std::string>> transmit_unprompted(atc::ControllerResponse response,
                                                                             std::string speaker,
                                                                             ipc::PttChannel channel,
                                                                             audio::ResiliencePolicy policy,
                                                                             std::shared_ptr<TurnContext> ctx) {
  auto text = calls_render(*ctx, response);
  if (!text) {
    co_return std::unexpected(std::move(text.error()));
  }
  Pipeline& voice = *ctx->pipeline->voice;
  const VoiceSettings settings = pipeline::voice_settings(voice);
  auto synthesis = pipeline::synthesize_line(voice.style, *text, settings.voice, response.station, voice,
                                             settings.speech_rate, settings.radio_effect, policy);
  auto line = co_await std::move(synthesis);
  if (!line) {
    co_return std::unexpected(std::move(line.error()));
  }
  // The responder and the proactive state learn of the line before it is queued, so their notes do
  // not wait for playback.
  if (ctx->calls) {
    ctx->calls->note_controller_transmission(*text, response.template_id, response.slots, response.readback);
  }
  if (ctx->proactive) {
    note_controller_transmission(*ctx->proactive, response.template_id);
  }
  // The record copies speaker, so this has to stay ahead of the move into tx.speaker below.
  if (ctx->pipeline->recorder) {
    avrel::session::record::write_record(
        *ctx->pipeline->recorder, avrel::session::Unprompted{voice.clock.unix_ms(), speaker, response.template_id, *text});
  }
  audio::Transmission tx;
  tx.samples = std::move(line->samples);
  tx.speaker = std::move(speaker);
  // Copied, not moved: the listener message and the return value still need the text.
  tx.text = *text;
  tx.lifetime = kUnpromptedLifetime;
  tx.cue = false;
  tx.channel = channel;
  tx.lane = audio::Lane::Priority;
  ctx->radio.enqueue(std::move(tx));
  if (ctx->proactive) {
    ctx->proactive->tell_listener(UnpromptedMessage{response.template_id, response.slots, *text});
  }
  co_return std::move(*text);
}

}  // namespace ambient

// ---- the proactive side's own calls and its simulated traffic ------------------------------

namespace ambient {

namespace {

// Used as the speaker both in the session record and on the radio, so the two agree for proactive
// calls.
constexpr std::string_view kProactiveSpeaker = "tower";

// Held by shared pointer from the voice object and from each running exchange, so an exchange that
// outlives the voice can still clear busy and store its result. ring_lock guards ring; busy is
// atomic and needs no lock.
struct ChatterShared {
  std::atomic<bool> busy{false};
  mutable std::mutex ring_lock;
  std::deque<RecentExchange> ring;
};

// The one exchange on the air at a time: taken when the voice accepts an
// exchange, given back however the exchange ends (a throw, or its task
// dropped before it ran, included).
class ChatterTurn {
 public:
  // The exchange sets the flag and reads its old value in one step, so of two callers arriving
  // together just one sees false and gets the turn. The other gets nullopt and leaves the flag as
  // it was.
  static std::optional<ChatterTurn> take(const std::shared_ptr<ChatterShared>& shared) {
    if (shared->busy.exchange(true)) return std::nullopt;
    return ChatterTurn(shared);
  }
  // Moving empties the source pointer, and the destructor skips an empty one. Passing the turn
  // through several coroutines thus clears busy once, when the last holder goes, and not at each
  // hand-over.
  ChatterTurn(ChatterTurn&& other) noexcept : shared_(std::move(other.shared_)) {}
  ChatterTurn& operator=(ChatterTurn&&) = delete;
  ~ChatterTurn() {
    if (shared_) shared_->busy.store(false);
  }
  ChatterShared& shared() const { return *shared_; }
  std::shared_ptr<ChatterShared> share() const { return shared_; }

 private:
  explicit ChatterTurn(std::shared_ptr<ChatterShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<ChatterShared> shared_;
};

// Does nothing when the pipeline has no recorder. The views are copied into the record, so they
// need to live just for this call.
void calls_record(const TurnContext& ctx, std::string_view speaker, std::string_view template_id,
                  std::string_view said) {
  if (ctx.pipeline->recorder) {
    avrel::session::record::write_record(
        *ctx.pipeline->recorder,
        avrel::session::Unprompted{ctx.pipeline->voice->clock.unix_ms(), std::string(speaker),
                                   std::string(template_id), std::string(said)});
  }
}

// Queues on Com1, unlike transmit_unprompted, which takes its channel from the caller. The played
// sender is left empty unless the caller wants to learn what became of the line, as
// phantom_transmission does.
void calls_queue(TurnContext& ctx, std::vector<float> samples, std::string speaker, std::string text,
                 audio::Duration lifetime, audio::Lane lane, audio::PlayedSender played = {}) {
  audio::Transmission tx;
  tx.played = std::move(played);
  tx.samples = std::move(samples);
  tx.speaker = std::move(speaker);
  tx.text = std::move(text);
  tx.lifetime = lifetime;
  tx.cue = false;
  tx.channel = ipc::PttChannel::Com1;
  tx.lane = lane;
  ctx.radio.enqueue(std::move(tx));
}

// Second half of speak_proactive, which has already rendered, noted and recorded the text. All
// arguments are taken by value because the coroutine is detached and outlives its caller's frame.
// If synthesis fails, the listener is not told.
asio::awaitable<void> proactive_transmission(std::shared_ptr<TurnContext> ctx, std::string text,
                                             atc::ControllerResponse response) {
  Pipeline& voice = *ctx->pipeline->voice;
  const VoiceSettings settings = pipeline::voice_settings(voice);
  auto synthesis = pipeline::synthesize(voice.style, text, settings.voice, response.station, voice,
                                        settings.speech_rate, settings.radio_effect);
  auto line = co_await std::move(synthesis);
  if (!line) {
    logging::warn(kLogTarget, "proactive transmission not synthesised", {{"channel", "atc"}, {"error", line.error()}});
    co_return;
  }
  calls_queue(*ctx, std::move(line->samples), std::string(kProactiveSpeaker), text, kUnpromptedLifetime,
              audio::Lane::Priority);
  if (ctx->proactive) {
    ctx->proactive->tell_listener(UnpromptedMessage{response.template_id, response.slots, text});
  }
}

// Works in two passes: first each line is rendered, recorded, synthesised and queued, then the
// turn is given back and the coroutine waits to learn which lines were played. Holding the turn
// through the second pass would block new exchanges for as long as the queue takes to drain.
asio::awaitable<void> phantom_transmission(std::shared_ptr<TurnContext> ctx, ChatterTurn turn,
                                           std::vector<PhantomLine> lines, std::string label) {
  Pipeline& voice = *ctx->pipeline->voice;
  const VoiceSettings settings = pipeline::voice_settings(voice);  // the controller's voice as the exchange starts
  std::vector<std::string> transcript;
  // What the second pass needs for each queued line: the slot that reports its fate and the length
  // used to work back to its start.
  struct QueuedLine {
    std::shared_ptr<audio::PlayedSlot> slot;
    audio::Duration length;
  };
  std::vector<QueuedLine> queued;
  // Index i must mean the same line in transcript and queued. A line that fails to render is
  // skipped before it reaches either, and one that fails to synthesise ends the loop, so
  // transcript can have one extra entry at its end but no gap in the middle.
  for (const PhantomLine& l : lines) {
    auto text = pipeline::render_phrase(pipeline::render_services(*ctx->pipeline), l.template_id, l.slots, l.spanish);
    if (!text) {
      logging::warn(kLogTarget, "phantom transmission not rendered", {{"channel", "atc"}, {"error", text.error()}});
      continue;
    }
    const std::string speaker = l.controller ? "phantom-controller" : "phantom-pilot";
    // With station "Tower", a controller line is sent as "Tower" and a pilot line as "aircraft on
    // Tower".
    const std::string station = l.controller ? l.station : "aircraft on " + l.station;
    const std::string voice_name = l.controller ? settings.voice : std::string(pilot_voice(l.voice_index));
    calls_record(*ctx, speaker, l.template_id, *text);
    transcript.push_back(*text);
    auto synthesis =
        pipeline::synthesize(voice.style, *text, voice_name, station, voice, settings.speech_rate, settings.radio_effect);
    auto line = co_await std::move(synthesis);
    if (!line) {
      logging::warn(kLogTarget, "phantom transmission not synthesised", {{"channel", "atc"}, {"error", line.error()}});
      // Stops instead of skipping: going on would leave this line's text in transcript without a
      // queued partner and shift each later pair by one. Lines already queued stay queued.
      break;
    }
    // One owner of the slot goes to the player inside the PlayedSender and the other stays here,
    // so the result can be awaited after the samples are gone.
    auto slot = std::make_shared<audio::PlayedSlot>(ctx->executor);
    // Must be worked out before the samples are moved into the queue. A buffer of half kOutputRate
    // samples gives 500,000 microseconds; multiplying before dividing keeps the fraction of a
    // second.
    const audio::Duration length = std::chrono::microseconds(line->samples.size() * 1'000'000ULL / tts::kOutputRate);
    calls_queue(*ctx, std::move(line->samples), station, *text, kChatterLifetime, audio::Lane::Background,
                audio::PlayedSender(slot));
    queued.push_back(QueuedLine{std::move(slot), length});
  }
  // The next exchange may be made while this one waits for clear air.
  const std::shared_ptr<ChatterShared> shared = turn.share();
  { const ChatterTurn done = std::move(turn); }
  // Heard is what went on the air: a line dropped while it waited (the pilot
  // keyed, or it expired) was never heard, and the exchange's age counts from
  // its first line on the air. The player reports a line once it and the
  // pause after it are over.
  std::string joined;
  // Stays empty until a line is reported as played, and so also tells whether the exchange was
  // heard at all.
  std::optional<audio::Instant> on_air;
  // Waits in queue order, so the joined text keeps the order of the conversation.
  for (std::size_t i = 0; i < queued.size(); ++i) {
    const std::optional<bool> played = co_await queued[i].slot->wait();
    if (!played) continue;
    // The report comes after the line and its pause, so both are taken off the current time. For a
    // 3 s line reported at T, the start is T minus 3 s minus CLEAR_AIR_AFTER. Later lines leave
    // the value alone.
    if (!on_air) on_air = voice.clock.now() - queued[i].length - audio::CLEAR_AIR_AFTER;
    // The separator goes in just between heard lines: if the first of three is dropped, the result
    // is the second and third joined, with no leading dash.
    joined += joined.empty() ? transcript[i] : " — " + transcript[i];
  }
  // An exchange with no line played leaves no trace in the ring. The lock is taken after the last
  // co_await, so it is not held across a suspension.
  if (on_air) {
    std::lock_guard lock(shared->ring_lock);
    shared->ring.push_back(RecentExchange{std::move(label), std::move(joined), *on_air});
    // Drops from the front, where the oldest entries are, since new ones are added at the back.
    while (shared->ring.size() > kRecentExchangesKept) {
      shared->ring.pop_front();
    }
  }
}

// An exchange taken while the frequency was free, put into words on the
// voice's strand before it is said.
asio::awaitable<void> made_exchange(std::shared_ptr<TurnContext> ctx, ChatterTurn turn,
                                    std::function<std::vector<PhantomLine>()> make) {
  // make runs here, on the spawned strand, and not in the thread that asked for the exchange. If
  // it yields no lines, returning destroys turn and so frees the frequency for the next exchange.
  std::vector<PhantomLine> lines = make();
  if (lines.empty()) co_return;
  // Taken before the lines are moved into the next call; the label is read from their first entry.
  std::string label = exchange_label(lines);
  auto spoken = phantom_transmission(std::move(ctx), std::move(turn), std::move(lines), std::move(label));
  co_await std::move(spoken);
}

// Its methods return without waiting for synthesis or playback; the slow work goes to detached
// coroutines that keep their own references to the context and the chatter state.
class TurnUnpromptedVoice final : public UnpromptedVoice {
 public:
  explicit TurnUnpromptedVoice(std::shared_ptr<TurnContext> ctx) : ctx_(std::move(ctx)) {}

  // Rendering, noting and recording happen in the caller, before the coroutine is spawned. The
  // responder therefore knows of the call even if its synthesis later fails, unlike in
  // transmit_unprompted, which notes a line after synthesis.
  void speak_proactive(atc::ControllerResponse response) override {
    auto text = calls_render(*ctx_, response);
    if (!text) {
      logging::warn(kLogTarget, "proactive transmission not rendered", {{"channel", "atc"}, {"error", text.error()}});
      return;
    }
    if (ctx_->calls) {
      ctx_->calls->note_controller_transmission(*text, response.template_id, response.slots, response.readback);
    }
    // Recorded before synthesis: a call that fails to synthesise is still in the record.
    calls_record(*ctx_, kProactiveSpeaker, response.template_id, *text);
    if (ctx_->executor) {
      asio::co_spawn(asio::make_strand(ctx_->executor),
                     proactive_transmission(ctx_, std::move(*text), std::move(response)), asio::detached);
    }
  }

  void speak_exchange(std::vector<PhantomLine> lines) override {
    // Tested before the turn is taken, so an exchange that cannot run does not occupy the
    // frequency.
    if (lines.empty() || !ctx_->executor) return;
    auto turn = ChatterTurn::take(shared_);
    if (!turn) return;  // one exchange at a time
    // A separate step because the order in which call arguments are evaluated is not fixed: inside
    // the call below, lines could be moved away before the label was read.
    std::string label = exchange_label(lines);
    asio::co_spawn(asio::make_strand(ctx_->executor),
                   phantom_transmission(ctx_, std::move(*turn), std::move(lines), std::move(label)), asio::detached);
  }

  void speak_exchange_made_by(std::function<std::vector<PhantomLine>()> make) override {
    if (!make || !ctx_->executor) return;
    auto turn = ChatterTurn::take(shared_);
    if (!turn) return;  // one exchange at a time; one dropped is never put into words
    asio::co_spawn(asio::make_strand(ctx_->executor), made_exchange(ctx_, std::move(*turn), std::move(make)),
                   asio::detached);
  }

  // Returns a copy made under the lock, oldest first, so the caller can read it while exchanges go
  // on finishing.
  std::vector<RecentExchange> recent_exchanges() const override {
    std::lock_guard lock(shared_->ring_lock);
    return {shared_->ring.begin(), shared_->ring.end()};
  }

 private:
  std::shared_ptr<TurnContext> ctx_;
  std::shared_ptr<ChatterShared> shared_ = std::make_shared<ChatterShared>();
};

}  // namespace

// The checks here are what lets TurnUnpromptedVoice and its coroutines use pipeline and voice
// without testing them. The executor is not required; the methods check it themselves.
std::shared_ptr<UnpromptedVoice> turn_unprompted_voice(std::shared_ptr<TurnContext> ctx) {
  if (!ctx || !ctx->pipeline || !ctx->pipeline->voice) {
    return nullptr;
  }
  return std::make_shared<TurnUnpromptedVoice>(std::move(ctx));
}

// Names an exchange after its first line, without a leading "pilot-": "pilot-report" becomes
// "report", and an id without that prefix is kept whole. No lines give an empty label.
std::string exchange_label(const std::vector<PhantomLine>& lines) {
  if (lines.empty()) {
    return {};
  }
  std::string_view id = lines.front().template_id;
  constexpr std::string_view kPilot = "pilot-";
  if (id.substr(0, kPilot.size()) == kPilot) {
    id.remove_prefix(kPilot.size());
  }
  return std::string(id);
}

// Any index is valid, as it wraps around the four names: 1 and 5 both give "alloy". The view
// points at a string literal, so it stays valid for the whole run.
std::string_view pilot_voice(std::uint8_t index) noexcept {
  static constexpr std::array<std::string_view, 4> kVoices{"echo", "alloy", "sage", "verse"};
  return kVoices[index % kVoices.size()];
}

}  // namespace ambient

// The first listener stays for good: a second one, or an empty one, is refused with false and
// changes nothing.
bool ProactiveState::set_listener(UnpromptedListener listener) {
  std::lock_guard lock(listener_lock_);
  if (listener_ || !listener) {
    return false;
  }
  listener_ = std::move(listener);
  return true;
}

// Copies the listener under the lock and calls it after the lock is released. A listener that
// calls back into set_listener would otherwise deadlock on the same mutex, and a slow one would
// hold up other threads.
void ProactiveState::tell_listener(const UnpromptedMessage& message) const {
  UnpromptedListener listener;
  {
    std::lock_guard lock(listener_lock_);
    listener = listener_;
  }
  if (listener) {
    listener(message);
  }
}

// ---- the short calls ------------------------------------------------------------------------

namespace standby {

// One counter for the whole process, raised by say_stand_by when a standby line was synthesised
// and queued. Lines sent through say_as_standby do not count.
std::atomic<std::uint32_t>& standbys() noexcept {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

// The last resort of the standby calls. The samples come from the cue generator and not from
// speech synthesis, so the tone still works when synthesis is what failed. The reason goes to the
// log, not on the air.
void play_unable_tone(TurnContext& ctx, ipc::PttChannel channel, std::string_view why) {
  logging::warn(kLogTarget, "the controller cannot be voiced — playing the unable tone instead of silence",
                {{"why", why}, {"channel", "atc"}});
  audio::Transmission tx;
  tx.samples = audio::cue::synthesize(audio::CueKind::Unable, audio::RADIO_RATE);
  tx.speaker = "unable";
  tx.lifetime = kUnableLifetime;
  tx.cue = false;
  tx.channel = channel;
  tx.lane = audio::Lane::Priority;
  ctx.radio.enqueue(std::move(tx));
}

// Fixes the speaker to "standby" and leaves success or failure to the caller, without playing the
// tone itself.
asio::awaitable<std::expected<std::string, std::string>> speak_standby(atc::ControllerResponse response,
                                                                       std::shared_ptr<TurnContext> ctx,
                                                                       ipc::PttChannel channel,
                                                                       audio::ResiliencePolicy policy) {
  auto spoken = ambient::transmit_unprompted(std::move(response), "standby", channel, policy, std::move(ctx));
  co_return co_await std::move(spoken);
}

// start_presses must be the channel's press count from when the turn began; a different count now
// means the pilot has keyed since. Ends in silence in that case, and otherwise in either a spoken
// line or the unable tone.
asio::awaitable<void> say_stand_by(std::uint64_t start_presses, std::shared_ptr<TurnContext> ctx,
                                   ipc::PttChannel channel) {
  // 1. The pilot keyed again: the answer will be dropped anyway.
  if (ctx->press_counter(channel).load() != start_presses) {
    co_return;
  }
  // 2. and 3.
  logging::warn(kLogTarget, "no answer yet — saying stand by while the turn keeps working",
                {{"after_ms", static_cast<std::uint64_t>(6000)}, {"channel", "atc"}});
  // Posted before a reply is looked for, so the late answer shows up even when the tone ends up
  // being played.
  audio::activity::post("atc", "stand by: the answer is late");
  // 4.
  std::optional<atc::ControllerResponse> reply = ctx->calls ? ctx->calls->standby_reply() : std::nullopt;
  if (!reply) {
    play_unable_tone(*ctx, channel, "no aerodrome or call sign to say stand by with");
    co_return;
  }
  // 5.
  const std::string template_id = reply->template_id;
  // Uses the same policy as prepare_fallback_phrases, while the say_request and say_again calls
  // use SYNTHESIS_POLICY.
  auto speaking = speak_standby(std::move(*reply), ctx, channel, audio::resilience::STANDBY_POLICY);
  auto said = co_await std::move(speaking);
  if (said) {
    logging::info(kLogTarget, "said by the standby", {{"template", template_id}, {"text", *said}, {"channel", "atc"}});
    // Relaxed order is enough for a plain count: the addition is still atomic, and no other data
    // is published through it.
    standbys().fetch_add(1, std::memory_order_relaxed);
  } else {
    play_unable_tone(*ctx, channel, template_id + " could not be voiced: " + said.error());
  }
}

// Like say_stand_by from the synthesis step on, but with the caller's response and policy. False
// means the unable tone has been queued already, so the caller need not add one.
asio::awaitable<bool> say_as_standby(atc::ControllerResponse response, std::shared_ptr<TurnContext> ctx,
                                     ipc::PttChannel channel, audio::ResiliencePolicy policy) {
  // Copied first because the response is moved away on the next line, and both outcomes still name
  // the template.
  const std::string template_id = response.template_id;
  auto speaking = ambient::transmit_unprompted(std::move(response), "standby", channel, policy, ctx);
  auto said = co_await std::move(speaking);
  if (said) {
    logging::info(kLogTarget, "said by the standby", {{"template", template_id}, {"text", *said}, {"channel", "atc"}});
    co_return true;
  }
  play_unable_tone(*ctx, channel, template_id + " could not be voiced: " + said.error());
  co_return false;
}

asio::awaitable<void> ask_for_request(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel) {
  // No calls object and no available reply both end in the same empty value, and so in the same
  // tone.
  std::optional<atc::ControllerResponse> reply = ctx->calls ? ctx->calls->say_request_reply() : std::nullopt;
  if (!reply) {
    play_unable_tone(*ctx, channel, "no aerodrome or call sign to ask for the request with");
    co_return;
  }
  auto saying = say_as_standby(std::move(*reply), ctx, channel, audio::resilience::SYNTHESIS_POLICY);
  co_await std::move(saying);
}

// The counterpart of ask_for_request for a transmission to be repeated; it differs in the reply it
// asks for and the reason it logs.
asio::awaitable<void> ask_for_repeat(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel) {
  std::optional<atc::ControllerResponse> reply = ctx->calls ? ctx->calls->say_again_reply() : std::nullopt;
  if (!reply) {
    play_unable_tone(*ctx, channel, "no aerodrome or call sign to ask for a repeat with");
    co_return;
  }
  auto saying = say_as_standby(std::move(*reply), ctx, channel, audio::resilience::SYNTHESIS_POLICY);
  co_await std::move(saying);
}

// ---- fallback phrases ---------------------------------------------------------------------

void refresh_fallbacks(const std::shared_ptr<TurnContext>& ctx) {
  Pipeline& voice = *ctx->pipeline->voice;
  // 1. Nothing is prepared while the network voice is known to be down.
  const auto* system = voice.system_voice.get();
  // Applies just when a usable system voice exists; without one, preparation goes ahead whatever
  // the route. Returning before the key is touched lets a later call prepare the phrases once the
  // network route is back.
  if (system != nullptr && *system && voice.outage.route(voice.clock.now()) != VoiceRoute::Network) {
    return;
  }
  // 2.
  std::vector<atc::ControllerResponse> kept;
  if (ctx->calls) {
    // The order matters: the key is built from the first reply obtained, the standby one when
    // there is one. Elements of the initializer list are const, so the loop variable is a copy and
    // the move takes from that copy.
    for (auto reply : {ctx->calls->standby_reply(), ctx->calls->say_again_reply(), ctx->calls->say_request_reply()}) {
      if (reply) {
        kept.push_back(std::move(*reply));
      }
    }
  }
  // Leaves the stored key unchanged, so having nothing to say now does not mark anything as
  // prepared.
  if (kept.empty()) {
    return;
  }
  // 3. and 4.
  const std::string key = calls_callsign_of(kept.front()) + "|" + kept.front().station;
  // The key joins callsign and station: "N123" and "Tower" give "N123|Tower". It is stored before
  // the work starts, so further calls with the same pair return early while the phrases are still
  // being made. A change in either part prepares them anew.
  bool same = false;
  ctx->fallback_key.with([&](std::string& stored) {
    same = stored == key;
    if (!same) {
      stored = key;
    }
  });
  if (same) {
    return;
  }
  // 5.
  if (ctx->executor) {
    asio::co_spawn(asio::make_strand(ctx->executor), prepare_fallback_phrases(ctx, std::move(kept)), asio::detached);
  }
}

// Synthesises the phrases one after another and puts nothing on the radio; the samples are dropped
// here and the outcome goes to the debug log. One phrase failing does not stop the rest.
asio::awaitable<void> prepare_fallback_phrases(std::shared_ptr<TurnContext> ctx,
                                               std::vector<atc::ControllerResponse> responses) {
  Pipeline& voice = *ctx->pipeline->voice;
  // The settings are read once, ahead of the first co_await, so a change made during synthesis
  // cannot leave the set with mixed voices or rates.
  const std::string voice_name = pipeline::voice_settings(voice).voice;
  const float rate = pipeline::speech_rate(voice);
  const bool radio = pipeline::voice_flag(voice);
  const std::string style = voice.style;
  for (const atc::ControllerResponse& response : responses) {
    auto text = calls_render(*ctx, response);
    if (!text) {
      continue;
    }
    auto synthesis = pipeline::synthesize_line(style, *text, voice_name, response.station, voice, rate, radio,
                                               audio::resilience::STANDBY_POLICY);
    auto line = co_await std::move(synthesis);
    if (line) {
      logging::debug(kLogTarget, "fallback phrase ready", {{"text", *text}, {"channel", "audio"}});
    } else {
      logging::debug(kLogTarget, "fallback phrase not prepared",
                     {{"text", *text}, {"error", line.error()}, {"channel", "audio"}});
    }
  }
}

// ---- the outage watch -------------------------------------------------------------------

void start_outage_watch(const std::shared_ptr<TurnContext>& ctx, ipc::PttChannel channel) {
  // Setting the flag and reading its old value in one step means two simultaneous callers cannot
  // both pass.
  if (ctx->outage_watch.exchange(true)) {
    return;  // one watch at a time
  }
  if (!ctx->executor) {
    ctx->outage_watch.store(false);  // nowhere to run it: a set flag would keep every later watch out
    return;
  }
  asio::co_spawn(asio::make_strand(ctx->executor), watch_outage(ctx, channel), asio::detached);
}

// Sleeps, probes synthesis, and repeats. It ends in one of three ways: speech returns and the
// pilot is asked for the request, outage_over clears the flag, or kWatchLimitS is reached.
asio::awaitable<void> watch_outage(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel) {
  audio::Clock& clock = ctx->clock();
  const audio::Instant start = clock.now();
  logging::info(kLogTarget, "watching for speech to come back", {{"channel", "net"}});
  // A clock reading at or before the start counts as zero, which keeps the later cast to an
  // unsigned value from turning a negative time into a huge one.
  const auto whole_seconds = [&] {
    const audio::Instant now = clock.now();
    return now > start ? std::chrono::duration_cast<std::chrono::seconds>(now - start).count() : std::int64_t{0};
  };
  for (;;) {
    if (!ctx->outage_watch.load()) {
      co_return;
    }
    // Checked before each sleep and not after it, so a probe begun just under the limit is still
    // allowed to finish beyond it.
    if (whole_seconds() >= kWatchLimitS) {
      break;
    }
    co_await clock.sleep_for(kWatchPeriod);
    // Checked again because a turn may have succeeded during the sleep; without this the pilot
    // would be called back after the outage was already over.
    if (!ctx->outage_watch.load()) {
      co_return;
    }
    auto probe = pipeline::recover_synthesis(*ctx->pipeline->voice);
    const bool back = co_await std::move(probe);
    if (!back) {
      logging::debug(kLogTarget, "speech still unreachable", {{"channel", "net"}});
      continue;
    }
    logging::info(kLogTarget, "speech is reachable again — calling the pilot back",
                  {{"down_s", static_cast<std::uint64_t>(whole_seconds())}, {"channel", "net"}});
    // Cleared before the call back, which suspends while it is synthesised. If speech fails again
    // in that time, a new watch can start instead of being turned away by this one's flag.
    ctx->outage_watch.store(false);
    if (ctx->proactive) {
      ambient::release_follow_up(*ctx->proactive);
    }
    auto asking = ask_for_request(ctx, channel);
    co_await std::move(asking);
    co_return;
  }
  // Gives the flag back so a later outage can be watched, and logs giving up just when it was
  // still set.
  if (ctx->outage_watch.exchange(false)) {
    logging::warn(kLogTarget, "speech did not come back within ten minutes — no longer watching", {{"channel", "net"}});
  }
}

// Clearing the flag does not wake the watch; the coroutine sees it at its next check and ends.
// Calling this with no watch running changes and logs nothing, so it can follow each successful
// turn.
void outage_over(TurnContext& ctx) {
  if (ctx.outage_watch.exchange(false)) {
    logging::info(kLogTarget, "a turn succeeded — the outage is over", {{"channel", "net"}});
  }
}

}  // namespace standby
}  // namespace avrel::core
