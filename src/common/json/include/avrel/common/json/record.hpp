#pragma once
// Records described once as a table and read and written through it.
//
//   struct Page { std::optional<std::string> next_cursor; };
//   inline constexpr auto page_table = json::record<Page>(
//       "struct Page", json::field<&Page::next_cursor, json::OptText>("nextCursor"));
//   json::Result<Page> page = json::read_record_text<Page>(text, page_table);
//
// Reading follows the rules every record shares: keys match byte for byte
// (aliases count as their field), unknown keys are skipped with their value,
// a field filled twice fails with "duplicate field `<main key>`", absent
// fields take their rule's absent value (or fail with "missing field `<key>`"
// when marked required), and a JSON array fills the fields in table order.
// From JSON text failures carry their line and column; from a value tree
// they carry none. A tree can also be read by taking its values over
// (`take_record_value`): texts and lists then move into the record.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <concepts>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/json/writer.hpp"

namespace avrel::common::json {

// ---------------------------------------------------------------------------
// Lenient readers: never fail on the value's kind.

std::optional<std::string> opt_text_from_value(const Value& v);
std::string text_or_empty_from_value(const Value& v);
std::optional<double> opt_number_from_value(const Value& v);
std::optional<bool> opt_bool_from_value(const Value& v);
std::vector<std::string> text_list_from_value(const Value& v);
// From text: the whole value is read first, so malformed JSON still fails.
Result<std::optional<std::string>> opt_text_from_json(Reader& r);
Result<std::string> text_or_empty_from_json(Reader& r);
Result<std::optional<double>> opt_number_from_json(Reader& r);
Result<std::optional<bool>> opt_bool_from_json(Reader& r);
// A list value's elements; any other kind fails expecting "a sequence".
Result<Array> list_from_value(const Value& v);

// The invalid-type failure for a value of a tree.
Error invalid_type_of(const Value& v, std::string_view expected);

// ---------------------------------------------------------------------------
// Field rules. Each rule names its C++ type and how to read it from text and
// from a value, its absent value, and how to write it.

struct PlainText {
  using type = std::string;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out);
  static Status take(Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(Writer& w, const type& v) { w.string(v); }
};
struct OptText {
  using type = std::optional<std::string>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out);
  static Status take(Value& v, type& out);
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v);
};
struct OptNumber {
  using type = std::optional<double>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out);
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v);
};
struct OptBool {
  using type = std::optional<bool>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out);
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v);
};
// An integer 0 to 4294967295; a float, a negative or larger integer fails.
struct OptCount {
  using type = std::optional<std::uint32_t>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out);
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v);
};
struct LenientText {
  using type = std::optional<std::string>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out) { return out = opt_text_from_value(v), Status{}; }
  static Status take(Value& v, type& out);
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v) { OptText::write(w, v); }
};
struct TextOrEmpty {
  using type = std::string;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out) { return out = text_or_empty_from_value(v), Status{}; }
  static Status take(Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(Writer& w, const type& v) { w.string(v); }
};
struct LenientNumber {
  using type = std::optional<double>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out) { return out = opt_number_from_value(v), Status{}; }
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v) { OptNumber::write(w, v); }
};
struct LenientBool {
  using type = std::optional<bool>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out) { return out = opt_bool_from_value(v), Status{}; }
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v) { OptBool::write(w, v); }
};
struct TextList {
  using type = std::vector<std::string>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out) { return out = text_list_from_value(v), Status{}; }
  static void absent(type& out) { out.clear(); }
  static void write(Writer& w, const type& v);
};
// Any JSON value, kept as a tree (absent: null).
struct AnyValue {
  using type = Value;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out) { return out = v, Status{}; }
  static Status take(Value& v, type& out) { return out = std::move(v), Status{}; }
  static void absent(type& out) { out = Value(); }
  static void write(Writer& w, const type& v) { w.value(v); }
};

// ---------------------------------------------------------------------------
// Tables.

template <class R>
struct FieldSpec {
  std::string_view key;
  std::array<std::string_view, 3> aliases{};
  bool required = false;
  Status (*read_text)(Reader&, R&) = nullptr;
  Status (*read_value)(const Value&, R&) = nullptr;
  void (*absent)(R&) = nullptr;
  void (*write)(Writer&, const R&) = nullptr;
  // Reads from a tree taking the value over; null: `read_value` is used.
  Status (*take_value)(Value&, R&) = nullptr;

  constexpr bool matches(std::string_view k) const noexcept {
    if (k == key) return true;
    for (auto a : aliases) {
      if (!a.empty() && a == k) return true;
    }
    return false;
  }
};

template <class R, std::size_t N>
struct RecordTable {
  using record_type = R;
  static constexpr std::size_t size = N;
  std::string_view expected;  // such as "struct Aircraft"
  std::array<FieldSpec<R>, N> fields;

  constexpr std::size_t index_of(std::string_view k) const noexcept {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].matches(k)) return i;
    }
    return N;
  }
};

template <class>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};

namespace detail {
template <auto Member, class Rule>
Status read_text(Reader& r, typename member_traits<decltype(Member)>::record& rec) {
  return Rule::text(r, rec.*Member);
}
template <auto Member, class Rule>
Status read_value(const Value& v, typename member_traits<decltype(Member)>::record& rec) {
  return Rule::value(v, rec.*Member);
}
// Rules that can move a tree's texts and lists into the record say so with
// `take`; the others read a taken value as they read any other.
template <class Rule>
concept takes_values = requires(Value& v, typename Rule::type& out) {
  { Rule::take(v, out) } -> std::same_as<Status>;
};
template <auto Member, class Rule>
Status take_value(Value& v, typename member_traits<decltype(Member)>::record& rec) {
  if constexpr (takes_values<Rule>) {
    return Rule::take(v, rec.*Member);
  } else {
    return Rule::value(v, rec.*Member);
  }
}
template <auto Member, class Rule>
void absent(typename member_traits<decltype(Member)>::record& rec) {
  Rule::absent(rec.*Member);
}
template <auto Member, class Rule>
void write(Writer& w, const typename member_traits<decltype(Member)>::record& rec) {
  Rule::write(w, rec.*Member);
}
}  // namespace detail

// One field: the member it fills, its rule, its key and up to three aliases.
template <auto Member, class Rule>
constexpr auto field(std::string_view key, std::string_view alias1 = {},
                     std::string_view alias2 = {}, std::string_view alias3 = {}) {
  using R = typename member_traits<decltype(Member)>::record;
  static_assert(std::is_same_v<typename member_traits<decltype(Member)>::type, typename Rule::type>,
                "the member's type must be the rule's type");
  return FieldSpec<R>{key,
                      {alias1, alias2, alias3},
                      false,
                      &detail::read_text<Member, Rule>,
                      &detail::read_value<Member, Rule>,
                      &detail::absent<Member, Rule>,
                      &detail::write<Member, Rule>,
                      &detail::take_value<Member, Rule>};
}

// The same, for a key that must be present ("missing field `<key>`").
template <auto Member, class Rule>
constexpr auto required_field(std::string_view key) {
  auto f = field<Member, Rule>(key);
  f.required = true;
  return f;
}

template <class R, class... F>
constexpr auto record(std::string_view expected, F... fields) {
  return RecordTable<R, sizeof...(F)>{expected, {fields...}};
}

// ---------------------------------------------------------------------------
// Reading and writing through a table.

// One record from text, the reader standing before it (object or array form).
template <class R, std::size_t N>
Status read_record(Reader& r, const RecordTable<R, N>& table, R& out) {
  const char c = r.peek();
  std::bitset<N> filled;
  if (c == '{') {
    if (auto s = r.begin_object(); !s) return s;
    std::string key;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      const std::size_t i = table.index_of(key);
      if (i == N) {
        if (auto s = r.skip(); !s) return s;
        continue;
      }
      if (filled.test(i)) {
        return std::unexpected(r.error_at(duplicate_field(table.fields[i].key), r.offset()));
      }
      filled.set(i);
      if (auto s = table.fields[i].read_text(r, out); !s) return s;
    }
  } else if (c == '[') {
    if (auto s = r.begin_array(); !s) return s;
    std::size_t i = 0;
    for (;; ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (i == N) return std::unexpected(r.error("trailing characters"));
      filled.set(i);
      if (auto s = table.fields[i].read_text(r, out); !s) return s;
    }
  } else {
    return std::unexpected(r.invalid_type_here(table.expected));
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!filled.test(i)) {
      if (table.fields[i].required) {
        return std::unexpected(r.error_at(missing_field(table.fields[i].key), r.offset()));
      }
      table.fields[i].absent(out);
    }
  }
  return {};
}

// One record from a whole text (white space around it only).
template <class R, std::size_t N>
Result<R> read_record_text(std::string_view text, const RecordTable<R, N>& table) {
  Reader r(text);
  R out{};
  if (auto s = read_record(r, table, out); !s) return std::unexpected(s.error());
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return out;
}

namespace detail {

// The failure that walking the object's entries in key order would meet
// first, for an object walked in the order it holds them that failed at
// entry `stop`: with `failed` when that entry's rule failed, without when it
// filled a field again. Entries before `stop` each filled their own field
// and passed. In key order a field's first entry is read and any later one
// repeats it, so the answer is the smallest key among each field's second
// entry (the duplicate) and each field's first entry whose rule fails. No
// entry is read twice (a taken value is gone), and none whose key could not
// come first.
template <class M, class R, std::size_t N, class Read>
Error key_order_failure(std::span<M> entries, const RecordTable<R, N>& table, std::size_t stop,
                        std::optional<Error> failed, R& out, Read read) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  struct Smallest {
    std::size_t first = none;
    std::size_t second = none;
  };
  std::array<Smallest, N> smallest{};
  const auto key = [&](std::size_t k) -> const std::string& { return entries[k].first; };
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t i = table.index_of(key(k));
    if (i == N) continue;
    Smallest& s = smallest[i];
    if (s.first == none) {
      s.first = k;
    } else if (key(k) < key(s.first)) {
      s.second = s.first;
      s.first = k;
    } else if (s.second == none || key(k) < key(s.second)) {
      s.second = k;
    }
  }
  std::size_t at = none;
  Error found;
  const auto offer = [&](std::size_t k, Error e) {
    if (at == none || key(k) < key(at)) {
      at = k;
      found = std::move(e);
    }
  };
  for (std::size_t i = 0; i < N; ++i) {
    if (smallest[i].second != none) offer(smallest[i].second, Error{duplicate_field(table.fields[i].key), std::nullopt});
  }
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t k = smallest[i].first;
    if (k == none || k < stop) continue;
    if (k == stop && failed) {
      offer(k, std::move(*failed));
      continue;
    }
    if (at != none && !(key(k) < key(at))) continue;
    if (auto s = read(table.fields[i], entries[k].second, out); !s) offer(k, std::move(s.error()));
  }
  return found;
}

// `V` is `const Value` (read) or `Value` (taken over by `read`).
template <class V, class R, std::size_t N, class Read>
Status record_from_tree(V& v, const RecordTable<R, N>& table, R& out, Read read) {
  std::bitset<N> filled;
  if (v.is_object()) {
    // The entries as held: the first failure met is the one of key order
    // when they are held so, and is worked out again when they are not.
    const auto entries = v.members();
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const std::size_t i = table.index_of(entries[k].first);
      if (i == N) continue;
      std::optional<Error> failed;
      if (!filled.test(i)) {
        filled.set(i);
        auto s = read(table.fields[i], entries[k].second, out);
        if (s) continue;
        failed = std::move(s.error());
      }
      if (v.members_in_key_order()) {
        return std::unexpected(failed ? std::move(*failed) : Error{duplicate_field(table.fields[i].key), std::nullopt});
      }
      return std::unexpected(key_order_failure(entries, table, k, std::move(failed), out, read));
    }
  } else if (v.is_array()) {
    auto& a = v.as_array();
    if (a.size() > N) return fail(invalid_length(a.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < a.size(); ++i) {
      filled.set(i);
      if (auto s = read(table.fields[i], a[i], out); !s) return s;
    }
  } else {
    return std::unexpected(invalid_type_of(v, table.expected));
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!filled.test(i)) {
      if (table.fields[i].required) return fail(missing_field(table.fields[i].key));
      table.fields[i].absent(out);
    }
  }
  return {};
}

}  // namespace detail

// One record from a value tree. Object entries are matched as they come in
// key order, so only an alias beside its main key can repeat a field.
template <class R, std::size_t N>
Status read_record_value(const Value& v, const RecordTable<R, N>& table, R& out) {
  return detail::record_from_tree(v, table, out, [](const FieldSpec<R>& f, const Value& e, R& rec) {
    return f.read_value(e, rec);
  });
}

// The same, taking the tree's values over: texts and lists move into the
// record and `v` is left with what was not taken.
template <class R, std::size_t N>
Status take_record_value(Value& v, const RecordTable<R, N>& table, R& out) {
  return detail::record_from_tree(v, table, out, [](const FieldSpec<R>& f, Value& e, R& rec) {
    return f.take_value != nullptr ? f.take_value(e, rec) : f.read_value(e, rec);
  });
}

template <class R, std::size_t N>
Result<R> record_from_value(const Value& v, const RecordTable<R, N>& table) {
  R out{};
  if (auto s = read_record_value(v, table, out); !s) return std::unexpected(s.error());
  return out;
}
template <class R, std::size_t N>
Result<R> record_from_value(Value&& v, const RecordTable<R, N>& table) {
  R out{};
  if (auto s = take_record_value(v, table, out); !s) return std::unexpected(s.error());
  return out;
}

// The object form, keys in table order.
template <class R, std::size_t N>
void write_record(Writer& w, const RecordTable<R, N>& table, const R& rec) {
  w.begin_object();
  for (const auto& f : table.fields) {
    w.key(f.key);
    f.write(w, rec);
  }
  w.end_object();
}

template <class R, std::size_t N>
std::string write_record_text(const RecordTable<R, N>& table, const R& rec) {
  Writer w;
  write_record(w, table, rec);
  return w.take();
}

// ---------------------------------------------------------------------------
// Lists and maps whose every element must pass a rule of their own.

// A JSON array whose every element must pass `read(reader, element)`; any
// other kind fails expecting "a sequence". The list is emptied first.

template <class T, class Read>
Status read_list(Reader& r, std::vector<T>& out, Read read) {
  out.clear();
  if (auto s = r.begin_array(); !s) return s;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    out.emplace_back();
    if (auto s = read(r, out.back()); !s) return s;
  }
}

// A JSON object whose every member's value must pass `read(reader, value)`
// (from a tree: `read(value tree, value)`); a key given twice keeps its later
// value. Any other kind fails expecting "a map". The map is emptied first.

template <class Map, class Read>
Status read_map(Reader& r, Map& out, Read read) {
  out.clear();
  if (auto s = r.begin_object(); !s) return s;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    typename Map::mapped_type v{};
    if (auto s = read(r, v); !s) return s;
    out.insert_or_assign(key, std::move(v));
  }
}
template <class Map, class Read>
Status read_map_value(const Value& v, Map& out, Read read) {
  out.clear();
  if (!v.is_object()) return std::unexpected(invalid_type_of(v, "a map"));
  for (const auto& [key, entry] : v.as_object()) {
    typename Map::mapped_type e{};
    if (auto s = read(entry, e); !s) return s;
    out.insert_or_assign(key, std::move(e));
  }
  return {};
}

// ---------------------------------------------------------------------------
// Rules built on tables: a nested record (absent: every field absent), an
// optional record (null or absent: none) and a strict list of records.

template <const auto& Table>
struct Nested {
  using type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  static Status text(Reader& r, type& out) { return read_record(r, Table, out); }
  static Status value(const Value& v, type& out) { return read_record_value(v, Table, out); }
  static Status take(Value& v, type& out) { return take_record_value(v, Table, out); }
  static void absent(type& out) {
    for (const auto& f : Table.fields) f.absent(out);
  }
  static void write(Writer& w, const type& v) { write_record(w, Table, v); }
};

template <const auto& Table>
struct OptRecord {
  using record_type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  using type = std::optional<record_type>;
  static Status text(Reader& r, type& out) {
    auto is_null = r.null();
    if (!is_null) return std::unexpected(is_null.error());
    if (*is_null) {
      out.reset();
      return {};
    }
    out.emplace();
    return read_record(r, Table, *out);
  }
  static Status value(const Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return read_record_value(v, Table, *out);
  }
  static Status take(Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return take_record_value(v, Table, *out);
  }
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v) {
    if (v) {
      write_record(w, Table, *v);
    } else {
      w.null();
    }
  }
};

template <const auto& Table>
struct ListOf {
  using record_type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  using type = std::vector<record_type>;
  static Status text(Reader& r, type& out) {
    return read_list(r, out, [](Reader& rr, record_type& e) { return read_record(rr, Table, e); });
  }
  static Status value(const Value& v, type& out) {
    out.clear();
    if (!v.is_array()) return std::unexpected(invalid_type_of(v, "a sequence"));
    for (const auto& e : v.as_array()) {
      out.emplace_back();
      if (auto s = read_record_value(e, Table, out.back()); !s) return s;
    }
    return {};
  }
  static Status take(Value& v, type& out) {
    out.clear();
    if (!v.is_array()) return std::unexpected(invalid_type_of(v, "a sequence"));
    out.reserve(v.as_array().size());
    for (auto& e : v.as_array()) {
      out.emplace_back();
      if (auto s = take_record_value(e, Table, out.back()); !s) return s;
    }
    return {};
  }
  static void absent(type& out) { out.clear(); }
  static void write(Writer& w, const type& v) {
    w.begin_array();
    for (const auto& e : v) write_record(w, Table, e);
    w.end_array();
  }
};

}  // namespace avrel::common::json
