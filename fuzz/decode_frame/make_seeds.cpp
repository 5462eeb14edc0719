// Writes the seed corpus of fuzz_decode_frame: a few valid frames in the
// plug-in's forms. Run it with the corpus folder as its argument; the files are
// kept in the repository, so this only runs when the message set changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state_forms.hpp"

namespace {

using avrel::ipc::Writer;
using avrel::ipc::test::PluginFormWriter;
using Bytes = std::vector<std::uint8_t>;

// One frame of a map message; `fill` writes the entries after "type".
template <class Fill>
Bytes message(std::string_view type, std::size_t fields, Fill fill) {
  Bytes payload;
  PluginFormWriter w(payload);
  w.map_header(1 + fields);
  w.text("type");
  w.text(type);
  fill(w);
  return avrel::ipc::test::with_prefix(payload);
}

void save(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  const Bytes hello = message("Hello", 5, [](PluginFormWriter& w) {
    w.text("protocol_version"), w.integer(24);
    w.text("xplane_version"), w.integer(120'100);
    w.text("sdk_version"), w.integer(411);
    w.text("platform"), w.text("windows");
    w.text("token"), w.text(std::string(64, 'a'));
  });
  const Bytes ping = message("Ping", 1, [](PluginFormWriter& w) { w.text("nonce"), w.integer(7); });
  const Bytes ptt = message("PttUp", 2, [](PluginFormWriter& w) {
    w.text("channel"), w.text("com2");
    w.text("held_ms"), w.integer(1'200);
  });
  const Bytes plan = message("NavigatorPlan", 2, [](PluginFormWriter& w) {
    w.text("entries"), w.array_header(2);
    for (int i = 0; i < 2; ++i) {
      w.map_header(5);
      w.text("nav_type"), w.integer(i == 0 ? 1 : 512);
      w.text("ident"), w.text(i == 0 ? "EDDH" : "DH232");
      w.text("altitude_ft"), w.integer(i == 0 ? 53 : 3'000);
      w.text("latitude_deg"), w.value(53.63);
      w.text("longitude_deg"), w.value(9.99);
    }
    w.text("active_index"), w.integer(1);
  });

  save(dir, "hello.bin", hello);
  save(dir, "ping.bin", ping);
  save(dir, "navigator_plan.bin", plan);
  save(dir, "state_small.bin", avrel::ipc::test::plugin_state_frame(avrel::ipc::test::sample_state(2)));
  // The session feeds whatever one read brought: several frames back to back.
  Bytes session = hello;
  session.insert(session.end(), ping.begin(), ping.end());
  session.insert(session.end(), ptt.begin(), ptt.end());
  save(dir, "session.bin", session);
  return 0;
}
