/*
 * Binds the aerodrome knowledge structs to their JSON keys through constexpr record tables, then
 * offers thin readers and writers that hand those tables to the shared record engine. The tables
 * build from the leaves up, since an inner table named by ListOf, Nested or OptRecord must already
 * be declared. A reader passes its json::Reader to read_one or, where null is allowed, to
 * read_opt; a writer passes the same table to write_record. Nothing is kept between calls beyond
 * the constant tables.
 */
#include "avrel/efb/knowledge.hpp"

#include <utility>

#include "knowledge_rules.hpp"
#include "records_support.hpp"

namespace avrel::efb {
namespace {

using json::field;
using json::LenientBool;
using json::LenientText;
using json::OptNumber;
using json::OptText;
using json::PlainText;
using detail::Bool;
using detail::Count;
using detail::StrictTextList;

// The pilot's own aerodrome record inside a card: read and written as the
// aerodrome record itself is, aliases included.
struct AerodromeRule {
  using type = Aerodrome;
  // Delegates to the standalone aerodrome reader and moves the result into out after it has
  // succeeded, so a failed reading leaves out as it was and passes the error on unchanged.
  static json::Status text(json::Reader& r, type& out) {
    auto a = read_aerodrome(r);
    if (!a) return std::unexpected(a.error());
    out = std::move(*a);
    return {};
  }
  static json::Status value(const json::Value& v, type& out) {
    auto a = aerodrome_from_value(v);
    if (!a) return std::unexpected(a.error());
    out = std::move(*a);
    return {};
  }
  // A missing "record" key gets what a nested aerodrome_table record gets when absent, so the
  // default is defined in one place.
  static void absent(type& out) { json::Nested<aerodrome_table>::absent(out); }
  static void write(json::Writer& w, const type& v) { write_aerodrome(w, v); }
};

// permanent takes the strict Bool: a missing key gives false, while null or a text such as "true"
// is an error.
inline constexpr auto notam_table = json::record<Notam>(
    "struct Notam", field<&Notam::id, PlainText>("id"), field<&Notam::text, PlainText>("text"),
    field<&Notam::from_iso, OptText>("fromIso"), field<&Notam::to_iso, OptText>("toIso"),
    field<&Notam::permanent, Bool>("permanent"));

// total is a strict Count, so a missing key gives 0 but null fails. Nothing in the table ties it
// to the list: a total of 5 beside two items is read as it stands, so total cannot stand in for
// the length of items.
inline constexpr auto notam_block_table = json::record<NotamBlock>(
    "struct NotamBlock", field<&NotamBlock::source, PlainText>("source"),
    field<&NotamBlock::status, PlainText>("status"), field<&NotamBlock::fetched_at, OptText>("fetchedAt"),
    field<&NotamBlock::total, Count>("total"), field<&NotamBlock::items, json::ListOf<notam_table>>("items"));

inline constexpr auto reference_runway_table = json::record<ReferenceRunway>(
    "struct ReferenceRunway", field<&ReferenceRunway::designator, PlainText>("designator"),
    field<&ReferenceRunway::length_ft, OptNumber>("lengthFt"),
    field<&ReferenceRunway::width_ft, OptNumber>("widthFt"),
    field<&ReferenceRunway::surface, OptText>("surface"));

// mhz goes through the text rule, not a number rule as lengthFt does, so code that compares
// frequencies numerically has to convert them first.
inline constexpr auto reference_frequency_table = json::record<ReferenceFrequency>(
    "struct ReferenceFrequency", field<&ReferenceFrequency::type, PlainText>("type"),
    field<&ReferenceFrequency::description, PlainText>("description"),
    field<&ReferenceFrequency::mhz, PlainText>("mhz"));

// Stands after the runway and frequency tables because ListOf takes them as template arguments.
// controlled uses LenientBool, not the strict Bool of Notam::permanent, so the two are not
// interchangeable.
inline constexpr auto reference_block_table = json::record<ReferenceBlock>(
    "struct ReferenceBlock", field<&ReferenceBlock::source, PlainText>("source"),
    field<&ReferenceBlock::name, LenientText>("name"),
    field<&ReferenceBlock::municipality, LenientText>("municipality"),
    field<&ReferenceBlock::use, LenientText>("use"),
    field<&ReferenceBlock::controlled, LenientBool>("controlled"),
    field<&ReferenceBlock::classification_source, LenientText>("classificationSource"),
    field<&ReferenceBlock::classification_as_of, LenientText>("classificationAsOf"),
    field<&ReferenceBlock::code_pair, LenientText>("codePair"),
    field<&ReferenceBlock::elevation_ft, OptNumber>("elevationFt"),
    field<&ReferenceBlock::runways, json::ListOf<reference_runway_table>>("runways"),
    field<&ReferenceBlock::frequencies, json::ListOf<reference_frequency_table>>("frequencies"));

// One key, yet a table of its own, because the JSON nests it: {"particularNorms": {"content":
// "..."}}.
inline constexpr auto madhel_norms_table =
    json::record<MadhelNorms>("struct MadhelNorms", field<&MadhelNorms::content, OptText>("content"));

// The four StrictTextList fields take a missing key as an empty list, but null in place of the
// list, or one number among the texts, is an error rather than a skipped entry.
inline constexpr auto madhel_record_table = json::record<MadhelRecord>(
    "struct MadhelRecord", field<&MadhelRecord::name, PlainText>("name"),
    field<&MadhelRecord::control, OptText>("control"), field<&MadhelRecord::condition, LenientText>("condition"),
    field<&MadhelRecord::status, LenientText>("status"), field<&MadhelRecord::runways, StrictTextList>("runways"),
    field<&MadhelRecord::taxiways, StrictTextList>("taxiways"), field<&MadhelRecord::ats, StrictTextList>("ats"),
    field<&MadhelRecord::radio_aids, StrictTextList>("radioAids"), field<&MadhelRecord::fuel, OptText>("fuel"),
    field<&MadhelRecord::service_schedule, OptText>("serviceSchedule"),
    field<&MadhelRecord::particular_norms, json::Nested<madhel_norms_table>>("particularNorms"),
    field<&MadhelRecord::updated_at, OptText>("updatedAt"));

// record is an OptRecord, so a block can carry its source and status with no record at all.
inline constexpr auto madhel_block_table = json::record<MadhelBlock>(
    "struct MadhelBlock", field<&MadhelBlock::source, PlainText>("source"),
    field<&MadhelBlock::status, PlainText>("status"), field<&MadhelBlock::fetched_at, OptText>("fetchedAt"),
    field<&MadhelBlock::record, json::OptRecord<madhel_record_table>>("record"));

inline constexpr auto card_block_table = json::record<CardBlock>(
    "struct CardBlock", field<&CardBlock::source, PlainText>("source"),
    field<&CardBlock::updated_at, OptText>("updatedAt"), field<&CardBlock::record, AerodromeRule>("record"));

inline constexpr auto world_block_table = json::record<WorldBlock>(
    "struct WorldBlock", field<&WorldBlock::source, PlainText>("source"),
    field<&WorldBlock::icao, PlainText>("icao"), field<&WorldBlock::name, LenientText>("name"),
    field<&WorldBlock::country, LenientText>("country"));

// madhel and notams are plain nested blocks, while card, reference and world are OptRecord; the
// optional readers further down follow the same split, with none for the madhel or notam block.
inline constexpr auto knowledge_table = json::record<AerodromeKnowledge>(
    "struct AerodromeKnowledge", field<&AerodromeKnowledge::ident, PlainText>("ident"),
    field<&AerodromeKnowledge::icao, OptText>("icao"),
    field<&AerodromeKnowledge::local_code, OptText>("localCode"),
    field<&AerodromeKnowledge::name, OptText>("name"),
    field<&AerodromeKnowledge::generated_at, OptText>("generatedAt"),
    field<&AerodromeKnowledge::card, json::OptRecord<card_block_table>>("card"),
    field<&AerodromeKnowledge::reference, json::OptRecord<reference_block_table>>("reference"),
    field<&AerodromeKnowledge::madhel, json::Nested<madhel_block_table>>("madhel"),
    field<&AerodromeKnowledge::notams, json::Nested<notam_block_table>>("notams"),
    field<&AerodromeKnowledge::known, LenientBool>("known"),
    field<&AerodromeKnowledge::world, json::OptRecord<world_block_table>>("world"));

// Shares card_block_table and reference_block_table with the full knowledge record, so editing
// either table affects both.
inline constexpr auto nearby_aerodrome_table = json::record<NearbyAerodrome>(
    "struct NearbyAerodrome", field<&NearbyAerodrome::ident, PlainText>("ident"),
    field<&NearbyAerodrome::icao, OptText>("icao"), field<&NearbyAerodrome::local_code, OptText>("localCode"),
    field<&NearbyAerodrome::name, OptText>("name"), field<&NearbyAerodrome::distance_nm, OptNumber>("distanceNm"),
    field<&NearbyAerodrome::card, json::OptRecord<card_block_table>>("card"),
    field<&NearbyAerodrome::reference, json::OptRecord<reference_block_table>>("reference"));

// card is a plain text here, whereas the key of the same name in a nearby aerodrome holds a whole
// CardBlock; its date therefore sits beside it as cardUpdatedAt.
inline constexpr auto area_frequency_table = json::record<AreaFrequency>(
    "struct AreaFrequency", field<&AreaFrequency::slot, PlainText>("slot"),
    field<&AreaFrequency::name, OptText>("name"), field<&AreaFrequency::mhz, PlainText>("mhz"),
    field<&AreaFrequency::card, PlainText>("card"), field<&AreaFrequency::card_updated_at, OptText>("cardUpdatedAt"),
    field<&AreaFrequency::distance_nm, OptNumber>("distanceNm"));

inline constexpr auto nearby_table = json::record<NearbyKnowledge>(
    "struct NearbyKnowledge", field<&NearbyKnowledge::radius_nm, OptNumber>("radiusNm"),
    field<&NearbyKnowledge::generated_at, OptText>("generatedAt"),
    field<&NearbyKnowledge::aerodromes, json::ListOf<nearby_aerodrome_table>>("aerodromes"),
    field<&NearbyKnowledge::area_frequencies, json::ListOf<area_frequency_table>>("areaFrequencies"));

// Reads a value that may be null, with two layers in the result: the outer one says whether
// reading failed, the inner one whether there was a record. The text null gives success with an
// empty optional; anything else gives a filled one or the error of read_one.
template <class R, std::size_t N>
json::Result<std::optional<R>> read_opt(json::Reader& r, const json::RecordTable<R, N>& table) {
  // The null test has to come first, and read_one relies on the reader still standing before the
  // value when the answer is no.
  auto is_null = r.null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) return std::optional<R>{};
  auto rec = detail::read_one(r, table);
  if (!rec) return std::unexpected(rec.error());
  return std::optional<R>{std::move(*rec)};
}

}  // namespace

// The plain readers pick the table for their type and leave the work and the error to read_one.
// They give null no branch of its own, which is what the read_opt forms add. The reader must stand
// before the value.
json::Result<AerodromeKnowledge> read_aerodrome_knowledge(json::Reader& r) { return detail::read_one(r, knowledge_table); }
json::Result<CardBlock> read_card_block(json::Reader& r) { return detail::read_one(r, card_block_table); }
json::Result<WorldBlock> read_world_block(json::Reader& r) { return detail::read_one(r, world_block_table); }
json::Result<NotamBlock> read_notam_block(json::Reader& r) { return detail::read_one(r, notam_block_table); }
json::Result<Notam> read_notam(json::Reader& r) { return detail::read_one(r, notam_table); }
json::Result<ReferenceBlock> read_reference_block(json::Reader& r) { return detail::read_one(r, reference_block_table); }
json::Result<ReferenceRunway> read_reference_runway(json::Reader& r) {
  return detail::read_one(r, reference_runway_table);
}
json::Result<ReferenceFrequency> read_reference_frequency(json::Reader& r) {
  return detail::read_one(r, reference_frequency_table);
}
json::Result<MadhelBlock> read_madhel_block(json::Reader& r) { return detail::read_one(r, madhel_block_table); }
json::Result<MadhelRecord> read_madhel_record(json::Reader& r) { return detail::read_one(r, madhel_record_table); }
json::Result<MadhelNorms> read_madhel_norms(json::Reader& r) { return detail::read_one(r, madhel_norms_table); }
json::Result<NearbyKnowledge> read_nearby_knowledge(json::Reader& r) { return detail::read_one(r, nearby_table); }
json::Result<NearbyAerodrome> read_nearby_aerodrome(json::Reader& r) {
  return detail::read_one(r, nearby_aerodrome_table);
}
json::Result<AreaFrequency> read_area_frequency(json::Reader& r) { return detail::read_one(r, area_frequency_table); }

json::Result<std::optional<AerodromeKnowledge>> read_opt_aerodrome_knowledge(json::Reader& r) {
  return read_opt(r, knowledge_table);
}
json::Result<std::optional<CardBlock>> read_opt_card_block(json::Reader& r) { return read_opt(r, card_block_table); }
json::Result<std::optional<WorldBlock>> read_opt_world_block(json::Reader& r) {
  return read_opt(r, world_block_table);
}
json::Result<std::optional<ReferenceBlock>> read_opt_reference_block(json::Reader& r) {
  return read_opt(r, reference_block_table);
}
json::Result<std::optional<MadhelRecord>> read_opt_madhel_record(json::Reader& r) {
  return read_opt(r, madhel_record_table);
}
json::Result<std::optional<NearbyKnowledge>> read_opt_nearby_knowledge(json::Reader& r) {
  return read_opt(r, nearby_table);
}

// The writers use the same tables as the readers, so a key renamed in a table changes in both
// directions at once. Runways, frequencies and norms are written as parts of their enclosing
// block.
void write_aerodrome_knowledge(json::Writer& w, const AerodromeKnowledge& k) {
  json::write_record(w, knowledge_table, k);
}
void write_card_block(json::Writer& w, const CardBlock& c) { json::write_record(w, card_block_table, c); }
void write_world_block(json::Writer& w, const WorldBlock& b) { json::write_record(w, world_block_table, b); }
void write_notam_block(json::Writer& w, const NotamBlock& b) { json::write_record(w, notam_block_table, b); }
void write_notam(json::Writer& w, const Notam& n) { json::write_record(w, notam_table, n); }
void write_reference_block(json::Writer& w, const ReferenceBlock& b) {
  json::write_record(w, reference_block_table, b);
}
void write_madhel_block(json::Writer& w, const MadhelBlock& b) { json::write_record(w, madhel_block_table, b); }
void write_madhel_record(json::Writer& w, const MadhelRecord& m) { json::write_record(w, madhel_record_table, m); }

}  // namespace avrel::efb
