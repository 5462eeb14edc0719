/*
 * Exercises the note store through real files: parsing lines, adding notes, and turning seconds
 * into dates. Most cases build a path in a temporary folder, call `remember` on it, then check the
 * result twice, as notes through `read_notes` and as raw bytes through `slurp`. The raw check
 * matters because header, comments and spacing do not show up in the parsed notes. Cases that need
 * a file in a given state write it with `put` first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <avrel/common/files.hpp>
#include <avrel/copilot/memory.hpp>

#include "../support/linux_peer.hpp"
#include "../support/temp_dir.hpp"

namespace avrel::copilot::memory {
namespace {

std::string slurp(const std::filesystem::path& p) { return common::files::read_whole_file(p).value_or("<none>"); }
// Replaces the whole file in binary mode, so newlines stay as given. The stream is a temporary
// that closes at the end of the statement, so the next read sees all the bytes.
void put(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(MemoryFile, ParsesLines) {
  using N = std::optional<Note>;
  // A date counts by its shape, four, two and two digits with text after it, not by the calendar:
  // 9999-99-99 passes, while 2026-3-01 stays part of the text. A date with nothing after it is
  // itself the text.
  const std::pair<std::string, N> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"# a comment", std::nullopt},
      {"  2026-03-01   flaps 10 on short final ", Note{"2026-03-01", "flaps 10 on short final"}},
      {"prefers metric", Note{"", "prefers metric"}},
      {" prefers metric", Note{"", "prefers metric"}},
      {"2026-3-01 x", Note{"", "2026-3-01 x"}},
      {"2026-03-01", Note{"", "2026-03-01"}},
      {"2026-03-01    ", Note{"", "2026-03-01"}},
      {"9999-99-99 any digits", Note{"9999-99-99", "any digits"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(parse_note_line(line), expected) << line;
  EXPECT_EQ(parse_notes("\n# c\n2026-01-02 dated\nundated\n"),
            (std::vector<Note>{{"2026-01-02", "dated"}, {"", "undated"}}));
  // Pins the header's length in bytes, so any edit to its wording that changes the length must be
  // made here too.
  EXPECT_EQ(HEADER.size(), 269U);
}

TEST(MemoryFile, RememberWritesTheHeaderAndKeepsTheLast200) {
  test::TempDir scratch("avrel-memory");
  // The folder "sub" does not exist yet, so the first successful `remember` has to create it.
  const auto path = scratch.path() / "sub" / "memory.txt";
  EXPECT_TRUE(read_notes(path).empty());
  EXPECT_EQ(remember(path, "   ", "2026-01-01").error().message, "there was nothing to remember");
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_EQ(remember(path, "  likes long finals  ", "2026-01-01").value(), (Note{"2026-01-01", "likes long finals"}));
  EXPECT_EQ(slurp(path), std::string(HEADER) + "2026-01-01 likes long finals\n");
  // The same text again: the stored note, nothing written.
  EXPECT_EQ(remember(path, "likes long finals", "2026-02-02").value(), (Note{"2026-01-01", "likes long finals"}));
  // An empty date still writes the separating space, hence " undated" in the file; parsing strips
  // it again.
  EXPECT_EQ(remember(path, "undated", "").value(), (Note{"", "undated"}));
  EXPECT_EQ(slurp(path), std::string(HEADER) + "2026-01-01 likes long finals\n undated\n");

  // With the two notes above this makes 202, so the two oldest drop out and "note 0" becomes the
  // first.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(remember(path, "note " + std::to_string(i), "2026-01-03"));
  const auto notes = read_notes(path);
  ASSERT_EQ(notes.size(), 200U);
  EXPECT_EQ(notes.front().text, "note 0");
  EXPECT_EQ(notes.back().text, "note 199");
}

// The pilot's own lines outlive the next note: comments and blank lines stay
// where they were, the oldest notes go past the limit; a file saved with a
// byte-order mark reads as the same notes and keeps its header a comment.
TEST(MemoryFile, ThePilotsCommentsStayAndAMarkedFileReadsTheSame) {
  test::TempDir scratch("avrel-memory-own");
  const auto path = scratch.path() / "memory.txt";
  const std::string own = std::string(HEADER) + "# my own: keep the flap notes\n\n2026-01-01 flaps 10 on short final\n";
  put(path, own);
  ASSERT_TRUE(remember(path, "likes long finals", "2026-01-02"));
  EXPECT_EQ(slurp(path), own + "2026-01-02 likes long finals\n");

  // If the mark were taken as text, the first header line would no longer start with # and would
  // be read as a note.
  const std::string marked = "\xEF\xBB\xBF" + own;
  put(path, marked);
  EXPECT_EQ(read_notes(path), (std::vector<Note>{{"2026-01-01", "flaps 10 on short final"}}));
  ASSERT_TRUE(remember(path, "likes long finals", "2026-01-02"));
  EXPECT_EQ(read_notes(path),
            (std::vector<Note>{{"2026-01-01", "flaps 10 on short final"}, {"2026-01-02", "likes long finals"}}));
  // The rewritten file has no byte-order mark and still has one header.
  EXPECT_EQ(slurp(path), own + "2026-01-02 likes long finals\n");

  // At the limit the oldest note goes and the comment between the notes stays.
  std::string full = "# top\n";
  // The comment goes in just before note 1, so dropping note 0 leaves it directly above the oldest
  // note kept.
  for (int i = 0; i < 200; ++i) full += (i == 1 ? "# between\n" : "") + ("note " + std::to_string(i) + "\n");
  put(path, full);
  ASSERT_TRUE(remember(path, "note 200", ""));
  const auto content = slurp(path);
  // The file had no header, so the rewrite puts one in front of the pilot's first comment.
  EXPECT_TRUE(content.starts_with(std::string(HEADER) + "# top\n# between\nnote 1\n")) << content.substr(0, 400);
  EXPECT_TRUE(content.ends_with("note 199\n note 200\n"));
  EXPECT_EQ(read_notes(path).size(), 200U);
}

TEST(MemoryFile, OneNoteOneLineAndAtMost300Characters) {
  test::TempDir scratch("avrel-memory");
  const auto path = scratch.path() / "memory.txt";
  put(path, "hand written, no header\n");
  EXPECT_EQ(remember(path, "two\nlines\r\u2028and\u0085more", "").value().text, "two lines  and more");
  std::string long_note;
  for (int i = 0; i < 400; ++i) long_note += "é";
  EXPECT_EQ(remember(path, long_note, "").value().text.size(), 600U);  // 300 characters of two bytes
  const auto notes = read_notes(path);
  ASSERT_EQ(notes.size(), 3U);
  EXPECT_EQ(notes[0].text, "hand written, no header");
  EXPECT_TRUE(slurp(path).starts_with(HEADER));
}

TEST(MemoryFile, AFileItCannotReadOrWriteIsLeftWhole) {
  test::TempDir scratch("avrel-memory");
  const auto path = scratch.path() / "memory.txt";
  // A Latin-1 "ñ" from an editor: reading gives no notes, remembering must not wipe them.
  const std::string latin1 = std::string(HEADER) + "2026-01-01 peque\xF1o aeropuerto\n2026-01-02 other\n";
  put(path, latin1);
  EXPECT_TRUE(read_notes(path).empty());
  EXPECT_FALSE(remember(path, "new", "2026-01-03"));
  EXPECT_EQ(slurp(path), latin1);

  // The temporary file's name taken by a folder: the write fails, the old file stays.
  const std::string good = std::string(HEADER) + "2026-01-01 kept\n";
  put(path, good);
  // The folder keeps the temporary file from being created, so the failure comes before the real
  // file is touched.
  std::filesystem::create_directory(common::files::temporary_path_for(path));
  const auto failed = remember(path, "lost?", "2026-01-03");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MemoryError::Kind::Io);
  EXPECT_EQ(slurp(path), good);
}

TEST(MemoryFile, TwoTasksRememberingAtOnceLoseNothing) {
  test::TempDir scratch("avrel-memory");
  const auto path = scratch.path() / "memory.txt";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is copied because the loop changes it, while `path` can be a reference since the threads
    // are joined before it goes away. All 40 texts differ and stay under the limit of 200, so a
    // lower count means a lost write.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) (void)remember(path, "task " + std::to_string(t) + " note " + std::to_string(i), "2026-01-01");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(read_notes(path).size(), 40U);
}

TEST(MemoryFile, DatesAgainstTheCalendar) {
  // Times before 1970 give the first day. The year 2000 has a 29 February and 2100 does not, so
  // both century rules are covered.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "1970-01-01"},          {-5, "1970-01-01"},
      {951782400, "2000-02-29"},  {4107542400, "2100-03-01"},
      {1766016000, "2025-12-18"},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(date_text(seconds), expected) << seconds;
    // Negative times are left out because `date` would print a day in 1969 rather than the clamped
    // one.
    if (seconds >= 0 && test::LINUX_PEERS) {
      const std::string command = "date -u -d @" + std::to_string(seconds) + " +%F";
      std::FILE* pipe = test::open_peer(command);
      ASSERT_NE(pipe, nullptr);
      char buffer[32] = {};
      const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
      // Closed before the assertion, which returns from the test when it fails and would leave the
      // pipe open.
      test::close_peer(pipe);
      ASSERT_TRUE(read);
      EXPECT_EQ(date_text(seconds) + "\n", buffer);
    }
  }
  EXPECT_EQ(today_text().size(), 10U);
  AVREL_NEEDS_LINUX_PEER("date (coreutils), the second reader of the dates");
}

}  // namespace
}  // namespace avrel::copilot::memory
