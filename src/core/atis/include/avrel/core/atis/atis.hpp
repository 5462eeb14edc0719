#pragma once
// The recorded ATIS on its frequency. Once per simulator sample the step
// keeps the nearby ATIS stations fresh, finds the tuned one, prepares the
// likely recordings ahead and starts, refreshes or stops the broadcast the
// plug-in loops. The step never waits: look-ups run on the blocking pool,
// preparations and broadcasts are tasks on the runtime, and they meet in the
// one shared AtisState.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/atc/atis.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/audio/link.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/core/voice/atis_speak.hpp>
#include <avrel/core/voice/voice_settings.hpp>

namespace avrel::ipc {
struct SimState;
}
namespace avrel::audio {
class RadioShared;
}
namespace avrel::session {
class Recorder;
}
namespace avrel::core::runtime {
class BlockingPool;
}
namespace avrel::core::responder {
class AtcResponder;
}

namespace avrel::core::atis {

inline constexpr std::string_view LOG_TARGET = "AvrelCore::atis";
inline constexpr std::uint32_t SAMPLE_RATE = 24'000;
inline constexpr std::size_t SENTENCE_PERMITS = 6;
inline constexpr std::size_t PAUSE_SAMPLES = 8'400;         // 0.35 s between sentences
inline constexpr std::uint64_t LONGEST_RECORDING_MS = 120'000;
inline constexpr std::string_view INSTRUCTIONS =
    "A recorded automatic terminal information broadcast played on a loop: an even, unhurried, constant pace, "
    "neutral and impersonal, no emphasis and no emotion, every number spoken clearly.";

// The source names the logs use, by index.
std::string_view source_name(std::uint8_t source) noexcept;

struct AtisRecording {
  std::string text;
  std::string template_id;
  std::shared_ptr<const std::vector<float>> samples;  // mono, 24,000 Hz
  double information_time = 0.0;                      // simulator time of day of issue
  char letter = 'A';
};

// The voice a recording is said in, from the pipeline's settings.
struct RecordingVoice {
  std::string voice;
  float speech_rate = 1.0F;
  bool radio_effect = true;
};
struct SentenceResult {
  std::vector<float> samples;  // 24,000 Hz, trimmed
  bool from_disk = false;
  bool system_voice = false;
};
// The two lists the EFB holds for an aerodrome: its card's ATIS frequency
// and the OurAirports reference ones.
struct EfbAtisLists {
  std::vector<std::uint32_t> card;
  std::vector<std::uint32_t> reference;
};

// What the ATIS uses of speech and of the EFB; the start-up implements it
// over the voice pipeline and the EFB knowledge, tests with fakes.
class AtisServices {
 public:
  virtual ~AtisServices() = default;
  // The response's text in the pilot's language and region, or the error.
  virtual std::expected<std::string, std::string> render(const atc::ControllerResponse& response) = 0;
  // The voice for the station, the speech rate and the radio-effect flag.
  virtual RecordingVoice voice_for(std::string_view station) = 0;
  virtual std::optional<std::vector<float>> cached_phrase(std::string_view key) = 0;
  virtual void cache_phrase(std::string key, std::span<const float> samples) = 0;
  // One sentence through the speech cache and the voice chain.
  virtual asio::awaitable<std::expected<SentenceResult, std::string>> sentence(std::string text,
                                                                               RecordingVoice voice,
                                                                               std::string instructions) = 0;
  // False without an EFB link: the EFB sources are then empty.
  virtual bool has_efb() const = 0;
  virtual EfbAtisLists efb_frequencies(std::string_view ident) = 0;
};

struct AtisDeps {
  std::shared_ptr<responder::AtcResponder> responder;  // the airport index, the gazetteer, the ATIS report
  std::shared_ptr<AtisServices> services;
  std::shared_ptr<audio::RadioShared> radio;            // the plug-in link and its session counter
  std::shared_ptr<session::Recorder> recorder;          // may be absent
  asio::any_io_executor executor;                       // tasks
  runtime::BlockingPool* blocking = nullptr;            // look-ups and reports; inline when none
  common::Clock* clock = nullptr;                       // system_clock() when none
};

struct Preparation {
  common::Instant started{};
  bool in_progress = false;
};

struct BroadcastState {
  std::vector<atc::TunedEntry> last_tuned;
  std::optional<atc::atis::OnAir> on_air;
  std::optional<atc::atis::Heard> candidate;
  std::optional<common::Instant> candidate_since;
  // The station whose last broadcast ended without going on air.
  std::optional<atc::atis::Heard> released;
  double last_lookup_lat = 0.0;
  double last_lookup_lon = 0.0;
  std::optional<common::Instant> last_lookup;
  std::shared_ptr<const std::vector<atc::AtisStation>> stations;
  // The sphere points of the list in `points_of`, made once per list for the
  // per-sample pass.
  std::shared_ptr<const std::vector<atc::AtisStation>> points_of;
  atc::atis::StationPoints points;
  std::uint64_t generation = 0;
  double simulator_time = 0.0;
  bool lookup_running = false;
};

struct AtisState {
  explicit AtisState(AtisDeps d);

  common::Clock& clock() const noexcept { return *deps.clock; }

  AtisDeps deps;
  Poisonable<BroadcastState> broadcast;
  Poisonable<std::map<std::string, std::vector<std::uint32_t>, std::less<>>> sim_frequencies;
  Poisonable<std::map<std::string, std::uint8_t, std::less<>>> resolved_sources;
  Poisonable<std::map<std::string, AtisRecording, std::less<>>> recordings;
  Poisonable<std::map<std::string, Preparation, std::less<>>> preparations;
  Poisonable<std::map<std::string, std::shared_ptr<SentencePermits>, std::less<>>> preparation_locks;
  // Held across one recording's messages, so that two broadcasts never
  // interleave on the link.
  std::shared_ptr<SentencePermits> sending;
};

std::shared_ptr<AtisState> new_state(AtisDeps deps);

// The per-sample step; synchronous and short.
void on_sample(const std::shared_ptr<AtisState>& state, const ipc::SimState& sample);

// The look-up (blocking): the stations around the position replace the list.
void lookup_task(const std::shared_ptr<AtisState>& state, double lat, double lon);
// The nearby ATIS stations, nearest first.
std::vector<atc::AtisStation> resolve_frequencies(AtisState& state, double lat, double lon);

asio::awaitable<std::optional<AtisRecording>> prepare_recording(std::shared_ptr<AtisState> state, std::string ident);
asio::awaitable<void> prepare_task(std::shared_ptr<AtisState> state, std::string ident);

asio::awaitable<void> broadcast_task(std::shared_ptr<AtisState> state, std::string ident, std::string receiver,
                                     std::uint64_t generation, std::uint64_t session);
// Sends AtisStop, after any recording still being sent.
asio::awaitable<void> stop_task(std::shared_ptr<AtisState> state, audio::PluginSender link);
void release_candidate(AtisState& state, std::uint64_t generation, std::string_view ident, std::string_view receiver);

}  // namespace avrel::core::atis
