/*
 * Builds the status record the core sends to the plugin and publishes it, either when called or
 * from a ticker. core_status gathers the record from the services slot, the settings store and the
 * process counters, then lets one optional fill add to it. That fill is shared by the whole
 * process behind a mutex and runs on whichever thread builds a record. publish_core_status hands
 * the result to the attached sender; with no current sender the record is dropped.
 */
#include <avrel/core/link/status.hpp>
#include <avrel/platform/environment.hpp>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>


namespace avrel::core {

CoreProcess& process() {
  static CoreProcess p;
  return p;
}

namespace status {

namespace {

std::mutex& extra_fields_mutex() {
  static std::mutex m;
  return m;
}

ExtraFields& extra_fields_cell() {
  static ExtraFields fill;
  return fill;
}

// A copy, so the fill runs without the lock held.
ExtraFields extra_fields() {
  std::lock_guard lock(extra_fields_mutex());
  return extra_fields_cell();
}

}  // namespace

// Replaces the earlier fill; an empty one turns the extra fields off, because core_status tests it
// before calling. A build that has already taken its copy still runs the old one.
void set_extra_fields(ExtraFields fill) {
  std::lock_guard lock(extra_fields_mutex());
  extra_fields_cell() = std::move(fill);
}

std::string provider_name() {
  auto v = platform::environment::variable("AVREL_PROVIDER");
  if (v && ipc::settings::is_valid_utf8(*v)) return std::move(*v);
  return "openai";
}

// ("p", "m1") with instructor "m1" gives "p/m1"; with instructor "m2" the second model is added.
std::string model_text(const std::pair<std::string, std::string>& controller, const std::string& instructor) {
  std::string text = controller.first + "/" + controller.second;
  if (instructor != controller.second) text += " \u00b7 instructor " + instructor;
  return text;
}

ipc::CoreStatus core_status(const settings::SettingsStore& store, const ServicesSlot& slot, const CoreProcess& proc) {
  ipc::CoreStatus s;
  const auto services = slot.get();
  if (services) {
    if (auto ar = services->aerodrome_and_runway()) {
      s.airport = std::move(ar->first);
      s.runway = std::move(ar->second);
    }
    s.station = services->station_on_com1();
    s.model = model_text(services->controller_model(), services->instructor_model());
    // Uses the airport stored above, so it must come after the aerodrome lookup.
    s.weather = services->weather_line(s.airport);
    s.instructor = services->drill_status();
  } else {
    s.model = settings::get_value(store, SettingKey::llm_provider) + "/-";
  }
  if (const auto ms = proc.counters.last_perceived_ms.load(); ms != 0) s.last_perceived_ms = ms;
  s.provider = provider_name();
  if (const ExtraFields fill = extra_fields()) fill(s, store);
  if (const auto waiting = proc.counters.efb_waiting_summaries.load();
      waiting != 0 && waiting <= std::numeric_limits<std::uint32_t>::max()) {
    s.efb_waiting = static_cast<std::uint32_t>(waiting);
  }
  return s;
}

void publish_core_status(const settings::SettingsStore& store, const ServicesSlot& slot, CoreProcess& proc) {
  // Built before the slot is looked at, so no lock is held while building.
  ipc::CoreStatus s = core_status(store, slot, proc);
  if (auto sender = proc.status.current()) (void)sender->try_send(ipc::CoreToPlugin(std::move(s)));
}

void attach_status_sender(outbound::MainSender sender, CoreProcess& proc) { proc.status.attach(std::move(sender)); }

// The coroutine shares ownership of the store and the slot, but proc is a plain reference and must
// outlive it.
asio::awaitable<void> status_ticker(std::shared_ptr<settings::SettingsStore> store, std::shared_ptr<ServicesSlot> slot,
                                    CoreProcess& proc, std::chrono::milliseconds interval) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Starting at zero, the first pass publishes only if something is already waiting.
  std::uint64_t last_seen = 0;
  for (;;) {
    const auto now = proc.counters.efb_waiting_summaries.load();
    if (now != last_seen) {
      last_seen = now;
      publish_core_status(*store, *slot, proc);
    }
    // From the end of this tick, so a late tick is never followed by a burst.
    timer.expires_after(interval);
    // A failed or cancelled wait throws here, which is what ends the endless loop.
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace status
}  // namespace avrel::core
