#pragma once
// Test support: services that do nothing unless a test overrides a call, and
// a recording form that notes every call the session's roles make, in order.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <asio/awaitable.hpp>

#include <avrel/core/link/samples.hpp>
#include <avrel/core/link/services.hpp>

namespace avrel::core::test {

// Absence is told by the type's own empty value: nullopt, false, 0 or a null pointer. Only the
// station and the model names are non-empty, so code that needs a name to go on gets one.
class NullServices : public CoreServices {
 public:
  std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const override { return std::nullopt; }
  std::string station_on_com1() const override { return "Ground"; }
  void set_flight_plan_from_navigator(std::vector<ipc::NavigatorEntry>, std::int32_t) override {}
  std::pair<std::string, std::string> controller_model() const override { return {"openai", "gpt-6-luna"}; }
  std::string instructor_model() const override { return "gpt-6-luna"; }
  bool apply_voice_setting(SettingKey, std::string_view) override { return false; }
  void set_wait_tone(bool) override {}
  bool wait_tone() const override { return false; }
  void stop_waiting_cues() override {}
  // Every call gives the same ticket, 0, so two turns cannot be told apart here. A test that
  // depends on tickets differing needs the recording form.
  std::uint64_t bump_turn(ipc::PttChannel) override { return 0; }
  void start_wait_cue(ipc::PttChannel) override {}
  void start_waiting_cue_task(ipc::PttChannel, std::uint64_t) override {}
  std::uint64_t turn_count() const override { return 0; }
  // An empty std::expected<void, ...> is the success value, so the caller goes on as if the models
  // had been switched.
  std::expected<void, std::string> switch_language_models() override { return {}; }
  std::optional<std::vector<std::string>> local_models() const override { return std::nullopt; }
  void end_instructor_exchange_on_com1() override {}
  std::uint64_t last_warm_up_ms() const override { return 0; }
  // The co_return is what makes this a coroutine. With an empty body it would be a plain function
  // that returns no awaitable.
  asio::awaitable<void> warm_up() override { co_return; }
  void quiet_after_pilot(double) override {}
  void count_press(ipc::PttChannel) override {}
  void start_turn(TurnRequest) override {}
  void start_interphone(std::vector<float>) override {}
  // A null pointer, not a pointer to an empty vector, so callers must test it before reading.
  std::shared_ptr<const std::vector<samples::AerodromeRecord>> aerodromes_in_range() const override { return nullptr; }
  void follow_sim_state(const samples::FlightPicture&) override {}
  void ambient_on_sample(const ipc::SimState&) override {}
  void instructor_on_sample(const ipc::SimState&) override {}
  void atis_on_sample(const ipc::SimState&) override {}
  bool has_live_link() const override { return false; }
  void live_record_state(const ipc::SimState&) override {}
  void live_sample_state(const ipc::SimState&) override {}
  std::optional<std::string> weather_line(const std::optional<std::string>&) const override { return std::nullopt; }
  std::optional<std::string> drill_status() const override { return std::nullopt; }
  void run_instructor_command(std::string_view) override {}
  void write_session_end(std::uint64_t, std::uint32_t) override {}
  bool has_efb_link() const override { return false; }
  void signal_session_end() override {}
  void queue_session_summary(bool) override {}
  asio::awaitable<void> flush_session_queue() override { co_return; }
  void summarise_ai_usage(bool) override {}
};

// Notes the calls of push-to-talk, the settings rules and the sample worker
// as short texts ("turn com1 4", "ambient 12", ...).
class RecordingServices : public NullServices {
 public:
  // Copies under the lock, so a test can look at the list while other threads still add to it.
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_);
    return calls_;
  }
  // Empties the texts only. Counters, samples, pictures and flags stay: after one bump and a
  // clear, the next bump of that channel returns 2.
  void clear() {
    std::lock_guard lock(m_);
    calls_.clear();
  }

  // The text is noted whether or not the setting is taken; voice_takes alone decides the answer,
  // whatever the key or value.
  bool apply_voice_setting(SettingKey key, std::string_view value) override {
    note(fmt::format("voice {}={}", ipc::settings::key_name(key), value));
    return voice_takes;
  }
  void set_wait_tone(bool on) override {
    // Set before the note, so a test that finds the text through calls() also finds the new flag.
    wait_tone_on = on;
    note(fmt::format("wait_tone {}", on));
  }
  bool wait_tone() const override { return wait_tone_on; }
  void stop_waiting_cues() override { note("stop cues"); }
  std::uint64_t bump_turn(ipc::PttChannel c) override {
    note(fmt::format("bump {}", ipc::ptt_channel_name(c)));
    // Counts per channel and returns the new count, so the first ticket of a channel is 1. The
    // channel's number is the index and must be below 3, the size of the array.
    return ++turns[static_cast<std::size_t>(c)];
  }
  void start_wait_cue(ipc::PttChannel c) override { note(fmt::format("wait cue {}", ipc::ptt_channel_name(c))); }
  void start_waiting_cue_task(ipc::PttChannel c, std::uint64_t ticket) override {
    note(fmt::format("cue task {} {}", ipc::ptt_channel_name(c), ticket));
  }
  std::expected<void, std::string> switch_language_models() override {
    note("switch models");
    // An empty model_failure means success; any other text is returned as the error. The attempt
    // is noted in both cases.
    if (model_failure.empty()) return {};
    return std::unexpected(model_failure);
  }
  std::optional<std::vector<std::string>> local_models() const override { return local; }
  void end_instructor_exchange_on_com1() override { note("end exchange"); }
  std::uint64_t last_warm_up_ms() const override { return last_warm_up.load(); }
  asio::awaitable<void> warm_up() override {
    // Runs when the coroutine is awaited, not when warm_up() is called. The stamp is stored before
    // the note, and is 0 when the test gave no function.
    last_warm_up.store(warm_up_stamp ? warm_up_stamp() : 0);
    note("warm up");
    co_return;
  }
  void quiet_after_pilot(double zulu) override { note(fmt::format("quiet {}", zulu)); }
  void count_press(ipc::PttChannel c) override { note(fmt::format("press {}", ipc::ptt_channel_name(c))); }
  void start_turn(TurnRequest r) override {
    // The size must be read before the samples are moved out below. note() also takes the mutex
    // itself, so the lock here can only follow it.
    note(fmt::format("turn {} {}", ipc::ptt_channel_name(r.channel), r.samples.size()));
    std::lock_guard lock(m_);
    turn_samples.push_back(std::move(r.samples));
  }
  void start_interphone(std::vector<float> s) override { note(fmt::format("interphone {}", s.size())); }
  std::shared_ptr<const std::vector<samples::AerodromeRecord>> aerodromes_in_range() const override {
    return aerodromes;
  }
  // The inner block frees the mutex before note() takes it again; std::mutex is not recursive.
  // Since the picture is stored first, a test that sees "responder parked" also finds that
  // picture.
  void follow_sim_state(const samples::FlightPicture& p) override {
    {
      std::lock_guard lock(m_);
      pictures.push_back(p);
    }
    note("responder " + p.phase_word);
  }
  void ambient_on_sample(const ipc::SimState& s) override { note(fmt::format("ambient {}", s.tick)); }
  void instructor_on_sample(const ipc::SimState& s) override { note(fmt::format("instructor {}", s.tick)); }
  void atis_on_sample(const ipc::SimState& s) override { note(fmt::format("atis {}", s.tick)); }
  bool has_live_link() const override { return live_link; }
  void live_record_state(const ipc::SimState& s) override { note(fmt::format("live record {}", s.tick)); }
  void live_sample_state(const ipc::SimState& s) override { note(fmt::format("live sample {}", s.tick)); }

  bool voice_takes = false;
  bool wait_tone_on = false;
  bool live_link = false;
  std::string model_failure;
  // Left empty it gives the same answer as the base class; an empty list is a different answer.
  std::optional<std::vector<std::string>> local;
  std::shared_ptr<const std::vector<samples::AerodromeRecord>> aerodromes;
  std::function<std::uint64_t()> warm_up_stamp;
  // Atomic because it is read without the mutex, possibly while warm_up() runs on another thread.
  std::atomic<std::uint64_t> last_warm_up{0};
  std::array<std::uint64_t, 3> turns{};
  // Filled under the mutex but read directly by tests, as is the list of pictures, so read both
  // once the calls that fill them have ended.
  std::vector<std::vector<float>> turn_samples;
  std::vector<samples::FlightPicture> pictures;

 protected:
  // Must not be called with the mutex held, or the thread would block on itself.
  void note(std::string text) {
    std::lock_guard lock(m_);
    calls_.push_back(std::move(text));
  }

 private:
  // Mutable so that the const calls() can lock it.
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

}  // namespace avrel::core::test
