/*
 * Names the JSON kind of a value for failure texts, using "sequence" for arrays and "map" for
 * objects, without revealing its content.
 */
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

}  // namespace avrel::efb::wire
