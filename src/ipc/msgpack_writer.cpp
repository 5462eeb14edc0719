/*
 * Appends MessagePack values to out_, with general methods such as str, bin and sint choosing the
 * shortest form that holds the size or number. The width-named methods write one fixed form and
 * leave the range to their caller. A header comes first and its bytes follow through payload,
 * while array_header and map_header write only a count. A length beyond 32 bits adds nothing to
 * out_ and leaves a text in error_.
 */
#include <avrel/ipc/msgpack_writer.hpp>

#include <bit>
#include <limits>

#include <fmt/format.h>

namespace avrel::ipc {

bool Writer::fits_u32(std::size_t n, std::string_view what) {
  if (n <= std::numeric_limits<std::uint32_t>::max()) {
    return true;
  }
  // Only the first failure is kept, so error_ names the value that went wrong first.
  if (error_.empty()) {
    error_ = fmt::format("{} of {} is longer than MessagePack can hold", what, n);
  }
  return false;
}

void Writer::payload(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void Writer::uint(std::uint64_t v) {
  if (v <= 0x7f) {
    byte(static_cast<std::uint8_t>(v));
  } else if (v <= 0xff) {
    u8(static_cast<std::uint8_t>(v));
  } else if (v <= 0xffff) {
    u16(static_cast<std::uint16_t>(v));
  } else if (v <= 0xffffffffu) {
    u32(static_cast<std::uint32_t>(v));
  } else {
    u64(v);
  }
}

// Non-negative numbers go through uint, so 200 takes the one-byte unsigned form instead of needing
// i16.
void Writer::sint(std::int64_t v) {
  if (v >= 0) {
    uint(static_cast<std::uint64_t>(v));
  } else if (v >= -32) {
    // The two's complement byte of -32..-1 is 0xe0..0xff, which is itself the one-byte negative
    // form: -1 is written as 0xff.
    byte(static_cast<std::uint8_t>(v));
  } else if (v >= -128) {
    i8(static_cast<std::int8_t>(v));
  } else if (v >= -32768) {
    i16(static_cast<std::int16_t>(v));
  } else if (v >= std::numeric_limits<std::int32_t>::min()) {
    i32(static_cast<std::int32_t>(v));
  } else {
    i64(v);
  }
}

void Writer::fixint(std::int8_t v) { byte(static_cast<std::uint8_t>(v)); }

void Writer::str(std::string_view s) {
  if (s.size() <= 31) {
    // The low five bits carry the length, hence the limit of 31: a text of 5 bytes starts with
    // 0xa5.
    byte(static_cast<std::uint8_t>(0xa0 | s.size()));
    payload(s.data(), s.size());
  } else if (s.size() <= 0xff) {
    str8(s);
  } else if (s.size() <= 0xffff) {
    str16(s);
  } else {
    str32(s);
  }
}
// The length is narrowed without a check, so a direct caller must keep to 255 bytes.
void Writer::str8(std::string_view s) {
  byte(0xd9), be(static_cast<std::uint8_t>(s.size()));
  payload(s.data(), s.size());
}
void Writer::str16(std::string_view s) {
  byte(0xda), be(static_cast<std::uint16_t>(s.size()));
  payload(s.data(), s.size());
}
void Writer::str32(std::string_view s) {
  // Checked before the tag byte goes out, so a refused text leaves no half-written value behind.
  if (!fits_u32(s.size(), "a text")) {
    return;
  }
  byte(0xdb), be(static_cast<std::uint32_t>(s.size()));
  payload(s.data(), s.size());
}

void Writer::bin(std::span<const std::uint8_t> b) {
  if (b.size() <= 0xff) {
    bin8(b);
  } else if (b.size() <= 0xffff) {
    bin16(b);
  } else {
    bin32(b);
  }
}
void Writer::bin8(std::span<const std::uint8_t> b) {
  byte(0xc4), be(static_cast<std::uint8_t>(b.size()));
  payload(b.data(), b.size());
}
void Writer::bin16(std::span<const std::uint8_t> b) {
  byte(0xc5), be(static_cast<std::uint16_t>(b.size()));
  payload(b.data(), b.size());
}
void Writer::bin32(std::span<const std::uint8_t> b) {
  if (!fits_u32(b.size(), "a byte string")) {
    return;
  }
  byte(0xc6), be(static_cast<std::uint32_t>(b.size()));
  payload(b.data(), b.size());
}

void Writer::array_header(std::size_t n) {
  if (n <= 15) {
    byte(static_cast<std::uint8_t>(0x90 | n));
  } else if (n <= 0xffff) {
    array16(static_cast<std::uint16_t>(n));
  } else if (fits_u32(n, "an array")) {
    array32(static_cast<std::uint32_t>(n));
  }
}

// n counts pairs, so the caller owes 2n values after this header.
void Writer::map_header(std::size_t n) {
  if (n <= 15) {
    byte(static_cast<std::uint8_t>(0x80 | n));
  } else if (n <= 0xffff) {
    map16(static_cast<std::uint16_t>(n));
  } else if (fits_u32(n, "a map")) {
    map32(static_cast<std::uint32_t>(n));
  }
}

void Writer::f64(double v) { byte(0xcb), be(std::bit_cast<std::uint64_t>(v)); }
void Writer::f32(float v) { byte(0xca), be(std::bit_cast<std::uint32_t>(v)); }

void Writer::ext(std::int8_t type, std::span<const std::uint8_t> data) {
  // Five sizes have tags that imply the length. Any other size, 0 included, writes it out: 3 bytes
  // of data start with 0xc7 0x03.
  switch (data.size()) {
    case 1: byte(0xd4); break;
    case 2: byte(0xd5); break;
    case 4: byte(0xd6); break;
    case 8: byte(0xd7); break;
    case 16: byte(0xd8); break;
    default:
      if (data.size() <= 0xff) {
        byte(0xc7), be(static_cast<std::uint8_t>(data.size()));
      } else if (data.size() <= 0xffff) {
        byte(0xc8), be(static_cast<std::uint16_t>(data.size()));
      } else if (fits_u32(data.size(), "an extension value")) {
        byte(0xc9), be(static_cast<std::uint32_t>(data.size()));
      } else {
        return;
      }
  }
  be(static_cast<std::uint8_t>(type));
  payload(data.data(), data.size());
}

}  // namespace avrel::ipc
