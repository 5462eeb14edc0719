// Arbitrary bytes through the apt.dat readers. Every block the scan reports
// must lie inside the input and read back to an aerodrome with the same ident;
// the counters must agree with what the sink saw; the taxi graph, position and
// runway wind built from what was read must not fail either.

#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/navdata/runway_wind.hpp>
#include <avrel/navdata/taxi.hpp>
#include <avrel/navdata/text.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::navdata;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the buffer size, so lines often straddle it.
  const std::size_t buffer = size == 0 ? 64 : 64 + static_cast<std::size_t>(data[0]) * 7;

  MemoryReader reader(bytes);
  std::uint64_t sunk = 0;
  auto stats = scan_apt_file(
      reader,
      [&](AptAirport&& a, std::uint64_t offset, std::uint64_t length) {
        ++sunk;
        if (offset > size || length > size - offset || !text::is_valid_utf8(a.ident) ||
            !text::is_valid_utf8(a.name)) {
          std::abort();
        }
        MemoryReader at(bytes.substr(static_cast<std::size_t>(offset)));
        LimitedReader limited(at, length);
        auto block = read_apt_block(limited, buffer);
        if (!block || !block->airport || block->airport->ident != a.ident ||
            block->airport->runways.size() != a.runways.size() ||
            block->airport->taxi_edges.size() != a.taxi_edges.size()) {
          std::abort();
        }
        for (const AptFrequency& f : a.frequencies) {
          if (f.khz < 100000 || f.khz > 400000) {
            std::abort();
          }
        }
        const taxi::TaxiGraph g = taxi::build_graph(a);
        if (!g.nodes.empty()) {
          const auto snap = taxi::nearest_node(g, g.nodes[0].lat, g.nodes[0].lon);
          if (snap) {
            (void)taxi::route(g, 0, snap->node, {});
            (void)taxi::route(g, snap->node, static_cast<std::uint32_t>(g.nodes.size() - 1), {{"09"}, 2});
          }
        }
        if (const auto ref = airport_reference_point(a)) {
          (void)position::locate(a, &g, ref->lat, ref->lon);
        }
        (void)runway_ends_for_wind(a, 270, 10, 900);
      },
      buffer);
  if (!stats || stats->airports != sunk || stats->bad_row_samples.size() > AptScanStats::MAX_SAMPLES ||
      stats->bad_row_samples.size() > stats->bad_rows) {
    std::abort();
  }
  return 0;
}
