// The session upload queue on a real temporary folder: file ages are set
// through the files' modification times, so the 900 s and 3,600 s rules are
// checked without waiting.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "avrel/common/log.hpp"
#include "avrel/efb/queue.hpp"
#include "avrel/efb/refusals.hpp"
#include "avrel/efb/session_build.hpp"
#include "../support/helper_process.hpp"
#include "../support/private_files.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace q = avrel::efb::queue;
namespace session = avrel::efb::session;
namespace logging = avrel::common::logging;

constexpr std::uint64_t NOW = 2'000'000'000;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The old content is replaced, and the file is closed on return, so set_mtime can follow at once.
// The parent folder is not created: a test that has queued nothing yet must make it first.
void put(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// file_clock may count from another epoch than Unix time, hence the conversion. Call this after
// the last write to the file, since writing sets the time anew.
void set_mtime(const fs::path& p, std::uint64_t unix_s) {
  const std::chrono::sys_seconds at{std::chrono::seconds(static_cast<std::int64_t>(unix_s))};
  std::error_code ec;
  fs::last_write_time(p, std::chrono::file_clock::from_sys(at), ec);
  ASSERT_FALSE(ec) << p << ": " << ec.message();
}

// The default is an unfinished session, which the tests call a journal. The region serves as
// filler wherever a test needs different bytes or an exact size.
session::SessionSnapshot snap(std::string id, std::string started_at,
                              session::SnapshotStatus status = session::SnapshotStatus::in_progress,
                              std::string region = {}) {
  session::SessionSnapshot s;
  s.session_id = std::move(id);
  s.started_at = std::move(started_at);
  s.status = status;
  s.region = std::move(region);
  return s;
}

// The queue folder lies one level below the scratch folder and is not made here, so tests can see
// whether the queue creates it. The queue is declared last and is therefore destroyed before the
// scratch folder object. Its callback reads answers through this at the time of the call.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // path.
    ASSERT_FALSE(scratch.path().empty());
    root = scratch.path();
    dir = root / "efb-queue";
    queue = std::make_unique<q::SessionQueue>(dir, [this] { return answers; });
  }
  fs::path file(std::string_view name) const { return dir / name; }
  // ASSERT_TRUE only leaves this helper; the calling test is marked as failed but goes on.
  void enqueue(const session::SessionSnapshot& s) { ASSERT_TRUE(q::enqueue_snapshot(*queue, s).has_value()); }
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception. Directory
    // order is unspecified, so the names are sorted before they are compared.
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  avrel::test::TempDir scratch{"link32-queue"};
  fs::path root;
  fs::path dir;
  std::uint64_t answers = 0;
  std::unique_ptr<q::SessionQueue> queue;
};

TEST(QueueRules, RetryDelayTable) {
  struct Row {
    std::uint32_t attempt;
    std::string_view seed;
    std::uint64_t seconds;
  };
  // The same attempt and seed give the same delay, so exact values can be listed. Attempt 0 is
  // accepted and lands in the band of attempt 1, 12 to 18 s; an empty seed works too.
  const Row rows[] = {{1, "abc", 15}, {2, "abc", 26}, {3, "abc", 49}, {6, "abc", 506},
                      {7, "abc", 694}, {0, "abc", 14}, {1, "", 13}};
  for (const auto& r : rows) EXPECT_EQ(q::retry_delay(r.attempt, r.seed), r.seconds) << r.attempt << " " << r.seed;
  // Every attempt stays inside its 20 % band, whatever the seed.
  const std::uint64_t bases[] = {15, 30, 60, 120, 300, 600, 600};
  for (std::uint32_t a = 1; a <= 7; ++a) {
    for (std::string_view seed : {"x", "/home/pilot/efb-queue", "another"}) {
      const auto d = q::retry_delay(a, seed);
      const auto base = bases[a - 1];
      // For a base of 15 the band is 12 to 18, for 600 it is 480 to 720. The bases all divide by
      // 5, so the integer division loses nothing.
      EXPECT_GE(d, base - base / 5);
      EXPECT_LE(d, base + base / 5);
    }
  }
}

TEST_F(QueueTest, ParseFileNameTable) {
  // This also creates the queue folder, which put needs.
  fs::create_directories(dir / "sub.json");
  struct Row {
    std::string_view name;
    bool accepted;
    std::string_view id;
    std::string_view ext;
  };
  // The split is at the last dot, so "a.b.json" has the id "a.b". Refused are a space, a leading
  // dot, the two-character id "ab", an extension in capitals, .tmp and a name without extension.
  const Row rows[] = {{"s-1.json", true, "s-1", "json"},     {"s-1.sent", true, "s-1", "sent"},
                      {"s-1.refusals", true, "s-1", "refusals"}, {"a.b.json", true, "a.b", "json"},
                      {"s 1.json", false, "", ""},           {"ab.json", false, "", ""},
                      {".s-1.json", false, "", ""},          {"s-1.JSON", false, "", ""},
                      {"s-1.json.tmp", false, "", ""},       {"s-1", false, "", ""}};
  for (const auto& r : rows) {
    put(file(r.name), "x");
    const auto parsed = q::parse_file_name(file(r.name));
    ASSERT_EQ(parsed.has_value(), r.accepted) << r.name;
    if (parsed) {
      EXPECT_EQ(parsed->first, r.id);
      EXPECT_EQ(parsed->second, r.ext);
    }
  }
  EXPECT_FALSE(q::parse_file_name(dir / "sub.json"));  // a folder
  std::error_code linked;
  fs::create_symlink(file("s-1.json"), file("link-1.json"), linked);
#ifndef _WIN32
  ASSERT_FALSE(linked) << linked.message();
#endif
  // Creating a link may be refused on Windows, so there the check runs only if it worked. The
  // target is accepted under its own name; only the link is turned down.
  if (!linked) {
    EXPECT_FALSE(q::parse_file_name(file("link-1.json")));  // a link
  }
  // The name is well formed, so the refusal shows that the file itself is looked at too.
  EXPECT_FALSE(q::parse_file_name(file("missing.json")));
}

TEST_F(QueueTest, EnqueueWritesOnlyNewBytes) {
  // A refused id: nothing on disk, no folder.
  const auto bad = q::enqueue_snapshot(*queue, snap("bad id", "2026-01-01T00:00:00.000Z"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, avrel::efb::EfbErrorKind::BadSessionId);
  // The id is checked before anything is created, so a bad one leaves no trace.
  EXPECT_FALSE(fs::exists(dir));

  const auto s = snap("s-1", "2026-01-01T00:00:00.000Z");
  enqueue(s);
  EXPECT_EQ(slurp(file("s-1.json")), session::encode_snapshot(s));
  put(file("s-1.refusals"), R"({"count":1,"reason":"x"})");
  // Same bytes again: nothing changes, not even the back-off map or .refusals.
  queue->with_send_states([](auto& m) { m["s-1"] = q::SessionSendState{77, true}; });
  set_mtime(file("s-1.json"), 1000);
  enqueue(s);
  // A rewrite would have set the present time, so the old 1000 shows that the file was not
  // touched.
  EXPECT_EQ(q::modified_unix_s(file("s-1.json")), 1000U);
  EXPECT_TRUE(fs::exists(file("s-1.refusals")));
  EXPECT_EQ(queue->send_state("s-1"), (q::SessionSendState{77, true}));

  // Bytes equal to the accepted journal while <id>.json is missing: nothing is written.
  fs::rename(file("s-1.json"), file("s-1.sent"));
  // An unchanged journal that was already accepted is not queued a second time.
  enqueue(s);
  EXPECT_FALSE(fs::exists(file("s-1.json")));

  // New bytes: written, .refusals removed, held cleared; a final one is due at once.
  auto done = s;
  // The status is part of the encoded bytes, so this counts as new content and replaces the held
  // state of {77, true}.
  done.status = session::SnapshotStatus::completed;
  enqueue(done);
  EXPECT_EQ(slurp(file("s-1.json")), session::encode_snapshot(done));
  EXPECT_FALSE(fs::exists(file("s-1.refusals")));
  EXPECT_EQ(queue->send_state("s-1"), (q::SessionSendState{0, false}));
  // No temporary file is left behind, and what is queued is the pilot's alone.
  for (const auto& n : names(dir)) EXPECT_FALSE(n.ends_with(".tmp")) << n;
  // Access rights are compared only where the platform has file modes.
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(dir), "");
  }
}

TEST_F(QueueTest, EnqueueIntoAnUnwritableFolderFails) {
  fs::create_directories(root);
  // A plain file in the folder's place makes creating the folder fail.
  put(dir, "not a folder");
  const auto r = q::enqueue_snapshot(*queue, snap("s-1", "2026"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, avrel::efb::EfbErrorKind::QueueNotWritten);
  EXPECT_NE(r.error().text.find("could not be created"), std::string::npos) << r.error().text;
}

TEST_F(QueueTest, SessionCapForgetsTheFlightThatStartedFirst) {
  logging::Capture capture;
  // The start dates run from 2026-01-02 for s-00 to 2026-01-21 for s-19. Twenty sessions are
  // exactly the cap, so nothing is removed and no warning appears.
  for (int i = 0; i < 20; ++i) enqueue(snap(fmt::format("s-{:02}", i), fmt::format("2026-01-{:02}", i + 2)));
  EXPECT_EQ(q::pending_count(*queue), 20U);
  EXPECT_EQ(capture.count(logging::Level::warn, "queue is full"), 0U);
  // The 21st started before all others: still never the one removed.
  enqueue(snap("new", "2025-12-31"));
  EXPECT_EQ(q::pending_count(*queue), 20U);
  EXPECT_TRUE(fs::exists(file("new.json")));
  // The session just queued is exempt, so the earliest of the others goes although "new" started
  // before it.
  EXPECT_FALSE(fs::exists(file("s-00.json")));
  EXPECT_TRUE(fs::exists(file("s-01.json")));
  ASSERT_EQ(capture.count(logging::Level::warn, "queue is full"), 1U);
  bool found = false;
  // The warning must name the session removed, not the one that caused the removal.
  for (const auto& e : capture.events()) {
    if (e.message ==
        "the Orvane EFB queue is full (20 sessions or 4 MB); the oldest flight's statistics are deleted to make room") {
      found = true;
      EXPECT_NE(e.fields.find("session=s-00"), std::string::npos) << e.fields;
      EXPECT_NE(e.fields.find("started_at=2026-01-02"), std::string::npos) << e.fields;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(QueueTest, ByteCapCountsExactBytes) {
  // Two sessions whose files add up to exactly the cap, then one byte more.
  const auto sized = [](std::string id, std::string started, std::size_t size) {
    auto s = snap(std::move(id), std::move(started));
    // The encoding without a region gives the fixed overhead, and each 'x' then adds one byte. The
    // size asked for must not be below that overhead, or the unsigned subtraction wraps.
    const std::size_t empty = session::encode_snapshot(s).size();
    s.region = std::string(size - empty, 'x');
    EXPECT_EQ(session::encode_snapshot(s).size(), size);
    return s;
  };
  const std::size_t half = q::queue_byte_cap / 2;
  enqueue(sized("old-1", "2026-01-01", half));
  enqueue(sized("new-1", "2026-01-02", half));
  EXPECT_TRUE(fs::exists(file("old-1.json")));
  // new-1 is replaced by a version one byte longer, so the total passes the cap by one and old-1,
  // the other session, has to go.
  enqueue(sized("new-1", "2026-01-02", half + 1));
  EXPECT_FALSE(fs::exists(file("old-1.json")));
  // One snapshot larger than the cap stays on its own.
  enqueue(sized("big-1", "2026-01-03", q::queue_byte_cap + 10));
  EXPECT_TRUE(fs::exists(file("big-1.json")));
  EXPECT_FALSE(fs::exists(file("new-1.json")));
  EXPECT_EQ(q::pending_count(*queue), 1U);
}

TEST_F(QueueTest, JournalCapDropsTheLeastRecentlyModified) {
  fs::create_directories(dir);
  // One journal more than the 20 that may stay, so exactly one is removed.
  for (int i = 0; i < 21; ++i) {
    const auto p = file(fmt::format("j-{:02}.sent", i));
    put(p, "{}");
    // j-05 and j-03 share the oldest time: path order decides, so j-03 goes.
    set_mtime(p, (i == 5 || i == 3) ? 500 : 1000 + static_cast<std::uint64_t>(i));
  }
  put(file("s-1.sent"), "{}");  // the new snapshot's own journal never counts
  // Time 1 makes this the oldest journal of all, so it survives only because it is left out of the
  // count.
  set_mtime(file("s-1.sent"), 1);
  logging::Capture capture;
  enqueue(snap("s-1", "2026"));
  EXPECT_FALSE(fs::exists(file("j-03.sent")));
  EXPECT_TRUE(fs::exists(file("j-05.sent")));
  EXPECT_TRUE(fs::exists(file("s-1.sent")));
  EXPECT_EQ(capture.count(logging::Level::warn, "too many unfinished sessions; the oldest journal goes"), 1U);
}

TEST_F(QueueTest, MarkSentComparesBytes) {
  const auto journal = snap("s-1", "2026");
  enqueue(journal);
  // The entry keeps the session as it was at the scan; mark_sent later compares it with what the
  // file holds by then.
  auto entries = q::scan_entries(*queue);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].snapshot.session_id, "s-1");

  // A newer journal queued during the upload: nothing changes.
  auto newer = journal;
  newer.region = "SAM";
  enqueue(newer);
  const auto before = queue->send_state("s-1");
  // This entry still stands for the older journal. Treating it as accepted would lose the newer
  // bytes, so file and send state both stay.
  q::mark_sent(*queue, entries[0], NOW);
  EXPECT_EQ(slurp(file("s-1.json")), session::encode_snapshot(newer));
  EXPECT_FALSE(fs::exists(file("s-1.sent")));
  EXPECT_EQ(queue->send_state("s-1"), before);

  // The bytes that were sent: the journal becomes .sent, due 300 s later.
  entries = q::scan_entries(*queue);
  q::mark_sent(*queue, entries[0], NOW);
  EXPECT_FALSE(fs::exists(file("s-1.json")));
  EXPECT_EQ(slurp(file("s-1.sent")), session::encode_snapshot(newer));
  EXPECT_EQ(queue->send_state("s-1"), (q::SessionSendState{NOW + 300, false}));
  // Without the file there is nothing to mark. Adding 300 s to this time would also overflow, and
  // the due time keeps its earlier value.
  q::mark_sent(*queue, entries[0], UINT64_MAX - 5);  // file gone: no change
  EXPECT_EQ(queue->send_state("s-1")->due_at, NOW + 300);

  // The final summary accepted: nothing of the session remains.
  enqueue(snap("s-1", "2026", session::SnapshotStatus::completed));
  put(file("s-1.refusals"), "x");
  // A fresh scan is needed, as the old entry does not match the completed summary. Accepting that
  // summary also clears the .sent left from the journal, the .refusals and the send state.
  entries = q::scan_entries(*queue);
  q::mark_sent(*queue, entries[0], NOW);
  EXPECT_TRUE(names(dir).empty());
  EXPECT_FALSE(queue->send_state("s-1"));
}

TEST_F(QueueTest, ThreeRefusalsMoveTheSessionToRejected) {
  enqueue(snap("s-1", "2026"));
  // An earlier accepted journal lies beside the refused file; it must be gone after the move, not
  // left to be recovered.
  put(file("s-1.sent"), "old");
  logging::Capture capture;
  EXPECT_FALSE(q::record_refusal(*queue, "s-1", "no"));
  EXPECT_EQ(slurp(file("s-1.refusals")), R"({"count":1,"reason":"no"})");
  // A refused session is held in memory as well as counted on disk.
  EXPECT_TRUE(queue->send_state("s-1")->held);
  EXPECT_FALSE(q::record_refusal(*queue, "s-1", "still no"));
  EXPECT_EQ(slurp(file("s-1.refusals")), R"({"count":2,"reason":"still no"})");
  EXPECT_EQ(capture.count(logging::Level::warn, "it is kept and tried again on the next start"), 2U);
  // True is returned only when the session has been moved. Until then each refusal raises the
  // count and replaces the stored reason with the latest.
  EXPECT_TRUE(q::record_refusal(*queue, "s-1", "never"));
  EXPECT_EQ(names(dir), std::vector<std::string>{"rejected"});
  EXPECT_EQ(names(dir / "rejected"), (std::vector<std::string>{"s-1.json", "s-1.reason.txt"}));
  EXPECT_EQ(slurp(dir / "rejected" / "s-1.reason.txt"), "refused 3 times by the Orvane EFB; last answer: never\n");
  EXPECT_FALSE(queue->send_state("s-1"));
  EXPECT_EQ(capture.count(logging::Level::warn,
                          "the Orvane EFB refused this session 3 times; it is kept on this computer and no longer sent"),
            1U);
}

TEST_F(QueueTest, RefusalCountsAndReasons) {
  fs::create_directories(dir);
  // A damaged count counts as none.
  put(file("s-1.refusals"), "{\"count\":");
  // No s-1.json exists here, so a refusal is recorded even without a queued file.
  EXPECT_FALSE(q::record_refusal(*queue, "s-1", "x"));
  EXPECT_EQ(slurp(file("s-1.refusals")), R"({"count":1,"reason":"x"})");

  // 500 two-byte characters are kept as their first 400 characters.
  std::string long_reason;
  for (int i = 0; i < 500; ++i) long_reason += "é";
  EXPECT_FALSE(q::record_refusal(*queue, "s-2", long_reason));
  const auto stored = q::read_refusals(slurp(file("s-2.refusals")));
  ASSERT_TRUE(stored);
  // 400 characters of two bytes make 800 bytes. The limit counts characters, so none is cut in
  // half.
  EXPECT_EQ(stored->reason.size(), 800U);

  // The third refusal of a session whose file has gone cannot move it: it
  // stays at 3, and the fourth tries again.
  put(file("s-3.refusals"), R"({"count":2,"reason":"a"})");
  // The count reaches 3 but there is no s-3.json to move, so the result is false.
  EXPECT_FALSE(q::record_refusal(*queue, "s-3", "b"));
  EXPECT_EQ(slurp(file("s-3.refusals")), R"({"count":3,"reason":"b"})");
  // Queueing new bytes deletes .refusals, so the next line has to write the count of 3 again.
  enqueue(snap("s-3", "2026"));
  put(file("s-3.refusals"), R"({"count":3,"reason":"b"})");
  EXPECT_TRUE(q::record_refusal(*queue, "s-3", "c"));
  EXPECT_EQ(slurp(dir / "rejected" / "s-3.reason.txt"), "refused 4 times by the Orvane EFB; last answer: c\n");
}

TEST_F(QueueTest, RecoveryByAge) {
  fs::create_directories(dir);
  // The id goes into both the file name and the snapshot. The age is set last, because writing the
  // file would reset its time.
  const auto journal = [&](std::string id, std::string_view ext, std::uint64_t age,
                           session::SnapshotStatus st = session::SnapshotStatus::in_progress) {
    const auto p = file(id + "." + std::string(ext));
    put(p, session::encode_snapshot(snap(id, "2026", st)));
    set_mtime(p, NOW - age);
  };
  // The limit is inclusive: 899 s is still left alone, 900 s is recovered.
  journal("young", "json", 899);
  journal("old-1", "json", 900);
  // Far beyond the age limit, but protected as the current session, which is set before recovery
  // runs.
  journal("flying", "json", 100000);
  journal("sent-1", "sent", 5000);                   // recovered from .sent
  journal("both-1", "sent", 5000);                   // .json exists: .sent passed over
  // This .json is too young to recover, and its presence alone keeps the old .sent from being
  // used.
  journal("both-1", "json", 10);
  journal("fin-1", "sent", 5000, session::SnapshotStatus::completed);  // final .sent: deleted
  put(file(".x.json.1.0.tmp"), "t");
  // Temporary files have their own inclusive limit: 3599 s stays, 3600 s is deleted.
  set_mtime(file(".x.json.1.0.tmp"), NOW - 3599);
  put(file(".y.json.1.1.tmp"), "t");
  set_mtime(file(".y.json.1.1.tmp"), NOW - 3600);
  put(file("bad-1.json"), "not json");
  set_mtime(file("bad-1.json"), NOW - 5000);
  q::set_current_session(*queue, "flying");

  logging::Capture capture;
  q::recover_abandoned_journals(*queue, NOW);
  const auto status_of = [&](std::string_view name) {
    auto s = session::read_snapshot(slurp(file(name)));
    // Damaged content shows up as "unreadable" in a failure message instead of an empty result
    // being dereferenced.
    return s ? std::string(session::snapshot_status_name(s->status)) : std::string("unreadable");
  };
  EXPECT_EQ(status_of("young.json"), "in_progress");
  EXPECT_EQ(status_of("old-1.json"), "aborted");
  EXPECT_EQ(status_of("flying.json"), "in_progress");
  // The .sent content comes back as a .json with the status aborted, so it will be sent again.
  EXPECT_EQ(status_of("sent-1.json"), "aborted");
  EXPECT_FALSE(fs::exists(file("sent-1.sent")));
  EXPECT_TRUE(fs::exists(file("both-1.sent")));
  EXPECT_EQ(status_of("both-1.json"), "in_progress");
  EXPECT_FALSE(fs::exists(file("fin-1.sent")));
  // A completed session needs no closing summary, so its leftover .sent is deleted and not queued
  // again.
  EXPECT_FALSE(fs::exists(file("fin-1.json")));
  EXPECT_TRUE(fs::exists(file(".x.json.1.0.tmp")));
  EXPECT_FALSE(fs::exists(file(".y.json.1.1.tmp")));
  EXPECT_EQ(slurp(file("bad-1.json")), "not json");  // passed over without a word
  // The two are old-1 and sent-1.
  EXPECT_EQ(capture.count(logging::Level::info, "a session that ended without its closing summary is queued as aborted"),
            2U);
  EXPECT_FALSE(queue->send_state("old-1"));  // due at once

  // A second scan within 60 s does nothing; at 60 s it runs again.
  journal("later-1", "json", 5000);
  q::recover_abandoned_journals(*queue, NOW + 59);
  EXPECT_EQ(status_of("later-1.json"), "in_progress");
  // By now "young" is 959 s old and past the limit too, so only later-1 is checked.
  q::recover_abandoned_journals(*queue, NOW + 60);
  EXPECT_EQ(status_of("later-1.json"), "aborted");
}

TEST_F(QueueTest, UnreadableFilesAreSetAside) {
  enqueue(snap("good-1", "2026"));
  put(file("bad-1.json"), "not json");
  logging::Capture capture;
  // The scan does more than list: a file it cannot read is moved to rejected/ under the extension
  // corrupt, with its bytes unchanged.
  const auto entries = q::scan_entries(*queue);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].id, "good-1");
  EXPECT_EQ(slurp(dir / "rejected" / "bad-1.corrupt"), "not json");
  EXPECT_EQ(capture.count(logging::Level::warn, "a queued session could not be read; it is set aside in rejected/"), 1U);

  // When rejected/ cannot be made the file is deleted instead.
  fs::remove_all(dir / "rejected");
  // A plain file of that name blocks the folder. The bad entry must still leave the queue, or each
  // scan would meet it again.
  put(dir / "rejected", "a file in the way");
  put(file("bad-2.json"), "[");
  EXPECT_EQ(q::scan_entries(*queue).size(), 1U);
  EXPECT_FALSE(fs::exists(file("bad-2.json")));
}

TEST_F(QueueTest, ScanOrdersByStartThenId) {
  // Queued out of order on purpose: b-1 started first, and a-1 and c-1 share a start, so the id
  // decides between them.
  enqueue(snap("c-1", "2026-01-02"));
  enqueue(snap("b-1", "2026-01-01"));
  enqueue(snap("a-1", "2026-01-02"));
  std::vector<std::string> ids;
  for (const auto& e : q::scan_entries(*queue)) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b-1", "a-1", "c-1"}));
}

TEST_F(QueueTest, TrimRejectedKeepsTwenty) {
  // The subfolder is neither counted nor removed, which is why 21 names remain below.
  fs::create_directories(dir / "rejected" / "folder");
  for (int i = 0; i < 22; ++i) {
    const auto p = dir / "rejected" / fmt::format("r-{:02}.json", i);
    put(p, "x");
    // The times rise with the number, so r-00 and r-01 are the two oldest and go, one warning
    // each.
    set_mtime(p, 1000 + static_cast<std::uint64_t>(i));
  }
  logging::Capture capture;
  q::trim_rejected(*queue);
  const auto left = names(dir / "rejected");
  EXPECT_EQ(left.size(), 21U);  // 20 files and the folder
  EXPECT_EQ(left.front(), "folder");
  EXPECT_EQ(left[1], "r-02.json");
  EXPECT_EQ(capture.count(logging::Level::warn, "rejected/ is full; the oldest file goes"), 2U);
}

TEST_F(QueueTest, WaitingCountLeavesOutTheCurrentSessionUnlessFailing) {
  EXPECT_EQ(q::waiting_count(*queue), 0U);  // no folder
  enqueue(snap("now-1", "2026"));
  enqueue(snap("old-1", "2025"));
  EXPECT_EQ(q::waiting_count(*queue), 2U);  // no current session: all
  q::set_current_session(*queue, "now-1");
  // The current session is normally still being written, so only old-1 counts as waiting.
  EXPECT_EQ(q::waiting_count(*queue), 1U);
  queue->lock_state()->failure_count = 1;
  EXPECT_EQ(q::waiting_count(*queue), 2U);
  // The count goes back to 0 so that the rejected key alone has to bring the current session back
  // in.
  queue->lock_state()->failure_count = 0;
  queue->key_rejected = true;
  EXPECT_EQ(q::waiting_count(*queue), 2U);
  // pending_count takes no account of the current session.
  EXPECT_EQ(q::pending_count(*queue), 2U);
}

// The two snapshots the killed process writes in turn, 300 kB each.
session::SessionSnapshot big_snapshot(char fill) {
  // Both versions share one id and so one file, s-1.json; only the filler differs, which gives
  // them the same length.
  return snap("s-1", "2026", session::SnapshotStatus::in_progress, std::string(300000, fill));
}

// The process killed during an enqueue: this program again, writing the two
// snapshots in turn into the queue folder it is given until it is killed.
TEST(QueueHelper, DISABLED_EnqueuesUntilKilled) {
  // Without its argument the test skips itself. The DISABLED_ prefix also keeps it out of normal
  // runs, where the loop below would never end.
  const auto folder = avrel::test::helper_argument("enqueue-until-killed");
  if (!folder) GTEST_SKIP() << "the helper process of the killed-enqueue test";
  const auto a = big_snapshot('a');
  const auto b = big_snapshot('b');
  q::SessionQueue own(fs::path(*folder), [] { return std::uint64_t{0}; });
  // The first write is b, because the parent has already put a in place. Alternating matters:
  // bytes equal to those on disk are not written, so repeating one snapshot would soon leave
  // nothing to interrupt.
  for (std::uint64_t i = 0;; ++i) (void)q::enqueue_snapshot(own, (i % 2) ? a : b);
}

// A process killed during an enqueue leaves the old or the new file whole.
TEST_F(QueueTest, KillDuringEnqueueLeavesAWholeFile) {
  const auto a = big_snapshot('a');
  const auto b = big_snapshot('b');
  // A whole file must exist before the first kill, otherwise a writer stopped early would leave
  // nothing to compare.
  enqueue(a);
  const std::string bytes_a = session::encode_snapshot(a);
  const std::string bytes_b = session::encode_snapshot(b);
  for (int round = 0; round < 3; ++round) {
    // The name must match the helper test above exactly, suite included.
    avrel::test::HelperProcess writer("QueueHelper.DISABLED_EnqueuesUntilKilled", "enqueue-until-killed", dir.string());
    ASSERT_TRUE(writer.started());
    // Once its first temporary file is there, the writer is killed a little
    // later each round, so the kill falls at different points of a write.
    const std::string temporary_start = fmt::format(".s-1.json.{}.", writer.pid());
    bool writing = false;
    // Up to 3000 tries with 2 ms between them, at least 6 s in all; the loop ends early if the
    // writer has already exited.
    for (int i = 0; i < 3000 && !writing && !writer.ended(); ++i) {
      std::error_code ec;
      // The writer creates and renames files during this walk. With error codes a failed step only
      // ends this pass, and the next try starts over.
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        writing = writing || it->path().filename().string().starts_with(temporary_start);
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(writing) << "the writer never started an enqueue";
    // 10, 30 and 50 ms in the three rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 20 * round));
    writer.kill();
    // No exit value means that the process was killed; a value would mean that it had stopped by
    // itself and the round proved nothing.
    ASSERT_EQ(writer.wait(), std::nullopt) << "the writer ended before it was killed";
    const std::string now = slurp(file("s-1.json"));
    // Either version will do, since the kill may fall before or after the swap; a mixed or
    // shortened file equals neither. Only the size is printed, not 300 kB of filler.
    EXPECT_TRUE(now == bytes_a || now == bytes_b) << "size " << now.size();
  }
}

}  // namespace
