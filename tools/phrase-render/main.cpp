// phrase-render [--draw D] [--when a,b] <corpus> <id> <lang> <region> key=value...
// Loads the corpus, looks the template up with the "_base" fallback, picks a
// wording with the draw (default 0) and the conditions, and prints the
// rendered sentence. Errors go to standard error with exit status 1.

#include <avrel/phraseology/catalog.hpp>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <avrel/platform/environment.hpp>
#include <cstddef>

namespace {

int usage() {
  std::fputs(
      "usage: phrase-render [--draw D] [--when first-contact,greeting,...] <corpus> <id> <lang> <region> "
      "[key=value ...]\n",
      stderr);
  return 2;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  using namespace avrel::phraseology;
  std::vector<std::string_view> args;
  if (argc > 1) args.assign(argv.begin() + 1, argv.end());
  float draw = 0.0F;
  std::vector<std::string> conditions;
  while (!args.empty() && args.front().starts_with("--")) {
    if (args.size() < 2) return usage();
    const std::string_view flag = args[0];
    const std::string_view value = args[1];
    if (flag == "--draw") {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), draw);
      if (ec != std::errc() || end != value.data() + value.size()) {
        fmt::print(stderr, "the draw {} is not a number.\n", value);
        return 2;
      }
    } else if (flag == "--when") {
      conditions = split_list(value);
    } else {
      return usage();
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 4) return usage();

  SlotMap slots;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('=');
    if (eq == std::string_view::npos) {
      fmt::print(stderr, "the slot {} has no value; write it as key=value.\n", args[i]);
      return 2;
    }
    slots.insert_or_assign(std::string(args[i].substr(0, eq)), std::string(args[i].substr(eq + 1)));
  }

  Catalog catalog;
  if (auto loaded = catalog.load_dir(std::string(args[0])); !loaded) {
    fmt::print(stderr, "phraseology corpus at {}: {}\n", args[0], loaded.error().describe());
    return 1;
  }
  if (catalog.empty()) {
    fmt::print(stderr, "no templates found under {}\n", args[0]);
    return 1;
  }
  const Entry* entry = catalog.lookup(args[1], args[2], "ICAO", args[3]);
  if (entry == nullptr) {
    fmt::print(stderr, "no template {} for language {} in region {} or _base.\n", args[1], args[2], args[3]);
    return 1;
  }
  const Template& wording = entry->pick_variant(draw, std::span<const std::string>(conditions));
  auto text = template_::render(wording, slots);
  if (!text) {
    fmt::print(stderr, "{}: {}\n", args[1], describe(text.error()));
    return 1;
  }
  fmt::print("{}\n", *text);
  return 0;
}
