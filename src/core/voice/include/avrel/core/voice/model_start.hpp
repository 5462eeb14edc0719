#pragma once
// Which language models serve the controller and the instructor, decided in
// one place from the settings and the provider keys: at start and whenever a
// model setting changes. Building a client also starts its warm-up task; with
// a cloud provider a local Ollama server may stand by for retries.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include <avrel/common/credentials.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/llm/catalog_models.hpp>
#include <avrel/llm/llm_clients.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/llm/llm_warmup.hpp>

namespace avrel::core {

namespace settings {
class SettingsStore;
}

namespace main {

// The failure of a choice when no usable key is there.
inline constexpr std::string_view kNoCloudKey = "no API key for the cloud language model";

// The turn pipeline's set-once cell for the local second model.
using FallbackSlot = SetOnce<llm::LanguageModel>;

// The names the local Ollama server reports, filled by its warm-up task.
using LocalModelList = llm::warmup::InstalledOllamaModels;

// Where the clients' tasks run and how the clients reach their services
// (tests point them at local stand-ins; the defaults are the providers' own).
struct ModelStart {
  asio::any_io_executor executor;  // none: the clients are built, no task is started
  llm::CloudOptions cloud;
  llm::OllamaOptions ollama;
  std::optional<std::uint16_t> ollama_port;  // 11434 when none
};

struct LanguageModels {
  std::shared_ptr<llm::LanguageModel> controller;
  // None when the instructor uses the controller's model.
  std::shared_ptr<llm::LanguageModel> instructor;
};

// Reads llm_provider, llm_model, instructor_model and ollama_model, builds the
// clients and spawns their warm-ups. A cloud provider without a key falls
// back to OpenAI; without an OpenAI key either it fails with kNoCloudKey.
std::expected<LanguageModels, std::string> choose_language_models(const settings::SettingsStore& store,
                                                                  const common::credentials::ProviderKeys& keys,
                                                                  std::shared_ptr<LocalModelList> local_models,
                                                                  const ModelStart& start);

// One cloud client (index 1 Anthropic, else chat completions) with its
// warm-up task spawned; the error's display text when it cannot be built.
std::expected<std::shared_ptr<llm::LanguageModel>, std::string> make_language_model(llm::ProviderIndex index,
                                                                                     common::secret::SecretString key,
                                                                                     std::string_view model,
                                                                                     const ModelStart& start);

// With a cloud provider, spawns the check for a local Ollama server holding
// ollama_model, which fills `fallback` when it finds one; with "ollama"
// nothing (the local server is the main model already). `on_found` gets the
// model when this check filled the slot (the turn pipeline's standby).
void start_local_model_standby(const settings::SettingsStore& store, std::shared_ptr<FallbackSlot> fallback,
                               const ModelStart& start,
                               std::function<void(std::shared_ptr<llm::LanguageModel>)> on_found = {});

// Fills the slot when it is empty and says so; a later model is let go
// without a line. True when this call filled it.
bool announce_fallback_model(FallbackSlot& fallback, std::shared_ptr<llm::LanguageModel> model);

}  // namespace main
}  // namespace avrel::core
