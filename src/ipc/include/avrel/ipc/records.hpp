#pragma once

// The record decoding rules shared by every inbound message and every snapshot
// record. A reader is lenient about forms (map or array, any integer width) and
// strict about kinds (a float never fills an integer field; nil only fills an
// optional one). Fault texts are fixed: the plug-in logs them and tests compare them.

#include <avrel/ipc/value.hpp>

#include <array>
#include <bit>
#include <cstring>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace avrel::ipc {

using Status = std::expected<void, std::string>;

// --- fault texts ----------------------------------------------------------

// What was found, as the first part of an "invalid type" or "invalid value" text.
std::string describe(ValueRef v);
// A float as the fault texts print it: the shortest text that reads back to the
// same double, never in exponent form, with ".0" when it would have no point.
std::string format_float(double v);
// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

std::string invalid_type(ValueRef found, std::string_view expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::uint64_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);
// "N elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t n);
// "<expected> with N elements" ("... with 1 element").
std::string with_elements(std::string_view expected, std::size_t n);

// --- readers of single values --------------------------------------------

// The forms the plug-in writes are read inline; every other form and every
// fault takes the out-of-line path.
namespace detail {
Status read_bool_slow(ValueRef v, bool& out);
Status read_f64_slow(ValueRef v, double& out);
Status read_f32_slow(ValueRef v, float& out);
Status read_int_slow(ValueRef v, std::uint8_t& out);
Status read_int_slow(ValueRef v, std::uint16_t& out);
Status read_int_slow(ValueRef v, std::uint32_t& out);
Status read_int_slow(ValueRef v, std::uint64_t& out);
Status read_int_slow(ValueRef v, std::int32_t& out);
Status read_int_slow(ValueRef v, std::int64_t& out);
}  // namespace detail

inline Status read_value(ValueRef v, bool& out) {
  if (v.kind() == Kind::Bool) [[likely]] {
    out = v.as_bool();
    return {};
  }
  return detail::read_bool_slow(v, out);
}

inline Status read_value(ValueRef v, double& out) {
  if (v.kind() == Kind::F64) [[likely]] {
    out = v.as_double();
    return {};
  }
  return detail::read_f64_slow(v, out);
}

inline Status read_value(ValueRef v, float& out) {
  if (v.kind() == Kind::F64) [[likely]] {
    const double d = v.as_double();
    // Inside float's range the cast rounds to nearest; NaN and overflow go the long way.
    if (d > -0x1.ffffffp+127 && d < 0x1.ffffffp+127) [[likely]] {
      out = static_cast<float>(d);
      return {};
    }
  }
  return detail::read_f32_slow(v, out);
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
inline Status read_value(ValueRef v, I& out) {
  // A positive fixint or uint8 fits every integer field.
  if (v.kind() == Kind::U8) [[likely]] {
    out = static_cast<I>(v.as_unsigned());
    return {};
  }
  return detail::read_int_slow(v, out);
}

Status read_value(ValueRef v, std::string& out);

// A list: an array whose elements are read by the element type.
template <class T>
Status read_value(ValueRef v, std::vector<T>& out) {
  if (v.kind() != Kind::Array) {
    return std::unexpected(invalid_type(v, "a sequence"));
  }
  out.clear();
  out.reserve(v.size());  // the tree holds every element, so this is bounded by the frame
  for (ArrayCursor c(v); !c.done(); c.advance()) {
    T item{};
    if (auto r = read_value(c.value(), item); !r) {
      return r;
    }
    out.push_back(std::move(item));
  }
  return {};
}

// An optional value: nil is none, anything else is read by the value's type.
template <class T>
Status read_value(ValueRef v, std::optional<T>& out) {
  if (v.is_nil()) {
    out.reset();
    return {};
  }
  T item{};
  if (auto r = read_value(v, item); !r) {
    return r;
  }
  out = std::move(item);
  return {};
}

// An enumeration without data: the position of the value among `names`.
std::expected<std::size_t, std::string> read_enum_index(ValueRef v,
                                                        std::span<const std::string_view> names);

// Reads an enumeration without data whose values are numbered 0.. in the order of `names`.
template <class E>
  requires std::is_enum_v<E>
Status read_enum(ValueRef v, std::span<const std::string_view> names, E& out) {
  auto idx = read_enum_index(v, names);
  if (!idx) {
    return std::unexpected(std::move(idx.error()));
  }
  out = static_cast<E>(*idx);
  return {};
}

// --- records ----------------------------------------------------------------

enum class Presence : std::uint8_t {
  Required,  // an absent key fails
  Optional,  // absent or nil gives none (the member is a std::optional)
  Default,   // absent gives the member's initial value; nil fails
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  Presence presence;
};

// A required field; a std::optional member is optional whatever is asked.
template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {name, member, is_optional<M>::value ? Presence::Optional : Presence::Required};
}
// A field whose absence leaves the member at its initial value.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view name, M R::*member) {
  return {name, member, is_optional<M>::value ? Presence::Optional : Presence::Default};
}

namespace detail {

// A field name packed into machine words, so that a map key is matched with a
// few word compares instead of a byte loop.
struct NameKey {
  std::uint32_t len{};
  bool packed{};  // names longer than the words hold are compared byte by byte
  std::array<std::uint64_t, 4> words{};
  std::uint64_t last_mask{};  // the bytes of the last word that belong to the name
};

constexpr NameKey make_name_key(std::string_view name) {
  NameKey k;
  k.len = static_cast<std::uint32_t>(name.size());
  k.packed = name.size() <= sizeof(k.words);
  if (!k.packed) {
    return k;
  }
  for (std::size_t w = 0; w * 8 < name.size(); ++w) {
    std::array<unsigned char, 8> bytes{};
    std::array<unsigned char, 8> mask{};
    for (std::size_t i = 0; i < 8 && w * 8 + i < name.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(name[w * 8 + i]);
      mask[i] = 0xff;
    }
    // Byte order as a plain load from memory sees it.
    k.words[w] = std::bit_cast<std::uint64_t>(bytes);
    k.last_mask = std::bit_cast<std::uint64_t>(mask);
  }
  return k;
}

// `key` must be a text of a Tree: its copy is followed by padding, so whole
// words can be loaded past the key's last byte.
inline bool key_matches(std::string_view key, const NameKey& k, std::string_view name) {
  if (key.size() != k.len) {
    return false;
  }
  if (!k.packed) {
    return key == name;
  }
  const std::size_t words = (key.size() + 7) / 8;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t x = 0;
    std::memcpy(&x, key.data() + 8 * w, sizeof x);
    if (w + 1 == words) {
      x &= k.last_mask;
    }
    if (x != k.words[w]) {
      return false;
    }
  }
  return true;
}

struct RecordShape {
  std::string_view expected;  // "struct Position", "struct variant PluginToCore::Hello"
  std::span<const std::string_view> names;
  std::span<const Presence> presence;
  std::span<const NameKey> keys;
  std::uint64_t required;  // bit i: field i is required
};

// Which field a map key selects: its position, `npos` for a key that is ignored,
// or the fault for a key of a kind that cannot name a field.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
// `hint` is the field tried first: both peers write fields in declaration
// order, so the one after the previous key is nearly always the match.
std::expected<std::size_t, std::string> field_index(ValueRef key, const RecordShape& shape, std::size_t hint);

// Byte comparison kept inline: field names are short, and a library call per
// key costs more than the loop.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// Sets `record` from map or array `v`; `read_at(i, value)` reads field i.
template <class ReadAt>
Status read_fields(ValueRef v, const RecordShape& shape, ReadAt&& read_at) {
  const std::size_t n = shape.names.size();
  if (v.kind() == Kind::Map) {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    for (MapCursor c(v); !c.done(); c.advance()) {
      const ValueRef key = c.key();
      std::size_t idx = npos;
      if (key.kind() == Kind::Str && hint < n && key_matches(key.bytes(), shape.keys[hint], shape.names[hint])) {
        idx = hint;
      } else {
        auto found = field_index(key, shape, hint);
        if (!found) {
          return std::unexpected(std::move(found.error()));
        }
        idx = *found;
      }
      if (idx == npos) {
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << idx;
      if (seen & bit) {
        return std::unexpected(duplicate_field(shape.names[idx]));
      }
      seen |= bit;
      hint = idx + 1;
      if (auto r = read_at(idx, c.value()); !r) {
        return r;
      }
    }
    if (const std::uint64_t missing = shape.required & ~seen; missing != 0) {
      // The first missing field in declaration order is the one named.
      return std::unexpected(missing_field(shape.names[static_cast<std::size_t>(std::countr_zero(missing))]));
    }
    return {};
  }
  if (v.kind() == Kind::Array) {
    const std::size_t len = v.size();
    ArrayCursor c(v);
    for (std::size_t i = 0; i < n; ++i) {
      if (i < len) {
        if (auto r = read_at(i, c.value()); !r) {
          return r;
        }
        c.advance();
      } else if (shape.presence[i] == Presence::Required) {
        return std::unexpected(invalid_length(i, with_elements(shape.expected, n)));
      }
    }
    if (len > n) {
      return std::unexpected(invalid_length(len, elements_in_sequence(n)));
    }
    return {};
  }
  return std::unexpected(invalid_type(v, shape.expected));
}

}  // namespace detail

// One record type's field table. Build it once (a function-local static) with
// `record<R>(expected, field(...), ...)`; fields come in declaration order.
template <class R, class... Fs>
class RecordDef {
 public:
  static_assert(sizeof...(Fs) <= 64, "records are limited to 64 fields");

  constexpr RecordDef(std::string_view expected, Fs... fs)
      : expected_(expected),
        fields_(fs...),
        names_{fs.name...},
        presence_{fs.presence...},
        keys_{detail::make_name_key(fs.name)...},
        required_(required_mask()) {}

  Status read(ValueRef v, R& out) const {
    const detail::RecordShape shape{expected_, names_, presence_, keys_, required_};
    return detail::read_fields(v, shape, [&](std::size_t i, ValueRef value) {
      return dispatch(i, value, out, std::index_sequence_for<Fs...>{});
    });
  }

  std::span<const std::string_view> names() const { return names_; }

 private:
  template <std::size_t I>
  static Status read_one(const RecordDef& def, ValueRef value, R& out) {
    return read_value(value, out.*(std::get<I>(def.fields_).member));
  }

  template <std::size_t... I>
  Status dispatch(std::size_t i, ValueRef value, R& out, std::index_sequence<I...>) const {
    using Reader = Status (*)(const RecordDef&, ValueRef, R&);
    static constexpr Reader readers[] = {&read_one<I>...};
    return readers[i](*this, value, out);
  }

  std::string_view expected_;
  std::tuple<Fs...> fields_;
  std::array<std::string_view, sizeof...(Fs)> names_;
  std::array<Presence, sizeof...(Fs)> presence_;
  std::array<detail::NameKey, sizeof...(Fs)> keys_;
  std::uint64_t required_;

  constexpr std::uint64_t required_mask() const {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < presence_.size(); ++i) {
      if (presence_[i] == Presence::Required) {
        m |= std::uint64_t{1} << i;
      }
    }
    return m;
  }
};

template <class R, class... Fs>
constexpr RecordDef<R, Fs...> record(std::string_view expected, Fs... fs) {
  return RecordDef<R, Fs...>(expected, fs...);
}

}  // namespace avrel::ipc
