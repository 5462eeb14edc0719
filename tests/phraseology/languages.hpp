#pragma once
// The two languages under the short names the tables of these tests use.

#include <avrel/phraseology/language.hpp>

namespace avrel::phraseology::test_languages {

inline constexpr Language EN = Language::English;
inline constexpr Language ES = Language::Spanish;

}  // namespace avrel::phraseology::test_languages
