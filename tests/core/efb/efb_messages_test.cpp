// The pilot's EFB messages read aloud, against the EFB stand-in in virtual
// time with a scripted instructor voice: announcement, reading, mark-reads,
// the pilot's requests, skips and stops, and the poll's failures.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../support/temp_dir.hpp"
#include "avrel/common/clock.hpp"
#include "avrel/core/efb/efb_messages.hpp"
#include "efb_link_standin.hpp"

namespace {

namespace em = avrel::core::efb_messages;
using avrel::core::settings::SettingKey;
using avrel::core::settings::SettingsStore;
using namespace std::chrono_literals;

struct ReaderLine {
  std::string text;
  bool chatter = false;
  std::chrono::nanoseconds limit{};
  std::size_t marked_before = 0;  // mark-read POSTs the service had seen by then
  avrel::common::Instant at{};
};

std::vector<std::string> reader_targets(const char* method, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& r : nlohmann::json::parse(avrel::test::shared_efb_standin().requests())) {
    const auto t = r["target"].get<std::string>();
    if (r["method"] == method && t.starts_with(prefix)) out.push_back(t);
  }
  return out;
}

// The instructor as the reader sees it: English phrases, a radio quiet since
// the last line ended, and lines that end at once with `heard`.
class ReaderVoice final : public em::InstructorVoice {
 public:
  explicit ReaderVoice(avrel::common::Clock& clock) : clock_(clock) {}
  std::optional<std::string> phrase_text(std::string_view key) override {
    const auto it = phrases.find(std::string(key));
    if (it == phrases.end()) return std::nullopt;
    return it->second;
  }
  em::Completion speak(std::string text, bool chatter, std::chrono::nanoseconds limit) override {
    said.push_back({text, chatter, limit, reader_targets("POST", "/v1/plugin/messages/").size(), clock_.now()});
    last_end_ = clock_.now();
    if (on_speak) on_speak(text);
    const std::optional<bool> answer = heard;
    return [answer]() -> std::optional<std::optional<bool>> { return std::optional<std::optional<bool>>(answer); };
  }
  bool is_on() override { return on; }
  em::SpeechStatus speech_status() override {
    em::SpeechStatus s;
    s.radio_idle = true;
    s.quiet_ms = avrel::common::whole_ms64(clock_.now() - last_end_);
    s.exchange_open = exchange;
    return s;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : said) out.push_back(s.text);
    return out;
  }

  std::map<std::string, std::string> phrases = {
      {"efb-messages-off", "off"},         {"efb-messages-none", "none"},
      {"efb-messages-unavailable", "unavailable"}, {"efb-messages-later", "later"},
      {"efb-messages-one", "one message"}, {"efb-messages-many", "{count} messages"},
      {"efb-message-link", "a link"},      {"efb-message-from", "From {from}:"},
      {"efb-message-from-subject", "From {from} on {subject}:"}};
  std::optional<bool> heard = true;  // none: dropped without an answer
  bool on = true;
  bool exchange = false;
  std::function<void(const std::string&)> on_speak;
  std::vector<ReaderLine> said;

 private:
  avrel::common::Clock& clock_;
  avrel::common::Instant last_end_ = clock_.now() - 1h;
};

class MessagesReader : public ::testing::Test {
 protected:
  void SetUp() override {
    avrel::test::shared_efb_standin().reset();
    settings = std::make_shared<SettingsStore>(folder.path() / "settings.conf", std::map<SettingKey, std::string>{});
    inbox = build(avrel::test::shared_efb_standin().base());
    park();
  }
  em::SharedInbox build(std::string base) {
    std::string key = "efb-test-key";
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString::take(key),
                                                        std::move(base), folder.path() / "efb-cache");
    EXPECT_TRUE(client);
    return em::new_inbox(client ? std::move(*client) : nullptr, settings, &clock);
  }
  void park() {
    avrel::ipc::SimState s;
    s.phase = avrel::ipc::FlightPhase::parked;
    s.aircraft.on_ground = true;
    em::note_flight(*inbox, s);
  }
  // One reader cycle at `at_s` seconds after the inbox was built, run to its end.
  void cycle(std::uint64_t at_s) {
    const std::uint64_t now_ms = clock.unix_ms();
    const std::uint64_t want = start_ms + at_s * 1000;
    if (want > now_ms) clock.advance(std::chrono::milliseconds(want - now_ms));
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await em::reader_cycle(voice, inbox);
          done = true;
        },
        asio::detached);
    for (int i = 0; i < 5000 && !done; ++i) {
      clock.run_for(io, 50ms);
      if (!done) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(done) << "the cycle did not end";
  }
  static std::string message(const std::string& id, const std::string& body) {
    return R"({"id":")" + id + R"(","from":"Ops","subject":"","body":")" + body + R"(","sentAt":"2026-01-01T00:00:00Z"})";
  }

  avrel::test::TempDir folder{"efb-messages"};
  std::shared_ptr<SettingsStore> settings;
  asio::io_context io;
  avrel::common::ManualClock clock;
  std::uint64_t start_ms = clock.unix_ms();
  std::shared_ptr<ReaderVoice> voice = std::make_shared<ReaderVoice>(clock);
  em::SharedInbox inbox;
};

TEST_F(MessagesReader, ThreeMessagesAreAnnouncedReadAfterQuietAndMarkedReadOnceHeard) {
  avrel::test::shared_efb_standin().messages(
      "[" + message("m-1", "First.") + "," + message("m-2", "Second.") + "," + message("m-3", "Third.") + "]");
  cycle(19);
  EXPECT_TRUE(reader_targets("GET", "/v1/plugin/messages").empty());  // the first poll waits 20 s
  cycle(20);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages"), (std::vector<std::string>{"/v1/plugin/messages?limit=10"}));
  EXPECT_EQ(voice->texts(), (std::vector<std::string>{"3 messages", "From Ops: First.", "From Ops: Second.",
                                                       "From Ops: Third."}));
  ASSERT_EQ(voice->said.size(), 4U);
  for (std::size_t i = 1; i < 4; ++i) {
    // Each message only once the one before it was marked read, and after
    // 1200 ms of quiet.
    EXPECT_EQ(voice->said[i].marked_before, i - 1) << i;
    EXPECT_GE(voice->said[i].at - voice->said[i - 1].at, 1200ms) << i;
    EXPECT_TRUE(voice->said[i].chatter);
    EXPECT_EQ(voice->said[i].limit, 30s);
  }
  EXPECT_EQ(reader_targets("POST", "/v1/plugin/messages/"),
            (std::vector<std::string>{"/v1/plugin/messages/m-1/read", "/v1/plugin/messages/m-2/read",
                                      "/v1/plugin/messages/m-3/read"}));
  // Nothing more to read; the next poll is 120 s after the last.
  cycle(30);
  EXPECT_EQ(voice->said.size(), 4U);
  cycle(139);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 1U);
  cycle(140);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 2U);
}

TEST_F(MessagesReader, UnreadOnTheServiceCountsAndALineNotHeardStaysQueued) {
  std::string ten = "[";
  for (int i = 0; i < 12; ++i) ten += (i ? "," : "") + message("m-" + std::to_string(i), "b");
  avrel::test::shared_efb_standin().messages(ten + "]", 25);
  voice->heard = false;
  cycle(20);
  EXPECT_EQ(voice->texts(), (std::vector<std::string>{"25 messages"}));
  voice->heard = std::nullopt;  // dropped: the count again, then nothing
  cycle(30);
  EXPECT_EQ(voice->said.size(), 2U);
  voice->heard = true;
  voice->on_speak = [&](const std::string& text) {
    if (text.starts_with("From")) voice->heard = false;  // the first message is not heard
  };
  cycle(40);
  ASSERT_EQ(voice->said.size(), 4U);
  EXPECT_EQ(voice->said[3].text, "From Ops: b");
  EXPECT_TRUE(reader_targets("POST", "/v1/plugin/messages/").empty());
  EXPECT_TRUE(em::reading_now(*inbox));
}

TEST_F(MessagesReader, SkipStopAndAFailedMarkReadRetriedBeforeTheNextFetch) {
  avrel::test::shared_efb_standin().messages("[" + message("a", "A.") + "," + message("b", "B.") + "," +
                                             message("c", "C.") + "]");
  // The pilot asks for the next message while "a" is read; the cut line is not heard.
  voice->on_speak = [&](const std::string& text) {
    if (text == "From Ops: A.") {
      em::skip_current(*inbox);
      voice->heard = false;
    }
  };
  cycle(20);
  EXPECT_TRUE(reader_targets("POST", "/v1/plugin/messages/").empty());
  voice->heard = true;
  voice->on_speak = [&](const std::string& text) {
    if (text == "From Ops: B.") {
      EXPECT_TRUE(em::stop_reading(*inbox));
    }
  };
  avrel::test::shared_efb_standin().script("POST /v1/plugin/messages", R"([{"status": 500, "body": "x"}])");
  cycle(30);
  // The skipped one posted first (and refused), then "b" read and marked; the stop holds "c".
  EXPECT_EQ(reader_targets("POST", "/v1/plugin/messages/"),
            (std::vector<std::string>{"/v1/plugin/messages/a/read", "/v1/plugin/messages/b/read"}));
  EXPECT_EQ(voice->texts().back(), "From Ops: B.");
  const std::size_t said = voice->said.size();
  cycle(40);
  EXPECT_EQ(voice->said.size(), said);
  // Before the next fetch the refused mark-read goes again.
  cycle(140);
  const auto log = nlohmann::json::parse(avrel::test::shared_efb_standin().requests());
  ASSERT_GE(log.size(), 2U);
  EXPECT_EQ(log[log.size() - 2]["target"], "/v1/plugin/messages/a/read");
  EXPECT_EQ(log[log.size() - 1]["target"], "/v1/plugin/messages?limit=10");
  // The pilot asks: the reading starts over with "c", asked for (not chatter, 60 s).
  em::request_read(*inbox);
  cycle(150);
  ASSERT_GE(voice->said.size(), 2U);
  EXPECT_EQ(voice->said.back().text, "From Ops: C.");
  EXPECT_FALSE(voice->said.back().chatter);
  EXPECT_EQ(voice->said.back().limit, 60s);
}

TEST_F(MessagesReader, RefusedKeyStopsFetchingButReadingGoesOn) {
  avrel::test::shared_efb_standin().messages("[" + message("a", "A.") + "]");
  voice->heard = false;
  cycle(20);
  avrel::test::shared_efb_standin().script("GET /v1/plugin/messages", R"([{"status": 401}])");
  cycle(140);
  voice->heard = true;
  cycle(150);
  EXPECT_EQ(reader_targets("POST", "/v1/plugin/messages/"), (std::vector<std::string>{"/v1/plugin/messages/a/read"}));
  em::request_read(*inbox);
  for (std::uint64_t t = 200; t < 5000; t += 500) cycle(t);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 2U);
}

TEST_F(MessagesReader, RateLimitAndBackOffSetTheNextFetch) {
  avrel::test::shared_efb_standin().script(
      "GET /v1/plugin/messages",
      R"([{"status": 429, "headers": {"Retry-After": "900"}}, {"status": 429, "headers": {"Retry-After": "10"}}])");
  cycle(20);
  cycle(919);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 1U);
  cycle(920);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 2U);
  // The second failure in a row: 480 s, longer than the 10 s asked for.
  cycle(1399);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 2U);
  cycle(1400);
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 3U);
}

TEST_F(MessagesReader, ThePilotsRequestsAnswered) {
  // Before any fetch (the instructor off: no poll), nothing is known: "none".
  voice->on = false;
  em::request_read(*inbox);
  cycle(1);
  EXPECT_EQ(voice->texts(), (std::vector<std::string>{"none"}));
  // Switched off in the settings.
  settings->set_value(SettingKey::efb_messages, "off");
  em::request_read(*inbox);
  cycle(2);
  EXPECT_EQ(voice->texts().back(), "off");
  settings->set_value(SettingKey::efb_messages, "on");
  voice->on = true;
  // Asked with messages waiting while taking off: "later".
  avrel::test::shared_efb_standin().messages("[" + message("a", "A.") + "]");
  avrel::ipc::SimState rolling;
  rolling.phase = avrel::ipc::FlightPhase::takeoff;
  em::note_flight(*inbox, rolling);
  em::request_read(*inbox);
  cycle(3);  // the first request polls at once
  EXPECT_EQ(voice->texts().back(), "later");
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 1U);
  // An open exchange on the pilot's behalf holds it too.
  park();
  voice->exchange = true;
  em::request_read(*inbox);
  cycle(4);
  EXPECT_EQ(voice->texts().back(), "later");
  EXPECT_EQ(reader_targets("GET", "/v1/plugin/messages").size(), 1U);  // not 20 s after the last poll
  // A service that cannot be reached, nothing queued: "unavailable".
  inbox = build("http://127.0.0.1:9");
  park();
  voice->exchange = false;
  em::request_read(*inbox);
  cycle(30);
  EXPECT_EQ(voice->texts().back(), "unavailable");
  // Without a sample yet: "later".
  inbox = build(avrel::test::shared_efb_standin().base());
  em::request_read(*inbox);
  cycle(60);
  EXPECT_EQ(voice->texts().back(), "later");
  // A missing notice phrase: nothing said.
  voice->phrases.erase("efb-messages-later");
  const std::size_t n = voice->said.size();
  em::request_read(*inbox);
  cycle(90);
  EXPECT_EQ(voice->said.size(), n);
}

}  // namespace
