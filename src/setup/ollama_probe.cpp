/*
 * Asks an Ollama server for its model list and sorts the outcome into models, no server, or an
 * answer that is no model list. list_models gathers the body under a size cap and hands it to
 * parse_model_list, which takes the whole body or nothing. No state outlives a call.
 */
#include "avrel/setup/ollama_probe.hpp"

#include <avrel/common/json/reader.hpp>
#include <avrel/setup/http_get.hpp>

#include <algorithm>
#include <set>

#include "json_walk.hpp"

namespace avrel::setup::ollama_probe {
namespace {

namespace json = common::json;

// A model list is a few kilobytes; anything far larger is not one.
constexpr std::size_t MAX_ANSWER = 16 * 1024 * 1024;

using json_walk::walk_object;

}  // namespace

// A body without "models" gives an empty list, not nullopt, while a single element without a
// "name" text fails the whole body.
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
  // unique drops only neighbouring repeats, so the sort must come first: b, a, b becomes a, b.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

ProbeResult list_models(const ProbeConfig& config) {
  net::ClientConfig client;
  client.connect_limit = config.limit;
  client.read_limit = config.limit;
  client.body_limit = config.limit;
  client.local = true;
  std::uint16_t status = 0;
  std::string body;
  bool too_large = false;
  const auto got = net::get(
      client, config.base_url + "/api/tags",
      [&](std::uint16_t s) {
        status = s;
        return true;
      },
      [&](std::string_view piece) {
        // body never grows past the cap, so the subtraction cannot wrap below zero.
        if (piece.size() > MAX_ANSWER - body.size()) {
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      });
  if (!got) {
    // A failure at the Read stage counts as a server that is there but answers badly; a failure at
    // another stage counts as no server.
    if (got.error().stage == net::Failure::Stage::Read) return UnexpectedAnswer{got.error().text};
    return NotRunning{got.error().text};
  }
  if (status < 200 || status > 299) return UnexpectedAnswer{"HTTP " + std::to_string(status)};
  if (too_large) return UnexpectedAnswer{"not a model list"};
  if (auto names = parse_model_list(body)) return Models{std::move(*names)};
  return UnexpectedAnswer{"not a model list"};
}

}  // namespace avrel::setup::ollama_probe
