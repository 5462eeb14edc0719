// Feeds arbitrary bytes to the transcript normaliser as a recogniser's text.
// The first byte picks the language and which vocabulary sets are filled; the
// rest is the transcript. The result must be well-formed whatever comes in.

#include <avrel/stt/normalise.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::stt;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Vocabulary vocabulary;
  if ((mode & 2) != 0) vocabulary.runways = {"09", "09L", "27", "27R", "4"};
  if ((mode & 4) != 0) vocabulary.taxiways = {"A", "A1", "B", "K2"};
  if ((mode & 8) != 0) vocabulary.frequencies_khz = {118100, 118150, 121500, 399999, 4294967295u};
  if ((mode & 16) != 0) vocabulary.callsign = std::string(text.substr(0, 16));
  const Language language = (mode & 1) != 0 ? Language::Spanish : Language::English;

  const NormalisedTranscript r = normalise::normalise_transcript(text, language, vocabulary);
  // Words separated by exactly one blank, none at either end.
  if (!r.text.empty() && (r.text.front() == ' ' || r.text.back() == ' ')) std::abort();
  if (r.text.find("  ") != std::string::npos) std::abort();
  // A pure function: the same input gives the same result.
  const NormalisedTranscript again = normalise::normalise_transcript(text, language, vocabulary);
  if (again.text != r.text || again.corrections != r.corrections || again.unresolved != r.unresolved) std::abort();

  (void)normalise::facility_of_word(text);
  const auto hints = normalise::vocabulary_hints(vocabulary);
  if (hints.size() < 31) std::abort();
  return 0;
}
