#pragma once
// Simulated traffic on the frequency: short, complete exchanges between other
// aircraft (or vehicles) and the controller between the pilot's own calls:
// five rotation exchanges (downwind, final, taxi, start-up, vehicle crossing)
// and 24 rarer special ones. Pure and reproducible from the seed: every random
// choice is one SplitMix64 draw, in a fixed order.
//
// How the ambient loop drives it, per simulator sample:
//   - new_traffic_state when the aerodrome in use changes (replace
//     `runway_in_use` when only the runway changes);
//   - before each call write `conditions`, `wind_direction_deg`,
//     `wind_speed_kt` (0 to 200), `runway_occupancy`, `heard` (heard_aircraft
//     of each real aircraft kept, nearest first) and `chatter_level`;
//   - call next_exchange(state, zulu seconds) when a chatter level is set and
//     the loop's own quiet-until time has passed; speak what comes back, each
//     transmission with a traffic voice (`voice`) or the controller's voice
//     (`from_controller`), in the transmission's `language`. An owner that
//     holds a lock over the state may instead decide under it
//     (decide_exchange) and make the words after it (exchange_words).
// Times are the simulator's zulu seconds of the day; every wait is measured
// through common::elapsed_s, so the traffic carries on across midnight UTC.

#include <avrel/atc/common.hpp>
#include <avrel/atc/hash.hpp>
#include <avrel/atc/traffic.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/navdata/apt.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::atc::traffic {

using traffic_info::RunwayOccupancy;

struct TrafficCloudLayer {
  bool has_tops = false;
  std::uint32_t tops_ft = 0;
  std::uint32_t base_ft = 0;
  float coverage = 0.0F;  // 0 to 1
};

// What the owner writes before every call.
struct TrafficConditions {
  std::optional<std::vector<TrafficCloudLayer>> cloud_layers;
  std::optional<float> visibility_sm;
  std::optional<float> temperature_c;
  std::optional<std::uint16_t> wind_kt;  // surface wind, rounded
  std::optional<std::uint16_t> gust_kt;
  std::optional<std::uint16_t> qnh_hpa;
  std::optional<std::uint16_t> time_hhmm;  // hours * 100 + minutes
  bool precipitation = false;
  bool transit_armed = false;  // a transit run is armed with a current step
  bool hold = false;           // new exchanges must wait
  std::optional<bool> daytime;  // unknown counts as not daytime
  // 1 on the ground off the runway, 2 airborne, 3 on the runway or on short
  // final; 0 before the owner sets it.
  std::uint8_t situation = 0;
};

// An aircraft on final told to continue, waiting for its landing clearance or go-around.
struct PendingFinalCall {
  std::string callsign_words;
  double called_at = 0.0;
  Language language = Language::English;
  std::uint8_t voice = 0;
};

// One real aircraft that can be heard.
struct HeardAircraft {
  bool spell = false;          // spoken as a registration, else as an airline callsign
  std::string callsign_text;   // upper case
  std::string key;             // the aircraft's identifier, lower case
  std::optional<std::string> registration;  // upper case
  bool airborne = false;
  friend bool operator==(const HeardAircraft&, const HeardAircraft&) = default;
};

// The real aircraft that can be heard, nearest first; the owner replaces
// them. Every change gives the list a number no other list content has had,
// so what was worked out from one content is known to still fit it.
class HeardList {
 public:
  HeardList() = default;
  HeardList(const HeardList&) = default;
  HeardList& operator=(const HeardList&) = default;
  // What is left behind is an empty list of its own.
  HeardList(HeardList&& other) noexcept : list_(std::move(other.list_)), version_(other.version_) {
    other.list_.clear();
    other.version_ = next_version();
  }
  HeardList& operator=(HeardList&& other) noexcept {
    if (this != &other) {
      list_ = std::move(other.list_);
      version_ = other.version_;
      other.list_.clear();
      other.version_ = next_version();
    }
    return *this;
  }
  ~HeardList() = default;
  HeardList& operator=(std::vector<HeardAircraft> list) {
    list_ = std::move(list);
    version_ = next_version();
    return *this;
  }
  void clear() {
    list_.clear();
    version_ = next_version();
  }
  void push_back(HeardAircraft a) {
    list_.push_back(std::move(a));
    version_ = next_version();
  }
  std::size_t size() const noexcept { return list_.size(); }
  bool empty() const noexcept { return list_.empty(); }
  const HeardAircraft& operator[](std::size_t i) const noexcept { return list_[i]; }
  std::vector<HeardAircraft>::const_iterator begin() const noexcept { return list_.begin(); }
  std::vector<HeardAircraft>::const_iterator end() const noexcept { return list_.end(); }
  // 0 for the empty list it starts as.
  std::uint64_t version() const noexcept { return version_; }

 private:
  static std::uint64_t next_version() noexcept;
  std::vector<HeardAircraft> list_;
  std::uint64_t version_ = 0;
};

// When each real aircraft last lent its callsign (the exchange_count then),
// by its key. Open-addressed in one block: a lend, on the sample an exchange
// falls due, reads a line or two of it and allocates nothing for a short key,
// where a tree's walk through cold nodes cost more than the rest of the
// decision.
class LastUse {
 public:
  // None when the aircraft never lent it.
  const std::uint64_t* find(std::string_view key) const noexcept;
  void set(std::string_view key, std::uint64_t count);
  // Room for `keys` aircraft without rebuilding the table.
  void reserve(std::size_t keys);
  std::size_t size() const noexcept { return used_; }

 private:
  struct Slot {
    bool used = false;
    std::uint64_t count = 0;
    std::string key;
  };
  // The key's slot, or the free one it would take; the table is not empty.
  std::size_t slot_of(std::string_view key) const noexcept;
  void rebuild(std::size_t slots);
  std::vector<Slot> slots_;  // none, or a power of two of them at most half used
  std::size_t used_ = 0;
};

// The order in which the heard aircraft of one kind (airborne or on the
// ground) lend their callsigns, worked out from `last_used` for one version
// of the heard list: never-used ones in the list's order, then the least
// recently used first. Lending one moves it to the back, so each exchange
// takes the front instead of looking every heard aircraft up.
// As it starts, it is the order of the empty list a state starts with.
struct LendingOrder {
  std::uint64_t version = 0;
  bool repeated_keys = false;  // then each exchange looks them all up
  std::array<std::vector<std::size_t>, 2> ring;  // on the ground, airborne
  std::array<std::size_t, 2> front{};
};

// One transmission of an exchange; an exchange is 2 to 5 of them in order.
struct TrafficTransmission {
  std::string template_id;
  std::string station;  // the station whose frequency carries it
  TextMap slots;
  bool from_controller = false;
  std::uint8_t voice = 0;  // 0 to 3, traffic transmissions only
  Language language = Language::English;
  friend bool operator==(const TrafficTransmission&, const TrafficTransmission&) = default;
};

// The special kinds, examined in this order.
enum class SpecialKind : std::uint8_t {
  InboundWithType = 0, TurbulenceReport, WindshearReport, IcingReport, TopsReport, BirdReport, BirdCaution,
  LowPass, TouchAndGo, AerialWork, MedicalFlight, GliderRelease, ParachuteCall, RunwayCrossing, QnhRequest,
  QnhWrongReadback, TimeCheck, RadioCheck, VehicleInspection, GoAroundReport, TaxiStandby, WrongFrequency,
  BlockedTransmission, BirdStrikeReturn
};
inline constexpr std::uint8_t SPECIAL_KIND_COUNT = 24;

// The words an exchange says again and again (the runway, the wind, the
// downwind report, the sequence number, the invented registrations), each
// made once and kept, per language, with what it was made from: the owner
// may change any of those between calls, and a changed one is made afresh.
struct TrafficWordCache {
  struct Kept {
    bool made = false;
    std::string from;
    std::string words;
  };
  struct KeptWind {
    bool made = false;
    std::uint16_t direction_deg = 0;
    std::uint16_t speed_kt = 0;
    std::string words;
  };
  using PerLanguage = std::array<Kept, 2>;  // English, Spanish
  PerLanguage runway;
  PerLanguage downwind;
  PerLanguage sequence;
  std::array<KeptWind, 2> wind;
  std::vector<PerLanguage> registrations;  // the spoken callsign of each
};

// The names a plan speaks with: the stations in the exchange's language,
// the runway in use, the region and the aerodrome's taxiways. Shared by the
// plans decided while they stay as they are, so that a plan copies no text
// of them on the sample it is decided.
struct PlanNames {
  std::string tower;
  std::string ground;
  std::string runway_in_use;
  std::string region;
  std::vector<std::string> taxiways;  // 0 to 2
};

// One per aerodrome in use.
struct SimulatedTraffic {
  std::optional<double> next_due;  // may pass 86,400 s
  std::string tower_name_local;
  std::string tower_name_english;
  std::string ground_name_local;  // the tower's when the aerodrome has no ground frequency
  std::string ground_name_english;
  std::string runway_in_use;
  std::vector<std::string> registrations;  // six
  std::vector<bool> registration_is_foreign;
  std::vector<std::string> taxiways;  // 0 to 2
  HeardList heard;
  std::string region;
  std::deque<std::uint8_t> recent_special;  // the last six special kinds
  std::optional<PendingFinalCall> pending_final;
  TrafficConditions conditions;
  std::optional<std::uint32_t> ground_frequency;  // kHz
  std::vector<std::string> local_prefixes;
  SplitMix64 rng;
  std::uint64_t rotation = 0;
  LastUse last_used;
  LendingOrder lending;
  std::uint64_t exchange_count = 0;
  double special_probability = 0.4;
  std::uint16_t wind_direction_deg = 0;
  std::uint16_t wind_speed_kt = 0;
  std::uint32_t circuit_altitude_ft = 1000;
  std::uint32_t elevation_ft = 0;
  Language language = Language::English;
  Language phrase_language = Language::English;  // of the exchange being built
  bool long_runway = false;
  std::uint8_t chatter_level = 1;  // 0 to 3
  RunwayOccupancy runway_occupancy = RunwayOccupancy::Clear;
  TrafficWordCache words;
  // The plans' names in English and in the local language, made afresh
  // when one of the names above they were made from changes.
  std::array<std::shared_ptr<const PlanNames>, 2> plan_names;
};

SimulatedTraffic new_traffic_state(std::uint64_t seed, const navdata::AptAirport& aerodrome, Language language,
                                   std::string_view runway_in_use, std::string_view region);

// An exchange decided but not yet put into words: every draw is made and the
// state has moved on as next_exchange moves it; what the words are made of is
// copied here, so that they can be made after the owner's lock is released.
struct ExchangePlan {
  enum class Source : std::uint8_t { FollowUp, Rotation, Special };
  Source source = Source::Rotation;
  std::uint8_t kind = 0;  // the rotation kind's number (see the .cpp) or the SpecialKind's
  Language language = Language::English;
  std::uint8_t voice = 0;
  std::string callsign_text;  // upper case
  // The invented registration's index; none for a real aircraft or the fallback registration.
  std::optional<std::size_t> registration;
  bool foreign = false;    // an invented foreign registration
  bool spell = true;       // a real aircraft: spoken as a registration, else as an airline callsign
  std::string callsign_words;  // already made: a follow-on call, or a final call told to continue
  std::uint64_t draw = 0;  // the one draw an exchange makes after its callsign
  RunwayOccupancy occupancy = RunwayOccupancy::Clear;
  std::shared_ptr<const PlanNames> names;  // in the exchange's language
  std::size_t taxiway = 0;                 // of names->taxiways, the one a vehicle crossing names
  std::uint16_t wind_direction_deg = 0;
  std::uint16_t wind_speed_kt = 0;
  std::optional<std::uint16_t> wind_kt;
  std::optional<std::uint16_t> gust_kt;
  std::optional<std::uint16_t> qnh_hpa;
  std::optional<std::uint16_t> time_hhmm;
  std::optional<std::uint32_t> cloud_ft;  // the icing layer's base or the tops layer's tops
  std::optional<std::uint32_t> ground_frequency;
  std::uint32_t circuit_altitude_ft = 1000;
  std::uint32_t elevation_ft = 0;
  bool long_runway = false;
  // A downwind call behind the pilot's own aircraft in the circuit is number
  // two: one sequence for both.
  bool behind_own_aircraft = false;
};

// Whether the plan is a downwind call, sequenced in the circuit.
bool sequences_in_circuit(const ExchangePlan& plan) noexcept;

// The only call per tick; `now` is the simulator's zulu seconds. The same as
// exchange_words(*decide_exchange(state, now), state.words).
std::optional<std::vector<TrafficTransmission>> next_exchange(SimulatedTraffic& state, double now);

// The decision alone: the same draws and the same state afterwards as next_exchange.
std::optional<ExchangePlan> decide_exchange(SimulatedTraffic& state, double now);
// The same, into a plan the caller made (as it is when made): whether there
// is an exchange. An owner that hands the plan on decides into its own room.
bool decide_exchange(SimulatedTraffic& state, double now, ExchangePlan& plan);

// The transmissions of a decided exchange; `words` keeps the words that come
// back exchange after exchange, and is any cache its caller owns.
std::vector<TrafficTransmission> exchange_words(const ExchangePlan& plan, TrafficWordCache& words);

// An exchange that falls due now is put off 15 s, as a held situation puts it
// off: an owner that keeps the frequency quiet calls it instead of asking for
// an exchange, so the one due does not come the moment the quiet ends.
void hold_due_exchange(SimulatedTraffic& state, double now) noexcept;

// Whether next_exchange(state, now) may look at `runway_occupancy`: a
// follow-on call is waiting, or the next exchange is due. On other samples
// the owner may leave it as it was.
bool exchange_may_come(const SimulatedTraffic& state, double now) noexcept;

// Works out the order in which the heard aircraft lend their callsigns now,
// for the heard list as it is, so that the next exchange need not: an owner
// calls it after replacing the list, off the samples on which exchanges come.
void order_heard_aircraft(SimulatedTraffic& state);

// One real aircraft as the traffic can use it; none when its callsign cannot be spoken.
std::optional<HeardAircraft> heard_aircraft(std::string_view key, std::optional<std::string_view> flight,
                                            std::optional<std::string_view> registration, bool airborne);

// --- Parts of an exchange ---------------------------------------------------------

// Uniform in [0, 1) from one draw.
double uniform(SplitMix64& rng) noexcept;
std::string foreign_registration(SplitMix64& rng);
std::string local_registration(SplitMix64& rng, std::string_view ident, std::string_view region);

TrafficTransmission pilot_transmission(Language language, std::uint8_t voice, std::string_view template_id,
                                       TextMap slots, std::string_view station);
// A controller transmission also carries its station as the slot "station"
// (the wordings that name the transmitting station use it); one without
// slots stays without.
TrafficTransmission controller_transmission(Language language, std::string_view template_id, TextMap slots,
                                            std::string_view station);

// --- Special exchanges ------------------------------------------------------------

bool special_kind_eligible(const SimulatedTraffic& state, SpecialKind kind);
// The weighted choice; one draw when there are candidates.
std::optional<SpecialKind> choose_special_kind(SimulatedTraffic& state);
// The exchange of a kind, using one of the invented registrations.
std::vector<TrafficTransmission> render_exchange(SimulatedTraffic& state, SpecialKind kind);
// Its decision: the registration's draw and any draw of its own.
ExchangePlan plan_special_exchange(SimulatedTraffic& state, SpecialKind kind);
// The spoken aircraft type of a registration, in the exchange's language.
std::string aircraft_type_phrase(const SimulatedTraffic& state, std::string_view registration, bool foreign);

}  // namespace avrel::atc::traffic
