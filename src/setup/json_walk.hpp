#pragma once
// The setup program's strict JSON object walk, shared by its answer readers.

#include <functional>
#include <set>
#include <string>

#include <avrel/common/json/reader.hpp>

namespace avrel::setup::json_walk {

// One object with no member named twice; `on_member` reads each value.
template <class F>
bool walk_object(common::json::Reader& r, F&& on_member) {
  if (!r.begin_object()) return false;
  std::set<std::string, std::less<>> seen;
  std::string key;
  while (true) {
    const auto more = r.next_key(key);
    if (!more) return false;
    if (!*more) return true;
    if (!seen.insert(key).second) return false;
    if (!on_member(key)) return false;
  }
}

}  // namespace avrel::setup::json_walk
