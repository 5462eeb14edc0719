// The core's radio over the audio module's radio player: the session's view
// of the player's shared state, the plug-in link bridged to the attached
// session's main queue, and the player's start on the runtime.

#include <avrel/core/link/services.hpp>

#include <atomic>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/radio.hpp>

namespace avrel::core {

namespace {

// The player's link into one session's main queue. A refused message stays
// with the player (the queue takes a copy), so it can be offered again.
audio::PluginSender radio_link_into(outbound::MainSender sender) {
  return [sender = std::move(sender)](ipc::CoreToPlugin& message) {
    if (sender.try_send(message)) return audio::SendOutcome::Sent;
    return sender.is_closed() ? audio::SendOutcome::Closed : audio::SendOutcome::Full;
  };
}

std::atomic<void (*)(const outbound::PrioritySender&)> sim_write_attach{nullptr};
std::atomic<void (*)()> sim_write_detach{nullptr};

}  // namespace

void attach_activity_feed(const outbound::MainSender& sender) { audio::activity::attach_session(radio_link_into(sender)); }
void detach_activity_feed() { audio::activity::detach_session(); }
void attach_sim_write_target(const outbound::PrioritySender& sender) {
  if (auto attach = sim_write_attach.load()) attach(sender);
}
void detach_sim_write_target() {
  if (auto detach = sim_write_detach.load()) detach();
}
void set_sim_write_bridge(SimWriteBridge bridge) noexcept {
  sim_write_attach.store(bridge.attach);
  sim_write_detach.store(bridge.detach);
}

void KeyedFlag::store(bool keyed) noexcept {
  if (keyed) radio_->pressed_at.store(radio_->now_ms());
  radio_->keyed.store(keyed);
}

bool KeyedFlag::load() const noexcept { return radio_->keyed.load(); }

void PluginLinkSlot::attach(outbound::MainSender sender) {
  std::optional<outbound::MainSender> old;
  std::lock_guard lock(mutex_);
  radio_->attach_plugin(radio_link_into(sender));
  old = std::exchange(held_, std::move(sender));
}

bool PluginLinkSlot::detach_if_holds(const void* queue_id) {
  std::optional<outbound::MainSender> old;
  std::lock_guard lock(mutex_);
  if (!held_ || queue_id == nullptr || held_->queue_id() != queue_id) return false;
  old = std::exchange(held_, std::nullopt);
  radio_->detach_plugin();
  return true;
}

void PluginLinkSlot::detach() {
  std::optional<outbound::MainSender> old;
  std::lock_guard lock(mutex_);
  old = std::exchange(held_, std::nullopt);
  radio_->detach_plugin();
}

std::optional<outbound::MainSender> PluginLinkSlot::current() const {
  std::lock_guard lock(mutex_);
  return held_;
}

RadioShared::RadioShared(common::Clock& c)
    : audio_(std::make_shared<audio::RadioShared>(c)),
      plugin(*audio_),
      pilot_keyed(*audio_),
      keyed_over(audio_->keyed_event),
      presses(audio_->key_presses),
      hold_until_ms(audio_->busy_until),
      release_ms(audio_->released_at) {
  // The radio clock counts from here, not from its first reading.
  (void)audio_->now_ms();
}

RadioShared::~RadioShared() = default;

std::uint64_t RadioShared::now_ms() const { return audio_->now_ms(); }

RadioPlayer::RadioPlayer(std::shared_ptr<RadioShared> shared, bool wait_tone)
    : shared_(std::move(shared)), wait_tone_(wait_tone) {}

RadioPlayer::~RadioPlayer() = default;

const audio::RadioHandle* RadioPlayer::start(asio::any_io_executor ex) {
  std::lock_guard lock(mutex_);
  if (handle_) return handle_.get();
  if (!ex || !shared_) return nullptr;
  handle_ = std::make_unique<audio::RadioHandle>(audio::radio::start(shared_->audio(), wait_tone_.load(), ex));
  executor_ = std::move(ex);
  started_.store(handle_.get());
  return handle_.get();
}

const audio::RadioHandle* RadioPlayer::handle() const noexcept { return started_.load(); }

asio::any_io_executor RadioPlayer::executor() const {
  std::lock_guard lock(mutex_);
  return executor_;
}

void RadioPlayer::set_wait_tone(bool on) {
  std::lock_guard lock(mutex_);
  wait_tone_.store(on);
  if (handle_) handle_->set_wait_tone(on);
}

bool RadioPlayer::wait_tone() const noexcept {
  if (const auto* h = started_.load()) return h->counters()->wait_tone.load();
  return wait_tone_.load();
}

}  // namespace avrel::core
