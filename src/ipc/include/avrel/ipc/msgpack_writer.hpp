#pragma once

// MessagePack writer. The `*_smallest` and plain methods pick the shortest
// header, as the core writes; the fixed-width methods write exactly the marker
// named, which tests and the plug-in-form peers use to produce every form.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::ipc {

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  // Smallest forms.
  void nil() { byte(0xc0); }
  void boolean(bool b) { byte(b ? 0xc3 : 0xc2); }
  void uint(std::uint64_t v);
  void sint(std::int64_t v);
  void str(std::string_view s);
  void bin(std::span<const std::uint8_t> b);
  void array_header(std::size_t n);
  void map_header(std::size_t n);
  void f64(double v);
  void f32(float v);

  // Exact forms.
  void fixint(std::int8_t v);  // -32..127
  void u8(std::uint8_t v) { byte(0xcc), be(v); }
  void u16(std::uint16_t v) { byte(0xcd), be(v); }
  void u32(std::uint32_t v) { byte(0xce), be(v); }
  void u64(std::uint64_t v) { byte(0xcf), be(v); }
  void i8(std::int8_t v) { byte(0xd0), be(static_cast<std::uint8_t>(v)); }
  void i16(std::int16_t v) { byte(0xd1), be(static_cast<std::uint16_t>(v)); }
  void i32(std::int32_t v) { byte(0xd2), be(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { byte(0xd3), be(static_cast<std::uint64_t>(v)); }
  void str8(std::string_view s);
  void str16(std::string_view s);
  void str32(std::string_view s);
  void bin8(std::span<const std::uint8_t> b);
  void bin16(std::span<const std::uint8_t> b);
  void bin32(std::span<const std::uint8_t> b);
  void array16(std::uint16_t n) { byte(0xdc), be(n); }
  void array32(std::uint32_t n) { byte(0xdd), be(n); }
  void map16(std::uint16_t n) { byte(0xde), be(n); }
  void map32(std::uint32_t n) { byte(0xdf), be(n); }
  void ext(std::int8_t type, std::span<const std::uint8_t> data);
  void raw(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  // The first fault met (a length MessagePack cannot express); later writes still append.
  const std::string& error() const { return error_; }

  void byte(std::uint8_t b) { out_.push_back(b); }
  template <class T>
  void be(T v) {
    for (int shift = static_cast<int>(sizeof(T) * 8) - 8; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> shift));
    }
  }

 private:
  bool fits_u32(std::size_t n, std::string_view what);
  void payload(const void* data, std::size_t n);

  std::vector<std::uint8_t>& out_;
  std::string error_;
};

}  // namespace avrel::ipc
