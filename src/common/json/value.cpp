#include "avrel/common/json/value.hpp"

#include <algorithm>

namespace avrel::common::json {

Value Value::object(Object entries) {
  // Stable sort keeps document order among equal keys; the last one wins.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  Object unique;
  std::vector<std::string> repeated;
  unique.reserve(entries.size());
  for (auto& e : entries) {
    if (!unique.empty() && unique.back().first == e.first) {
      if (repeated.empty() || repeated.back() != e.first) {
        repeated.push_back(e.first);
      }
      unique.back().second = std::move(e.second);
    } else {
      unique.push_back(std::move(e));
    }
  }
  Value v;
  v.data_ = ObjectBox{std::move(unique), std::move(repeated)};
  return v;
}

const std::vector<std::string>& Value::repeated_keys() const noexcept {
  static const std::vector<std::string> none;
  if (!is_object()) {
    return none;
  }
  return std::get<ObjectBox>(data_).repeated;
}

const Value* Value::find(std::string_view key) const noexcept {
  if (!is_object()) {
    return nullptr;
  }
  const Object& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  if (it == o.end() || it->first != key) {
    return nullptr;
  }
  return &it->second;
}

void Value::set(std::string key, Value v) {
  if (!is_object()) {
    data_ = ObjectBox{{}, {}};
  }
  Object& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, const std::string& k) { return m.first < k; });
  if (it != o.end() && it->first == key) {
    it->second = std::move(v);
  } else {
    o.emplace(it, std::move(key), std::move(v));
  }
}

bool Value::erase(std::string_view key) {
  if (!is_object()) {
    return false;
  }
  Object& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  if (it == o.end() || it->first != key) {
    return false;
  }
  o.erase(it);
  return true;
}

}  // namespace avrel::common::json
