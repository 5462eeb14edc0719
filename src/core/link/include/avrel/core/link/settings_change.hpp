#pragma once
// Setting changes from the plug-in's panel and the Settings message that
// shows the panel every key's value and the values it may offer.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/core/link/config.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/ipc/messages.hpp>

namespace avrel::core::settings {

// Checks the pair exactly as sent, stores it and writes it into the settings
// file at once (a file that cannot be written keeps the change for this run,
// with a warning). The key, or the refusal text.
std::expected<SettingKey, std::string> apply_from_plugin(SettingsStore& store, std::string_view key,
                                                         std::string_view value);

// True when the change already took effect in the running services, false
// when it applies on the next start.
bool apply_setting_live(SettingKey key, SettingsStore& store, const ServicesSlot& slot,
                        CoreProcess& proc = process());

// The session's decision for an accepted change: wait_tone always applies
// now (and sets the radio's flag when the services are ready); another key
// goes to the voice pipeline first, then to apply_setting_live.
bool change_applies_now(SettingKey key, SettingsStore& store, const ServicesSlot& slot,
                        CoreProcess& proc = process());

// The models offered for llm_model and instructor_model: "auto", then the
// catalog of the provider (none for an unknown one or "ollama").
std::span<const std::string_view> model_catalog(std::string_view provider);

// The values the panel may offer for one key, given the local model list.
std::vector<std::string> options_for(SettingKey key, const SettingsStore& store,
                                     const std::optional<std::vector<std::string>>& local_models);

ipc::Settings settings_message(const SettingsStore& store, const ServicesSlot& slot);

}  // namespace avrel::core::settings
