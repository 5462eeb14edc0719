/*
 * Reads one route element from a JSON tree, trimming its texts. Without a usable designator there
 * is no element.
 */
#include "avrel/efb/route_elements.hpp"

#include <string>
#include <string_view>

namespace avrel::efb::model {

std::optional<RouteElement> read_route_element(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  const json::Value* designator = v.find("designator");
  if (designator == nullptr || !designator->is_string()) return std::nullopt;
  const std::string_view d = trim_unicode_space(designator->as_string());
  if (d.empty()) return std::nullopt;
  RouteElement out;
  out.designator = std::string(d);
  // An airway that is missing, blank or not a string leaves the field unset and does not cost the
  // element.
  if (const json::Value* airway = v.find("airway"); airway != nullptr && airway->is_string()) {
    const std::string_view a = trim_unicode_space(airway->as_string());
    if (!a.empty()) out.airway = std::string(a);
  }
  return out;
}

}  // namespace avrel::efb::model
