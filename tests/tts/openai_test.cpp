#include <avrel/tts/openai.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/tts/provider.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_process.hpp"

namespace avrel::tts {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::run_coroutine;
namespace logging = common::logging;
using Kind = SynthesisError::Kind;

// Keeps the pieces beside the result, since a stream that fails may have delivered audio before it
// did.
struct Heard {
  std::expected<SynthesisStats, SynthesisError> result;
  std::vector<std::vector<float>> pieces;
};

class NetworkVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = speech_http_settings();
    settings.allow_plain_http_to_loopback = true;
    // Short enough that the stalled answer of 3000 ms fails quickly, and well above the 60 to 80
    // ms pauses that the scripts put between pieces.
    settings.read_timeout = 700ms;
    client_ = build_http_client(settings).value();
  }

  std::shared_ptr<OpenAiVoice> make(std::optional<std::string> model = std::nullopt, std::string base = "") {
    return openai_new("sk-test", std::move(model), client_, OpenAiEndpoints{base.empty() ? standin_.base() : base})
        .value();
  }

  static SpeechRequest request(std::string text = "tower, ready", std::string voice = "marin") {
    SpeechRequest r;
    r.text = std::move(text);
    r.voice = std::move(voice);
    return r;
  }

  Heard speak(OpenAiVoice& v, SpeechRequest r) {
    Heard heard{std::unexpected(SynthesisError{}), {}};
    // The callback copies each piece, because a span owns no samples and the tests look at them
    // after the call has ended.
    heard.result = run_coroutine(v.synthesize_streamed(
        std::move(r), [&](std::span<const float> piece) { heard.pieces.emplace_back(piece.begin(), piece.end()); }));
    return heard;
  }

  std::size_t speech_requests() {
    std::size_t n = 0;
    // Adds one for each true comparison, so requests to other paths, such as the model list, do
    // not count.
    for (const auto& e : nlohmann::json::parse(standin_.requests())) n += e["path"] == "/v1/audio/speech";
    return n;
  }

  test::StandIn& standin_ = test::shared_standin();
  std::shared_ptr<common::http::Client> client_;
};

TEST(VoiceSetup, KeysModelsAndVoices) {
  auto client = build_http_client().value();
  // A key that is empty, blank or holds a line break is refused when the voice is built. A line
  // break would end the Authorization header and start another one. Even a break at the very end
  // is refused, whereas the blanks around the next key are accepted.
  for (const std::string key : {"", "  \t ", "sk\r\nX-Injected: 1", "sk\n"}) {
    const auto v = openai_new(key, std::nullopt, client);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, Kind::NoCredential);
  }
  const auto v = openai_new(" sk-blanks ", std::nullopt, client).value();
  EXPECT_EQ(v->name(), "openai");
  EXPECT_EQ(v->model(), "gpt-4o-mini-tts");
  EXPECT_FALSE(v->is_local());
  // An empty model name is kept as given; only an absent one takes the default.
  EXPECT_EQ(openai_new("sk", std::string(), client).value()->model(), "");
  const auto voices = v->voices();
  // An entry is a voice together with a language, so one name takes neighbouring places: ash fills
  // 0 and 1, and cedar in Spanish is the last of the 26.
  ASSERT_EQ(voices.size(), 26u);
  EXPECT_EQ(voices[0], (VoiceEntry{"ash", Language::English}));
  EXPECT_EQ(voices[1], (VoiceEntry{"ash", Language::Spanish}));
  EXPECT_EQ(voices[25], (VoiceEntry{"cedar", Language::Spanish}));
}

TEST(VoiceSetup, RequestBodies) {
  auto client = build_http_client().value();
  struct Row {
    std::string model;
    std::optional<std::string> instructions;
    float speed;
    std::string body;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Bodies are compared as whole strings, which works because nlohmann's default object keeps its
  // keys sorted. tts-1-hd gets no instructions even when the request has some, while the other
  // models do. The speed is a float widened to double, so 1.15f is written 1.149999976158142, and
  // NaN and infinity become null, as JSON has no number for them.
  const std::vector<Row> rows{
      {"gpt-4o-mini-tts", "calm", 1.0f,
       R"({"input":"hi","instructions":"calm","model":"gpt-4o-mini-tts","response_format":"pcm","speed":1.0,"voice":"ash"})"},
      {"tts-1-hd", "calm", 1.15f,
       R"({"input":"hi","model":"tts-1-hd","response_format":"pcm","speed":1.149999976158142,"voice":"ash"})"},
      {"tts", "calm", nan, R"({"input":"hi","instructions":"calm","model":"tts","response_format":"pcm","speed":null,"voice":"ash"})"},
      {"", std::nullopt, inf, R"({"input":"hi","model":"","response_format":"pcm","speed":null,"voice":"ash"})"},
  };
  for (const auto& row : rows) {
    const auto v = openai_new("sk", row.model, client).value();
    SpeechRequest r;
    r.text = "hi";
    r.voice = "ash";
    r.instructions = row.instructions;
    r.speed = row.speed;
    EXPECT_EQ(v->request_body(r), row.body);
  }
}

TEST(VoiceSetup, Pcm16Conversion) {
  // Each pair is one sample, low byte first: FF 7F is 32767, 00 80 is -32768 and so exactly -1,
  // and 00 40 is 16384 and so 0.5. The ninth byte has no partner and is dropped.
  const std::vector<std::uint8_t> bytes{0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40, 0x01};
  EXPECT_THAT(provider::pcm16_to_samples(bytes), ElementsAre(0.0f, 32767.0f / 32768.0f, -1.0f, 0.5f));
  EXPECT_TRUE(provider::pcm16_to_samples(std::vector<std::uint8_t>{0x12}).empty());
}

TEST_F(NetworkVoice, UnknownVoicesAreRefusedBeforeSending) {
  auto v = make();
  // Names must match exactly: a capital letter or a leading blank is enough to refuse one, and the
  // error carries the name as it was given.
  for (const std::string name : {"Marin", " marin", "", "robot"}) {
    const Heard h = speak(*v, request("hello", name));
    ASSERT_FALSE(h.result);
    EXPECT_EQ(h.result.error(), SynthesisError::voice_unavailable(name));
    EXPECT_TRUE(h.pieces.empty());
  }
  EXPECT_EQ(describe_error(SynthesisError::voice_unavailable("")), "the voice  is not available from this provider");
  EXPECT_EQ(speech_requests(), 0u);
}

TEST_F(NetworkVoice, StreamJoinsASampleSplitAcrossPieces) {
  // In the first answer 00 40 makes 0.5, while 01 waits for the 80 of the next piece: together
  // 0x8001, or -32767. The pauses keep the pieces apart on the way, so the split really reaches
  // the voice. The second answer serves the second call.
  standin_.script("POST /v1/audio/speech", R"([{"pieces": [[0, 64, 1], [128]], "piece_delay_ms": 80},
                                                {"pieces": [[0], [], [64]], "piece_delay_ms": 80}])");
  auto v = make();
  const Heard h = speak(*v, request("Olá"));
  ASSERT_TRUE(h.result) << describe_error(h.result.error());
  ASSERT_EQ(h.pieces.size(), 2u);
  EXPECT_THAT(h.pieces[0], ElementsAre(0.5f));
  EXPECT_THAT(h.pieces[1], ElementsAre(-32767.0f / 32768.0f));
  // Characters are counted, not bytes: the á takes two bytes in UTF-8, so this text has four bytes
  // but three characters.
  EXPECT_EQ(h.result->characters, 3u);
  EXPECT_GE(h.result->first_audio_ms, 1u);
  EXPECT_GE(h.result->total_ms, h.result->first_byte_ms);

  // An empty piece leaves the byte pending for the next one.
  const Heard gap = speak(*v, request());
  ASSERT_TRUE(gap.result);
  ASSERT_EQ(gap.pieces.size(), 1u);
  EXPECT_THAT(gap.pieces[0], ElementsAre(0.5f));

  const auto log = nlohmann::json::parse(standin_.requests());
  std::map<std::string, std::string> headers;
  // The last entry of the log is the request just made; its headers are name and value pairs.
  for (const auto& hd : log.back()["headers"]) headers[hd[0]] = hd[1];
  EXPECT_EQ(headers["Authorization"], "Bearer sk-test");
  EXPECT_EQ(headers["Content-Type"], "application/json");
}

TEST_F(NetworkVoice, StatsOfGeneratedAudio) {
  standin_.script("POST /v1/audio/speech", R"([{"pcm_ms": 1500}])");
  auto v = make();
  const auto whole = run_coroutine(v->synthesize(request("runway two seven, cleared to land")));
  ASSERT_TRUE(whole) << describe_error(whole.error());
  // 1500 ms at 24 samples per millisecond make 36,000 samples.
  EXPECT_EQ(whole->samples.size(), 36000u);
  const Heard h = [&] {
    // The first synthesis used up the only answer, so the streamed one needs its own.
    standin_.script("POST /v1/audio/speech", R"([{"pcm_ms": 1500}])");
    return speak(*v, request());
  }();
  ASSERT_TRUE(h.result);
  EXPECT_EQ(h.result->audio_ms, 1500u);
  std::size_t delivered = 0;
  for (const auto& p : h.pieces) delivered += p.size();
  EXPECT_EQ(delivered, 36000u);
  EXPECT_GT(h.pieces.size(), 1u);  // streamed as it came, not as one block
}

TEST_F(NetworkVoice, TheStandInSpeaksByDefault) {
  // The stand-in renders with espeak-ng between pieces: the default read limit.
  auto settings = speech_http_settings();
  settings.allow_plain_http_to_loopback = true;
  auto v = openai_new("sk", std::nullopt, build_http_client(settings).value(), OpenAiEndpoints{standin_.base()}).value();
  const auto whole = run_coroutine(v->synthesize(request("cleared to land runway two seven")));
  ASSERT_TRUE(whole) << describe_error(whole.error());
  EXPECT_GT(whole->samples.size(), 12000u);  // at least half a second at 24 kHz
}

TEST_F(NetworkVoice, ErrorAnswers) {
  const std::string long_message(500, 'm');
  const std::string plain(300, 'p');
  struct Row {
    std::string answers;
    SynthesisError error;
    std::string text;
  };
  // A single byte is half a sample and counts as no audio. A 429 that names no wait gives 1000 ms.
  // A message found in the JSON is kept whole, here all 500 characters, while any other body is
  // cut to 200; JSON whose `error` is not an object counts as such a body. A 204 is an error
  // although its code is in the success range.
  const std::vector<Row> rows{
      {R"([{"no_audio": true}])", SynthesisError::unreadable_audio("the provider returned no audio"),
       "the provider returned audio we cannot read: the provider returned no audio"},
      {R"([{"pieces": [[7]]}])", SynthesisError::unreadable_audio("the provider returned no audio"), ""},
      {R"([{"status": 401}])", SynthesisError::rejected(), "the provider rejected the credential"},
      {R"([{"status": 403}])", SynthesisError::rejected(), ""},
      {R"([{"status": 429}])", SynthesisError::rate_limited(1000), "rate limited; retry after 1000 ms"},
      {R"([{"status": 500, "json": {"error": {"message": ")" + long_message + R"("}}}])",
       SynthesisError::status(500, long_message), ""},
      {R"([{"status": 500, "body": ")" + plain + R"("}])", SynthesisError::status(500, plain.substr(0, 200)), ""},
      {R"([{"status": 500, "json": {"error": "flat"}}])", SynthesisError::status(500, R"({"error": "flat"})"), ""},
      {R"([{"status": 204, "body": ""}])", SynthesisError::status(204, ""), "the provider returned 204: "},
  };
  auto v = make();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answers.substr(0, 60));
    standin_.script("POST /v1/audio/speech", row.answers);
    const Heard h = speak(*v, request());
    ASSERT_FALSE(h.result);
    EXPECT_EQ(h.result.error(), row.error);
    // An empty text means that the row leaves the wording unchecked.
    if (!row.text.empty()) {
      EXPECT_EQ(describe_error(h.result.error()), row.text);
    }
    EXPECT_TRUE(h.pieces.empty());
  }
}

TEST_F(NetworkVoice, ABrokenStreamKeepsWhatWasDelivered) {
  // Each piece is one whole sample, so the count of pieces shows how far a stream got: two before
  // the break, one before the stall. The stall of 3000 ms runs into the client's read limit of 700
  // ms.
  standin_.script("POST /v1/audio/speech",
                  R"([{"pieces": [[0,64],[0,64],[0,64],[0,64]], "break_after": 2, "piece_delay_ms": 60},
                      {"pieces": [[0,64],[0,64],[0,64]], "stall_after": 1, "hang_ms": 3000}])");
  auto v = make();
  const Heard broken = speak(*v, request());
  ASSERT_FALSE(broken.result);
  EXPECT_EQ(broken.result.error().kind, Kind::Unreachable);
  EXPECT_EQ(broken.pieces.size(), 2u);

  const Heard stalled = speak(*v, request());
  ASSERT_FALSE(stalled.result);
  EXPECT_EQ(stalled.result.error().kind, Kind::Unreachable);
  EXPECT_THAT(stalled.result.error().text, HasSubstr("Timeout"));
  EXPECT_EQ(stalled.pieces.size(), 1u);

  // Relies on nothing listening on port 1, so the connection itself fails before any request is
  // sent.
  auto nobody = make(std::nullopt, "http://127.0.0.1:1");
  const Heard refused = speak(*nobody, request());
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().kind, Kind::Unreachable);
  EXPECT_THAT(describe_error(refused.result.error()), HasSubstr("could not reach the provider: "));
}

TEST_F(NetworkVoice, CheckAndWarmUp) {
  auto v = make();
  // One answer for check() and one for warm_up(). Both take a 401 as success: they ask whether the
  // service can be reached, not whether it accepts the key.
  standin_.script("GET /v1/models", R"([{"status": 401}, {"status": 401}])");
  EXPECT_TRUE(run_coroutine(v->check()));
  {
    logging::Capture capture;
    // The small coroutine gives run_coroutine a value to hand back. Its closure is a temporary
    // that lasts until this statement ends, which suffices because run_coroutine returns only once
    // the coroutine is done.
    run_coroutine([&]() -> asio::awaitable<int> {
      co_await v->warm_up();
      co_return 0;
    }());
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "warmed up the speech connection");
    EXPECT_EQ(events[0].level, logging::Level::info);
    EXPECT_EQ(events[0].target, "avrel_tts::openai");
    EXPECT_THAT(events[0].fields, HasSubstr("401"));
  }
  {
    logging::Capture capture;
    auto nobody = make(std::nullopt, "http://127.0.0.1:1");
    EXPECT_FALSE(run_coroutine(nobody->check()));
    run_coroutine([&]() -> asio::awaitable<int> {
      co_await nobody->warm_up();
      co_return 0;
    }());
    EXPECT_EQ(capture.count(logging::Level::debug,
                            "speech warm-up did not complete; the next synthesis opens its own connection"),
              1u);
  }
  // A service that never answers: check gives up after its own 5 s.
  auto patient_settings = speech_http_settings();
  patient_settings.allow_plain_http_to_loopback = true;
  // Built with its own client, since the fixture's read limit of 700 ms would end the wait long
  // before check() does.
  auto patient = openai_new("sk", std::nullopt, build_http_client(patient_settings).value(),
                            OpenAiEndpoints{standin_.base()})
                     .value();
  standin_.script("GET /v1/models", R"([{"hang": true, "hang_ms": 8000}])");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_coroutine(patient->check()));
  const auto waited = std::chrono::steady_clock::now() - started;
  // Leaves 100 ms of slack below the 5 s.
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 7900ms);  // the stand-in would have closed at 8 s
}

}  // namespace
}  // namespace avrel::tts
