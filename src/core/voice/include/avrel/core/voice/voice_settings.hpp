#pragma once
// The voice settings the pilot may change in flight (voice, speech rate, radio
// effect), the voices of the station kinds, and the small holders the voice
// pipeline keeps its shared handles in: a mutex that remembers a holder that
// left by an exception, set-once slots and replaceable model slots.

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace avrel::core {

struct VoiceSettings {
  std::string voice = "marin";
  float speech_rate = 1.15F;
  bool radio_effect = true;
  friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// The station voices of the cloud voice, in the order the station kinds take
// them, and the ATIS voice.
inline constexpr std::array<std::string_view, 4> kStationVoices{"marin", "ash", "onyx", "nova"};
inline constexpr std::string_view kAtisVoice = "shimmer";
inline constexpr std::string_view kCloudVoiceName = "openai";

// A value under a mutex. A change that leaves by an exception poisons it for
// good: `with` then refuses (the value may be half-changed), while `peek`
// still reads it.
template <class T>
class Poisonable {
 public:
  Poisonable() = default;
  explicit Poisonable(T value) : value_(std::move(value)) {}

  // Runs fn(T&) under the mutex; false (fn not run) when poisoned.
  template <class F>
  bool with(F&& fn) {
    std::lock_guard lock(m_);
    if (poisoned_) {
      return false;
    }
    try {
      std::forward<F>(fn)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }
  T peek() const {
    std::lock_guard lock(m_);
    return value_;
  }
  bool poisoned() const {
    std::lock_guard lock(m_);
    return poisoned_;
  }

 private:
  mutable std::mutex m_;
  T value_{};
  bool poisoned_ = false;
};

// Filled at most once (during start-up); a later setting is dropped. Reading
// takes no lock once the value is there. Holds the value itself, unlike the
// shared-handle SetOnce of services.hpp.
template <class T>
class SetOnceValue {
 public:
  bool set(T value) {
    std::lock_guard lock(m_);
    if (ready_.load(std::memory_order_relaxed)) {
      return false;
    }
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }
  const T* get() const noexcept { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::mutex m_;
  std::optional<T> value_;
  std::atomic<bool> ready_{false};
};

// A shared handle behind a reader-writer lock. A replacement that leaves by an
// exception poisons the slot: the old handle stays and later replacements are
// refused (their handle is released).
template <class T>
class ModelSlot {
 public:
  ModelSlot() = default;
  explicit ModelSlot(std::shared_ptr<T> handle) : handle_(std::move(handle)) {}

  std::shared_ptr<T> read() const {
    std::shared_lock lock(m_);
    return handle_;
  }
  bool replace(std::shared_ptr<T> handle) {
    std::unique_lock lock(m_);
    if (poisoned_) {
      return false;
    }
    handle_.swap(handle);
    lock.unlock();
    handle.reset();  // the old one is released outside the lock
    return true;
  }
  // Fills an empty slot; a slot that holds a model keeps it.
  bool set_once(std::shared_ptr<T> handle) {
    std::unique_lock lock(m_);
    if (poisoned_ || handle_ || !handle) return false;
    handle_ = std::move(handle);
    return true;
  }
  void poison() {
    std::unique_lock lock(m_);
    poisoned_ = true;
  }

 private:
  mutable std::shared_mutex m_;
  std::shared_ptr<T> handle_;
  bool poisoned_ = false;
};

namespace voice_settings {

// Applies one accepted setting: true when it took effect at once, false when
// it waits for a restart, did not parse, or the settings are poisoned.
bool apply(Poisonable<VoiceSettings>& settings, std::string_view key, std::string_view value);

// The voice for a line: station voices only for the cloud voice and only when
// the line asks for the configured voice.
std::string for_station(std::string_view network_voice_name, std::string_view asked,
                        std::string_view configured, std::string_view speaker);

}  // namespace voice_settings
}  // namespace avrel::core
