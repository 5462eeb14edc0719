#include <avrel/audio/radio.hpp>

#include <algorithm>
#include <chrono>
#include <deque>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>

namespace avrel::audio {

namespace logging = common::logging;
using namespace std::chrono_literals;

std::string_view lane_name(Lane lane) noexcept {
  switch (lane) {
    case Lane::Background:
      return "Background";
    case Lane::Safety:
      return "Safety";
    case Lane::Priority:
      break;
  }
  return "Priority";
}

// ---- played slot ------------------------------------------------------------

asio::awaitable<std::optional<bool>> PlayedSlot::wait() {
  auto [ec, whole] = co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) {
    co_return std::nullopt;
  }
  co_return whole;
}

std::optional<std::optional<bool>> PlayedSlot::outcome() const {
  std::lock_guard lock(m_);
  return outcome_;
}

void PlayedSlot::complete(bool whole) {
  {
    std::lock_guard lock(m_);
    if (outcome_) {
      return;
    }
    outcome_ = std::optional<bool>(whole);
  }
  (void)channel_.try_send(asio::error_code{}, whole);
}

void PlayedSlot::release() {
  {
    std::lock_guard lock(m_);
    if (outcome_) {
      return;
    }
    outcome_ = std::optional<bool>();
  }
  channel_.close();
}

std::pair<PieceSender, std::shared_ptr<PieceQueue>> make_piece_queue(asio::any_io_executor ex) {
  auto queue = std::make_shared<PieceQueue>(std::make_shared<Doorbell>(std::move(ex)), std::nullopt);
  return {PieceSender(queue), queue};
}

// ---- shared state -----------------------------------------------------------

std::uint64_t RadioShared::now_ms() {
  std::call_once(epoch_once_, [this] { epoch_ = clock_.now(); });
  return whole_ms64(clock_.now() - epoch_);
}

std::uint64_t RadioShared::ms_of(Instant at) {
  std::call_once(epoch_once_, [this] { epoch_ = clock_.now(); });
  return at > epoch_ ? whole_ms64(at - epoch_) : 0;
}

void RadioShared::key_pressed() noexcept {
  pressed_at.store(now_ms());
  keyed.store(true);
  busy_until.store(0);
  keyed_event.store(true);
  key_presses.fetch_add(1);
}

void RadioShared::key_released() {
  keyed.store(false);
  released_at.store(now_ms());
}

bool RadioShared::keyed_recently() {
  if (keyed.load()) {
    return true;
  }
  const std::uint64_t now = now_ms();
  const std::uint64_t released = released_at.load();
  return now >= released ? now - released < 2'500 : true;
}

bool RadioShared::pilot_on_air(std::uint64_t quiet_ms) {
  if (keyed.load()) return true;
  if (key_presses.load() == 0) return false;
  const std::uint64_t now = now_ms();
  const std::uint64_t pressed = pressed_at.load();
  return now < pressed || now - pressed < quiet_ms;
}

std::optional<std::uint64_t> RadioShared::quiet_for_ms() {
  const std::uint64_t now = now_ms();
  const std::uint64_t busy = busy_until.load();
  if (keyed.load() || now < busy) {
    return std::nullopt;
  }
  const std::uint64_t since = std::max(released_at.load(), busy);
  return now >= since ? now - since : 0;
}

void RadioShared::attach_plugin(PluginSender sender) {
  {
    std::lock_guard lock(link_m_);
    link_ = std::move(sender);
  }
  attachments.fetch_add(1);
}

void RadioShared::detach_plugin() {
  std::optional<PluginSender> old;
  std::lock_guard lock(link_m_);
  old.swap(link_);
}

std::optional<PluginSender> RadioShared::current_plugin_link() const {
  std::lock_guard lock(link_m_);
  return link_;
}

void RadioShared::withdraw(std::string prefix) {
  const Instant at = clock_.now();
  std::lock_guard lock(withdrawals_m_);
  withdrawals_.emplace_back(std::move(prefix), at);
}

std::vector<std::pair<std::string, Instant>> RadioShared::take_withdrawals() {
  std::lock_guard lock(withdrawals_m_);
  return std::exchange(withdrawals_, {});
}

// ---- handle -----------------------------------------------------------------

void RadioHandle::enqueue(Transmission transmission, std::shared_ptr<PieceQueue> pieces) const {
  if (transmission.lane == Lane::Priority && !transmission.cue) {
    counters_->of(transmission.channel).fetch_add(1);
  }
  transmission.enqueued_at = shared_->clock().now();
  const Lane lane = transmission.lane;
  const std::string speaker = transmission.speaker;
  RadioItem item{std::move(transmission), std::move(pieces)};
  const SendOutcome outcome = lane == Lane::Background ? chatter_.try_send(item) : controller_.try_send(item);
  if (outcome != SendOutcome::Sent) {
    item.transmission.played.reset();
    logging::warn(radio::LOG_TARGET, "radio queue full — dropping a transmission rather than blocking",
                  {{"speaker", speaker}, {"lane", lane_name(lane)}, {"channel", "audio"}});
  }
}

void RadioHandle::start_wait_cue(PttChannel channel) const {
  if (!counters_->wait_tone.load()) {
    return;
  }
  const std::uint64_t turn = counters_->of(channel).fetch_add(1) + 1;
  const CueKind kind = channel == PttChannel::Interphone ? CueKind::IntercomWait : CueKind::RadioWait;
  asio::co_spawn(asio::make_strand(executor_),
                 radio::waiting_cue_task(channel, kind, turn, counters_, controller_, shared_->clock()),
                 asio::detached);
}

void RadioHandle::set_wait_tone(bool on) const {
  counters_->wait_tone.store(on);
  if (!on) {
    counters_->bump_all();
  }
}

namespace radio {
namespace {

std::string_view channel_name(PttChannel c) {
  switch (c) {
    case PttChannel::Com2:
      return "com2";
    case PttChannel::Interphone:
      return "interphone";
    case PttChannel::Com1:
      break;
  }
  return "com1";
}

std::uint64_t duration_ms_of(std::size_t samples) {
  return static_cast<std::uint64_t>(samples) * 1000 / RADIO_RATE;
}

void push_pending(std::deque<RadioItem>& pending, RadioItem item) {
  if (const auto& key = item.transmission.key) {
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->transmission.key == key) {
        logging::debug(LOG_TARGET, "superseded by a newer transmission before it was heard",
                       {{"key", *key}, {"text", it->transmission.text}, {"channel", "audio"}});
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  pending.push_back(std::move(item));
}

asio::awaitable<void> sleep_until(Clock& clock, Instant at) {
  const Instant now = clock.now();
  if (at > now) {
    co_await clock.sleep_for(at - now);
  }
}

}  // namespace

std::vector<std::uint8_t> to_pcm16(std::span<const float> samples) {
  std::vector<std::uint8_t> pcm;
  pcm.reserve(samples.size() * 2);
  for (float x : samples) {
    const double clamped = std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0;
    const auto v = static_cast<std::uint16_t>(common::saturating_cast<std::int16_t>(clamped));
    pcm.push_back(static_cast<std::uint8_t>(v & 0xFFU));
    pcm.push_back(static_cast<std::uint8_t>(v >> 8U));
  }
  return pcm;
}

LoopedSamples looped_samples(std::span<const float> samples, std::uint32_t sample_rate_hz,
                             std::chrono::nanoseconds offset) {
  const std::uint64_t length = samples.size() + 2U * static_cast<std::uint64_t>(sample_rate_hz);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(offset).count();
  std::uint64_t shift = 0;
  if (ms > 0 && length > 0) {
    // Folding by length × 1000 ms keeps the shift exact (that many
    // milliseconds are a whole number of loops at any rate) and the product
    // far inside 64 bits for any offset.
    const std::uint64_t folded_ms = static_cast<std::uint64_t>(ms) % (length * 1000U);
    shift = (folded_ms * sample_rate_hz / 1000U) % length;
  }
  return LoopedSamples{samples, length, shift};
}

std::vector<std::uint8_t> LoopedSamples::pcm16(std::uint64_t from, std::uint64_t count) const {
  if (from >= length) return {};
  count = std::min(count, length - from);
  std::uint64_t at = (shift + from) % length;
  // Mostly one run of samples: converted straight from the recording.
  if (at + count <= samples.size()) return to_pcm16(samples.subspan(at, count));
  std::vector<std::uint8_t> pcm;
  pcm.reserve(2 * count);
  while (count > 0) {
    std::uint64_t run = 0;
    if (at < samples.size()) {
      run = std::min<std::uint64_t>(count, samples.size() - at);
      const auto part = to_pcm16(samples.subspan(at, run));
      pcm.insert(pcm.end(), part.begin(), part.end());
    } else {
      run = std::min<std::uint64_t>(count, length - at);
      pcm.resize(pcm.size() + 2 * run, 0);  // silence: 0 in 16 bits
    }
    count -= run;
    at = (at + run) % length;
  }
  return pcm;
}

std::vector<float> loop_samples(std::span<const float> samples, std::uint32_t sample_rate_hz,
                                std::chrono::nanoseconds offset) {
  const LoopedSamples view = looped_samples(samples, sample_rate_hz, offset);
  const std::uint64_t length = view.length;
  const std::uint64_t shift = view.shift;
  // The samples and their silence, rotated left by `shift`, written once in
  // their final order: a recording runs to millions of samples.
  std::vector<float> loop;
  loop.reserve(length);
  const auto append = [&](std::uint64_t from, std::uint64_t to) {  // [from, to) of samples then silence
    if (from < samples.size()) {
      const std::uint64_t end = std::min<std::uint64_t>(to, samples.size());
      loop.insert(loop.end(), samples.begin() + static_cast<std::ptrdiff_t>(from),
                  samples.begin() + static_cast<std::ptrdiff_t>(end));
      from = end;
    }
    if (from < to) loop.resize(loop.size() + (to - from), 0.0F);
  };
  append(shift, length);
  append(0, shift);
  return loop;
}

asio::awaitable<std::expected<void, LinkError>> send_frame(ipc::CoreToPlugin message, const PluginSender& link,
                                                           Clock& clock) {
  // The link offers only a try-send; room is looked for every 10 ms, for 2 s at most.
  const Instant deadline = clock.now() + 2s;
  for (;;) {
    switch (link(message)) {
      case SendOutcome::Sent:
        co_return std::expected<void, LinkError>{};
      case SendOutcome::Closed:
        co_return std::unexpected(LinkError{LinkError::Kind::BrokenPipe, "the plugin disconnected"});
      case SendOutcome::Full:
        break;
    }
    if (clock.now() >= deadline) {
      co_return std::unexpected(LinkError{LinkError::Kind::TimedOut, "the plugin is not draining audio"});
    }
    co_await clock.sleep_for(std::min<Duration>(10ms, deadline - clock.now()));
  }
}

asio::awaitable<std::expected<std::uint32_t, LinkError>> send_transmission(const std::vector<float>& samples,
                                                                           PttChannel channel,
                                                                           const PluginSender& link, Clock& clock) {
  const std::uint32_t expected = samples.size() > 0xFFFF'FFFFULL ? 0xFFFF'FFFFU
                                                                 : static_cast<std::uint32_t>(samples.size());
  if (auto r = co_await send_frame(ipc::TransmissionStart{channel, RADIO_RATE, expected}, link, clock); !r) {
    co_return std::unexpected(r.error());
  }
  std::uint32_t chunks = 0;
  for (std::size_t from = 0; from < samples.size(); from += CHUNK_SAMPLES) {
    const std::size_t n = std::min(CHUNK_SAMPLES, samples.size() - from);
    ipc::AudioChunk chunk{chunks, to_pcm16(std::span<const float>(samples).subspan(from, n))};
    if (auto r = co_await send_frame(std::move(chunk), link, clock); !r) {
      co_return std::unexpected(r.error());
    }
    ++chunks;
  }
  if (auto r = co_await send_frame(ipc::TransmissionEnd{channel, chunks}, link, clock); !r) {
    co_return std::unexpected(r.error());
  }
  co_return chunks;
}

asio::awaitable<void> player(std::shared_ptr<RadioQueue> controller, std::shared_ptr<RadioQueue> chatter,
                             std::shared_ptr<Doorbell> bell, std::shared_ptr<RadioShared> shared) {
  using namespace asio::experimental::awaitable_operators;
  Clock& clock = shared->clock();
  std::deque<RadioItem> pending;
  for (;;) {
    // 1. Drain both queues, controller first.
    while (auto item = controller->try_receive()) {
      push_pending(pending, std::move(*item));
    }
    while (auto item = chatter->try_receive()) {
      push_pending(pending, std::move(*item));
    }
    // 2. Nothing to do: wait for either queue.
    if (pending.empty()) {
      if (controller->closed() || chatter->closed()) {
        co_return;
      }
      co_await bell->wait();
      continue;
    }
    // 3. A key press drops the chatter that was waiting. Chatter queued after
    // the press (while the player was idle) was not waiting at the press and stays.
    if (shared->keyed_event.exchange(false)) {
      const auto before = pending.size();
      const std::uint64_t pressed = shared->pressed_at.load();
      std::erase_if(pending, [&](const RadioItem& i) {
        return i.transmission.lane == Lane::Background && shared->ms_of(i.transmission.enqueued_at) <= pressed;
      });
      if (const auto dropped = before - pending.size(); dropped > 0) {
        logging::debug(LOG_TARGET, "the pilot keyed up — dropped the chatter that was waiting",
                       {{"dropped", dropped}, {"channel", "audio"}});
      }
    }
    // 4. Withdrawals.
    for (const auto& [prefix, at] : shared->take_withdrawals()) {
      std::erase_if(pending, [&](const RadioItem& i) {
        const Transmission& t = i.transmission;
        return t.lane != Lane::Safety && t.key && t.key->starts_with(prefix) && t.enqueued_at <= at;
      });
    }
    // 5. Expiry.
    const Instant now = clock.now();
    std::erase_if(pending, [&](const RadioItem& i) {
      const Transmission& t = i.transmission;
      if ((t.lane == Lane::Priority && !t.cue) || now - t.enqueued_at <= t.lifetime) {
        return false;
      }
      logging::debug(LOG_TARGET, "transmission expired while waiting for clear air",
                     {{"speaker", t.speaker},
                      {"text", t.text},
                      {"waited_ms", whole_ms64(now - t.enqueued_at)},
                      {"channel", "audio"}});
      return true;
    });
    // 6.
    if (pending.empty()) {
      continue;
    }
    // 7. The frequency is taken.
    if (shared->keyed.load() || shared->now_ms() < shared->busy_until.load()) {
      co_await clock.sleep_for(100ms);
      continue;
    }
    // 8. Choose: safety, then priority, then (when the pilot is not about to talk) chatter.
    auto chosen = std::find_if(pending.begin(), pending.end(),
                               [](const RadioItem& i) { return i.transmission.lane == Lane::Safety; });
    if (chosen == pending.end()) {
      chosen = std::find_if(pending.begin(), pending.end(),
                            [](const RadioItem& i) { return i.transmission.lane == Lane::Priority; });
    }
    if (chosen == pending.end()) {
      if (shared->keyed_recently()) {
        co_await clock.sleep_for(100ms);
        continue;
      }
      chosen = pending.begin();
    }
    RadioItem item = std::move(*chosen);
    pending.erase(chosen);
    Transmission& tx = item.transmission;
    // 9. Nobody to play it to.
    const std::optional<PluginSender> link = shared->current_plugin_link();
    if (!link) {
      logging::info(LOG_TARGET, "no plugin connected — transmission not played",
                    {{"speaker", tx.speaker}, {"text", tx.text}, {"channel", "audio"}});
      continue;
    }
    // 10.
    const std::uint64_t duration_ms = duration_ms_of(tx.samples.size());
    shared->busy_until.store(shared->now_ms() + duration_ms + (tx.cue ? 0 : 400));
    // 11. A cue: no gap, no played signal.
    if (tx.cue) {
      auto sent = co_await send_transmission(tx.samples, tx.channel, *link, clock);
      if (!sent) {
        logging::debug(LOG_TARGET, "the waiting cue was not sent", {{"error", sent.error().text}, {"channel", "audio"}});
      } else {
        logging::debug(LOG_TARGET, "waiting cue", {{"radio", channel_name(tx.channel)}, {"channel", "audio"}});
      }
      co_await clock.sleep_for(std::chrono::milliseconds(duration_ms));
      continue;
    }
    // 12.
    const std::uint64_t presses = shared->key_presses.load();
    Instant start = clock.now();
    auto sent = co_await send_transmission(tx.samples, tx.channel, *link, clock);
    if (tx.lane == Lane::Priority && tx.channel != PttChannel::Interphone) {
      shared->played_count.fetch_add(1);
    }
    if (!sent) {
      logging::warn(LOG_TARGET, "could not send the transmission — the pilot hears nothing",
                    {{"error", sent.error().text}, {"channel", "audio"}});
    } else {
      logging::info(LOG_TARGET, "transmitting",
                    {{"speaker", tx.speaker},
                     {"text", tx.text},
                     {"chunks", *sent},
                     {"duration_ms", duration_ms},
                     {"waited_ms", whole_ms64(clock.now() - tx.enqueued_at)},
                     {"queued", pending.size()},
                     {"channel", "audio"}});
    }
    Instant part_end = start + std::chrono::milliseconds(duration_ms);
    std::uint32_t parts = 1;
    if (item.pieces) {
      for (;;) {
        auto next = co_await (item.pieces->receive() || clock.sleep_for(10s));
        if (next.index() == 1) {
          logging::warn(LOG_TARGET, "the rest of the transmission stopped arriving — the pilot heard part of it",
                        {{"pieces", parts}, {"channel", "audio"}});
          break;
        }
        std::optional<std::vector<float>>& piece = std::get<0>(next);
        if (!piece) {
          break;
        }
        co_await sleep_until(clock, part_end - PIECE_BRIDGE);
        if (shared->key_presses.load() != presses) {
          logging::info(LOG_TARGET, "the pilot keyed over the transmission — the rest of it is dropped",
                        {{"pieces", parts}, {"channel", "audio"}});
          break;
        }
        const std::uint64_t piece_ms = duration_ms_of(piece->size());
        start = clock.now();
        shared->busy_until.store(shared->now_ms() + piece_ms + 400);
        auto more = co_await send_transmission(*piece, tx.channel, *link, clock);
        if (!more) {
          logging::warn(LOG_TARGET, "could not send the rest of the transmission",
                        {{"error", more.error().text}, {"channel", "audio"}});
          break;
        }
        ++parts;
        part_end = start + std::chrono::milliseconds(piece_ms);
      }
    }
    if (parts > 1) {
      logging::debug(LOG_TARGET, "transmission played in pieces", {{"pieces", parts}, {"channel", "audio"}});
    }
    co_await sleep_until(clock, part_end + CLEAR_AIR_AFTER);
    if (tx.played) {
      tx.played.notify(sent.has_value() && shared->key_presses.load() == presses);
    }
  }
}

RadioHandle start(std::shared_ptr<RadioShared> shared, bool wait_tone, asio::any_io_executor ex) {
  auto bell = std::make_shared<Doorbell>(ex);
  auto controller = std::make_shared<RadioQueue>(bell, RADIO_QUEUE_CAPACITY);
  auto chatter = std::make_shared<RadioQueue>(bell, RADIO_QUEUE_CAPACITY);
  RadioHandle handle;
  handle.controller_ = RadioQueueSender(controller);
  handle.chatter_ = RadioQueueSender(chatter);
  handle.counters_ = std::make_shared<TurnCounters>();
  handle.counters_->wait_tone.store(wait_tone);
  handle.shared_ = shared;
  handle.executor_ = ex;
  // The player races its queues against timers: on a strand, so a loser's
  // cancellation never runs beside its completion on another worker.
  asio::co_spawn(asio::make_strand(ex),
                 player(std::move(controller), std::move(chatter), std::move(bell), std::move(shared)), asio::detached);
  return handle;
}

asio::awaitable<void> waiting_cue_task(PttChannel channel, CueKind kind, std::uint64_t turn,
                                       std::shared_ptr<TurnCounters> counters, RadioQueueSender controller,
                                       Clock& clock) {
  const Instant start = clock.now();
  co_await clock.sleep_for(700ms);
  while (counters->of(channel).load() == turn &&
         std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count() < 12) {
    Transmission cue_tx;
    cue_tx.samples = cue::synthesize(kind, RADIO_RATE);
    cue_tx.speaker = "cue";
    cue_tx.lifetime = 1600ms;
    cue_tx.enqueued_at = clock.now();
    cue_tx.cue = true;
    cue_tx.channel = channel;
    cue_tx.lane = Lane::Priority;
    (void)controller.try_send(RadioItem{std::move(cue_tx), nullptr});
    co_await clock.sleep_for(1600ms);
  }
}

}  // namespace radio
}  // namespace avrel::audio
