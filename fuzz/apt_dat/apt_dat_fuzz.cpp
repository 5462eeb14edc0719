// Arbitrary bytes through the apt.dat readers. Every block the scan reports
// must lie inside the input and read back to an aerodrome with the same ident;
// the counters must agree with what the sink saw; the taxi graph, position and
// runway wind built from what was read must not fail either. The index's
// summary scan must agree with the careful scan on every input.

#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/navdata/runway_wind.hpp>
#include <avrel/navdata/taxi.hpp>
#include <avrel/navdata/text.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::navdata;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the buffer size, so lines often straddle it.
  const std::size_t buffer = size == 0 ? 64 : 64 + static_cast<std::size_t>(data[0]) * 7;

  MemoryReader reader(bytes);
  std::uint64_t sunk = 0;
  std::vector<std::tuple<AptSummary, std::uint64_t, std::uint64_t>> careful;
  auto stats = scan_apt_file(
      reader,
      [&](AptAirport&& a, std::uint64_t offset, std::uint64_t length) {
        ++sunk;
        careful.emplace_back(summarise_apt_airport(a), offset, length);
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

  std::vector<char> scan_buffer(buffer);
  for (const bool wide : {true, false}) {
    std::vector<std::tuple<AptSummary, std::uint64_t, std::uint64_t>> summaries;
    MemoryReader again(bytes);
    auto summary_stats = scan_apt_summaries(
        again,
        [&](AptSummary&& s, std::uint64_t offset, std::uint64_t length) {
          summaries.emplace_back(std::move(s), offset, length);
        },
        std::span<char>(scan_buffer), wide);
    // Compared bit for bit: the reference point is the same arithmetic on the same numbers.
    auto same = [](const std::tuple<AptSummary, std::uint64_t, std::uint64_t>& x,
                   const std::tuple<AptSummary, std::uint64_t, std::uint64_t>& y) {
      const AptSummary& a = std::get<0>(x);
      const AptSummary& b = std::get<0>(y);
      const bool refs = a.reference.has_value() == b.reference.has_value() &&
                        (!a.reference || std::memcmp(&*a.reference, &*b.reference, sizeof(LatLon)) == 0);
      return refs && a.ident == b.ident && a.name == b.name && a.kind == b.kind && a.taxi_nodes == b.taxi_nodes &&
             a.taxi_edges == b.taxi_edges && a.has_tower_frequency == b.has_tower_frequency &&
             std::get<1>(x) == std::get<1>(y) && std::get<2>(x) == std::get<2>(y);
    };
    if (!summary_stats || summaries.size() != careful.size() || summary_stats->lines != stats->lines ||
        summary_stats->airports != stats->airports || summary_stats->bad_rows != stats->bad_rows ||
        summary_stats->bad_row_samples != stats->bad_row_samples) {
      std::abort();
    }
    for (std::size_t i = 0; i < careful.size(); ++i) {
      if (!same(careful[i], summaries[i])) {
        std::abort();
      }
    }
  }
  return 0;
}
