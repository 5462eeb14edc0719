#pragma once
// Shared helpers of the language-model client tests: the stand-in's request
// log read back as JSON, and clients pointed at the stand-in.

#include <string>
#include <vector>

#include <avrel/llm/llm_clients.hpp>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"

namespace avrel::llm::testing {

struct Received {
  std::string method;
  std::string path;
  nlohmann::json headers;  // [[name, value], ...]
  std::string body;

  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::string header(const std::string& name) const {
    for (const auto& h : headers) {
      std::string k = h[0].get<std::string>();
      for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (k == name) return h[1].get<std::string>();
    }
    return {};
  }
};

inline std::vector<Received> received(test::StandIn& standin) {
  std::vector<Received> out;
  for (const auto& r : nlohmann::json::parse(standin.requests())) {
    out.push_back({r["method"], r["path"], r["headers"], avrel::test::base64_decode(r["body"].get<std::string>())});
  }
  return out;
}

inline CloudOptions standin_options(test::StandIn& standin, usage::UsageTable* table) {
  CloudOptions o;
  o.base = standin.base();
  o.allow_plain_http_to_loopback = true;
  o.usage_table = table;
  return o;
}

// Runs one operation of a client to its end.
template <class T>
T run(asio::awaitable<T> task) {
  return test::run_coroutine(std::move(task));
}

}  // namespace avrel::llm::testing
