// transcript-normalise: reads transcripts, one per line, from standard input
// and prints each normalised, with its corrections and unresolved words, as
// one JSON object per line.
//
//   transcript-normalise --lang en|es [--runway 27L]... [--taxiway A1]... [--frequency 118500]...

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <avrel/common/json/writer.hpp>
#include <avrel/stt/normalise.hpp>
#include <avrel/platform/environment.hpp>
#include <cstddef>
#include <vector>

namespace {

int usage() {
  std::fputs(
      "usage: transcript-normalise --lang en|es [--runway DESIGNATOR]... [--taxiway NAME]... "
      "[--frequency KHZ]...\n",
      stderr);
  return 2;
}

}  // namespace

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  using namespace avrel;
  std::optional<stt::Language> language;
  stt::Vocabulary vocabulary;
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string_view value = argv[++i];
    if (arg == "--lang") {
      if (value == "en") {
        language = stt::Language::English;
      } else if (value == "es") {
        language = stt::Language::Spanish;
      } else {
        return usage();
      }
    } else if (arg == "--runway") {
      vocabulary.runways.emplace(value);
    } else if (arg == "--taxiway") {
      vocabulary.taxiways.emplace(value);
    } else if (arg == "--frequency") {
      std::uint32_t khz = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), khz);
      if (ec != std::errc{} || end != value.data() + value.size()) return usage();
      vocabulary.frequencies_khz.insert(khz);
    } else {
      return usage();
    }
  }
  if (!language) return usage();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto result = stt::normalise::normalise_transcript(line, *language, vocabulary);
    common::json::Writer w;
    w.begin_object();
    w.key("heard");
    w.string(line);
    w.key("text");
    w.string(result.text);
    w.key("corrections");
    w.begin_array();
    for (const auto& c : result.corrections) {
      w.begin_object();
      w.key("from");
      w.string(c.from);
      w.key("to");
      w.string(c.to);
      w.key("kind");
      w.string(stt::correction_kind_name(c.kind));
      w.end_object();
    }
    w.end_array();
    w.key("unresolved");
    w.begin_array();
    for (const auto& u : result.unresolved) w.string(u);
    w.end_array();
    w.end_object();
    std::cout << w.text() << '\n';
  }
  return 0;
}
