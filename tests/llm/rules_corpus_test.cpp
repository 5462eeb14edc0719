// The phrase corpus: real transmissions from public phraseology material. The
// fast path may decline any of them, but never names another kind.

#include <avrel/llm/classify_fast_path.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "rules_corpus.hpp"
#include "rules_test_support.hpp"

namespace {

using namespace avrel::llm;

TEST(RulesCorpus, FastPathNeverNamesAnotherKind) {
  const std::vector<rules_test::CorpusRow> rows = rules_test::read_corpus();
  ASSERT_FALSE(rows.empty()) << "no corpus under " << rules_test::corpus_dir();

  std::size_t labelled = 0;
  std::size_t classified = 0;
  std::set<std::string> files;
  for (const rules_test::CorpusRow& row : rows) {
    const std::string where = row.file + ":" + std::to_string(row.line);
    files.insert(row.file);
    ASSERT_FALSE(row.source.empty()) << where << ": every row names its source";
    ASSERT_TRUE(row.kind == "none" || intent::kind_from_name(row.kind).has_value()) << where << ": " << row.kind;

    const std::optional<std::string_view> callsign =
        row.callsign.empty() ? std::nullopt : std::optional<std::string_view>(row.callsign);
    const std::optional<Intent> got = rules::classify_fast_path(row.transcript, row.spanish, callsign);
    if (row.kind == "none") {
      EXPECT_FALSE(got.has_value()) << where << " \"" << row.transcript << "\" gave " << intent::kind_name(*got);
      continue;
    }
    ++labelled;
    if (got) {
      ++classified;
      EXPECT_EQ(intent::kind_name(*got), row.kind) << where << " \"" << row.transcript << "\"";
    }
  }
  EXPECT_EQ(files.size(), 2U) << "an English and a Spanish file";
  const double share = labelled == 0 ? 0.0 : 100.0 * static_cast<double>(classified) / static_cast<double>(labelled);
  std::printf("fast path classified %zu of %zu labelled transmissions (%.1f %%), %zu rows in all\n", classified,
              labelled, share, rows.size());
  RecordProperty("classified_percent", std::to_string(share));
}

}  // namespace
