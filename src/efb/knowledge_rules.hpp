#pragma once
// Strict field rules the knowledge records need beside the engine's own: a
// count that must be present as an integer, a boolean that must be a boolean,
// and a list whose every element must be a text.

#include <cstdint>
#include <string>
#include <vector>

#include "avrel/common/json/record.hpp"

namespace avrel::efb::detail {

namespace json = avrel::common::json;

// An integer 0 to 4294967295 (absent: 0); null, a fraction or an exponent
// fail expecting "u32", a negative or larger integer with an invalid value.
struct Count {
  using type = std::uint32_t;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = 0; }
  static void write(json::Writer& w, const type& v) { w.u64(v); }
};

// true or false only (absent: false).
struct Bool {
  using type = bool;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = false; }
  static void write(json::Writer& w, const type& v) { w.boolean(v); }
};

// An array of texts only (absent: empty); null or any other kind fails.
struct StrictTextList {
  using type = std::vector<std::string>;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v) { json::TextList::write(w, v); }
};

}  // namespace avrel::efb::detail
