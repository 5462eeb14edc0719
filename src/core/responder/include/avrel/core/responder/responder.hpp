#pragma once
// The ATC responder: one long-lived object holding the controller's world
// (read once at start), the service handles start-up gives it, and the
// controller's changing state behind one re-entry-checked lock. Every task
// that talks to the controller shares the same object.

#include <avrel/atc/controller.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/common.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/audio/nonreentrant.hpp>
#include <avrel/core/responder/directory.hpp>
#include <avrel/core/responder/flight_plans.hpp>
#include <avrel/core/responder/snapshot.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/atc_units.hpp>
#include <avrel/navdata/cifp.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/navdata/runway_wind.hpp>

#include <atomic>
#include <compare>
#include <deque>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::common {
class Clock;
}  // namespace avrel::common

namespace avrel::world {
class SimulatorWeather;
class WeatherStore;
}  // namespace avrel::world

namespace avrel::core::responder {

inline constexpr std::string_view LOG_TARGET = "AvrelCore::responder";

// The settings the controller reads on every sample ("callsign", "operator",
// "region", "atis_source"); an unknown key reads as the empty text.
class ResponderSettings {
 public:
  virtual ~ResponderSettings() = default;
  virtual std::string get_value(std::string_view key) const = 0;
};

// An aerodrome ident with the runway a transit run's plan names for it.
struct PlanRunway {
  std::string aerodrome;
  std::string runway;
  friend bool operator==(const PlanRunway&, const PlanRunway&) = default;
};

// What the controller reads of the active transit run: its plan's runways
// (departure first, then destination), empty when no run is active; and the
// run's answer to a classified radio call, offered before any other handling
// (none: the run did not take the call).
class TransitRunways {
 public:
  virtual ~TransitRunways() = default;
  virtual std::vector<PlanRunway> session_plan_runways() const = 0;
  virtual std::optional<atc::ControllerResponse> hear_radio_call(const llm::Intent& intent,
                                                                 std::string_view transcript) {
    (void)intent;
    (void)transcript;
    return std::nullopt;
  }
  // For the traffic chatter's hold: whether a run is armed, and whether its
  // current step has been given and is not finished.
  virtual std::pair<bool, bool> step_state() const { return {false, false}; }
};

// Known to the responder only by handle.
class Instructor;
class RealTrafficFeed;
class EfbLinkShare;

// A handle stored at most once; a second store releases the new value.
template <class T>
class SetOnce {
 public:
  bool set(std::shared_ptr<T> value) {
    std::scoped_lock lock(m_);
    if (value_ != nullptr || value == nullptr) {
      return false;
    }
    value_ = std::move(value);
    return true;
  }
  std::shared_ptr<T> get() const {
    std::scoped_lock lock(m_);
    return value_;
  }

 private:
  mutable std::mutex m_;
  std::shared_ptr<T> value_;
};

// The station of the aerodrome the pilot is tuned to: 0 delivery, 1 ground, 2 tower.
struct StationKey {
  std::string aerodrome;
  std::uint8_t station = 1;
  friend auto operator<=>(const StationKey&, const StationKey&) = default;
};

// One exchange on a station: the pilot's words (empty for a transmission the
// controller made on its own), the controller's words as rendered, the template id.
struct Exchange {
  std::string pilot;
  std::string controller;
  std::string template_id;
  friend bool operator==(const Exchange&, const Exchange&) = default;
};

inline constexpr std::size_t STATION_EXCHANGES_KEPT = 6;

// What the controller remembers of its exchanges with one station.
struct StationMemory {
  std::optional<double> last_contact;  // zulu seconds of the last recorded exchange
  std::deque<Exchange> exchanges;      // oldest first, at most STATION_EXCHANGES_KEPT
  std::optional<std::string> last_words;
  atc::TextMap slots;  // every slot given here, later values win
  atc::TextMap last_slots;
  bool contacted = false;
  bool position_known = false;
  friend bool operator==(const StationMemory&, const StationMemory&) = default;
};

struct StationMemories {
  std::string session_id;
  std::uint64_t seed = 0;
  std::map<StationKey, StationMemory> stations;
};

// The procedure the controller assigned last: "departure-radial",
// "arrival-radial", "dme-arc" or "course-reversal" on a navaid's radial.
struct AssignedProcedure {
  std::string kind;
  std::string navaid;
  std::optional<std::uint16_t> arc_nm;
  std::optional<std::uint16_t> report_dme_nm;
  std::int32_t navaid_value = 0;
  std::int16_t radial_deg = 360;  // magnetic, 1..360
  friend bool operator==(const AssignedProcedure&, const AssignedProcedure&) = default;
};

// The radar unit working the frequency the pilot has tuned.
using RadarUnit = atc::operations::RadarUnit;

// The aerodrome's ATIS information as issued (letter, time, report items).
using AtisLetterState = atc::AtisInformation;
// What one ATIS information says.
using AtisInformation = atc::AtisReport;
using AerodromeWeather = atc::WeatherFigures;

// The aerodrome whose controller answers, with what the per-sample update
// keeps beside the controller.
struct LoadedAerodrome {
  std::string ident;
  atc::AerodromeController controller;
  atc::common::OperatorCategory operator_category;
  std::uint32_t traffic_on_approach = 0;
  // The runway ends as last ranked for the wind, ranked again only when the
  // wind or the runways change.
  navdata::RunwayWindRanking wind_ranking{};
};

struct RunwayCandidate {
  std::string runway;
  double since = 0.0;  // zulu seconds of day
  friend bool operator==(const RunwayCandidate&, const RunwayCandidate&) = default;
};

struct RunwayChange {
  std::string previous;
  std::string runway;
  friend bool operator==(const RunwayChange&, const RunwayChange&) = default;
};

struct QnhChange {
  std::int16_t qnh_hpa = 0;
  double since = 0.0;
  friend bool operator==(const QnhChange&, const QnhChange&) = default;
};

struct ControllerState {
  std::optional<FlightSnapshot> sim = FlightSnapshot{};
  StationMemories memory;
  std::optional<LoadedAerodrome> aerodrome;
  std::optional<llm::Intent> pending_request;
  std::optional<AssignedProcedure> assigned_procedure;
  std::optional<RunwayCandidate> runway_candidate;
  std::optional<RunwayChange> runway_change;
  std::map<std::string, AtisLetterState> atis;
  // The letter of each aerodrome's ATIS the pilot last heard on the air.
  std::map<std::string, char> atis_heard;
  FlightPlans flight_plans;
  std::optional<RadarUnit> radar;
  std::optional<QnhChange> qnh_change;
  std::optional<std::int16_t> known_qnh;
  bool handoff_pending = false;
  // The runway in use was chosen at load from a sample that carried no wind
  // (the plug-in's first samples come before its first weather reading), so
  // the first wind known decides it as a load would have, at once and
  // without a change to announce.
  bool runway_awaits_wind = false;
  // COM1's station name at the loaded aerodrome, as last made; read and
  // written only under the state's lock, like every other field.
  mutable atc::ground::KeptStationName com1_station_name;
};

// The key of the station COM1 selects at the loaded aerodrome; none without one.
std::optional<StationKey> tuned_station_key(const ControllerState& state);
std::uint8_t station_code_for(const atc::AerodromeController& controller, std::int32_t com1_khz) noexcept;

// A navigator route entry as the plug-in sends it (nav_type 1 is an airport).
struct NavigatorEntry {
  std::int32_t nav_type = 0;
  std::string ident;
  std::int32_t altitude_ft = 0;
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  friend bool operator==(const NavigatorEntry&, const NavigatorEntry&) = default;
};

// The last logged operator category.
struct OperatorState {
  atc::common::OperatorCategory category;
  bool logged = false;
};

struct AerodromeCacheEntry {
  std::string ident;
  navdata::AptAirport airport;
};

inline constexpr std::size_t AERODROME_CACHE_CAPACITY = 16;

class AtcResponder {
 public:
  AtcResponder() = default;
  // The radio directory's reuse age is measured on `clock` (tests and the
  // replay tool run in virtual time).
  explicit AtcResponder(const common::Clock& clock) : directory_cache(clock), clock_(&clock) {}
  AtcResponder(const AtcResponder&) = delete;
  AtcResponder& operator=(const AtcResponder&) = delete;

  // The controller's world, read at start; only `airspaces` is ever replaced.
  navdata::AirportIndex airport_index;
  std::vector<navdata::EarthNavaid> navaids;
  navdata::PositionGrid navaid_positions;  // made for `navaids` once they are read
  std::vector<navdata::EarthNavaid> localisers;
  std::vector<navdata::EarthFix> fixes;
  std::vector<navdata::AtcUnit> atc_units;
  std::filesystem::path xplane_root;
  std::vector<navdata::EarthHold> holds;
  std::shared_ptr<world::SimulatorWeather> simulator_weather;
  std::shared_ptr<const ResponderSettings> settings;

  mutable std::shared_mutex airspaces_lock;
  std::vector<navdata::airspace::AirspaceVolume> airspaces;

  mutable std::mutex aerodrome_cache_lock;
  std::vector<AerodromeCacheEntry> aerodrome_cache;  // oldest first
  directory::DirectoryCache directory_cache;

  mutable std::mutex magnetic_variation_lock;
  std::optional<double> magnetic_variation;
  mutable std::mutex operator_state_lock;
  OperatorState operator_state;
  // Callsigns of the simulated traffic on the frequency (set_traffic_callsigns).
  mutable std::mutex traffic_callsigns_lock;
  std::vector<std::string> traffic_callsigns;
  mutable std::mutex navigator_lock;
  std::optional<std::vector<NavigatorEntry>> navigator_entries_stored;
  // Frequency row names of the scenery records, by "IDENT|kHz|kind", read
  // once so that naming a radar unit on every sample reads no record.
  mutable std::mutex radar_row_names_lock;
  mutable std::map<std::string, std::string, std::less<>> radar_row_names;
  // The latest sample's traffic count, for the simulator-weather side.
  std::atomic<std::uint64_t> simulator_traffic_count{0};

  // Set once at start-up.
  SetOnce<world::WeatherStore> world_cache;
  SetOnce<RealTrafficFeed> real_traffic;
  SetOnce<EfbLinkShare> efb_link_share;
  SetOnce<TransitRunways> transit;
  SetOnce<navdata::gazetteer::Gazetteer> gazetteer;

  audio::NonReentrantMutex<ControllerState> state;

  std::uint8_t language = 0;  // 0 English, 1 Spanish

  void set_gazetteer(std::shared_ptr<navdata::gazetteer::Gazetteer> handle) { gazetteer.set(std::move(handle)); }
  void set_world_cache(std::shared_ptr<world::WeatherStore> handle) { world_cache.set(std::move(handle)); }
  void set_real_traffic(std::shared_ptr<RealTrafficFeed> handle) { real_traffic.set(std::move(handle)); }
  void set_transit(std::shared_ptr<TransitRunways> handle) { transit.set(std::move(handle)); }
  void set_efb_link_share(std::shared_ptr<EfbLinkShare> handle) { efb_link_share.set(std::move(handle)); }
  // Keeps only a weak handle: the instructor may go first.
  void set_instructor(const std::shared_ptr<Instructor>& handle);
  std::shared_ptr<Instructor> instructor() const;

  std::string setting(std::string_view key) const;
  // The clock the responder was made with (the real one by default): the
  // radio directory's ages and the real-traffic feed's age are read on it.
  const common::Clock& clock() const noexcept { return *clock_; }

 private:
  const common::Clock* clock_ = &common::system_clock();
  mutable std::mutex instructor_lock_;
  std::weak_ptr<Instructor> instructor_;
  bool instructor_set_ = false;
};

// --- Start-up ----------------------------------------------------------------

// Reads the aerodrome index and the five navigation files of the X-Plane
// folder and builds the responder; the error is the reason start-up logs.
std::expected<std::unique_ptr<AtcResponder>, std::string> load_navigation_data(
    const std::filesystem::path& xplane_root, bool spanish, StationMemories memories,
    std::shared_ptr<const ResponderSettings> settings);
std::expected<std::unique_ptr<AtcResponder>, std::string> load_navigation_data(
    const std::filesystem::path& xplane_root, bool spanish, StationMemories memories,
    std::shared_ptr<const ResponderSettings> settings, const common::Clock& clock);

// --- Per sample ----------------------------------------------------------------

void follow_sim_state(AtcResponder& responder, FlightSnapshot snapshot);

// The aerodrome entry COM1 selects in a directory; none for 0 and 121.5 MHz.
std::optional<directory::DirectoryEntry> aerodrome_on_frequency(const directory::RadioDirectory& directory,
                                                                std::int32_t khz);
std::string phraseology_region_for(const AtcResponder& responder, std::string_view ident);
// The aerodrome's published procedures; an ident that is not plain ASCII
// letters and digits, or a missing or unreadable file, gives none.
std::vector<navdata::cifp::CifpProcedure> procedures_for(const std::filesystem::path& xplane_root,
                                                         std::string_view ident);

// --- Runway in use -------------------------------------------------------------

std::vector<PlanRunway> session_plan_runways(const AtcResponder& responder);
std::optional<std::string> plan_runway_for(const std::vector<PlanRunway>& pairs, std::string_view ident);
std::optional<std::string> runway_matching(const navdata::AptAirport& airport, std::string_view designator);
std::optional<std::string> wind_runway_choice(ControllerState& state, double direction_deg, double speed_kt);
// The runway a new aerodrome starts with: the plan's, else the best for the wind.
std::string initial_runway(const navdata::AptAirport& airport, const std::vector<PlanRunway>& plan,
                           std::optional<SnapshotWind> wind);

// --- Weather and ATIS ------------------------------------------------------------

std::optional<AerodromeWeather> weather_for_aerodrome(const AtcResponder& responder, std::string_view ident);
AerodromeWeather snapshot_weather(const FlightSnapshot& snapshot);
AerodromeWeather merge_weather(const AerodromeWeather& snapshot, const std::optional<AerodromeWeather>& report);
AtisInformation atis_information_for(const navdata::AptAirport& airport, std::string_view runway,
                                     std::optional<std::string> approach, const FlightSnapshot& snapshot,
                                     const AerodromeWeather& weather);
AtisLetterState atis_information_events(std::map<std::string, AtisLetterState>& atis, std::string_view ident,
                                        const AtisInformation& information, double now);
// Wind in degrees magnetic to the nearest 10 (360 for north) and whole knots.
atc::AtisWind magnetic_wind(double direction_true_deg, double speed_kt, std::optional<double> variation_deg);

struct AtisBroadcast {
  char letter = 'A';
  double issued_at = 0.0;
  atc::ControllerResponse slots;
};
std::optional<AtisBroadcast> atis_broadcast(AtcResponder& responder, std::string_view ident);
// The aerodrome's ATIS went on the air with this letter on a receiver the pilot listens to.
void note_atis_heard(AtcResponder& responder, std::string_view ident, char letter);

// --- Aerodrome lookups and the navigator plan --------------------------------------

// Every aerodrome record the controller reads comes through here or
// with_unit_transition_altitude: without apt.dat's transition altitude row it
// takes its approach unit's from atc.dat.
std::optional<navdata::AptAirport> aerodrome_by_ident(const AtcResponder& responder, std::string_view ident);
void with_unit_transition_altitude(const AtcResponder& responder, navdata::AptAirport& airport);
bool prefetch_aerodrome(AtcResponder& responder, std::string_view ident);
std::vector<std::string> cached_aerodrome_idents(const AtcResponder& responder);
std::optional<std::pair<std::string, std::string>> aerodrome_name(const AtcResponder& responder,
                                                                  std::string_view text);
std::optional<std::pair<std::string, std::string>> aerodrome_named(AtcResponder& responder, std::string_view text);
std::optional<HeldFlightPlan> flight_plan_from_navigator(const AtcResponder& responder,
                                                         const std::vector<NavigatorEntry>& entries);
void follow_navigator_plan(AtcResponder& responder, const std::vector<NavigatorEntry>& entries);
std::optional<std::vector<NavigatorEntry>> navigator_entries(const AtcResponder& responder);

// The world as the radio directory reads it.
directory::DirectoryWorld directory_world(const AtcResponder& responder);

// The radio directory last built around the aircraft, shared and not rebuilt;
// none before the first build. Takes the cache's lock only to copy the handle.
std::optional<directory::SharedDirectory> last_radio_directory(const AtcResponder& responder);

}  // namespace avrel::core::responder
