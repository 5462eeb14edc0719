/*
 * Turns one recording of pilot speech into a transcript, a verdict of silence or a failure. The
 * coroutine gathers hint words, cuts the recording to the range worth uploading, then awaits the
 * recogniser through the shared retry loop. A failed or blank result is passed to the record
 * callback, if one is set, before it is returned; a transcript with words goes back to the caller
 * without a record being written here. Clock and retry counter come from the services when given,
 * otherwise from process-wide defaults.
 */
#include <avrel/audio/recognise.hpp>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/resilience.hpp>
#include <avrel/common/log.hpp>
#include <avrel/stt/normalise.hpp>
#include <fmt/format.h>

namespace avrel::audio::pipeline {
namespace {

constexpr std::string_view LOG_TARGET = "AvrelCore::pipeline";

// White space at either end, as Unicode defines it for the characters a
// transcript may carry (ASCII, NEL, NBSP, the general punctuation spaces,
// line and paragraph separators, ideographic space).
std::string_view trim_white(std::string_view s) {
  // Gives the byte length of the space starting at i or, going backwards, ending just before i; 0
  // means no space there. Forwards i must be below the size, backwards above 0, since one byte is
  // read before the table is tried. For "hi" followed by a two-byte NBSP, the backward call at 4
  // returns 2, so the end moves to 2.
  const auto space_at = [&](std::size_t i, bool backwards) -> std::size_t {
    static constexpr std::string_view spaces[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    const unsigned char c = static_cast<unsigned char>(backwards ? s[i - 1] : s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      return 1;
    }
    for (std::string_view sp : spaces) {
      if (backwards ? s.substr(0, i).ends_with(sp) : s.substr(i).starts_with(sp)) {
        return sp.size();
      }
    }
    return 0;
  };
  std::size_t from = 0;
  while (from < s.size()) {
    const std::size_t n = space_at(from, false);
    if (n == 0) {
      break;
    }
    from += n;
  }
  std::size_t to = s.size();
  // Stopping at from matters for text that is all white: from has then reached the end, the loop
  // does not run and the result is empty.
  while (to > from) {
    const std::size_t n = space_at(to, true);
    if (n == 0) {
      break;
    }
    to -= n;
  }
  return s.substr(from, to - from);
}

}  // namespace

// Every language other than Spanish gets the English list. The lists are built once and live until
// the process ends, so the returned reference stays valid.
const std::vector<std::string_view>& fixed_vocabulary(stt::Language language) {
  static const std::vector<std::string_view> english = {
      "taxi", "holding point", "runway vacated", "cross runway", "hold short", "apron", "pushback", "start-up",
      "de-icing", "flight plan", "alternate", "endurance", "touch and go", "go around", "downwind", "base",
      "final", "traffic in sight", "negative contact", "control zone", "special VFR", "minimum fuel", "PAN PAN",
      "MAYDAY", "priority", "parachute activity", "restricted area", "QNH", "squawk", "radial", "DME", "ILS",
      "RNAV", "VOR", "approach", "report", "turbulence", "wind shear", "birds"};
  static const std::vector<std::string_view> spanish = {
      "rodaje", "punto de espera", "pista libre", "cruzar pista", "mantenga fuera de pista", "plataforma",
      "pushback", "puesta en marcha", "deshielo", "plan de vuelo", "alternativa", "autonomía", "toque y motor",
      "ida al aire", "motor y al aire", "tramo a favor del viento", "básico", "final", "tránsito a la vista",
      "negativo contacto", "zona de control", "VFR especial", "combustible mínimo", "PAN PAN", "MAYDAY",
      "prioridad", "actividad paracaidista", "zona restringida", "QNH", "transpondedor", "radial", "DME", "ILS",
      "RNAV", "VOR", "aproximación", "notifique", "turbulencia", "cizalladura", "aves"};
  return language == stt::Language::Spanish ? spanish : english;
}

// The words from the vocabulary come first and the fixed ones after them; duplicates between the
// two are not removed. The fixed words are copied into strings the result owns.
std::vector<std::string> recognition_hints(const stt::Vocabulary& vocabulary, stt::Language language) {
  std::vector<std::string> hints = stt::normalise::vocabulary_hints(vocabulary);
  for (std::string_view word : fixed_vocabulary(language)) {
    hints.emplace_back(word);
  }
  return hints;
}

// Both parameters are held by reference or view across the co_await, so the caller must keep the
// services and the samples alive until the coroutine finishes.
asio::awaitable<RecognitionOutcome> recognise(const RecognitionServices& services, std::span<const float> samples) {
  Clock& clock = services.clock != nullptr ? *services.clock : system_clock();
  std::atomic<std::uint32_t>& retries = services.retries != nullptr ? *services.retries : resilience::retries();
  const Instant start = clock.now();

  std::optional<stt::Vocabulary> vocabulary;
  if (services.responder_vocabulary) {
    vocabulary = services.responder_vocabulary();
  }
  stt::RecognitionRequest request;
  request.hints = recognition_hints(vocabulary ? *vocabulary : services.default_vocabulary, services.language);

  // The range counts samples from the start of the untrimmed recording, and Heard hands it on so
  // the caller can find the speech there. The subspan is a view, not a copy.
  const SampleRange range = vad::trim_for_upload(samples);
  const auto trimmed = samples.subspan(range.start, range.length);
  if (trimmed.size() < samples.size()) {
    common::logging::debug(LOG_TARGET, "trimmed silence before upload",
                           {{"from_ms", static_cast<std::uint32_t>(samples.size() * 1000 / 16'000)},
                            {"to_ms", static_cast<std::uint32_t>(trimmed.size() * 1000 / 16'000)},
                            {"channel", "pilot"}});
  }

  // Taken after trimming, so recognition_ms covers the retry loop with all its attempts, while a
  // failure reports the time since start.
  const Instant recognition_start = clock.now();
  activity::post_owned("pilot", fmt::format("recognising {:.1f}s of speech", static_cast<double>(trimmed.size()) / 16'000.0));

  auto transcript = co_await resilience::retry(
      "recognition", resilience::RECOGNITION_POLICY, retries, clock,
      [&]() -> asio::awaitable<std::expected<std::string, stt::RecognitionError>> {
        // Each attempt sends the same trimmed samples and the same request, so neither may be
        // moved from inside the lambda.
        auto r = co_await services.recogniser->transcribe(trimmed, request);
        if (!r) {
          co_return std::unexpected(r.error());
        }
        co_return std::move(r->text);
      });
  const std::uint32_t recognition_ms = whole_ms32(clock.now() - recognition_start);

  if (!transcript) {
    const RetryFailure& failure = transcript.error();
    // One attempt reads "(after 1 attempt)", three read "(after 3 attempts)". The record takes a
    // copy of the message because the outcome moves it away afterwards.
    std::string message = fmt::format("{} (after {} attempt{})", failure.last_error, failure.attempts,
                                      failure.attempts == 1 ? "" : "s");
    if (services.write_record) {
      services.write_record(RecognitionRecord{"error", clock.unix_ms(), "recognition", message, {}});
    }
    co_return RecognitionFailed{"recognition", std::move(message), whole_ms32(clock.now() - start)};
  }
  // White space alone counts as silence. The trimmed view is used just for this test; Heard
  // carries the transcript with its white space intact.
  if (trim_white(*transcript).empty()) {
    if (services.write_record) {
      services.write_record(RecognitionRecord{"silence", clock.unix_ms(), {}, {}, "nothing was said"});
    }
    co_return RecognisedSilent{recognition_ms};
  }
  co_return Heard{std::move(*transcript), range, start, recognition_ms};
}

}  // namespace avrel::audio::pipeline
