#pragma once
// Strict field rules the knowledge records need beside the engine's own: a
// count that must be present as an integer, a boolean that must be a boolean,
// and a list whose every element must be a text.

#include <cstdint>

#include "avrel/common/json/record.hpp"
#include "avrel/efb/strict_rules.hpp"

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
using rules::Bool;

// An array of texts only (absent: empty); null or any other kind fails.
using rules::StrictTextList;

}  // namespace avrel::efb::detail
