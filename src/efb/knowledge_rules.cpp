/*
 * Reads the strict u32 count from JSON text or from a parsed value; both ways end in count_from,
 * so they share one range check and one choice of error.
 */
#include "knowledge_rules.hpp"

#include <limits>

namespace avrel::efb::detail {
namespace {

json::Status count_from(const json::Number& n, std::uint32_t& out) {
  if (n.form == json::Number::Form::u64 && n.u <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(n.u);
    return {};
  }
  // 2.0 is a wrong type; -1 and 4294967296 are integers, so they fail as a wrong value.
  if (n.form == json::Number::Form::f64) return json::fail(json::invalid_type(json::Reader::describe(n), "u32"));
  return json::fail(json::invalid_value(json::Reader::describe(n), "u32"));
}

}  // namespace

json::Status Count::text(json::Reader& r, type& out) {
  const char c = r.peek();
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("u32"));
  // Taken before number() moves on, so a range error points at the number's start.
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

}  // namespace avrel::efb::detail
