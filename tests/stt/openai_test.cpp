#include <avrel/stt/openai.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/tts/openai.hpp>
#include <avrel/usage/usage.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"
#include "../support/linux_peer.hpp"
#include "../support/temp_dir.hpp"

namespace avrel::stt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::run_coroutine;
namespace logging = common::logging;
using Kind = RecognitionError::Kind;

struct Part {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string data;
};

// Splits a multipart/form-data body by the boundary of its content type.
std::vector<Part> parse_multipart(const std::string& content_type, const std::string& body) {
  const std::string boundary = "--" + content_type.substr(content_type.find("boundary=") + 9);
  std::vector<Part> parts;
  std::size_t pos = body.find(boundary);
  while (pos != std::string::npos) {
    pos += boundary.size();
    if (body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF
    const std::size_t head_end = body.find("\r\n\r\n", pos);
    const std::string head = body.substr(pos, head_end - pos);
    const std::size_t next = body.find("\r\n" + boundary, head_end);
    Part p;
    p.data = body.substr(head_end + 4, next - head_end - 4);
    const auto quoted = [&](const std::string& key) {
      const auto at = head.find(key + "=\"");
      if (at == std::string::npos) return std::string();
      const auto start = at + key.size() + 2;
      return head.substr(start, head.find('"', start) - start);
    };
    p.name = quoted("name");
    p.file_name = quoted("filename");
    if (const auto ct = head.find("Content-Type: "); ct != std::string::npos) {
      p.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
    }
    parts.push_back(std::move(p));
    pos = next + 2;
  }
  return parts;
}

class Recognition : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = tts::speech_http_settings();
    settings.allow_plain_http_to_loopback = true;
    settings.read_timeout = std::chrono::milliseconds(700);
    client_ = tts::build_http_client(settings).value();
  }

  std::shared_ptr<OpenAiRecogniser> make(std::optional<std::string> model = std::nullopt, std::string base = "") {
    return openai_new("sk-test", client_, std::move(model),
                      OpenAiSttEndpoints{base.empty() ? standin_.base() : base}, &usage_)
        .value();
  }

  std::expected<Transcript, RecognitionError> transcribe(OpenAiRecogniser& r, std::vector<float> samples,
                                                         RecognitionRequest request) {
    return run_coroutine(r.transcribe(samples, std::move(request)));
  }

  void warm_up(OpenAiRecogniser& r) {
    run_coroutine([&]() -> asio::awaitable<int> {
      co_await r.warm_up();
      co_return 0;
    }());
  }

  // The logged requests to one path, each as its multipart parts.
  std::vector<std::vector<Part>> uploads() {
    std::vector<std::vector<Part>> out;
    for (const auto& entry : nlohmann::json::parse(standin_.requests())) {
      if (entry["path"] != "/v1/audio/transcriptions") continue;
      std::string content_type;
      for (const auto& h : entry["headers"]) {
        if (h[0] == "Content-Type") content_type = h[1];
      }
      out.push_back(parse_multipart(content_type, avrel::test::base64_decode(entry["body"].get<std::string>())));
    }
    return out;
  }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& entry : nlohmann::json::parse(standin_.requests())) out.push_back(entry["path"]);
    return out;
  }

  test::StandIn& standin_ = test::shared_standin();
  std::shared_ptr<common::http::Client> client_;
  usage::UsageTable usage_;
};

TEST(RecogniserSetup, KeysAndModelChains) {
  auto client = tts::build_http_client().value();
  for (const std::string key : {"", "   ", "\xE2\x80\x83\t", "sk-ok\r\nX-Injected: 1", "sk\x1b"}) {
    const auto r = openai_new(key, client, std::nullopt);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().kind, Kind::NoCredential);
    EXPECT_EQ(describe_error(r.error()), "no credential configured for this provider");
  }
  struct Row {
    std::optional<std::string> configured;
    std::vector<std::string> chain;
  };
  const std::vector<Row> rows{
      {std::nullopt, {"gpt-transcribe", "gpt-4o-mini-transcribe"}},
      {"gpt-transcribe", {"gpt-transcribe", "gpt-4o-mini-transcribe"}},
      {"gpt-4o-mini-transcribe", {"gpt-4o-mini-transcribe", "gpt-transcribe"}},
      {"whisper-1", {"whisper-1", "gpt-transcribe", "gpt-4o-mini-transcribe"}},
  };
  for (const auto& row : rows) {
    const auto r = openai_new("  sk-with-blanks  ", client, row.configured).value();
    EXPECT_EQ(r->models(), row.chain);
    EXPECT_EQ(r->model(), row.chain.front());
    EXPECT_EQ(r->name(), "openai");
    EXPECT_FALSE(r->is_local());
  }
}

TEST(RecogniserSetup, WavImage) {
  const std::string empty = encode_wav({});
  ASSERT_EQ(empty.size(), 44u);
  const auto u32_at = [](const std::string& s, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8 |
                                      static_cast<unsigned char>(s[i + 2]) << 16 |
                                      static_cast<unsigned char>(s[i + 3]) << 24);
  };
  EXPECT_EQ(empty.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(empty, 4), 36u);
  EXPECT_EQ(empty.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(empty, 24), 16000u);
  EXPECT_EQ(u32_at(empty, 28), 32000u);
  EXPECT_EQ(u32_at(empty, 40), 0u);

  const std::string wav = encode_wav(std::vector<float>{0.0f, 2.0f, -3.0f, 0.5f, -0.5f, std::nanf(""), 1.0f});
  ASSERT_EQ(wav.size(), 44u + 14u);
  EXPECT_EQ(u32_at(wav, 4), 36u + 14u);
  std::vector<std::int16_t> samples;
  for (std::size_t i = 44; i < wav.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                                static_cast<unsigned char>(wav[i + 1]) << 8));
  }
  EXPECT_THAT(samples, ElementsAre(0, 32767, -32767, 16383, -16383, -32767, 32767));
}

TEST(RecogniserSetup, HintShaping) {
  RecognitionRequest request;
  request.language = Language::Spanish;
  request.hints = {"  LV-ABC ", "LV-ABC", std::string(61, 'x'), std::string(60, 'y'), "a<b", "c\nd", "", "   ",
                   "ñandú"};
  const auto keywords = transcription_fields("gpt-transcribe", request, true);
  using Field = std::pair<std::string, std::string>;
  EXPECT_THAT(keywords, ElementsAre(Field{"languages[]", "es"}, Field{"keywords[]", "LV-ABC"},
                                    Field{"keywords[]", std::string(60, 'y')}, Field{"keywords[]", "ñandú"}));

  request.hints = {"A", "B"};
  EXPECT_THAT(transcription_fields("whisper-1", request, true),
              ElementsAre(Field{"language", "es"}, Field{"prompt", "A, B"}));
  EXPECT_THAT(transcription_fields("gpt-4o-mini-transcribe", request, false), ElementsAre(Field{"language", "es"}));
  request.language.reset();
  EXPECT_THAT(transcription_fields("gpt-4o-transcribe", request, true), ElementsAre(Field{"prompt", "A, B"}));

  request.hints.clear();
  for (int i = 0; i < 250; ++i) request.hints.push_back("hint" + std::to_string(i));
  const auto capped = transcription_fields("gpt-transcribe", request, true);
  EXPECT_EQ(capped.size(), 200u);
  EXPECT_EQ(capped.back().second, "hint199");
}

TEST_F(Recognition, MultipartBodyPartsInOrderWithAValidWav) {
  standin_.script("POST /v1/audio/transcriptions", R"([{"text": "tower, LV-ABC ready"}])");
  auto r = make();
  const std::vector<float> samples{0.0f, 0.25f, -0.25f, 1.0f, -1.0f};
  const auto t = transcribe(*r, samples, {{"LV-ABC", "Lima Victor"}, Language::English});
  ASSERT_TRUE(t) << describe_error(t.error());
  EXPECT_EQ(t->text, "tower, LV-ABC ready");
  EXPECT_EQ(t->language, Language::English);
  EXPECT_EQ(t->reserved, 0u);

  const auto all = uploads();
  ASSERT_EQ(all.size(), 1u);
  const auto& parts = all[0];
  std::vector<std::string> names;
  for (const auto& p : parts) names.push_back(p.name);
  EXPECT_THAT(names, ElementsAre("model", "response_format", "file", "languages[]", "keywords[]", "keywords[]"));
  EXPECT_EQ(parts[0].data, "gpt-transcribe");
  EXPECT_EQ(parts[1].data, "json");
  EXPECT_EQ(parts[2].file_name, "utterance.wav");
  EXPECT_EQ(parts[2].content_type, "audio/wav");
  EXPECT_EQ(parts[2].data, encode_wav(samples));
  EXPECT_EQ(parts[3].data, "en");
  EXPECT_EQ(parts[4].data, "LV-ABC");
  EXPECT_EQ(parts[5].data, "Lima Victor");

  // A second reader of the format: Python's wave module.
  AVREL_NEEDS_LINUX_PEER("python3");
  const test::TempDir scratch("speech9");
  const auto path = scratch.path() / "utterance.wav";
  std::ofstream(path, std::ios::binary) << parts[2].data;
  const std::string cmd = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                          "list(w.readframes(5)))\" " + path.string();
  FILE* p = test::open_peer(cmd);
  ASSERT_NE(p, nullptr);
  char line[512] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  test::close_peer(p);
  // 0, 8191, -8191, 32767, -32767 as little-endian bytes.
  EXPECT_EQ(std::string(line), "1 2 16000 5 [0, 0, 255, 31, 1, 224, 255, 127, 1, 128]\n");
}

struct ErrorRow {
  const char* name;
  std::string answers;  // scripted answers of the transcription route
  bool with_hints;
  std::optional<RecognitionError> error;  // none: success
  std::size_t uploads;
};

TEST_F(Recognition, ServiceAnswersMapToErrors) {
  const std::string long_text(300, 'e');
  const std::vector<ErrorRow> rows{
      {"401", R"([{"status": 401}])", false, RecognitionError{Kind::Rejected, 0, 0, {}}, 1},
      {"403", R"([{"status": 403, "json": {"error": {"message": "nope"}}}])", false, RecognitionError{Kind::Rejected, 0, 0, {}}, 1},
      {"429", R"([{"status": 429, "json": {"error": {"message": "slow down", "retry_after": 9}}}])", false,
       RecognitionError{Kind::RateLimited, 1000, 0, {}}, 1},
      {"500 plain", R"([{"status": 500, "body": ")" + long_text + R"("}])",
       false, RecognitionError{Kind::Status, 0, 500, std::string(200, 'e')}, 1},
      {"503 json", R"([{"status": 503, "json": {"error": {"message": "overloaded"}}}])", false,
       RecognitionError{Kind::Status, 0, 503, "overloaded"}, 1},
      {"410 not naming the model", R"([{"status": 410, "json": {"error": {"message": "gone away"}}}])", false,
       RecognitionError{Kind::Status, 0, 410, "gone away"}, 1},
      {"200 not json", R"([{"status": 200, "body": "<html>"}])", false,
       RecognitionError{Kind::Shape, 0, 0, "expected value at line 1 column 1"}, 1},
      {"200 without text", R"([{"status": 200, "json": {"txt": "x"}}])", false,
       RecognitionError{Kind::Shape, 0, 0, "no `text` field"}, 1},
      {"200 empty text", R"([{"status": 200, "json": {"text": ""}}])", false, std::nullopt, 1},
      {"400 hints refused twice",
       R"([{"status": 400, "json": {"error": {"message": "invalid keywords"}}},
           {"status": 400, "json": {"error": {"message": "still bad"}}}])",
       true, RecognitionError{Kind::Status, 0, 400, "still bad"}, 2},
      {"400 hints refused once", R"([{"status": 400, "json": {"error": {"message": "bad prompt"}}}])", true,
       std::nullopt, 2},
      {"400 audio too short", R"([{"status": 400, "json": {"error": {"message": "Audio file is Too Short"}}}])", true,
       RecognitionError{Kind::Status, 0, 400, "Audio file is Too Short"}, 1},
      {"400 without hints", R"([{"status": 400, "json": {"error": {"message": "bad prompt"}}}])", false,
       RecognitionError{Kind::Status, 0, 400, "bad prompt"}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    standin_.reset();
    standin_.script("POST /v1/audio/transcriptions", row.answers);
    auto r = make();
    RecognitionRequest request;
    if (row.with_hints) request.hints = {"LV-ABC"};
    const auto t = transcribe(*r, std::vector<float>(160, 0.0f), request);
    if (row.error) {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error(), *row.error) << describe_error(t.error());
    } else {
      EXPECT_TRUE(t) << describe_error(t.error());
    }
    const auto sent = uploads();
    EXPECT_EQ(sent.size(), row.uploads);
    if (row.with_hints && sent.size() == 2) {
      EXPECT_EQ(sent[0].back().name, "keywords[]");
      EXPECT_NE(sent[1].back().name, "keywords[]");  // the resend carries no hints
    }
  }
  EXPECT_EQ(describe_error({Kind::RateLimited, 1000, 0, {}}), "rate limited; retry after 1000 ms");
  EXPECT_EQ(describe_error({Kind::Status, 0, 503, "overloaded"}), "the provider returned 503: overloaded");
}

TEST_F(Recognition, GoneModelsStepTheChainOnce) {
  logging::Capture capture;
  standin_.script("POST /v1/audio/transcriptions",
                  R"([{"status": 404, "json": {"error": {"message": "model not found"}}},
                      {"status": 400, "json": {"error": {"message": "The model gpt-transcribe does not exist"}}},
                      {"status": 404, "json": {"error": {"message": "no such model"}}}])");
  auto r = make("whisper-1");
  const auto t = transcribe(*r, std::vector<float>(16, 0.0f), {{"A"}, std::nullopt});
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), (RecognitionError{Kind::Status, 0, 404, "no such model"}));
  std::vector<std::string> models;
  for (const auto& parts : uploads()) models.push_back(parts[0].data);
  EXPECT_THAT(models, ElementsAre("whisper-1", "gpt-transcribe", "gpt-4o-mini-transcribe"));
  EXPECT_EQ(r->model(), "gpt-4o-mini-transcribe");  // stays on the last
  EXPECT_EQ(capture.count(logging::Level::warn, "the recognition model is no longer available — using the next one"), 2u);
  EXPECT_EQ(capture.count(logging::Level::error, "the recognition model is no longer available and no other is left"), 1u);

  // A later call starts on the model reached, and a stale failure does not
  // step again, nor say it did.
  EXPECT_EQ(r->step_model_chain("whisper-1", 404), "gpt-4o-mini-transcribe");
  EXPECT_EQ(r->model(), "gpt-4o-mini-transcribe");
  EXPECT_EQ(capture.count(logging::Level::warn, "the recognition model is no longer available — using the next one"), 2u);
}

TEST_F(Recognition, UsageIsRecordedForEveryAnswer) {
  standin_.script("POST /v1/audio/transcriptions",
                  R"([{"text": "one"},
                      {"text": "two", "usage": {"type": "tokens", "seconds": 2.4996, "input_tokens": 7, "output_tokens": 3}},
                      {"status": 200, "body": "not json"}])");
  auto r = make();
  ASSERT_TRUE(transcribe(*r, std::vector<float>(16000, 0.0f), {}));
  ASSERT_TRUE(transcribe(*r, std::vector<float>(16000, 0.0f), {}));
  EXPECT_FALSE(transcribe(*r, std::vector<float>(8000, 0.0f), {}));
  const auto rows = usage_.snapshot();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, usage::UsageKind::stt);
  EXPECT_EQ(rows[0].provider, "openai");
  EXPECT_EQ(rows[0].model, "gpt-transcribe");
  EXPECT_EQ(rows[0].counters.requests, 3u);
  EXPECT_EQ(rows[0].counters.audio_ms, 1000u + 2500u + 500u);
  EXPECT_EQ(rows[0].counters.input_tokens, 7u);
  EXPECT_EQ(rows[0].counters.output_tokens, 3u);
}

TEST_F(Recognition, TransportFailuresAreUnreachable) {
  auto nobody = make(std::nullopt, "http://127.0.0.1:1");
  const auto refused = transcribe(*nobody, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Unreachable);
  EXPECT_THAT(describe_error(refused.error()), HasSubstr("could not reach the provider: "));

  standin_.script("POST /v1/audio/transcriptions", R"([{"hang": true, "hang_ms": 3000}])");
  auto r = make();
  const auto hung = transcribe(*r, {}, {});
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().kind, Kind::Unreachable);
  EXPECT_THAT(hung.error().text, HasSubstr("Timeout"));
  EXPECT_TRUE(usage_.snapshot().empty());
}

TEST_F(Recognition, WarmUpStepsPastGoneModels) {
  {
    logging::Capture capture;
    standin_.script("GET /v1/models", R"([{"status": 404}, {"status": 404}])");
    auto r = make();
    warm_up(*r);
    EXPECT_THAT(paths(), ElementsAre("/v1/models/gpt-transcribe", "/v1/models/gpt-4o-mini-transcribe"));
    EXPECT_EQ(capture.count(logging::Level::warn, "using the next one"), 1u);
    EXPECT_EQ(capture.count(logging::Level::error, "no other is left"), 1u);
    const auto events = capture.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().message, "warmed up the recognition connection");
    EXPECT_THAT(events.back().fields, HasSubstr("404"));
  }
  {
    standin_.reset();
    logging::Capture capture;
    standin_.script("GET /v1/models", R"([{"status": 401}])");
    auto r = make("team/a b?");
    warm_up(*r);
    EXPECT_THAT(paths(), ElementsAre("/v1/models/team%2Fa%20b%3F"));
    EXPECT_EQ(capture.count(logging::Level::info, "warmed up the recognition connection"), 1u);
    EXPECT_EQ(r->model(), "team/a b?");
  }
  {
    logging::Capture capture;
    auto r = make(std::nullopt, "http://127.0.0.1:1");
    warm_up(*r);
    EXPECT_EQ(capture.count(logging::Level::debug,
                            "recognition warm-up did not complete; the next turn opens its own connection"),
              1u);
  }
}

}  // namespace
}  // namespace avrel::stt
