#pragma once
// The voice turn behind the services: the speaking pipeline, the turn
// pipeline over the controller, and the context every radio turn shares;
// each released transmission becomes one standby-ruled turn task. The seams
// the assembly wires it through (the controller's view, the pipeline's parts
// and configuration) are declared here, with the voice turn that uses them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/core/link/services.hpp>

namespace avrel::stt {
class Recogniser;
}
namespace avrel::tts {
class Voice;
}
namespace avrel::llm {
class LanguageModel;
}
namespace avrel::phraseology {
class Catalog;
}
namespace avrel::session {
class Recorder;
}
namespace avrel::core {
struct TurnPipeline;
struct TurnContext;
}
namespace avrel::core::runtime {
class BlockingPool;
}
namespace avrel::core::responder {
class AtcResponder;
}

namespace avrel::core::main {

inline constexpr double DEFAULT_SPEECH_RATE = 1.15;

// What the responder shows the session and the status.
class ControllerView {
 public:
  virtual ~ControllerView() = default;
  virtual std::shared_ptr<responder::AtcResponder> responder() const = 0;
  virtual std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const = 0;
  virtual std::string station_on_com1() const = 0;
};

struct PipelineConfig {
  std::string region;
  std::string voice;
  bool spanish = false;
  std::string delivery;
  double speech_rate = DEFAULT_SPEECH_RATE;
  std::uint64_t seed = 0;
};

struct PipelineParts {
  std::shared_ptr<stt::Recogniser> recogniser;
  std::shared_ptr<llm::LanguageModel> controller_model;
  std::shared_ptr<tts::Voice> voice;
  std::shared_ptr<ControllerView> controller;
  std::shared_ptr<const phraseology::Catalog> catalog;
  std::shared_ptr<avrel::session::Recorder> recorder;
};

// The voice turn: transcription, understanding, the answer and its speech.
// This is the seam where the turn pipeline plugs in.
class VoicePipeline {
 public:
  virtual ~VoicePipeline() = default;
  // The local model the retries alternate with; the first one given stays.
  virtual void set_standby_model(std::shared_ptr<llm::LanguageModel> model) = 0;
  // The instructor's own model (none: the controller's); a later one replaces it.
  virtual void set_instructor_model(std::shared_ptr<llm::LanguageModel> model) = 0;
  virtual void set_speech_cache(std::filesystem::path folder, std::uint64_t budget) = 0;
  // Runs the pipeline's warm-up once, as a task.
  virtual void start_warm_up() = 0;
  // The turn of one radio transmission; not awaited.
  virtual void start_turn(TurnRequest request) = 0;
  virtual void set_model(std::shared_ptr<llm::LanguageModel> model) = 0;
  // The voice spoken while the network voice is out; the first one given stays.
  virtual void set_system_voice(std::shared_ptr<tts::Voice>) {}
  // The pipeline's region as configured ("auto", "_base" or a two-letter code).
  virtual std::string region() const { return {}; }
  // The press counter of the channel, which tells a late answer that the
  // pilot has keyed again since.
  virtual void count_press(ipc::PttChannel) {}
  // Radio turns started in this run.
  virtual std::uint64_t turn_count() const { return 0; }
  // A voice, speech-rate or radio-effect setting applied in flight; false
  // when the key is none of them.
  virtual bool apply_voice_setting(SettingKey, std::string_view) { return false; }
  // The turn pipeline the ATIS speaks through; none for a pipeline without one.
  virtual std::shared_ptr<TurnPipeline> turn_pipeline() const { return nullptr; }
  // The context every turn shares (its proactive state is the loop's); none
  // for a pipeline without turns.
  virtual std::shared_ptr<TurnContext> turn_context() const { return nullptr; }
};

// What the voice pipeline takes from the start-up's inputs.
struct VoiceInputs {
  std::shared_ptr<settings::SettingsStore> settings;
  RadioHandle radio;
  asio::any_io_executor executor;  // every task is spawned here
  common::Clock* clock = nullptr;  // system_clock() when none
  runtime::BlockingPool* blocking = nullptr;  // the runtime's pool for blocking work, if any
};

// Starts the radio player on the inputs' executor when it is not running yet.
std::shared_ptr<VoicePipeline> make_voice_pipeline(const VoiceInputs& in, PipelineParts parts, PipelineConfig config);

}  // namespace avrel::core::main
