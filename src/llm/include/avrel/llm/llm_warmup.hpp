#pragma once
// Background tasks that move work off the pilot's first transmission: open a
// cloud client's connection and check that its model still exists, load the
// local Ollama model and list the installed ones, and find a local model that
// can stand in on the pipeline's retries. Each runs once, logs what it found
// and ends; nothing waits for them.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/llm/llm_clients.hpp>

namespace avrel::llm::warmup {

// The Ollama model names last listed, offered as the choices of `ollama_model`.
class InstalledOllamaModels {
 public:
  std::vector<std::string> copy() const {
    std::lock_guard guard(lock_);
    return names_;
  }
  void replace(std::vector<std::string> names) {
    std::lock_guard guard(lock_);
    names_ = std::move(names);
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> names_;
};

// Equal names, or equal parts before the first colon ("llama3.1" matches
// "llama3.1:latest", "llama3.1:8b" matches "llama3.1:70b").
bool ollama_names_match(std::string_view configured, std::string_view installed) noexcept;

// Receives the local second model when one is found (the pipeline's set-once slot).
using AnnounceFallback = std::function<void(std::shared_ptr<LanguageModel>)>;

// With a cloud provider: probe the local server, list its models and hand a
// client for the configured one to `announce` when it is installed.
asio::awaitable<void> check_local_ollama(std::string ollama_model, AnnounceFallback announce,
                                         std::optional<std::uint16_t> port = std::nullopt, OllamaOptions options = {});

// With Ollama as the provider: probe, list into `installed`, load the model.
asio::awaitable<void> warm_ollama(std::shared_ptr<OllamaClient> client,
                                  std::shared_ptr<InstalledOllamaModels> installed);

// Opens the client's connection and steps its chain past gone models (at most 6 passes).
asio::awaitable<void> warm_openai_compatible(std::shared_ptr<OpenAiCompatibleClient> client);
asio::awaitable<void> warm_anthropic(std::shared_ptr<AnthropicClient> client);

}  // namespace avrel::llm::warmup
