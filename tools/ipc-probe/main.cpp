// ipc-probe: prints the link protocol's constants, encodes a sample of the
// core's messages and reads a sample of the plug-in's back, showing the bytes.

#include <avrel/ipc/codec.hpp>
#include <avrel/ipc/msgpack_writer.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <avrel/platform/environment.hpp>
#include <cstddef>

namespace {

using namespace avrel::ipc;

std::string hex(std::span<const std::uint8_t> bytes, std::size_t limit = 48) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
  }
  if (bytes.size() > limit) {
    out += fmt::format(" … ({} bytes)", bytes.size());
  }
  return out;
}

std::vector<std::uint8_t> frame_of(const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> f;
  f.reserve(4 + payload.size());
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

void show_decode(const char* what, const std::vector<std::uint8_t>& frame) {
  auto r = codec::decode_frame(frame);
  if (!r) {
    fmt::print("  {:<34} -> refused: {}\n", what, codec::describe_codec_error(r.error()));
  } else if (!*r) {
    fmt::print("  {:<34} -> needs more bytes\n", what);
  } else {
    fmt::print("  {:<34} -> {} ({} bytes used)\n", what, message_name((*r)->message), (*r)->used);
  }
}

}  // namespace

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  if (argc > 1 && std::string(argv[1]) == "--version") {
    fmt::print("{} protocol {}\n", CORE_VERSION, PROTOCOL_VERSION);
    return 0;
  }
  fmt::print("AvrelCore {} — plug-in link protocol {}, frames up to {} bytes\n\n", CORE_VERSION, PROTOCOL_VERSION,
             codec::MAX_FRAME_BYTES);

  fmt::print("core to plug-in:\n");
  CoreStatus status;
  status.airport = "SAEZ";
  status.station = "Ezeiza Tower";
  status.efb_waiting = 1;
  const CoreToPlugin samples[] = {Ready{}, Pong{5}, status, SimWrite{"sim/weather/visibility_reported_sm", -1, 5000}};
  for (const auto& m : samples) {
    auto f = codec::encode_frame(m);
    if (!f) {
      fmt::print("  {:<18} could not be framed: {}\n", message_name(m), codec::describe_codec_error(f.error()));
      return 1;
    }
    fmt::print("  {:<18} {}\n", message_name(m), hex(*f));
  }

  fmt::print("\nplug-in to core:\n");
  std::vector<std::uint8_t> ping;
  {
    Writer w(ping);
    w.map_header(2), w.str("type"), w.str("Ping"), w.str("nonce"), w.i64(1234567890123);
  }
  show_decode("Ping (nonce as int64)", frame_of(ping));
  std::vector<std::uint8_t> ptt;
  {
    Writer w(ptt);
    w.map_header(3), w.str("held_ms"), w.uint(1200), w.str("channel"), w.str("COM2"), w.str("type"), w.str("PttUp");
  }
  show_decode("PttUp with channel \"COM2\"", frame_of(ptt));
  show_decode("prefix announcing 4194305 bytes", {0x01, 0x00, 0x40, 0x00});
  show_decode("three bytes", {0x01, 0x00, 0x00});
  return 0;
}
