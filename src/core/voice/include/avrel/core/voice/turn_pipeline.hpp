#pragma once
// What one radio transmission's turn shares with every other turn: the
// speaking pipeline, the controller it asks, the phrase catalog, the session
// record, the variant draws, the say-again memory and the answer the pilot
// never heard; and what understanding hands back to the turn.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <avrel/atc/common.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/audio/radio.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/stt/vocabulary.hpp>

namespace avrel::stt {
class Recogniser;
}
namespace avrel::phraseology {
class Catalog;
}
namespace avrel::session {
class Recorder;
}
namespace avrel::core::responder {
class Responder;
}

namespace avrel::core {

// Nine figures in whole milliseconds, each saturated at 4,294,967,295.
struct TurnTimings {
  std::uint32_t recognition_ms = 0;
  std::uint32_t normalise_ms = 0;
  std::uint32_t classify_ms = 0;
  std::uint32_t render_ms = 0;
  std::uint32_t synthesis_ms = 0;
  std::uint32_t first_byte_ms = 0;
  std::uint32_t first_audio_ms = 0;
  std::uint32_t radio_ms = 0;
  std::uint32_t total_ms = 0;
  friend bool operator==(const TurnTimings&, const TurnTimings&) = default;
};

// What the pilot waited for: recognition, normalising, classifying,
// rendering and the first audio, added in 32 bits with wrap-around.
constexpr std::uint32_t perceived_ms(const TurnTimings& t) noexcept {
  return static_cast<std::uint32_t>(t.recognition_ms + t.normalise_ms + t.classify_ms + t.render_ms +
                                    t.first_audio_ms);
}

// The receiver of a streamed answer's later pieces, taken at most once.
class StreamSlot {
 public:
  StreamSlot() = default;
  explicit StreamSlot(std::shared_ptr<audio::PieceQueue> pieces) : pieces_(std::move(pieces)) {}
  // The receiver; empty for every taker after the first.
  std::shared_ptr<audio::PieceQueue> take() {
    std::lock_guard lock(m_);
    return std::exchange(pieces_, nullptr);
  }

 private:
  std::mutex m_;
  std::shared_ptr<audio::PieceQueue> pieces_;
};

namespace turn {

struct Answer {
  std::string said;
  std::vector<float> samples;  // 24,000 Hz mono; only the first piece when streamed
  std::shared_ptr<StreamSlot> more;  // none for a whole answer
  std::string template_id;
  atc::TextMap slots;
  // The controller's answer as decided (its station, read-back items and
  // follow-on), for the follow-up of an instruction; none when not known.
  std::optional<atc::ControllerResponse> decision;
  TurnTimings timings;
  bool fast_path = false;
};

struct Silent {
  std::uint32_t recognition_ms = 0;
};

struct Failed {
  std::string stage;    // "recognition", "render", "synthesis", ...
  std::string message;  // one English sentence
  std::uint64_t total_ms = 0;
};

}  // namespace turn

using TurnAnswer = std::variant<turn::Answer, turn::Silent, turn::Failed>;

// "speak", "silent" or "failed".
constexpr std::string_view outcome_text(const TurnAnswer& a) noexcept {
  return a.index() == 0 ? "speak" : a.index() == 1 ? "silent" : "failed";
}

// The transmission that was not understood, remembered for a minute so the
// next one gets a second attempt instead of a second say-again.
class SayAgainMemory {
 public:
  struct Armed {
    audio::Instant at{};
    std::optional<std::string> guess;  // an intent kind name the model guessed
  };

  // None: a first failure (the memory is armed with now and the guess). A
  // value: a second attempt within 60 s, with the guess to use (the new one,
  // else the remembered one, possibly none); the memory is emptied.
  std::optional<std::optional<std::string>> second_attempt(std::optional<std::string> guess, audio::Instant now);
  void forget();
  Poisonable<std::optional<Armed>>& state() noexcept { return state_; }

 private:
  Poisonable<std::optional<Armed>> state_;
};

// The shared pipeline of every turn, built once at start.
struct TurnPipeline {
  std::shared_ptr<Pipeline> voice;  // synthesis, voices, caches, language models, style, language
  std::shared_ptr<stt::Recogniser> recogniser;
  std::shared_ptr<responder::Responder> responder;
  std::shared_ptr<const phraseology::Catalog> catalog;
  std::shared_ptr<avrel::session::Recorder> recorder;  // none: nothing is recorded
  std::string default_region = "_base";         // the region setting
  stt::Vocabulary default_vocabulary;
  VariantDraws draws;  // seeded with the session seed
  SayAgainMemory say_again;
  UnheardAnswer unheard;

  explicit TurnPipeline(std::uint64_t seed = 0) : draws(seed) {}
  TurnPipeline(const TurnPipeline&) = delete;
  TurnPipeline& operator=(const TurnPipeline&) = delete;
};

}  // namespace avrel::core
