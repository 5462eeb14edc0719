#pragma once

// The radio directory: the aerodromes around the aircraft with their radio
// frequencies and nearby radio aids, merged from the scenery, the pilot's EFB
// aerodrome knowledge and the world gazetteer. Also the named stations near a
// position and the lookup of an aerodrome the pilot names.
//
// Everything the directory reads comes in through `DirectoryWorld`, so it is
// built and tested without the responder; the responder owns the one
// `DirectoryCache` and reuses what it holds.

#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/atc_units.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/phraseology/language.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::common {
class Clock;
}

namespace avrel::core::responder::directory {

using navdata::FrequencyKind;

// The most aerodromes one directory keeps.
inline constexpr std::size_t MAX_ENTRIES = 80;
// Radius and count of the scenery search around the aircraft.
inline constexpr double SEARCH_RADIUS_NM = 60.0;
inline constexpr std::size_t MAX_SCENERY_CANDIDATES = 400;
inline constexpr std::size_t MAX_AIDS = 8;
// A cached directory is reused while the aircraft is closer than this to the
// position it was built for, and for less than this long.
inline constexpr double REUSE_DISTANCE_NM = 3.0;
inline constexpr std::chrono::seconds REUSE_AGE{120};
// Stand-alone radio aids listed for an aerodrome lie at most this far from it.
inline constexpr double AID_RADIUS_NM = 3.0;
// The scenery aerodromes `stations_near` looks at.
inline constexpr std::size_t MAX_STATION_AERODROMES = 40;

// Where a listed frequency came from; the model prompt names it.
enum class FrequencySource : std::uint8_t { simulator = 0, efb_card = 1, efb_reference = 2, world_reference = 3 };

// "simulator", "EFB card", "EFB reference", "world reference".
std::string_view frequency_source_name(FrequencySource source) noexcept;

struct DirectoryFrequency {
  std::uint32_t khz = 0;
  FrequencyKind kind = FrequencyKind::atis;
  FrequencySource source = FrequencySource::simulator;
  friend bool operator==(const DirectoryFrequency&, const DirectoryFrequency&) = default;
};

struct DirectoryAid {
  std::string ident;
  std::optional<std::string> runway;  // localisers only: the runway in the aid's name
  std::string kind;                   // "ILS", "LOC", "NDB", "VOR" or "DME"
  std::int32_t frequency = 0;         // kHz, as the navaid list keeps it
  friend bool operator==(const DirectoryAid&, const DirectoryAid&) = default;
};

struct DirectoryEntry {
  std::string ident;  // ASCII upper-cased
  std::string short_name;
  std::string name;
  std::vector<DirectoryFrequency> frequencies;  // no two with the same kind and kHz
  std::vector<DirectoryAid> aids;               // at most MAX_AIDS
  std::optional<std::string> iata;
  std::optional<std::string> city;
  double lat = 0.0;
  double lon = 0.0;
  double distance_nm = 0.0;
  double bearing_deg = 0.0;  // initial true bearing from the aircraft, [0, 360)
  bool in_scenery = false;
  bool controlled = false;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// Built once, never changed; holders share it.
struct RadioDirectory {
  std::vector<DirectoryEntry> entries;  // at most MAX_ENTRIES, nearest first
};
using SharedDirectory = std::shared_ptr<const RadioDirectory>;

// One frequency of the pilot's EFB aerodrome knowledge.
struct EfbFrequency {
  std::uint32_t khz = 0;
  FrequencyKind kind = FrequencyKind::atis;
  bool from_card = false;  // false: from the reference list
};

// The EFB knowledge for the first aerodrome matching one of the names
// (ident, then IATA code); empty when nothing is known.
using EfbFrequencyLookup = std::function<std::vector<EfbFrequency>(std::span<const std::string> names)>;
// An aerodrome record by ident (the responder's aerodrome cache, else the
// scenery's block); none when not indexed or unreadable.
using AerodromeRecordLookup = std::function<std::optional<navdata::AptAirport>(std::string_view ident)>;
// The phraseology region of an aerodrome record.
using RegionLookup = std::function<std::string(const navdata::AptAirport& airport)>;

// What the directory reads of the controller's world. Pointers and callbacks
// left empty switch off what needs them (no gazetteer: no gazetteer
// aerodromes and frequencies; no EFB lookup: no EFB frequencies; no record
// lookup: records read straight from the index).
struct DirectoryWorld {
  const navdata::AirportIndex* index = nullptr;
  const navdata::gazetteer::Gazetteer* gazetteer = nullptr;
  std::span<const navdata::EarthNavaid> localisers;
  std::span<const navdata::EarthNavaid> navaids;
  std::span<const navdata::AtcUnit> atc_units;
  AerodromeRecordLookup aerodrome_record;
  EfbFrequencyLookup efb_frequencies;
  RegionLookup phraseology_region;  // empty: phraseology::region_for_airport of the ident
  phraseology::Language language = phraseology::Language::English;
};

// The frequency kind a gazetteer type text names ("Tower", "TWR", "APP/DEP",
// ...), ASCII case ignored; none for types that are no station of ours.
std::optional<FrequencyKind> gazetteer_frequency_kind(std::string_view type_text) noexcept;

// The runway designator in a localiser's name: the last word made of one or
// two digits and at most one of C, L, R (three characters at most).
std::optional<std::string> runway_in_aid_name(std::string_view name);

// One entry for an aerodrome at `reference`, seen from the aircraft at
// `aircraft`. `record` is the aerodrome's scenery record when one was read.
DirectoryEntry build_entry(const DirectoryWorld& world, std::string_view ident, std::string_view name,
                           navdata::LatLon reference, navdata::LatLon aircraft, bool in_scenery,
                           const navdata::AptAirport* record);

// A fresh directory for the aircraft at `aircraft` (no cache); logs
// "radio directory built".
SharedDirectory build_directory(const DirectoryWorld& world, navdata::LatLon aircraft);

// How a name must stand in an aerodrome's names: `loose` also takes a prefix,
// a part of a word and a word one letter off (a call heard not quite right);
// `whole_words` takes only the name's whole words, or its ident or IATA code,
// for words picked out of a question, where "pista" is no "Pistarini".
enum class NameMatch { loose, whole_words };

// The entry best matching a spoken or written name, or none.
std::optional<DirectoryEntry> find_by_name(std::span<const DirectoryEntry> entries, std::string_view query,
                                           NameMatch match = NameMatch::loose);

// The score `find_by_name` gives one entry (lower is better); none when it
// does not match.
std::optional<int> name_score(const DirectoryEntry& entry, std::string_view normalised_query);

// The last directory and where and when it was built; the caller keeps one
// per responder. Thread-safe: the lock is held only to compare and copy.
class DirectoryCache {
 public:
  // Ages are measured on `clock` (monotonic time), which must outlive the
  // cache; by default the process's real clock.
  DirectoryCache() noexcept;
  explicit DirectoryCache(const common::Clock& clock) noexcept : clock_(clock) {}

  // The cached directory when the aircraft is closer than REUSE_DISTANCE_NM
  // to where it was built and less than REUSE_AGE has passed (a clock reading
  // earlier than the build also reuses); otherwise a new one built outside
  // the lock and stored (the later of two concurrent stores wins).
  SharedDirectory rebuild(const DirectoryWorld& world, navdata::LatLon aircraft);
  // The directory last stored, without building; none before the first.
  std::optional<SharedDirectory> last() const;

 private:
  const common::Clock& clock_;
  mutable std::mutex mutex_;
  navdata::LatLon built_for_{};
  SharedDirectory directory_;
  std::chrono::steady_clock::time_point built_at_{};
};

// An aerodrome the pilot names: the directory around the aircraft first (when
// its position is known), then the scenery index, then the gazetteer. Without
// a position the entry's distance and bearing are measured from itself (0).
std::optional<DirectoryEntry> find_named_aerodrome(const DirectoryWorld& world, DirectoryCache& cache,
                                                   std::string_view name, std::optional<navdata::LatLon> aircraft,
                                                   NameMatch match = NameMatch::loose);

struct NearbyStation {
  std::string name;  // e.g. "Ezeiza Tower"
  std::int32_t frequency = 0;  // kHz
  friend bool operator==(const NearbyStation&, const NearbyStation&) = default;
};

// The aerodrome stations within SEARCH_RADIUS_NM (nearest first, at most
// MAX_STATION_AERODROMES aerodromes), then the ATC units whose airspace holds
// the position.
std::vector<NearbyStation> stations_near(const DirectoryWorld& world, navdata::LatLon position);

}  // namespace avrel::core::responder::directory
