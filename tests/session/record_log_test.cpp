// The borrowing read-back against the owning one: the same records, in the
// same order, with the same values, whatever the lines hold (the borrowing
// reader takes shortcuts for the lines this program writes, so the table
// leans on lines that look almost like those).

#include "avrel/session/record_log.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "avrel/session/record.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace avrel::session;
namespace record = avrel::session::record;

std::vector<Record> owned(const RecordLog& log) {
  std::vector<Record> out;
  for (const RecordView& v : log.records()) {
    out.push_back(to_record(v));
  }
  return out;
}

// Strings whose end, escape, control byte or UTF-8 sequence falls on the
// last byte of a 64-byte word of the line, on the first of the next, and on
// either side of the reader's 8 KB stretch; and numbers of each length the
// sixteen-byte digit step and the longer reading part at.
std::vector<std::string> word_edge_lines() {
  const std::string head = R"({"v":1,"kind":"silence","at_ms":1,"reason":")";
  std::vector<std::string> out;
  for (const std::size_t at : {62U, 63U, 64U, 65U, 127U, 128U, 8191U, 8192U, 8193U}) {
    const std::string run(at - head.size(), 'a');
    for (const char* tail : {"\"}", "\\n after\"}", "\\u0041\"}", "\tafter\"}", "\xC3\xA9 after\"}", "\xC3\"}", "\n\"}"}) {
      out.push_back(head + run + tail);
    }
    out.push_back(head + run.substr(1) + "\xC3\xA9 after\"}");
  }
  for (const char* number : {"12345678", "123456789", "999999999999999", "1234567890123456", "12345678901234567",
                             "123456789012345.5", "0123456789012345"}) {
    out.push_back(std::string(R"({"v":1,"kind":"silence","at_ms":)") + number + R"(,"reason":"n"})");
  }
  return out;
}

// Lines as this program writes them and lines that look almost like those.
std::vector<std::string> awkward_lines() {
  std::vector<std::string> lines = {
      // As written, every kind.
      record::encode_record(SessionStart{"0001700000000-0000002a", 1700000000, "2.41.0", "en", 42}),
      record::encode_record(Turn{5, "Tower", "tower hi", "Tower, hi", "Decision { template_id: \"say-again\" }",
                                 "say-again", "Say again.", true, 4294967295U}),
      record::encode_record(Silence{0, ""}),
      record::encode_record(Error{7, "synthesis", "tab\there\nline \x01 \x1f \x7f \\ / \"q\""}),
      record::encode_record(Unprompted{8, "instructor-on-radio", "atis", "Información \xF0\x9F\x9B\xA9"}),
      record::encode_record(Instructor{9, "answer", "", "Yes."}),
      record::encode_record(Instructor{9, "answer", "why?", "Yes."}),
      record::encode_record(SessionEnd{10, 3}),
      record::encode_record(Silence{1, "a\xff\xfe" "b\xc3"}),
      // Almost as written.
      R"({"v":1,"kind":"silence","at_ms":18446744073709551615,"reason":"max"})",
      R"({"v":1,"kind":"silence","at_ms":18446744073709551616,"reason":"one past"})",
      R"({"v":1,"kind":"silence","at_ms":10000000000000000000,"reason":"twenty digits"})",
      R"({"v":1,"kind":"silence","at_ms":18446744073709551619,"reason":"twentieth digit overflows"})",
      R"({"v":1,"kind":"silence","at_ms":99999999999999999999,"reason":"tenfold overflows"})",
      R"({"v":1,"kind":"silence","at_ms":100000000000000000000,"reason":"twenty-one digits"})",
      R"({"v":1,"kind":"silence","at_ms":1844674407370955161,"reason":"nineteen digits"})",
      R"({"v":1,"kind":"session-end","at_ms":1,"turns":99999999999999999999})",
      R"({"v":1,"kind":"silence","at_ms":0,"reason":"zero"})",
      R"({"v":1,"kind":"silence","at_ms":01,"reason":"leading zero"})",
      R"({"v":1,"kind":"silence","at_ms":-1,"reason":"negative"})",
      R"({"v":1,"kind":"silence","at_ms":1.5,"reason":"fraction"})",
      R"({"v":1,"kind":"silence","at_ms":1e3,"reason":"exponent"})",
      R"({"v":1,"kind":"silence","at_ms":"1","reason":"quoted"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":null})",
      R"({"v":1,"kind":"session-end","at_ms":1,"turns":4294967295})",
      R"({"v":1,"kind":"session-end","at_ms":1,"turns":4294967296})",
      R"({"v":1,"kind":"turn","at_ms":1,"station":"s","heard_raw":"","heard":"","intent":"","template":"t","said":"","fast_path":1,"perceived_ms":0})",
      R"({"v":1,"kind":"turn","at_ms":1,"station":"s","heard_raw":"","heard":"","intent":"","template":"t","said":"","fast_path":false,"perceived_ms":4294967296})",
      R"({"v":1,"kind":"instructor","at_ms":1,"what":"w","heard":null,"said":"s"})",
      R"({"v":1,"kind":"instructor","at_ms":1,"what":"w","heard":"","said":"s"})",
      R"({"v":1,"kind":"instructor","at_ms":1,"what":"w","said":"s","heard":"late"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r","reason":"again"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r","extra":[1,{"x":null}]})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r"} )",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r"} x)",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r"}})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r")",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"r)",
      R"({"v":1,"kind":"silence", "at_ms":1,"reason":"spaced"})",
      R"({"v":2,"kind":"silence","at_ms":1,"reason":"version 2"})",
      R"({"v":1,"kind":"silences","at_ms":1,"reason":"r"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\u0041\u00e9\ud83d\udee9"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\ud83d"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\x"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"ends in a backslash\"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\"\\\/\b\f\n\r\t"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\"a run longer than sixteen bytes\" and \t another one after it"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\nthe line ends in a long run after an escape"})",
      R"({"v":1,"kind":"silence","at_ms":1,"reason":"\nthe line ends in a long run after an escape)",
      "{\"v\":1,\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"bad \xff byte\"}",
      "{\"v\":1,\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"bad \xff after \\n an escape\"}",
      "{\"v\":1,\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"\\tInformaci\xC3\xB3n m\xC3\xA1s all\xC3\xA1 de la pista\"}",
      "{\"v\":1,\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"raw\ttab\"}",
      "{\"v\":1,\"kind\":\"silence\",\"at_ms\":1,\"reason\":\"cut \xC3",
      R"({"kind":"silence","at_ms":1,"reason":"no version"})",
      R"({"at_ms":1,"reason":"r","kind":"silence"})",
      R"(["silence",1,"r"])",
      "",
      "   ",
      "garbage",
  };
  for (std::string& line : word_edge_lines()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(RecordLog, ReadsWhatTheOwningReaderReads) {
  const std::vector<std::string> lines = awkward_lines();
  // Each line alone, then all together with LF, CRLF and no final line feed.
  std::string all;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    SCOPED_TRACE(line);
    const auto careful = record::records_from_text(line);
    const RecordLog log = record_log_from_text(line);
    EXPECT_EQ(owned(log), careful);
    all += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  all += lines.front();
  all.pop_back();
  const RecordLog log = record_log_from_text(all);
  const auto careful = record::records_from_text(all);
  EXPECT_EQ(owned(log), careful);
  EXPECT_GE(careful.size(), 20U);
}

// The records decode_record gives for the lines of `text`, one by one.
std::vector<Record> decoded_line_by_line(std::string_view text) {
  std::vector<Record> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto r = record::decode_record(line)) out.push_back(std::move(*r));
  }
  return out;
}

TEST(RecordFile, ReadBackGivesWhatEachLineDecodesTo) {
  const avrel::test::TempDir scratch("avrel-record-file");
  const fs::path file = scratch.path() / "t.jsonl";
  auto read_back = [&](const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return record::read_records(file);
  };
  std::string all;
  for (std::string line : awkward_lines()) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    SCOPED_TRACE(line);
    // Alone and without its line feed: the file ends where the line does.
    EXPECT_EQ(read_back(line), decoded_line_by_line(line));
    all += line + (all.size() % 3 == 0 ? "\r\n" : "\n");
  }
  // Escaped texts long and many enough to need more than one block of the
  // reader's copies, between the other lines and at the very end.
  const std::string long_text = "\"" + std::string(70'000, 'a');
  const std::string long_escaped = record::encode_record(Error{2, "stage", long_text});
  const std::string short_escaped = record::encode_record(Silence{3, "tab\there \"quoted\""});
  for (int i = 0; i < 3000; ++i) all += i % 1000 == 0 ? long_escaped : short_escaped;
  all += R"({"v":1,"kind":"silence","at_ms":4,"reason":"last \"line\" without a line feed"})";
  const auto expected = decoded_line_by_line(all);
  EXPECT_EQ(read_back(all), expected);
  EXPECT_EQ(std::get<Error>(expected[expected.size() - 1001]).message, long_text);
  EXPECT_TRUE(read_back("").empty());
  EXPECT_TRUE(read_back("\n\r\n garbage\n").empty());
  EXPECT_TRUE(record::read_records(scratch.path()).empty());  // a folder
}

TEST(RecordLog, FileReadBackMatchesAndTextsOutliveMoves) {
  const avrel::test::TempDir scratch("avrel-record-log");
  const fs::path& dir = scratch.path();
  const fs::path file = dir / "0001700000000-0000002a.jsonl";
  Recorder rec(file);
  std::vector<Record> written;
  for (int i = 0; i < 300; ++i) {
    written.push_back(Turn{static_cast<std::uint64_t>(i), "Ground", "", "", "", i % 7 == 0 ? "taxi-clearance" : "x",
                           "Taxi via A" + std::to_string(i) + ", hold short.", false, 1});
    written.push_back(Silence{static_cast<std::uint64_t>(i), "s"});  // short enough to sit inside a string
  }
  for (const Record& r : written) {
    record::write_record(rec, r);
  }
  // A line cut off by a crash.
  std::ofstream(file, std::ios::app) << R"({"v":1,"kind":"silence","at_ms":1,"rea)";

  RecordLog log = read_record_log(file);
  RecordLog moved = std::move(log);
  RecordLog again;
  again = std::move(moved);
  EXPECT_EQ(owned(again), record::read_records(file));
  EXPECT_EQ(owned(again), written);
  EXPECT_EQ(latest_taxi_route(again), record::latest_taxi_route(written));
  EXPECT_EQ(latest_taxi_route(again), "A294");
  EXPECT_TRUE(read_record_log(dir / "missing.jsonl").records().empty());
}

}  // namespace
