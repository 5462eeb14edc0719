#include "knowledge_rules.hpp"

#include <limits>

namespace avrel::efb::detail {
namespace {

json::Status count_from(const json::Number& n, std::uint32_t& out) {
  if (n.form == json::Number::Form::u64 && n.u <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(n.u);
    return {};
  }
  if (n.form == json::Number::Form::f64) return json::fail(json::invalid_type(json::Reader::describe(n), "u32"));
  return json::fail(json::invalid_value(json::Reader::describe(n), "u32"));
}

}  // namespace

json::Status Count::text(json::Reader& r, type& out) {
  const char c = r.peek();
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("u32"));
  const std::size_t start = r.offset();
  auto n = r.number();
  if (!n) return std::unexpected(n.error());
  if (auto s = count_from(*n, out); !s) return std::unexpected(r.error_at(s.error().message, start));
  return {};
}
json::Status Count::value(const json::Value& v, type& out) {
  if (!v.is_number()) return std::unexpected(json::invalid_type_of(v, "u32"));
  return count_from(v.as_number(), out);
}

json::Status Bool::text(json::Reader& r, type& out) {
  const char c = r.peek();
  if (c != 't' && c != 'f') return std::unexpected(r.invalid_type_here("a boolean"));
  auto b = r.boolean();
  if (!b) return std::unexpected(b.error());
  out = *b;
  return {};
}
json::Status Bool::value(const json::Value& v, type& out) {
  if (!v.is_bool()) return std::unexpected(json::invalid_type_of(v, "a boolean"));
  out = v.as_bool();
  return {};
}

json::Status StrictTextList::text(json::Reader& r, type& out) {
  out.clear();
  if (r.peek() != '[') return std::unexpected(r.invalid_type_here("a sequence"));
  if (auto s = r.begin_array(); !s) return s;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (r.peek() != '"') return std::unexpected(r.invalid_type_here("a string"));
    auto t = r.string();
    if (!t) return std::unexpected(t.error());
    out.push_back(std::move(*t));
  }
}
json::Status StrictTextList::value(const json::Value& v, type& out) {
  out.clear();
  if (!v.is_array()) return std::unexpected(json::invalid_type_of(v, "a sequence"));
  for (const auto& e : v.as_array()) {
    if (!e.is_string()) return std::unexpected(json::invalid_type_of(e, "a string"));
    out.push_back(e.as_string());
  }
  return {};
}

}  // namespace avrel::efb::detail
