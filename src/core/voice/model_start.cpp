/*
 * Builds the language model clients for the controller and the instructor from the stored settings
 * and the available keys, and looks for a local model as a standby. The choice settles the
 * provider first, then the model names, and only then creates a client for each distinct model.
 * Failures come back as text for the caller. Background work (warm-up and the local search) goes
 * through one helper that does nothing without an executor, so clients can be built without a
 * runtime. The standby is found later by such a task, which fills a set-once slot and then tells
 * the caller.
 */
#include <avrel/core/voice/model_start.hpp>

#include <utility>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/llm/prompt_texts.hpp>
#include <fmt/format.h>

namespace avrel::core::main {

namespace {

namespace logging = common::logging;
namespace credentials = common::credentials;
using common::secret::SecretString;

constexpr std::string_view kTarget = "AvrelCore";

// The clients take the key as a plain string and wipe it; it is built at its
// final size so that no shorter buffer is left behind unwiped.
std::string key_text(const SecretString& key) { return std::string(key.view()); }

// Without a runtime to run on (a caller that only wants the clients) the
// tasks are left out rather than spawned on nothing.
void spawn_task(const ModelStart& start, asio::awaitable<void> task) {
  // An awaitable runs nothing until it is spawned, so without an executor the task is destroyed
  // unstarted.
  if (start.executor) runtime::spawn(start.executor, std::move(task));
}

}  // namespace

// Takes its own copy of the key and makes the plain text form only for the client's constructor.
// An error is returned before any warm-up is started.
std::expected<std::shared_ptr<llm::LanguageModel>, std::string> make_language_model(llm::ProviderIndex index,
                                                                                     SecretString key,
                                                                                     std::string_view model,
                                                                                     const ModelStart& start) {
  // Anthropic has a client of its own; every other index goes through the OpenAI-compatible one.
  if (index == llm::kAnthropic) {
    auto client = llm::anthropic_new(key_text(key), model, start.cloud);
    if (!client) return std::unexpected(llm::describe_error(client.error()));
    // The warm-up must get its handle before the next line moves the client away.
    spawn_task(start, llm::warmup::warm_anthropic(*client));
    return std::shared_ptr<llm::LanguageModel>(std::move(*client));
  }
  auto client = llm::openai_compatible_new(index, key_text(key), model, start.cloud);
  if (!client) return std::unexpected(llm::describe_error(client.error()));
  spawn_task(start, llm::warmup::warm_openai_compatible(*client));
  return std::shared_ptr<llm::LanguageModel>(std::move(*client));
}

// A null instructor in the result means that it shares the controller's model. An error means that
// no usable pair could be built.
std::expected<LanguageModels, std::string> choose_language_models(const settings::SettingsStore& store,
                                                                  const credentials::ProviderKeys& keys,
                                                                  std::shared_ptr<LocalModelList> local_models,
                                                                  const ModelStart& start) {
  const std::string provider = store.value(SettingKey::llm_provider);
  // The local provider is handled before any key is looked up, because it needs none; the
  // instructor shares its model.
  if (provider == "ollama") {
    std::string configured = store.value(SettingKey::ollama_model);
    // An empty setting is passed on as "no model named" rather than as an empty name.
    std::optional<std::string> model;
    if (!configured.empty()) model = std::move(configured);
    auto client = llm::ollama_new(std::move(model), start.ollama_port, start.ollama);
    spawn_task(start, llm::warmup::warm_ollama(client, std::move(local_models)));
    return LanguageModels{std::move(client), nullptr};
  }

  const std::string llm_model = store.value(SettingKey::llm_model);
  const std::string instructor_setting = store.value(SettingKey::instructor_model);
  // An unknown provider name is treated as OpenAI from the start; this does not count as falling
  // back and gives no warning.
  llm::ProviderIndex index = llm::provider_index(provider).value_or(llm::kOpenAi);

  // Only whether a key is there counts here; the copy wipes itself at once.
  const bool has_key = credentials::provider_key(keys, llm::provider_name(index)).has_value();
  bool fell_back = false;
  // A missing OpenAI key ends the choice at once. For another provider the OpenAI key is tried
  // next: if that is there, index moves to OpenAI, otherwise the same error is returned.
  if (!has_key) {
    if (index == llm::kOpenAi) return std::unexpected(std::string(kNoCloudKey));
    if (!credentials::provider_key(keys, llm::provider_name(llm::kOpenAi)).has_value()) {
      return std::unexpected(std::string(kNoCloudKey));
    }
    index = llm::kOpenAi;
    fell_back = true;
  }

  // Must follow the fallback, so that the configured name is resolved for the provider that will
  // really be used.
  const std::string controller_model = llm::choose_model(index, llm_model);
  // A blank setting or "auto" means the controller's model; any other value is resolved for the
  // same provider.
  const bool shares = llm::trim_text(instructor_setting).empty() || instructor_setting == "auto";
  const std::string instructor_model = shares ? controller_model : llm::choose_model(index, instructor_setting);

  if (fell_back) {
    logging::warn(kTarget,
                  "no key for this provider in the Orvane EFB — the controller and the instructor use OpenAI until one "
                  "is added",
                  {{"channel", "llm"}, {"provider", provider}});
    audio::activity::post_owned("llm", fmt::format("no {} key in the EFB — using OpenAI", provider));
  }

  // The key is fetched for the settled index, which may no longer be the configured provider's.
  std::optional<SecretString> key = credentials::provider_key(keys, llm::provider_name(index));
  if (!key) return std::unexpected(std::string(kNoCloudKey));

  // The client gets a clone because the same key may be needed again for the instructor.
  auto controller = make_language_model(index, key->clone(), controller_model, start);
  if (!controller) return std::unexpected(std::move(controller.error()));
  std::shared_ptr<llm::LanguageModel> instructor;
  // The resolved names are compared, so an instructor set explicitly to the controller's model
  // also shares the client instead of getting a second one.
  if (instructor_model != controller_model) {
    auto built = make_language_model(index, key->clone(), instructor_model, start);
    // A failed instructor fails the whole choice; the controller's client is not returned on its
    // own.
    if (!built) return std::unexpected(std::move(built.error()));
    instructor = std::move(*built);
  }
  key->clear();

  logging::info(kTarget, "language models",
                {{"channel", "llm"},
                 {"provider", llm::provider_name(index)},
                 {"controller", controller_model},
                 {"instructor", instructor_model}});
  return LanguageModels{std::move(*controller), std::move(instructor)};
}

bool announce_fallback_model(FallbackSlot& fallback, std::shared_ptr<llm::LanguageModel> model) {
  if (!model) return false;
  // The name is copied first because the handle is moved into the slot on the next line.
  const std::string name(model->name());
  // Only the call that fills the slot logs and returns true; a later model is dropped silently.
  if (!fallback.set(std::move(model))) return false;
  logging::info(kTarget, "a second language model is standing by for when the first does not answer",
                {{"channel", "llm"}, {"fallback", name}});
  return true;
}

// Does nothing when the local provider is already the main one, or when there is no slot to fill.
void start_local_model_standby(const settings::SettingsStore& store, std::shared_ptr<FallbackSlot> fallback,
                               const ModelStart& start,
                               std::function<void(std::shared_ptr<llm::LanguageModel>)> on_found) {
  if (store.value(SettingKey::llm_provider) == "ollama") return;
  if (!fallback) return;
  // The lambda shares ownership of the slot, so the slot outlives the search even if the caller
  // lets go. The callback may be empty, and runs only for the model that actually took the slot.
  auto announce = [fallback, on_found = std::move(on_found)](std::shared_ptr<llm::LanguageModel> model) {
    if (announce_fallback_model(*fallback, model) && on_found) on_found(std::move(model));
  };
  spawn_task(start, llm::warmup::check_local_ollama(store.value(SettingKey::ollama_model), std::move(announce),
                                                    start.ollama_port, start.ollama));
}

}  // namespace avrel::core::main
