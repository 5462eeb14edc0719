// Client overhead per call: OpenAiCompatibleClient::complete (body building,
// HTTP client, answer reading, usage) against the stand-in on a warm
// connection, beside a bare libcurl request sending the same body with one
// reused easy handle. Goal: the client's time within 1.5x the bare request's.
//
// The stand-in answers at once (--at-once: its reply leaves without Nagle's
// wait), so both sides time the request and not the stand-in's ~45 ms stall
// on a warm connection. The client runs on one execution context kept for
// the whole run, as the core's runtime is. The machine's load swings within
// a run, so the two sides take turns call by call (which one goes first
// alternates) and the figure is the ratio of their median call times. The
// stand-in script is found through AVREL_SOURCE_DIR, by default this source
// tree.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <avrel/llm/llm_clients.hpp>
#include <fmt/format.h>

#include "../support/collect_times.hpp"
#include "standin_process.hpp"
#include "../support/verdict.hpp"

namespace {

using namespace avrel;
using Clock = std::chrono::steady_clock;

test::StandIn& standin() {
  setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 0);
  static test::StandIn s({"--at-once"});
  return s;
}

llm::CompletionRequest question() {
  llm::CompletionRequest r;
  r.system = "You are a flight instructor.";
  r.question = "What is the circuit height?";
  r.max_tokens = 100;
  return r;
}

// Our client, called from one execution context that outlives the calls.
class ViaClient {
 public:
  ViaClient() {
    llm::CloudOptions options;
    options.base = standin().base();
    options.allow_plain_http_to_loopback = true;
    options.usage_table = &table_;
    client_ = *llm::openai_compatible_new(llm::kXai, "sk-bench", "grok-4.3", options);
    (void)call();  // warm the connection
  }
  bool call() {
    std::optional<std::expected<llm::Completion, llm::LanguageModelError>> answer;
    asio::co_spawn(
        io_, [&]() -> asio::awaitable<void> { answer.emplace(co_await client_->complete(request_)); }, asio::detached);
    io_.restart();
    while (!answer && io_.run_one() > 0) {
    }
    benchmark::DoNotOptimize(answer);
    return answer && answer->has_value();
  }

 private:
  usage::UsageTable table_;
  asio::io_context io_;
  std::shared_ptr<llm::OpenAiCompatibleClient> client_;
  llm::CompletionRequest request_ = question();
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The same exchange through one reused libcurl easy handle.
class BareRequest {
 public:
  BareRequest()
      : body_(llm::chat_completions_body(llm::kXai, "grok-4.3", llm::default_shape(llm::kXai, "grok-4.3"),
                                         llm::build_facts_block(question()), 100, false)),
        url_(standin().base() + "/v1/chat/completions") {
    headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Authorization: Bearer sk-bench");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &reply_);
    (void)call();  // warm the connection
  }
  ~BareRequest() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  BareRequest(const BareRequest&) = delete;
  BareRequest& operator=(const BareRequest&) = delete;
  bool call() {
    reply_.clear();
    const bool ok = curl_easy_perform(easy_) == CURLE_OK;
    benchmark::DoNotOptimize(reply_);
    return ok;
  }

 private:
  std::string body_;
  std::string url_;
  CURL* easy_ = curl_easy_init();
  curl_slist* headers_ = nullptr;
  std::string reply_;
};

double median(std::vector<double>& us) {
  if (us.empty()) return 0;
  std::ranges::nth_element(us, us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2));
  return us[us.size() / 2];
}

// The medians of the last measured run, for the line after the runs.
struct Figures {
  double client_us = 0;
  double bare_us = 0;
};
Figures figures;

template <class Side>
double timed_us(Side& side, benchmark::State& state, const char* failure) {
  const auto t0 = Clock::now();
  if (!side.call()) state.SkipWithError(failure);
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// One iteration is one call of each side; its time is the pair's.
void ClientBesideBareRequest(benchmark::State& state) {
  static ViaClient client;
  static BareRequest bare;
  std::vector<double> client_us;
  std::vector<double> bare_us;
  bool client_first = false;
  for (auto _ : state) {
    client_first = !client_first;
    if (client_first) client_us.push_back(timed_us(client, state, "the client call failed"));
    bare_us.push_back(timed_us(bare, state, "the bare request failed"));
    if (!client_first) client_us.push_back(timed_us(client, state, "the client call failed"));
  }
  figures = {median(client_us), median(bare_us)};
  state.counters["client_median_us"] = figures.client_us;
  state.counters["bare_median_us"] = figures.bare_us;
}

BENCHMARK(ClientBesideBareRequest)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(6.0);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  if (reporter.real.contains("ClientBesideBareRequest") && figures.bare_us > 0) {
    const double ratio = figures.client_us / figures.bare_us;
    fmt::print(
        "\nclient call {:.0f} us beside the bare libcurl request {:.0f} us (medians, taking turns): {:.2f}x "
        "(goal: within 1.5x) — {}\n",
        figures.client_us, figures.bare_us, ratio, verdicts.judge(ratio <= 1.5));
  }
  return verdicts.exit_code();
}
