#pragma once
// Reading one record both ways and showing the outcome as one text: the
// record written back, or the failure with its place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/json.hpp"

namespace efb_test {

namespace json = avrel::common::json;

template <class R>
using TextReader = json::Result<R> (*)(json::Reader&);
template <class R>
using ValueReader = json::Result<R> (*)(const json::Value&);
template <class R>
using RecordWriter = void (*)(json::Writer&, const R&);

template <class R>
std::string written(RecordWriter<R> write, const R& rec) {
  json::Writer w;
  write(w, rec);
  return w.take();
}

// From text through the reader, which must then stand at the end.
template <class R>
json::Result<R> from_text(TextReader<R> read, std::string_view text) {
  json::Reader r(text);
  auto rec = read(r);
  if (!rec) return rec;
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return rec;
}

template <class R>
std::string text_outcome(TextReader<R> read, RecordWriter<R> write, std::string_view text) {
  auto rec = from_text(read, text);
  return rec ? written(write, *rec) : rec.error().text();
}

template <class R>
std::string value_outcome(ValueReader<R> read, RecordWriter<R> write, std::string_view text) {
  auto v = json::parse(text);
  if (!v) return v.error().text();  // no tree to read: the parser's failure
  auto rec = read(*v);
  return rec ? written(write, *rec) : rec.error().text();
}

// A failure text without its " at line L column C".
inline std::string without_place(std::string s) {
  const auto at = s.rfind(" at line ");
  if (at != std::string::npos) s.erase(at);
  return s;
}

struct Case {
  std::string_view what;
  std::string input;
  std::string expected;  // from text: the record written back, or the failure
  // From the value tree, when it differs from the text outcome beyond the
  // place (the tree keeps the last of a repeated key).
  std::optional<std::string> tree = std::nullopt;
};

template <class R>
void run_cases(const std::vector<Case>& cases, TextReader<R> read_text, ValueReader<R> read_value,
               RecordWriter<R> write) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.input);
    EXPECT_EQ(text_outcome(read_text, write, c.input), c.expected);
    if (read_value != nullptr) {
      EXPECT_EQ(value_outcome(read_value, write, c.input), c.tree ? *c.tree : without_place(c.expected));
    }
  }
}

// The keys of a written object in order, read by an independent parser.
inline std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  return keys;
}

template <class R, std::size_t N>
std::vector<std::string> main_keys(const json::RecordTable<R, N>& table) {
  std::vector<std::string> keys;
  for (const auto& f : table.fields) keys.emplace_back(f.key);
  return keys;
}

// One row of a round-trip table.
struct RoundTripRow {
  std::string input;
  std::string expected;  // the record written back, or "error: <part of the message>"
};

// Each row's input read with `read`: a failure must hold the expected part of
// the message; a record is written back to the expected text, which is plain
// JSON and reads back through `reread` to the same record.
template <class Read, class Reread, class Write>
void check_round_trip_rows(const std::vector<RoundTripRow>& rows, Read read, Reread reread, Write write) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto got = read(row.input);
    if (std::string_view(row.expected).starts_with("error: ")) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(row.expected.substr(7)), std::string::npos) << got.error().text();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    std::string out;
    write(*got, out);
    EXPECT_EQ(out, row.expected);
    EXPECT_TRUE(nlohmann::json::accept(out));
    auto again = reread(out);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *got);
  }
}

}  // namespace efb_test
