// 1,000 small GETs (GET /v1/me) through the EFB client, one after another on
// one connection, beside `ab -k -c 1 -n 1000` on the same stand-in.
// Goal: the client's time per request within 1.5x of ab's.
//
// The machine's load swings within seconds, so the hand-timed figures come
// from rounds of the client and ab back to back, the order swapped every
// round (client, ab; ab, client; ...): the verdict is the median of the
// rounds' ratios, and each side's medians of time, processor time and context
// switches per request are printed beside it.
//
// Both sides get the same conditions. Where the kernel puts the two ends
// decides much of a loopback round trip: the same plain socket loop against
// this stand-in took from about 33 to 60 us by the pair of processors it
// landed on. Each ab round is a new process on a new connection, served by a
// new stand-in thread; so each client round is a new client on a new
// connection too, and, given two processors or more, the stand-in is held on
// one and both clients on another, chosen before anything is timed
// (AVREL_BENCH_PLACEMENT=kernel leaves the placement to the kernel).
//
// Run with AVREL_SOURCE_DIR set to the source tree (the stand-in is found
// there). Without ab on the PATH only the client's figure is printed.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "avrel/efb/client.hpp"
#include "efb_standin_process.hpp"
#include "../support/pairs.hpp"
#include "../support/verdict.hpp"

namespace client = avrel::efb::client;

namespace {

constexpr int GETS = 1000;

avrel::test::EfbStandIn& standin() {
  static avrel::test::EfbStandIn s;
  return s;
}

std::shared_ptr<client::EfbClient> fresh_client() {
  auto built = client::build_http_client(client::SecretString("bench-key"), standin().base(), "/nonexistent");
  if (!built) {
    std::fprintf(stderr, "%s\n", avrel::efb::describe_error(built.error()).c_str());
    std::exit(1);
  }
  return *built;
}

std::shared_ptr<client::EfbClient>& efb() {
  static auto c = fresh_client();
  return c;
}

constexpr int ROUNDS = 15;

// The processors of the stand-in and of both clients, when there are two to choose.
struct Placement {
  int standin = -1;
  int clients = -1;
};

bool hold_on(pid_t task, int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(cpu), &one);
  return ::sched_setaffinity(task, sizeof one, &one) == 0;
}

// Holds every thread of the stand-in (the threads it starts later inherit it)
// on the first allowed processor, and this thread (ab inherits it) on the next.
std::optional<Placement> place(pid_t standin_pid) {
  if (const char* how = std::getenv("AVREL_BENCH_PLACEMENT"); how != nullptr && std::string_view(how) == "kernel") {
    return std::nullopt;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
  Placement p;
  for (int cpu = 0; cpu < CPU_SETSIZE && p.clients < 0; ++cpu) {
    if (!CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) continue;
    (p.standin < 0 ? p.standin : p.clients) = cpu;
  }
  if (p.clients < 0) return std::nullopt;
  const std::string tasks = fmt::format("/proc/{}/task", standin_pid);
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return std::nullopt;
  bool held = true;
  while (const dirent* entry = ::readdir(dir)) {
    const int task = std::atoi(entry->d_name);
    if (task > 0) held = hold_on(task, p.standin) && held;
  }
  ::closedir(dir);
  if (!held || !hold_on(0, p.clients)) return std::nullopt;
  return p;
}

// Processor time (us) and context switches of this process or of its waited-for children.
struct Usage {
  double cpu_us = 0;
  double switches = 0;
  double involuntary = 0;  // of `switches`: taken away by the scheduler rather than waiting
};

Usage usage(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec),
          static_cast<double>(u.ru_nvcsw + u.ru_nivcsw), static_cast<double>(u.ru_nivcsw)};
}

// Figures per request of one round.
struct Figures {
  double us = 0;
  double cpu_us = 0;
  double switches = 0;
  double involuntary = 0;
};

// Each field's median over the rounds.
Figures median_figures(const std::vector<Figures>& rounds) {
  const auto median = [&](double Figures::* field) {
    std::vector<double> v;
    for (const auto& r : rounds) v.push_back(r.*field);
    return avrel::bench::median(std::move(v));
  };
  return {median(&Figures::us), median(&Figures::cpu_us), median(&Figures::switches), median(&Figures::involuntary)};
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
// One client throughout. Wall time: the client waits on the server, not on this thread's CPU.
BENCHMARK(BM_EfbClientThousandGets)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ab's "Time per request ... (mean)" in microseconds, with its own processor
// time and context switches per request, or none.
std::optional<Figures> ab_round() {
  const Usage before = usage(RUSAGE_CHILDREN);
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
  const Usage after = usage(RUSAGE_CHILDREN);
  return Figures{*ms * 1000.0, (after.cpu_us - before.cpu_us) / GETS, (after.switches - before.switches) / GETS,
                 (after.involuntary - before.involuntary) / GETS};
}

// 1,000 GETs through a new client on its one new connection, as each ab round
// has, with the time and switches of every thread of this process (the EFB
// client drives its transfers on the caller's executor; a client thread, if
// one were started, would count too).
Figures client_round() {
  const std::shared_ptr<client::EfbClient> c = fresh_client();
  const auto start = std::chrono::steady_clock::now();
  const Usage before = usage(RUSAGE_SELF);
  asio::io_context io;
  asio::co_spawn(io, thousand_gets(*c), asio::detached);
  io.run();
  const Usage after = usage(RUSAGE_SELF);
  return Figures{std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / GETS,
                 (after.cpu_us - before.cpu_us) / GETS, (after.switches - before.switches) / GETS,
                 (after.involuntary - before.involuntary) / GETS};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::optional<Placement> placed = place(standin().pid());
  // Warm the stand-in and the connection before anything is timed.
  client_round();
  // Timed by hand as well, so the figure sits beside ab's in one line.
  std::vector<Figures> our_rounds;
  std::vector<Figures> ab_rounds;
  bool ab_ran = true;
  for (int round = 0; round < ROUNDS; ++round) {
    if (round % 2 == 0) our_rounds.push_back(client_round());
    if (ab_ran) {
      if (const auto peer = ab_round()) {
        ab_rounds.push_back(*peer);
      } else {
        ab_ran = false;
      }
    }
    if (round % 2 == 1) our_rounds.push_back(client_round());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures ours = median_figures(our_rounds);
  if (!ab_ran) {
    std::printf("efb client: %.1f us per request; ab -k: not run (install apache2-utils)\n", ours.us);
    return 0;
  }
  const Figures ab = median_figures(ab_rounds);
  std::vector<double> our_us, ab_us;
  for (const auto& r : our_rounds) our_us.push_back(r.us);
  for (const auto& r : ab_rounds) ab_us.push_back(r.us);
  const auto p = avrel::bench::judge_pairs(our_us, ab_us);
  avrel::bench::Verdicts verdicts;
  std::printf("efb client: %.1f us per request; ab -k: %.1f us per request; ratio %.2f (goal <= 1.5; %s) — %s\n",
              ours.us, ab.us, p.ratio, avrel::bench::pairs_note(p).c_str(), verdicts.judge(p.ratio <= 1.5));
  std::printf("cpu per request: efb client %.1f us (every thread of this process); ab -k %.1f us\n", ours.cpu_us,
              ab.cpu_us);
  std::printf("context switches per request: efb client %.2f (%.2f involuntary); ab -k %.2f (%.2f involuntary)\n",
              ours.switches, ours.involuntary, ab.switches, ab.involuntary);
  if (placed) {
    std::printf("placement: the stand-in on processor %d, both clients on processor %d\n", placed->standin,
                placed->clients);
  } else {
    std::printf("placement: left to the kernel\n");
  }
  return verdicts.exit_code();
}
