/*
 * Converts decoded MessagePack values to C++ values and words the fault when one does not fit. The
 * readers test the kind of a ValueRef first, then its range or encoding, and return either success
 * or a text built by describe and the invalid_type family. read_enum_index and field_index turn a
 * name or a number into a position in a list of names. No state is kept between calls.
 */
#include <avrel/ipc/records.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace avrel::ipc {

namespace {

// Rust-style debug quoting of a text: the fault texts show found strings this way.
std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char ch : s) {
    // The unsigned cast keeps bytes from 0x80 up out of the c < 0x20 test, so multi-byte UTF-8 is
    // copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// v must be of an integer kind: whatever is not unsigned is read as signed.
std::string describe_integer(ValueRef v) {
  return is_unsigned(v.kind()) ? fmt::format("integer `{}`", v.as_unsigned())
                               : fmt::format("integer `{}`", v.as_signed());
}

// Narrows a double to the nearest float; values beyond float's range round to
// an infinity (a plain cast would be undefined there) and a NaN keeps its sign.
float to_float32(double d) {
  if (std::isnan(d)) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), static_cast<float>(std::signbit(d) ? -1 : 1));
  }
  // Half an ulp above FLT_MAX rounds (to even) up to infinity.
  constexpr double overflow = 0x1.ffffffp+127;
  if (d >= overflow) {
    return std::numeric_limits<float>::infinity();
  }
  if (d <= -overflow) {
    return -std::numeric_limits<float>::infinity();
  }
  // Values between FLT_MAX and the limit are still in play here and round back down to FLT_MAX.
  return static_cast<float>(d);
}

// Accepts both signed and unsigned kinds whatever their encoded width, as long as the number fits
// I. A 7 stored in 64 bits reads into a u8, 300 gives an invalid value, and a float gives an
// invalid type. On failure out is left untouched.
template <class I>
Status read_integer(ValueRef v, I& out, std::string_view type_name) {
  const Kind k = v.kind();
  if (is_unsigned(k)) {
    const std::uint64_t u = v.as_unsigned();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return std::unexpected(invalid_value(describe_integer(v), type_name));
    }
    out = static_cast<I>(u);
    return {};
  }
  if (is_signed(k)) {
    const std::int64_t i = v.as_signed();
    if constexpr (std::is_unsigned_v<I>) {
      // The sign is tested before the cast: -1 would become 2^64-1, which equals the maximum of a
      // u64 and would pass the second test.
      if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        return std::unexpected(invalid_value(describe_integer(v), type_name));
      }
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
        return std::unexpected(invalid_value(describe_integer(v), type_name));
      }
    }
    out = static_cast<I>(i);
    return {};
  }
  return std::unexpected(invalid_type(v, type_name));
}

}  // namespace

// Writes a double without an exponent and with at least one digit after the point, so 3 reads as
// "3.0" and cannot be mistaken for an integer in a fault text.
std::string format_float(double v) {
  if (std::isnan(v)) {
    return "NaN";
  }
  if (std::isinf(v)) {
    return v < 0 ? "-inf" : "inf";
  }
  // Shortest round-trip digits, then laid out positionally.
  char buf[64];
  // Without a precision, to_chars yields the fewest digits that parse back to the same double.
  // That is at most 24 characters in this format, so the buffer always holds them.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto e_pos = sci.find('e');
  std::string_view mant = sci.substr(0, e_pos);
  int exp = 0;
  // from_chars accepts a minus but no plus, so the plus of "1.5e+02" is stepped over first.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  std::string out;
  // The sign is taken off before the digits are laid out; negative zero keeps it and becomes
  // "-0.0".
  if (!mant.empty() && mant.front() == '-') {
    out.push_back('-');
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  // digits d0 d1 d2 ... with the point after d0, shifted by exp.
  const int point = 1 + exp;  // number of digits before the point
  if (point <= 0) {
    // 0.00125 arrives as "1.25e-03": exp is -3 and point is -2, so two zeros go before "125".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 150 arrives as "1.5e+02": point is 3 with two digits, so one zero is added and the result is
    // "150.0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    // 12.5 arrives as "1.25e+01": point is 2, which splits "125" into "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Makes arbitrary bytes printable: well-formed characters are kept and each byte that starts none
// becomes U+FFFD. "a", 0xff, "b" gives three characters with the mark in the middle.
std::string lossy_utf8(std::string_view bytes) {
  if (is_utf8(bytes)) {
    return std::string(bytes);
  }
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Longest valid sequence starting here, up to 4 bytes.
    std::size_t len = 0;
    // Lengths are tried from 1 up and the first match ends the search. No proper prefix of a UTF-8
    // character is valid, so that match is exactly one character.
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
      if (is_utf8(bytes.substr(i, n))) {
        len = n;
        break;
      }
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a good character right after a bad byte is still found.
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Gives the "found" half of a fault text. Scalars show their value, while containers and byte
// strings show only their sort, which keeps the text short for large input.
std::string describe(ValueRef v) {
  switch (v.kind()) {
    case Kind::Nil:
      return "unit value";
    case Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::U8:
    case Kind::U16:
    case Kind::U32:
    case Kind::U64:
    case Kind::I8:
    case Kind::I16:
    case Kind::I32:
    case Kind::I64:
      return describe_integer(v);
    case Kind::F32:
    case Kind::F64:
      return fmt::format("floating point `{}`", format_float(v.as_double()));
    case Kind::Str:
      // A text that is not UTF-8 is reported as a byte array, so ill-formed bytes never reach the
      // message.
      return is_utf8(v.bytes()) ? "string " + quoted(v.bytes()) : std::string("byte array");
    case Kind::Bin:
      return "byte array";
    case Kind::Array:
      return "sequence";
    case Kind::Map:
      return "map";
    case Kind::Ext:
      return fmt::format("extension value of type {}", v.ext_type());
  }
  return "value";
}

// Convenience form that describes the value first; the text form below serves callers that already
// have their own wording.
std::string invalid_type(ValueRef found, std::string_view expected) {
  return invalid_type(describe(found), expected);
}
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::uint64_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
// Lists the names in table order: found "x" with names a and b gives "unknown variant `x`,
// expected one of `a`, `b`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}
std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}
std::string with_elements(std::string_view expected, std::size_t n) {
  return n == 1 ? fmt::format("{} with 1 element", expected) : fmt::format("{} with {} elements", expected, n);
}

namespace detail {

// Nothing is coerced: an integer 0 or 1 is an invalid type here.
Status read_bool_slow(ValueRef v, bool& out) {
  if (v.kind() != Kind::Bool) {
    return std::unexpected(invalid_type(v, "a boolean"));
  }
  out = v.as_bool();
  return {};
}

// Integers are accepted too. Above 2^53 they may round: 9007199254740993 becomes 9007199254740992.
Status read_f64_slow(ValueRef v, double& out) {
  const Kind k = v.kind();
  if (is_unsigned(k)) {
    out = static_cast<double>(v.as_unsigned());
  } else if (is_signed(k)) {
    out = static_cast<double>(v.as_signed());
  } else if (is_float(k)) {
    out = v.as_double();
  } else {
    return std::unexpected(invalid_type(v, "f64"));
  }
  return {};
}

Status read_f32_slow(ValueRef v, float& out) {
  const Kind k = v.kind();
  if (is_unsigned(k)) {
    out = static_cast<float>(v.as_unsigned());
  } else if (is_signed(k)) {
    out = static_cast<float>(v.as_signed());
  } else if (k == Kind::F32) {
    // A stored float is taken as it is; only the 64-bit kind goes through the range handling of
    // to_float32.
    out = v.as_float32();
  } else if (k == Kind::F64) {
    out = to_float32(v.as_double());
  } else {
    return std::unexpected(invalid_type(v, "f32"));
  }
  return {};
}

Status read_int_slow(ValueRef v, std::uint8_t& out) { return read_integer(v, out, "u8"); }
Status read_int_slow(ValueRef v, std::uint16_t& out) { return read_integer(v, out, "u16"); }
Status read_int_slow(ValueRef v, std::uint32_t& out) { return read_integer(v, out, "u32"); }
Status read_int_slow(ValueRef v, std::uint64_t& out) { return read_integer(v, out, "u64"); }
Status read_int_slow(ValueRef v, std::int32_t& out) { return read_integer(v, out, "i32"); }
Status read_int_slow(ValueRef v, std::int64_t& out) { return read_integer(v, out, "i64"); }

}  // namespace detail

// Takes byte strings as well as texts, provided the bytes are UTF-8. The check comes before the
// assignment, so out keeps its old content on failure.
Status read_value(ValueRef v, std::string& out) {
  const Kind k = v.kind();
  if (k != Kind::Str && k != Kind::Bin) {
    return std::unexpected(invalid_type(v, "a string"));
  }
  if (!is_utf8(v.bytes())) {
    return std::unexpected(invalid_value("byte array", "a string"));
  }
  out.assign(v.bytes());
  return {};
}

// Accepts a variant either as a plain text or as a map with one entry whose key names the variant
// and whose value is empty: "climb" and {"climb": nil} give the same index.
std::expected<std::size_t, std::string> read_enum_index(ValueRef v,
                                                        std::span<const std::string_view> names) {
  auto by_name = [&](std::string_view name) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        return i;
      }
    }
    // name holds raw input bytes, so they are made printable before they enter the message.
    return std::unexpected(unknown_variant(lossy_utf8(name), names));
  };
  if (v.kind() == Kind::Str) {
    return by_name(v.bytes());
  }
  if (v.kind() != Kind::Map) {
    return std::unexpected(invalid_type(v, "string or map"));
  }
  // Checked before the cursor is used, so there is exactly one entry to read.
  if (v.size() != 1) {
    return std::unexpected(invalid_value("map", "map with a single key"));
  }
  MapCursor c(v);
  const ValueRef key = c.key();
  std::size_t index = 0;
  if (key.kind() == Kind::Str || key.kind() == Kind::Bin) {
    auto r = by_name(key.bytes());
    if (!r) {
      return r;
    }
    index = *r;
  } else if (key.kind() == Kind::U8 || key.kind() == Kind::U64) {
    // Tested in 64 bits, before the narrowing to size_t. With 10 names the last valid index is 9.
    if (key.as_unsigned() >= names.size()) {
      return std::unexpected(invalid_value(describe_integer(key),
                                           fmt::format("variant index 0 <= i < {}", names.size())));
    }
    index = static_cast<std::size_t>(key.as_unsigned());
  } else {
    return std::unexpected(invalid_type(key, "variant identifier"));
  }
  const ValueRef value = c.value();
  // The variants carry no data, so nil and an empty map are the two payloads accepted.
  const bool unit = value.is_nil() || (value.kind() == Kind::Map && value.size() == 0);
  if (!unit) {
    return std::unexpected(invalid_type(value, "unit"));
  }
  return index;
}

namespace detail {

// Finds the table position for a map key, given by name or by number. An unknown name or number
// yields npos, which is not a fault and leaves the decision to the caller; only a key of another
// kind is an error.
std::expected<std::size_t, std::string> field_index(ValueRef key, const RecordShape& shape, std::size_t hint) {
  switch (key.kind()) {
    case Kind::Str:
    case Kind::Bin: {
      const std::string_view name = key.bytes();
      // The hinted position is tried first, which saves the scan when keys arrive in the expected
      // order. A wrong or out-of-range hint costs only this test.
      if (hint < shape.names.size() && same_name(shape.names[hint], name)) {
        return hint;
      }
      for (std::size_t i = 0; i < shape.names.size(); ++i) {
        if (same_name(shape.names[i], name)) {
          return i;
        }
      }
      return npos;
    }
    case Kind::U8:
    case Kind::U64: {
      const std::uint64_t i = key.as_unsigned();
      return i < shape.names.size() ? static_cast<std::size_t>(i) : npos;
    }
    default:
      return std::unexpected(invalid_type(key, "field identifier"));
  }
}

}  // namespace detail

}  // namespace avrel::ipc
