#pragma once
// The JSON forms of an Intent: reading from text or from a parsed value (one
// reader for the model's answers, the core's own objects and the instructor),
// writing, and the reading of a language model's answer.
//
// Read-back elements are written and read as {"element": "<name>", "value": v}
// (or ["<name>", v]); the element tag may also be the element's index 0 to 8.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/llm/intent.hpp"

namespace avrel::llm::intent {

namespace json = avrel::common::json;

// The whole text must hold one intent (object or array form), white space
// around it only. Failures carry their line and column.
json::Result<Intent> from_json_text(std::string_view text);
// The same rules on a parsed value (whose objects hold each key once).
json::Result<Intent> intent_from_buffered_content(const json::Value& value);

// The object of an intent: "kind" and every field; keys in byte order.
json::Value read_intent_fields(const Intent& intent);
// read_intent_fields written compactly.
std::string to_json(const Intent& intent);

// Slots: the wrapped form {"value": v, "confidence": c}, tried first, or the
// bare value (confidence 0.8). Fails with the either text when neither reads.
template <class T>
json::Result<Slot<T>> slot_from_either(const json::Value& value);
// The `atis_letter` slot: a text slot trimmed and cut to its first character
// (a to z upper-cased); null or blank text gives none.
json::Result<OptChar> atis_letter_slot(const json::Value& value);
// {"confidence": c, "value": v}; c is null when not finite.
template <class T>
json::Value slot_to_json(const Slot<T>& slot);

json::Result<ReadbackElement> read_readback_element(const json::Value& value);
json::Value readback_element_to_json(const ReadbackElement& element);

// The kind named exactly `name`, or the unknown-variant failure listing all 47.
json::Result<IntentKind> kind_from_name_or_error(std::string_view name);
// A string names the element, a non-negative integer 0 to 8 is its index.
json::Result<ReadbackElementKind> element_from_name(const json::Value& tag);
// The field number 0 to 8 of a `flight_plan` key; none for a key it lacks.
std::optional<std::size_t> flight_plan_field_index(std::string_view key);

// ---------------------------------------------------------------------------
// A language model's answer.

struct IntentParseError {
  std::string text() const { return "the model returned no JSON object"; }
  bool operator==(const IntentParseError&) const = default;
};

// Takes the object out of the answer by its first "{" and last "}" and reads
// it; only an answer without an object is an error. An unreadable object, or
// a model that flags its doubt or states a confidence below 0.3, gives
// `unrecognised` with one INFO line; `heard` is the trimmed answer.
std::expected<Intent, IntentParseError> parse_model_answer(std::string_view answer);
// The same, with `heard` set to the pilot's transcript instead of the answer.
std::expected<Intent, IntentParseError> parse_model_answer(std::string_view answer,
                                                           std::string_view heard);

// The callsign's text, none for `unrecognised` or an absent callsign.
std::optional<std::string> callsign_text(const Intent& intent);
// Whether the callsign should be confirmed before acting on the intent.
bool callsign_doubtful(const Intent& intent);

}  // namespace avrel::llm::intent
