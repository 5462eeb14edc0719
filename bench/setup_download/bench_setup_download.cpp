// The update download of a 200 MB installer from the HTTPS stand-in on
// 127.0.0.1 (size and SHA-256 checked while streaming), beside `curl -o` of
// the same bytes from the same server; and the streamed SHA-256 alone (the
// download's: OpenSSL's, which uses the processor's SHA instructions) beside
// `sha256sum` of the file, with libsodium's portable one beside them for
// comparison (the served file's digest is made with it, an independent check).
// Goal: within 1.2x of each.
//
// The machine's load swings within seconds, so each iteration times ours and
// the peer back to back, the order swapped every iteration (ours, curl; curl,
// ours; ...), and the verdict is the median of the pairs' ratios; each side's
// medians of wall time, processor time (our HTTP thread included) and context
// switches are printed beside it.
//
// The stand-in is tools/service-standin/https_standin.py; curl and sha256sum are found on
// the PATH (without them only our figures are printed).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <avrel/common/manifest_digest.hpp>
#include <avrel/common/manifest_signature.hpp>
#include <avrel/setup/update_download.hpp>

#include "https_standin.hpp"
#include "../support/pairs.hpp"
#include "../support/verdict.hpp"

namespace fs = std::filesystem;
namespace su = avrel::setup::self_update;

namespace {

constexpr std::uint64_t SIZE = 200ull * 1024 * 1024;

struct Fixture {
  Fixture() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("avrel-bench-download-" + std::to_string(rd()));
    fs::create_directories(dir);
    source_file = dir / "served.bin";
    // Written in pieces so the bench's own memory stays small.
    std::mt19937_64 random(7);
    std::ofstream out(source_file, std::ios::binary);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<std::uint64_t> block(8192);
    for (std::uint64_t written = 0; written < SIZE; written += block.size() * 8) {
      for (auto& w : block) w = random();
      const auto* p = reinterpret_cast<const char*>(block.data());
      out.write(p, static_cast<std::streamsize>(block.size() * 8));
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(p), block.size() * 8);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    sha256 = avrel::common::manifest_signature::to_hex(digest);
    out.close();
    const std::string routes =
        fmt::format(R"({{"/downloads/AvrelATC-Setup.exe": {{"file": "{}"}}}})", source_file.string());
    site = std::make_unique<avrel::setup::testing::HttpsStandIn>(
        routes, std::string(su::SITE_HOST), std::string(AVREL_BENCH_SOURCE_DIR) + "/tools/service-standin/https_standin.py");
  }
  ~Fixture() {
    site.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string url() const { return fmt::format("https://{}/downloads/AvrelATC-Setup.exe", su::SITE_HOST); }

  fs::path dir;
  fs::path source_file;
  std::string sha256;
  std::unique_ptr<avrel::setup::testing::HttpsStandIn> site;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Wall seconds, processor seconds and context switches of one run.
struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  double switches = 0;
};

double cpu_seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// `who` is RUSAGE_SELF for our own code, RUSAGE_CHILDREN for a peer program.
Run timed(int who, const std::function<bool()>& run, benchmark::State& state) {
  rusage before{};
  ::getrusage(who, &before);
  const auto start = std::chrono::steady_clock::now();
  if (!run()) state.SkipWithError("the run failed");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  ::getrusage(who, &after);
  return {seconds, cpu_seconds(after) - cpu_seconds(before),
          static_cast<double>((after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw))};
}

std::vector<Run> ours_download, curl_download, ours_sha, peer_sha, sodium_sha;

// Each field's median over the runs.
Run median_run(const std::vector<Run>& runs) {
  const auto median = [&](double Run::* field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    return avrel::bench::median(std::move(v));
  };
  return {median(&Run::seconds), median(&Run::cpu_seconds), median(&Run::switches)};
}

std::vector<double> seconds_of(const std::vector<Run>& runs) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(r.seconds);
  return out;
}

bool download_once(Fixture& f) {
  su::DownloadSource source;
  source.client.connect_to = {f.site->connect_to()};
  source.client.ca_file = f.site->ca_file();
  source.client.no_proxy = true;
  const su::OfferedDownload offer{f.url(), f.sha256, SIZE};
  auto got = su::download_update(offer, f.dir / "ours", {}, source);
  if (!got) std::fprintf(stderr, "%s\n", su::describe_update_error(got.error()).c_str());
  return got.has_value();
}

bool curl_once(Fixture& f) {
  return avrel::setup::testing::run_quietly({"curl", "-sS", "--fail", "--cacert", f.site->ca_file(), "--connect-to",
                                              f.site->connect_to(), "--noproxy", "*", "-o",
                                              (f.dir / "curl.bin").string(), f.url()}) == 0;
}

// Each side's file goes once its run is timed, so that both write every run
// into a new file, as the update does. Kept, curl -o truncated its last run's
// 200 MB inside its own timed run (our download never meets a file: it makes
// a folder of its own), and curl took 550-700 ms where it takes 370-550 ms
// writing a new file.
void remove_outputs(Fixture& f) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(f.dir, ec)) {
    if (entry.path() != f.source_file) fs::remove_all(entry.path(), ec);
  }
}

// The file's SHA-256 read in 65,536-byte pieces, with ours (what the download
// uses) or libsodium's.
bool sha_once(Fixture& f, bool libsodium) {
  const int fd = ::open(f.source_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[65'536]);
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  avrel::common::manifest_digest::Sha256 hash;
  ssize_t n = 0;
  while ((n = ::read(fd, buffer.get(), 65'536)) > 0) {
    if (libsodium) {
      crypto_hash_sha256_update(&st, buffer.get(), static_cast<std::size_t>(n));
    } else {
      hash.update(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n)));
    }
  }
  ::close(fd);
  if (n != 0) return false;
  if (libsodium) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    return avrel::common::manifest_signature::to_hex(digest) == f.sha256;
  }
  const auto digest = hash.finish();
  return digest && avrel::common::manifest_signature::to_hex(*digest) == f.sha256;
}

// Our download (size and SHA-256 checked while streaming) and curl -o, in
// turn, which goes first swapped every iteration.
void BM_DownloadBesideCurl(benchmark::State& state) {
  Fixture& f = fixture();
  double best = 0;
  for (auto _ : state) {
    const bool ours_first = ours_download.size() % 2 == 0;
    const auto curl_run = [&] {
      curl_download.push_back(timed(RUSAGE_CHILDREN, [&] { return curl_once(f); }, state));
      remove_outputs(f);
    };
    if (!ours_first) curl_run();
    const Run ours = timed(RUSAGE_SELF, [&] { return download_once(f); }, state);
    remove_outputs(f);
    ours_download.push_back(ours);
    if (ours_first) curl_run();
    best = best == 0 ? ours.seconds : std::min(best, ours.seconds);
    state.SetIterationTime(ours.seconds);
  }
  state.counters["best_MB_per_s"] = static_cast<double>(SIZE) / 1e6 / best;
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // The whole process's peak, the served file's making included.
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The streamed SHA-256 of the file alone, libsodium's and sha256sum, in turn:
// ours first and sha256sum last, then the other way round, and so on.
void BM_Sha256BesideSha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  const auto sha256sum = [&] {
    peer_sha.push_back(timed(RUSAGE_CHILDREN, [&] {
      return avrel::setup::testing::run_quietly({"sha256sum", f.source_file.string()}) == 0;
    }, state));
  };
  double best = 0;
  for (auto _ : state) {
    const bool ours_first = ours_sha.size() % 2 == 0;
    if (!ours_first) sha256sum();
    Run ours;
    if (ours_first) ours = timed(RUSAGE_SELF, [&] { return sha_once(f, false); }, state);
    sodium_sha.push_back(timed(RUSAGE_SELF, [&] { return sha_once(f, true); }, state));
    if (!ours_first) ours = timed(RUSAGE_SELF, [&] { return sha_once(f, false); }, state);
    ours_sha.push_back(ours);
    if (ours_first) sha256sum();
    best = best == 0 ? ours.seconds : std::min(best, ours.seconds);
    state.SetIterationTime(ours.seconds);
  }
  state.counters["best_MB_per_s"] = static_cast<double>(SIZE) / 1e6 / best;
}

BENCHMARK(BM_DownloadBesideCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Sha256BesideSha256sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  avrel::bench::Verdicts verdicts;
  // Each side's medians, and the verdict on the median of the pairs' ratios.
  const auto line = [&verdicts](const char* what, const char* peer, const std::vector<Run>& ours_runs,
                                const std::vector<Run>& their_runs) {
    const Run ours = median_run(ours_runs);
    const Run theirs = median_run(their_runs);
    const auto p = avrel::bench::judge_pairs(seconds_of(ours_runs), seconds_of(their_runs));
    std::printf("%s 200 MB: ours %.0f ms (cpu %.0f ms, %.0f switches), %s %.0f ms (cpu %.0f ms, %.0f switches): "
                "%.2fx (%s; goal <= 1.2x) — %s\n",
                what, ours.seconds * 1e3, ours.cpu_seconds * 1e3, ours.switches, peer, theirs.seconds * 1e3,
                theirs.cpu_seconds * 1e3, theirs.switches, p.ratio, avrel::bench::pairs_note(p).c_str(),
                verdicts.judge(p.ratio <= 1.2));
  };
  if (!ours_download.empty() && !curl_download.empty()) line("download", "curl -o", ours_download, curl_download);
  if (!ours_sha.empty() && !peer_sha.empty()) line("SHA-256", "sha256sum", ours_sha, peer_sha);
  if (!ours_sha.empty() && !sodium_sha.empty()) {
    const Run ours = median_run(ours_sha);
    const Run sodium = median_run(sodium_sha);
    std::printf("SHA-256 200 MB: ours (OpenSSL's) %.0f ms (cpu %.0f ms) beside libsodium's %.0f ms (cpu %.0f ms): %.2fx\n",
                ours.seconds * 1e3, ours.cpu_seconds * 1e3, sodium.seconds * 1e3, sodium.cpu_seconds * 1e3,
                avrel::bench::judge_pairs(seconds_of(ours_sha), seconds_of(sodium_sha)).ratio);
  }
  return verdicts.exit_code();
}
