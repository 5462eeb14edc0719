#pragma once
// The cloud providers, their model catalogs and default models, the rule that
// turns a configured model setting into a model id, and the chain of models a
// cloud client walks when the provider says a model is gone.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::llm {

using ProviderIndex = std::uint8_t;

inline constexpr ProviderIndex kOpenAi = 0;
inline constexpr ProviderIndex kAnthropic = 1;
inline constexpr ProviderIndex kXai = 2;
inline constexpr ProviderIndex kOpenRouter = 3;

// "openai" 0, "anthropic" 1, "xai" 2, "openrouter" 3; none for anything else.
std::optional<ProviderIndex> provider_index(std::string_view name) noexcept;
// The name of an index; "openai" for an index past the table.
std::string_view provider_name(ProviderIndex index) noexcept;
std::string_view default_model(ProviderIndex index) noexcept;
std::span<const std::string_view> provider_catalog(ProviderIndex index) noexcept;

bool model_belongs_to(ProviderIndex index, std::string_view model) noexcept;
// The model id for a configured `llm_model` / `instructor_model` text.
std::string choose_model(ProviderIndex index, std::string_view configured);
// The chosen model, the default, then the catalog; each id once.
std::vector<std::string> candidate_models(ProviderIndex index, std::string_view chosen);

// The models a cloud client may ask, in order, and the one in use. `current`
// only grows, and only through the functions below, under the lock.
struct ModelChain {
  std::vector<std::string> models;
  std::size_t current = 0;
  mutable std::mutex lock;
};

// An empty list becomes a chain of one empty model id.
void init_model_chain(ModelChain& chain, std::vector<std::string> candidates);
std::string current_model(const ModelChain& chain);
// Steps past `gone` once, however many requests report it at the same time.
std::optional<std::string> advance_model_chain(ModelChain& chain, std::string_view gone);
// Advances and logs the step under `target`; gives the next model or none.
std::optional<std::string> step_model_chain(ModelChain& chain, std::string_view target, std::string_view provider,
                                            std::string_view gone, std::uint16_t status);

// Whether an answer says that the model no longer exists.
bool model_gone(std::uint16_t status, std::string_view body, std::string_view model);

}  // namespace avrel::llm
