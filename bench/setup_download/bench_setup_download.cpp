// The update download of a 200 MB installer from the HTTPS stand-in on
// 127.0.0.1 (size and SHA-256 checked while streaming), beside `curl -o` of
// the same bytes from the same server; and the streamed SHA-256 alone beside
// `sha256sum` of the file. Goal: within 1.2x of each.
//
// The stand-in is tools/service-standin/https_standin.py; curl and sha256sum are found on
// the PATH (without them only our figures are printed).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include <avrel/common/manifest_signature.hpp>
#include <avrel/setup/update_download.hpp>

#include "https_standin.hpp"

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

double seconds_of(const std::function<bool()>& run, benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) state.SkipWithError("the run failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ours_download = 0, curl_download = 0, ours_sha = 0, peer_sha = 0;

void report(benchmark::State& state, double& into, double seconds) {
  state.SetIterationTime(seconds);
  into = into == 0 ? seconds : std::min(into, seconds);
  state.counters["best_MB_per_s"] = static_cast<double>(SIZE) / 1e6 / into;
}

void BM_DownloadUpdate(benchmark::State& state) {
  Fixture& f = fixture();
  su::DownloadSource source;
  source.client.connect_to = {f.site->connect_to()};
  source.client.ca_file = f.site->ca_file();
  source.client.no_proxy = true;
  const su::OfferedDownload offer{f.url(), f.sha256, SIZE};
  for (auto _ : state) {
    const double s = seconds_of(
        [&] {
          auto got = su::download_update(offer, f.dir / "ours", {}, source);
          if (!got) std::fprintf(stderr, "%s\n", su::describe_update_error(got.error()).c_str());
          return got.has_value();
        },
        state);
    report(state, ours_download, s);
  }
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // The whole process's peak, the served file's making included.
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_CurlOutput(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const double s = seconds_of(
        [&] {
          return avrel::setup::testing::run_quietly({"curl", "-sS", "--fail", "--cacert", f.site->ca_file(),
                                                      "--connect-to", f.site->connect_to(), "--noproxy", "*", "-o",
                                                      (f.dir / "curl.bin").string(), f.url()}) == 0;
        },
        state);
    report(state, curl_download, s);
  }
}

void BM_Sha256Streamed(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const double s = seconds_of(
        [&] {
          const int fd = ::open(f.source_file.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return false;
          std::unique_ptr<unsigned char[]> buffer(new unsigned char[65'536]);
          crypto_hash_sha256_state st;
          crypto_hash_sha256_init(&st);
          ssize_t n = 0;
          while ((n = ::read(fd, buffer.get(), 65'536)) > 0) {
            crypto_hash_sha256_update(&st, buffer.get(), static_cast<std::size_t>(n));
          }
          ::close(fd);
          unsigned char digest[crypto_hash_sha256_BYTES];
          crypto_hash_sha256_final(&st, digest);
          return n == 0 && avrel::common::manifest_signature::to_hex(digest) == f.sha256;
        },
        state);
    report(state, ours_sha, s);
  }
}

void BM_Sha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const double s = seconds_of(
        [&] { return avrel::setup::testing::run_quietly({"sha256sum", f.source_file.string()}) == 0; }, state);
    report(state, peer_sha, s);
  }
}

BENCHMARK(BM_DownloadUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlOutput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sha256Streamed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sha256sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ours_download > 0 && curl_download > 0) {
    std::printf("download 200 MB: ours %.0f ms, curl -o %.0f ms: %.2fx (goal <= 1.2x)\n", ours_download * 1e3,
                curl_download * 1e3, ours_download / curl_download);
  }
  if (ours_sha > 0 && peer_sha > 0) {
    std::printf("SHA-256 200 MB: ours %.0f ms, sha256sum %.0f ms: %.2fx (goal <= 1.2x)\n", ours_sha * 1e3,
                peer_sha * 1e3, ours_sha / peer_sha);
  }
  return 0;
}
