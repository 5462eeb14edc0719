/*
 * Resolves a named path once per process: an answer already given comes first, then a non-empty
 * environment variable, then the line of the nearest test-paths.txt above the running program. The
 * file is looked for at most once, on the first name that the environment does not settle, and a
 * search that found nothing is remembered too. One mutex is held for the whole look-up, so threads
 * share one state.
 */
#include "test_paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "avrel/platform/desktop.hpp"

namespace avrel::test {
namespace {

namespace fs = std::filesystem;

constexpr char kFileName[] = "test-paths.txt";
// Far more than a tree's few dozen lines; a bigger file is not ours.
constexpr std::uintmax_t kMaxFileBytes = 256 * 1024;

std::optional<fs::path> find_paths_file() {
  const auto program = avrel::platform::desktop::own_program();
  if (!program) return std::nullopt;
  std::error_code ec;
  for (fs::path dir = program->parent_path(); !dir.empty(); dir = dir.parent_path()) {
    const fs::path candidate = dir / kFileName;
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // The parent of a root folder is the root itself, so without this check the loop would never
    // meet an empty path and never end.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

std::map<std::string, std::string> read_paths_file(const fs::path& file) {
  std::map<std::string, std::string> lines;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // Only the first '=' splits, so `A=b=c` gives A the value `b=c`. emplace keeps the first line
    // of a repeated name.
    lines.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return lines;
}

struct Paths {
  std::mutex mutex;
  bool file_read = false;
  std::optional<fs::path> file;
  std::map<std::string, std::string> from_file;
  // Node-based, so the strings handed out stay where they are.
  std::map<std::string, std::string> given;
};

// Built on first use, because source_dir_default.cpp calls tree_path during static initialisation,
// when a plain global here might not exist yet.
Paths& paths() {
  static Paths instance;
  return instance;
}

}  // namespace

const char* tree_path(const char* name) {
  Paths& p = paths();
  const std::lock_guard lock(p.mutex);
  // Empty answers are kept as well, so the complaint on stderr comes once per name, and a variable
  // set after the first look-up changes nothing.
  if (const auto known = p.given.find(name); known != p.given.end()) return known->second.c_str();
  std::string value;
  if (const char* set = std::getenv(name); set != nullptr && *set != '\0') {
    value = set;
  } else {
    if (!p.file_read) {
      p.file_read = true;
      p.file = find_paths_file();
      if (p.file) p.from_file = read_paths_file(*p.file);
    }
    if (const auto line = p.from_file.find(name); line != p.from_file.end()) {
      value = line->second;
    } else {
      std::fprintf(stderr, "%s is not set and %s; set it or run the test from its build tree.\n", name,
                   p.file ? "the tree's test-paths.txt does not name it" : "no test-paths.txt was found above the program");
    }
  }
  return p.given.emplace(name, std::move(value)).first->second.c_str();
}

}  // namespace avrel::test
