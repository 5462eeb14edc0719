#pragma once
// The Orvane EFB's knowledge of aerodromes: the knowledge card of one
// aerodrome with its blocks (the pilot's card, the reference data, the
// national directory entry, the NOTAMs in force, world data), and the answer
// about the aerodromes around the aeroplane. Each record is one table of the
// JSON engine; the card and its blocks are also written, for the answer cache.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/efb/records_aerodrome.hpp"

namespace avrel::efb {

// ---------------------------------------------------------------------------
// NOTAMs.

struct Notam {
  std::string id;
  std::string text;
  std::optional<std::string> from_iso;
  std::optional<std::string> to_iso;
  bool permanent = false;
  bool operator==(const Notam&) const = default;
};

struct NotamBlock {
  std::string source;
  std::string status;  // "notams", "none", "unknown" or another text
  std::optional<std::string> fetched_at;
  std::uint32_t total = 0;  // as the service counts them, not items.size()
  std::vector<Notam> items;
  bool operator==(const NotamBlock&) const = default;
};

// ---------------------------------------------------------------------------
// Reference data.

struct ReferenceRunway {
  std::string designator;
  std::optional<double> length_ft;
  std::optional<double> width_ft;
  std::optional<std::string> surface;
  bool operator==(const ReferenceRunway&) const = default;
};

struct ReferenceFrequency {
  std::string type;
  std::string description;
  std::string mhz;
  bool operator==(const ReferenceFrequency&) const = default;
};

struct ReferenceBlock {
  std::string source;
  std::optional<std::string> name;
  std::optional<std::string> municipality;
  std::optional<std::string> use;
  std::optional<bool> controlled;
  std::optional<std::string> classification_source;
  std::optional<std::string> classification_as_of;
  std::optional<std::string> code_pair;
  std::optional<double> elevation_ft;
  std::vector<ReferenceRunway> runways;
  std::vector<ReferenceFrequency> frequencies;
  bool operator==(const ReferenceBlock&) const = default;
};

// ---------------------------------------------------------------------------
// The national aerodrome directory (MADHEL).

struct MadhelNorms {
  std::optional<std::string> content;
  bool operator==(const MadhelNorms&) const = default;
};

struct MadhelRecord {
  std::string name;
  std::optional<std::string> control;
  std::optional<std::string> condition;
  std::optional<std::string> status;
  std::vector<std::string> runways;
  std::vector<std::string> taxiways;
  std::vector<std::string> ats;
  std::vector<std::string> radio_aids;
  std::optional<std::string> fuel;
  std::optional<std::string> service_schedule;
  MadhelNorms particular_norms;
  std::optional<std::string> updated_at;
  bool operator==(const MadhelRecord&) const = default;
};

struct MadhelBlock {
  std::string source;
  std::string status;  // "record", "none", "unknown" or another text
  std::optional<std::string> fetched_at;
  std::optional<MadhelRecord> record;
  bool operator==(const MadhelBlock&) const = default;
};

// ---------------------------------------------------------------------------
// The card.

struct CardBlock {
  std::string source;
  std::optional<std::string> updated_at;
  Aerodrome record;
  bool operator==(const CardBlock&) const = default;
};

struct WorldBlock {
  std::string source;
  std::string icao;
  std::optional<std::string> name;
  std::optional<std::string> country;
  bool operator==(const WorldBlock&) const = default;
};

struct AerodromeKnowledge {
  std::string ident;
  std::optional<std::string> icao;
  std::optional<std::string> local_code;
  std::optional<std::string> name;
  std::optional<std::string> generated_at;
  std::optional<CardBlock> card;
  std::optional<ReferenceBlock> reference;
  MadhelBlock madhel;
  NotamBlock notams;
  std::optional<bool> known;  // false: the service knows nothing about it
  std::optional<WorldBlock> world;
  bool operator==(const AerodromeKnowledge&) const = default;
};

// ---------------------------------------------------------------------------
// Nearby knowledge (read only).

struct NearbyAerodrome {
  std::string ident;
  std::optional<std::string> icao;
  std::optional<std::string> local_code;
  std::optional<std::string> name;
  std::optional<double> distance_nm;
  std::optional<CardBlock> card;
  std::optional<ReferenceBlock> reference;
  bool operator==(const NearbyAerodrome&) const = default;
};

struct AreaFrequency {
  std::string slot;
  std::optional<std::string> name;
  std::string mhz;
  std::string card;
  std::optional<std::string> card_updated_at;
  std::optional<double> distance_nm;
  bool operator==(const AreaFrequency&) const = default;
};

struct NearbyKnowledge {
  std::optional<double> radius_nm;
  std::optional<std::string> generated_at;
  std::vector<NearbyAerodrome> aerodromes;
  std::vector<AreaFrequency> area_frequencies;
  bool operator==(const NearbyKnowledge&) const = default;
};

// ---------------------------------------------------------------------------
// Readers stand before a value (object or positional array) and, on success,
// just past it; what follows is the caller's business.

json::Result<AerodromeKnowledge> read_aerodrome_knowledge(json::Reader& r);
json::Result<CardBlock> read_card_block(json::Reader& r);
json::Result<WorldBlock> read_world_block(json::Reader& r);
json::Result<NotamBlock> read_notam_block(json::Reader& r);
json::Result<Notam> read_notam(json::Reader& r);
json::Result<ReferenceBlock> read_reference_block(json::Reader& r);
json::Result<ReferenceRunway> read_reference_runway(json::Reader& r);
json::Result<ReferenceFrequency> read_reference_frequency(json::Reader& r);
json::Result<MadhelBlock> read_madhel_block(json::Reader& r);
json::Result<MadhelRecord> read_madhel_record(json::Reader& r);
json::Result<MadhelNorms> read_madhel_norms(json::Reader& r);
json::Result<NearbyKnowledge> read_nearby_knowledge(json::Reader& r);
json::Result<NearbyAerodrome> read_nearby_aerodrome(json::Reader& r);
json::Result<AreaFrequency> read_area_frequency(json::Reader& r);

// Null reads as none, anything else through the reader above.
json::Result<std::optional<AerodromeKnowledge>> read_opt_aerodrome_knowledge(json::Reader& r);
json::Result<std::optional<CardBlock>> read_opt_card_block(json::Reader& r);
json::Result<std::optional<WorldBlock>> read_opt_world_block(json::Reader& r);
json::Result<std::optional<ReferenceBlock>> read_opt_reference_block(json::Reader& r);
json::Result<std::optional<MadhelRecord>> read_opt_madhel_record(json::Reader& r);
json::Result<std::optional<NearbyKnowledge>> read_opt_nearby_knowledge(json::Reader& r);

// Compact writers (the cache form): every key in table order, none as null.
void write_aerodrome_knowledge(json::Writer& w, const AerodromeKnowledge& k);
void write_card_block(json::Writer& w, const CardBlock& c);
void write_world_block(json::Writer& w, const WorldBlock& b);
void write_notam_block(json::Writer& w, const NotamBlock& b);
void write_notam(json::Writer& w, const Notam& n);
void write_reference_block(json::Writer& w, const ReferenceBlock& b);
void write_madhel_block(json::Writer& w, const MadhelBlock& b);
void write_madhel_record(json::Writer& w, const MadhelRecord& m);

}  // namespace avrel::efb
