#pragma once
// The core's main run: listener and port file, settings, microphone, radio
// and the start-up tasks in a fixed order, then the accept loop until the
// plug-in's Shutdown, an interrupt or a broken listener ends it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <avrel/core/link/config.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/core/link/session.hpp>
#include <avrel/core/link/transport.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace avrel::core {

// The core's start-up and run errors; each is shown by its text.
struct StartupError {
  enum class Kind : std::uint8_t { MissingArgument, ReadToken, EmptyToken, Listen, AcceptFailed };
  Kind kind{};
  std::string subject;  // option name without dashes, or the path as given
  std::string error;    // the system's message

  static StartupError missing(std::string name) { return {Kind::MissingArgument, std::move(name), {}}; }
  static StartupError read_token(std::string path, std::string error) {
    return {Kind::ReadToken, std::move(path), std::move(error)};
  }
  static StartupError empty_token() { return {Kind::EmptyToken, {}, {}}; }
  static StartupError listen(std::string path, std::string error) {
    return {Kind::Listen, std::move(path), std::move(error)};
  }
  static StartupError accept_failed(std::string error) { return {Kind::AcceptFailed, {}, std::move(error)}; }
};

std::string describe(const StartupError& e);

namespace main_run {

inline constexpr std::uint32_t ACCEPT_FAILURE_LIMIT = 40;
inline constexpr std::chrono::milliseconds ACCEPT_RETRY_PAUSE{250};

// The start-up steps that belong to other modules. The defaults load the
// settings file, run without a microphone (capture comes with the audio
// module), keep the radio's shared state, start the account task (which
// assembles the services once it holds the provider keys) and run the
// update check (against AVREL_UPDATE_SITE when set: tests and demos point it
// at a local address).
class StartupHooks {
 public:
  virtual ~StartupHooks() = default;
  virtual std::shared_ptr<settings::SettingsStore> load_settings();
  virtual std::expected<std::shared_ptr<Microphone>, std::string> open_microphone();
  virtual RadioHandle start_radio(std::shared_ptr<RadioShared> shared, bool wait_tone);
  virtual void start_account_task(asio::any_io_executor ex, std::shared_ptr<settings::SettingsStore> store,
                                  RadioHandle radio, std::shared_ptr<ServicesSlot> slot, runtime::BlockingPool& pool);
  virtual void start_update_check(asio::any_io_executor ex, std::shared_ptr<settings::SettingsStore> store,
                                  std::shared_ptr<ServicesSlot> slot, CoreProcess& proc);
};

StartupHooks& default_startup_hooks();

using AcceptFunction = std::function<asio::awaitable<std::expected<transport::Accepted, std::error_code>>(
    transport::LoopbackListener&, asio::any_io_executor)>;

struct MainOptions {
  StartupHooks* startup = nullptr;         // default_startup_hooks()
  common::Clock* clock = nullptr;          // the sessions' clock; system_clock() when none
  CoreProcess* process = nullptr;          // process()
  runtime::BlockingPool* blocking = nullptr;
  AcceptFunction accept;                   // transport::accept
  std::uint32_t accept_failure_limit = ACCEPT_FAILURE_LIMIT;
  std::chrono::milliseconds accept_retry_pause = ACCEPT_RETRY_PAUSE;
  bool handle_signals = true;              // SIGINT and SIGTERM end the loop
  std::chrono::milliseconds status_interval = std::chrono::seconds(5);
};

// The whole main run; an error only when the listener cannot be opened or
// keeps failing.
asio::awaitable<std::expected<void, StartupError>> async_main(std::filesystem::path socket_path, std::string token,
                                                              MainOptions options);

}  // namespace main_run
}  // namespace avrel::core
