#include <avrel/ipc/codec.hpp>
#include <avrel/ipc/records.hpp>

#include <cstring>

#include <fmt/format.h>

#include "message_io.hpp"

namespace avrel::ipc::codec {

namespace {

constexpr std::string_view kTagKey = "type";

// Which PluginToCore kind a tag names: its name only.
std::expected<std::size_t, std::string> message_kind(ValueRef tag) {
  switch (tag.kind()) {
    case Kind::Str:
    case Kind::Bin: {
      const std::string_view name = tag.bytes();
      for (std::size_t i = 0; i < PLUGIN_TO_CORE_NAMES.size(); ++i) {
        if (PLUGIN_TO_CORE_NAMES[i] == name) {
          return i;
        }
      }
      return std::unexpected(unknown_variant(lossy_utf8(name), PLUGIN_TO_CORE_NAMES));
    }
    // A kind's position as the tag is refused: no peer writes one (the plug-in
    // and every tool name the kind), and {"type": 9} would end the flight.
    default:
      return std::unexpected(invalid_type(tag, "variant identifier"));
  }
}

// Reads a container header at the front of `data`: the element (or entry) count
// and the header's size. Counts are checked against the bytes left, as the
// value reader does, before anything is built.
struct Header {
  std::uint64_t count;
  std::size_t size;
};

std::expected<Header, std::string> container_header(std::span<const std::uint8_t> data, bool map) {
  const std::uint8_t m = data[0];
  Header h{};
  if ((m & 0xf0u) == (map ? 0x80u : 0x90u)) {
    h = {m & 0x0fu, 1};
  } else {
    const bool wide = (m == 0xdd || m == 0xdf);
    const std::size_t n = wide ? 4 : 2;
    if (data.size() < 1 + n) {
      return std::unexpected("the data ends inside a value");
    }
    std::uint64_t count = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      count = (count << 8) | data[i];
    }
    h = {count, 1 + n};
  }
  const std::size_t left = data.size() - h.size;
  const std::uint64_t room = map ? left / 2 : left;
  if (h.count > room) {
    return std::unexpected(map ? fmt::format("a map of {} entries cannot fit in the {} bytes left", h.count, left)
                               : fmt::format("an array of {} elements cannot fit in the {} bytes left", h.count, left));
  }
  return h;
}

bool is_tag_key(ValueRef key) {
  return (key.kind() == Kind::Str || key.kind() == Kind::Bin) && key.bytes() == kTagKey;
}

}  // namespace

std::string describe_codec_error(const CodecError& e) {
  switch (e.kind) {
    case CodecError::Kind::FrameTooLarge:
      return fmt::format("frame of {} bytes exceeds the {} byte limit", e.length, MAX_FRAME_BYTES);
    case CodecError::Kind::Malformed:
      return fmt::format("malformed payload: {}", e.detail);
    case CodecError::Kind::EncodeFailed:
      return fmt::format("could not encode message: {}", e.detail);
  }
  return e.detail;
}

std::expected<PluginToCore, std::string> decode_plugin_to_core(std::span<const std::uint8_t> payload) {
  if (payload.empty()) {
    return std::unexpected("the payload holds no value");
  }
  const std::uint8_t m = payload[0];
  const bool is_map = (m & 0xf0u) == 0x80u || m == 0xde || m == 0xdf;
  const bool is_array = (m & 0xf0u) == 0x90u || m == 0xdc || m == 0xdd;
  Tree tree;
  tree.assign_source(payload);
  if (!is_map && !is_array) {
    // Read it whole so that a truncated value is reported as such, then refuse its kind.
    if (auto r = read_value(tree, 0); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return std::unexpected(invalid_type(tree.root(), "internally tagged enum PluginToCore"));
  }
  auto header = container_header(payload, is_map);
  if (!header) {
    return std::unexpected(std::move(header.error()));
  }
  std::size_t offset = header->size;
  // The message itself is level 1; what it holds starts at level 2.
  constexpr std::size_t kChildLevel = 2;
  auto read_next = [&]() -> std::expected<std::uint32_t, std::string> {
    const std::uint32_t at = tree.node_count();
    auto next = read_value(tree, offset, kChildLevel);
    if (!next) {
      return std::unexpected(std::move(next.error()));
    }
    offset = *next;
    return at;
  };

  std::optional<std::size_t> kind;
  if (is_array) {
    if (header->count == 0) {
      return std::unexpected(missing_field(kTagKey));
    }
    auto tag = read_next();
    if (!tag) {
      return std::unexpected(std::move(tag.error()));
    }
    auto k = message_kind(ValueRef(&tree, *tag));
    if (!k) {
      return std::unexpected(std::move(k.error()));
    }
    kind = *k;
    tree.truncate(0);
    const std::uint32_t root = tree.open(Kind::Array);
    for (std::uint64_t i = 1; i < header->count; ++i) {
      if (auto r = read_next(); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
    tree.close(root, static_cast<std::uint32_t>(header->count - 1));
  } else {
    // The kept entries form the root map; the tag is read at once and dropped from the tree.
    const std::uint32_t root = tree.open(Kind::Map);
    std::uint32_t kept = 0;
    for (std::uint64_t i = 0; i < header->count; ++i) {
      auto key = read_next();
      if (!key) {
        return std::unexpected(std::move(key.error()));
      }
      if (is_tag_key(ValueRef(&tree, *key))) {
        if (kind) {
          return std::unexpected(duplicate_field(kTagKey));
        }
        tree.truncate(*key);
        auto tag = read_next();
        if (!tag) {
          return std::unexpected(std::move(tag.error()));
        }
        auto k = message_kind(ValueRef(&tree, *tag));
        if (!k) {
          return std::unexpected(std::move(k.error()));
        }
        kind = *k;
        tree.truncate(*key);
        continue;
      }
      if (auto r = read_next(); !r) {
        return std::unexpected(std::move(r.error()));
      }
      ++kept;
    }
    tree.close(root, kept);
    if (!kind) {
      return std::unexpected(missing_field(kTagKey));
    }
  }
  return detail::read_message_body(*kind, tree.root());
}

std::expected<std::optional<Decoded>, CodecError> decode_frame(std::span<const std::uint8_t> buffer) {
  if (buffer.size() < PREFIX_BYTES) {
    return std::nullopt;
  }
  const std::uint32_t length = static_cast<std::uint32_t>(buffer[0]) | static_cast<std::uint32_t>(buffer[1]) << 8 |
                               static_cast<std::uint32_t>(buffer[2]) << 16 |
                               static_cast<std::uint32_t>(buffer[3]) << 24;
  // Refused on the prefix alone: a huge announcement never gets buffered.
  if (length > MAX_FRAME_BYTES) {
    return std::unexpected(CodecError::too_large(length));
  }
  if (buffer.size() - PREFIX_BYTES < length) {
    return std::nullopt;
  }
  auto message = decode_plugin_to_core(buffer.subspan(PREFIX_BYTES, length));
  if (!message) {
    return std::unexpected(CodecError::malformed(std::move(message.error())));
  }
  return Decoded{std::move(*message), PREFIX_BYTES + length};
}

std::expected<void, std::string> encode_core_to_plugin(const CoreToPlugin& message, std::vector<std::uint8_t>& out) {
  Writer w(out);
  detail::write_message(message, w);
  if (!w.error().empty()) {
    return std::unexpected(w.error());
  }
  return {};
}

namespace {

// Room for the whole frame up front, so that the buffer never regrows: audio
// chunks are nearly all pcm, everything else is small.
std::size_t frame_size_hint(const CoreToPlugin& m) {
  if (const auto* c = std::get_if<AudioChunk>(&m)) {
    return PREFIX_BYTES + c->pcm.size() + 40;
  }
  if (const auto* c = std::get_if<AtisChunk>(&m)) {
    return PREFIX_BYTES + c->pcm.size() + 40;
  }
  return 256;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode_frame(const CoreToPlugin& message) {
  // The payload is written straight behind a placeholder prefix, which is
  // filled in once its length is known: no second buffer, no copy.
  std::vector<std::uint8_t> frame;
  frame.reserve(frame_size_hint(message));
  frame.resize(PREFIX_BYTES);
  if (auto r = encode_core_to_plugin(message, frame); !r) {
    return std::unexpected(CodecError::encode_failed(std::move(r.error())));
  }
  const std::size_t payload = frame.size() - PREFIX_BYTES;
  if (payload > MAX_FRAME_BYTES) {
    return std::unexpected(CodecError::too_large(payload));
  }
  const auto n = static_cast<std::uint32_t>(payload);
  frame[0] = static_cast<std::uint8_t>(n);
  frame[1] = static_cast<std::uint8_t>(n >> 8);
  frame[2] = static_cast<std::uint8_t>(n >> 16);
  frame[3] = static_cast<std::uint8_t>(n >> 24);
  return frame;
}

bool token_matches(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) {
    return false;
  }
  // No early exit: the time depends on the length only, not on where a difference lies.
  unsigned char acc = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    acc = static_cast<unsigned char>(acc | (static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i])));
  }
  return acc == 0;
}

}  // namespace avrel::ipc::codec
