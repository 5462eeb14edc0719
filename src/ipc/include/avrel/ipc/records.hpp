#pragma once

// The record decoding rules shared by every inbound message and every snapshot
// record. A reader is lenient about forms (map or array, any integer width) and
// strict about kinds (a float never fills an integer field; nil only fills an
// optional one). Fault texts are fixed: the plug-in logs them and tests compare them.

#include <avrel/ipc/value.hpp>

#include <array>
#include <bitset>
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

Status read_value(ValueRef v, bool& out);
Status read_value(ValueRef v, double& out);
Status read_value(ValueRef v, float& out);
Status read_value(ValueRef v, std::uint8_t& out);
Status read_value(ValueRef v, std::uint16_t& out);
Status read_value(ValueRef v, std::uint32_t& out);
Status read_value(ValueRef v, std::uint64_t& out);
Status read_value(ValueRef v, std::int32_t& out);
Status read_value(ValueRef v, std::int64_t& out);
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

struct RecordShape {
  std::string_view expected;  // "struct Position", "struct variant PluginToCore::Hello"
  std::span<const std::string_view> names;
  std::span<const Presence> presence;
};

// Which field a map key selects: its position, `npos` for a key that is ignored,
// or the fault for a key of a kind that cannot name a field.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::expected<std::size_t, std::string> field_index(ValueRef key, const RecordShape& shape);

// Sets `record` from map or array `v`; `read_at(i, value)` reads field i.
template <class ReadAt>
Status read_fields(ValueRef v, const RecordShape& shape, ReadAt&& read_at) {
  const std::size_t n = shape.names.size();
  if (v.kind() == Kind::Map) {
    std::bitset<64> seen;
    for (MapCursor c(v); !c.done(); c.advance()) {
      auto idx = field_index(c.key(), shape);
      if (!idx) {
        return std::unexpected(std::move(idx.error()));
      }
      if (*idx == npos) {
        continue;
      }
      if (seen.test(*idx)) {
        return std::unexpected(duplicate_field(shape.names[*idx]));
      }
      seen.set(*idx);
      if (auto r = read_at(*idx, c.value()); !r) {
        return r;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen.test(i) && shape.presence[i] == Presence::Required) {
        return std::unexpected(missing_field(shape.names[i]));
      }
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
      : expected_(expected), fields_(fs...), names_{fs.name...}, presence_{fs.presence...} {}

  Status read(ValueRef v, R& out) const {
    const detail::RecordShape shape{expected_, names_, presence_};
    return detail::read_fields(v, shape, [&](std::size_t i, ValueRef value) {
      return dispatch(i, value, out, std::index_sequence_for<Fs...>{});
    });
  }

  std::span<const std::string_view> names() const { return names_; }

 private:
  template <std::size_t... I>
  Status dispatch(std::size_t i, ValueRef value, R& out, std::index_sequence<I...>) const {
    Status result;
    // Exactly one index matches; the fold stops there.
    (void)((i == I ? (result = read_value(value, out.*(std::get<I>(fields_).member)), true) : false) || ...);
    return result;
  }

  std::string_view expected_;
  std::tuple<Fs...> fields_;
  std::array<std::string_view, sizeof...(Fs)> names_;
  std::array<Presence, sizeof...(Fs)> presence_;
};

template <class R, class... Fs>
constexpr RecordDef<R, Fs...> record(std::string_view expected, Fs... fs) {
  return RecordDef<R, Fs...>(expected, fs...);
}

}  // namespace avrel::ipc
