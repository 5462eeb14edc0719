// intent-classify --lang en|es [--callsign X]
//
// Reads normalised transcripts, one per line, from standard input and prints one
// line per transcript: the fast-path Intent as JSON (with its "kind"), or null
// where the keyword rules decline and a language model would be asked.

#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/intent_json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <avrel/platform/environment.hpp>
#include <cstddef>
#include <vector>

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "intent-classify: %s\nusage: intent-classify --lang en|es [--callsign X] < transcripts\n", why);
  return 2;
}

}  // namespace

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  std::optional<bool> spanish;
  std::optional<std::string> callsign;
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--lang" || arg == "--callsign") && i + 1 >= argc) {
      return usage("an option is missing its value.");
    }
    if (arg == "--lang") {
      const std::string_view lang = argv[++i];
      if (lang != "en" && lang != "es") {
        return usage("the language must be en or es.");
      }
      spanish = lang == "es";
    } else if (arg == "--callsign") {
      callsign = argv[++i];
    } else {
      return usage("unknown argument.");
    }
  }
  if (!spanish) {
    return usage("the language (--lang) is required.");
  }
  const std::optional<std::string_view> known = callsign ? std::optional<std::string_view>(*callsign) : std::nullopt;

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::optional<avrel::llm::Intent> intent = avrel::llm::rules::classify_fast_path(line, *spanish, known);
    std::cout << (intent ? avrel::llm::intent::to_json(*intent) : std::string("null")) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
