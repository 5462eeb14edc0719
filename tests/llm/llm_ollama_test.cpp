// The Ollama client against the stand-in serving the Ollama routes: bodies,
// status and transport mapping, answer reading, usage and the model list.

#include <avrel/llm/llm_clients.hpp>

#include <cstdlib>
#include <optional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/scoped_env.hpp"
#include "llm_test_support.hpp"

namespace avrel::llm {
namespace {

using avrel::test::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::received;
using testing::run;
using E = LanguageModelError;

struct OllamaClientTest : ::testing::Test {
  test::StandIn& standin = test::shared_standin();
  usage::UsageTable table;

  // Options come in by value so the fixture can put its own table in them. The table is created
  // anew for each test and the client holds only a pointer to it, so no client may be used after
  // the fixture is gone.
  std::shared_ptr<OllamaClient> client(std::string model = "llama3.1:8b", OllamaOptions options = {}) {
    options.usage_table = &table;
    return ollama_new(model, static_cast<std::uint16_t>(standin.port()), options);
  }
  void script(const std::string& route, const nlohmann::json& answers) { standin.script(route, answers.dump()); }
};

TEST(OllamaDefaults, LoopbackPortAndModel) {
  auto c = ollama_new(std::nullopt, std::nullopt);
  EXPECT_EQ(c->model(), "llama3.1");
  EXPECT_EQ(c->port(), 11434);
  EXPECT_EQ(c->address(), "http://127.0.0.1:11434");
  EXPECT_EQ(c->name(), "ollama");
  EXPECT_TRUE(c->is_local());
}

TEST_F(OllamaClientTest, InterpretAndCompleteBodies) {
  InterpretRequest ir;
  ir.transcript = "radio check";
  // Nothing is scripted yet, so this call gets the built-in answer and the script set below is
  // left for the completion alone.
  ASSERT_TRUE(run(client()->interpret(ir)).has_value());
  CompletionRequest cr;
  cr.system = "sys";
  cr.question = "q";
  cr.max_tokens = 77;
  script("POST /api/chat", nlohmann::json::array({{{"content", "\n\n  answer \n"}}}));
  auto done = run(client()->complete(cr));
  ASSERT_TRUE(done.has_value()) << describe_error(done.error());
  EXPECT_EQ(done->text, "answer");

  const auto got = received(standin);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].path, "/api/chat");
  EXPECT_EQ(got[0].header("authorization"), "");
  // Keys in lexicographic order; integer temperature for the classification.
  EXPECT_THAT(got[0].body, StartsWith("{\"format\":\"json\",\"keep_alive\":\"30m\",\"messages\":["));
  // As keys are sorted, "stream" comes last, and the closing brace in the pattern also proves that
  // nothing follows it.
  EXPECT_THAT(got[0].body, HasSubstr("\"options\":{\"num_predict\":320,\"temperature\":0},\"stream\":false}"));
  const auto interpret_body = got[0].json();
  EXPECT_EQ(interpret_body["model"], "llama3.1:8b");
  EXPECT_EQ(interpret_body["messages"][0]["content"].get<std::string>(), classify_system_prompt());
  EXPECT_FALSE(got[1].json().contains("format"));
  // The temperature is a float widened to double, so 0.4 prints with the digits of its nearest
  // single-precision value. Holding it as a double would change the body.
  EXPECT_THAT(got[1].body, HasSubstr("\"options\":{\"num_predict\":77,\"temperature\":0.4000000059604645}"));
  EXPECT_EQ(got[1].json()["messages"].size(), 2U);
  // The warm-up asks for a single token: it needs a reply, not a useful one.
  EXPECT_EQ(ollama_warm_up_body("m"),
            "{\"keep_alive\":\"30m\",\"messages\":[{\"content\":\"ok\",\"role\":\"user\"}],\"model\":\"m\","
            "\"options\":{\"num_predict\":1},\"stream\":false}");
}

TEST_F(OllamaClientTest, FailedAnswersBecomeStatusErrors) {
  // The text is 552 bytes: 150 a, 100 n, a two-byte character and 300 z. The expected error keeps
  // 150 + 50 = 200 of them, so the cut falls inside the run of n, ahead of the two-byte character
  // at offset 250.
  const std::string long_text = std::string(150, 'a') + std::string(100, 'n') + "\xC3\xB1" + std::string(300, 'z');
  struct Case {
    nlohmann::json answer;
    E expected;
  };
  // The pull hint needs both a 404 and a message about a missing model: "unknown route" with 404
  // and "model not found" with 500 stay as they are. A 201 fails as well, although it is a 2xx
  // with a readable message, and as it has no error member its raw body becomes the text.
  const std::vector<Case> cases{
      {{{"status", 404}, {"json", {{"error", "model \"llama3.1:8b\" not found, try pulling it first"}}}},
       E::status(404, "model \"llama3.1:8b\" not found, try pulling it first — pull it with `ollama pull llama3.1:8b`")},
      {{{"status", 404}, {"json", {{"error", "unknown route"}}}}, E::status(404, "unknown route")},
      {{{"status", 500}, {"json", {{"error", "model not found"}}}}, E::status(500, "model not found")},
      {{{"status", 401}, {"json", {{"error", "no"}}}}, E::status(401, "no")},
      {{{"status", 429}, {"json", {{"error", "busy"}}}}, E::status(429, "busy")},
      {{{"status", 201}, {"json", {{"message", {{"content", "{}"}}}}}}, E::status(201, "{\"message\": {\"content\": \"{}\"}}")},
      {{{"status", 500}, {"body", long_text}},
       E::status(500, std::string(150, 'a') + std::string(49, 'n') + "n")},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty script, so an answer left over from the case before cannot be
    // served here.
    standin.reset();
    script("POST /api/chat", nlohmann::json::array({c.answer}));
    InterpretRequest r;
    r.transcript = "x";
    auto result = run(client()->interpret(r));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected) << describe_error(result.error());
  }
  EXPECT_TRUE(table.snapshot().empty());  // no failed answer is counted, a 201 included
}

TEST_F(OllamaClientTest, AnswerWithoutContentIsStillCounted) {
  // The counts are bad on purpose: -3 is negative and 2.5 is not an integer, so both are recorded
  // as 0, while the cached count of 7 is kept. The request itself still counts as 1, because the
  // server did answer with success even though the message has no content.
  script("POST /api/chat", nlohmann::json::array({{{"json", {{"message", {{"role", "assistant"}}},
                                                              {"prompt_eval_count", -3}, {"eval_count", 2.5},
                                                              {"prompt_eval_cached_count", 7}}}}}));
  InterpretRequest r;
  r.transcript = "x";
  auto result = run(client()->interpret(r));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), E::shape("no message.content"));
  const auto rows = table.snapshot();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].provider, "ollama");
  EXPECT_EQ(rows[0].model, "llama3.1:8b");
  EXPECT_EQ(rows[0].counters, (usage::UsageCounters{1, 0, 0, 7, 0, 0}));
  EXPECT_EQ(ollama_answer_content("not json").error().kind, E::Kind::Shape);
  EXPECT_THAT(ollama_answer_content("not json").error().text, HasSubstr("line 1 column"));
}

TEST_F(OllamaClientTest, TransportFailuresNameTheServerAndTheLimit) {
  // Port 1 is expected to have no listener, so the connection is refused at once instead of timing
  // out.
  auto nowhere = ollama_new("llama3.1", 1);
  InterpretRequest r;
  r.transcript = "x";
  auto refused = run(nowhere->interpret(r));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, E::Kind::Unreachable);
  // Only the start is compared, as the bracketed part that follows carries the underlying error
  // text, which can differ between systems.
  EXPECT_THAT(refused.error().text,
              StartsWith("could not reach Ollama at http://127.0.0.1:1 — is it running? Start it with `ollama serve` ("));

  // The 4000 ms hang outlasts the 1000 ms limit set below, and the limit is shown in the message
  // as "1 s".
  script("POST /api/chat", nlohmann::json::array({{{"hang", true}, {"hang_ms", 4000}}}));
  OllamaOptions quick;
  quick.chat_timeout = std::chrono::milliseconds(1000);
  auto slow = run(client("llama3.1", quick)->interpret(r));
  ASSERT_FALSE(slow.has_value());
  EXPECT_THAT(slow.error().text,
              StartsWith(fmt::format("Ollama at http://127.0.0.1:{} did not answer within 1 s — a model that is not "
                                     "yet loaded into memory can take that long on its first call; try again, or warm "
                                     "it up with `ollama run llama3.1` (",
                                     standin.port())));
}

TEST_F(OllamaClientTest, ModelListAndProbe) {
  // Four answers for five requests. In the first, the entry without a name and the bare 5 are
  // skipped, while order and the repeated "b:latest" are kept. The hang of 3000 ms exceeds the 300
  // ms list limit.
  script("GET /api/tags", nlohmann::json::array(
                              {{{"json", {{"models", {{{"name", "b:latest"}}, {{"model", "x"}}, 5, {{"name", "a"}},
                                                      {{"name", "b:latest"}}}}}}},
                               {{"json", {{"other", 1}}}},
                               {{"status", 404}},
                               {{"hang", true}, {"hang_ms", 3000}}}));
  OllamaOptions quick;
  quick.list_timeout = std::chrono::milliseconds(300);
  auto c = client("llama3.1", quick);
  auto names = run(c->list_models());
  ASSERT_TRUE(names.has_value());
  EXPECT_THAT(*names, ElementsAre("b:latest", "a", "b:latest"));
  auto missing = run(c->list_models());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), E::shape("no models array"));
  EXPECT_FALSE(run(c->tags_request()));  // 404
  EXPECT_FALSE(run(c->tags_request()));  // no answer in time
  // The script is used up by now, so the built-in answer shows that the same client recovers after
  // a 404 and a timeout.
  EXPECT_TRUE(run(c->tags_request()));
}

TEST_F(OllamaClientTest, AProxyFromTheEnvironmentIsNotUsed) {
  // A proxy nobody listens on: going through it would fail the probe.
  bool answered = false;
  {
    const ScopedEnv proxy("http_proxy", "http://127.0.0.1:1");
    const ScopedEnv all("ALL_PROXY", "http://127.0.0.1:1");
    const ScopedEnv bypass("no_proxy", std::nullopt);
    const ScopedEnv bypass_upper("NO_PROXY", std::nullopt);
    auto c = client();
    answered = run(c->tags_request());
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(received(standin).size(), 1U);
}

}  // namespace
}  // namespace avrel::llm
