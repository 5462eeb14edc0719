#include "wire_support.hpp"

namespace avrel::efb::wire {

std::string_view kind_name(const json::Value& v) noexcept {
  switch (v.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return "boolean";
    case json::Kind::number: return "number";
    case json::Kind::string: return "string";
    case json::Kind::array: return "sequence";
    case json::Kind::object: return "map";
  }
  return "value";
}

json::Status Bool::text(json::Reader& r, type& out) {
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

}  // namespace avrel::efb::wire
