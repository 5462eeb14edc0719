#pragma once
// The plug-in's reader for the core's messages: one flat map whose values are
// filed, by the kind they arrive in, into five tables keyed by field name.
// Texts, integers of every width, booleans, nil (as the empty text), bin and
// arrays of texts are read; everything else, floats and nested maps included,
// is refused.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin::ipc {

struct DecodedFields {
  // std::less<> compares the bytes (as unsigned chars) and then the lengths.
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, std::int64_t, std::less<>> integers;
  std::map<std::string, bool, std::less<>> booleans;
  std::map<std::string, std::vector<std::string>, std::less<>> text_lists;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> byte_strings;
};

// True when the whole map was read; on false the tables may hold what came before the fault.
bool decode_map(const std::uint8_t* payload, std::size_t length, DecodedFields& out);

std::string field_text(const DecodedFields& fields, std::string_view key, std::string_view fallback);
std::int64_t field_int(const DecodedFields& fields, std::string_view key, std::int64_t fallback);

}  // namespace avrel::plugin::ipc
