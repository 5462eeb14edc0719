#pragma once
// Small helpers shared by the keyword-rule tests.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <ostream>
#include <string_view>

namespace avrel::llm {

// gtest prints an Intent by its kind name rather than its bytes.
inline void PrintTo(const Intent& intent, std::ostream* out) { *out << intent::kind_name(intent); }

}  // namespace avrel::llm

namespace rules_test {

inline avrel::llm::rules::TokenList tokens(std::string_view text) {
  return avrel::llm::rules::tokenize_transmission(text);
}

inline avrel::llm::TextSlot text(std::string_view value) { return avrel::llm::TextSlot{std::string(value), 0.9F}; }
inline avrel::llm::BoolSlot flag(bool value) { return avrel::llm::BoolSlot{value, 0.9F}; }

}  // namespace rules_test
