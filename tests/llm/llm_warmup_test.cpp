// The warm-up tasks against the stand-in: the local second-model check, the
// Ollama listing and loading, and the cloud connection warm-ups with their
// chain steps.

#include <avrel/llm/llm_warmup.hpp>

#include <avrel/common/log.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "llm_test_support.hpp"

namespace avrel::llm::warmup {
namespace {

namespace logging = common::logging;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::received;

void run_task(asio::awaitable<void> task) {
  testing::run([&]() -> asio::awaitable<int> {
    co_await std::move(task);
    co_return 0;
  }());
}

const logging::CapturedEvent* find_event(const std::vector<logging::CapturedEvent>& events, std::string_view message) {
  for (const auto& e : events) {
    if (e.message == message) return &e;
  }
  return nullptr;
}

struct WarmupTest : ::testing::Test {
  test::StandIn& standin = test::shared_standin();
  logging::Capture capture;
  void script(const std::string& route, const nlohmann::json& answers) { standin.script(route, answers.dump()); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(standin.port()); }
};

TEST(OllamaNames, MatchByFamilyBeforeTheColon) {
  EXPECT_TRUE(ollama_names_match("llama3.1", "llama3.1:latest"));
  EXPECT_TRUE(ollama_names_match("llama3.1:8b", "llama3.1:70b"));
  EXPECT_TRUE(ollama_names_match("llama3.1", "llama3.1"));
  EXPECT_FALSE(ollama_names_match("llama3.1", "llama3.2:latest"));
  EXPECT_FALSE(ollama_names_match("llama3", "llama3.1"));
}

TEST_F(WarmupTest, LocalCheckAnnouncesAnInstalledModel) {
  std::shared_ptr<LanguageModel> fallback;
  run_task(check_local_ollama("llama3.1", [&](std::shared_ptr<LanguageModel> m) { fallback = std::move(m); }, port()));
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name(), "ollama");
  EXPECT_TRUE(fallback->is_local());
  for (const auto& r : received(standin)) EXPECT_NE(r.path, "/api/chat");  // nothing is loaded
}

TEST_F(WarmupTest, LocalCheckReportsWhatItFound) {
  struct Case {
    nlohmann::json tags_answers;
    std::string message;
    std::string installed;
  };
  const std::vector<Case> cases{
      {nlohmann::json::array({{{"models", {"mistral:latest"}}}, {{"models", {"mistral:latest"}}}}),
       "Ollama is running but the configured model is not installed — no second model", "mistral:latest"},
      {nlohmann::json::array({{{"models", {"llama3.1"}}}, {{"status", 500}}}),
       "Ollama is running but the configured model is not installed — no second model", ""},
      {nlohmann::json::array({{{"status", 503}}}), "no local Ollama — retries use the configured model and the rules",
       ""},
  };
  for (const auto& c : cases) {
    standin.reset();
    capture.clear();
    script("GET /api/tags", c.tags_answers);
    bool announced = false;
    run_task(check_local_ollama("llama3.1", [&](auto) { announced = true; }, port()));
    EXPECT_FALSE(announced);
    const auto events = capture.events();
    const auto* line = find_event(events, c.message);
    ASSERT_NE(line, nullptr) << c.message;
    EXPECT_EQ(line->target, "AvrelCore");
    if (!c.installed.empty()) {
      EXPECT_THAT(line->fields, HasSubstr(c.installed));
    }
  }
}

TEST_F(WarmupTest, OllamaWarmUpListsAndLoadsWhateverTheStatus) {
  script("GET /api/tags", nlohmann::json::array({{{"models", {"a"}}}, {{"models", {"llama3.1:latest", "a"}}}}));
  script("POST /api/chat", nlohmann::json::array({{{"status", 404}, {"json", {{"error", "model not found"}}}}}));
  auto installed = std::make_shared<InstalledOllamaModels>();
  run_task(warm_ollama(ollama_new("llama3.1", port()), installed));
  EXPECT_THAT(installed->copy(), ElementsAre("llama3.1:latest", "a"));
  const auto events = capture.events();
  const auto* warmed = find_event(events, "warmed up the local model");
  ASSERT_NE(warmed, nullptr);
  EXPECT_EQ(warmed->target, "avrel_llm::ollama");
  EXPECT_THAT(warmed->fields, HasSubstr("404"));
  const auto got = received(standin);
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[2].json(), nlohmann::json::parse(ollama_warm_up_body("llama3.1")));

  // Not answering: a warning, no listing and no loading; the list keeps its names.
  capture.clear();
  run_task(warm_ollama(ollama_new("llama3.1", 1), installed));
  EXPECT_EQ(capture.count(logging::Level::warn, "Ollama is not answering on 127.0.0.1:1 — is `ollama serve` running?"),
            1U);
  EXPECT_EQ(find_event(capture.events(), "warmed up the local model"), nullptr);
  EXPECT_EQ(installed->copy().size(), 2U);
}

TEST_F(WarmupTest, CloudWarmUpStepsPastGoneModels) {
  auto options = testing::standin_options(standin, nullptr);
  auto openai = *openai_compatible_new(kOpenAi, "sk-test", "gpt-6-luna", options);
  script("GET /v1/models", nlohmann::json::array({{{"status", 404}, {"json", {{"error", {{"code", "model_not_found"}}}}}},
                                                   {{"status", 401}, {"json", {{"error", {{"message", "bad key"}}}}}}}));
  run_task(warm_openai_compatible(openai));
  EXPECT_EQ(openai->model(), "gpt-6-sol");
  const auto got = received(standin);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].path, "/v1/models/gpt-6-luna");
  EXPECT_EQ(got[1].header("authorization"), "Bearer sk-test");
  const auto events = capture.events();
  const auto* warmed = find_event(events, "warmed up the connection");
  ASSERT_NE(warmed, nullptr);
  EXPECT_EQ(warmed->target, "avrel_llm::openai");
  EXPECT_THAT(warmed->fields, HasSubstr("401"));

  // Every model gone: the chain's own last line, and no more passes than models.
  standin.reset();
  capture.clear();
  auto anthropic = *anthropic_new("sk-ant", "claude-haiku-5-5", options);
  nlohmann::json gone = nlohmann::json::array();
  for (int i = 0; i < 6; ++i) gone.push_back({{"status", 404}, {"json", {{"error", {{"message", "model not found"}}}}}});
  script("GET /v1/models", gone);
  run_task(warm_anthropic(anthropic));
  EXPECT_EQ(received(standin).size(), 3U);
  EXPECT_EQ(received(standin)[0].header("x-api-key"), "sk-ant");
  EXPECT_EQ(capture.count(logging::Level::error, "the model is no longer available and no other model is left to ask"),
            1U);
  EXPECT_EQ(find_event(capture.events(), "warmed up the connection"), nullptr);
}

TEST_F(WarmupTest, CloudWarmUpSendsADotModelAsItIs) {
  for (const std::string model : {".", ".."}) {
    standin.reset();
    run_task(warm_anthropic(*anthropic_new("sk-ant", model, testing::standin_options(standin, nullptr))));
    const auto got = received(standin);
    ASSERT_EQ(got.size(), 1U) << model;
    EXPECT_EQ(got[0].path, "/v1/models/" + model);
  }
}

TEST_F(WarmupTest, OpenRouterWarmUpAsksForTheKeyAndNeverSteps) {
  auto openrouter = *openai_compatible_new(kOpenRouter, "sk-or", "openai/gpt-6-luna", testing::standin_options(standin, nullptr));
  script("GET /api/v1/key", nlohmann::json::array({{{"status", 404}, {"body", "openai/gpt-6-luna not found"}}}));
  run_task(warm_openai_compatible(openrouter));
  EXPECT_EQ(openrouter->model(), "openai/gpt-6-luna");
  const auto got = received(standin);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].header("x-title"), "AvrelATC");
  EXPECT_NE(find_event(capture.events(), "warmed up the connection"), nullptr);

  // An unreachable provider costs one debug line.
  capture.clear();
  auto options = testing::standin_options(standin, nullptr);
  options.base = "http://127.0.0.1:1";
  run_task(warm_openai_compatible(*openai_compatible_new(kXai, "sk", "grok-4.3", options)));
  EXPECT_EQ(capture.count(logging::Level::debug,
                          "warm-up did not complete; the first transmission will pay for the handshake"),
            1U);
}

}  // namespace
}  // namespace avrel::llm::warmup
