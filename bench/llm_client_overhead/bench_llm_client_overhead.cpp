// Client overhead per call: CompleteViaClient runs OpenAiCompatibleClient::complete
// (body building, HTTP client, answer reading, usage) against the stand-in on
// a warm connection; BareLibcurl sends the same body with one reused libcurl
// easy handle. Goal: the client's time under 1.5x the bare request's.
// The stand-in answers at once (--at-once: its reply leaves without Nagle's
// wait), so both sides time the request and not the stand-in's ~45 ms stall
// on a warm connection. The stand-in script is found through
// AVREL_SOURCE_DIR, by default this source tree.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <avrel/llm/llm_clients.hpp>
#include <fmt/format.h>

#include "../support/collect_times.hpp"
#include "standin_process.hpp"

namespace {

using namespace avrel;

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

void CompleteViaClient(benchmark::State& state) {
  usage::UsageTable table;
  llm::CloudOptions options;
  options.base = standin().base();
  options.allow_plain_http_to_loopback = true;
  options.usage_table = &table;
  auto client = *llm::openai_compatible_new(llm::kXai, "sk-bench", "grok-4.3", options);
  const auto request = question();
  (void)test::run_coroutine(client->complete(request));  // warm the connection
  for (auto _ : state) {
    auto answer = test::run_coroutine(client->complete(request));
    if (!answer) state.SkipWithError("the client call failed");
    benchmark::DoNotOptimize(answer);
  }
}

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BareLibcurl(benchmark::State& state) {
  const std::string body = llm::chat_completions_body(llm::kXai, "grok-4.3", llm::default_shape(llm::kXai, "grok-4.3"),
                                                      llm::build_facts_block(question()), 100, false);
  const std::string url = standin().base() + "/v1/chat/completions";
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
  std::string reply;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  curl_easy_perform(easy);  // warm the connection
  for (auto _ : state) {
    reply.clear();
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("the bare request failed");
    benchmark::DoNotOptimize(reply);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

BENCHMARK(BareLibcurl)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(CompleteViaClient)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  if (reporter.real.contains("CompleteViaClient") && reporter.real.contains("BareLibcurl") &&
      reporter.real["BareLibcurl"] > 0) {
    const double ratio = reporter.real["CompleteViaClient"] / reporter.real["BareLibcurl"];
    fmt::print("\nclient call {:.0f} us beside the bare libcurl request {:.0f} us: {:.2f}x (goal: within 1.5x) — {}\n",
               reporter.real["CompleteViaClient"], reporter.real["BareLibcurl"], ratio, ratio <= 1.5 ? "met" : "missed");
  }
  return 0;
}
