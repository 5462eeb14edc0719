/*
 * Exercises the session record from one line of JSON up to a file that several threads write. The
 * first tests encode and decode single records and pick taxi routes out of them. The later ones
 * open a Recorder on a scratch folder, pass records through write_record and read the file back,
 * so writer and reader are checked against each other. Failures are real ones: a missing folder, a
 * file size limit, a mirror that throws, a writer process killed midway. Log lines are counted
 * through a Capture, which has to exist before the write that logs.
 */
#include "avrel/session/record.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "avrel/common/log.hpp"
#include "avrel/session/session_files.hpp"
#include "../support/helper_process.hpp"
#include "../support/private_files.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

#ifndef _WIN32
// Every flush of a record file passes here, so the tests can count them.
static std::atomic<int> data_syncs{0};
// A definition in the test program takes the place of the C library's for calls bound at load
// time, so the recorder's flushes arrive here. It makes the system call directly, because calling
// fdatasync by name would call this function again without end. The counter is atomic since a
// flush may come from another thread than the test's.
extern "C" int fdatasync(int fd) {
  data_syncs.fetch_add(1);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
#endif

namespace {

namespace fs = std::filesystem;
using namespace avrel::session;
namespace record = avrel::session::record;
namespace logging = avrel::common::logging;

struct TempDir : avrel::test::TempDir {
  TempDir() : avrel::test::TempDir("avrel-session") {}
};

// Binary mode keeps carriage returns and line feeds as they are on disk. A file that cannot be
// opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RecordLine, EveryKindHasItsGoldenLine) {
  const std::pair<Record, std::string> cases[] = {
      {SessionStart{"0001700000000-0000002a", 1700000000, "2.41.0-beta", "en", 42},
       R"({"v":1,"kind":"session-start","session":"0001700000000-0000002a","at_ms":1700000000,"core_version":"2.41.0-beta","language":"en","seed":42})"},
      {Turn{5, "Tower", "tower hi", "Tower, hi", "Decision template_id: \"say-again\"", "say-again",
            "Say again.", true, 4294967295U},
       R"({"v":1,"kind":"turn","at_ms":5,"station":"Tower","heard_raw":"tower hi","heard":"Tower, hi","intent":"Decision template_id: \"say-again\"","template":"say-again","said":"Say again.","fast_path":true,"perceived_ms":4294967295})"},
      {Silence{0, "nothing was said"}, R"({"v":1,"kind":"silence","at_ms":0,"reason":"nothing was said"})"},
      {Error{7, "synthesis", "tab\there\nline \x01"},
       R"({"v":1,"kind":"error","at_ms":7,"stage":"synthesis","message":"tab\there\nline \u0001"})"},
      {Unprompted{8, "instructor-on-radio", "atis", "Información"},
       R"({"v":1,"kind":"unprompted","at_ms":8,"speaker":"instructor-on-radio","template":"atis","said":"Información"})"},
      {Instructor{9, "answer", "", "Yes."}, R"({"v":1,"kind":"instructor","at_ms":9,"what":"answer","said":"Yes."})"},
      {Instructor{9, "answer", "why?", "Yes."},
       R"({"v":1,"kind":"instructor","at_ms":9,"what":"answer","heard":"why?","said":"Yes."})"},
      {SessionEnd{10, 3}, R"({"v":1,"kind":"session-end","at_ms":10,"turns":3})"},
      // Bad bytes of a transcript become U+FFFD, so the line stays JSON.
      {Silence{1, "a\xff\xfe" "b\xc3"}, "{\"v\":1,\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}"},
  };
  for (const auto& [rec, line] : cases) {
    SCOPED_TRACE(line);
    // The encoder ends the line with its line feed; the decoder is given the line without it.
    EXPECT_EQ(record::encode_record(rec), line + "\n");
    auto back = record::decode_record(line);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    // Replacement loses the original bytes: "\xff\xfe" comes back as two U+FFFD, so such a record
    // decodes but cannot equal the one that went in.
    if (line.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(*back, rec);
    }
  }
}

TEST(RecordLine, DecodingRules) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"at_ms":1,"reason":"r","kind":"silence"})", true},                 // kind last
      {R"( {"kind":"silence","at_ms":1,"reason":"r","future":[1,{"x":null}]} )", true},  // extra member, blanks
      {R"({"v":99,"kind":"silence","at_ms":1,"reason":"r"})", true},          // any version
      {R"({"kind":"instructor","at_ms":1,"what":"w","said":"s"})", true},     // heard absent
      {R"({"kind":"instructor","at_ms":1,"what":"w","heard":null,"said":"s"})", false},
      {R"({"kind":"silence","at_ms":1})", false},                               // missing field
      {R"({"kind":"silence","at_ms":1,"reason":"r","reason":"r"})", false},   // duplicate field
      {R"({"kind":"silence","kind":"silence","at_ms":1,"reason":"r"})", false},
      {R"({"at_ms":1,"kind":"silence","reason":"r","kind":"silence"})", false},
      {R"({"reason":"a","kind":"silence","at_ms":1,"reason":"b"})", false},
      {R"({"v":1,"kind":"silence","v":2,"at_ms":1,"reason":"r"})", true},
      {R"({"kind":"hello","at_ms":1})", false},
      {R"({"at_ms":1,"reason":"r"})", false},
      {R"({"kind":"silence","at_ms":1.0,"reason":"r"})", false},
      {R"({"kind":"silence","at_ms":1e3,"reason":"r"})", false},
      {R"({"kind":"silence","at_ms":"1","reason":"r"})", false},
      {R"({"kind":"silence","at_ms":-1,"reason":"r"})", false},
      {R"({"kind":"silence","at_ms":18446744073709551615,"reason":"r"})", true},
      {R"({"kind":"silence","at_ms":18446744073709551616,"reason":"r"})", false},
      {R"({"kind":"session-end","at_ms":1,"turns":4294967296})", false},
      {R"({"kind":"turn","at_ms":1,"station":"","heard_raw":"","heard":"","intent":"","template":"","said":"","fast_path":1,"perceived_ms":0})", false},
      {R"({"kind":"silence","at_ms":1,"reason":"r"} x)", false},
      {R"(["silence",1,"r"])", false},
      {R"("silence")", false},
      {"", false},
      {R"({"kind":"silence","at_ms":1,"reason":"r)", false},  // cut off
      {"{\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"\xff\"}", false},
  };
  for (const auto& [line, ok] : cases) {
    EXPECT_EQ(record::decode_record(line).has_value(), ok) << line;
  }
  // The outer object is itself one level, so depth 128 means 127 arrays inside it. That is the
  // deepest line accepted. The line of 100000 levels has to come back as an ordinary refusal; a
  // reader that recursed without a limit could run out of stack there.
  auto nested = [](std::size_t depth) {
    return R"({"kind":"silence","at_ms":1,"reason":"r","x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(record::decode_record(nested(128)).has_value());
  EXPECT_FALSE(record::decode_record(nested(129)).has_value());
  EXPECT_FALSE(record::decode_record(nested(100000)).has_value());
}

TEST(RecordFile, ReadBackSkipsOnlyBadLines) {
  const std::string good1 = R"({"v":1,"kind":"silence","at_ms":1,"reason":"a"})";
  const std::string good2 = R"({"v":1,"kind":"session-end","at_ms":2,"turns":1})";
  const std::string text = good1 + "\r\n\n{\"kind\":\"silence\",\"at_ms\":3,\"reason\":\"\xff\"}\n" +
                           "garbage\n" + good2;  // no final line feed
  // Five lines go in: a good one ending in CRLF, an empty one, one with a bad UTF-8 byte, garbage,
  // and a good one that the text's end closes. Only the first and last give records, and the bad
  // ones between them do not stop the reading.
  const auto recs = record::records_from_text(text);
  ASSERT_EQ(recs.size(), 2U);
  EXPECT_EQ(std::get<Silence>(recs[0]).reason, "a");
  EXPECT_EQ(std::get<SessionEnd>(recs[1]).turns, 1U);
  EXPECT_TRUE(record::read_records("/nonexistent/avrel/x.jsonl").empty());
}

// The search runs from the newest record back. The "atis" record has the wrong template and the
// "as filed" clearance names no route, so both are passed over and the Spanish clearance gives
// "C", cut at its comma.
TEST(RecordFile, TaxiRouteComesFromTheLatestClearanceThatNamesOne) {
  std::vector<Record> recs = {
      Turn{1, "Ground", "", "", "", "taxi-clearance", "Taxi to runway 27 via Alpha, Bravo; hold short.", false, 0},
      Unprompted{2, "Ground", "taxi-clearance", "Rodar a pista 09 VÍA C, D."},
      Turn{3, "Ground", "", "", "", "taxi-clearance", "Taxi to runway 27 as filed.", false, 0},
      Unprompted{4, "Ground", "atis", "Taxi via Z."},
  };
  struct Row {
    const char* said;
    const char* route;
  };
  // A route ends at a comma, semicolon or full stop and keeps the spelling of the original text.
  // In the "İstanbul" row the first letter takes two bytes but three once lower-cased, so an
  // offset found in the folded text and used on the original would cut one byte too late.
  for (const Row& row : {Row{"Taxi via Alpha, Bravo", "Alpha"}, Row{"rodar vía C y D.", "C y D"},
                         Row{"RODAR VÍA ÑANDÚ Y ÉCHO.", "ÑANDÚ Y ÉCHO"}, Row{"Rodar Vía Á; sostener", "Á"},
                         // "via" wins over an earlier "vía"; a keyword without its spaces is no keyword.
                         Row{"vía X rodar vía B via C", "C"}, Row{"Taxi viaduct", ""}, Row{"TAXI VIA ;", ""},
                         // A letter that folds to more bytes than it has moves no offset.
                         Row{"\xC4\xB0stanbul Ground, taxi via Alpha.", "Alpha"},
                         Row{"Delta Echo Foxtrot, taxi to holding point runway 27 via Alpha, Bravo", "Alpha"}}) {
    EXPECT_EQ(record::taxi_route_of(row.said), row.route) << row.said;
  }
  EXPECT_EQ(record::latest_taxi_route(recs), "C");  // "VÍA" in capitals counts
  // With "por" in place of "VÍA" this clearance names no route either, and the search goes on to
  // the oldest record.
  recs[1] = Unprompted{2, "Ground", "taxi-clearance", "Rodar a pista 09 por C, D."};
  EXPECT_EQ(record::latest_taxi_route(recs), "Alpha");
}

TEST(Recorder, WritesPrunesAndReadsBack) {
  TempDir dir;
  const auto folder = dir.path() / "sessions";
  fs::create_directories(folder);
  for (int i = 0; i < 25; ++i) std::ofstream(folder / (record::format_session_id(1000 + i, 7) + ".jsonl"));
  // The capital extension names no session file of the 25: on a file system
  // that ignores case it would be that file.
  for (const char* other : {"notes.jsonl", "0000000009999-00000007.JSONL", ".jsonl", "a.b.jsonl"})
    std::ofstream(folder / other);

  // The limit of 20 includes the session being opened. Of the ids 1000 to 1024 the six oldest go,
  // which leaves 1006 to 1024, 19 files.
  auto rec = record::open_recorder(folder, record::format_session_id(5000, 7), 20);
  ASSERT_TRUE(rec->file());
  const auto left = record::session_files(folder);
  // The new session is not among these 19: its file appears only with the first record written,
  // after which the folder holds 20. The list is oldest first, which the zero-padded time in the
  // names makes the same as name order.
  ASSERT_EQ(left.size(), 19U);
  EXPECT_EQ(left.front().filename(), record::format_session_id(1006, 7) + ".jsonl");
  for (const char* other : {"notes.jsonl", "0000000009999-00000007.JSONL", ".jsonl", "a.b.jsonl"})
    EXPECT_TRUE(fs::exists(folder / other)) << other;

  // The seed needs more than 32 bits, so this also shows that the record keeps it whole, unlike
  // the session id.
  const std::vector<Record> written = {SessionStart{"id", 1, "2.41.0", "en", 1ULL << 40},
                                       Instructor{2, "drill", "", "Go."}, SessionEnd{3, 0}};
  for (const auto& r : written) record::write_record(*rec, r);
  EXPECT_EQ(record::read_records(*rec->file()), written);
  EXPECT_EQ(record::session_files(folder).size(), 20U);

  // Neither folder exists yet, so the recorder has to create both, and the check starts at the
  // upper one to cover them and the file.
  const auto fresh = dir.path() / "new" / "sessions";
  record::write_record(*record::open_recorder(fresh, record::format_session_id(6000, 7), 20), Silence{1, "a"});
  if (avrel::test::FILE_MODES) {  // the pilot's transcripts
    EXPECT_EQ(avrel::test::not_private(dir.path() / "new"), "");
  }

  // A limit of 0 turns the file off: the recorder exists but has no path.
  EXPECT_FALSE(record::open_recorder(folder, "x", 0)->file());
  // Closed first: Windows keeps the name of a file still open until it closes.
  rec.reset();
  // A limit of 1 leaves room for the new session alone, so every earlier file goes. This recorder
  // is dropped without a write and so leaves no file of its own.
  record::open_recorder(folder, "y", 1);
  EXPECT_TRUE(record::session_files(folder).empty());
}

TEST(Recorder, SessionIdAndEnvironment) {
  // The id is the time padded to 13 digits, then the low 32 bits of the seed as eight hex digits:
  // 0x1234567890 loses its leading 12.
  EXPECT_EQ(record::format_session_id(42, 0x1234567890ULL), "0000000000042-34567890");
  EXPECT_EQ(record::format_session_id(1700000000000ULL, 255), "1700000000000-000000ff");
  // One leading plus is allowed, but no blanks, no minus sign and no trailing text. The largest
  // 64-bit value passes, and one more is refused instead of wrapping to 0.
  const std::pair<std::string, std::optional<std::uint64_t>> numbers[] = {
      {"0", 0}, {"+5", 5}, {"18446744073709551615", UINT64_MAX}, {" 5", {}}, {"5 ", {}}, {"-5", {}},
      {"5a", {}}, {"", {}}, {"+", {}}, {"18446744073709551616", {}}};
  for (const auto& [text, want] : numbers) EXPECT_EQ(record::parse_unsigned(text), want) << text;

  {
    // 4294967297 is 2^32 + 1: the setup keeps the whole seed while the id shows only its low half,
    // 00000001. The blank folder and the unreadable count fall back to their defaults.
    const avrel::test::ScopedEnv seed("AVREL_SEED", "+4294967297");
    const avrel::test::ScopedEnv folder("AVREL_SESSION_DIR", "  ");
    const avrel::test::ScopedEnv keep("AVREL_RETAIN_SESSIONS", "x");
    const auto s = record::session_setup_from_env(12);
    EXPECT_EQ(s.seed, 4294967297ULL);
    EXPECT_EQ(s.id, "0000000000012-00000001");
    EXPECT_EQ(s.keep, 20U);
    EXPECT_EQ(s.folder.filename(), "sessions");
  }
  // An unreadable seed falls back to the start time, here 12. The folder's blanks are kept, since
  // only a wholly blank value counts as unset, and "0" is a valid count that is not replaced by
  // 20.
  const avrel::test::ScopedEnv seed("AVREL_SEED", "nope");
  const avrel::test::ScopedEnv folder("AVREL_SESSION_DIR", " /tmp/x ");
  const avrel::test::ScopedEnv keep("AVREL_RETAIN_SESSIONS", "0");
  const auto s = record::session_setup_from_env(12);
  EXPECT_EQ(s.seed, 12U);
  EXPECT_EQ(s.folder, fs::path(" /tmp/x "));
  EXPECT_EQ(s.keep, 0U);
}

TEST(Recorder, StartWritesSessionStartFirstAndLogs) {
  TempDir dir;
  logging::Capture capture;
  // The seed is 2^33 + 5, as the shift binds tighter than the "or". Its low 32 bits are 5, which
  // is why the id built from 5 fits it, and the record has to carry the full value.
  record::SessionSetup setup{1700000000123ULL, 1ULL << 33 | 5, record::format_session_id(1700000000123ULL, 5),
                             dir.path(), 3};
  auto rec = record::start_session(setup, "2.41.0-beta", "es");
  ASSERT_TRUE(rec->file());
  EXPECT_EQ(rec->file()->filename(), "1700000000123-00000005.jsonl");
  EXPECT_EQ(record::read_records(*rec->file()),
            (std::vector<Record>{SessionStart{setup.id, setup.start_ms, "2.41.0-beta", "es", setup.seed}}));
  EXPECT_EQ(capture.count(logging::Level::info, "session started"), 1U);
}

TEST(Recorder, FailedWritesWarnOnceAndLaterWritesAppend) {
  TempDir dir;
  logging::Capture capture;
  const auto blocked = dir.path() / "missing";
  Recorder rec{blocked / "s.jsonl"};
  // The parent folder is missing, so the file cannot be opened. The failure stays inside the
  // recorder, and the second one adds no warning.
  record::write_record(rec, Silence{1, "lost"});
  record::write_record(rec, Silence{2, "lost"});
  EXPECT_EQ(capture.count(logging::Level::warn, "could not write the session record"), 1U);
  fs::create_directories(blocked);
  // The same recorder tries the file again and succeeds once the folder exists. The two lost
  // records are not written later.
  record::write_record(rec, Silence{3, "kept"});
  EXPECT_EQ(record::read_records(*rec.file()), (std::vector<Record>{Silence{3, "kept"}}));
  EXPECT_EQ(capture.count(logging::Level::warn, "could not write the session record"), 1U);
}

// A full disk cuts a line short; the next record starts on a line of its own
// and is read back, and only the cut line is lost.
TEST(Recorder, ALineCutShortCostsOnlyItself) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a limit on the file's size (setrlimit), which Windows has not";
#else
  TempDir dir;
  logging::Capture capture;
  const fs::path file = dir.path() / "s.jsonl";
  Recorder rec{file};
  record::write_record(rec, Silence{1, "before"});
  const auto size = fs::file_size(file);

  // The file may grow by only a few bytes: the next line is written in part.
  struct sigaction ignore {}, old {};
  // Going past the size limit raises SIGXFSZ, whose default action ends the process. Ignored, it
  // lets the write come back short or fail with an error, as on a full disk.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  limit.rlim_cur = static_cast<rlim_t>(size + 10);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  record::write_record(rec, Silence{2, "cut off by the disk"});
  // The limit holds for the whole process, so it is lifted before anything else writes, the
  // "after" record included.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ::sigaction(SIGXFSZ, &old, nullptr);
  // Exactly ten bytes of the second line got in, with no line feed after them.
  EXPECT_EQ(fs::file_size(file), size + 10);
  EXPECT_EQ(capture.count(logging::Level::warn, "could not write the session record"), 1U);

  // The recorder has to end the fragment with a line feed first. Without it this record would join
  // those ten bytes into one unreadable line and be lost too.
  record::write_record(rec, Silence{3, "after"});
  EXPECT_EQ(record::read_records(file), (std::vector<Record>{Silence{1, "before"}, Silence{3, "after"}}));
#endif
}

// A file left cut by an earlier writer is ended the same way; one that ends
// with its line gets no empty line between.
TEST(Recorder, AFileLeftCutIsEndedBeforeTheNextLine) {
  TempDir dir;
  // Here the new recorder did not make the cut itself, so it can learn of it only from the end of
  // the existing file.
  std::ofstream(dir.path() / "t.jsonl", std::ios::binary) << "{\"v\":1,\"kind\":\"sil";
  {
    Recorder again{dir.path() / "t.jsonl"};
    record::write_record(again, Silence{4, "next"});
  }
  EXPECT_EQ(record::read_records(dir.path() / "t.jsonl"), (std::vector<Record>{Silence{4, "next"}}));
  {
    Recorder again{dir.path() / "t.jsonl"};
    record::write_record(again, Silence{5, "then"});
  }
  // An empty line would not show in the records read back, since the reader skips it, so the raw
  // bytes are searched.
  EXPECT_EQ(slurp(dir.path() / "t.jsonl").find("\n\n"), std::string::npos);
  EXPECT_EQ(record::read_records(dir.path() / "t.jsonl"),
            (std::vector<Record>{Silence{4, "next"}, Silence{5, "then"}}));
}

// A burst of records reaches the disk in at most one flush a second, what was
// written is flushed within the second without waiting for more, and the last
// lines are flushed when the recorder closes. The file is the owner's alone.
TEST(Recorder, FlushesAtMostOnceASecondAndAtClose) {
#ifdef _WIN32
  GTEST_SKIP() << "counts the data flushes through fdatasync, which only Linux has";
#else
  TempDir dir;
  const fs::path file = dir.path() / "s.jsonl";
  // Held by pointer so that the test can close the recorder midway and count the flush that
  // closing makes.
  auto rec = std::make_unique<Recorder>(file);
  const int before = data_syncs.load();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < 200; ++i) record::write_record(*rec, Silence{i, "burst"});
  const auto burst = std::chrono::steady_clock::now() - start;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(burst).count();
  // Whole seconds are rounded down: a burst of 0.3 seconds may flush twice, one of 2.5 seconds
  // four times. Flushing after each record would give about 200.
  EXPECT_LE(data_syncs.load() - before, 2 + seconds);

  const int after_burst = data_syncs.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Nothing is written during this wait, so a new flush can come only from the recorder's own
  // timing. The loop ends at the first one; the five seconds only bound a run in which none comes.
  while (data_syncs.load() == after_burst && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(data_syncs.load(), after_burst) << "the burst's last lines were never flushed";

  record::write_record(*rec, Silence{1000, "last"});
  const int before_close = data_syncs.load();
  // Destroying the recorder has to flush before it returns, because the count is read on the next
  // line with no wait.
  rec.reset();
  EXPECT_GE(data_syncs.load(), before_close + 1);
  EXPECT_EQ(record::read_records(file).size(), 201U);

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
#endif
}

TEST(Recorder, MirrorGetsEveryRecordAndItsLossNeverStopsTheFile) {
  TempDir dir;
  logging::Capture capture;
  {
    Recorder no_file{std::nullopt};
    auto [tx, rx] = RecordChannel::make();
    record::set_mirror(no_file, tx);
    // The test gives up its own hold on the sender; the channel stays open through the one the
    // recorder keeps. Records reach the mirror although this recorder has no file.
    tx.reset();
    record::write_record(no_file, Silence{1, "a"});
    record::write_record(no_file, Silence{2, "b"});
    EXPECT_EQ(rx->try_receive(), (Record{Silence{1, "a"}}));
    EXPECT_EQ(rx->try_receive(), (Record{Silence{2, "b"}}));
    EXPECT_FALSE(rx->try_receive());
  }
  Recorder rec{dir.path() / "s.jsonl"};
  {
    auto [tx, rx] = RecordChannel::make();
    record::set_mirror(rec, tx);
  }  // the receiver ends here
  record::write_record(rec, Silence{1, "a"});
  record::write_record(rec, Silence{2, "b"});
  // One debug line for each record shows that a receiver that has gone does not switch the mirror
  // off: the recorder tries again at the next write.
  EXPECT_EQ(capture.count(logging::Level::debug, "the record mirror has gone away"), 2U);

  // A sink that throws is treated more harshly than one whose receiver has gone: the exception
  // must not leave write_record, and the mirror is then off for good.
  struct Throwing : RecordSink {
    bool send(const Record&) override { throw std::bad_alloc(); }
  };
  record::set_mirror(rec, std::make_shared<Throwing>());
  record::write_record(rec, Silence{3, "c"});
  EXPECT_TRUE(rec.mirror_broken());
  auto [tx, rx] = RecordChannel::make();
  record::set_mirror(rec, tx);  // dropped: the mirror stays off
  record::write_record(rec, Silence{4, "d"});
  EXPECT_FALSE(rx->try_receive());
  // All four records are in the file, whether the mirror had gone, threw or was off.
  EXPECT_EQ(record::read_records(*rec.file()).size(), 4U);
}

TEST(Recorder, SessionEndIsWrittenOncePerProcess) {
  TempDir dir;
  Recorder rec{dir.path() / "s.jsonl"};
  EXPECT_FALSE(record::write_session_end(rec, 1, false));  // not ready: no chance used
  // The count is held at the field's largest value. Plain narrowing of 5000000000 to 32 bits would
  // record 705032704 turns. Once this call has written the end, the next returns false and adds
  // nothing.
  EXPECT_TRUE(record::write_session_end(rec, 5'000'000'000ULL, true));
  EXPECT_FALSE(record::write_session_end(rec, 1, true));
  const auto recs = record::read_records(*rec.file());
  ASSERT_EQ(recs.size(), 1U);
  EXPECT_EQ(std::get<SessionEnd>(recs[0]).turns, 4294967295U);
}

TEST(Recorder, ConcurrentWritersNeverMixLines) {
  TempDir dir;
  Recorder rec{dir.path() / "s.jsonl"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&rec, t] {
      // Long lines make an overlap between threads likely to show: a line with another's bytes
      // inside it would fail to decode, and the count would fall below 800.
      for (int i = 0; i < 200; ++i) record::write_record(rec, Silence{static_cast<std::uint64_t>(t), std::string(3000, 'a' + t)});
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(record::read_records(*rec.file()).size(), 800U);
}

// The writer killed mid-stream: this program again, appending turn records
// to the file it is given until it is killed.
TEST(RecorderHelper, DISABLED_AppendsUntilKilled) {
  // The test is disabled, so an ordinary run leaves it out, and even when disabled tests are run
  // it skips itself unless a parent passed the file's path. Past this point it ends only by being
  // killed.
  const auto file = avrel::test::helper_argument("append-until-killed");
  if (!file) GTEST_SKIP() << "the helper process of the killed-writer test";
  Recorder recorder{fs::path(*file)};
  const std::string long_text(4000, 'x');
  for (std::uint64_t i = 0;; ++i) {
    Turn t;
    // The record's place in the stream stands in its time field, which lets the parent find a gap
    // or a change of order.
    t.at_ms = i;
    t.station = "Tower";
    t.said = long_text;
    record::write_record(recorder, t);
  }
}

TEST(Recorder, KilledWriterLeavesEveryCompleteLine) {
  TempDir dir;
  const fs::path file = dir.path() / "s.jsonl";
  // The test name and the argument key have to match the helper test above, or the child would not
  // reach its writing loop.
  avrel::test::HelperProcess writer("RecorderHelper.DISABLED_AppendsUntilKilled", "append-until-killed", file.string());
  ASSERT_TRUE(writer.started());
  // Polls for at most about ten seconds, 2000 times 5 ms. At a little over 4000 bytes a line, 2 MB
  // is more than 400 records, well above the 100 asked for below. The error code form is needed
  // because the file may not exist yet.
  for (int i = 0; i < 2000 && !writer.ended(); ++i) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!ec && size > 2'000'000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.kill();
  // Waiting also makes sure the child is gone, so the file cannot grow between the two readings
  // that follow.
  ASSERT_EQ(writer.wait(), std::nullopt) << "the writer ended before it was killed";

  const std::string text = slurp(file);
  std::size_t lines = 0;
  // Counting line feeds leaves out a last line cut by the kill, which the reader has to drop as
  // well for the two numbers to agree.
  for (char c : text) lines += c == '\n';
  const auto recs = record::read_records(file);
  ASSERT_GT(recs.size(), 100U);
  EXPECT_EQ(recs.size(), lines);  // every complete line, only a last short one lost
  for (std::size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(std::get<Turn>(recs[i]).at_ms, i);
}

}  // namespace
