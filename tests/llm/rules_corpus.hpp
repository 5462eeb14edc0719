#pragma once
// Reads the phrase corpus (tests/intent/corpus/*.tsv) for the corpus test and
// the classifier benchmark.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace rules_test {

struct CorpusRow {
  std::string file;
  std::size_t line = 0;
  std::string source;
  std::string transcript;
  std::string kind;  // "none" where the rules must decline
  std::string callsign;
  bool spanish = false;
};

inline std::filesystem::path corpus_dir() {
  if (const char* root = std::getenv("AVREL_SOURCE_DIR"); root != nullptr && *root != '\0') {
    return std::filesystem::path(root) / "tests" / "intent" / "corpus";
  }
#ifdef AVREL_RULES_CORPUS_DIR
  return AVREL_RULES_CORPUS_DIR;
#else
  return "tests/intent/corpus";
#endif
}

inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

// Every row of every .tsv file, files in name order; rows that do not have the
// four columns come back with an empty kind so the test reports them.
inline std::vector<CorpusRow> read_corpus() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir(), error)) {
    if (entry.path().extension() == ".tsv") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<CorpusRow> rows;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    std::size_t number = 0;
    const bool spanish = path.filename().string().starts_with("es");
    while (std::getline(in, line)) {
      ++number;
      if (number == 1 || line.empty()) {
        continue;  // the header
      }
      std::vector<std::string> fields = split_tabs(line);
      CorpusRow row;
      row.file = path.filename().string();
      row.line = number;
      row.spanish = spanish;
      if (fields.size() == 4) {
        row.source = std::move(fields[0]);
        row.transcript = std::move(fields[1]);
        row.kind = std::move(fields[2]);
        row.callsign = std::move(fields[3]);
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace rules_test
