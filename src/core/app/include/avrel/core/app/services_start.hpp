#pragma once
// The assembly of the core's long-lived services at start: speech in and
// out, the language models, the phraseology catalog, the session record, the
// responder, the world data, the EFB link, the voice pipeline, the proactive
// traffic, the instructor and the ATIS state, in one fixed order. Each
// subsystem is built through a ServiceFactory, so that tests replace any of
// them and subsystems still to come stand in as fakes that say so.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/common/credentials.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/core/app/environment.hpp>
#include <avrel/core/voice/model_start.hpp>
#include <avrel/core/voice/voice_pipeline.hpp>
#include <avrel/core/link/services.hpp>

namespace avrel::common::http {
class Client;
}
namespace avrel::stt {
class Recogniser;
}
namespace avrel::tts {
class Voice;
}
namespace avrel::phraseology {
class Catalog;
}
namespace avrel::session {
class Recorder;
}
namespace avrel::navdata::gazetteer {
class Gazetteer;
}
namespace avrel::world {
class WeatherStore;
}
namespace avrel::core::responder {
class AtcResponder;
}
namespace avrel::core::atis {
struct AtisState;
}
namespace avrel::core::efb {
struct EfbLink;
}

namespace avrel::core::main {

inline constexpr std::uint64_t SPEECH_CACHE_BUDGET = 67'108'864;
// Seconds of 24,000 Hz 16-bit mono audio that fit in the speech cache.
inline constexpr std::uint64_t SPEECH_CACHE_HOLDS_S = 1398;
inline constexpr std::string_view DEFAULT_DELIVERY =
    "Speak as an air traffic controller on a VHF radio: brisk, level and even, one continuous phrase, at the pace "
    "of someone who says this a hundred times a day. A spelled call sign is one name, not five words. Never add, "
    "drop or reword anything.";

inline constexpr std::string_view kNoOpenAiKey =
    "no OpenAI key — add it in your Orvane EFB (Settings, keys used by AvrelATC); AvrelATC Setup shows which keys "
    "the EFB holds. Recognition and synthesis need it even with a local language model";
inline constexpr std::string_view kNoXplane =
    "could not find the X-Plane installation — set XPLANE_ROOT, or install AvrelCore under Resources/plugins/ "
    "where it can find its own way";

using GazetteerSlot = SetOnce<navdata::gazetteer::Gazetteer>;

// The `instructor` setting, read as the instructor itself reads it.
using ::avrel::copilot::coach::InstructorMode;
using ::avrel::copilot::coach::instructor_mode;
// The `speech_rate` setting as a number; 1.15 when it does not read as one.
double speech_rate(std::string_view setting) noexcept;
// AVREL_DELIVERY when set and valid UTF-8 (even empty), else the default.
std::string delivery_instructions(const Environment& env);

// The session identity every service shares.
struct SessionIdentity {
  std::uint64_t start_ms = 0;
  std::uint64_t seed = 0;
  std::string id;
  bool spanish = false;
  std::string region;
};

// ---- the seams of subsystems the assembly wires but does not own --------------------
// (the controller view and the voice pipeline live with the voice turn)

class ProactiveTraffic {
 public:
  virtual ~ProactiveTraffic() = default;
  // The ambient tick of one simulator sample; never waits.
  virtual void on_sample(const ipc::SimState&) {}
  // A push-to-talk press at the latest simulator time: 20 s of quiet.
  virtual void quiet_after_pilot(double) {}
};
class InstructorService {
 public:
  virtual ~InstructorService() = default;
  // The instructor's step of one simulator sample; never waits for speech.
  virtual void on_sample(const ipc::SimState&) {}
  // A command of the plug-in's panel ("start:<manoeuvre>", "stop").
  virtual void run_command(std::string_view) {}
  // "drill in progress" while a drill runs.
  virtual std::optional<std::string> drill_status() { return std::nullopt; }
  // The pilot's intercom transmission, handled on a worker of its own.
  virtual void hear_intercom(std::vector<float>) {}
  // The pilot keyed COM1: the exchange the instructor held for them ends.
  virtual void end_exchange_on_com1() {}
};

// ---- the factory ---------------------------------------------------------------------

struct StartInputs {
  std::shared_ptr<settings::SettingsStore> settings;
  RadioHandle radio;
  asio::any_io_executor executor;                       // every task is spawned here
  runtime::BlockingPool* blocking = nullptr;            // jobs run inline when none
  std::shared_ptr<const common::credentials::ProviderKeys> keys;
  Environment environment;                              // Environment::process() when its lookup is unset
  common::Clock* clock = nullptr;                       // system_clock() when none
  std::filesystem::path cache_folder;                   // the data folder's "cache" when empty
};

// One operation per subsystem, in the order the assembly calls them. An error
// is the text that stops the assembly.
class ServiceFactory {
 public:
  virtual ~ServiceFactory() = default;
  virtual std::expected<std::shared_ptr<common::http::Client>, std::string> speech_client() = 0;
  virtual std::expected<std::shared_ptr<stt::Recogniser>, std::string> recogniser(
      common::secret::SecretString key, std::optional<std::string> model,
      std::shared_ptr<common::http::Client> client) = 0;
  virtual std::expected<std::shared_ptr<tts::Voice>, std::string> voice(common::secret::SecretString key,
                                                                        std::optional<std::string> model,
                                                                        std::shared_ptr<common::http::Client> client) = 0;
  virtual std::expected<LanguageModels, std::string> language_models(const StartInputs& in,
                                                                     std::shared_ptr<LocalModelList> local) = 0;
  // The whole catalog, or "phraseology corpus at {folder}: {error}" /
  // "no templates found under {folder}".
  virtual std::expected<std::shared_ptr<const phraseology::Catalog>, std::string> catalog(
      const std::filesystem::path& folder) = 0;
  // Starts the gazetteer load; not waited for.
  virtual void start_gazetteer(const StartInputs& in, std::filesystem::path folder,
                               std::shared_ptr<GazetteerSlot> slot) = 0;
  virtual std::shared_ptr<avrel::session::Recorder> recorder(const std::filesystem::path& folder, std::string_view id,
                                                      std::uint64_t keep) = 0;
  virtual void write_session_start(avrel::session::Recorder& recorder, const SessionIdentity& session) = 0;
  virtual std::expected<std::shared_ptr<ControllerView>, std::string> controller(
      const StartInputs& in, const std::filesystem::path& xplane_root, const SessionIdentity& session,
      std::shared_ptr<GazetteerSlot> gazetteer) = 0;
  // Builds the weather store, hands it to the responder and starts the prefetch.
  virtual std::shared_ptr<world::WeatherStore> weather(const StartInputs& in, ControllerView& controller) = 0;
  // None without an EFB account key; with one, the record mirror and the
  // link's connect and interval tasks are set up too.
  virtual std::shared_ptr<efb::EfbLink> efb_link(const StartInputs& in, const SessionIdentity& session,
                                                 avrel::session::Recorder& recorder, ControllerView& controller) = 0;
  virtual std::shared_ptr<VoicePipeline> pipeline(const StartInputs& in, PipelineParts parts,
                                                  PipelineConfig config) = 0;
  // Real traffic, density and airspace clients and the proactive state.
  virtual std::shared_ptr<ProactiveTraffic> proactive(const StartInputs& in, const SessionIdentity& session,
                                                      ControllerView& controller, VoicePipeline& pipeline,
                                                      const std::shared_ptr<efb::EfbLink>& link) = 0;
  // The number of manoeuvres, or the stopping text
  // ("instructor callouts at …" / "instructor manoeuvres at …").
  virtual std::expected<std::size_t, std::string> instructor_knowledge(const std::filesystem::path& folder,
                                                                       bool spanish) = 0;
  virtual std::shared_ptr<InstructorService> instructor(const StartInputs& in, InstructorMode mode,
                                                        const SessionIdentity& session, ControllerView& controller,
                                                        VoicePipeline& pipeline, ProactiveTraffic& proactive,
                                                        const std::shared_ptr<world::WeatherStore>& weather,
                                                        const std::shared_ptr<efb::EfbLink>& link,
                                                        std::shared_ptr<GazetteerSlot> gazetteer) = 0;
  // The local-model standby check and the system voice.
  virtual void start_standby_checks(const StartInputs& in, VoicePipeline& pipeline, const SessionIdentity& session) = 0;
  // The ATIS state the sample worker steps; none leaves the ATIS silent.
  virtual std::shared_ptr<atis::AtisState> atis(const StartInputs& in, ControllerView& controller,
                                                VoicePipeline& pipeline, std::shared_ptr<GazetteerSlot> gazetteer,
                                                const std::shared_ptr<efb::EfbLink>& link,
                                                std::shared_ptr<avrel::session::Recorder> recorder) = 0;
};

// The real subsystems, as the running core assembles them.
ServiceFactory& default_service_factory();

// ---- the result ------------------------------------------------------------------------

struct AssembledServices {
  std::shared_ptr<VoicePipeline> pipeline;
  std::shared_ptr<ControllerView> controller;
  std::shared_ptr<avrel::session::Recorder> recorder;
  std::shared_ptr<ProactiveTraffic> proactive;
  std::shared_ptr<InstructorService> instructor;
  std::shared_ptr<world::WeatherStore> weather;
  RadioHandle radio;
  std::shared_ptr<LocalModelList> local_models;
  std::shared_ptr<atis::AtisState> atis;
  std::shared_ptr<efb::EfbLink> efb_link;

  LanguageModels models;
  // Chooses the models again from the current settings (a setting change).
  std::function<std::expected<LanguageModels, std::string>()> choose_models;
  std::shared_ptr<GazetteerSlot> gazetteer;
  SessionIdentity session;
  std::shared_ptr<settings::SettingsStore> settings;
  // When the assembly's own warm-up started (Unix ms): the first press after
  // it does not warm up again.
  std::uint64_t warmed_up_at_ms = 0;
};

// The 31 steps; the failure is the one sentence that stopped them. Blocking:
// runs on the blocking-work pool.
std::expected<std::shared_ptr<AssembledServices>, std::string> start_services(const StartInputs& in,
                                                                           ServiceFactory& factory);

// The services as the session and the status use them.
std::shared_ptr<CoreServices> core_services(std::shared_ptr<AssembledServices> assembled);

// Runs the assembly once, logs "voice pipeline ready" (and fills the slot,
// whose first value stays) or "voice pipeline unavailable — …" with the
// reason, then publishes the core status. True on success.
bool start_services_job(const StartInputs& in, ServiceFactory& factory, ServicesSlot& slot,
                        CoreProcess& proc = process());

}  // namespace avrel::core::main
