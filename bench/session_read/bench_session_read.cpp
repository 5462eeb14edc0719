// Two comparisons (the sweep's in wall-clock time: its peer runs as a shell
// pipeline, so its processor time would not show):
// - read_record_log (records that borrow from the file's bytes, what the
//   instructor reads) on a 20,000-record session file against reading the
//   same file's bytes raw (goal: within 5x); record::read_records, which
//   gives every text its own string, is shown beside them without a goal;
// - WorldCache::sweep over 20,000 entries in 10 namespaces against
//   `find -printf '%T@ %s\n' | sort -n` on the same tree (goal: no slower).
// The ratios (ours / peer, below 1 means ours is faster) follow the runs.

#include <avrel/common/cache.hpp>
#include <avrel/session/record.hpp>
#include <avrel/session/record_log.hpp>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include "../support/pairs.hpp"
#include "../support/verdict.hpp"

namespace fs = std::filesystem;
namespace record = avrel::session::record;
namespace cache = avrel::common::cache;
using namespace avrel::session;

namespace {

constexpr int RECORDS = 20'000;
constexpr int ENTRIES = 20'000;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "avrel-bench-session-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

const fs::path& session_file() {
  static const fs::path file = [] {
    const fs::path p = work_dir() / "0001700000000-0000002a.jsonl";
    std::string text;
    record::append_encoded(text, SessionStart{"0001700000000-0000002a", 1700000000000, "2.41.0", "en", 42});
    for (int i = 0; i < RECORDS - 2; ++i) {
      const auto at = static_cast<std::uint64_t>(1700000000000 + i * 1000);
      switch (i % 4) {
        case 0:
          record::append_encoded(text, Turn{at, "Rosario Tower", "rosario tower lv-abc ready for departure",
                                            "Rosario Tower, LV-ABC, ready for departure",
                                            "Decision { template_id: \"takeoff-clearance\", slots: [runway 20] }",
                                            "takeoff-clearance", "LV-ABC, wind 200 at 8, runway 20, cleared for take-off.",
                                            i % 3 == 0, 1400});
          break;
        case 1: record::append_encoded(text, Silence{at, "read back what was already stated"}); break;
        case 2:
          record::append_encoded(text, Unprompted{at, "Rosario Ground", "taxi-clearance",
                                                  "LV-XYZ, taxi to runway 20 via Alpha, Bravo."});
          break;
        default: record::append_encoded(text, Instructor{at, "coaching", "what now?", "Read back the runway."});
      }
    }
    record::append_encoded(text, SessionEnd{1700000000000 + RECORDS * 1000ULL, RECORDS / 4});
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return file;
}

void BM_read_records(benchmark::State& st) {
  const fs::path& file = session_file();
  for (auto _ : st) {
    auto recs = record::read_records(file);
    if (recs.size() != RECORDS) st.SkipWithError("record count");
    benchmark::DoNotOptimize(recs);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

void BM_read_record_log(benchmark::State& st) {
  const fs::path& file = session_file();
  for (auto _ : st) {
    auto log = read_record_log(file);
    if (log.records().size() != RECORDS) st.SkipWithError("record count");
    benchmark::DoNotOptimize(log);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

// The file's bytes read raw into one string.
void raw_read_once(const fs::path& file) {
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  benchmark::DoNotOptimize(text);
}

void BM_raw_read(benchmark::State& st) {
  const fs::path& file = session_file();
  for (auto _ : st) raw_read_once(file);
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

const fs::path& cache_root() {
  static const fs::path root = [] {
    const fs::path r = work_dir() / "cache";
    for (int i = 0; i < ENTRIES; ++i) {
      const fs::path p = r / fmt::format("ns{}", i % 10) / fmt::format("{:05}_key.json", i);
      fs::create_directories(p.parent_path());
      std::ofstream(p) << R"({"stored_at_unix_s":1700000000,"value":{"elevation_m":123.4}})";
    }
    return r;
  }();
  return root;
}

// The whole walk with both limits met: every entry is listed and measured.
void BM_sweep(benchmark::State& st) {
  cache::WorldCache c(cache_root());
  for (auto _ : st) benchmark::DoNotOptimize(c.sweep());
}

void BM_find_sort(benchmark::State& st) {
  const std::string cmd = fmt::format("find '{}' -type f -printf '%T@ %s\\n' | sort -n > /dev/null",
                                      cache_root().string());
  for (auto _ : st) {
    if (std::system(cmd.c_str()) != 0) st.SkipWithError("find | sort failed");
  }
}

// On a shared machine the fastest of the repetitions is what is compared, in
// processor time: both reads run on this thread only, and waiting for a
// processor is not part of either.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_read_records)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_read_record_log)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_raw_read)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_sweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_sort)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        min_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Iteration) {
        real_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> real(const std::string& prefix) const {
    if (const auto it = min_.find(prefix); it != min_.end()) return it->second;
    for (const auto& [name, t] : real_) {
      if (name.starts_with(prefix)) return t;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, double> real_;
  std::map<std::string, double> min_;
};

std::optional<double> ratio(const RatioReporter& r, const char* ours, const char* peer) {
  const auto a = r.real(ours), b = r.real(peer);
  if (a && b && *b > 0) return *a / *b;
  return std::nullopt;
}

void print_ratio(avrel::bench::Verdicts& verdicts, const RatioReporter& r, const char* ours, const char* peer,
                 double goal) {
  if (const auto x = ratio(r, ours, peer)) {
    std::printf("%s / %s = %.2f (goal at most %.1f) — %s\n", ours, peer, *x, goal, verdicts.judge(*x <= goal));
  }
}

void print_beside(const RatioReporter& r, const char* ours, const char* peer) {
  if (const auto x = ratio(r, ours, peer)) std::printf("%s / %s = %.2f (shown beside, no goal)\n", ours, peer, *x);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  session_file();
  cache_root();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::string load;
  std::ifstream("/proc/loadavg") >> load;
  std::printf("load average %s on %ld processors\n", load.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
  avrel::bench::Verdicts verdicts;
  // The record log beside the raw read is judged on back-to-back pairs of the
  // two, in processor time: the fastest of each one's repetitions met
  // different moments of load.
  if (const auto fastest_ratio = ratio(reporter, "BM_read_record_log", "BM_raw_read")) {
    bool whole = true;
    const auto p = avrel::bench::paired(
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) {
            auto log = read_record_log(session_file());
            whole = whole && log.records().size() == RECORDS;
            benchmark::DoNotOptimize(log);
          }
        },
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) raw_read_once(session_file());
        });
    std::printf("BM_read_record_log / BM_raw_read = %.2f (%s; the fastest repetitions %.2f; goal at most 5.0) — %s\n",
                p.ratio, avrel::bench::pairs_note(p).c_str(), *fastest_ratio, verdicts.judge(whole && p.ratio <= 5.0));
  }
  print_beside(reporter, "BM_read_records", "BM_raw_read");
  print_ratio(verdicts, reporter, "BM_sweep", "BM_find_sort", 1.0);
  std::error_code ec;
  fs::remove_all(work_dir(), ec);
  return verdicts.exit_code();
}
