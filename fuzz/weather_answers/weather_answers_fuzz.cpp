// One input fed to every reader of weather-service answers: the METAR and
// TAF row readers, the time reader over every value of the body, the ident
// rules over its lines, and the cached TAF record, which must read back
// what it wrote.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/world/aviationweather.hpp"

namespace {

namespace json = avrel::common::json;
namespace world = avrel::world;

void times_of(const json::Value& v, int depth) {
  (void)world::json_unix_seconds(v);
  if (depth > 8) return;
  if (v.is_array()) {
    for (const auto& e : v.as_array()) times_of(e, depth + 1);
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.as_object()) times_of(e, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const auto& [station, metar] : world::parse_metars(body, "fuzz")) {
    if (station.size() < 3) std::abort();
  }
  for (const auto& taf : world::parse_tafs(body, "fuzz")) {
    if (taf.station.empty() || taf.raw.empty()) std::abort();
    json::Writer w;
    world::write_taf(w, taf);
    const std::string text = w.take();
    json::Reader r(text);
    auto back = world::read_taf(r);
    if (!back || !(*back == taf)) std::abort();
  }
  if (auto v = json::parse(body)) times_of(*v, 0);

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '\n') {
      lines.emplace_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const auto& ident : world::normalise_idents(lines)) {
    if (ident.size() < 3 || ident.size() > 4) std::abort();
  }
  json::Reader cached(body);
  world::Taf t;
  (void)world::TafRule::text(cached, t);
  return 0;
}
