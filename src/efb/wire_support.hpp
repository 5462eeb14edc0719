#pragma once
// Helpers shared by the answer records: strict JSON booleans, records nested
// as objects only, and failure texts that name a value's kind but never its
// content (answers may carry secrets).

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "avrel/common/json/record.hpp"

namespace avrel::efb::wire {

namespace json = avrel::common::json;

// "string", "map", ... without the value itself.
std::string_view kind_name(const json::Value& v) noexcept;

// true or false only; null and every other kind fail.
struct Bool {
  using type = bool;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = false; }
  static void write(json::Writer& w, const type& v) { w.boolean(v); }
};

// A nested record, JSON object only (null fails); written by the table.
template <const auto& Table>
struct Object {
  using type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  static json::Status text(json::Reader& r, type& out) {
    if (r.peek() != '{') return std::unexpected(r.invalid_type_here(Table.expected));
    return json::read_record(r, Table, out);
  }
  static json::Status value(const json::Value& v, type& out) {
    if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, Table.expected));
    return json::read_record_value(v, Table, out);
  }
  static void absent(type& out) { out = type{}; }
  static void write(json::Writer& w, const type& v) { json::write_record(w, Table, v); }
};

// The same, null or missing meaning absent.
template <const auto& Table>
struct OptObject {
  using one = Object<Table>;
  using type = std::optional<typename one::type>;
  static json::Status text(json::Reader& r, type& out) {
    auto n = r.null();
    if (!n) return std::unexpected(n.error());
    if (*n) {
      out.reset();
      return {};
    }
    out.emplace();
    return one::text(r, *out);
  }
  static json::Status value(const json::Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return one::value(v, *out);
  }
  static void absent(type& out) { out.reset(); }
  static void write(json::Writer& w, const type& v) {
    if (v) {
      one::write(w, *v);
    } else {
      w.null();
    }
  }
};

// A record from a whole text, JSON object only.
template <class R, std::size_t N>
json::Result<R> object_from_text(std::string_view text, const json::RecordTable<R, N>& table) {
  json::Reader r(text);
  R out{};
  if (r.peek() != '{') return std::unexpected(r.invalid_type_here(table.expected));
  if (auto s = json::read_record(r, table, out); !s) return std::unexpected(s.error());
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return out;
}

// A record from a buffered value, JSON object only; a key the text repeated
// in that object is refused as a duplicate.
template <class R, std::size_t N>
json::Result<R> object_from_value(const json::Value& v, const json::RecordTable<R, N>& table) {
  if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, table.expected));
  for (const auto& k : v.repeated_keys()) {
    const std::size_t i = table.index_of(k);
    if (i != N) return json::fail(json::duplicate_field(table.fields[i].key));
  }
  return json::record_from_value(v, table);
}

}  // namespace avrel::efb::wire
