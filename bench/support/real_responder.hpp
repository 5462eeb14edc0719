#pragma once
// Benchmark support for the responder's benchmarks: the responder loaded from
// the real X-Plane data, and the median and p99 of single-step times.

#include <avrel/core/responder/responder.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::bench {

class NoResponderSettings final : public core::responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// The real data's X-Plane folder: AVREL_REALDATA, else `default_realdata`.
inline std::filesystem::path real_xplane_root(const char* default_realdata) {
  const char* env = std::getenv("AVREL_REALDATA");
  return std::filesystem::path(env != nullptr ? env : default_realdata) / "xplane";
}

// An X-Plane folder loaded with no settings; empty when it does not load or
// holds no aerodrome (a folder that is not there loads as an empty world,
// and a figure over it would measure nothing). The caller holds the log
// capture (one per process) that keeps the load's lines out of the figures.
inline std::unique_ptr<core::responder::AtcResponder> load_real_responder_at(const std::filesystem::path& root) {
  auto loaded = core::responder::load_navigation_data(root, false, {}, std::make_shared<NoResponderSettings>());
  if (!loaded || !*loaded || (*loaded)->airport_index.entries.empty()) return nullptr;
  return std::move(*loaded);
}

// The real data's X-Plane folder loaded as above.
inline std::unique_ptr<core::responder::AtcResponder> load_real_responder(const char* default_realdata) {
  return load_real_responder_at(real_xplane_root(default_realdata));
}

// The real aerodrome with the most taxi nodes, where the responder's update
// has the most to do; empty ident when none has a network.
struct BusiestAerodrome {
  std::string ident;
  double lat = 0.0;
  double lon = 0.0;
  std::size_t taxi_nodes = 0;
};
inline BusiestAerodrome busiest_aerodrome(const core::responder::AtcResponder& r) {
  BusiestAerodrome out;
  for (const auto& e : r.airport_index.entries) {
    if (!e.has_taxi_network || !e.reference) {
      continue;
    }
    auto a = core::responder::aerodrome_by_ident(r, e.ident);
    if (a && a->taxi_nodes.size() > out.taxi_nodes) {
      out = {e.ident, e.reference->lat, e.reference->lon, a->taxi_nodes.size()};
    }
  }
  return out;
}

// Sorts the single-step times (µs) and reports their median and p99.
inline void report_median_p99(benchmark::State& state, std::vector<double>& us) {
  std::ranges::sort(us);
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}

}  // namespace avrel::bench
