#pragma once

// Frames on the plug-in link: a 4-byte little-endian payload length, then one
// MessagePack value. The codec keeps no state; the receive buffer is the caller's.

#include <avrel/ipc/messages.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::ipc::codec {

inline constexpr std::uint32_t MAX_FRAME_BYTES = 4'194'304;  // largest payload, both directions
inline constexpr std::size_t PREFIX_BYTES = 4;

struct CodecError {
  enum class Kind : std::uint8_t { FrameTooLarge, Malformed, EncodeFailed };
  Kind kind{};
  std::uint64_t length{};  // FrameTooLarge: the payload length
  std::string detail;      // Malformed / EncodeFailed: the description of the fault

  static CodecError too_large(std::uint64_t n) { return {Kind::FrameTooLarge, n, {}}; }
  static CodecError malformed(std::string d) { return {Kind::Malformed, 0, std::move(d)}; }
  static CodecError encode_failed(std::string d) { return {Kind::EncodeFailed, 0, std::move(d)}; }
};

std::string describe_codec_error(const CodecError& e);

struct Decoded {
  PluginToCore message;
  std::size_t used;  // always PREFIX_BYTES + the payload length
};

// Decodes the frame at the front of `buffer` without touching it.
// An empty optional means more bytes are needed (nothing is consumed).
std::expected<std::optional<Decoded>, CodecError> decode_frame(std::span<const std::uint8_t> buffer);

// The complete frame for one message, ready to be written as it is.
std::expected<std::vector<std::uint8_t>, CodecError> encode_frame(const CoreToPlugin& message);

// Reads one message from a payload; the description of the first fault otherwise.
std::expected<PluginToCore, std::string> decode_plugin_to_core(std::span<const std::uint8_t> payload);

// Appends the MessagePack form of one message; the description of a fault otherwise.
std::expected<void, std::string> encode_core_to_plugin(const CoreToPlugin& message, std::vector<std::uint8_t>& out);

// Equal-length tokens are compared in time that depends on the length only.
bool token_matches(std::string_view received, std::string_view expected);

}  // namespace avrel::ipc::codec
