// Feeds arbitrary bytes to the inbound decoder the way the session does: take
// frames off the front while they come out, stop at "need more" or a fault.
// The raw input also goes to the payload decoder directly, so inputs without
// a plausible length prefix still reach the MessagePack reader.

#include <avrel/ipc/codec.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::ipc;
  std::span<const std::uint8_t> buffer(data, size);
  while (true) {
    auto outcome = codec::decode_frame(buffer);
    if (!outcome) {
      // A fault must describe itself; the session sends that text to the plug-in.
      if (codec::describe_codec_error(outcome.error()).empty()) {
        std::abort();
      }
      break;
    }
    if (!outcome->has_value()) {
      break;  // need more bytes: nothing may have been consumed
    }
    // A decoded frame uses exactly its prefix and the length it announces.
    const std::size_t announced = static_cast<std::size_t>(buffer[0]) | static_cast<std::size_t>(buffer[1]) << 8 |
                                  static_cast<std::size_t>(buffer[2]) << 16 | static_cast<std::size_t>(buffer[3]) << 24;
    const std::size_t used = (*outcome)->used;
    if (used != codec::PREFIX_BYTES + announced || used > buffer.size()) {
      std::abort();
    }
    (void)message_name((*outcome)->message);
    buffer = buffer.subspan(used);
  }
  (void)codec::decode_plugin_to_core(std::span<const std::uint8_t>(data, size));
  return 0;
}
