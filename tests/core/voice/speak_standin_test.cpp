// The speaking chain against the service stand-in (the network voice) and
// espeak-ng (the system voice); outage windows are crossed by moving a manual
// clock, while the network exchanges run in real time.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/voice/pipeline_stream.hpp>
#include <avrel/tts/openai.hpp>
#include <avrel/tts/system.hpp>

#include "../../../tools/service-standin/standin_process.hpp"

namespace avrel::core {
namespace {

namespace logging = common::logging;
using namespace std::chrono_literals;

struct StandInRig {
  test::StandIn standin;
  asio::io_context io;
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  std::shared_ptr<Pipeline> pipeline;

  StandInRig() {
    auto settings = tts::speech_http_settings();
    settings.allow_plain_http_to_loopback = true;
    auto client = tts::build_http_client(settings).value();
    auto network = tts::openai_new("sk-test", std::nullopt, client, tts::OpenAiEndpoints{standin.base()}).value();
    pipeline = std::make_shared<Pipeline>(network, clock, disk.get_executor());
    pipeline::set_system_voice(*pipeline,
                               std::make_shared<tts::SystemVoice>("US", platform::system_voice::make_espeak_engine()));
  }

  // Runs a task in real time (the manual clock stays where it is).
  template <class T>
  std::optional<T> run(asio::awaitable<T> task, std::chrono::seconds limit = 30s) {
    auto result = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io, std::move(task), [result, done](std::exception_ptr e, T value) {
      if (!e) {
        *result = std::move(value);
      }
      *done = true;
    });
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!*done && std::chrono::steady_clock::now() < end) {
      io.restart();
      io.run_for(10ms);
    }
    return std::move(*result);
  }

  std::optional<std::expected<SpokenLine, std::string>> say(std::string text) {
    return run(pipeline::synthesize("", std::move(text), "marin", "Boston Tower", *pipeline, 1.0F, true));
  }
};

TEST(SpeakingAgainstTheStandIn, AnOutageSwitchesToTheSystemVoiceAndBackAfterTheProbe) {
  StandInRig rig;
  rig.standin.script("POST /v1/audio/speech", R"([{"status": 401, "json": {"error": {"message": "bad key"}}}])");
  logging::Capture capture;
  auto first = rig.say("tower, ready for departure");
  ASSERT_TRUE(first && *first) << (first ? first->error() : "no answer");
  EXPECT_GT((*first)->samples.size(), 2'400U);
  ASSERT_TRUE(rig.pipeline->outage.marked());
  EXPECT_EQ(capture.count(logging::Level::warn, "speaking with the system voice"), 1U);

  // Inside the window the system voice speaks first: the stand-in hears nothing.
  rig.standin.reset();
  auto second = rig.say("wind calm");
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(rig.standin.requests().find("/v1/audio/speech"), std::string::npos);

  // After the window the probe finds the network voice back.
  rig.clock.advance(31s);
  auto third = rig.say("cleared for take-off");
  ASSERT_TRUE(third && *third) << (third ? third->error() : "no answer");
  EXPECT_FALSE(rig.pipeline->outage.marked());
  EXPECT_EQ(capture.count(logging::Level::info, "the network voice answers again — the system voice stands down"), 1U);
  const std::string log = rig.standin.requests();
  EXPECT_NE(log.find("/v1/models"), std::string::npos);
  EXPECT_NE(log.find("/v1/audio/speech"), std::string::npos);
}

TEST(SpeakingAgainstTheStandIn, TheFirstStreamedPieceArrivesBeforeTheStreamEnds) {
  StandInRig rig;
  // The stand-in speaks the text with espeak-ng: the sentences leave pauses to cut at.
  const SynthesisRequest request = pipeline::build_request(
      *rig.pipeline,
      "Boston Approach, radar contact. Climb and maintain five thousand. Expect vectors for the ILS runway two seven "
      "left. Reduce speed to one eight zero knots.",
      "marin", "Boston Approach", "", 1.0F);
  auto start = rig.run(pipeline::start_stream_synthesis(*rig.pipeline, request, "k", "Boston Approach"));
  ASSERT_TRUE(start && *start) << (start && !*start ? start->error().message : "no answer");
  EXPECT_FALSE((*start)->pieces->closed());  // the stream is still running
  EXPECT_GT((*start)->first.samples.size(), 24'000U * 7 / 10);
  auto rest = rig.run([](audio::PieceQueue& q) -> asio::awaitable<std::size_t> {
    std::size_t n = 0;
    while (auto piece = co_await q.receive()) {
      n += piece->size();
    }
    co_return n;
  }(*(*start)->pieces));
  ASSERT_TRUE(rest);
  EXPECT_GT(*rest, 0U);
}

}  // namespace
}  // namespace avrel::core
