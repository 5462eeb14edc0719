// The two developer tools over the library: phrase-words answers one line per
// input line, and phrase-render prints the sentence of a shipped template.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/linux_peer.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// A status of -1 means that the command could not be started or did not exit normally.
struct Output {
  int status;
  std::string text;
};

// Runs a command through a pipe and collects its output until the end. Error output is included
// only when the command itself redirects it with 2>&1.
Output run(const std::string& command) {
  Output out{-1, {}};
  std::FILE* pipe = avrel::test::open_peer(command);
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  // The pipe is closed only after reading to the end, so the tool can write everything it has
  // before its status is taken.
  const int status = avrel::test::close_peer(pipe);
#ifndef _WIN32
  // Elsewhere than on Windows the status is an encoded wait result; the exit code is valid only
  // after a normal exit, so a tool ended by a signal gives -1.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  out.status = status;
#endif
  return out;
}

TEST(PhraseWords, OneAnswerPerLine) {
  AVREL_NEEDS_LINUX_PEER("sh, the shell that feeds phrase-words");
  const fs::path tool = AVREL_PHRASE_WORDS;
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "phrase-words is not built";
  // A line holds function, language, region and input, parted by tabs, with "*" where a field does
  // not apply; "|" separates the arguments within the input. Only the first three tabs divide
  // fields, so the tab in "taxiway A\tthen B" survives into the answer. An error is an answer like
  // any other, and an empty phrase still takes up a line.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"number::frequency\tes\t*\t118500", "uno uno ocho decimal cinco"},
      {"number::frequency\ten\t*\t118500|point", "one one eight point five"},
      {"number::wind\ten\t*\t0|15|25", "wind three six zero degrees one five knots, gusting two five knots"},
      {"number::designator_words\tes\tar\t120", "ciento veinte"},
      {"number::spanish_cardinal\t*\t*\t1000", "error: there are no cardinal words from 1000 up"},
      {"number::squawk\ten\t*\t70000", "error: 70000 is not a whole number from 0 to 65535"},
      {"operators::spoken_callsign\tes\t*\tKLM1234", "KLM uno dos tres cuatro"},
      {"operators::split_airline_callsign\t*\t*\tAAL1234AB", "AAL|1234AB"},
      {"operators::split_airline_callsign\t*\t*\tAAL12345", "error: the text is not an airline callsign"},
      {"operators::classify_callsign\t*\t*\tReach 12", "Military"},
      {"alphabet::spoken_procedure_name\ten\t*\tROSA2B|DOKAM|ROSAR", "Rosar Two Bravo"},
      {"spoken::speakable_text\ten\t*\ttaxiway A\tthen B", "taxiway Alfa\tthen Bravo"},
      {"phraseology::station_name\tes\tpe\tground", "Superficie"},
      {"phraseology::station_name\tes\t*\tground", "error: phraseology::station_name needs a region"},
      {"phraseology::departure\tes\t*\tx", "error: no function named phraseology::departure"},
      {"phraseology::cloud_layer_phrase\ten\t*\tbroken||CB", ""},
      {"phraseology::weather_group_phrase\tes\t*\t-SHRA", "chubascos de lluvia débil"},
      {"phraseology::surface_word\tfr\t*\t", "error: phraseology::surface_word needs the language en or es, not fr"},
      {"phraseology::region_for_airport\t*\t*\t saez ", "ar"},
      {"just one field", "error: expected function<TAB>lang<TAB>region<TAB>input"},
  };
  const avrel::test::TempDir scratch("phrase-words");
  const fs::path input = scratch.path() / "input.tsv";
  std::string expected;
  {
    // The inner block closes the stream, so the file is completely written before the tool opens
    // it.
    std::ofstream f(input, std::ios::binary);
    for (const auto& [line, answer] : lines) {
      // Lines end in CR LF but answers are expected with LF alone, so the tool has to drop the CR
      // before it reads the input field. Binary mode keeps these bytes as written on every
      // platform.
      f << line << "\r\n";
      expected += answer + "\n";
    }
  }
  const Output out = run(tool.string() + " < " + input.string());
  // Bad input lines do not make the run fail: the status stays 0 although several answers are
  // errors.
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, expected);
}

TEST(PhraseRender, RendersAShippedTemplate) {
  AVREL_NEEDS_LINUX_PEER("sh, the shell that quotes phrase-render's arguments");
  const fs::path tool = AVREL_PHRASE_RENDER;
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "phrase-render is not built";
  const std::string corpus = AVREL_PHRASE_SEED;
  // The arguments are corpus, id, language and region, then the slots as name=value. The quotes
  // keep a value with spaces in one argument.
  Output ok = run(tool.string() + " " + corpus +
                  " say-again es ar 'callsign=Lima Victor Alfa Bravo Charlie' 'element=pista' 2>&1");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.text, "Lima Victor Alfa Bravo Charlie, repita pista, por favor.\n");
  Output missing = run(tool.string() + " " + corpus + " say-again en us 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.text, "say-again: the template needs a value for {callsign} and none was supplied\n");
  Output unknown = run(tool.string() + " " + corpus + " no-such-id en _base 2>&1");
  EXPECT_EQ(unknown.status, 1);
  // The message names the region asked for and then the fallback, hence _base twice.
  EXPECT_EQ(unknown.text, "no template no-such-id for language en in region _base or _base.\n");
}

}  // namespace
