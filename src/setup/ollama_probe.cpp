#include "avrel/setup/ollama_probe.hpp"

#include <avrel/common/http/client.hpp>
#include <avrel/common/json/reader.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <set>

namespace avrel::setup::ollama_probe {
namespace {

namespace json = common::json;

// One object with no member named twice; `on_member` reads each value.
template <class F>
bool walk_object(json::Reader& r, F&& on_member) {
  if (!r.begin_object()) return false;
  std::set<std::string, std::less<>> seen;
  std::string key;
  while (true) {
    const auto more = r.next_key(key);
    if (!more) return false;
    if (!*more) return true;
    if (!seen.insert(key).second) return false;
    if (!on_member(key)) return false;
  }
}

}  // namespace

std::optional<std::vector<std::string>> parse_model_list(std::string_view body) {
  json::Reader r(body);
  std::vector<std::string> names;
  const bool ok = walk_object(r, [&](const std::string& key) {
    if (key != "models") return r.skip().has_value();
    if (!r.begin_array()) return false;
    while (true) {
      const auto more = r.next_element();
      if (!more) return false;
      if (!*more) return true;
      std::optional<std::string> name;
      const bool model_ok = walk_object(r, [&](const std::string& member) {
        if (member != "name") return r.skip().has_value();
        auto text = r.string();
        if (!text) return false;
        name = std::move(*text);
        return true;
      });
      if (!model_ok || !name) return false;
      names.push_back(std::move(*name));
    }
  });
  if (!ok || !r.finish()) return std::nullopt;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

ProbeResult list_models(const ProbeConfig& config) {
  namespace http = common::http;
  http::Settings settings;
  settings.connect_timeout = config.limit;
  settings.read_timeout = config.limit;
  settings.allow_plain_http_to_loopback = true;
  // A proxy must never see, or answer for, a server on this machine.
  settings.no_proxy = true;
  auto client = http::Client::create(settings);
  if (!client) return NotRunning{client.error().message};

  ProbeResult result = NotRunning{"the request did not complete"};
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        http::Request request;
        request.url = config.base_url + "/api/tags";
        request.timeout = config.limit;
        auto response = co_await (*client)->send(std::move(request));
        if (!response) {
          result = NotRunning{response.error().message};
          co_return;
        }
        auto body = co_await response->read_all();
        if (!body) {
          result = UnexpectedAnswer{body.error().message};
          co_return;
        }
        const auto status = response->status();
        if (status < 200 || status > 299) {
          result = UnexpectedAnswer{"HTTP " + std::to_string(status)};
          co_return;
        }
        if (auto names = parse_model_list(*body)) {
          result = Models{std::move(*names)};
        } else {
          result = UnexpectedAnswer{"not a model list"};
        }
      },
      asio::detached);
  io.run();
  return result;
}

}  // namespace avrel::setup::ollama_probe
