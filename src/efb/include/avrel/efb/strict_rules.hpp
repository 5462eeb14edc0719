#pragma once
// Field rules the EFB's records share where the engine's own are more
// lenient: true or false only, records nested as JSON objects only (the
// engine's array form is refused), and lists whose every element must pass
// its own rule.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"

namespace avrel::efb::rules {

namespace json = avrel::common::json;

// true or false only; null and every other kind fail.
struct Bool {
  using type = bool;
  static json::Status text(json::Reader& r, type& out) {
    auto b = r.boolean();
    if (!b) return std::unexpected(b.error());
    out = *b;
    return {};
  }
  static json::Status value(const json::Value& v, type& out) {
    if (!v.is_bool()) return std::unexpected(json::invalid_type_of(v, "a boolean"));
    out = v.as_bool();
    return {};
  }
  static void absent(type& out) { out = false; }
  static void write(json::Writer& w, const type& v) { w.boolean(v); }
};

// A record from JSON text, object only.
template <class R, std::size_t N>
json::Status read_object(json::Reader& r, const json::RecordTable<R, N>& table, R& out) {
  if (r.peek() != '{') return std::unexpected(r.invalid_type_here(table.expected));
  return json::read_record(r, table, out);
}

// A record from a whole text (white space around it only), object only.
template <class R, std::size_t N>
json::Result<R> object_from_text(std::string_view text, const json::RecordTable<R, N>& table) {
  json::Reader r(text);
  R out{};
  if (auto s = read_object(r, table, out); !s) return std::unexpected(s.error());
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return out;
}

// A key the text gave twice in an object `table` reads is refused as a
// duplicate field (a value tree keeps only the last of them).
template <class R, std::size_t N>
json::Status refuse_repeated_keys(const json::Value& object, const json::RecordTable<R, N>& table) {
  for (const auto& k : object.repeated_keys()) {
    const std::size_t i = table.index_of(k);
    if (i != N) return json::fail(json::duplicate_field(table.fields[i].key));
  }
  return {};
}

template <const auto& Table>
void write_by_table(json::Writer& w, const typename std::remove_cvref_t<decltype(Table)>::record_type& v) {
  json::write_record(w, Table, v);
}

// A nested record, JSON object only (null fails), written by `Write`.
template <const auto& Table, auto Write = &write_by_table<Table>>
struct Object {
  using type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  static json::Status text(json::Reader& r, type& out) { return read_object(r, Table, out); }
  static json::Status value(const json::Value& v, type& out) {
    if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, Table.expected));
    return json::read_record_value(v, Table, out);
  }
  static void absent(type& out) { out = type{}; }
  static void write(json::Writer& w, const type& v) { Write(w, v); }
};

// The same, null or missing meaning absent; absent is written as null.
template <const auto& Table, auto Write = &write_by_table<Table>>
using OptObject = json::Optional<Object<Table, Write>>;

// A JSON array whose every element must pass rule `One` (absent: empty);
// null or any other kind fails.
template <class One>
struct ListOf {
  using type = std::vector<typename One::type>;
  static json::Status text(json::Reader& r, type& out) { return json::read_list(r, out, One::text); }
  static json::Status value(const json::Value& v, type& out) {
    out.clear();
    if (!v.is_array()) return std::unexpected(json::invalid_type_of(v, "a sequence"));
    out.reserve(v.as_array().size());  // the tree holds every element already
    for (const auto& e : v.as_array()) {
      out.emplace_back();
      if (auto s = One::value(e, out.back()); !s) return s;
    }
    return {};
  }
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v) {
    w.begin_array();
    for (const auto& e : v) One::write(w, e);
    w.end_array();
  }
};

// A list of JSON strings only.
using StrictTextList = ListOf<json::PlainText>;

}  // namespace avrel::efb::rules
