#pragma once
// Small pieces of the voice path's wiring: where the OpenAI clients
// (recognition, synthesis and the OpenAI chat models) are reached, and the
// responder's view of one simulator sample.

#include <optional>
#include <string>
#include <string_view>

#include <avrel/common/credentials.hpp>
#include <avrel/core/link/environment.hpp>
#include <avrel/core/responder/snapshot.hpp>

namespace avrel::core::samples {
struct FlightPicture;
}
namespace avrel::core::settings {
class SettingsStore;
}

namespace avrel::core::voice {

inline constexpr std::string_view OPENAI_URL_VARIABLE = "AVREL_OPENAI_API_URL";
inline constexpr std::string_view OPENAI_DEFAULT_BASE = "https://api.openai.com";

// The base address the OpenAI clients use.
struct OpenAiBase {
  std::string url{OPENAI_DEFAULT_BASE};  // no trailing slash
  bool plain_loopback = false;           // http to this machine: the clients must allow it
  bool overridden = false;
  bool operator==(const OpenAiBase&) const = default;
};

struct OpenAiBaseCheck {
  OpenAiBase base;
  // An accepted override's notice, or why a value was ignored; empty when
  // the variable is unset.
  std::string text;
  bool refused = false;
};

// How an override variable's notices name it and what it points.
struct BaseOverrideWords {
  std::string_view variable;  // such as "AVREL_OPENAI_API_URL"
  std::string_view points;    // "points <this> at <url>"
  std::string_view fallback;  // "— <this>" after a refused value
};

// The rules for a base-address override: https to any host, plain http only
// to 127.0.0.0/8, localhost or [::1]; no user information, query or
// fragment; trailing slashes dropped. Anything else keeps the default.
OpenAiBaseCheck check_base_override(std::optional<std::string_view> value, const BaseOverrideWords& words);
// The same for AVREL_OPENAI_API_URL.
OpenAiBaseCheck check_openai_base(std::optional<std::string_view> value);

// The variable that points every world-data service (weather, winds,
// airspace, terrain, traffic, search) at one address, under the same rules.
inline constexpr std::string_view WORLD_URL_VARIABLE = "AVREL_WORLD_API_URL";
// Reads it and logs the outcome once, as `openai_base` does.
OpenAiBase world_base(const main::Environment& env);

// Reads the variable and logs the outcome once (a warning both for an
// override and for an ignored value).
OpenAiBase openai_base(const main::Environment& env);

// Whether the controller's chat client is OpenAI's: the provider setting
// names OpenAI (or nothing known), or names another cloud provider whose key
// is missing, which falls back to OpenAI.
bool models_use_openai(const settings::SettingsStore& store, const common::credentials::ProviderKeys& keys);

// The controller's sample from the sample worker's picture.
responder::FlightSnapshot flight_snapshot_of(const samples::FlightPicture& picture);

}  // namespace avrel::core::voice
