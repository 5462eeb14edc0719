// The summary queued from a link holding 20,000 mirrored records (copy,
// build, encode, compare with the queued file), and the file work of an
// upload pass over a full queue (listing, recovery scan, reading, parsing,
// ordering) beside plainly reading and parsing the same files.
// Goals: the summary under 20 ms; the pass within 2x of read + parse.

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "avrel/core/efb/efb_link.hpp"
#include "avrel/efb/session_build.hpp"
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"
#include <optional>

namespace fs = std::filesystem;
namespace efb = avrel::core::efb;
namespace q = avrel::efb::queue;
namespace rec = avrel::session;
namespace session = avrel::efb::session;

namespace {

// Times two jobs on fixtures kept in a temporary folder named after the process id, so two runs at
// once do not mix their files. The fixtures, a link holding the records and a folder of queued
// snapshots, are function-local statics: made on first use, then shared by the benchmarks and the
// paired runs. main prints the goal, which already builds the queue folder, and runs the
// benchmarks. It then judges the summary on its benchmark time and the queue pass on pairs,
// removes the folder and turns the verdicts into the exit code.
constexpr std::uint64_t t0 = 1738332309250ULL;

const fs::path& root() {
  static const fs::path dir = fs::temp_directory_path() / fmt::format("bench-efb-link-{}", ::getpid());
  return dir;
}

// Depends on i alone, so the fixtures are the same in each run. Of ten records in a row eight are
// turns, one is a silence and one an instructor answer. They lie 1.5 s apart: 20,000 of them hold
// 16,000 turns over about 8 h 20 min.
rec::Record record(std::uint64_t i) {
  const std::uint64_t at = t0 + i * 1500;
  if (i % 10 == 8) return rec::Silence{at, "no speech heard"};
  if (i % 10 == 9) return rec::Instructor{at, "answer", "how do I trim", "Trim for the attitude you hold."};
  rec::Turn t;
  t.at_ms = at;
  t.station = i % 2 ? "Ezeiza Tower" : "Baires Approach";
  t.heard_raw = "ezeiza tower lv abc ready for departure runway one one";
  t.heard = "Ezeiza Tower, LV-ABC, ready for departure, runway 11";
  t.intent = "RequestTakeoff";
  t.template_id = i % 3 ? "takeoff-clearance" : "readback-correct";
  t.said = "LV-ABC, wind 110 degrees 8 knots, runway 11, cleared for takeoff";
  // Runs from 400 to 1297 for turns: i % 900 values of 898 and 899 fall on the silence and
  // instructor records.
  t.perceived_ms = static_cast<std::uint32_t>(400 + i % 900);
  return t;
}

// The two links differ only in id and queue folder; their settings file, transit folder and client
// cache lie at the same places under root().
efb::SharedLink make_link(const std::string& id, const fs::path& queue_dir) {
  auto settings = std::make_shared<avrel::core::settings::SettingsStore>(root() / "settings.conf",
                                                                         std::map<avrel::ipc::settings::SettingKey, std::string>{});
  // Set before start_link receives the store, so the link finds full sync in place from the start.
  settings->set_value(avrel::ipc::settings::SettingKey::efb_sync, "full");
  efb::LinkServices s;
  s.queue_dir = queue_dir;
  s.transit_dir = root() / "efb-transit";
  // Answers one name and gives nullopt for the rest, so the variables set on the machine do not
  // reach the link through this service.
  s.environment = [](std::string_view name) -> std::optional<std::string> {
    if (name == "AVREL_EFB_API_KEY") return std::string("bench-key");
    return std::nullopt;
  };
  s.usage_rows = [] { return std::vector<avrel::usage::UsageRow>{}; };
  s.usage_overflow = [] { return std::uint64_t{0}; };
  s.answer_count = [] { return std::uint64_t{0}; };
  // The client gets a loopback address, so the bench needs no outside service.
  s.build_client = [](avrel::common::secret::SecretString key) {
    return avrel::efb::client::build_http_client(std::move(key), "http://127.0.0.1:1", root() / "efb-cache");
  };
  return efb::start_link(settings, id, std::move(s));
}

// The lambda runs on the first call only. Filling the link with 20,000 records is slow, so callers
// must make that first call outside their timing.
const efb::SharedLink& summary_link() {
  static const efb::SharedLink link = [] {
    auto l = make_link("1738332309250-abcdef01", root() / "summary-queue");
    for (std::uint64_t i = 0; i < 20000; ++i) efb::keep_record(*l, record(i));
    for (const char* a : {"SAEZ", "SABE", "SADF"}) efb::note_aerodrome_visited(*l, a);
    return l;
  }();
  return link;
}

// 20 sessions of about 209,000 bytes each: a queue at its byte cap.
const fs::path& full_queue() {
  static const fs::path dir = [] {
    const fs::path d = root() / "full-queue";
    auto l = make_link("bench-current", d);
    std::vector<rec::Record> records;
    for (std::uint64_t i = 0; i < 2000; ++i) records.push_back(record(i));
    session::SnapshotContext c;
    c.efb_sync_full = true;
    c.plugin_version = "2.41.0-beta";
    auto base = session::build_snapshot("s-00", records, c, t0);
    // The encoded size of the unpadded snapshot decides the padding. The ids put in later are as
    // long as "s-00", so they do not change it.
    const std::size_t size = session::encode_snapshot(*base).size();
    for (int n = 0; n < 20; ++n) {
      auto s = *base;
      s.session_id = fmt::format("s-{:02}", n);
      s.started_at = fmt::format("2026-01-{:02}T00:00:00.000Z", n + 1);
      // The region is only filler here. A base of 80,000 bytes gets 129,000 letters; one of
      // 209,000 or more gets none, because the unsigned subtraction would otherwise wrap round to
      // a huge length.
      s.region = std::string(size < 209000 ? 209000 - size : 0, 'x');
      (void)q::enqueue_snapshot(*l->queue, s);
    }
    return d;
  }();
  return dir;
}

// Called from main's first print, so the queue folder is built before a benchmark starts.
std::uint64_t queue_bytes() {
  std::uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(full_queue())) total += e.file_size();
  return total;
}

void BM_SummaryFrom20000Records(benchmark::State& state) {
  // The first call builds and fills the link; taken here, before the loop, that work stays out of
  // the measured time.
  const auto& link = summary_link();
  for (auto _ : state) {
    benchmark::DoNotOptimize(efb::queue_session_summary(*link, false));
  }
}

// One pass's file work; `now` moves on a minute and more so the recovery scan
// runs on every pass measured.
void queue_pass(q::SessionQueue& queue, std::uint64_t& now) {
  // The caller's clock is changed through the reference, so the advance carries over from one pass
  // to the next: 1,000,000,061, then 1,000,000,122.
  now += 61;
  benchmark::DoNotOptimize(q::pending_count(queue));
  q::recover_abandoned_journals(queue, now);
  auto entries = q::scan_entries(queue);
  benchmark::DoNotOptimize(entries.data());
}

// The paths are collected once by the callers, outside the timing, so the plain side pays for
// reading and parsing but not for listing.
std::vector<fs::path> queue_files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(full_queue())) files.push_back(e.path());
  return files;
}

void read_and_parse(const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    // Reads the whole file into memory before parsing; binary mode keeps the bytes as they are on
    // disk.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto s = session::read_snapshot(bytes);
    benchmark::DoNotOptimize(s.has_value());
  }
}

void BM_QueuePassFileWork(benchmark::State& state) {
  // A queue object of its own over the shared folder, made before the loop, so only the passes are
  // timed.
  q::SessionQueue queue(full_queue(), [] { return std::uint64_t{0}; });
  std::uint64_t now = 1'000'000'000;
  for (auto _ : state) queue_pass(queue, now);
}

void BM_ReadAndParseSameFiles(benchmark::State& state) {
  const auto files = queue_files();
  for (auto _ : state) read_and_parse(files);
}

BENCHMARK(BM_SummaryFrom20000Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuePassFileWork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndParseSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf(
      "goal: the summary from 20000 records under 20 ms; the pass's file work over a full queue (%llu bytes in "
      "20 files) within 2x of reading and parsing the same files\n",
      static_cast<unsigned long long>(queue_bytes()));
  avrel::bench::CollectTimes reporter;
  const bool ran = avrel::bench::run_benchmarks(argc, argv, reporter);
  avrel::bench::Verdicts verdicts;
  // A benchmark filter can leave a name out, so it is looked up before use; without it no verdict
  // is given on the summary.
  if (ran && reporter.cpu.contains("BM_SummaryFrom20000Records")) {
    // Read as milliseconds below, in line with the unit the benchmark is registered with.
    const double summary = reporter.cpu["BM_SummaryFrom20000Records"];
    std::printf("\nthe summary from 20000 records %.2f ms (goal: under 20 ms) — %s\n", summary,
                verdicts.judge(summary < 20.0));
  }
  if (ran && reporter.cpu.contains("BM_QueuePassFileWork") && reporter.cpu.contains("BM_ReadAndParseSameFiles")) {
    const double pass = reporter.cpu["BM_QueuePassFileWork"];
    const double peer = reporter.cpu["BM_ReadAndParseSameFiles"];
    // Judged on back-to-back pairs of the two: run one after the other, they
    // meet different loads.
    q::SessionQueue queue(full_queue(), [] { return std::uint64_t{0}; });
    // This queue is a new object, so its clock can start over from the same value.
    std::uint64_t now = 1'000'000'000;
    const auto files = queue_files();
    const auto p = avrel::bench::paired(
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) queue_pass(queue, now);
        },
        [&](std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) read_and_parse(files);
        });
    // The paired times are in nanoseconds, hence the division by 1e6 for ms. The verdict needs at
    // least one pair, so an empty comparison cannot count as met; the peer > 0 test keeps the side
    // figure from dividing by zero.
    std::printf(
        "the pass's file work %.2f ms beside reading and parsing the same files %.2f ms: %.2fx (%s; the "
        "benchmarks alone %.2fx; goal: within 2x) — %s\n",
        p.a_ns / 1e6, p.b_ns / 1e6, p.ratio, avrel::bench::pairs_note(p).c_str(), peer > 0 ? pass / peer : 0.0,
        verdicts.judge(p.pairs > 0 && p.ratio <= 2.0));
  }
  std::error_code ec;
  // Comes before both returns, so the folder is removed even when the benchmarks did not run. With
  // the error code a failed removal does not throw and leaves the verdict as it is.
  fs::remove_all(root(), ec);
  if (!ran) return 1;
  return verdicts.exit_code();
}
