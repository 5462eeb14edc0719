/*
 * Reads and writes flight plans, their routes and the supplementary record through field tables,
 * and holds the white-space trimming that other record sources share. A single record that cannot
 * be read is an error for the caller. Lists are lenient instead: a bad plan is logged and left
 * out, and a bad route element is left out without a log line.
 */
#include "avrel/efb/records_flight_plan.hpp"

#include <cstdint>
#include <utility>

#include "avrel/efb/route_elements.hpp"
#include "records_support.hpp"

namespace avrel::efb {

namespace {

// The White_Space code points of Unicode.
bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `s[i]` and its length; a broken sequence counts
// as one byte that is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 0xE3 >> 4 is 0xE, so 3 bytes. A continuation
  // byte such as 0x80 matches no case and gives 0.
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  if (n == 1) return {b0, 1};
  // Drops the length bits: for n = 3 the mask is 0x0F. E3 80 80 starts at 0x3, becomes 0xC0 and
  // ends as 0x3000, the ideographic space.
  char32_t c = b0 & (0x7FU >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3FU);
  }
  return {c, n};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto [c, n] = decode_at(s, begin);
    if (!is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over continuation bytes to the byte that may start the last code point, without
    // passing `begin`.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto [c, n] = decode_at(s, start);
    // The code point has to end exactly at `end`. In the bytes 20 80 the step back lands on the
    // space, whose length 1 does not reach the end, so the stray 0x80 stays and trimming stops.
    if (start + n != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Null gives an empty route, and anything else that is not an array is an error. `out` is cleared
// first, so no elements from earlier use remain on any path.
json::Status Route::value(const json::Value& v, type& out) {
  out.clear();
  if (v.is_null()) return {};
  if (!v.is_array()) return std::unexpected(json::invalid_type_of(v, "a sequence"));
  for (const auto& element : v.as_array()) {
    if (auto e = model::read_route_element(element)) out.push_back(std::move(*e));
  }
  return {};
}
// Handles null and wrong types at the reader, then reads the array into a tree and hands it to
// value(), so both sources apply the same rules to elements.
json::Status Route::text(json::Reader& r, type& out) {
  out.clear();
  auto is_null = r.null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) return {};
  if (r.peek() != '[') return std::unexpected(r.invalid_type_here("a sequence"));
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return value(*v, out);
}
void Route::write(json::Writer& w, const type& v) {
  w.begin_array();
  for (const auto& e : v) write_route_element(w, e);
  w.end_array();
}

json::Result<std::vector<RouteElement>> route_from_value(const json::Value& v) {
  std::vector<RouteElement> out;
  if (auto s = Route::value(v, out); !s) return std::unexpected(s.error());
  return out;
}

json::Result<FlightPlan> read_flight_plan(json::Reader& r) { return detail::read_one(r, flight_plan_table); }
json::Result<FlightPlan> flight_plan_from_value(const json::Value& v) {
  return json::record_from_value(v, flight_plan_table);
}
json::Result<FlightPlan> flight_plan_from_taken(json::Value&& v) {
  return json::record_from_value(std::move(v), flight_plan_table);
}
json::Result<Supplementary> read_supplementary(json::Reader& r) { return detail::read_one(r, supplementary_table); }
json::Result<Supplementary> supplementary_from_value(const json::Value& v) {
  return json::record_from_value(v, supplementary_table);
}
json::Result<Page> read_page_core(json::Reader& r) { return detail::read_one(r, json::page_table); }

void write_flight_plan(json::Writer& w, const FlightPlan& p) { json::write_record(w, flight_plan_table, p); }
void write_supplementary(json::Writer& w, const Supplementary& s) {
  json::write_record(w, supplementary_table, s);
}
void write_route_element(json::Writer& w, const RouteElement& e) {
  json::write_record(w, route_element_table, e);
}

std::optional<std::size_t> flight_plan_field_index(std::string_view key) noexcept {
  return detail::index_of(flight_plan_table, key);
}

namespace {

// Each plan is read straight into its place in the list: a plan is large,
// and moving it out of a result and then into the list cost a twentieth of
// a page's reading from value trees.
template <class Values, class Read>
std::vector<FlightPlan> plans_of(Values& values, Read read) {
  std::vector<FlightPlan> plans;
  // There is at most one plan per value, so the list never reallocates and no large plan is moved
  // while it grows.
  plans.reserve(values.size());
  for (auto& v : values) {
    FlightPlan& plan = plans.emplace_back();
    if (auto s = read(v, plan); !s) {
      // The failed read may have filled part of the plan, so its slot is removed. `plan` dangles
      // from here on and must not be used again.
      plans.pop_back();
      detail::log_skipped(s.error());
    }
  }
  return plans;
}

}  // namespace

std::vector<FlightPlan> flight_plans_from_values(const std::vector<json::Value>& values) {
  return plans_of(values, [](const json::Value& v, FlightPlan& plan) {
    return json::read_record_value(v, flight_plan_table, plan);
  });
}
// Reads with take_record_value on mutable trees, so the caller must not rely on the contents of
// `values` afterwards.
std::vector<FlightPlan> flight_plans_from_values(std::vector<json::Value>&& values) {
  return plans_of(values, [](json::Value& v, FlightPlan& plan) {
    return json::take_record_value(v, flight_plan_table, plan);
  });
}

}  // namespace avrel::efb
