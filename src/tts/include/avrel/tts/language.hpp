#pragma once

#include <cstdint>
#include <string_view>

namespace avrel::tts {

// The core's two session languages; the numeric values are those the settings use.
enum class Language : std::uint8_t { English = 0, Spanish = 1 };

// "en" or "es", as the speech services and the cache key write them.
constexpr std::string_view language_code(Language language) noexcept {
  return language == Language::Spanish ? "es" : "en";
}

}  // namespace avrel::tts
