// Feeds arbitrary bytes (usually, not always, UTF-8) to every entry of the
// keyword rules as a transcript, in both languages, with and without a
// callsign taken from the same bytes. Besides "no crash, no sanitizer report",
// the tokens must be non-empty and free of ASCII separators, and every slot a
// rule fills must carry its fixed confidence.

#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/tokens_transmission.hpp>
#include <avrel/llm/words_tests.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

namespace {

using namespace avrel::llm;

template <class T>
void check_slot(const std::optional<Slot<T>>& slot, float confidence) {
  if (slot && slot->confidence != confidence) {
    std::abort();
  }
}

// Every field of every kind the rules produce is a slot of one confidence.
void check_intent(const Intent& intent, float callsign_confidence) {
  if (const std::optional<TextSlot> callsign = intent::callsign_slot(intent)) {
    if (callsign->confidence != callsign_confidence) {
      std::abort();
    }
  }
  std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Readback>) {
          if (k.elements.empty()) {
            std::abort();  // a read-back always holds at least one element
          }
        } else if constexpr (std::is_same_v<K, RequestZoneTransit>) {
          check_slot(k.altitude_ft, 0.9F);
          check_slot(k.radial, 0.9F);
          if (k.radial && (k.radial->value < 1 || k.radial->value > 360)) {
            std::abort();
          }
        } else if constexpr (std::is_same_v<K, RequestDeviation>) {
          if (k.oclock && (k.oclock->value < 1 || k.oclock->value > 12)) {
            std::abort();
          }
        } else if constexpr (std::is_same_v<K, RequestLevelChange> || std::is_same_v<K, ReportLevel>) {
          if (k.altitude_ft && (k.altitude_ft->value < 100 || k.altitude_ft->value > 60000)) {
            std::abort();
          }
        }
      },
      intent.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (std::string_view token : rules::tokenize_transmission(text)) {
    if (token.empty()) {
      std::abort();
    }
    for (char c : token) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80 && !(c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
        std::abort();
      }
    }
  }

  const std::optional<std::string_view> callsign = text.substr(0, size < 12 ? size : 12);
  for (bool spanish : {false, true}) {
    if (auto intent = rules::classify_fast_path(text, spanish, std::nullopt)) {
      check_intent(*intent, 0.9F);
    }
    if (auto intent = rules::classify_fast_path(text, spanish, callsign)) {
      check_intent(*intent, 0.9F);
    }
  }
  static constexpr std::array<std::string_view, 12> kExpected = {
      "request_startup",      "request_taxi",      "request_takeoff", "request_landing",
      "request_join",         "request_clearance", "radio_check",     "report_vacated",
      "request_touch_and_go", "request_weather",   "request_traffic", "request_squawk"};
  const std::size_t pick = size == 0 ? 0 : data[0] % kExpected.size();
  if (auto intent = rules::classify_from_expected(text, size % 2 == 0, callsign,
                                                  std::span<const std::string_view>(kExpected.data(), pick + 1))) {
    check_intent(*intent, rules::kExpectedCallsignConfidence);
  }
  (void)rules::asks_say_again(text);
  (void)rules::asks_qnh_only(text);
  (void)rules::says_plain_ready(text);
  (void)rules::manoeuvre_report_in(text);
  (void)rules::says_abandon_manoeuvre(text);
  (void)rules::asks_next_manoeuvre(text);
  return 0;
}
