/*
 * Applies one changed setting to the shared voice settings, and picks the voice a ground station
 * speaks with. A change is matched by its key inside the settings' guarded access and reports
 * whether it was accepted. The station choice alters no settings: it only returns a voice name,
 * and falls back to the one asked for.
 */
#include "avrel/core/voice/voice_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <avrel/audio/effect.hpp>

namespace avrel::core::voice_settings {
namespace {

// Keys that apply() accepts without changing anything in VoiceSettings, so that they are not
// reported as unknown.
constexpr std::array<std::string_view, 7> kReadElsewhere{
    "pilot_name", "instructor_radio", "real_traffic", "efb_messages", "operator", "callsign", "instructor_coaching"};

std::optional<float> parse_rate(std::string_view text) {
  float value = 0.0F;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // A rate that is not a finite number would reach the voice as nonsense.
  if (ec != std::errc{} || ptr != end || text.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool apply(Poisonable<VoiceSettings>& settings, std::string_view key, std::string_view value) {
  bool now = false;
  const bool open = settings.with([&](VoiceSettings& s) {
    if (key == "voice") {
      s.voice = std::string(value);
      now = true;
    } else if (key == "speech_rate") {
      if (const auto rate = parse_rate(value)) {
        s.speech_rate = *rate;
        now = true;
      }
    } else if (key == "radio_effect") {
      s.radio_effect = value == "on";
      now = true;
    } else if (std::ranges::find(kReadElsewhere, key) != kReadElsewhere.end()) {
      now = true;
    }
  });
  return open && now;
}

std::string for_station(std::string_view network_voice_name, std::string_view asked, std::string_view configured,
                        std::string_view speaker) {
  if (network_voice_name != kCloudVoiceName || asked != configured) {
    return std::string(asked);
  }
  std::size_t index = 0;
  switch (audio::effect::station_kind(speaker)) {
    case audio::StationKind::Atis:
      return std::string(kAtisVoice);
    case audio::StationKind::Ground:
      index = 0;
      break;
    case audio::StationKind::Approach:
      index = 1;
      break;
    case audio::StationKind::Centre:
      index = 2;
      break;
    default:
      return std::string(asked);
  }
  std::vector<std::string_view> others;
  for (const std::string_view v : kStationVoices) {
    if (v != asked) {
      others.push_back(v);
    }
  }
  // The modulo wraps when few voices remain: with two others, Centre's index 2 gives 0, the same
  // voice as Ground. The minimum of 1 avoids dividing by zero on an empty list, and the asked
  // voice is then returned.
  const std::size_t pick = index % std::max<std::size_t>(others.size(), 1);
  return pick < others.size() ? std::string(others[pick]) : std::string(asked);
}

}  // namespace avrel::core::voice_settings
