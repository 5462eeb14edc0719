// Any bytes as the core's side of the stream: decoding consumes whole frames
// only and never reads past what it was given. The same bytes, split into a
// key and a value, go out as SetSetting and must come back unchanged through
// the core's reader (or be refused when too long for the subset).

#include <avrel/ipc/codec.hpp>
#include <avrel/plugin/link_messages.hpp>
#include <avrel/plugin/msgpack_reader.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ipc = avrel::plugin::ipc;
  // Heap copy, so ASan sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  std::size_t front = 0;
  while (front < bytes.size()) {
    ipc::CoreMessage m;
    bool ok = true;
    const std::size_t used = ipc::decode_core_message(bytes.data() + front, bytes.size() - front, m, ok);
    if (!ok || used == 0) break;
    if (used < 4 || used > bytes.size() - front) std::abort();
    front += used;
  }
  ipc::DecodedFields fields;
  (void)ipc::decode_map(bytes.empty() ? nullptr : bytes.data(), bytes.size(), fields);

  const std::size_t cut = size / 3;
  const std::string key(reinterpret_cast<const char*>(data), cut);
  const std::string value(reinterpret_cast<const char*>(data) + cut, size - cut);
  const auto frame = ipc::encode_set_setting(key, value);
  if (!frame) return 0;
  const auto decoded = avrel::ipc::codec::decode_frame(*frame);
  // The core refuses texts that are not UTF-8; valid ones must read back as written.
  if (!decoded || !decoded->has_value()) return 0;
  const auto* set = std::get_if<avrel::ipc::SetSetting>(&(*decoded)->message);
  if (set == nullptr || set->key != key || set->value != value) std::abort();
  return 0;
}
