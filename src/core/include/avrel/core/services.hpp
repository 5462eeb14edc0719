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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <avrel/core/outbound.hpp>
#include <avrel/core/runtime.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/ipc/settings.hpp>

#include <asio/awaitable.hpp>

namespace avrel::core {

using ipc::settings::SettingKey;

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
  // Adds one to every channel's turn counter, which ends any waiting cue.
  virtual void stop_waiting_cues() = 0;
  virtual std::uint64_t turn_count() const = 0;

  // ---- snapshots, weather, instructor
  // Hands a snapshot to the sample worker without waiting.
  virtual void offer_sample(std::shared_ptr<const ipc::SimState> state) = 0;
  // The sample worker's count of snapshots it had to drop.
  virtual std::uint64_t samples_behind() const = 0;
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
};

// A set-once cell: the first value stays; empty means "not ready yet".
template <class T>
class SetOnce {
 public:
  bool set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

using ServicesSlot = SetOnce<CoreServices>;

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

// The radio's shared state as the session sees it: the radio player's
// plug-in slot, its connection counter and the fields push-to-talk writes.
struct RadioShared {
  SenderSlot<outbound::MainSender> plugin;
  std::atomic<std::uint64_t> connections{0};
  std::atomic<bool> pilot_keyed{false};
  std::atomic<std::uint64_t> presses{0};
};

// What the radio start returns; the radio player itself comes with the
// voice pipeline.
struct RadioHandle {
  std::shared_ptr<RadioShared> shared;
  std::shared_ptr<std::atomic<bool>> wait_tone;
};

// An opened microphone (its capture thread belongs to the audio module).
struct Microphone {
  std::string device_name;
};

// Values that services of the whole process keep and the status reads.
struct ProcessCounters {
  std::atomic<std::uint32_t> last_perceived_ms{0};  // written by the turn task
  std::atomic<std::uint64_t> efb_waiting_summaries{0};  // written by the EFB link
  std::atomic<bool> activity_enabled{false};
};

// The process-wide pieces that let sessions reach the plug-in and end the core.
struct CoreProcess {
  std::atomic<bool> flight_ended{false};
  runtime::Notice shutdown_notice;
  SenderSlot<outbound::MainSender> activity;        // the activity feed's slot
  SenderSlot<outbound::PrioritySender> sim_writes;  // the simulator-write target
  SenderSlot<outbound::MainSender> status;          // status_slot
  ProcessCounters counters;
};

CoreProcess& process();

}  // namespace avrel::core
