// Fuzzes the text handling of answers, whose slot values can carry words
// heard from the pilot: capitalisation, clause joining, the station
// introduction and the already-advised split; and the traffic proximity
// filter with arbitrary positions, altitudes and speeds.
//
// Input: bytes 0..47 are six doubles and one int32 for the traffic filter
// (shorter inputs skip it); the rest is split at 0x00 bytes into answer text,
// clause and callsign.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <avrel/core/voice/introduction.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/core/voice/traffic_filter.hpp>
#include <avrel/phraseology/catalog.hpp>

namespace {

// Builds the answer-text and traffic inputs from one byte string and drives the voice pipeline
// with them. The catalogue is loaded once, on first use, from two template files written to a
// temporary folder, and every later run shares it, so its cost is not paid per input. Each run
// first tries the traffic filter, then cuts the remaining bytes into texts that serve both the
// direct text calls and the rendering services. Only the traffic distance is checked; the text
// results are discarded, so those calls are tested for faults alone.
const avrel::phraseology::Catalog& render_fuzz_catalog() {
  static const avrel::phraseology::Catalog catalog = [] {
    namespace fs = std::filesystem;
    // The process id keeps fuzzers running side by side from writing to or deleting each other's
    // templates.
    const fs::path dir = fs::temp_directory_path() / ("fuzz-render-text-" + std::to_string(::getpid()));
    fs::create_directories(dir / "_base" / "en");
    const auto write = [&](std::string_view id, std::string_view tpl) {
      // The stream is a temporary, so the file is flushed and closed when this statement ends,
      // before load_dir reads it.
      std::ofstream(dir / "_base" / "en" / (std::string(id) + ".toml"))
          << "id = \"" << id << "\"\nstandard = \"ICAO\"\nlanguage = \"en\"\nregion = \"_base\"\nsource = \"fuzz\"\n"
          << "template = \"" << tpl << "\"\n";
    };
    write("station-introduction", "{callsign}, {station}{~ if greeting }, {greeting}{~ endif }.");
    write("already-advised", "{callsign}, already advised, {previous}");
    avrel::phraseology::Catalog loaded;
    (void)loaded.load_dir(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return loaded;
  }();
  return catalog;
}

// Copies the bytes because data + 8 and the like need not be aligned for a double; any bit pattern
// can result, NaN and infinities included.
double render_fuzz_double(const std::uint8_t* data) {
  double v = 0.0;
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::core;
  std::size_t offset = 0;
  if (size >= 52) {
    traffic::OwnAircraft own{render_fuzz_double(data), render_fuzz_double(data + 8), render_fuzz_double(data + 16),
                             std::nullopt};
    traffic::TrafficAircraft aircraft;
    aircraft.identifier = "fuzz";
    aircraft.latitude_deg = render_fuzz_double(data + 24);
    aircraft.longitude_deg = render_fuzz_double(data + 32);
    aircraft.ground_speed_kt = render_fuzz_double(data + 40);
    std::int32_t altitude = 0;
    std::memcpy(&altitude, data + 48, sizeof altitude);
    aircraft.altitude_baro_ft = altitude;
    aircraft.on_ground = (altitude & 1) != 0;
    // The altitude's bits also choose the flags: 259330 is even, so airborne, has bit 1 set, and
    // shifted right by 8 gives a QNH of 1013.
    if ((altitude & 2) != 0) own.qnh_hpa = static_cast<std::uint16_t>(altitude >> 8);
    const auto target = traffic::nearby_target(
        own, aircraft, [](std::string_view id, auto, auto, bool) { return std::optional<std::string>(id); });
    // Negating the whole range test makes a NaN distance trap as well.
    if (target && !(target->distance_nm >= 0.0 && target->distance_nm <= traffic::kAirborneRadiusNm)) __builtin_trap();
    offset = 52;
  }

  const std::string_view rest(reinterpret_cast<const char*>(data) + offset, size - offset);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find('\0', start);
    parts.push_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // The third piece also ends at a zero byte, and whatever follows it is dropped.
    if (end == std::string_view::npos || parts.size() == 3) break;
    start = end + 1;
  }
  // Pads missing pieces with empty views so the indexing below is valid: "ab", zero, "c" leaves
  // the callsign empty.
  parts.resize(3);
  const std::string text(parts[0]);
  const std::string clause(parts[1]);
  const std::string callsign(parts[2]);

  (void)pipeline::capitalise_first(text);
  (void)pipeline::join_clause(text, clause, callsign);

  VariantDraws draws(size);
  RenderServices services;
  services.catalog = &render_fuzz_catalog();
  services.draws = &draws;
  services.recent_exchanges = [&] { return std::vector<Exchange>{{"pilot", text}}; };
  avrel::atc::ControllerResponse decision;
  decision.template_id = "taxi";
  decision.station = clause;
  decision.slots = {{"callsign", callsign}};
  Ambience ambience;
  ambience.first_contact = true;
  ambience.greet = !callsign.empty();
  // Taking these from the size keeps them in 0..5 and 0..2; a 52-byte input gives 4 and 1.
  ambience.part_of_day = static_cast<std::uint8_t>(size % 6);
  ambience.traffic_bucket = static_cast<std::uint8_t>(size % 3);
  (void)pipeline::introduce_station(services, text, decision, ambience, "en");
  (void)pipeline::already_advised(services, text, "en", decision.template_id);
  return 0;
}
