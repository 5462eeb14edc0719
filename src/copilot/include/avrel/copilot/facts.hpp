#pragma once
// The FACTS block handed to the instructor's language model with every
// question: one line per fact, each rendered from a keyed template of the
// callout file's `facts` table. The builder decides which facts are told, in
// which order, and how every number is written; the wording is data.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/copilot/type_notes.hpp>
#include <avrel/navdata/metar.hpp>

namespace avrel::copilot::facts {

using coach::CalloutTables;
using coach::CoachSample;
using coach::Manoeuvre;
using coach::PhraseLine;
using coach::SlotMap;

struct CoachAerodrome {
  std::string icao;
  std::string name;
  double elevation_ft = 0.0;
  double distance_nm = 0.0;
  double bearing_deg = 0.0;  // from the aircraft to the aerodrome
  std::optional<double> runway_heading_deg;
  std::optional<std::string> runway;  // in use
  std::optional<std::uint32_t> tower_khz;
  std::optional<std::uint32_t> ground_khz;
  std::optional<std::uint32_t> atis_khz;
  std::optional<std::int32_t> transition_ft;
  std::vector<std::string> runways;
  std::optional<std::int32_t> longest;  // whole metres
};

struct SimWindLayer {
  std::int32_t altitude_ft = 0;
  std::uint16_t direction_deg = 0;
  std::uint16_t speed_kt = 0;
};

struct RealWindLayer {
  std::int32_t altitude_ft = 0;
  std::uint16_t pressure_hpa = 0;
  std::uint16_t direction_deg = 0;
  std::uint16_t speed_kt = 0;
  std::int16_t temperature_c = 0;
};

struct RealWinds {
  std::string source;
  std::vector<RealWindLayer> levels;
  std::optional<RealWindLayer> here;
  std::uint64_t run_time = 0;    // Unix seconds, UTC
  std::uint64_t valid_time = 0;  // Unix seconds, UTC
  std::optional<std::pair<std::int32_t, RealWindLayer>> ahead;
  std::int32_t distance = 0;
};

struct PointForecast {
  std::string model;
  std::int32_t altitude_ft = 0;
  std::uint16_t direction_deg = 0;
  std::uint16_t speed_kt = 0;
  std::int16_t temperature_c = 0;
};

struct NearbyAerodromeFact {
  std::string icao;
  std::string name;
  double distance_nm = 0.0;
  std::vector<std::string> runways;
  std::optional<std::uint32_t> tower_khz;
  std::optional<std::uint32_t> ground_khz;
  std::optional<std::uint32_t> atis_khz;
};

struct ReferenceAerodromeFact {
  std::string icao;
  std::string iata;
  std::string name;
  std::string municipality;
  std::string country;
  std::optional<std::int32_t> elevation_ft;
  std::vector<std::string> runways;
  std::vector<std::string> frequencies;  // written by the caller
  std::optional<double> distance_nm;
};

struct AirspaceFact {
  std::string airspace_class;  // as the airspace data writes it
  std::string name;
  std::optional<std::int32_t> floor;
  std::optional<std::int32_t> ceiling;
};

struct NavaidFact {
  std::string ident;
  std::string name;
  std::string kind;
  std::uint32_t frequency_khz = 0;
  double distance_nm = 0.0;
  double radial_deg = 0.0;
  double inbound_deg = 0.0;
  bool has_dme = false;
};

struct ProcedureFact {
  std::string kind;
  std::string navaid;
  std::uint16_t radial_deg = 0;
  std::uint32_t frequency_khz = 0;
  std::optional<std::uint16_t> arc;
  std::optional<std::uint16_t> dme;
};

struct RealTrafficFact {
  std::string ident;
  std::optional<std::string> type;
  double distance_nm = 0.0;
  double bearing_deg = 0.0;
  std::uint8_t oclock = 0;
  bool on_ground = false;
  bool in_simulator = false;
  std::optional<std::int32_t> altitude_ft;
  std::optional<std::int32_t> relative_ft;
};

struct OverheardFact {
  std::uint64_t ago = 0;  // whole seconds
  std::string kind;
  std::string text;
};

// Where a classification of an aerodrome was taken from.
enum class ClassificationSource : std::uint8_t { card, madhel, reference, other };
enum class KnowledgeState : std::uint8_t { present = 0, none = 1, not_known = 2, unavailable = 3 };

struct FrequencyDisagreement {
  std::string service;
  std::string efb;
  std::string sim;
};
struct TaxiwayDisagreement {
  std::vector<std::string> taxiways;
};
using EfbDisagreement = std::variant<FrequencyDisagreement, TaxiwayDisagreement>;

// One aerodrome as the EFB service knows it; filled as it comes from its records.
struct EfbAerodromeFact {
  std::string ident;
  std::string name;
  bool has_card = false;
  std::optional<std::string> card_date;
  std::vector<std::string> card_frequencies;
  std::vector<std::string> card_taxiways;
  std::optional<std::string> card_notes;
  std::optional<std::string> use;
  ClassificationSource use_source = ClassificationSource::reference;
  std::optional<std::string> use_date;
  std::optional<bool> controlled;  // none when not known
  ClassificationSource control_source = ClassificationSource::reference;
  std::optional<std::string> control_date;
  std::optional<std::string> fuel;
  std::optional<std::string> fuel_checked;
  std::optional<std::string> madhel_status;
  KnowledgeState madhel_state = KnowledgeState::not_known;
  std::string madhel_text;
  std::optional<std::string> madhel_fetched;
  std::optional<std::string> madhel_revised;
  KnowledgeState notams_state = KnowledgeState::not_known;
  std::string notams_text;
  std::optional<std::string> notams_fetched;
  std::int32_t notams_total = 0;
  std::optional<std::int32_t> notams_shown;
  std::vector<EfbDisagreement> disagreements;
};

struct AreaFrequencyFact {
  std::string name;
  std::string frequency;
  std::string kind;
  std::optional<std::string> label;
  std::optional<std::string> remark;
};

struct Quantity {
  double value = 0.0;
  std::string unit;
};

struct EfbProfileFact {
  std::string registration;
  std::optional<Quantity> takeoff;
  std::optional<Quantity> takeoff_weight;
  std::optional<Quantity> landing;
  std::optional<Quantity> landing_weight;
  std::optional<std::string> fuel_grade;
  std::optional<double> tas;
};

struct GroundSchoolFact {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  std::optional<std::string> next;
  std::vector<std::string> done;
  std::vector<std::string> started;
  std::vector<std::string> todo;
};

struct TransitFact {
  std::string plan;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> active;
  std::optional<std::string> said;
  std::optional<std::string> awaited;
  std::optional<std::string> next;
  std::optional<std::string> emergency;
  bool novice = false;
};

// Everything beside the sample that the FACTS block can tell; the per-sample
// step fills it, already chosen and sorted.
struct CoachContext {
  std::optional<CoachAerodrome> aerodrome;
  std::string surface;
  std::int32_t squawk = 0;
  std::uint32_t transponder_mode = 0;
  std::optional<std::uint16_t> assigned_squawk;
  std::int32_t vfr_squawk = 0;
  std::optional<navdata::DecodedMetar> metar;
  std::optional<std::uint32_t> metar_age;  // whole minutes
  std::optional<std::string> taf;
  std::vector<SimWindLayer> sim_wind_layers;
  std::optional<SimWindLayer> sim_wind_here;
  std::optional<RealWinds> real_winds;
  std::optional<PointForecast> point_forecast;
  std::optional<std::string> winds_unknown_reason;
  std::vector<NearbyAerodromeFact> nearby;
  std::vector<ReferenceAerodromeFact> reference_aerodromes;
  std::vector<AirspaceFact> airspaces;
  std::vector<NavaidFact> navaids;
  std::optional<ProcedureFact> procedure;
  bool real_traffic_on = false;
  std::vector<RealTrafficFact> real_traffic;
  std::vector<OverheardFact> overheard;
  std::vector<EfbAerodromeFact> efb_aerodromes;
  std::vector<AreaFrequencyFact> area_frequencies;
  std::optional<EfbProfileFact> efb_profile;
  std::optional<GroundSchoolFact> ground_school;
  std::optional<TransitFact> transit;
  std::string aircraft_type;
  TypeKnowledgeTier tier = TypeKnowledgeTier::unknown;

  // What the instructor's flight checks read beside the picture: the
  // altitude the controller cleared, and the limits of the pilot's aircraft
  // profile (each none when not known).
  std::optional<double> cleared_altitude_ft;
  std::optional<double> profile_max_fuel_imbalance_kg;
  std::optional<double> profile_fuel_reserve_min;
};

// The running drill as the guidance line tells it.
using coach::DrillKind;
struct HoldFact {
  double leg_s = 0.0;
  bool left = false;
  std::uint8_t laps = 0;
};
struct DrillGuidanceFact {
  DrillKind kind = DrillKind::steep_turn;
  bool left = false;
  bool paused = false;
  bool deviations_only = false;
  std::optional<HoldFact> hold;
  std::uint8_t laps_done = 0;
  double elapsed_s = 0.0;
};
using GuidanceStatus = DrillGuidanceFact;

// The FACTS block: the lines joined with "\n", none at the end. Never fails:
// a line that does not render is left out and logged ("fact line skipped").
std::string build_facts(const CoachSample& sample, const CoachContext& context, const CalloutTables& tables,
                        const std::vector<std::reference_wrapper<const Manoeuvre>>& manoeuvres);

// The winds-aloft lines of the FACTS block alone, each with its source.
std::vector<std::string> winds_aloft_lines(const CoachContext& context, const CalloutTables& tables);

// The slots of the `guidance` fact.
SlotMap guidance_slots(const DrillGuidanceFact& drill);

// Renders the key on the facts table and appends the line; on failure appends
// nothing and logs a warning.
void push_fact(std::vector<std::string>& lines, const CalloutTables& tables, std::string_view key,
               const SlotMap& slots);
void push_fact_with(std::vector<std::string>& lines, const CalloutTables& tables, std::string_view key,
                    std::initializer_list<std::pair<std::string_view, std::string>> slots);

// Each record's item text in order; an item that does not render is dropped.
template <typename Record, typename ItemText>
std::vector<std::string> collect_items(const std::vector<Record>& records, ItemText item_text) {
  std::vector<std::string> items;
  items.reserve(records.size());
  for (const Record& record : records) {
    if (auto text = item_text(record)) items.push_back(std::move(*text));
  }
  return items;
}

// Item texts: none when the item's template does not render.
std::optional<std::string> nearby_item_text(const CalloutTables& tables, const NearbyAerodromeFact& item);
std::optional<std::string> airspace_item_text(const CalloutTables& tables, const AirspaceFact& item);
std::optional<std::string> navaid_item_text(const CalloutTables& tables, const NavaidFact& item);
std::optional<std::string> real_traffic_item_text(const CalloutTables& tables, const RealTrafficFact& item);
std::optional<std::string> overheard_item_text(const CalloutTables& tables, const OverheardFact& item);
std::optional<std::string> sim_wind_layer_text(const CalloutTables& tables, const SimWindLayer& layer);
std::optional<std::string> real_wind_layer_text(const CalloutTables& tables, const RealWindLayer& layer);

// The EFB aerodrome lines of every aerodrome, then the area frequencies.
void efb_aerodrome_facts(std::vector<std::string>& lines, const CalloutTables& tables, const CoachContext& context);

// The slots of a navaid as its item and its now-navaid fact tell it. A VHF
// navaid's frequency is MHz with two decimals; below 108 MHz (an NDB) it is the
// whole kHz with the flag `khz`, since two decimals of MHz would lose it.
SlotMap navaid_slots(const NavaidFact& navaid);

}  // namespace avrel::copilot::facts

namespace avrel::copilot::coach {

// One now-navaid fact per navaid, in list order.
std::vector<PhraseLine> navaid_lines(const std::vector<facts::NavaidFact>& navaids);

// The numbers of the manoeuvre as they stand now (pivotal altitude, turn
// performance, navaids); none for other ids.
std::vector<PhraseLine> manoeuvre_numbers(std::string_view manoeuvre_id, const CoachSample& sample,
                                          const facts::CoachContext& context);

// The now-turn-performance fact, or none below 20 kt indicated.
std::vector<PhraseLine> turn_performance(const CoachSample& sample, const facts::CoachContext& context);

}  // namespace avrel::copilot::coach
