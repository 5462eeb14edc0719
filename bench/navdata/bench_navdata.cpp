// The real apt.dat (the default airports of the real-data X-Plane root):
//  - the index build (one scan of the file) beside a plain read() of the same
//    file into a 1 MiB buffer, each from the page cache; goal: within 3x. The
//    scan that builds every record (what a block read does) is shown beside
//    them. On a shared machine the scan and the read are judged on
//    back-to-back pairs (bench/support/pairs.hpp), in processor time
//    (everything here runs on one thread; waiting for a processor is no part
//    of it), beside the fastest of each one's repetitions, and the load
//    average is printed with the figures;
//  - the resident memory the built index keeps, against the file's size;
//    goal: under 10 %;
//  - one taxi-route search on the largest real taxi network; goal: under 1 ms.
// The real-data folder comes from AVREL_REALDATA, else ../shared/realdata
// beside the source tree.
//
// The shipped file holds few aerodromes per byte, which hides the cost of
// the rows that only aerodromes have. When a full-size world apt.dat is on
// the machine (AVREL_FULL_APT_DAT, else FlightGear's from Debian's
// flightgear-data-base, 106 MB unpacked), the same two figures are also
// taken on it as the optional peer; it is unpacked once into the temporary
// folder. CI does not install that package.
//
// `bench_navdata --scan-once` builds the index of the largest apt.dat once
// and prints what it found, nothing else: a fixed amount of work for counting
// instructions (valgrind --tool=callgrind --toggle-collect='*AirportIndex::build*'),
// which, unlike the times, do not depend on the machine's load.
// `bench_navdata --scan-once full` does the same on the full-size peer.
// `bench_navdata --alternate N` runs the raw read and the index build one
// after the other N times on this thread and prints the fastest processor
// time of each (on each file): on a busy machine both then meet the same
// moments of load.

#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/taxi.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "../support/full_world.hpp"
#include "../support/pairs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace avrel::navdata;

std::optional<fs::path> realdata_root() {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("AVREL_REALDATA"); env != nullptr && *env != '\0') {
    candidates.push_back(fs::path(env) / "xplane");
    candidates.push_back(fs::path(env));
  }
  const char* source = std::getenv("AVREL_SOURCE_DIR");
  candidates.push_back(fs::path(source != nullptr ? source : AVREL_DEFAULT_SOURCE_DIR) / ".." / "shared" /
                       "realdata" / "xplane");
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::exists(c / "Custom Scenery" / "scenery_packs.ini", ec)) {
      return c;
    }
  }
  return std::nullopt;
}

fs::path g_apt_dat;
std::vector<SceneryEntry> g_scenery;
fs::path g_full_apt_dat;  // empty without the full-size peer
std::vector<SceneryEntry> g_full_scenery;

using avrel::bench::full_size_apt_dat;

std::size_t raw_read(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  static const auto buffer = std::make_unique<char[]>(SCAN_BUFFER_BYTES);
  std::size_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), SCAN_BUFFER_BYTES);
    if (n <= 0) {
      break;
    }
    benchmark::DoNotOptimize(buffer.get()[0]);
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

void raw_read_of(benchmark::State& st, const fs::path& path) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    bytes = raw_read(path);
    benchmark::DoNotOptimize(bytes);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
}

void raw_read_apt_dat(benchmark::State& st) { raw_read_of(st, g_apt_dat); }

void careful_scan_apt_dat(benchmark::State& st) {
  static const auto buffer = std::make_unique<char[]>(SCAN_BUFFER_BYTES);
  for (auto _ : st) {
    auto reader = FileReader::open(g_apt_dat);
    if (!reader) {
      st.SkipWithError("the file did not open");
      break;
    }
    std::size_t airports = 0;
    auto stats = scan_apt_file(*reader, [&](AptAirport&&, std::uint64_t, std::uint64_t) { ++airports; },
                               std::span<char>(buffer.get(), SCAN_BUFFER_BYTES));
    benchmark::DoNotOptimize(stats);
    benchmark::DoNotOptimize(airports);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(g_apt_dat)));
}

void index_scan_of(benchmark::State& st, const std::vector<SceneryEntry>& scenery, const fs::path& path) {
  for (auto _ : st) {
    auto index = AirportIndex::build(scenery);
    if (!index) {
      st.SkipWithError("the index build failed");
      break;
    }
    benchmark::DoNotOptimize(index->entries.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}

void index_scan_apt_dat(benchmark::State& st) { index_scan_of(st, g_scenery, g_apt_dat); }

struct Network {
  std::string ident;
  AptAirport airport;
  taxi::TaxiGraph graph;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // stand -> runway end, all routable
};
std::optional<Network> g_network;

void taxi_route_largest_network(benchmark::State& st) {
  const Network& n = *g_network;
  std::size_t i = 0;
  for (auto _ : st) {
    const auto& [from, to] = n.pairs[i++ % n.pairs.size()];
    taxi::TaxiConstraints c;
    auto r = taxi::route(n.graph, from, to, c);
    benchmark::DoNotOptimize(r);
  }
}

double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// The search for the aerodromes around the aircraft (the controller's pick,
// 5 NM, on every sample) on the full world, beside the walk over every entry
// it replaced; the positions are a spread of the world's aerodromes, a little
// off each.
std::optional<AirportIndex> g_full_index;
std::vector<LatLon> g_probes;

void nearest_full_world(benchmark::State& st) {
  std::size_t k = 0;
  for (auto _ : st) {
    const LatLon& p = g_probes[k++ % g_probes.size()];
    benchmark::DoNotOptimize(g_full_index->nearest(p.lat, p.lon, 5.0, 12));
  }
}

void walk_full_world(benchmark::State& st) {
  std::size_t k = 0;
  for (auto _ : st) {
    const LatLon& p = g_probes[k++ % g_probes.size()];
    const DistanceFloor floor(p.lat, p.lon);
    const double beyond = DistanceFloor::term_beyond(5.0 * METRES_PER_NM);
    std::vector<NearbyAirport> out;
    for (const AirportIndexEntry& e : g_full_index->entries) {
      if (!e.reference || floor.term(e.reference->lat, e.reference->lon) > beyond) continue;
      const double d = distance_nm(p.lat, p.lon, e.reference->lat, e.reference->lon);
      if (d <= 5.0) out.push_back(NearbyAirport{&e, d});
    }
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(raw_read_apt_dat)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(index_scan_apt_dat)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(careful_scan_apt_dat)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(taxi_route_largest_network)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ComputeStatistics("min", fastest);

class KeepTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        mins_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        singles_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> time_of(const std::string& name) const {
    if (const auto it = mins_.find(name); it != mins_.end()) {
      return it->second;
    }
    if (const auto it = medians_.find(name); it != medians_.end()) {
      return it->second;
    }
    if (const auto it = singles_.find(name); it != singles_.end()) {
      return it->second;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, double> mins_;
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What the entries hold on the heap: the vector and every text outside the
// small-string buffer.
std::size_t accounted_bytes(const AirportIndex& index) {
  std::size_t bytes = index.entries.capacity() * sizeof(AirportIndexEntry) +
                      index.files.capacity() * sizeof(AirportIndexFile);
  for (const AirportIndexEntry& e : index.entries) {
    bytes += e.ident.capacity() > 15 ? e.ident.capacity() + 1 : 0;
    bytes += e.name.capacity() > 15 ? e.name.capacity() + 1 : 0;
  }
  return bytes;
}

bool prepare_network(const AirportIndex& index) {
  const AirportIndexEntry* best = nullptr;
  std::size_t best_nodes = 0;
  for (const AirportIndexEntry& e : index.entries) {
    if (!e.has_taxi_network) {
      continue;
    }
    auto a = index.read_block(e);
    if (a && *a && (*a)->taxi_nodes.size() > best_nodes) {
      best_nodes = (*a)->taxi_nodes.size();
      best = &e;
    }
  }
  if (best == nullptr) {
    return false;
  }
  Network n;
  n.ident = best->ident;
  n.airport = std::move(**index.read_block(*best));
  n.graph = taxi::build_graph(n.airport);
  for (const AptStartLocation& s : n.airport.start_locations) {
    const auto from = taxi::nearest_node(n.graph, s.lat, s.lon);
    for (const AptRunway& r : n.airport.runways) {
      for (const AptRunwayEnd& end : r.ends) {
        const auto to = taxi::nearest_node(n.graph, end.lat, end.lon);
        if (from && to && taxi::route(n.graph, from->node, to->node, {})) {
          n.pairs.emplace_back(from->node, to->node);
        }
      }
    }
  }
  if (n.pairs.empty()) {
    return false;
  }
  g_network = std::move(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool scan_once = argc > 1 && std::string_view(argv[1]) == "--scan-once";
  const bool scan_full = scan_once && argc > 2 && std::string_view(argv[2]) == "full";
  int alternate = 0;
  if (argc > 2 && std::string_view(argv[1]) == "--alternate") {
    alternate = std::max(1, std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  } else if (scan_once) {
    argc -= scan_full ? 2 : 1;
    argv += scan_full ? 2 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const auto root = realdata_root();
  if (!root) {
    std::fprintf(stderr, "the real-data X-Plane root was not found; set AVREL_REALDATA\n");
    return 1;
  }
  const auto list = apt_dat_files(*root);
  if (!list) {
    std::fprintf(stderr, "%s\n", list.error().message.c_str());
    return 1;
  }
  // The largest enabled apt.dat alone, so the scan and the read see the same bytes.
  std::uintmax_t largest = 0;
  for (const SceneryEntry& e : *list) {
    if (!e.disabled && e.apt_dat && fs::file_size(*e.apt_dat) > largest) {
      largest = fs::file_size(*e.apt_dat);
      g_apt_dat = *e.apt_dat;
    }
  }
  g_scenery = {SceneryEntry{"bench", g_apt_dat, false, false}};
  const std::size_t file_bytes = static_cast<std::size_t>(largest);
  if (const auto full = full_size_apt_dat()) {
    g_full_apt_dat = *full;
    g_full_scenery = {SceneryEntry{"bench-full", g_full_apt_dat, false, false}};
  }
  if (alternate > 0) {
    const auto thread_us = [] {
      timespec t{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
    };
    const auto alternate_on = [&](const char* what, const fs::path& path, const std::vector<SceneryEntry>& scenery) {
      double best_raw = std::numeric_limits<double>::infinity();
      double best_scan = best_raw;
      for (int i = 0; i < alternate; ++i) {
        const double t0 = thread_us();
        benchmark::DoNotOptimize(raw_read(path));
        const double t1 = thread_us();
        auto built = AirportIndex::build(scenery);
        const double t2 = thread_us();
        if (!built) {
          std::fprintf(stderr, "%s\n", built.error().message.c_str());
          return false;
        }
        best_raw = std::min(best_raw, t1 - t0);
        best_scan = std::min(best_scan, t2 - t1);
      }
      std::string load;
      std::ifstream("/proc/loadavg") >> load;
      fmt::print("{}: fastest of {} alternating runs (load average {}): index scan {:.0f} us beside raw read {:.0f} "
                 "us: {:.2f}x (goal: within 3x)\n",
                 what, alternate, load, best_scan, best_raw, best_scan / best_raw);
      return true;
    };
    if (!alternate_on("shipped apt.dat", g_apt_dat, g_scenery)) {
      return 1;
    }
    if (!g_full_apt_dat.empty() && !alternate_on("full-size apt.dat", g_full_apt_dat, g_full_scenery)) {
      return 1;
    }
    return 0;
  }
  if (scan_once) {
    if (scan_full && g_full_apt_dat.empty()) {
      std::fprintf(stderr, "no full-size apt.dat on this machine (install flightgear-data-base or set AVREL_FULL_APT_DAT)\n");
      return 1;
    }
    const fs::path& path = scan_full ? g_full_apt_dat : g_apt_dat;
    auto once = AirportIndex::build(scan_full ? g_full_scenery : g_scenery);
    if (!once) {
      std::fprintf(stderr, "%s\n", once.error().message.c_str());
      return 1;
    }
    fmt::print("{}: {} bytes, {} lines, {} aerodromes indexed, {} bad rows\n", path.string(), fs::file_size(path),
               once->stats.lines, once->entries.size(), once->stats.bad_rows);
    return 0;
  }

  // Memory first. One build beforehand brings the file into the page cache and
  // the scan's code pages into memory, so neither is counted as the index's.
  (void)raw_read(g_apt_dat);
  (void)AirportIndex::build(g_scenery);
  ::malloc_trim(0);
  const std::size_t before = resident_bytes();
  auto index = AirportIndex::build(g_scenery);
  if (!index) {
    std::fprintf(stderr, "%s\n", index.error().message.c_str());
    return 1;
  }
  ::malloc_trim(0);  // give back what the scan only borrowed
  const std::size_t after = resident_bytes();
  const std::size_t kept = after > before ? after - before : 0;
  const std::size_t accounted = accounted_bytes(*index);
  fmt::print("apt.dat: {} ({} bytes, {} aerodromes indexed)\n", g_apt_dat.string(), file_bytes,
             index->entries.size());

  // The whole list for the taxi network (the custom pack has none).
  auto full = AirportIndex::build(*list);
  if (!full || !prepare_network(*full)) {
    std::fprintf(stderr, "no real taxi network to route on\n");
    return 1;
  }
  fmt::print("largest taxi network: {} ({} nodes, {} directed edges, {} stand-to-runway routes)\n",
             g_network->ident, g_network->graph.nodes.size(), g_network->graph.edges.size(),
             g_network->pairs.size());

  if (!g_full_apt_dat.empty()) {
    fmt::print("full-size apt.dat: {} ({} bytes)\n", g_full_apt_dat.string(), fs::file_size(g_full_apt_dat));
    benchmark::RegisterBenchmark("raw_read_full_apt_dat", [](benchmark::State& st) { raw_read_of(st, g_full_apt_dat); })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(7)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark("index_scan_full_apt_dat",
                                 [](benchmark::State& st) { index_scan_of(st, g_full_scenery, g_full_apt_dat); })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(7)
        ->ComputeStatistics("min", fastest);
    auto world = AirportIndex::build(g_full_scenery);
    if (!world) {
      std::fprintf(stderr, "%s\n", world.error().message.c_str());
      return 1;
    }
    g_full_index = std::move(*world);
    for (std::size_t i = 0; i < g_full_index->entries.size(); i += 97) {
      if (const auto& r = g_full_index->entries[i].reference) g_probes.push_back(LatLon{r->lat + 0.03, r->lon - 0.02});
    }
    benchmark::RegisterBenchmark("nearest_full_world", nearest_full_world)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(7)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark("walk_full_world", walk_full_world)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3)
        ->ComputeStatistics("min", fastest);
  }

  KeepTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::string load;
  std::ifstream("/proc/loadavg") >> load;
  fmt::print("\nfigures beside their peers and goals (load average {} on {} processors)\n", load,
             ::sysconf(_SC_NPROCESSORS_ONLN));
  // Every goal prints its verdict; a miss makes the program fail.
  bool missed = false;
  const auto verdict = [&missed](bool met) {
    missed = missed || !met;
    return met ? "met" : "MISSED";
  };
  const auto raw = reporter.time_of("raw_read_apt_dat");
  const auto scan = reporter.time_of("index_scan_apt_dat");
  const auto careful = reporter.time_of("careful_scan_apt_dat");
  // The scan beside the read is judged on back-to-back pairs of the two, in
  // processor time: the fastest of each side's repetitions met different
  // moments of load.
  const auto scan_beside_read = [](const std::vector<SceneryEntry>& scenery, const fs::path& path) {
    return avrel::bench::paired(
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(AirportIndex::build(scenery));
        },
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(raw_read(path));
        });
  };
  if (raw && scan && *raw > 0) {
    const auto p = scan_beside_read(g_scenery, g_apt_dat);
    fmt::print("  index scan {:.0f} us beside raw read {:.0f} us: {:.2f}x ({}; the fastest repetitions {:.2f}x; goal: "
               "within 3x): {}\n",
               p.a_ns / 1e3, p.b_ns / 1e3, p.ratio, avrel::bench::pairs_note(p), *scan / *raw, verdict(p.ratio <= 3.0));
  }
  const auto full_raw = reporter.time_of("raw_read_full_apt_dat");
  const auto full_scan = reporter.time_of("index_scan_full_apt_dat");
  if (full_raw && full_scan && *full_raw > 0) {
    const auto p = scan_beside_read(g_full_scenery, g_full_apt_dat);
    fmt::print("  full-size apt.dat: index scan {:.0f} us beside raw read {:.0f} us: {:.2f}x ({}; the fastest "
               "repetitions {:.2f}x; goal: within 3x): {}\n",
               p.a_ns / 1e3, p.b_ns / 1e3, p.ratio, avrel::bench::pairs_note(p), *full_scan / *full_raw,
               verdict(p.ratio <= 3.0));
  } else if (g_full_apt_dat.empty()) {
    fmt::print("  (no full-size apt.dat on this machine: install flightgear-data-base for that peer)\n");
  }
  if (const auto near = reporter.time_of("nearest_full_world")) {
    const auto walk = reporter.time_of("walk_full_world");
    fmt::print("  full-size apt.dat: aerodromes within 5 NM {:.3f} us beside the walk over every entry {:.1f} us "
               "(goal: under 1 us): {}\n",
               *near, walk.value_or(0.0), verdict(*near < 1.0));
  }
  if (raw && careful && *raw > 0) {
    fmt::print("  (the scan that builds every record: {:.0f} us, {:.2f}x)\n", *careful, *careful / *raw);
  }
  const double resident_share = 100.0 * static_cast<double>(std::max(kept, accounted)) / static_cast<double>(file_bytes);
  fmt::print("  index resident after the scan {:.1f} KiB ({:.1f} KiB accounted) beside the file's {:.1f} KiB: "
             "{:.2f} % (goal: under 10 %): {}\n",
             static_cast<double>(kept) / 1024.0, static_cast<double>(accounted) / 1024.0,
             static_cast<double>(file_bytes) / 1024.0, resident_share, verdict(resident_share < 10.0));
  if (const auto route = reporter.time_of("taxi_route_largest_network")) {
    fmt::print("  taxi route on {}: {:.1f} us per route (goal: under 1000 us): {}\n", g_network->ident, *route,
               verdict(*route < 1000.0));
  }
  return missed ? 1 : 0;
}
