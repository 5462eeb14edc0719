// One radio-directory rebuild where the real data is densest: the point (an
// aerodrome of the real-data scenery) with the most scenery and gazetteer
// aerodromes within 60 NM. Shown beside the goal (20 ms; the sample period is
// 200 ms) and beside the reuse the cache gives between rebuilds.
//   - cold: every towered aerodrome's record read from apt.dat, as when the
//     responder's aerodrome cache does not hold it;
//   - warm: the records already in memory (the cache holds them);
//   - reuse: the cached directory handed back within 3 NM and 120 s.
// The real-data folder comes from AVREL_REALDATA, else ../shared/realdata
// beside the source tree; the gazetteer from data/assets/gazetteer.

#include <avrel/common/clock.hpp>
#include <avrel/core/responder/directory.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/navaids.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include "../support/verdict.hpp"

namespace {

namespace fs = std::filesystem;
namespace nav = avrel::navdata;
namespace dir = avrel::core::responder::directory;

// Tries the folder named by the environment first, with and without an xplane subfolder, then the
// default beside the source tree. The first one holding scenery_packs.ini wins; nullopt means none
// did.
std::optional<fs::path> realdata_root() {
  std::vector<fs::path> candidates;
  // A variable set to an empty string is treated like an unset one; otherwise its candidates would
  // be relative to the working directory.
  if (const char* env = std::getenv("AVREL_REALDATA"); env != nullptr && *env != '\0') {
    candidates.push_back(fs::path(env) / "xplane");
    candidates.push_back(fs::path(env));
  }
  candidates.push_back(fs::path(AVREL_DEFAULT_SOURCE_DIR) / ".." / "shared" / "realdata" / "xplane");
  for (const fs::path& c : candidates) {
    std::error_code ec;
    // With the error code overload a folder that can't be read counts as absent and the next
    // candidate is tried, instead of an exception ending the program.
    if (fs::exists(c / "Custom Scenery" / "scenery_packs.ini", ec)) {
      return c;
    }
  }
  return std::nullopt;
}

// Filled once in main before the benchmarks run and only read by them. The worlds it hands out
// point into it, so it must outlive them and stay at the same address.
struct Fixture {
  nav::AirportIndex index;
  nav::gazetteer::Gazetteer gazetteer;
  nav::NavigationLists lists;
  std::map<std::string, nav::AptAirport> records;
  nav::LatLon densest{};
  std::string densest_ident;
  std::size_t densest_count = 0;

  // Gives the world a directory is built from. The warm and cold worlds differ only in
  // aerodrome_record: set, it answers from records; left empty, there is no record in memory to
  // use.
  dir::DirectoryWorld world(bool warm) const {
    dir::DirectoryWorld w;
    w.index = &index;
    w.gazetteer = &gazetteer;
    w.localisers = lists.localisers;
    w.navaids = lists.navaids;
    if (warm) {
      w.aerodrome_record = [this](std::string_view ident) -> std::optional<nav::AptAirport> {
        // The key is turned into a std::string because this map has no lookup by string_view. A
        // hit returns a copy of the record, so the warm figure includes that copying.
        const auto it = records.find(std::string(ident));
        return it == records.end() ? std::nullopt : std::optional(it->second);
      };
    }
    return w;
  }
};

// Benchmark functions receive only their State, so the fixture reaches them through this pointer.
// main must set it before running them, as they use it without a test.
Fixture* g_fixture = nullptr;

void BM_RebuildCold(benchmark::State& state) {
  // Made before the loop, so that only build_directory is timed.
  const dir::DirectoryWorld world = g_fixture->world(false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dir::build_directory(world, g_fixture->densest));
  }
}
BENCHMARK(BM_RebuildCold)->Unit(benchmark::kMillisecond);

void BM_RebuildWarm(benchmark::State& state) {
  const dir::DirectoryWorld world = g_fixture->world(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dir::build_directory(world, g_fixture->densest));
  }
}
BENCHMARK(BM_RebuildWarm)->Unit(benchmark::kMillisecond);

void BM_Reuse(benchmark::State& state) {
  const dir::DirectoryWorld world = g_fixture->world(true);
  // This clock moves only when told to, so the cached directory does not age during the run and
  // the time limit on reuse is never reached.
  avrel::common::ManualClock clock;
  dir::DirectoryCache cache(clock);
  (void)cache.rebuild(world, g_fixture->densest);
  // 0.01 degrees of latitude is about 0.6 NM: a changed position, yet well inside the 3 NM within
  // which the directory is reused.
  const nav::LatLon moved{g_fixture->densest.lat + 0.01, g_fixture->densest.lon};
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.rebuild(world, moved));
  }
}
BENCHMARK(BM_Reuse)->Unit(benchmark::kMicrosecond);

// Keeps the mean real time per iteration of each run, to print beside the goal.
class KeepTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions the library also reports aggregates such as the mean; these are left out
      // so that only real runs count.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // The accumulated time is the total in seconds, whatever unit the benchmark displays: 0.5
        // s over 100 iterations gives 5 ms.
        const double ms = r.real_accumulated_time * 1e3 / static_cast<double>(r.iterations);
        auto& best = times[r.benchmark_name()];
        // A new map entry starts at 0.0, which here means no time yet. Repetitions of 5, 4 and 6
        // ms leave 4.
        best = best == 0.0 ? ms : std::min(best, ms);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // fastest repetition, ms
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv, so whatever is left afterwards can be reported as
  // unrecognised.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const auto root = realdata_root();
  if (!root) {
    std::fprintf(stderr, "the real-data X-Plane root was not found; set AVREL_REALDATA\n");
    return 1;
  }
  const auto scenery = nav::apt_dat_files(*root);
  if (!scenery) {
    std::fprintf(stderr, "%s\n", scenery.error().message.c_str());
    return 1;
  }
  auto index = nav::AirportIndex::build(*scenery);
  if (!index) {
    std::fprintf(stderr, "%s\n", index.error().message.c_str());
    return 1;
  }
  // Static, so that g_fixture and the pointers in the worlds stay valid until the program ends.
  static Fixture fixture;
  fixture.index = std::move(*index);
  fixture.gazetteer = nav::gazetteer::Gazetteer::load(fs::path(AVREL_DEFAULT_SOURCE_DIR) / "data" / "assets" / "gazetteer");
  fixture.lists = nav::load_navigation_lists(*root);
  for (const nav::AirportIndexEntry& e : fixture.index.entries) {
    if (!e.reference) {
      continue;
    }
    // The scenery search is capped at MAX_SCENERY_CANDIDATES, the gazetteer search below is given
    // no cap, and the two sizes are added.
    std::size_t count = fixture.index.nearest(e.reference->lat, e.reference->lon, dir::SEARCH_RADIUS_NM,
                                              dir::MAX_SCENERY_CANDIDATES)
                            .size();
    count += fixture.gazetteer.nearest(e.reference->lat, e.reference->lon, dir::SEARCH_RADIUS_NM).size();
    // A strict comparison, so the first of several equally dense points is kept.
    if (count > fixture.densest_count) {
      fixture.densest_count = count;
      fixture.densest = *e.reference;
      fixture.densest_ident = e.ident;
    }
    // Loaded wherever the aerodrome lies, because the densest point is known only when the loop
    // ends. The test is double: the read must succeed and must also have found a record.
    if (e.has_tower_frequency) {
      if (auto record = fixture.index.load_airport(e.ident); record && *record) {
        fixture.records[e.ident] = std::move(**record);
      }
    }
  }
  g_fixture = &fixture;
  avrel::bench::Verdicts verdicts;

  {
    // An untimed build that only supplies the figures for the line describing the area.
    const auto directory = dir::build_directory(fixture.world(true), fixture.densest);
    std::size_t controlled = 0;
    std::size_t aids = 0;
    for (const auto& e : directory->entries) {
      controlled += e.controlled ? 1U : 0U;
      aids += e.aids.size();
    }
    fmt::print("densest area: around {} ({:.4f}, {:.4f}), {} aerodromes within {} NM; directory {} entries, "
               "{} controlled, {} aids; world: {} indexed, {} gazetteer, {} navaids, {} localisers\n",
               fixture.densest_ident, fixture.densest.lat, fixture.densest.lon, fixture.densest_count,
               dir::SEARCH_RADIUS_NM, directory->entries.size(), controlled, aids, fixture.index.entries.size(),
               fixture.gazetteer.airports.size(), fixture.lists.navaids.size(), fixture.lists.localisers.size());
    KeepTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Asked before the lookups below, because operator[] inserts 0.0 for a missing name. A
    // benchmark left out by a filter would otherwise look as if it had run in 0 ms and met the
    // goal.
    const bool have_cold = reporter.times.contains("BM_RebuildCold");
    const bool have_warm = reporter.times.contains("BM_RebuildWarm");
    const double cold = reporter.times["BM_RebuildCold"];
    const double warm = reporter.times["BM_RebuildWarm"];
    const double reuse = reporter.times["BM_Reuse"];
    if (have_cold) {
      fmt::print("rebuild, records read from apt.dat: {:.3f} ms   goal: under 20 ms   {}\n", cold,
                 verdicts.judge(cold < 20.0));
    }
    if (have_warm) {
      fmt::print("rebuild, records cached:            {:.3f} ms   goal: under 20 ms   {}\n", warm,
                 verdicts.judge(warm < 20.0));
    }
    fmt::print("reuse within 3 NM / 120 s:          {:.4f} ms   beside the sample period of 200 ms\n", reuse);
  }
  benchmark::Shutdown();
  return verdicts.exit_code();
}
