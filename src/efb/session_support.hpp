/*
 * Gives the session records their common reading and writing steps, so that a record supplies
 * little more than a field table, a name array or a small callable. Numbers and enums can be read
 * from a Reader or from a parsed value, and both routes hand the decision to one shared core. The
 * core knows no position, so the Reader route adds the offset to its messages. Around these,
 * read_whole and append own the Reader or Writer for a single call.
 */
#pragma once
// Pieces the session records share: strict unsigned numbers (a "-0" reads as
// 0), enums as a text or a one-member object, object-only reading, writing
// with members left out, and UTF-8 walking.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/record.hpp"
#include "avrel/common/text.hpp"
#include "avrel/efb/strict_rules.hpp"

namespace avrel::efb::session::detail {

namespace json = avrel::common::json;

// Decides by the number's form before its size. With a max of 255, an unsigned 255 passes and 256
// is an invalid value, as is a number in i64 form; one in f64 form is an invalid type whatever its
// value. out is set on success only.
inline json::Status unsigned_from_number(const json::Number& n, std::uint64_t max, std::string_view expected,
                                         std::uint64_t& out) {
  if (n.form == json::Number::Form::u64 && n.u <= max) {
    out = n.u;
    return {};
  }
  if (n.form == json::Number::Form::f64) return json::fail(json::invalid_type(json::Reader::describe(n), expected));
  return json::fail(json::invalid_value(json::Reader::describe(n), expected));
}

inline json::Status unsigned_text(json::Reader& r, std::uint64_t max, std::string_view expected,
                                  std::uint64_t& out) {
  const char c = r.peek();
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here(expected));
  // Must be noted before number() moves the reader, as the slice below needs both ends.
  const std::size_t start = r.offset();
  auto num = r.number();
  if (!num) return std::unexpected(num.error());
  // Only this exact spelling is let through; "-0.0" goes on to the check of its form.
  if (r.text().substr(start, r.offset() - start) == "-0") {
    out = 0;
    return {};
  }
  if (auto s = unsigned_from_number(*num, max, expected, out); !s) {
    return std::unexpected(r.error_at(s.error().message, r.offset()));
  }
  return {};
}

// A tree keeps no lexical form, so any negative zero reads as 0 here.
inline json::Status unsigned_value(const json::Value& v, std::uint64_t max, std::string_view expected,
                                   std::uint64_t& out) {
  if (!v.is_number()) return std::unexpected(json::invalid_type_of(v, expected));
  const auto& n = v.as_number();
  // Negative and positive zero compare equal, so the sign bit has to tell them apart. A positive
  // zero in f64 form goes on and is refused as a wrong type.
  if (n.form == json::Number::Form::f64 && n.f == 0.0 && std::signbit(n.f)) {
    out = 0;
    return {};
  }
  return unsigned_from_number(n, max, expected, out);
}

// An unsigned integer of `T`'s width, read as above.
template <class T>
json::Status narrow_text(json::Reader& r, std::string_view expected, T& out) {
  // The bound passed down is the maximum of T itself, so the cast below loses nothing, and out
  // keeps its old value on failure.
  std::uint64_t v = 0;
  if (auto s = unsigned_text(r, std::numeric_limits<T>::max(), expected, v); !s) return s;
  out = static_cast<T>(v);
  return {};
}
template <class T>
json::Status narrow_value(const json::Value& v, std::string_view expected, T& out) {
  std::uint64_t n = 0;
  if (auto s = unsigned_value(v, std::numeric_limits<T>::max(), expected, n); !s) return s;
  out = static_cast<T>(n);
  return {};
}

// The enumerator whose text `name` is, byte for byte; otherwise the failure
// naming every text.
template <class E, std::size_t N>
json::Result<E> enum_from(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    // The index becomes the enumerator, so the names must stand in the order of the enum's values,
    // counted from 0 without gaps.
    if (names[i] == name) return static_cast<E>(i);
  }
  return json::fail(json::unknown_variant(name, names.data(), N));
}

// What enum_text and enum_value call with the name they found.
template <class E, std::size_t N>
auto picker(const std::array<std::string_view, N>& names, E& out) {
  // Both captures are references, so the name array and the target must outlive the returned
  // callable.
  return [&names, &out](std::string_view name) -> json::Status {
    auto e = enum_from<E>(names, name);
    if (!e) return std::unexpected(e.error());
    out = *e;
    return {};
  };
}

// Accepts "completed" as well as {"completed": null}, passing the name found to pick in both
// cases. The object must have exactly one member and its value must be null.
template <class Pick>
json::Status enum_text(json::Reader& r, std::string_view expected, Pick&& pick) {
  const char c = r.peek();
  if (c == '"') {
    auto s = r.string();
    if (!s) return std::unexpected(s.error());
    if (auto st = pick(*s); !st) return std::unexpected(r.error_at(st.error().message, r.offset()));
    return {};
  }
  if (c != '{') return std::unexpected(r.invalid_type_here(expected));
  if (auto s = r.begin_object(); !s) return s;
  std::string key;
  auto more = r.next_key(key);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(r.error(json::invalid_length(0, "map with a single key")));
  auto is_null = r.null();
  if (!is_null) return std::unexpected(is_null.error());
  if (!*is_null) return std::unexpected(r.invalid_type_here("unit variant"));
  // Has to run before the next call to next_key, which reuses the key string. The target may
  // therefore already be set when a second member makes the read fail.
  if (auto st = pick(key); !st) return std::unexpected(r.error_at(st.error().message, r.offset()));
  more = r.next_key(key);
  if (!more) return std::unexpected(more.error());
  // Reading stops at the second member, so the length reported is 2 however many follow.
  // enum_value has the whole object and reports its real size.
  if (*more) return std::unexpected(r.error(json::invalid_length(2, "map with a single key")));
  return {};
}

template <class Pick>
json::Status enum_value(const json::Value& v, std::string_view expected, Pick&& pick) {
  if (v.is_string()) return pick(v.as_string());
  if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, expected));
  const auto& o = v.as_object();
  // This check must come before front() is used, since an empty object has no first member.
  if (o.size() != 1) return json::fail(json::invalid_length(o.size(), "map with a single key"));
  if (!o.front().second.is_null()) return std::unexpected(json::invalid_type_of(o.front().second, "unit variant"));
  return pick(o.front().first);
}

// These records come only as objects; the engine's array form is refused.
using rules::read_object;

// Fields come out in table order, and omit gets the field's index, which ties each predicate to
// the layout of its table. A field left out loses its key too; it is not written as null.
template <class R, std::size_t N, class Omit>
void write_omitting(json::Writer& w, const json::RecordTable<R, N>& table, const R& rec, Omit omit) {
  w.begin_object();
  for (std::size_t i = 0; i < N; ++i) {
    if (omit(i, rec)) continue;
    w.key(table.fields[i].key);
    table.fields[i].write(w, rec);
  }
  w.end_object();
}

// The value is returned only if both the read and finish succeed; a failure in either discards
// what was read so far.
template <class T, class Read>
json::Result<T> read_whole(std::string_view text, Read read) {
  json::Reader r(text);
  T out{};
  if (auto s = read(r, out); !s) return std::unexpected(s.error());
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return out;
}

using json::read_list;

// Adds to what out already holds. The text is built in a separate Writer first, so out does not
// change until write has returned.
template <class Write>
void append(std::string& out, Write write) {
  json::Writer w;
  write(w);
  out += w.text();
}

// The code point at `i`, moving `i` past it; a byte that does not begin a
// well-formed sequence gives U+FFFD and moves one byte.
using avrel::common::text::next_code_point;

// The range from '\t' to '\r' covers codes 9 to 13: tab, line feed, vertical tab, form feed and
// carriage return.
inline bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline std::string_view trim_front(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  return s;
}
// The result is a view into the caller's characters and must not outlive them. Text made of spaces
// alone gives an empty view.
inline std::string_view trim(std::string_view s) {
  s = trim_front(s);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace avrel::efb::session::detail
