#pragma once

#include <cstdint>
#include <string_view>

namespace avrel::phraseology {

// The pilot's language: it picks the word set of every phraseology operation.
enum class Language : std::uint8_t { English, Spanish };

// The code a catalog lookup uses: "en" or "es".
constexpr std::string_view language_code(Language language) noexcept {
  return language == Language::Spanish ? "es" : "en";
}

}  // namespace avrel::phraseology
