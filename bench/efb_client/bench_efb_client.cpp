// 1,000 small GETs (GET /v1/me) through the EFB client, one after another on
// one pooled connection, beside `ab -k -c 1 -n 1000` on the same stand-in.
// Goal: the client's time per request within 1.5x of ab's.
//
// Run with AVREL_SOURCE_DIR set to the source tree (the stand-in is found
// there). Without ab on the PATH only the client's figure is printed.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "avrel/efb/client.hpp"
#include "efb_standin_process.hpp"

namespace client = avrel::efb::client;

namespace {

constexpr int GETS = 1000;

avrel::test::EfbStandIn& standin() {
  static avrel::test::EfbStandIn s;
  return s;
}

std::shared_ptr<client::EfbClient>& efb() {
  static auto c = [] {
    auto built = client::build_http_client(client::SecretString("bench-key"), standin().base(), "/nonexistent");
    if (!built) {
      std::fprintf(stderr, "%s\n", avrel::efb::describe_error(built.error()).c_str());
      std::exit(1);
    }
    return *built;
  }();
  return c;
}

double client_us_per_request = 0;
double client_cpu_us_per_request = 0;

double cpu_us(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

asio::awaitable<int> thousand_gets(const client::EfbClient& c) {
  int ok = 0;
  for (int i = 0; i < GETS; ++i) {
    auto got = co_await client::get_whole_body(c, "/v1/me");
    if (got) ++ok;
  }
  co_return ok;
}

void BM_EfbClientThousandGets(benchmark::State& state) {
  const client::EfbClient& c = *efb();
  asio::io_context io;
  for (auto _ : state) {
    int ok = 0;
    asio::co_spawn(io, thousand_gets(c), [&](std::exception_ptr, int n) { ok = n; });
    io.restart();
    io.run();
    if (ok != GETS) state.SkipWithError("a request failed");
  }
  state.counters["us_per_request"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * GETS, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_EfbClientThousandGets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct AbFigures {
  double us_per_request;
  double cpu_us_per_request;
};

// ab's "Time per request ... (mean)" in microseconds and its own CPU time per
// request, or none.
std::optional<AbFigures> ab_us_per_request() {
  const double cpu_before = cpu_us(RUSAGE_CHILDREN);
  const std::string command =
      fmt::format("ab -k -q -c 1 -n {} {}/v1/me 2>/dev/null", GETS, standin().base());
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::optional<double> ms;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    double v = 0;
    if (!ms && std::sscanf(line, "Time per request: %lf [ms] (mean)", &v) == 1) ms = v;
  }
  ::pclose(p);
  if (!ms) return std::nullopt;
  return AbFigures{*ms * 1000.0, (cpu_us(RUSAGE_CHILDREN) - cpu_before) / GETS};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Warm the stand-in and the connection before anything is timed.
  {
    asio::io_context io;
    asio::co_spawn(io, thousand_gets(*efb()), asio::detached);
    io.run();
  }
  // Timed by hand as well, so the figure sits beside ab's in one line.
  const auto start = std::chrono::steady_clock::now();
  const double cpu_before = cpu_us(RUSAGE_SELF);
  {
    asio::io_context io;
    asio::co_spawn(io, thousand_gets(*efb()), asio::detached);
    io.run();
  }
  client_us_per_request =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / GETS;
  client_cpu_us_per_request = (cpu_us(RUSAGE_SELF) - cpu_before) / GETS;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ab = ab_us_per_request();
  if (!ab) {
    std::printf("efb client: %.1f us per request; ab -k: not run (install apache2-utils)\n", client_us_per_request);
    return 0;
  }
  std::printf("efb client: %.1f us per request; ab -k: %.1f us per request; ratio %.2f (goal <= 1.5)\n",
              client_us_per_request, ab->us_per_request, client_us_per_request / ab->us_per_request);
  std::printf("cpu of the caller: efb client %.1f us per request (its HTTP thread included); ab -k %.1f us\n",
              client_cpu_us_per_request, ab->cpu_us_per_request);
  return 0;
}
