#pragma once
// Asks the local Ollama server which models it has installed, for the model
// picker. One plain-HTTP request on the loopback; blocks for at most the
// time limit; never retries, never logs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::setup::ollama_probe {

struct NotRunning {
  std::string text;  // the HTTP client's error text
};
struct UnexpectedAnswer {
  std::string text;  // "HTTP <status>", "not a model list" or the client's text
};
struct Models {
  std::vector<std::string> names;  // sorted by bytes, each once
};
using ProbeResult = std::variant<NotRunning, UnexpectedAnswer, Models>;

struct ProbeConfig {
  std::string base_url = "http://localhost:11434";  // tests point it at a stand-in
  std::chrono::milliseconds limit{3000};
};

ProbeResult list_models(const ProbeConfig& config = {});

// The names of a /api/tags answer, sorted and deduplicated; none when the
// bytes are not exactly that shape.
std::optional<std::vector<std::string>> parse_model_list(std::string_view body);

}  // namespace avrel::setup::ollama_probe
