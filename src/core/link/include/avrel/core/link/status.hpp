#pragma once
// The core status the plug-in shows on its panel. Never cached: every send
// builds a fresh one from the shared state of that moment.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <avrel/core/link/config.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/ipc/messages.hpp>

#include <asio/awaitable.hpp>

namespace avrel::core::status {

inline constexpr std::chrono::seconds TICK_INTERVAL{5};

// AVREL_PROVIDER when set (even empty), else "openai".
std::string provider_name();

// The model text: "provider/model", plus " · instructor <model>" when the
// instructor's model name differs from the controller's.
std::string model_text(const std::pair<std::string, std::string>& controller, const std::string& instructor);

// The fields owned by rooms above the link (the account's key and the pilot's
// name, the update offer), filled into every status built after it is set.
// The assembly sets it once at start; none is set before.
using ExtraFields = std::function<void(ipc::CoreStatus&, const settings::SettingsStore&)>;
void set_extra_fields(ExtraFields fill);

ipc::CoreStatus core_status(const settings::SettingsStore& store, const ServicesSlot& slot,
                            const CoreProcess& proc = process());

// Builds a status and tries once, without waiting, to queue it for the
// session in the status slot; silent when there is none or it refuses.
void publish_core_status(const settings::SettingsStore& store, const ServicesSlot& slot, CoreProcess& proc = process());

void attach_status_sender(outbound::MainSender sender, CoreProcess& proc = process());

// Every `interval` (the first at once, late ticks not caught up) publishes a
// status when the count of waiting summaries changed. Runs until cancelled.
asio::awaitable<void> status_ticker(std::shared_ptr<settings::SettingsStore> store, std::shared_ptr<ServicesSlot> slot,
                                    CoreProcess& proc = process(), std::chrono::milliseconds interval = TICK_INTERVAL);

}  // namespace avrel::core::status
