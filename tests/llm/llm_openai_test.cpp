// The chat-completions client against the stand-in: request bodies per
// provider and model, error mapping, parameter relaxation, the model chain
// and the attempt bound.

#include <avrel/llm/llm_clients.hpp>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <avrel/common/log.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "llm_test_support.hpp"

namespace avrel::llm {
namespace {

namespace logging = common::logging;
using ::testing::HasSubstr;
using testing::received;
using testing::run;
using E = LanguageModelError;

// Language and heard text stay at their defaults, which is why the user message checked below has
// just the language and transmission lines.
InterpretRequest openai_radio_check() {
  InterpretRequest r;
  r.transcript = "radio check";
  return r;
}

struct OpenAiClientTest : ::testing::Test {
  test::StandIn& standin = test::shared_standin();
  usage::UsageTable table;

  std::shared_ptr<OpenAiCompatibleClient> client(ProviderIndex index, std::string_view model,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto options = testing::standin_options(standin, &table);
    options.request_timeout = timeout;
    auto made = openai_compatible_new(index, "sk-test", model, options);
    EXPECT_TRUE(made.has_value());
    return *made;
  }
  void script(const std::string& route, const nlohmann::json& answers) { standin.script(route, answers.dump()); }
};

TEST_F(OpenAiClientTest, InterpretBodiesFollowEachModelsShape) {
  struct Case {
    ProviderIndex index;
    std::string model;
    std::string path;
    nlohmann::json expected;  // the body without its messages
  };
  const nlohmann::json json_mode = {{"type", "json_object"}};
  // Effort decides two other fields. With "none" or no effort the body has temperature 0 and 320
  // tokens; with "low" the temperature is left out and the limit grows by 1536 to 1856, leaving
  // room for reasoning. Only the OpenAI rows carry a service tier. OpenRouter takes max_tokens and
  // a nested reasoning object instead, and here gets no temperature even with effort "none".
  const std::vector<Case> cases{
      {kOpenAi, "gpt-6-luna", "/v1/chat/completions",
       {{"model", "gpt-6-luna"}, {"max_completion_tokens", 320}, {"reasoning_effort", "none"},
        {"service_tier", "priority"}, {"response_format", json_mode}, {"temperature", 0}}},
      {kOpenAi, "gpt-6.1-sol", "/v1/chat/completions",
       {{"model", "gpt-6.1-sol"}, {"max_completion_tokens", 1856}, {"reasoning_effort", "low"},
        {"service_tier", "priority"}, {"response_format", json_mode}}},
      {kOpenAi, "gpt-4o-mini", "/v1/chat/completions",
       {{"model", "gpt-4o-mini"}, {"max_completion_tokens", 320}, {"service_tier", "priority"},
        {"response_format", json_mode}, {"temperature", 0}}},
      {kXai, "grok-4.3", "/v1/chat/completions",
       {{"model", "grok-4.3"}, {"max_completion_tokens", 320}, {"response_format", json_mode}, {"temperature", 0}}},
      {kOpenRouter, "openai/gpt-6-luna", "/api/v1/chat/completions",
       {{"model", "openai/gpt-6-luna"}, {"max_tokens", 320}, {"reasoning", {{"effort", "none"}}},
        {"response_format", json_mode}}},
  };
  for (const auto& c : cases) {
    // Clears the recorded requests, without which the count of one below would fail from the
    // second case on.
    standin.reset();
    auto result = run(client(c.index, c.model)->interpret(openai_radio_check()));
    ASSERT_TRUE(result.has_value()) << c.model << ": " << describe_error(result.error());
    EXPECT_EQ(result->kind(), IntentKind::radio_check);
    const auto got = received(standin);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].path, c.path);
    EXPECT_EQ(got[0].header("authorization"), "Bearer sk-test");
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    // The title and referer headers go to OpenRouter alone; for the other providers they must be
    // absent, which reads as an empty string here.
    EXPECT_EQ(got[0].header("x-title"), c.index == kOpenRouter ? "AvrelATC" : "");
    EXPECT_EQ(!got[0].header("http-referer").empty(), c.index == kOpenRouter);
    nlohmann::json body = got[0].json();
    ASSERT_EQ(body["messages"].size(), 2U);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>(), classify_system_prompt());
    EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "Language: en\nTransmission: radio check"}}));
    // With the messages checked and removed, the rest is compared as a whole, so an unexpected
    // extra field fails as surely as a missing one.
    body.erase("messages");
    EXPECT_EQ(body, c.expected) << c.model;
  }
}

TEST_F(OpenAiClientTest, CompleteSendsSinglePrecisionTemperatureAndTrimsTheAnswer) {
  script("POST /v1/chat/completions", nlohmann::json::array({{{"content", "\n  Turn left.  \n"}}}));
  CompletionRequest r;
  r.system = "instructor";
  r.question = "which way?";
  r.max_tokens = 200;
  auto result = run(client(kXai, "grok-4.3")->complete(r));
  ASSERT_TRUE(result.has_value()) << describe_error(result.error());
  EXPECT_EQ(result->text, "Turn left.");
  const auto got = received(standin);
  ASSERT_EQ(got.size(), 1U);
  // 0.4 as a float widened to double; the long form is what goes over the wire.
  EXPECT_THAT(got[0].body, HasSubstr("\"temperature\":0.4000000059604645"));
  const auto body = got[0].json();
  // The caller's limit goes out unchanged, and a free-text answer must not be forced into JSON
  // mode.
  EXPECT_EQ(body["max_completion_tokens"], 200);
  EXPECT_FALSE(body.contains("response_format"));
  EXPECT_EQ(body["messages"].size(), 2U);
}

TEST_F(OpenAiClientTest, FailedAnswersMapOntoErrorsWithoutRetry) {
  const std::string long_text(400, 'z');
  struct Case {
    nlohmann::json answer;
    E expected;
  };
  // 401 and 403 both become a rejected key and drop the provider's message. An error may be an
  // object with a message or a plain string, and a raw body is cut from 400 to 300 characters.
  // Missing or null content is a broken shape, while blank content is reported as an empty answer
  // together with the finish reason, or "unknown" if there is none. The last case is a well-formed
  // answer whose text holds no JSON object, so the error is about the intent.
  const std::vector<Case> cases{
      {{{"status", 401}, {"json", {{"error", {{"message", "bad key"}}}}}}, E::rejected()},
      {{{"status", 403}, {"body", "forbidden"}}, E::rejected()},
      {{{"status", 429}, {"json", {{"error", {{"message", "slow down"}}}}}}, E::rate_limited(1000)},
      {{{"status", 503}, {"body", long_text}}, E::status(503, std::string(300, 'z'))},
      {{{"status", 500}, {"json", {{"error", "plain error text"}}}}, E::status(500, "plain error text")},
      {{{"status", 404}, {"json", {{"error", {{"message", "no such route"}}}}}}, E::status(404, "no such route")},
      {{{"json", {{"choices", nlohmann::json::array()}}}}, E::shape("no choices[0].message.content")},
      {{{"json", {{"choices", {{{"message", {{"content", nullptr}}}}}}}}}, E::shape("no choices[0].message.content")},
      {{{"json", {{"choices", {{{"message", {{"content", "  "}}}, {"finish_reason", "length"}}}}}}},
       E::shape("the model answered nothing (finish_reason length)")},
      {{{"json", {{"choices", {{{"message", {{"content", ""}}}}}}}}},
       E::shape("the model answered nothing (finish_reason unknown)")},
      {{{"content", "I cannot help with that"}}, E::intent("the model returned no JSON object")},
  };
  for (const auto& c : cases) {
    standin.reset();
    script("POST /v1/chat/completions", nlohmann::json::array({c.answer}));
    // This model has both fields that can be relaxed and a successor in its chain, so a single
    // request shows that none of these answers sets off either. The 404 "no such route" matters
    // most: it says nothing of a missing model and must not move the chain.
    auto result = run(client(kOpenAi, "gpt-6-luna")->interpret(openai_radio_check()));
    ASSERT_FALSE(result.has_value()) << c.answer.dump();
    EXPECT_EQ(result.error(), c.expected) << c.answer.dump() << " -> " << describe_error(result.error());
    EXPECT_EQ(received(standin).size(), 1U) << c.answer.dump();
  }
}

TEST_F(OpenAiClientTest, BodyThatIsNotJsonAndTransportFailuresAreNamed) {
  // The scripted body breaks off inside an array; the parser's position is kept in the error text.
  script("POST /v1/chat/completions", nlohmann::json::array({{{"body", "{\"choices\": ["}}}));
  auto bad = run(client(kOpenAi, "gpt-6-luna")->interpret(openai_radio_check()));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, E::Kind::Shape);
  EXPECT_THAT(bad.error().text, HasSubstr("line 1 column"));

  script("POST /v1/chat/completions", nlohmann::json::array({{{"hang", true}, {"hang_ms", 3000}}}));
  // The 300 ms limit is well below the 3000 ms hang, and running into it counts as unreachable,
  // the same kind as the refused connection that follows.
  auto slow = run(client(kOpenAi, "gpt-6-luna", std::chrono::milliseconds(300))->interpret(openai_radio_check()));
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().kind, E::Kind::Unreachable);

  auto options = testing::standin_options(standin, &table);
  options.base = "http://127.0.0.1:1";
  auto nowhere = run((*openai_compatible_new(kOpenAi, "sk", "auto", options))->interpret(openai_radio_check()));
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().kind, E::Kind::Unreachable);
  EXPECT_FALSE(nowhere.error().text.empty());
}

TEST_F(OpenAiClientTest, RefusedTemperatureIsDroppedAndRemembered) {
  logging::Capture capture;
  // Only one refusal is scripted, so each later request is answered normally.
  script("POST /v1/chat/completions",
         nlohmann::json::array({{{"status", 400},
                                 {"json", {{"error", {{"message", "Unsupported parameter: 'temperature'"}}}}}}}));
  // Both calls must go through this one client, as the second checks what it learned in the first.
  auto c = client(kOpenAi, "gpt-6-luna");
  ASSERT_TRUE(run(c->interpret(openai_radio_check())).has_value());
  ASSERT_TRUE(run(c->interpret(openai_radio_check())).has_value());
  const auto got = received(standin);
  // Two requests for the first call, refused and then repeated, and one for the second, which
  // leaves the temperature out from the start.
  ASSERT_EQ(got.size(), 3U);
  EXPECT_TRUE(got[0].json().contains("temperature"));
  EXPECT_FALSE(got[1].json().contains("temperature"));
  EXPECT_FALSE(got[2].json().contains("temperature"));  // learned for later calls
  // A second entry would mean that the refusal was met again instead of remembered.
  EXPECT_EQ(capture.count(logging::Level::info, "the model refused part of the request — sending it again without it"),
            1U);
}

TEST_F(OpenAiClientTest, ReasoningRefusalsClimbTheEffortLadder) {
  struct Case {
    std::string message;
    std::optional<std::string> effort;
    std::uint32_t tokens;
  };
  // Both start from effort "none". The first message lists the supported values, and "minimal" is
  // picked from them; the second lists nothing, so the next step is "low". Leaving "none" also
  // drops the temperature and raises the limit from 320 to 320 + 1536 = 1856.
  const std::vector<Case> cases{
      {"Unsupported value: 'reasoning_effort' does not support 'none'; supported values are 'minimal', 'low'",
       "minimal", 1856},
      {"reasoning effort none is not supported", "low", 1856},
  };
  for (const auto& c : cases) {
    standin.reset();
    script("POST /v1/chat/completions",
           nlohmann::json::array({{{"status", 400}, {"json", {{"error", {{"message", c.message}}}}}}}));
    ASSERT_TRUE(run(client(kOpenAi, "gpt-6-luna")->interpret(openai_radio_check())).has_value());
    // Index 1 is the repeated request; at() throws if there was none, so a missing retry fails the
    // test instead of reading past the end.
    const auto second = received(standin).at(1).json();
    EXPECT_EQ(second["reasoning_effort"], *c.effort);
    EXPECT_FALSE(second.contains("temperature"));
    EXPECT_EQ(second["max_completion_tokens"], c.tokens);
  }
  // A model sent without an effort has nothing to relax.
  standin.reset();
  script("POST /v1/chat/completions",
         nlohmann::json::array({{{"status", 400}, {"json", {{"error", {{"message", "reasoning effort unsupported"}}}}}}}));
  // With no effort in its body there is nothing to take out, so the 400 comes back after one
  // request, with the provider's own text.
  auto grok = run(client(kXai, "grok-4.3")->interpret(openai_radio_check()));
  ASSERT_FALSE(grok.has_value());
  EXPECT_EQ(grok.error(), E::status(400, "reasoning effort unsupported"));
  EXPECT_EQ(received(standin).size(), 1U);
}

TEST_F(OpenAiClientTest, GoneModelStepsTheChainWithinTheCall) {
  logging::Capture capture;
  // The message names the model and says it does not exist, which sets this 404 apart from the "no
  // such route" one that ends a call.
  script("POST /v1/chat/completions",
         nlohmann::json::array({{{"status", 404}, {"json", {{"error", {{"message", "The model `gpt-6-luna` does not exist"}}}}}}}));
  auto c = client(kOpenAi, "gpt-6-luna");
  ASSERT_TRUE(run(c->interpret(openai_radio_check())).has_value());
  const auto got = received(standin);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[1].json()["model"], "gpt-6-sol");
  // The step lasts beyond the call: the client now reports the new model and does not go back to
  // the one that is gone.
  EXPECT_EQ(c->model(), "gpt-6-sol");
  EXPECT_EQ(capture.count(logging::Level::warn, "the model is no longer available — asking the next one in the chain"), 1U);
  const auto rows = table.snapshot();
  ASSERT_EQ(rows.size(), 1U);
  // Usage is booked under the model that answered, with its service tier as a suffix. The 404 is
  // not counted, so requests is 1 although two were sent.
  EXPECT_EQ(rows[0].model, "gpt-6-sol@priority");
  EXPECT_EQ(rows[0].counters.requests, 1U);
  EXPECT_EQ(rows[0].counters.input_tokens, 100U);
}

TEST_F(OpenAiClientTest, LastModelGoneEndsWithItsError) {
  logging::Capture capture;
  nlohmann::json answers = nlohmann::json::array();
  // Here the missing model is recognised by the error code alone, with no message. The three
  // answers match the three models tried, starting at grok-4.3; if the chain grows, add one for
  // each new model, or the built-in answer will turn this into a success.
  for (int i = 0; i < 3; ++i) answers.push_back({{"status", 404}, {"json", {{"error", {{"code", "model_not_found"}}}}}});
  script("POST /v1/chat/completions", answers);
  auto c = client(kXai, "grok-4.3");
  auto result = run(c->interpret(openai_radio_check()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, E::Kind::Status);
  EXPECT_EQ(result.error().code, 404);
  EXPECT_EQ(received(standin).size(), 3U);
  // With no successor left, the client stays on the last model it tried.
  EXPECT_EQ(c->model(), "grok-4.7");
  EXPECT_EQ(capture.count(logging::Level::error, "the model is no longer available and no other model is left to ask"), 1U);
}

TEST_F(OpenAiClientTest, OneCallMakesAtMostSevenAttempts) {
  auto refuse = [](std::string message) {
    return nlohmann::json{{"status", 400}, {"json", {{"error", {{"message", std::move(message)}}}}}};
  };
  // gpt-6-luna: four relaxations, then gone; gpt-6-sol: two more relaxations.
  const nlohmann::json answers = nlohmann::json::array(
      {refuse("reasoning"), refuse("reasoning"), refuse("service_tier"), refuse("json"),
       {{"status", 404}, {"json", {{"error", {{"message", "gpt-6-luna not found"}}}}}}, refuse("reasoning"),
       refuse("reasoning"), refuse("never sent")});
  script("POST /v1/chat/completions", answers);
  auto result = run(client(kOpenAi, "gpt-6-luna")->interpret(openai_radio_check()));
  ASSERT_FALSE(result.has_value());
  // The error is that of the seventh answer. The eighth has a text of its own, so using it would
  // show up here as well as in the count.
  EXPECT_EQ(result.error(), E::status(400, "reasoning"));
  EXPECT_EQ(received(standin).size(), 7U);
}

TEST_F(OpenAiClientTest, CancellingTheCallCutsTheAttemptShort) {
  using namespace asio::experimental::awaitable_operators;
  script("POST /v1/chat/completions", nlohmann::json::array({{{"hang", true}, {"hang_ms", 5000}}}));
  auto c = client(kOpenAi, "gpt-6-luna");
  const auto start = std::chrono::steady_clock::now();
  // The lambda is a coroutine that captures by reference, and its captures live in the closure,
  // not in the coroutine frame. That holds because the closure is a temporary that lasts until run
  // returns; do not start it in a way that lets it outlive this statement.
  const bool timer_won = run([&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    const InterpretRequest request = openai_radio_check();
    // The || operator waits for whichever side ends first, cancels the other and gives a variant
    // whose index tells the winner: 0 for the call, 1 for the timer.
    auto winner = co_await (c->interpret(request) || timer.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  }());
  EXPECT_TRUE(timer_won);
  // The bound has to stay under the 5 s hang, or a call that sat it out would pass too.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // The client stays usable after an abandoned attempt.
  EXPECT_TRUE(run(c->interpret(openai_radio_check())).has_value());
}

TEST(ChatShapes, DefaultsAndRelaxation) {
  // The fields are effort, temperature, service tier and JSON mode, in that order. "gpt-4" gets no
  // effort while "gpt-4x" gets "none", so a shared prefix is not enough to match.
  EXPECT_EQ(default_shape(kOpenAi, "gpt-4"), (Shape{std::nullopt, true, true, true}));
  EXPECT_EQ(default_shape(kOpenAi, "gpt-4x"), (Shape{"none", true, true, true}));
  EXPECT_EQ(default_shape(kOpenAi, "gpt-6-astra-1"), (Shape{"low", false, true, true}));
  // Combines "low" with a temperature, unlike the default just above, so that each refusal below
  // can be seen to change its own field and leave the other three alone.
  const Shape s{"low", true, true, true};
  EXPECT_EQ(relax_shape(s, "effort"), (Shape{std::nullopt, true, true, true}));
  // Matching ignores letter case, and the next line shows that "service tier" works with a space
  // as well as with an underscore.
  EXPECT_EQ(relax_shape(s, "Temperature"), (Shape{"low", false, true, true}));
  EXPECT_EQ(relax_shape(s, "service tier"), (Shape{"low", true, false, true}));
  EXPECT_EQ(relax_shape(s, "response_format"), (Shape{"low", true, true, false}));
  // The message names two fields, but both are already off. No shape at all comes back, which
  // tells the caller to stop, because sending the same body again would be refused again.
  EXPECT_EQ(relax_shape(Shape{std::nullopt, false, false, false}, "temperature json"), std::nullopt);
}

}  // namespace
}  // namespace avrel::llm
