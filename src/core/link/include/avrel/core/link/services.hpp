#pragma once
// What the session, the status and the main run need from the services that
// other parts of the core build (the voice pipeline, the responder, the
// instructor, the session record, the EFB link, the radio, the microphone),
// as small interfaces, and the process-wide slots through which those services
// reach the plug-in that is connected at the moment. Tests put fakes behind
// the interfaces; the real services fill them as they arrive.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <avrel/common/clock.hpp>
#include <avrel/core/link/outbound.hpp>
#include <avrel/core/link/set_once.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/ipc/settings.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace avrel::audio {
class RadioShared;
class RadioHandle;
}  // namespace avrel::audio

namespace avrel::core {

using ipc::settings::SettingKey;

namespace settings {
class SettingsStore;
}
namespace samples {
struct FlightPicture;
struct AerodromeRecord;
}  // namespace samples

class CoreServices;
using ServicesSlot = SetOnce<CoreServices>;

// What a radio transmission's turn task is started with; the per-sample
// proactive context, the proactive traffic state and the radio handle are the
// services' own.
struct TurnRequest {
  std::vector<float> samples;  // mono, 16,000 per second
  ipc::PttChannel channel{};
  outbound::MainSender sender;  // the session's main queue
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<ServicesSlot> services;
};

// The assembled services, as far as the session, the status and the end of
// the flight use them. Every call is short unless it says otherwise.
class CoreServices {
 public:
  virtual ~CoreServices() = default;

  // ---- responder
  // The aerodrome the controller works and its runway in use; none without one.
  virtual std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const = 0;
  virtual std::string station_on_com1() const = 0;
  // Blocking work: runs on the blocking-work pool.
  virtual void set_flight_plan_from_navigator(std::vector<ipc::NavigatorEntry> entries, std::int32_t active_index) = 0;

  // ---- voice pipeline and radio
  // Provider and model of the controller's language-model client.
  virtual std::pair<std::string, std::string> controller_model() const = 0;
  // Model name of the instructor's client (the controller's when it has none).
  virtual std::string instructor_model() const = 0;
  virtual bool apply_voice_setting(SettingKey key, std::string_view value) = 0;
  virtual void set_wait_tone(bool on) = 0;
  virtual bool wait_tone() const = 0;
  // Adds one to every channel's turn counter, which ends any waiting cue.
  virtual void stop_waiting_cues() = 0;
  // Adds one to the channel's turn counter; the new value.
  virtual std::uint64_t bump_turn(ipc::PttChannel channel) = 0;
  // The radio's start of a waiting cue for com1 or com2 (bumps the channel's
  // counter itself and plays only when wait tones are on).
  virtual void start_wait_cue(ipc::PttChannel channel) = 0;
  // The waiting-cue task itself, for the intercom, with its ticket.
  virtual void start_waiting_cue_task(ipc::PttChannel channel, std::uint64_t ticket) = 0;
  virtual std::uint64_t turn_count() const = 0;
  // Replaces the controller's and the instructor's language models from the
  // current settings; the failure text when they cannot be built.
  virtual std::expected<void, std::string> switch_language_models() = 0;
  // The names the local model server reported; none when unknown.
  virtual std::optional<std::vector<std::string>> local_models() const = 0;

  // ---- push-to-talk
  virtual void end_instructor_exchange_on_com1() = 0;
  // Unix milliseconds of the pipeline's last warm-up.
  virtual std::uint64_t last_warm_up_ms() const = 0;
  // Stamps the warm-up time and warms the speech connection.
  virtual asio::awaitable<void> warm_up() = 0;
  // Proactive traffic keeps quiet until 20 s of simulator time after this one.
  virtual void quiet_after_pilot(double zulu_time_sec) = 0;
  // The per-sample proactive context's press counter of the channel.
  virtual void count_press(ipc::PttChannel channel) = 0;
  // Starts the turn task of one radio transmission; not awaited.
  virtual void start_turn(TurnRequest request) = 0;
  // Starts the instructor's intercom task; not awaited.
  virtual void start_interphone(std::vector<float> samples) = 0;

  // ---- per-sample work (on the sample worker's thread)
  // The responder's aerodromes in radio range; null while no list is loaded.
  virtual std::shared_ptr<const std::vector<samples::AerodromeRecord>> aerodromes_in_range() const = 0;
  virtual void follow_sim_state(const samples::FlightPicture& picture) = 0;
  virtual void ambient_on_sample(const ipc::SimState& state) = 0;
  virtual void instructor_on_sample(const ipc::SimState& state) = 0;
  virtual void atis_on_sample(const ipc::SimState& state) = 0;
  virtual bool has_live_link() const = 0;
  virtual void live_record_state(const ipc::SimState& state) = 0;
  virtual void live_sample_state(const ipc::SimState& state) = 0;

  // ---- weather, instructor
  virtual std::optional<std::string> weather_line(const std::optional<std::string>& airport) const = 0;
  virtual std::optional<std::string> drill_status() const = 0;
  virtual void run_instructor_command(std::string_view command) = 0;

  // ---- end of the flight
  virtual void write_session_end(std::uint64_t at_ms, std::uint32_t turns) = 0;
  virtual bool has_efb_link() const = 0;
  virtual void signal_session_end() = 0;
  virtual void queue_session_summary(bool final) = 0;
  // One upload pass; may be cancelled.
  virtual asio::awaitable<void> flush_session_queue() = 0;
  virtual void summarise_ai_usage(bool log) = 0;
  // The EFB's copy of the session records ends: its reader, a blocking job,
  // ends with it, and the runtime's shutdown does not wait for it in vain.
  virtual void end_record_feed() {}
};

// A process-wide slot holding the sender of the connected session's queue.
// A session that ends empties it only while it still holds that session's
// own sender: after a quick reconnect the newer session keeps the slot.
template <class Sender>
class SenderSlot {
 public:
  void attach(Sender sender) {
    std::optional<Sender> old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(held_, std::move(sender));
    }
  }
  bool detach_if_holds(const Sender& mine) { return detach_if_holds(mine.queue_id()); }
  // The same by the queue's name, for a session whose own sender is gone.
  bool detach_if_holds(const void* queue_id) {
    std::optional<Sender> old;
    std::lock_guard lock(mutex_);
    if (!held_ || queue_id == nullptr || held_->queue_id() != queue_id) return false;
    old = std::exchange(held_, std::nullopt);
    return true;
  }
  void detach() {
    std::optional<Sender> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(held_, std::nullopt);
  }
  std::optional<Sender> current() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Sender> held_;
};

// One of the radio player's atomics as the session writes it: the session
// keeps its own names for the fields, the player reads them as its own.
template <class T>
class RadioCell {
 public:
  explicit RadioCell(std::atomic<T>& cell) noexcept : cell_(&cell) {}
  T load() const noexcept { return cell_->load(); }
  void store(T value) noexcept { cell_->store(value); }
  T fetch_add(T n) noexcept { return cell_->fetch_add(n); }
  T exchange(T value) noexcept { return cell_->exchange(value); }

 private:
  std::atomic<T>* cell_;
};

// The pilot-keyed flag: a press also stamps the press instant on the radio
// clock first, so the player drops exactly the chatter that was waiting.
class KeyedFlag {
 public:
  explicit KeyedFlag(audio::RadioShared& radio) noexcept : radio_(&radio) {}
  void store(bool keyed) noexcept;
  bool load() const noexcept;

 private:
  audio::RadioShared* radio_;
};

// The plug-in slot the session attaches its main queue to. The radio player
// sees the same link: what it sends goes into the attached session's queue.
class PluginLinkSlot {
 public:
  explicit PluginLinkSlot(audio::RadioShared& radio) noexcept : radio_(&radio) {}
  void attach(outbound::MainSender sender);
  bool detach_if_holds(const outbound::MainSender& mine) { return detach_if_holds(mine.queue_id()); }
  bool detach_if_holds(const void* queue_id);
  void detach();
  std::optional<outbound::MainSender> current() const;

 private:
  audio::RadioShared* radio_;
  mutable std::mutex mutex_;
  std::optional<outbound::MainSender> held_;
};

// A session sender held here and bridged to a process-wide slot that
// everything else sends through: the audio module's activity feed (switched
// by visual_debug through audio::activity::set_enabled), and the simulator
// writes of the transit runs, whose room installs its bridge at start.
void attach_activity_feed(const outbound::MainSender& sender);
void detach_activity_feed();
void attach_sim_write_target(const outbound::PrioritySender& sender);
void detach_sim_write_target();
struct SimWriteBridge {
  void (*attach)(const outbound::PrioritySender&) = nullptr;
  void (*detach)() = nullptr;
};
// Until one is set, a session's sim-write queue is held by no one.
void set_sim_write_bridge(SimWriteBridge bridge) noexcept;

template <class Sender>
class BridgedSlot {
 public:
  using Attach = void (*)(const Sender&);
  using Detach = void (*)();
  BridgedSlot(Attach on_attach, Detach on_detach) noexcept : attach_(on_attach), detach_(on_detach) {}
  void attach(Sender sender) {
    std::optional<Sender> old;
    std::lock_guard lock(mutex_);
    attach_(sender);
    old = std::exchange(held_, std::move(sender));
  }
  bool detach_if_holds(const void* queue_id) {
    std::optional<Sender> old;
    std::lock_guard lock(mutex_);
    if (!held_ || queue_id == nullptr || held_->queue_id() != queue_id) return false;
    old = std::exchange(held_, std::nullopt);
    detach_();
    return true;
  }
  std::optional<Sender> current() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  Attach attach_;
  Detach detach_;
  mutable std::mutex mutex_;
  std::optional<Sender> held_;
};

// The radio's shared state as the session sees it: the radio player's own
// state (its plug-in link, key flags, press count and times), under the names
// push-to-talk writes, plus the session's connection counter.
struct RadioShared {
  explicit RadioShared(common::Clock& c = common::system_clock());
  ~RadioShared();
  RadioShared(const RadioShared&) = delete;
  RadioShared& operator=(const RadioShared&) = delete;

  // Milliseconds on the radio's own clock, which counts from its creation.
  std::uint64_t now_ms() const;
  // The player's state these fields view.
  const std::shared_ptr<audio::RadioShared>& audio() const noexcept { return audio_; }

 private:
  std::shared_ptr<audio::RadioShared> audio_;  // first: the fields below point into it

 public:
  PluginLinkSlot plugin;
  std::atomic<std::uint64_t> connections{0};
  KeyedFlag pilot_keyed;
  RadioCell<bool> keyed_over;
  RadioCell<std::uint64_t> presses;
  RadioCell<std::uint64_t> hold_until_ms;
  RadioCell<std::uint64_t> release_ms;
};

// The radio player, started once on the runtime's executor; until then the
// radio keeps only its shared state and the wait-tone switch.
class RadioPlayer {
 public:
  RadioPlayer(std::shared_ptr<RadioShared> shared, bool wait_tone);
  ~RadioPlayer();
  RadioPlayer(const RadioPlayer&) = delete;
  RadioPlayer& operator=(const RadioPlayer&) = delete;

  // Starts the player on `ex` the first time (later calls give the same
  // handle); null without an executor.
  const audio::RadioHandle* start(asio::any_io_executor ex);
  // The producers' handle; null before the start.
  const audio::RadioHandle* handle() const noexcept;
  asio::any_io_executor executor() const;
  // The switch before the start; the player's own afterwards.
  void set_wait_tone(bool on);
  bool wait_tone() const noexcept;

 private:
  std::shared_ptr<RadioShared> shared_;
  std::atomic<bool> wait_tone_;
  mutable std::mutex mutex_;
  std::unique_ptr<audio::RadioHandle> handle_;
  std::atomic<const audio::RadioHandle*> started_{nullptr};
  asio::any_io_executor executor_;
};

// What the radio start returns.
struct RadioHandle {
  RadioHandle() = default;
  RadioHandle(std::shared_ptr<RadioShared> s, std::shared_ptr<std::atomic<bool>> tone,
              std::shared_ptr<RadioPlayer> p = nullptr)
      : shared(std::move(s)), wait_tone(std::move(tone)), player(std::move(p)) {}

  std::shared_ptr<RadioShared> shared;
  std::shared_ptr<std::atomic<bool>> wait_tone;
  std::shared_ptr<RadioPlayer> player;  // none: nothing is played
};

// An opened microphone (its capture thread belongs to the audio module).
// The plain form captures nothing; the audio module's capture overrides it.
class Microphone {
 public:
  explicit Microphone(std::string name = {}) : device_name(std::move(name)) {}
  virtual ~Microphone() = default;
  // Starts a transmission: the pre-roll first, then every new sample.
  virtual void begin_transmission() {}
  // Ends it and hands over what was captured (mono, 16,000 per second).
  virtual std::vector<float> end_transmission() { return {}; }

  std::string device_name;
};

// Values that services of the whole process keep and the status reads.
struct ProcessCounters {
  std::atomic<std::uint32_t> last_perceived_ms{0};  // written by the turn task
  std::atomic<std::uint64_t> efb_waiting_summaries{0};  // written by the EFB link
};

// The process-wide pieces that let sessions reach the plug-in and end the core.
struct CoreProcess {
  std::atomic<bool> flight_ended{false};
  runtime::Notice shutdown_notice;
  BridgedSlot<outbound::MainSender> activity{attach_activity_feed, detach_activity_feed};
  BridgedSlot<outbound::PrioritySender> sim_writes{attach_sim_write_target, detach_sim_write_target};
  SenderSlot<outbound::MainSender> status;          // status_slot
  ProcessCounters counters;
};

CoreProcess& process();

}  // namespace avrel::core
