/*
 * Builds the core's status message from the live services, the settings store and the process
 * counters, and hands it to the sender that leads to the plugin. The sender is attached
 * separately, and a message built while there is none is dropped. A ticker coroutine polls the
 * count of waiting summaries and publishes a fresh status when it has changed. Counters and sender
 * sit together in one CoreProcess, which the publishing functions take by reference.
 */
#include <avrel/core/status.hpp>

#include <cstdlib>
#include <limits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/core/account.hpp>
#include <avrel/core/update.hpp>

namespace avrel::core {

CoreProcess& process() {
  static CoreProcess p;
  return p;
}

namespace status {

std::string provider_name() {
  const char* v = std::getenv("AVREL_PROVIDER");
  // An unset variable and one that is not valid UTF-8 both lead to the default below, so the
  // status text stays valid UTF-8.
  if (v != nullptr && ipc::settings::is_valid_utf8(v)) return v;
  return "openai";
}

std::string model_text(const std::pair<std::string, std::string>& controller, const std::string& instructor) {
  std::string text = controller.first + "/" + controller.second;
  // The instructor's model is named just when it differs: controller a/b with instructor b gives
  // "a/b", with instructor c it gives "a/b · instructor c".
  if (instructor != controller.second) text += " \u00b7 instructor " + instructor;
  return text;
}

ipc::CoreStatus core_status(const settings::SettingsStore& store, const ServicesSlot& slot, const CoreProcess& proc) {
  ipc::CoreStatus s;
  const auto services = slot.get();
  // The pointer is taken once and kept, so all the fields below come from the same services.
  // Without services, the model shows the provider from the settings and a dash.
  if (services) {
    if (auto ar = services->aerodrome_and_runway()) {
      s.airport = std::move(ar->first);
      s.runway = std::move(ar->second);
    }
    s.station = services->station_on_com1();
    s.model = model_text(services->controller_model(), services->instructor_model());
    s.weather = services->weather_line(s.airport);
    s.instructor = services->drill_status();
  } else {
    s.model = settings::get_value(store, SettingKey::llm_provider) + "/-";
  }
  if (const auto ms = proc.counters.last_perceived_ms.load(); ms != 0) s.last_perceived_ms = ms;
  s.provider = provider_name();
  s.api_key_present = account::openai_key_present();
  update::fill_status(s, update::published_offer());
  s.pilot_name = account::pilot_name(settings::get_value(store, SettingKey::pilot_name));
  // Zero, or a count too large for 32 bits, leaves the field unset, so the cast cannot cut a
  // number short.
  if (const auto waiting = proc.counters.efb_waiting_summaries.load();
      waiting != 0 && waiting <= std::numeric_limits<std::uint32_t>::max()) {
    s.efb_waiting = static_cast<std::uint32_t>(waiting);
  }
  return s;
}

void publish_core_status(const settings::SettingsStore& store, const ServicesSlot& slot, CoreProcess& proc) {
  // Built before the slot is looked at, so no lock is held while building.
  ipc::CoreStatus s = core_status(store, slot, proc);
  // The result of try_send is dropped: a status that cannot be queued is not tried again here.
  if (auto sender = proc.status.current()) (void)sender->try_send(ipc::CoreToPlugin(std::move(s)));
}

void attach_status_sender(outbound::MainSender sender, CoreProcess& proc) { proc.status.attach(std::move(sender)); }

// The coroutine shares ownership of the store and the slot, but proc is a plain reference and must
// outlive it.
asio::awaitable<void> status_ticker(std::shared_ptr<settings::SettingsStore> store, std::shared_ptr<ServicesSlot> slot,
                                    CoreProcess& proc, std::chrono::milliseconds interval) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Starting from zero, a count already above zero is published on the first pass. A fall back to
  // zero is a change too, and sends a status without efb_waiting.
  std::uint64_t last_seen = 0;
  for (;;) {
    const auto now = proc.counters.efb_waiting_summaries.load();
    if (now != last_seen) {
      last_seen = now;
      publish_core_status(*store, *slot, proc);
    }
    // From the end of this tick, so a late tick is never followed by a burst.
    timer.expires_after(interval);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace status
}  // namespace avrel::core
