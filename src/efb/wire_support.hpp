#pragma once
// Helpers shared by the answer records: strict JSON booleans, records nested
// as objects only, and failure texts that name a value's kind but never its
// content (answers may carry secrets).

#include <string>
#include <string_view>

#include "avrel/common/json/record.hpp"
#include "avrel/efb/strict_rules.hpp"

namespace avrel::efb::wire {

namespace json = avrel::common::json;

// "string", "map", ... without the value itself.
std::string_view kind_name(const json::Value& v) noexcept;

// true or false only; null and every other kind fail.
using rules::Bool;

// A nested record, JSON object only (null fails); written by the table.
template <const auto& Table>
using Object = rules::Object<Table>;

// The same, null or missing meaning absent.
template <const auto& Table>
using OptObject = rules::OptObject<Table>;

// A record from a whole text, JSON object only.
using rules::object_from_text;

// A record from a buffered value, JSON object only; a key the text repeated
// in that object is refused as a duplicate.
template <class R, std::size_t N>
json::Result<R> object_from_value(const json::Value& v, const json::RecordTable<R, N>& table) {
  if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, table.expected));
  if (auto s = rules::refuse_repeated_keys(v, table); !s) return std::unexpected(s.error());
  return json::record_from_value(v, table);
}

}  // namespace avrel::efb::wire
