#include <avrel/core/transit/sim_writes.hpp>
#include <avrel/core/app/main_run.hpp>

#include <cerrno>
#include <limits>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/core/efb/account.hpp>
#include <avrel/core/efb/account_task.hpp>
#include <avrel/core/app/parent_watch.hpp>
#include <avrel/core/app/services_start.hpp>
#include <avrel/core/link/status.hpp>
#include <avrel/core/app/update.hpp>
#include <avrel/core/voice/voice_microphone.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/platform/stop_request.hpp>
#include <avrel/platform/environment.hpp>

namespace avrel::core {

namespace logging = common::logging;
using namespace asio::experimental::awaitable_operators;

namespace {
constexpr std::string_view kTarget = "AvrelCore";
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

#if defined(_WIN32)
constexpr std::string_view kOs = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "macos";
#else
constexpr std::string_view kOs = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif
}  // namespace

std::string describe(const StartupError& e) {
  switch (e.kind) {
    case StartupError::Kind::MissingArgument:
      return "missing required argument --" + e.subject;
    case StartupError::Kind::ReadToken:
      return "could not read the token file " + e.subject + ": " + e.error;
    case StartupError::Kind::EmptyToken:
      return "token file is empty";
    case StartupError::Kind::Listen:
      return "could not listen at " + e.subject + ": " + e.error;
    case StartupError::Kind::AcceptFailed:
      return "the listener failed " + std::to_string(main_run::ACCEPT_FAILURE_LIMIT) +
             " times in a row: " + e.error;
  }
  return {};
}

namespace main_run {

// ---- default start-up steps ---------------------------------------------------------

std::shared_ptr<settings::SettingsStore> StartupHooks::load_settings() { return settings::load(); }

std::expected<std::shared_ptr<Microphone>, std::string> StartupHooks::open_microphone() {
  return voice::open_microphone(main::Environment::process());
}

RadioHandle StartupHooks::start_radio(std::shared_ptr<RadioShared> shared, bool wait_tone) {
  // The player itself starts on the runtime's executor with the services,
  // the first moment anything can be said.
  auto player = std::make_shared<RadioPlayer>(shared, wait_tone);
  return RadioHandle{std::move(shared), std::make_shared<std::atomic<bool>>(wait_tone), std::move(player)};
}

void StartupHooks::start_account_task(asio::any_io_executor ex, std::shared_ptr<settings::SettingsStore> store,
                                      RadioHandle radio, std::shared_ptr<ServicesSlot> slot,
                                      runtime::BlockingPool& pool) {
  account::AccountTaskServices s;
  s.blocking = &pool;
  s.publish_core_status = [store, slot] { status::publish_core_status(*store, *slot); };
  // The account task runs this on the blocking pool once it holds the keys.
  s.start_services = [ex, store, radio, slot, p = &pool](std::shared_ptr<const account::ProviderKeySet> keys) {
    main::StartInputs in;
    in.settings = store;
    in.radio = radio;
    in.executor = ex;
    in.blocking = p;
    in.keys = std::move(keys);
    (void)main::start_services_job(in, main::default_service_factory(), *slot);
  };
  runtime::spawn(ex, account::run_account_task(std::move(s)));
}

void StartupHooks::start_update_check(asio::any_io_executor ex, std::shared_ptr<settings::SettingsStore> store,
                                      std::shared_ptr<ServicesSlot> slot, CoreProcess& proc) {
  update::CheckConfig config;
  bool local = false;
  if (auto site = platform::environment::variable("AVREL_UPDATE_SITE"); site && !site->empty()) {
    config.site = std::move(*site);
    std::string_view host(config.site);
    if (const auto p = host.find("://"); p != std::string_view::npos) host.remove_prefix(p + 3);
    config.site_host = std::string(host.substr(0, host.find('/')));
    local = true;
  }
  auto publish = [store, slot, p = &proc] { status::publish_core_status(*store, *slot, *p); };
  runtime::spawn(ex, update::check_for_update(std::move(config), update::http_fetcher(local), update::offer_cell(),
                                              std::move(publish)));
}

StartupHooks& default_startup_hooks() {
  static StartupHooks hooks;
  return hooks;
}

// ---- the accept loop ----------------------------------------------------------------

namespace {

struct Event {
  enum class Kind : std::uint8_t { accepted, accept_failed, interrupted, terminated, notice };
  Kind kind{};
  std::optional<transport::Accepted> connection;
  std::error_code error;
};

asio::awaitable<Event> next_connection(const AcceptFunction& accept, transport::LoopbackListener& listener,
                                       asio::any_io_executor ex) {
  // Each connection runs on a single-thread lane of its own, so a read and
  // the answer it causes stay on one thread.
  auto r = co_await accept(listener, runtime::connection_executor(ex));
  if (!r) co_return Event{Event::Kind::accept_failed, std::nullopt, r.error()};
  co_return Event{Event::Kind::accepted, std::move(*r), {}};
}

asio::awaitable<Event> next_stop_request(platform::stop_request::Listener& requests) {
  auto r = co_await requests.next();
  // Listening for the interrupt failed: treated like an interrupt.
  if (!r) co_return Event{Event::Kind::interrupted, std::nullopt, {}};
  co_return Event{*r == platform::stop_request::Kind::terminate ? Event::Kind::terminated : Event::Kind::interrupted,
                  std::nullopt, {}};
}

asio::awaitable<Event> never(asio::any_io_executor ex) {
  asio::steady_timer t(ex, asio::steady_timer::time_point::max());
  co_await t.async_wait(kTuple);
  co_return Event{Event::Kind::interrupted, std::nullopt, {}};
}

asio::awaitable<Event> next_notice(runtime::Notice& notice) {
  co_await notice.wait();
  // Given back at once: this wait can finish in the same pass as a connection
  // that wins the race, and the permit it took would be lost with it, leaving
  // the loop accepting after the plug-in's Shutdown. The notice is the
  // process's end: nothing else waits on it.
  notice.raise();
  co_return Event{Event::Kind::notice, std::nullopt, {}};
}

// The first of the three to happen; the others are cancelled. Run on a strand:
// the runtime's workers would otherwise finish one branch on one thread while
// another installs or clears its cancellation handler on another, and the
// group's cancellation slots are not safe across threads.
asio::awaitable<Event> first_event(asio::awaitable<Event> connection, asio::awaitable<Event> signal,
                                   asio::awaitable<Event> notice) {
  auto raced = co_await (std::move(connection) || std::move(signal) || std::move(notice));
  co_return std::visit([](auto& e) -> Event { return std::move(e); }, raced);
}

bool descriptors_exhausted(const std::error_code& e) {
  if (e == std::errc::too_many_files_open || e == std::errc::too_many_files_open_in_system) return true;
  // Asio reports the system's codes in a category of its own, which maps to no portable condition.
  return e.category() == asio::system_category() && (e.value() == EMFILE || e.value() == ENFILE);
}

// The status fields of the account and the update check, which the session's
// status cannot reach on its own.
void install_status_fields() {
  status::set_extra_fields([](ipc::CoreStatus& s, const settings::SettingsStore& store) {
    s.api_key_present = account::openai_key_present();
    update::fill_status(s, update::published_offer());
    s.pilot_name = account::pilot_name(settings::get_value(store, SettingKey::pilot_name));
  });
}

}  // namespace

asio::awaitable<std::expected<void, StartupError>> async_main(std::filesystem::path socket_path, std::string token,
                                                              MainOptions o) {
  auto ex = co_await asio::this_coro::executor;
  install_status_fields();
  sim_writes::install();
  StartupHooks& startup = o.startup != nullptr ? *o.startup : default_startup_hooks();
  CoreProcess& proc = o.process != nullptr ? *o.process : process();
  const AcceptFunction accept = o.accept ? o.accept : AcceptFunction(transport::accept);
  // Taken over before anything else, so that an interrupt during start-up
  // still ends the run in order.
  std::optional<platform::stop_request::Listener> stop_requests;
  if (o.handle_signals) stop_requests.emplace(ex);

  // 1. listener and port file
  auto listener = transport::listen_loopback(ex, socket_path);
  if (!listener) co_return std::unexpected(StartupError::listen(common::text::path_text(socket_path), listener.error().message()));
  // 2.
  logging::info(kTarget, "AvrelCore listening",
                {{"socket", common::text::path_text(socket_path)},
                 {"version", ipc::CORE_VERSION},
                 {"protocol", ipc::PROTOCOL_VERSION},
                 {"os", kOs},
                 {"arch", kArch}});
  // 3.-5. settings and the activity feed
  auto store = startup.load_settings();
  audio::activity::set_enabled(settings::get_value(*store, SettingKey::visual_debug) == "on");
  logging::info(kTarget, "settings loaded",
                {{"channel", "session"},
                 {"provider", status::provider_name()},
                 {"language", settings::get_value(*store, SettingKey::language)},
                 {"voice", settings::get_value(*store, SettingKey::voice)},
                 {"efb_sync", settings::get_value(*store, SettingKey::efb_sync)}});
  // 6. microphone
  std::shared_ptr<Microphone> microphone;
  if (auto mic = startup.open_microphone()) {
    microphone = std::move(*mic);
    logging::info(kTarget, "microphone open", {{"channel", "audio"}, {"device", microphone->device_name}});
  } else {
    logging::warn(kTarget, "no microphone — the controller cannot hear you", {{"channel", "audio"}, {"error", mic.error()}});
  }
  // 7.-8. services slot and radio
  auto slot = std::make_shared<ServicesSlot>();
  auto radio_shared = std::make_shared<RadioShared>();
  RadioHandle radio = startup.start_radio(radio_shared, settings::get_value(*store, SettingKey::wait_tone) == "on");
  // 9. start-up tasks, in this order
  std::optional<runtime::BlockingPool> own_pool;
  runtime::BlockingPool* pool = o.blocking;
  if (pool == nullptr) pool = &own_pool.emplace();
  startup.start_account_task(ex, store, radio, slot, *pool);
  startup.start_update_check(ex, store, slot, proc);
  runtime::spawn(ex, status::status_ticker(store, slot, proc, o.status_interval));
  parent_watch::start(ex, slot, proc);

  // 10. the accept loop
  session::SessionContext base{token, store, slot, radio_shared, microphone, &proc, pool, o.clock,
                               std::make_shared<session::HandshakeWaiters>()};
  std::uint32_t failures = 0;
  bool out_of_descriptors = false;
  std::optional<StartupError> failed;
  const auto race_lane = asio::make_strand(ex);
  for (;;) {
    // Each awaitable is a named local: temporaries inside the co_await
    // expression are not safe with this compiler's coroutines.
    asio::awaitable<Event> connection = next_connection(accept, *listener, ex);
    asio::awaitable<Event> signal = stop_requests ? next_stop_request(*stop_requests) : never(ex);
    asio::awaitable<Event> notice = next_notice(proc.shutdown_notice);
    asio::awaitable<Event> first = first_event(std::move(connection), std::move(signal), std::move(notice));
    Event ev = co_await asio::co_spawn(race_lane, std::move(first), asio::use_awaitable);
    if (ev.kind == Event::Kind::accepted) {
      // Summarised like every line about a connection not yet let in: a flood
      // of connects would otherwise push the whole history out of the log.
      session::log_stranger_line(base.waiting, ex, logging::Level::info, "peer connected");
      auto socket = std::make_shared<session::Socket>(std::move(ev.connection->socket));
      auto conn_ex = socket->get_executor();
      runtime::spawn(conn_ex, session::connection_task(std::move(socket), base));
      failures = 0;
      out_of_descriptors = false;
      if (base.waiting->full()) {
        // Every place is taken: newcomers wait in the listener's queue, where
        // a Hello sent at once is in its socket by the time it is accepted.
        asio::steady_timer pause(ex, session::FULL_ACCEPT_PAUSE);
        co_await pause.async_wait(kTuple);
      }
      continue;
    }
    if (ev.kind == Event::Kind::accept_failed && descriptors_exhausted(ev.error)) {
      // Connections waiting for a handshake are closed at their deadline and
      // free their descriptors: a passing condition, not a failing listener.
      if (!out_of_descriptors) {
        logging::warn(kTarget, "no file descriptor left for a new connection; accepting again shortly",
                      {{"channel", "ipc"}, {"error", ev.error.message()}});
      }
      out_of_descriptors = true;
      asio::steady_timer pause(ex, o.accept_retry_pause);
      co_await pause.async_wait(kTuple);
      continue;
    }
    if (ev.kind == Event::Kind::accept_failed) {
      if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
      logging::error(kTarget, "accept failed",
                     {{"channel", "ipc"}, {"error", ev.error.message()}, {"failures", failures}});
      if (failures >= o.accept_failure_limit) {
        // A listener that keeps failing is a failure, not an orderly end:
        // close the flight first, then report it.
        co_await session::end_of_flight(*slot, proc);
        std::error_code last = ev.error;
        failed = StartupError::accept_failed(last.message());
        break;
      }
      asio::steady_timer pause(ex, o.accept_retry_pause);
      co_await pause.async_wait(kTuple);
      continue;
    }
    if (ev.kind == Event::Kind::interrupted || ev.kind == Event::Kind::terminated) {
      logging::info(kTarget, ev.kind == Event::Kind::interrupted ? "interrupted" : "terminated", {{"channel", "session"}});
      co_await session::end_of_flight(*slot, proc);
    }
    break;  // interrupted, terminated, or the shutdown notice
  }

  // 11.-12.
  std::error_code ignored;
  std::filesystem::remove(listener->port_file, ignored);
  asio::error_code closed;
  listener->acceptor.close(closed);
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return std::expected<void, StartupError>{};
}

}  // namespace main_run
}  // namespace avrel::core
