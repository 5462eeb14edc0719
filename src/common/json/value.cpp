#include "avrel/common/json/value.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace avrel::common::json {

namespace {

// The first eight bytes of a key, big-endian and zero-padded: ordered as the
// keys are wherever two of these differ.
std::uint64_t key_prefix(const std::string& key) noexcept {
  std::uint64_t p = 0;
  if (key.size() >= 8) {
    std::memcpy(&p, key.data(), 8);
    if constexpr (std::endian::native == std::endian::little) p = __builtin_bswap64(p);
    return p;
  }
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < 8; ++i) {
    p = (p << 8) | (i < n ? static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) : 0U);
  }
  return p;
}

bool strictly_rising(std::span<const Member> entries) noexcept {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (!(entries[i - 1].first < entries[i].first)) {
      return false;
    }
  }
  return true;
}

// The entries as a list of their own: the gathering list itself when it is
// not more than twice their size (nothing moves again; its owner is left
// empty), otherwise a list of their size, the gathering list keeping its
// room for the next object at its level.
Object take_list(Object& entries) {
  if (entries.capacity() <= 2 * entries.size()) {
    return std::exchange(entries, Object());
  }
  Object taken(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  entries.clear();
  return taken;
}

// Position of `key` among entries held in key order, or where it would go.
template <class Entries>
auto lower_bound_of(Entries& o, std::string_view key) {
  return std::lower_bound(o.begin(), o.end(), key, [](const Member& m, std::string_view k) { return m.first < k; });
}

template <class Entries>
auto scan_for(Entries& o, std::string_view key) {
  return std::find_if(o.begin(), o.end(), [key](const Member& m) { return m.first == key; });
}

}  // namespace

template <class M>
KeyOrder<M>::KeyOrder(std::span<M> entries, bool sorted) noexcept : entries_(entries), sorted_(sorted) {
  if (sorted_) {
    return;
  }
  // At most small_object entries: an insertion sort on their first bytes,
  // the whole key only where those agree (keys are unique).
  const std::size_t n = entries_.size();
  std::array<std::uint64_t, small_object> prefix;
  for (std::size_t k = 0; k < n; ++k) {
    prefix[k] = key_prefix(entries_[k].first);
    std::size_t at = k;
    while (at > 0) {
      const std::size_t before = order_[at - 1];
      if (prefix[before] < prefix[k] ||
          (prefix[before] == prefix[k] && entries_[before].first < entries_[k].first)) {
        break;
      }
      order_[at] = order_[at - 1];
      --at;
    }
    order_[at] = static_cast<std::uint8_t>(k);
  }
}

template class KeyOrder<Member>;
template class KeyOrder<const Member>;

Value Value::from_unique(Object entries, std::vector<std::string> repeated, bool by_key) {
  Value v;
  v.data_ = ObjectBox{std::move(entries), std::move(repeated), by_key};
  return v;
}

Value Value::object(Object entries) {
  if (strictly_rising(entries)) {
    return from_unique(std::move(entries), {}, true);
  }
  return object_from(entries);
}

Value Value::object_from(Object& entries) {
  const std::size_t n = entries.size();
  // Keys already in strictly rising order (a record the system wrote, a
  // small object) are taken as they are.
  if (strictly_rising(entries)) {
    return from_unique(take_list(entries), {}, true);
  }
  if (n <= small_object) {
    // Kept in the given order: an entry is dropped when a later one has its
    // key (the later one wins). A key is looked for only among the later keys
    // in its bin (a few bits mixed from its first eight bytes and its
    // length); keys that agree in those bytes and the length are the only
    // ones compared whole.
    std::array<std::uint64_t, small_object> prefix;
    std::array<std::uint32_t, 64> later_in_bin{};  // positions, one bit each
    static_assert(small_object <= 32);
    std::uint64_t dropped = 0;
    for (std::size_t k = n; k-- > 0;) {
      const std::string& key = entries[k].first;
      prefix[k] = key_prefix(key);
      const std::size_t bin = ((prefix[k] ^ key.size()) * 0x9E3779B97F4A7C15ULL) >> 58;
      for (std::uint32_t later = later_in_bin[bin]; later != 0; later &= later - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(later));
        if (prefix[j] == prefix[k] && entries[j].first.size() == key.size() &&
            (key.size() <= 8 || entries[j].first == key)) {
          dropped |= std::uint64_t{1} << k;
          break;
        }
      }
      later_in_bin[bin] |= std::uint32_t{1} << k;
    }
    if (dropped == 0) {
      return from_unique(take_list(entries), {}, false);
    }
    Object unique;
    unique.reserve(n);
    std::vector<std::string> repeated;
    for (std::size_t k = 0; k < n; ++k) {
      if ((dropped >> k) & 1U) {
        repeated.push_back(std::move(entries[k].first));
      } else {
        unique.push_back(std::move(entries[k]));
      }
    }
    entries.clear();
    if (!repeated.empty()) {
      std::sort(repeated.begin(), repeated.end());
      repeated.erase(std::unique(repeated.begin(), repeated.end()), repeated.end());
    }
    return from_unique(std::move(unique), std::move(repeated), false);
  }
  // Larger objects are held in key order: positions are sorted by key, each
  // with its key's first bytes beside it so that most comparisons touch no
  // key, and ties on the whole key go by position (document order): the last
  // of a repeated key is then the last of its run. Each entry moves once,
  // into its place.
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
  std::vector<Slot> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = Slot{key_prefix(entries[i].first), i};
  }
  std::sort(order.begin(), order.end(), before);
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
  return from_unique(std::move(unique), std::move(repeated), true);
}

bool Value::ObjectBox::operator==(const ObjectBox& o) const {
  if (entries.size() != o.entries.size()) {
    return false;
  }
  const KeyOrder<const Member> mine(std::span<const Member>(entries), by_key);
  const KeyOrder<const Member> theirs(std::span<const Member>(o.entries), o.by_key);
  for (std::size_t k = 0; k < mine.size(); ++k) {
    if (mine.at(k) != theirs.at(k)) {
      return false;
    }
  }
  return true;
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
  const ObjectBox& box = std::get<ObjectBox>(data_);
  if (box.by_key) {
    auto it = lower_bound_of(box.entries, key);
    return it == box.entries.end() || it->first != key ? nullptr : &it->second;
  }
  auto it = scan_for(box.entries, key);
  return it == box.entries.end() ? nullptr : &it->second;
}

void Value::set(std::string key, Value v) {
  if (!is_object()) {
    data_ = ObjectBox{};
  }
  ObjectBox& box = std::get<ObjectBox>(data_);
  Object& o = box.entries;
  if (box.by_key) {
    auto it = lower_bound_of(o, key);
    if (it != o.end() && it->first == key) {
      it->second = std::move(v);
    } else {
      o.emplace(it, std::move(key), std::move(v));
    }
    return;
  }
  if (auto it = scan_for(o, key); it != o.end()) {
    it->second = std::move(v);
    return;
  }
  o.emplace_back(std::move(key), std::move(v));
  if (o.size() > small_object) {
    std::sort(o.begin(), o.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
    box.by_key = true;
  }
}

bool Value::erase(std::string_view key) {
  if (!is_object()) {
    return false;
  }
  ObjectBox& box = std::get<ObjectBox>(data_);
  Object& o = box.entries;
  auto it = box.by_key ? lower_bound_of(o, key) : scan_for(o, key);
  if (it == o.end() || it->first != key) {
    return false;
  }
  o.erase(it);
  return true;
}

}  // namespace avrel::common::json
