#include <avrel/llm/llm_warmup.hpp>

#include <chrono>

#include <avrel/common/log.hpp>
#include <fmt/format.h>

#include "llm_cloud_support.hpp"

namespace avrel::llm::warmup {

namespace http = common::http;
namespace logging = common::logging;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kCore = "AvrelCore";
constexpr std::string_view kOllamaTarget = "avrel_llm::ollama";
constexpr int kPasses = 6;

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// One pass of a cloud warm-up: the GET it sends and whether a gone model is checked.
template <class Client>
asio::awaitable<void> warm_cloud(std::shared_ptr<Client> client, std::string_view target,
                                 std::function<std::string(const std::string&)> url_for, bool checks_model) {
  const std::string provider(client->name());
  for (int pass = 0; pass < kPasses; ++pass) {
    const std::string model = current_model(client->chain());
    const auto start = Clock::now();
    http::Request request = client->authorised(http::Method::Get, url_for(model));
    // A model named "." or ".." must not turn into a request for the parent path.
    request.path_as_is = true;
    auto answer = co_await client->http().send(std::move(request));
    const std::uint32_t elapsed = detail::elapsed_ms(start);
    if (!answer) {
      logging::debug(target, "warm-up did not complete; the first transmission will pay for the handshake",
                     {{"channel", "llm"}, {"provider", provider}, {"elapsed_ms", elapsed},
                      {"error", detail::transport_text(answer.error())}});
      co_return;
    }
    const std::uint16_t status = answer->status();
    auto body = co_await answer->read_all();
    const std::string text = body ? http::lossy_utf8(*body) : std::string();
    if (checks_model && model_gone(status, text, model)) {
      if (!step_model_chain(client->chain(), target, provider, model, status)) co_return;
      continue;
    }
    logging::info(target, "warmed up the connection",
                  {{"channel", "llm"}, {"provider", provider}, {"model", model}, {"status", status},
                   {"elapsed_ms", elapsed}});
    co_return;
  }
}

}  // namespace

bool ollama_names_match(std::string_view configured, std::string_view installed) noexcept {
  if (configured == installed) return true;
  return configured.substr(0, configured.find(':')) == installed.substr(0, installed.find(':'));
}

asio::awaitable<void> check_local_ollama(std::string ollama_model, AnnounceFallback announce,
                                         std::optional<std::uint16_t> port, OllamaOptions options) {
  auto client = ollama_new(ollama_model, port, options);
  if (!co_await client->tags_request()) {
    logging::info(kCore, "no local Ollama — retries use the configured model and the rules", {{"channel", "llm"}});
    co_return;
  }
  auto listed = co_await client->list_models();
  const std::vector<std::string> names = listed ? std::move(*listed) : std::vector<std::string>{};
  const std::string configured = client->model();
  for (const auto& n : names) {
    if (ollama_names_match(configured, n)) {
      if (announce) announce(client);
      co_return;
    }
  }
  logging::info(kCore, "Ollama is running but the configured model is not installed — no second model",
                {{"channel", "llm"}, {"model", configured}, {"installed", joined(names)}});
}

asio::awaitable<void> warm_ollama(std::shared_ptr<OllamaClient> client,
                                  std::shared_ptr<InstalledOllamaModels> installed) {
  if (!co_await client->tags_request()) {
    logging::warn(kCore,
                  fmt::format("Ollama is not answering on 127.0.0.1:{} — is `ollama serve` running?", client->port()),
                  {{"channel", "llm"}});
    co_return;
  }
  if (auto names = co_await client->list_models()) {
    logging::info(kCore, "Ollama models installed", {{"channel", "llm"}, {"models", joined(*names)}});
    if (installed) installed->replace(std::move(*names));
  } else {
    logging::warn(kCore, "could not list Ollama models", {{"channel", "llm"}, {"error", describe_error(names.error())}});
  }
  const std::string model = client->model();
  http::Request request;
  request.method = http::Method::Post;
  request.url = client->address() + "/api/chat";
  request.body = ollama_warm_up_body(model);
  request.content_type = "application/json";
  request.timeout = client->options().chat_timeout;
  request.drain_when_dropped = true;
  const auto start = Clock::now();
  auto answer = co_await client->http().send(std::move(request));
  const std::uint32_t elapsed = detail::elapsed_ms(start);
  if (answer) {
    logging::info(kOllamaTarget, "warmed up the local model",
                  {{"channel", "llm"}, {"provider", "ollama"}, {"model", model}, {"status", answer->status()},
                   {"elapsed_ms", elapsed}});
  } else {
    const auto error = client->transport_error(answer.error(), client->options().chat_timeout);
    logging::info(kOllamaTarget, "warm-up did not complete; the first transmission will pay to load the model",
                  {{"channel", "llm"}, {"provider", "ollama"}, {"model", model}, {"elapsed_ms", elapsed},
                   {"error", error.text}});
  }
}

asio::awaitable<void> warm_openai_compatible(std::shared_ptr<OpenAiCompatibleClient> client) {
  const bool openrouter = client->provider() == kOpenRouter;
  const std::string base = client->base();
  co_await warm_cloud(
      client, "avrel_llm::openai",
      [&](const std::string& model) {
        return openrouter ? base + "/api/v1/key" : base + "/v1/models/" + http::encode_path_segment(model);
      },
      !openrouter);
}

asio::awaitable<void> warm_anthropic(std::shared_ptr<AnthropicClient> client) {
  const std::string base = client->base();
  co_await warm_cloud(
      client, "avrel_llm::anthropic",
      [&](const std::string& model) { return base + "/v1/models/" + http::encode_path_segment(model); }, true);
}

}  // namespace avrel::llm::warmup
