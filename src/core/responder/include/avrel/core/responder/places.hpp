#pragma once
// What the controller looks up before it answers: frequencies and navaids the
// pilot asks for, the airspace volumes around the aircraft, and the places and
// stations a request names (aerodromes of a flight plan, a reported fix, the
// station whose weather is asked for, a haven for a lost pilot, the unit to
// call when leaving a zone).

#include <avrel/atc/controller.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/core/responder/directory.hpp>
#include <avrel/core/responder/snapshot.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/metar.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::core::responder {

class AtcResponder;

// --- Frequency and navaid questions ----------------------------------------------

// One radio aid within reach of the aircraft.
struct NearbyNavaid {
  std::string ident;
  std::string name;
  std::string kind;          // "NDB", "DME", "VOR" or "VOR/DME"
  double distance_nm = 0.0;
  double radial_deg = 0.0;   // magnetic, navaid to aircraft, [0, 360)
  double bearing_deg = 0.0;  // magnetic, aircraft to navaid, [0, 360)
  std::int32_t frequency = 0;  // as the navaid list keeps it
  bool has_dme = false;
  friend bool operator==(const NearbyNavaid&, const NearbyNavaid&) = default;
};

// Search ranges of the two callers.
inline constexpr double NAVAID_ANSWER_RANGE_NM = 150.0;
inline constexpr std::size_t NAVAID_ANSWER_COUNT = 12;

// Log names: "atis", "unicom", "delivery", "ground", "tower", "approach", "departure".
std::string_view frequency_kind_log_name(directory::FrequencyKind kind) noexcept;

// The answer to `request_frequency` ("frequency-advice", "navaid-advice" or
// "frequency-unknown"), spoken by the station on COM1. `airport` and `service`
// are the request's fields as the pilot said them.
atc::ControllerResponse answer_frequency_question(AtcResponder& responder, const std::optional<std::string>& airport,
                                                  const std::optional<std::string>& service);

// The navaid answer: the navaid the words name within 150 NM, else the nearest.
atc::ControllerResponse answer_frequency_request(AtcResponder& responder, std::string_view callsign,
                                                 std::optional<navdata::LatLon> position,
                                                 const std::optional<std::string>& place_words);

// NDBs, stand-alone DMEs and plain VORs with a frequency within the smaller of
// `range_nm` and their own reception range, nearest first, at most `max_count`.
// Never takes the controller-state lock.
std::vector<NearbyNavaid> navaids_in_range(const AtcResponder& responder, double lat, double lon, double range_nm,
                                           std::size_t max_count);

// The frequency given when no service was asked: tower, ground, atis,
// approach, delivery, unicom, else the first; none without frequencies.
std::optional<directory::DirectoryFrequency> preferred_frequency(const directory::DirectoryEntry& entry);

// The spoken name of the station working COM1 ("Ground" when the state lock
// gives nothing). Defined with the answer ladder.
std::string station_on_com1(const AtcResponder& responder);

// --- Airspace at a position -----------------------------------------------------

// One volume containing the aircraft.
struct AirspaceHere {
  std::string class_text;  // "R", "P", "Q", "MOA", "CTR", "border", the letter, or the volume's own text
  std::string name;
  bool lower_known = false;
  std::int32_t lower_ft = 0;  // surface 0, flight level x 100, unlimited 2147483647
  bool upper_known = false;
  std::int32_t upper_ft = 0;
  bool controlled = false;  // class A to D, or a control zone
  friend bool operator==(const AirspaceHere&, const AirspaceHere&) = default;
};

enum class VolumeContainment : std::uint8_t { outside, inside, inside_not_comparable };

// Even-odd test of (lat, lon) against a closed boundary (latitude first);
// fewer than three points contain nothing.
bool boundary_contains(std::span<const navdata::LatLon> points, double lat, double lon) noexcept;

// One volume against a point and an altitude: the bounding box (inclusive),
// the boundary, then the vertical limits (inclusive). A limit that cannot be
// compared with an altitude above sea level gives `inside_not_comparable`.
VolumeContainment volume_containment(const navdata::airspace::AirspaceVolume& volume, double lat, double lon,
                                     std::int32_t altitude_ft) noexcept;

// The volumes of the world's airspace list containing the point and altitude,
// in list order. Takes only the shared side of the airspace lock.
std::vector<AirspaceHere> airspaces_at(const AtcResponder& responder, double lat, double lon,
                                       std::int32_t altitude_ft);

// --- Station and place resolution ---------------------------------------------------

// The ident as the scenery index holds it and the spoken short name.
using AerodromeName = atc::AerodromeName;

struct AerodromeSpot {
  std::string short_name;
  double lat = 0.0;  // aerodrome reference point
  double lon = 0.0;
  friend bool operator==(const AerodromeSpot&, const AerodromeSpot&) = default;
};

// A time written HHMM: the number read and whether it is a valid time of day.
struct HhmmTime {
  bool valid = false;
  std::uint16_t value = 0;
  friend bool operator==(const HhmmTime&, const HhmmTime&) = default;
};

// The ASCII digits of the text read as a number; valid with three or four
// digits below 2400 and minutes below 60. Another count of digits gives an
// invalid 0.
HhmmTime hhmm_from_text(std::string_view text) noexcept;

// The unit serving a position: "<place> Approach" or "<place> Control" (in
// the responder's language) and its first frequency.
struct ServingUnit {
  std::string station_name;
  std::int32_t frequency = 0;
  friend bool operator==(const ServingUnit&, const ServingUnit&) = default;
};

namespace resolution {

// A METAR request: the decoded report, if any, and the station's spoken name.
struct Weather {
  std::optional<navdata::DecodedMetar> report;
  std::string station_name;
};

// Nothing to resolve for this kind of request.
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};

struct FlightPlan {
  std::string action = "file";
  std::optional<std::string> rules;
  std::optional<AerodromeName> destination;
  std::optional<AerodromeName> alternate;
  HhmmTime departure_time;
  HhmmTime elapsed;
  HhmmTime endurance;
  std::optional<std::uint16_t> persons;
  bool unresolved = false;  // an aerodrome was named that nothing knows
  friend bool operator==(const FlightPlan&, const FlightPlan&) = default;
};

struct OverFix {
  std::string fix;  // as said; empty when none
  bool fix_recognised = false;
  std::optional<std::string> next_fix;  // spoken form, only when recognised
  friend bool operator==(const OverFix&, const OverFix&) = default;
};

// The airspace an activity question is about.
struct ActivityVolume {
  std::string name;
  navdata::airspace::VerticalLimit lower;
  navdata::airspace::VerticalLimit upper;
  friend bool operator==(const ActivityVolume&, const ActivityVolume&) = default;
};

struct Activity {
  std::string activity = "restricted";
  std::optional<ActivityVolume> volume;
  friend bool operator==(const Activity&, const Activity&) = default;
};

struct ZoneLeaving {
  std::optional<ServingUnit> unit;
  friend bool operator==(const ZoneLeaving&, const ZoneLeaving&) = default;
};

struct LostAircraft {
  std::optional<AerodromeSpot> haven;
  bool emergency = false;
  bool reoriented = false;
  friend bool operator==(const LostAircraft&, const LostAircraft&) = default;
};

}  // namespace resolution

// The seven outcomes of resolving one request's places.
using PlaceResolution =
    std::variant<resolution::Weather, resolution::Nothing, resolution::FlightPlan, resolution::OverFix,
                 resolution::Activity, resolution::ZoneLeaving, resolution::LostAircraft>;

// Looks up the places `intent` names around the aircraft at (lat, lon).
// `snapshot` is a copy of the simulator sample (its altitude is read),
// `aerodrome_ident` the controller's aerodrome and `plan_destination` the
// destination ident of the filed plan the controller holds. Runs without
// the controller-state lock.
PlaceResolution resolve_places(AtcResponder& responder, const llm::Intent& intent, double lat, double lon,
                               const FlightSnapshot& snapshot, std::string_view aerodrome_ident,
                               const std::optional<std::string>& plan_destination);

// A scenery aerodrome named in words: the radio directory around the aircraft
// first, then the scenery index (best match); none when its block cannot be read.
std::optional<AerodromeName> scenery_aerodrome_named(AtcResponder& responder, std::string_view name, double lat,
                                                     double lon);

// `scenery_aerodrome_named` of a slot's trimmed text; none for an absent or
// blank text. Sets `unresolved` when a non-blank text gives nothing.
std::optional<AerodromeName> resolve_slot_aerodrome(AtcResponder& responder, const std::optional<std::string>& text,
                                                    double lat, double lon, bool& unresolved);

// The spoken short name and reference point of the scenery aerodrome `ident`.
std::optional<AerodromeSpot> aerodrome_spot(const AtcResponder& responder, std::string_view ident);

// A fix, else a navaid (localisers excluded) of exactly that ident (ASCII
// case ignored) within 400 NM of the aircraft.
bool known_fix_near(const AtcResponder& responder, std::string_view ident, double lat, double lon);

// Copies of the volumes whose boundary contains the position; altitude is not
// considered.
std::vector<navdata::airspace::AirspaceVolume> airspace_volumes_at(const AtcResponder& responder, double lat,
                                                                   double lon);

// The approach unit, else the control unit, whose airspace holds the
// position at that altitude; tower units are never chosen.
std::optional<ServingUnit> unit_serving(const AtcResponder& responder, double lat, double lon, double altitude_ft);

// The position of the navaid with exactly this ident (case-sensitive)
// nearest the aircraft; none without a current aircraft position.
std::optional<navdata::LatLon> nearest_navaid_position(AtcResponder& responder, std::string_view ident);

}  // namespace avrel::core::responder
