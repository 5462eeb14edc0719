// The EFB link against the EFB stand-in: the link built from a temporary
// data folder, records fed, summaries queued and the upload pass's answer
// table, in virtual time on a ManualClock (the flush limit on the real clock).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/efb/session_build.hpp"
#include "avrel/platform/credentials.hpp"
#include "efb_link_rig.hpp"
#include "efb_link_standin.hpp"

namespace {

namespace fs = std::filesystem;
namespace efb = avrel::core::efb;
namespace q = avrel::efb::queue;
namespace snap = avrel::efb::session;
namespace rec = avrel::session;
namespace logging = avrel::common::logging;
using avrel::core::settings::SettingKey;
using json = nlohmann::json;

using avrel::test::shared_efb_standin;

// Runs one coroutine to its end: run returns when io has no work left, other work queued on it
// included. The restart afterwards lets the next call run, since an io_context that ran dry stays
// stopped.
void run_io(asio::io_context& io, asio::awaitable<void> task) {
  asio::co_spawn(io, std::move(task), asio::detached);
  io.run();
  io.restart();
}

void set_mtime(const fs::path& p, std::uint64_t unix_s) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(unix_s);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class LinkTest : public avrel::test::EfbLinkRig {
 protected:
  LinkTest() : EfbLinkRig("link32-link") {}
  void SetUp() override {
    EfbLinkRig::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // settings might be used before it is set.
    if (HasFatalFailure()) return;
    settings->set_value(SettingKey::efb_sync, "full");
  }

  efb::LinkServices services(std::string base) {
    efb::LinkServices s = link_services(std::move(base));
    s.usage_rows = [] { return std::vector<avrel::usage::UsageRow>{}; };
    s.usage_overflow = [] { return std::uint64_t{0}; };
    // The count is read through the fixture, so a test can raise answers to stand for a reply the
    // service gave outside the upload pass.
    s.answer_count = [this] { return answers; };
    return s;
  }
  efb::SharedLink link(std::string id = "session-1", std::string base = {}) {
    auto l = efb::start_link(settings, std::move(id), services(base.empty() ? shared_efb_standin().base() : base));
    EXPECT_TRUE(l);
    return l;
  }
  static void feed(efb::EfbLink& l, int turns) {
    for (int i = 0; i < turns; ++i) {
      rec::Turn t;
      t.at_ms = 1'700'000'000'000ULL + static_cast<std::uint64_t>(i) * 1000;
      t.station = "Ezeiza Tower";
      t.heard = "request taxi";
      t.said = "taxi to holding point";
      efb::keep_record(l, rec::Record{t});
    }
  }
  void pass(const efb::SharedLink& l) { run_io(io, efb::run_session_queue(l)); }
  std::vector<json> uploads() {
    std::vector<json> out;
    for (const auto& r : json::parse(shared_efb_standin().requests())) {
      if (r["method"] == "PUT") {
        json item = r;
        // Parsing without exceptions turns a body that is not JSON into a discarded value, so a
        // bad upload fails the test's checks instead of throwing here.
        item["snapshot"] = json::parse(avrel::test::base64_decode(r["body"].get<std::string>()), nullptr, false);
        out.push_back(item);
      }
    }
    return out;
  }
  // A missing folder gives an empty list through the error_code, so empty and absent look the
  // same. The names are sorted because directory order is unspecified.
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::uint64_t answers = 0;
};

TEST(LinkKey, SourcesInOrder) {
  avrel::platform::credentials::MemoryBackend backend;
  avrel::common::credential_store::CredentialStore store(backend);
  struct Row {
    const char* stored;
    const char* avrel;
    const char* orvane;
    std::optional<std::string> key;
  };
  // A stored key wins over the environment, and AVREL_EFB_API_KEY over ORVANE_EFB_API_KEY. A
  // variable that is blank after trimming or not valid UTF-8 counts as unset, so the search goes
  // on to the next.
  const Row rows[] = {{"stored-key", "env-key", nullptr, "stored-key"},
                      {nullptr, "  env-key \t", "other", "env-key"},
                      {nullptr, "  \t ", " second-key ", "second-key"},
                      {nullptr, "\xff\xfe", "second-key", "second-key"},
                      {nullptr, nullptr, nullptr, std::nullopt}};
  for (const auto& r : rows) {
    if (r.stored) {
      ASSERT_TRUE(store.write_item("orvane-efb", r.stored));
    } else {
      // The rows share one store; without this the first row's key would win in the later ones.
      store.delete_key("orvane-efb");
    }
    const auto env = [&r](std::string_view name) -> std::optional<std::string> {
      if (name == "AVREL_EFB_API_KEY" && r.avrel) return std::string(r.avrel);
      if (name == "ORVANE_EFB_API_KEY" && r.orvane) return std::string(r.orvane);
      return std::nullopt;
    };
    const auto key = efb::load_api_key(&store, env);
    ASSERT_EQ(key.has_value(), r.key.has_value());
    if (key) {
      EXPECT_EQ(key->view(), *r.key);
    }
  }
}

TEST_F(LinkTest, NoKeyMeansNoLinkAndOneWarning) {
  auto s = services(shared_efb_standin().base());
  s.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  logging::Capture capture;
  EXPECT_FALSE(efb::start_link(settings, "session-1", std::move(s)));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].message, "there is no Orvane EFB key — link your account in AvrelATC Setup");
  EXPECT_EQ(events[0].level, logging::Level::warn);
  EXPECT_FALSE(fs::exists(root / "efb-queue"));
}

TEST_F(LinkTest, AerodromesAndRecordCap) {
  auto l = link();
  for (const char* a : {"SAEZ", "SAEZ", "SABE", "SAEZ", "SAEZ"}) efb::note_aerodrome_visited(*l, a);
  // A visit is compared with the one just before it: immediate repeats collapse, but the return to
  // SAEZ after SABE is an entry of its own.
  EXPECT_EQ(l->aerodromes, (std::vector<std::string>{"SAEZ", "SABE", "SAEZ"}));

  // The mirror feeds records on its own thread until the sender goes.
  auto [sink, receiver] = rec::RecordChannel::make();
  std::thread feeder([&l, rx = receiver.get()] { efb::record_feed(l, *rx); });
  for (std::size_t i = 0; i < efb::record_cap + 1; ++i) {
    rec::Turn t;
    t.at_ms = i;
    sink->send(rec::Record{t});
  }
  // Dropping the sender ends record_feed; without it the join would wait for ever. The records are
  // read after the join, when the feeder no longer writes.
  sink.reset();
  feeder.join();
  ASSERT_EQ(l->records.size(), efb::record_cap);
  // One record more than the cap was sent, stamped 0 to record_cap. The last one kept is
  // record_cap - 1, so a full list turns away the newest and keeps the oldest.
  EXPECT_EQ(std::get<rec::Turn>(l->records.back()).at_ms, efb::record_cap - 1);
}

TEST_F(LinkTest, SummaryQueuesUntilTheFinalOne) {
  auto l = link();
  EXPECT_FALSE(efb::queue_session_summary(*l, false));  // no records: no summary
  EXPECT_FALSE(fs::exists(root / "efb-queue" / "session-1.json"));
  feed(*l, 3);
  efb::note_aerodrome_visited(*l, "SAEZ");
  ASSERT_TRUE(efb::queue_session_summary(*l, false));
  auto queued = snap::read_snapshot([&] {
    std::ifstream in(root / "efb-queue" / "session-1.json");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }());
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, snap::SnapshotStatus::in_progress);
  // With one aerodrome visited there is a departure and no arrival yet.
  EXPECT_EQ(queued->departure, "SAEZ");
  EXPECT_FALSE(queued->arrival);
  EXPECT_EQ(queued->plugin_version, "2.41.0-beta");
  EXPECT_EQ(queued->events.size(), 3U);  // efb_sync "full"
  // The current session's own journal does not count as waiting.
  EXPECT_EQ(efb::waiting_sessions(), 0U);

  // The final summary closes the session: later calls, final or not, queue nothing and return
  // false.
  ASSERT_TRUE(efb::queue_session_summary(*l, true));
  EXPECT_FALSE(efb::queue_session_summary(*l, false));
  EXPECT_FALSE(efb::queue_session_summary(*l, true));
}

TEST_F(LinkTest, EndOfSessionUploadsTheCompletedSummary) {
  auto l = link();
  feed(*l, 2);
  efb::note_aerodrome_visited(*l, "SAEZ");
  efb::note_aerodrome_visited(*l, "SABE");
  ASSERT_TRUE(efb::queue_session_summary(*l, false));
  bool ended = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto end = efb::end_session(l);
        co_await std::move(end);
        ended = true;
      },
      asio::detached);
  // The pause and the flush's waits run on the manual clock, a millisecond a
  // step, while the upload itself is real.
  for (int i = 0; i < 1900 && !ended; ++i) {
    clock.run_for(io, std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The loop allows 1900 ms of virtual time, under the flush's two-second limit, so an end reached
  // in it did not come from that limit running out. The real sleeps give the upload time to
  // finish.
  ASSERT_TRUE(ended);
  const auto sent = uploads();
  // The completed summary took the place of the in-progress one for the same session, so there is
  // one upload.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["target"], "/v1/plugin/sessions/session-1");
  EXPECT_EQ(sent[0]["snapshot"]["status"], "completed");
  EXPECT_EQ(sent[0]["snapshot"]["departure"], "SAEZ");
  EXPECT_EQ(sent[0]["snapshot"]["arrival"], "SABE");
  // A finished session leaves nothing behind, not even the .sent mark that an accepted in-progress
  // summary leaves.
  EXPECT_TRUE(names(root / "efb-queue").empty());
}

TEST_F(LinkTest, AnswersOfThePass) {
  struct Row {
    std::string name;
    std::string answer;
    std::vector<std::string> files_after;
    std::string summary_field;
  };
  const std::vector<Row> rows = {
      {"accepted in progress", "",
       {"session-1.sent"}, "sent=1"},
      {"gone", R"({"status":410})", {}, "dropped=1"},
      {"refused", R"({"status":400})", {"session-1.json", "session-1.refusals"}, "refused=1"},
      {"media type", R"({"status":415})", {"session-1.json", "session-1.refusals"}, "refused=1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    shared_efb_standin().reset();
    // The rows reuse the same session name, so files of the row before would change the outcome.
    fs::remove_all(root / "efb-queue");
    auto l = link();
    feed(*l, 1);
    ASSERT_TRUE(efb::queue_session_summary(*l, false));
    if (!r.answer.empty()) shared_efb_standin().script("PUT /v1/plugin/sessions", "[" + r.answer + "]");
    logging::Capture capture;
    pass(l);
    EXPECT_EQ(names(root / "efb-queue"), r.files_after);
    bool summary = false;
    for (const auto& e : capture.events()) {
      if (e.message == "session summary") {
        summary = true;
        EXPECT_NE(e.fields.find(r.summary_field), std::string::npos) << e.fields;
      }
    }
    // Without this the loop above would also pass when no summary was logged.
    EXPECT_TRUE(summary);
  }
}

TEST_F(LinkTest, ThreeRefusalsOverThreeStartsEndInRejected) {
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    // Each turn starts a new link under a new session, as a restart would, while the queue folder
    // stays. The refusal count has to come from the disk for the third 400 to end in rejected.
    auto l = link("session-" + std::to_string(start + 10));
    if (start == 1) {
      // The refused summary is another session's, left by an earlier flight.
      feed(*l, 1);
      auto other = efb::start_link(settings, "old-1", services(shared_efb_standin().base()));
      feed(*other, 1);
      ASSERT_TRUE(efb::queue_session_summary(*other, true));
    }
    // One 400 is scripted per start. Were the second pass to send as well, it would meet the usual
    // acceptance and old-1 would leave the queue.
    shared_efb_standin().script("PUT /v1/plugin/sessions", R"([{"status":400}])");
    pass(l);
    // Held after the refusal: a second pass in the same run sends nothing more.
    pass(l);
  }
  std::size_t puts = uploads().size();
  EXPECT_EQ(puts, 3U);
  EXPECT_EQ(names(root / "efb-queue"), std::vector<std::string>{"rejected"});
  EXPECT_EQ(names(root / "efb-queue" / "rejected"), (std::vector<std::string>{"old-1.json", "old-1.reason.txt"}));
}

TEST_F(LinkTest, RejectedKeyStopsLaterPasses) {
  auto l = link();
  feed(*l, 1);
  ASSERT_TRUE(efb::queue_session_summary(*l, true));
  shared_efb_standin().script("PUT /v1/plugin/sessions", R"([{"status":401}])");
  logging::Capture capture;
  pass(l);
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB did not accept the key"), 1U);
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB rejected the key — rotate it in the EFB"), 1U);
  capture.clear();
  // The block of a refused key is not a timed pause: two hours later the pass still sends nothing.
  clock.advance(std::chrono::hours(2));
  pass(l);
  EXPECT_EQ(uploads().size(), 1U);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].message, "session summary: nothing due");
  EXPECT_NE(events[0].fields.find("kept=1"), std::string::npos) << events[0].fields;
  // A refused key is no network failure, so the link does not count as down and the summary is
  // kept.
  EXPECT_NE(events[0].fields.find("link_down=false"), std::string::npos) << events[0].fields;
  EXPECT_EQ(efb::waiting_sessions(), 1U);  // counted in once the key is refused
}

TEST_F(LinkTest, RateLimitPausesAtMostAnHour) {
  auto l = link();
  feed(*l, 1);
  ASSERT_TRUE(efb::queue_session_summary(*l, true));
  shared_efb_standin().script("PUT /v1/plugin/sessions",
                   R"([{"status":429,"headers":{"Retry-After":"7200"}}])");
  const std::uint64_t start = l->now_s();
  pass(l);
  // The service asks for 7200 s and the pause is cut to 3600 s. The manual clock stands still
  // during the pass, so the sum is exact.
  EXPECT_EQ(l->queue->lock_state()->rate_limit_not_before, start + 3600);
  clock.advance(std::chrono::seconds(3599));
  pass(l);
  EXPECT_EQ(uploads().size(), 1U);
  clock.advance(std::chrono::seconds(1));
  pass(l);
  EXPECT_EQ(uploads().size(), 2U);
  EXPECT_TRUE(names(root / "efb-queue").empty());
}

TEST_F(LinkTest, UnreachableBacksOffAndLogsOnce) {
  // Nothing is expected to listen on this loopback port, so the connection itself fails.
  auto l = link("session-1", "http://127.0.0.1:1");
  feed(*l, 1);
  ASSERT_TRUE(efb::queue_session_summary(*l, true));
  logging::Capture capture;
  pass(l);
  const auto first_wait = l->queue->lock_state()->retry_not_before - l->now_s();
  // The first wait lies within 3 s of 15, that is 12 to 18, so it is checked as a range; the test
  // then advances by the value found.
  EXPECT_GE(first_wait, 12U);
  EXPECT_LE(first_wait, 18U);
  clock.advance(std::chrono::seconds(first_wait));
  pass(l);
  EXPECT_EQ(l->queue->lock_state()->failure_count, 2U);
  // Two failures give one message at info and two at debug: the outage is announced when it
  // begins, the back-off each time.
  EXPECT_EQ(capture.count(logging::Level::info, "the Orvane EFB is unreachable"), 1U);
  EXPECT_EQ(capture.count(logging::Level::debug, "session queue backing off"), 2U);
  // Before the delay runs out nothing is tried, and the pass says the link is down.
  capture.clear();
  pass(l);
  EXPECT_EQ(l->queue->lock_state()->failure_count, 2U);
  bool down = false;
  for (const auto& e : capture.events()) down = down || e.fields.find("link_down=true") != std::string::npos;
  EXPECT_TRUE(down);
  // Any answer from the service ends the back-off at the next pass.
  answers += 1;
  capture.clear();
  pass(l);
  EXPECT_EQ(capture.count(logging::Level::info, "the Orvane EFB answered again"), 1U);
}

TEST_F(LinkTest, OldJournalGoesOutAsAborted) {
  auto l = link();
  // A journal an earlier run left behind, untouched for 900 s.
  auto s = snap::SessionSnapshot{};
  s.session_id = "crashed-1";
  s.started_at = "2026-01-01T00:00:00.000Z";
  const fs::path file = root / "efb-queue" / "crashed-1.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << snap::encode_snapshot(s);
  // The age is set against the link's manual clock, and after the stream in the line above has
  // closed, since writing would renew the time.
  set_mtime(file, l->now_s() - 900);
  pass(l);
  const auto sent = uploads();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["target"], "/v1/plugin/sessions/crashed-1");
  EXPECT_EQ(sent[0]["snapshot"]["status"], "aborted");
}

TEST_F(LinkTest, InProgressSummaryWaitsFiveMinutesAfterBeingSent) {
  auto l = link();
  feed(*l, 1);
  ASSERT_TRUE(efb::queue_session_summary(*l, false));
  pass(l);
  // New records make a changed summary, queued as a journal again; what holds it back is the time
  // since the last upload, 299 s and then 300.
  feed(*l, 1);
  ASSERT_TRUE(efb::queue_session_summary(*l, false));
  logging::Capture capture;
  clock.advance(std::chrono::seconds(299));
  pass(l);
  EXPECT_EQ(uploads().size(), 1U);
  EXPECT_EQ(capture.count(logging::Level::debug, "session summary: nothing due"), 1U);
  clock.advance(std::chrono::seconds(1));
  pass(l);
  EXPECT_EQ(uploads().size(), 2U);
}

TEST_F(LinkTest, IntervalTasksTickOnTheClock) {
  int asked = 0;
  auto s = services(shared_efb_standin().base());
  s.current_aerodrome = [&asked]() -> std::optional<std::string> {
    ++asked;
    return std::string("SAEZ");
  };
  auto l = efb::start_link(settings, "session-1", std::move(s));
  ASSERT_TRUE(l);
  feed(*l, 1);
  auto [sink, receiver] = rec::RecordChannel::make();
  efb::spawn_interval_tasks(l, std::move(receiver), io.get_executor());
  clock.run_for(io, std::chrono::seconds(59));
  EXPECT_EQ(asked, 0);  // the first aerodrome check comes 60 s after the start
  EXPECT_FALSE(fs::exists(root / "efb-queue" / "session-1.json"));
  clock.run_for(io, std::chrono::seconds(1));
  EXPECT_EQ(asked, 1);
  // The summary is queued at the tick; the upload pass due at the same
  // instant may already have sent it (it then leaves its ".sent" mark), and
  // on a loaded machine either can take a moment of real time.
  const auto queued = root / "efb-queue" / "session-1.json";
  const auto sent = root / "efb-queue" / "session-1.sent";
  for (int i = 0; i < 500 && !fs::exists(queued) && !fs::exists(sent); ++i) {
    io.restart();
    io.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(queued) || fs::exists(sent));
  clock.run_for(io, std::chrono::seconds(60));
  // The next check falls at 120 s, and the same aerodrome again adds no entry.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(l->aerodromes, std::vector<std::string>{"SAEZ"});
  sink.reset();  // ends the record feed
  io.stop();
}

TEST_F(LinkTest, EmptyQueuePassSaysNothing) {
  auto l = link();
  // A count that is not zero beforehand shows that the pass itself resets it, even with nothing to
  // send or log.
  efb::set_waiting_sessions(7);
  logging::Capture capture;
  pass(l);
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(efb::waiting_sessions(), 0U);
}

// The stand-in holds the upload: the flush gives up after two seconds.
TEST_F(LinkTest, FlushReturnsWithinItsLimit) {
  efb::LinkServices s = services(shared_efb_standin().base());
  s.clock = nullptr;  // the real clock
  auto l = efb::start_link(settings, "session-1", std::move(s));
  ASSERT_TRUE(l);
  feed(*l, 1);
  ASSERT_TRUE(efb::queue_session_summary(*l, true));
  // The answer comes after 2600 ms, past the two-second limit but soon enough for the abandoned
  // pass to end in the last line.
  shared_efb_standin().script("PUT /v1/plugin/sessions", R"([{"status":200,"delay_ms":2600}])");
  logging::Capture capture;
  bool timed_out = false;
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto flush = efb::flush_session_queue(l);
        timed_out = co_await std::move(flush);
      },
      asio::detached);
  while (!timed_out && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) io.run_one();
  // Taken before the final run, which waits for the held upload and would push the figure past
  // 2100 ms.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(timed_out);
  EXPECT_LT(took, std::chrono::milliseconds(2100));
  EXPECT_EQ(capture.count(logging::Level::info, "the session summary did not finish sending before shutdown"), 1U);
  io.run();  // let the abandoned pass end
}

}  // namespace
