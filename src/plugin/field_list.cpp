/*
 * Collects named values in the order they are added and encodes them as one MessagePack map. Plain
 * values wait in their fields until encode_map writes them, while nested maps and arrays are
 * turned into bytes as they are added. The adders return nothing: the first failure is kept in the
 * list, and encode_map then refuses the whole list. Keys are not checked for duplicates.
 */
#include <avrel/plugin/field_list.hpp>
#include <avrel/plugin/msgpack_writer.hpp>

#include <bit>
#include <string>
#include <utility>

namespace avrel::plugin::ipc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest `bytes` bytes of the value, most significant first, as MessagePack wants:
// 0x1234 in two bytes becomes 12 34.
void put_be(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 0xcb marks a 64-bit float, so a number takes nine bytes whatever its value.
void put_float(Bytes& out, double value) {
  out.push_back(0xcb);
  put_be(out, std::bit_cast<std::uint64_t>(value), 8);
}

// False when the count does not fit a 16-bit header.
bool put_header(Bytes& out, std::uint8_t fix, std::uint8_t wide, std::size_t n) {
  if (n > MAX_ENTRIES) return false;
  // The short form keeps the count in the low four bits of the marker. A list of 3 starts with
  // 0x93; a list of 20 starts with dc 00 14.
  if (n <= 15) {
    out.push_back(static_cast<std::uint8_t>(fix | n));
  } else {
    out.push_back(wide);
    put_be(out, n, 2);
  }
  return true;
}

// The limit is spelled out in the text, so it has to be changed together with the header check.
std::string too_many(std::string_view what, std::size_t n) {
  return "a " + std::string(what) + " of " + std::to_string(n) + " entries does not fit the link's 65535-entry limit.";
}

Field make(std::string_view key, FieldKind kind) {
  Field f;
  f.key = key;
  f.kind = kind;
  return f;
}

}  // namespace

void FieldList::push(Field field) { fields_.push_back(std::move(field)); }

void FieldList::add_text(std::string_view key, std::string_view value) {
  Field f = make(key, FieldKind::text);
  f.text = value;
  push(std::move(f));
}

void FieldList::add_int(std::string_view key, std::int64_t value) {
  Field f = make(key, FieldKind::integer);
  f.integer = value;
  push(std::move(f));
}

void FieldList::add_bool(std::string_view key, bool value) {
  Field f = make(key, FieldKind::boolean);
  // Booleans share the integer member; encode_map tells them apart by the kind.
  f.integer = value ? 1 : 0;
  push(std::move(f));
}

void FieldList::add_float(std::string_view key, double value) {
  Field f = make(key, FieldKind::float64);
  f.real = value;
  push(std::move(f));
}

void FieldList::add_optional_float(std::string_view key, bool present, float value) {
  if (present) {
    add_float(key, static_cast<double>(value));
  } else {
    // An absent value still sends its key, with nil, so the map keeps the same keys either way.
    add_nil(key);
  }
}

void FieldList::add_nil(std::string_view key) {
  Field f = make(key, FieldKind::encoded);
  f.encoded.push_back(0xc0);
  push(std::move(f));
}

void FieldList::add_map(std::string_view key, const FieldList& inner) {
  Field f = make(key, FieldKind::encoded);
  // The inner list is encoded now, so later changes to it do not reach this field.
  auto bytes = encode_map(inner);
  if (bytes) {
    f.encoded = std::move(*bytes);
  } else if (error_.empty()) {
    // The first error wins. The field is still pushed, with no bytes, which does no harm because
    // the stored error stops encode_map.
    error_ = bytes.error();
  }
  push(std::move(f));
}

void FieldList::add_map_array(std::string_view key, std::span<const FieldList> elements) {
  Field f = make(key, FieldKind::encoded);
  // The header promises the full count before the elements are encoded. If one fails, fewer follow
  // than promised, and the error set here keeps those bytes from being sent.
  if (!put_header(f.encoded, 0x90, 0xdc, elements.size())) {
    if (error_.empty()) error_ = too_many("list", elements.size());
  }
  for (const FieldList& e : elements) {
    auto bytes = encode_map(e);
    if (!bytes) {
      if (error_.empty()) error_ = bytes.error();
      continue;
    }
    f.encoded.insert(f.encoded.end(), bytes->begin(), bytes->end());
  }
  push(std::move(f));
}

// The values are copied into the field at once, so the caller's array need not outlive the call.
void FieldList::add_int_array(std::string_view key, const std::int32_t* values, std::size_t count) {
  Field f = make(key, FieldKind::encoded);
  if (!put_header(f.encoded, 0x90, 0xdc, count) && error_.empty()) error_ = too_many("list", count);
  for (std::size_t i = 0; i < count; ++i) write_int(f.encoded, values[i]);
  push(std::move(f));
}

void FieldList::add_bool_array(std::string_view key, const std::uint8_t* values, std::size_t count) {
  Field f = make(key, FieldKind::encoded);
  if (!put_header(f.encoded, 0x90, 0xdc, count) && error_.empty()) error_ = too_many("list", count);
  // Any non-zero byte counts as true (0xc3), and zero as false (0xc2).
  for (std::size_t i = 0; i < count; ++i) f.encoded.push_back(values[i] != 0 ? 0xc3 : 0xc2);
  push(std::move(f));
}

void FieldList::add_float_array(std::string_view key, const float* values, std::size_t count) {
  Field f = make(key, FieldKind::encoded);
  if (!put_header(f.encoded, 0x90, 0xdc, count) && error_.empty()) error_ = too_many("list", count);
  // Elements are widened to double, so an array of 10 floats takes 90 bytes after its header.
  for (std::size_t i = 0; i < count; ++i) put_float(f.encoded, static_cast<double>(values[i]));
  push(std::move(f));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_map(const FieldList& list) {
  // An error kept by a nested list was copied outward when that list was added, so this one check
  // covers any depth.
  if (!list.error().empty()) return std::unexpected(list.error());
  Bytes out;
  out.reserve(64);
  const auto fields = list.fields();
  if (!put_header(out, 0x80, 0xde, fields.size())) return std::unexpected(too_many("map", fields.size()));
  auto too_long = [](const std::string& key, std::size_t n) {
    return "the field " + key.substr(0, 64) + " holds " + std::to_string(n) +
           " bytes of text, more than the link's 65535-byte limit.";
  };
  for (const Field& f : fields) {
    if (!write_str(out, f.key)) return std::unexpected(too_long("name", f.key.size()));
    switch (f.kind) {
      case FieldKind::text:
        if (!write_str(out, f.text)) return std::unexpected(too_long(f.key, f.text.size()));
        break;
      case FieldKind::integer:
        write_int(out, f.integer);
        break;
      case FieldKind::boolean:
        out.push_back(f.integer != 0 ? 0xc3 : 0xc2);
        break;
      case FieldKind::float64:
        put_float(out, f.real);
        break;
      case FieldKind::encoded:
        // These bytes are already a complete MessagePack value, markers included, and go in
        // unchanged.
        out.insert(out.end(), f.encoded.begin(), f.encoded.end());
        break;
    }
  }
  return out;
}

}  // namespace avrel::plugin::ipc
