#include "avrel/common/json/value.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace avrel::common::json {

namespace {

// The first eight bytes of a key, big-endian and zero-padded: ordered as the
// keys are wherever two of these differ.
std::uint64_t key_prefix(const std::string& key) noexcept {
  std::uint64_t p = 0;
  const std::size_t n = key.size() < 8 ? key.size() : 8;
  for (std::size_t i = 0; i < 8; ++i) {
    p = (p << 8) | (i < n ? static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) : 0U);
  }
  return p;
}

}  // namespace

namespace {

bool strictly_rising(const Object& entries) noexcept {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (!(entries[i - 1].first < entries[i].first)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Value Value::object(Object entries) {
  if (strictly_rising(entries)) {
    Value v;
    v.data_ = ObjectBox{std::move(entries), {}};
    return v;
  }
  return object_from(entries);
}

Value Value::object_from(Object& entries) {
  const std::size_t n = entries.size();
  Value v;
  // Keys already in strictly rising order (a record the system wrote, a
  // small object) are taken as they are.
  if (strictly_rising(entries)) {
    v.data_ = ObjectBox{Object(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())), {}};
    entries.clear();
    return v;
  }
  // Otherwise positions are sorted by key, each with its key's first bytes
  // beside it so that most comparisons touch no key, and ties on the whole
  // key go by position (document order): the last of a repeated key is then
  // the last of its run. Each entry moves once, into its place.
  struct Slot {
    std::uint64_t prefix;
    std::size_t position;
  };
  const auto before = [&](const Slot& a, const Slot& b) {
    if (a.prefix != b.prefix) {
      return a.prefix < b.prefix;
    }
    if (const int c = entries[a.position].first.compare(entries[b.position].first); c != 0) {
      return c < 0;
    }
    return a.position < b.position;
  };
  // Most objects are small: their slots stay on the stack.
  std::array<Slot, 32> small;
  std::vector<Slot> large(n > small.size() ? n : 0);
  Slot* const order = n > small.size() ? large.data() : small.data();
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = Slot{key_prefix(entries[i].first), i};
  }
  std::sort(order, order + n, before);
  Object unique;
  std::vector<std::string> repeated;
  unique.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    Member& e = entries[order[k].position];
    if (k + 1 < n && order[k + 1].prefix == order[k].prefix && entries[order[k + 1].position].first == e.first) {
      // A later occurrence follows and wins; the key is noted once.
      if (repeated.empty() || repeated.back() != e.first) {
        repeated.push_back(e.first);
      }
      continue;
    }
    unique.push_back(std::move(e));
  }
  entries.clear();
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
