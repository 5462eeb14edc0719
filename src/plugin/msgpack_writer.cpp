/*
 * Writes the MessagePack pieces that outgoing messages are built from, and wraps a finished
 * payload in a frame. Multi-byte numbers inside the payload are big-endian, while the frame's
 * length prefix is little-endian, as decode_core_message expects.
 */
#include <avrel/plugin/msgpack_writer.hpp>

#include <bit>
#include <cstring>

namespace avrel::plugin::ipc {
namespace {

void append_big_endian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

void write_int(std::vector<std::uint8_t>& out, std::int64_t value) {
  if (value >= 0 && value <= 127) {
    out.push_back(static_cast<std::uint8_t>(value));
  } else if (value >= -32 && value < 0) {
    // -1 becomes 0xe0 | 31 = 0xff, and -32 becomes 0xe0.
    out.push_back(static_cast<std::uint8_t>(0xe0 | (value + 32)));
  } else {
    // Anything outside -32 to 127 takes the full nine bytes, even 128.
    out.push_back(0xd3);
    append_big_endian(out, static_cast<std::uint64_t>(value), 8);
  }
}

// Refuses long text before writing, so `out` is unchanged on false. The widest form has a 16-bit
// length, so MAX_TEXT_BYTES must not exceed 65535.
bool write_str(std::vector<std::uint8_t>& out, std::string_view text) {
  const std::size_t n = text.size();
  if (n > MAX_TEXT_BYTES) return false;
  if (n <= 31) {
    out.push_back(static_cast<std::uint8_t>(0xa0 | n));
  } else if (n <= 255) {
    out.push_back(0xd9);
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(0xda);
    append_big_endian(out, n, 2);
  }
  out.insert(out.end(), text.begin(), text.end());
  return true;
}

std::vector<std::uint8_t> frame_message(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame;
  frame.reserve(payload.size() + 4);
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) {
    frame.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// Three map entries give 0x83; sixteen give 0xde 00 10. Too many set failed_ and write no header,
// so the bytes are unusable from then on.
void MsgpackWriter::header(std::uint8_t fix, std::uint8_t wide, std::size_t n) {
  if (n > MAX_ENTRIES) {
    failed_ = true;
    return;
  }
  if (n <= 15) {
    bytes_.push_back(static_cast<std::uint8_t>(fix | n));
  } else {
    bytes_.push_back(wide);
    append_big_endian(bytes_, n, 2);
  }
}

void MsgpackWriter::begin_map(std::size_t entries) { header(0x80, 0xde, entries); }
void MsgpackWriter::begin_array(std::size_t elements) { header(0x90, 0xdc, elements); }

// The reader in this subset refuses tag 0xcb, so this value cannot be read back by decode_map.
void MsgpackWriter::float64(double value) {
  bytes_.push_back(0xcb);
  append_big_endian(bytes_, std::bit_cast<std::uint64_t>(value), 8);
}

}  // namespace avrel::plugin::ipc
