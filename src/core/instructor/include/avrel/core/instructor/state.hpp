#pragma once
// The virtual instructor's one shared record per run: its view of the
// aircraft and the surroundings, its coaching state, the small parts the
// per-sample step and the commands keep, and the handles it speaks and
// fetches through. Each part has its own lock; whenever the view and the
// coach are both held, the view is taken first; no lock is held while
// speaking, synthesising or calling an outside service.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/instructor.hpp>
#include <avrel/copilot/picture_facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/core/responder/instructor.hpp>
#include <avrel/core/voice/voice_settings.hpp>
#include <avrel/efb/records_aircraft.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/world/records.hpp>

namespace avrel::session {
class Recorder;
}
namespace avrel::world {
class WeatherStore;
class RealWinds;
namespace windsaloft {
class WindyClient;
}
namespace reference {
class ReferenceClient;
}
}  // namespace avrel::world
namespace avrel::core {
struct TurnPipeline;
}
namespace avrel::core::responder {
class AtcResponder;
}
namespace avrel::core::takeoff {
struct FleetList;
}
namespace avrel::core::runtime {
class BlockingPool;
}
namespace avrel::core::efb {
struct EfbLink;
}
namespace avrel::core::efb_messages {
struct EfbInbox;
}
namespace avrel::core::efb_ground_school {
struct GroundSchoolState;
}

namespace avrel::core::instructor {

class EfbMessageControl;

// A transit run hearing the pilot's intercom words: true when the run took
// them as a report of its manoeuvre step.
class TransitReports {
 public:
  virtual ~TransitReports() = default;
  virtual bool hear_intercom(std::string_view transcript) = 0;
  // The armed run's departure and destination, for the radio directory;
  // none while no run is armed.
  virtual std::optional<std::vector<std::string>> run_aerodromes() = 0;
  // The running run's progress as the question's facts tell it; none while
  // no run is being flown.
  virtual std::optional<copilot::facts::TransitFact> current_step() = 0;
};

inline constexpr std::string_view LOG_TARGET = "AvrelCore::instructor";
inline constexpr std::string_view SPEAKER = "instructor";

using copilot::coach::InstructorMode;
// The `instructor_coaching` setting: the coach's own reading of it, one
// enumeration for the state and the drills.
using CoachingLevel = copilot::coach::CoachingStyle;

InstructorMode mode_of(std::string_view setting) noexcept;
CoachingLevel coaching_level_of(std::string_view setting) noexcept;

// AVREL_MEMORY_FILE as it stands when given, else Documents/AvrelATC's
// "instructor-memory.txt".
std::filesystem::path memory_file_path(const std::optional<std::string>& from_environment);

// The text with white space runs made single spaces, cut to `max` characters
// with "…" at a word end past its middle.
std::string shorten_text(std::string_view text, std::size_t max);
// The spoken fuel grade: the known names, else the text shortened to 12.
std::string fuel_grade_spoken(std::string_view text);

// The Windy point forecast the instructor holds, with its request marks.
struct WindyHolder {
  struct Held {
    double stored_unix_s = 0.0;
    std::vector<world::Level> levels;
    std::string model;
  };
  struct Requests {
    std::optional<std::uint64_t> last_request_unix_s;
    std::optional<std::string> last_error;
  };
  Poisonable<std::optional<Held>> forecast;
  Poisonable<Requests> requests;
  std::atomic<bool> in_flight{false};
};

// The latest sample, the picture, and the clock every sample-time rule reads.
struct ViewPart {
  std::optional<copilot::coach::CoachSample> sample;
  copilot::facts::CoachContext context;
  copilot::coach::SampleClock clock;
  // Where the aircraft and the simulator's traffic were at the last picture,
  // for a real-traffic list taken again when a question is asked.
  std::optional<copilot::instructor::TrafficView> traffic_view;
  // The aerodromes and radio aids around, kept until the aircraft has moved
  // about a mile (each refresh still answers as a fresh search).
  navdata::NearestAerodromes aerodromes_around;
  navdata::NearbyNavaids navaids_around;
  // What the aerodromes' records and positions give that does not move with
  // the aircraft, kept while they read the same.
  copilot::facts::KeptAerodromeRecords aerodrome_records;
  std::vector<navdata::BearingPoint> aerodrome_points;
  // The aerodromes a refresh found, their room kept for the next one (the
  // first of them hold this refresh's answer; which came from a record).
  std::vector<copilot::facts::CoachAerodrome> aerodromes_found;
  std::vector<bool> aerodromes_from_record;
  // The aircraft type and its knowledge tier as last looked up.
  std::optional<std::pair<std::string, copilot::facts::TypeKnowledgeTier>> type_tier;
  // The pilot's callsign as last spoken, worked out again only when the
  // callsign or the language changes.
  phraseology::operators::KeptSpokenCallsign spoken_callsign;
};

struct CoachPart {
  copilot::coach::CoachState state;  // its mode and style follow the settings every sample
};

struct ClearancePart {
  std::optional<double> altitude_ft;
  std::optional<std::string> sid;
  // The controller's open procedures as last read: only a new or changed one
  // is read again, so the latest instruction holds and a landing's clearing
  // is not undone by the last flight's clearance.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> seen;
};

struct AircraftIds {
  std::string tail_number;
  std::string icao_type;
  bool engines_known = false;
  std::int32_t engine_count = 0;
};

struct StatsMarks {
  std::size_t takeoffs = 0;
  std::size_t landings = 0;
};

// The outside traffic services' latest picture, when there is one.
struct TrafficPicture {
  common::Instant taken_at{};
  std::vector<copilot::instructor::TrafficReport> reports;
};
using TrafficPictureSource = std::function<std::optional<TrafficPicture>()>;

// One transmission heard lately on the frequency: its kind and its words.
struct OverheardTransmission {
  std::string kind;
  std::string text;
  common::Instant heard_at{};
};
// The log of what was heard lately, oldest first, copied under its own lock.
using OverheardLog = std::function<std::vector<OverheardTransmission>()>;

// What the speech of a line hands the radio; the radio itself by default.
using IntercomSink = std::function<void(audio::Transmission)>;

struct InstructorDeps {
  copilot::coach::CoachState coach;
  std::shared_ptr<responder::AtcResponder> responder;
  std::shared_ptr<TurnPipeline> pipeline;  // synthesis; none: nothing is said
  std::optional<audio::RadioHandle> radio;
  IntercomSink intercom;  // replaces the radio's enqueue when set
  std::shared_ptr<::avrel::session::Recorder> recorder;
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<world::WeatherStore> weather;
  bool spanish = false;
  std::shared_ptr<world::windsaloft::WindyClient> windy;
  std::shared_ptr<world::reference::ReferenceClient> search;
  asio::any_io_executor executor;
  std::filesystem::path memory_file;
  // Monotonic time and the wall clock (the system's when none).
  common::Clock* clock = nullptr;
  TrafficPictureSource real_traffic;  // none: the picture lists no real traffic
  OverheardLog overheard;             // none: nothing heard is told
  // Where intercom transmissions are handled (a thread of their own when none).
  runtime::BlockingPool* blocking = nullptr;
  // The intercom's language model in place of the pipeline's (the replay's).
  std::shared_ptr<llm::LanguageModel> model;
};

class InstructorState final : public responder::Instructor, public std::enable_shared_from_this<InstructorState> {
 public:
  explicit InstructorState(InstructorDeps deps);

  // The phrase speaker the controller's wind check calls.
  void speak_phrase(std::string_view key, const responder::PhraseSlots& slots) override;

  // Fixed at construction.
  const std::filesystem::path memory_file;
  const bool spanish;
  const std::shared_ptr<responder::AtcResponder> responder;
  const std::shared_ptr<TurnPipeline> pipeline;
  const std::optional<audio::RadioHandle> radio;
  const IntercomSink intercom;
  const std::shared_ptr<::avrel::session::Recorder> recorder;
  const std::shared_ptr<settings::SettingsStore> settings;
  const std::shared_ptr<world::WeatherStore> weather;
  const std::shared_ptr<world::windsaloft::WindyClient> windy;
  const std::shared_ptr<world::reference::ReferenceClient> search;
  const asio::any_io_executor executor;
  common::Clock& clock;
  const TrafficPictureSource real_traffic_picture;
  const OverheardLog overheard;
  const std::shared_ptr<WindyHolder> windy_holder = std::make_shared<WindyHolder>();
  std::shared_ptr<std::atomic<std::uint64_t>> speech_generation = std::make_shared<std::atomic<std::uint64_t>>(0);

  // Lock-guarded parts.
  Poisonable<CoachPart> coach;
  Poisonable<ViewPart> view;
  Poisonable<std::optional<copilot::instructor::Situation>> situation;
  Poisonable<std::optional<common::Instant>> quiet_until;
  Poisonable<ClearancePart> clearance;
  Poisonable<AircraftIds> aircraft_ids;
  Poisonable<StatsMarks> stats_marks;
  Poisonable<std::optional<common::Instant>> debrief_offer_until;
  // The radio calls made for the pilot: their exchange, offer and radio lock.
  DelegatedPart delegated;

  // Late-attached, each once.
  SetOnce<world::RealWinds> real_winds;
  SetOnce<takeoff::FleetList> fleet;
  SetOnce<EfbMessageControl> efb_messages;  // the EFB message reader, once started
  SetOnce<efb::EfbLink> efb_session;        // keeps the session summary's debrief record
  SetOnce<efb_messages::EfbInbox> efb_inbox;
  SetOnce<efb_ground_school::GroundSchoolState> ground_school;
  SetOnce<TransitReports> transit_reports;  // the transit runs, when the EFB link has them

  std::atomic<std::uint32_t> sample_count{0};
  std::atomic<std::uint32_t> intercom_busy{0};
  std::atomic<bool> airborne{false};

  // The intercom: where transmissions are handled, the conversation so far
  // (at most 16 turns, oldest first) and the transmissions that ended without
  // the instructor speaking.
  runtime::BlockingPool* const blocking;
  const std::shared_ptr<llm::LanguageModel> model;
  Poisonable<std::vector<llm::ChatTurn>> history;
  const std::shared_ptr<std::atomic<std::uint64_t>> no_reply = std::make_shared<std::atomic<std::uint64_t>>(0);
};

std::shared_ptr<InstructorState> new_state(InstructorDeps deps);

// The real-world aircraft around, nearest first, at most 8; none from a
// picture older than 90 s.
std::vector<copilot::facts::RealTrafficFact> nearby_real_traffic(const TrafficPicture& picture, common::Instant now,
                                                                 const copilot::instructor::TrafficView& view);

// ---- the EFB fleet ----

// ASCII letters and digits only, letters upper-cased.
std::string normalise_designator(std::string_view text);
// The fleet aircraft of this registration, else the only one of this type.
std::optional<avrel::efb::Aircraft> fleet_aircraft_for(const takeoff::FleetList& fleet, std::string_view tail_number,
                                                       std::string_view icao_type);
// What the picture tells of the profile; none without a distance, a fuel
// grade or a usable true airspeed.
std::optional<copilot::facts::EfbProfileFact> efb_profile_of(const avrel::efb::Aircraft& aircraft);

// ---- small queries ----

InstructorMode mode(const InstructorState& state);
CoachingLevel coaching_level(const InstructorState& state);
bool is_on(const InstructorState& state);
// "drill in progress" while a drill runs, else none (none on a poisoned lock).
std::optional<std::string> drill_status_text(InstructorState& state);
bool quiet_in_force(InstructorState& state);
// An exchange idle for 300 s or more is dropped and reported closed.
bool exchange_open(InstructorState& state);
// The phrase of the callout file, or none.
std::optional<std::string> phrase_text(InstructorState& state, std::string_view key);

struct SpeechStatus {
  bool air_clear = false;
  std::uint64_t quiet_ms = 0;
  bool exchange_open = false;
  bool intercom_busy = false;
};
SpeechStatus speech_status(InstructorState& state);

// ---- speech ----

struct Line {
  std::string text;
  audio::Lane lane = audio::Lane::Priority;
  audio::Duration lifetime = std::chrono::seconds(30);
  std::optional<common::Instant> asked_at;  // now when none
  std::optional<std::string> key;
  // The radio's played count must exceed this before the line is queued.
  std::optional<std::uint64_t> wait_for_controller;
  std::optional<std::uint64_t> guidance_token;
};

inline constexpr std::string_view PROMPT_EN =
    "Speak as a calm, friendly flight instructor sitting beside the pilot. Conversational pace, warm, clear, never "
    "theatrical and never robotic. Never add, drop or reword anything.";
inline constexpr std::string_view PROMPT_ES =
    "Speak as a calm, friendly flight instructor sitting beside the pilot, in natural Rioplatense Spanish. "
    "Conversational pace, warm, clear, never theatrical and never robotic. Never add, drop or reword anything.";

// Starts the line's own task and returns at once.
void speak_line(InstructorState& state, Line line);

// A callout of the coach step or of a command: 0 information, 1 caution, 2 warning.
struct CalloutLine {
  std::string id;
  std::string text;
  std::uint8_t severity = 0;
};
void speak_callout(InstructorState& state, const CalloutLine& callout, std::string_view record_word);
void speak_guidance(InstructorState& state, const CalloutLine& callout);
// One EFB message line; the slot tells whether it was played whole.
std::shared_ptr<audio::PlayedSlot> speak_message(InstructorState& state, std::string text, audio::Lane lane,
                                                 audio::Duration lifetime);

// ---- phrases ----

std::optional<std::string> transit_line_text(InstructorState& state, std::string_view key,
                                             const responder::PhraseSlots& slots);
void say_phrase(InstructorState& state, std::string_view key, common::Instant asked_at);
void say_phrase_with_slots(InstructorState& state, std::string_view key, const responder::PhraseSlots& slots,
                           common::Instant asked_at);
std::optional<std::string> log_transit_line(InstructorState& state, std::string_view key,
                                            const responder::PhraseSlots& slots);
std::optional<std::string> say_coaching_line(InstructorState& state, std::string_view key,
                                             const responder::PhraseSlots& slots);

// ---- commands and the per-sample step ----

void handle_command(InstructorState& state, std::string_view command);
// A drill started with the numbers the pilot said with the request.
void handle_command(InstructorState& state, std::string_view command,
                    const std::optional<copilot::coach::DrillParams>& params);
void on_sample(InstructorState& state, const ipc::SimState& sample);
// The delegated call the pilot most likely wants next (a request kind), or none.
std::optional<std::uint8_t> guess_next_call(InstructorState& state);

// ---- winds aloft ----

std::uint64_t now_unix_ms();
using PointForecastOr = std::expected<copilot::facts::PointForecast, std::string>;
PointForecastOr winds_aloft_held(InstructorState& state, double altitude_ft);
PointForecastOr winds_aloft(InstructorState& state, double lat, double lon, double altitude_ft);

}  // namespace avrel::core::instructor

namespace avrel::core::real_winds {

std::expected<copilot::facts::RealWinds, std::string> forecast_for_aircraft(const world::RealWinds& holder, double lat,
                                                                             double lon, double altitude_ft,
                                                                             double true_heading_deg,
                                                                             double ground_speed_kt,
                                                                             std::uint64_t now_unix_s);
bool forecast_on_its_way(const world::RealWinds& holder);

}  // namespace avrel::core::real_winds
