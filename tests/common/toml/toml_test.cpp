// The TOML reader against Python's tomllib: the same documents accepted and
// refused, and the same trees, over a corpus of TOML 1.0 forms (where TOML 1.1,
// which the reader follows, says the same) and over the files the programs ship.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include <avrel/common/toml.hpp>
#include "../../support/linux_peer.hpp"

namespace avrel::common::toml {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Without the variable the tests look for their files under the working directory, which must then
// be the source root.
fs::path source_dir() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return root != nullptr ? fs::path(root) : fs::path(".");
}

// The tree in the oracle's typed form.
json typed(const Node& node) {
  // Each value is wrapped in an object with one key, its kind, so that the integer 1 and the
  // string "1" differ in the comparison. Integers travel as decimal text: 0x10 and 16 both become
  // "16".
  switch (node.kind) {
    case Node::Kind::String: return {{"string", node.text}};
    case Node::Kind::Integer: return {{"integer", std::to_string(node.integer)}};
    case Node::Kind::Float: return {{"float", node.floating}};
    case Node::Kind::Boolean: return {{"boolean", node.boolean}};
    case Node::Kind::Date: return {{"date", node.text}};
    case Node::Kind::Time: return {{"time", node.text}};
    case Node::Kind::DateTime: return {{"date-time", node.text}};
    case Node::Kind::Array: {
      json items = json::array();
      for (const Node& item : node.items) items.push_back(typed(item));
      return {{"array", items}};
    }
    case Node::Kind::Table: {
      // A JSON object sorts its keys, so the order in which members were written plays no part in
      // the comparison.
      json members = json::object();
      for (const Member& m : node.members) members[m.key] = typed(m.value);
      return {{"table", members}};
    }
  }
  return {};
}

// Floats come from the oracle as Python's repr (or "nan"); compare them as numbers.
bool same_tree(const json& ours, const json& theirs, std::string& where) {
  // A document's own key named "float" is not mistaken for the tag: the members of a table sit one
  // level down, under "table", and that inner object is walked below without being passed in here
  // itself.
  if (ours.is_object() && ours.contains("float") && theirs.contains("float")) {
    const double a = ours["float"].get<double>();
    const std::string b = theirs["float"].get<std::string>();
    // NaN equals nothing, itself included, so it is tested by kind; its sign is not compared.
    if (b == "nan") return std::isnan(a);
    const double expected = b == "inf" ? INFINITY : b == "-inf" ? -INFINITY : std::strtod(b.c_str(), nullptr);
    // == takes 0.0 and -0.0 as equal, so the sign bit is compared as well.
    if (a == expected && std::signbit(a) == std::signbit(expected)) return true;
    where = "float " + b;
    return false;
  }
  // Both sides must carry the same single tag. Different kinds fall through to the end, where the
  // two values are dumped into the message.
  if (ours.is_object() && theirs.is_object() && ours.size() == 1 && theirs.size() == 1 &&
      ours.begin().key() == theirs.begin().key()) {
    const json& a = ours.begin().value();
    const json& b = theirs.begin().value();
    if (a.is_object() && b.is_object()) {
      // With equal sizes, finding each of our keys on their side is enough to show that neither
      // side has an extra one.
      if (a.size() != b.size()) {
        where = "keys of a table";
        return false;
      }
      for (const auto& [key, value] : a.items()) {
        // The path is put together from the inside out as the recursion returns, for example "t >
        // b > float 1.5". Arrays add no index to it.
        if (!b.contains(key) || !same_tree(value, b[key], where)) {
          where = key + " > " + where;
          return false;
        }
      }
      return true;
    }
    if (a.is_array() && b.is_array()) {
      if (a.size() != b.size()) {
        where = "length of an array";
        return false;
      }
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_tree(a[i], b[i], where)) return false;
      }
      return true;
    }
    if (a == b) return true;
  }
  where = ours.dump() + " against " + theirs.dump();
  return false;
}

// Runs the Python script and returns its JSON. Nothing is returned when tomllib cannot be
// imported, the pipe does not open or the script exits with an error; both callers skip their test
// then.
std::optional<json> oracle(const std::string& arguments) {
  if (avrel::test::run_peer("python3 -c 'import tomllib' 2>/dev/null") != 0) return std::nullopt;
  const std::string command = "python3 " + (source_dir() / "tests/common/toml/toml_oracle.py").string() + " " + arguments;
  std::FILE* pipe = avrel::test::open_peer(command);
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // The exit status is known only once the pipe is closed, so the output is parsed after that and
  // a failed run's output is dropped.
  if (avrel::test::close_peer(pipe) != 0) return std::nullopt;
  return json::parse(out);
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings as they are in the file, so the parser is given the same bytes
  // on each platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An ASSERT in here returns from this helper alone, so the caller's loop goes on to the next
// document.
void expect_same_reading(const std::string& name, const std::string& text, const json& theirs) {
  SCOPED_TRACE(name);
  const auto ours = parse(text, name);
  // Acceptance is compared first, because the tree is read only when both sides took the document.
  ASSERT_EQ(ours.has_value(), theirs["ok"].get<bool>()) << (ours ? "we accept it" : ours.error().describe());
  if (!ours) {
    EXPECT_FALSE(ours.error().describe().empty());
    return;
  }
  std::string where;
  EXPECT_TRUE(same_tree(typed(*ours), theirs["tree"], where)) << where;
}

TEST(TomlReader, AcceptsAndReadsAsPythonsTomllibDoes) {
  const fs::path corpus = source_dir() / "tests/common/toml/corpus.txt";
  const auto theirs = oracle(corpus.string());
  if (!theirs) GTEST_SKIP() << "needs the Linux program python3 with tomllib, which is not available here";
  std::map<std::string, std::string> cases;
  std::string name;
  std::istringstream lines(read_file(corpus));
  for (std::string line; std::getline(lines, line);) {
    // The corpus is split at header lines: "=== empty" starts the case "empty". Lines before the
    // first header are ignored.
    if (line.starts_with("=== ")) {
      name = line.substr(4);
      // Creates the entry even if no line follows, so that an empty document counts as a case.
      cases[name];
    } else if (!name.empty()) {
      // getline removes the line end; it is put back, so each line of a case ends in a newline.
      cases[name] += line + "\n";
    }
  }
  // Both sides must have cut the corpus into the same number of cases before results are looked up
  // by name.
  ASSERT_EQ(cases.size(), theirs->size());
  for (const auto& [case_name, text] : cases) {
    // tomllib reads any size of integer; TOML wants a refusal of what does not fit 64 bits.
    if (case_name == "integer too large") {
      EXPECT_FALSE(parse(text, case_name));
      continue;
    }
    expect_same_reading(case_name, text, (*theirs)[case_name]);
  }
}

TEST(TomlReader, ReadsTheShippedFilesAsTomllibDoes) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(source_dir() / "data" / "assets")) {
    if (entry.path().extension() == ".toml") files.push_back(entry.path());
  }
  // An empty list would let the test pass without comparing anything.
  ASSERT_FALSE(files.empty());
  std::string arguments = "--files";
  // The quotes keep a path with spaces together as one argument. The same spelling, f.string(), is
  // the key under which the result is looked up below.
  for (const fs::path& f : files) arguments += " '" + f.string() + "'";
  const auto theirs = oracle(arguments);
  if (!theirs) GTEST_SKIP() << "needs the Linux program python3 with tomllib, which is not available here";
  for (const fs::path& f : files) expect_same_reading(f.string(), read_file(f), (*theirs)[f.string()]);
}

TEST(TomlReader, PlacesAndFaults) {
  const auto root = parse("a = 1\n\n[t]\nb = \"x\"\n", "inline");
  ASSERT_TRUE(root);
  const Node* t = root->find("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->find("b")->place.line, 4U);
  EXPECT_EQ(root->find("missing"), nullptr);
  EXPECT_EQ(root->find("a")->find("x"), nullptr);  // not a table

  const auto fault = parse("a = \"open\n", "inline");
  ASSERT_FALSE(fault);
  EXPECT_EQ(fault.error().place.line, 1U);
  EXPECT_NE(fault.error().describe().find(" at line 1, column "), std::string::npos) << fault.error().describe();

  // Dotted keys nest without the reader's own depth limit; the copy stops at its own.
  std::string deep = "a";
  // Gives a key of 401 parts, each but the last a table inside the one before.
  for (int i = 0; i < 400; ++i) deep += ".a";
  const auto too_deep = parse(deep + " = 1\n", "inline");
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().description.find("nested more than"), std::string::npos);
}

}  // namespace
}  // namespace avrel::common::toml
