/*
 * Reads enum names out of JSON values and words the errors for values that do not fit.
 * enum_name_from_value unwraps a name from either of its two spellings, and the wording helpers
 * describe what was found and what was expected. The hold entry readers and technique_from_name
 * apply this to single enums.
 */
#include "avrel/efb/command_enums.hpp"

#include <fmt/format.h>

#include "avrel/common/json/number_text.hpp"
#include "avrel/common/json/reader.hpp"

namespace avrel::efb {

namespace json = common::json;

// Names a value's kind, with its content for scalars but not for arrays or objects, which keeps
// messages about large bodies short.
std::string describe_command_value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return fmt::format("boolean `{}`", v.as_bool());
    case json::Kind::number: {
      const json::Number& n = v.as_number();
      switch (n.form) {
        case json::Number::Form::u64: return fmt::format("integer `{}`", n.u);
        case json::Number::Form::i64: return fmt::format("integer `{}`", n.i);
        case json::Number::Form::f64:
          return fmt::format("floating point `{}`", json::record_text(n.f));
      }
      return {};
    }
    case json::Kind::string: {
      std::string out = "string \"";
      for (const char c : v.as_string()) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            if (b < 0x20 || b == 0x7f) {
              out += fmt::format("\\u{{{:x}}}", b);
            } else {
              out += c;
            }
        }
      }
      out += '"';
      return out;
    }
    case json::Kind::array: return "sequence";
    case json::Kind::object: return "map";
  }
  return {};
}

std::string unknown_variant_text(std::string_view name, const std::string_view* names,
                                 std::size_t count) {
  std::string out = fmt::format("unknown variant `{}`, expected ", name);
  // The wording depends on the count: two names read "`a` or `b`", three read "one of `a`, `b`,
  // `c`".
  if (count == 0) return out + "there are no variants";
  if (count == 1) return out + fmt::format("`{}`", names[0]);
  if (count == 2) return out + fmt::format("`{}` or `{}`", names[0], names[1]);
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// Accepts "x" or {"x": null}. The view points into v, so v must outlive it.
json::Result<std::string_view> enum_name_from_value(const json::Value& v, EnumPayload payload) {
  if (v.is_string()) return std::string_view(v.as_string());
  if (!v.is_object()) {
    return json::fail(json::invalid_type(describe_command_value(v), "string or map"));
  }
  const auto& entries = v.as_object();
  if (entries.size() != 1) return json::fail(json::invalid_value("map", "map with a single key"));
  const json::Value& body = entries.front().second;
  const bool empty_map = body.is_object() && body.as_object().empty();
  // Only command payloads may also write {"x": {}}; for plain ones an empty object is an error.
  if (!body.is_null() && !(payload == EnumPayload::command && empty_map)) {
    return json::fail(json::invalid_type(describe_command_value(body), "unit variant"));
  }
  return std::string_view(entries.front().first);
}

json::Result<HoldEntry> hold_entry_from_value(const json::Value& v) {
  return enum_from_value<HoldEntry>(v, EnumPayload::plain);
}

json::Result<HoldEntry> hold_entry_from_json(std::string_view text) {
  json::Reader r(text);
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return hold_entry_from_value(*v);
}

Technique technique_from_name(std::string_view name) noexcept {
  constexpr auto& names = EnumTable<Technique>::names;
  // Only the named techniques count; "normal" and "unknown" both mean normal.
  for (std::size_t i = 1; i + 1 < names.size(); ++i) {
    // The index is used as the enum value, so the table must keep the order of the enumerators.
    if (names[i] == name) return static_cast<Technique>(i);
  }
  return Technique::normal;
}

}  // namespace avrel::efb
