#pragma once
// One plug-in session: everything the core does with one accepted connection,
// from the Hello handshake to the end, and the end-of-flight routine that
// runs at most once per process.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <avrel/core/config.hpp>
#include <avrel/core/outbound.hpp>
#include <avrel/core/runtime.hpp>
#include <avrel/core/services.hpp>
#include <avrel/ipc/messages.hpp>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace avrel::core::session {

inline constexpr std::chrono::seconds HANDSHAKE_READ_LIMIT{5};
inline constexpr std::size_t NAVIGATOR_PLAN_LIMIT = 100;
inline constexpr std::size_t SCRATCH_BYTES = 4096;
inline constexpr std::size_t RECEIVE_RESERVE = 8192;

// The push-to-talk state of one session, shared with the push-to-talk rules.
struct PttState {
  std::optional<ipc::PttChannel> keyed;
  std::optional<std::chrono::steady_clock::time_point> pressed_at;
  float last_zulu = 0.0F;
  // Messages the rules made themselves; handled before the next frame.
  std::deque<ipc::PluginToCore> pending;
};

// The counters of a session's snapshots.
struct SampleCounters {
  std::uint64_t samples = 0;
  std::uint64_t dropped = 0;
  std::uint64_t last_tick = 0;
  bool frame_warned = false;
};

// Rules the session hands work to that belong to other modules: setting
// changes and the Settings message, push-to-talk and the snapshot log lines.
// The defaults are plain forms that the full modules replace.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;

  // The key, or the refusal text.
  virtual std::expected<SettingKey, std::string> apply_from_plugin(settings::SettingsStore& store, std::string_view key,
                                                                   std::string_view value);
  // True when the change already took effect in the running services.
  virtual bool apply_setting_live(SettingKey key, settings::SettingsStore& store, const ServicesSlot& slot);
  virtual ipc::Settings settings_message(const settings::SettingsStore& store, const ServicesSlot& slot);

  virtual void ptt_down(PttState& ptt, const ipc::PttDown& m);
  virtual void ptt_up(PttState& ptt, const ipc::PttUp& m);

  // The "state" line (every 5th snapshot) and the "simulator" trace line
  // (every 25th, when tracing of "sim" is on).
  virtual void state_line(const ipc::SimState& state, const SampleCounters& counters);
  virtual void simulator_trace_line(const ipc::SimState& state);
};

SessionHooks& default_hooks();

// What the accept loop hands to every connection task.
struct SessionContext {
  std::string token;
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<ServicesSlot> services;
  std::shared_ptr<RadioShared> radio;
  std::shared_ptr<Microphone> microphone;  // null without one
  CoreProcess* process = nullptr;
  SessionHooks* hooks = nullptr;
  runtime::BlockingPool* blocking = nullptr;
};

using Socket = asio::ip::tcp::socket;

// The session; completes normally for every ending except a failed read.
// Must run on the connection's own strand (its socket's executor).
asio::awaitable<std::expected<void, std::error_code>> run_session(std::shared_ptr<Socket> socket, SessionContext ctx);

// Runs the session and logs a failed read as "connection ended with an error".
asio::awaitable<void> connection_task(std::shared_ptr<Socket> socket, SessionContext ctx);

// The end-of-flight routine: at most once per process (flight_ended), and
// only with the services ready.
asio::awaitable<void> end_of_flight(const ServicesSlot& slot, CoreProcess& proc);

// Whether AVREL_TRACE's value enables the category: "all" every one, "off"
// none, otherwise a comma-separated list of names.
bool trace_category_enabled(std::string_view value, std::string_view category);

}  // namespace avrel::core::session
