#pragma once
// Answers that carry their record under "data" and, for list answers, a page
// naming the next cursor; and the tolerant reading of a page's elements,
// where one element that fails costs only itself.

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "avrel/common/json/record.hpp"

namespace avrel::common::json {

// Any rule, with JSON null (or an absent key) giving none.
template <class Rule>
struct Optional {
  using type = std::optional<typename Rule::type>;
  static Status text(Reader& r, type& out) {
    auto n = r.null();
    if (!n) return std::unexpected(n.error());
    if (*n) {
      out.reset();
      return {};
    }
    out.emplace();
    return Rule::text(r, *out);
  }
  static Status value(const Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return Rule::value(v, *out);
  }
  static Status take(Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    if constexpr (detail::takes_values<Rule>) {
      return Rule::take(v, *out);
    } else {
      return Rule::value(v, *out);
    }
  }
  static void absent(type& out) { out.reset(); }
  static void write(Writer& w, const type& v) {
    if (v) {
      Rule::write(w, *v);
    } else {
      w.null();
    }
  }
};

// A JSON array whose elements are kept one by one as value trees.
struct ValueList {
  using type = std::vector<Value>;
  static Status text(Reader& r, type& out);
  static Status value(const Value& v, type& out);
  static Status take(Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(Writer& w, const type& v);
};

struct Page {
  std::optional<std::string> next_cursor;
  bool operator==(const Page&) const = default;
};
inline constexpr auto page_table =
    record<Page>("struct Page", field<&Page::next_cursor, OptText>("nextCursor"));

template <class Rule>
struct Envelope {
  std::optional<typename Rule::type> data;
  std::optional<Page> page;
};

template <class Rule>
inline constexpr auto envelope_table =
    record<Envelope<Rule>>("struct Envelope", field<&Envelope<Rule>::data, Optional<Rule>>("data"),
                           field<&Envelope<Rule>::page, OptRecord<page_table>>("page"));

// The whole text as an envelope whose data is read by `Rule`.
template <class Rule>
Result<Envelope<Rule>> read_envelope(std::string_view text) {
  return read_record_text(text, envelope_table<Rule>);
}

// The cursor of the next page: present and not empty, else the list is complete.
std::optional<std::string> next_cursor(const std::optional<Page>& page);

// Reads each element through the table; an element that fails is left out and
// reported to `skipped` with its index (from 0) and its failure.
// Given the values to keep (an rvalue), their texts and lists move into the
// records.
template <class Values, class R, std::size_t N>
  requires std::same_as<std::remove_cvref_t<Values>, std::vector<Value>>
std::vector<R> records_from_values(Values&& values, const RecordTable<R, N>& table,
                                   const std::function<void(std::size_t, const Error&)>& skipped) {
  std::vector<R> out;
  out.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    R rec{};
    Status s;
    if constexpr (std::is_const_v<std::remove_reference_t<Values>> || std::is_lvalue_reference_v<Values>) {
      s = read_record_value(values[i], table, rec);
    } else {
      s = take_record_value(values[i], table, rec);
    }
    if (s) {
      out.push_back(std::move(rec));
    } else if (skipped) {
      skipped(i, s.error());
    }
  }
  return out;
}

}  // namespace avrel::common::json
