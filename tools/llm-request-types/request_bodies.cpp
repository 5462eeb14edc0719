// Drives every language-model client against the local stand-in, through the
// refusals that make them change their request shape, then writes each POST
// body the stand-in received as a TypeScript constant typed with the
// provider's own published request type. Type-checking that file with tsc
// checks our shapes with code we did not write.
//
//   llm_request_bodies OUT.ts      (AVREL_SOURCE_DIR names the source tree)

#include <cstdio>
#include <exception>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <avrel/llm/llm_clients.hpp>
#include <avrel/llm/llm_warmup.hpp>
#include <avrel/llm/prompt_texts.hpp>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"

namespace {

using namespace avrel::llm;
using avrel::test::StandIn;

nlohmann::json refuse(const std::string& message) {
  return {{"status", 400}, {"json", {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}}}};
}

template <class T>
void run(asio::awaitable<T> task) {
  (void)avrel::test::run_coroutine(std::move(task));
}

InterpretRequest busy_interpret() {
  InterpretRequest r;
  r.transcript = "Avrel tower, November one two three, ready for departure runway two seven";
  r.heard = "Avrel tower November one two three ready for departure runway 27";
  r.situation = "holding short of runway 27";
  r.conversation = {{"Avrel ground, November one two three, taxi", "November one two three, taxi to holding point runway two seven"}};
  r.runways = {"27", "09"};
  r.expected_next = {"ready_for_departure"};
  r.expected_callsign = "N123";
  r.controller_last_said = "taxi to holding point runway two seven";
  return r;
}

CompletionRequest busy_completion() {
  CompletionRequest r;
  r.system = "You are a flight instructor.";
  r.facts = "Wind 270 at 8 knots.";
  r.history = {{ChatRole::user, "What is the wind?"}, {ChatRole::assistant, "Two seven zero at eight."}};
  r.question = "Which runway should I expect?";
  r.max_tokens = 200;
  return r;
}

// The TypeScript type each route's body must satisfy. OpenRouter's `reasoning`
// object is its own addition to the chat-completions request.
std::string type_for(const std::string& path) {
  if (path == "/v1/chat/completions") return "OpenAI.Chat.ChatCompletionCreateParamsNonStreaming";
  if (path == "/api/v1/chat/completions") {
    return "OpenAI.Chat.ChatCompletionCreateParamsNonStreaming & { reasoning?: { effort: 'none' | 'minimal' | 'low' | "
           "'medium' | 'high' } }";
  }
  if (path == "/v1/messages") return "Anthropic.MessageCreateParamsNonStreaming";
  if (path == "/api/chat") return "OllamaChatRequest & { stream: false }";
  return {};
}

void drive_clients(StandIn& standin) {
  CloudOptions options;
  options.base = standin.base();
  options.allow_plain_http_to_loopback = true;
  const auto script = [&](const std::string& route, const nlohmann::json& answers) {
    standin.script(route, answers.dump());
  };

  // Chat completions: each model's first shape, then every relaxation in turn.
  for (const auto& [index, model] : std::vector<std::pair<ProviderIndex, std::string>>{
           {kOpenAi, "gpt-6-luna"}, {kOpenAi, "gpt-6.1-sol"}, {kOpenAi, "gpt-4o"}, {kXai, "grok-4.3"},
           {kOpenRouter, "openai/gpt-6-luna"}}) {
    auto client = openai_compatible_new(index, "sk-types", model, options);
    if (!client) throw std::runtime_error("could not build the chat-completions client");
    const std::string route = index == kOpenRouter ? "POST /api/v1/chat/completions" : "POST /v1/chat/completions";
    script(route, nlohmann::json::array({refuse("reasoning"), refuse("reasoning"), refuse("temperature"),
                                         refuse("service_tier"), refuse("response_format json")}));
    run((*client)->interpret(busy_interpret()));
    run((*client)->complete(busy_completion()));
  }

  // Messages: the ladder of thinking forms from each model's default.
  for (const std::string model : {"claude-haiku-5-5", "claude-sonnet-5-5"}) {
    auto client = anthropic_new("sk-ant-types", model, options);
    if (!client) throw std::runtime_error("could not build the messages client");
    script("POST /v1/messages", nlohmann::json::array({refuse("thinking"), refuse("thinking"), refuse("thinking")}));
    run((*client)->interpret(busy_interpret()));
    run((*client)->complete(busy_completion()));
  }

  // Ollama: classification, free text and the loading request of the warm-up.
  auto ollama = ollama_new("llama3.1", static_cast<std::uint16_t>(standin.port()));
  run(ollama->interpret(busy_interpret()));
  run(ollama->complete(busy_completion()));
  avrel::test::run_coroutine([&]() -> asio::awaitable<int> {
    co_await warmup::warm_ollama(ollama, std::make_shared<warmup::InstalledOllamaModels>());
    co_return 0;
  }());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: llm_request_bodies OUT.ts\n");
    return 2;
  }
  try {
    StandIn standin;
    drive_clients(standin);
    std::string out =
        "// Written by llm_request_bodies: the bodies our clients sent to the stand-in.\n"
        "import type OpenAI from 'openai';\n"
        "import type Anthropic from '@anthropic-ai/sdk';\n"
        "import type { ChatRequest as OllamaChatRequest } from 'ollama';\n";
    std::set<std::string> seen;
    int count = 0;
    for (const auto& r : nlohmann::json::parse(standin.requests())) {
      if (r["method"] != "POST") continue;
      const std::string path = r["path"].get<std::string>();
      const std::string type = type_for(path);
      if (type.empty()) continue;
      const std::string body = avrel::test::base64_decode(r["body"].get<std::string>());
      if (!seen.insert(path + '\n' + body).second) continue;
      // Re-printed from the parsed body, so what tsc reads is exactly one JSON value.
      const std::string literal = nlohmann::json::parse(body).dump(2);
      out += "\n// " + path + "\nexport const body" + std::to_string(count++) + ": " + type + " = " + literal + ";\n";
    }
    if (count == 0) {
      std::fprintf(stderr, "llm_request_bodies: the stand-in received no request body.\n");
      return 1;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << out;
    if (!file) {
      std::fprintf(stderr, "llm_request_bodies: could not write %s.\n", argv[1]);
      return 1;
    }
    std::printf("llm_request_bodies: %d distinct bodies written to %s\n", count, argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llm_request_bodies: %s\n", e.what());
    return 1;
  }
}
