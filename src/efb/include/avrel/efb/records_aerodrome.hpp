/*
 * Ties plain records to JSON through constexpr tables: a table names a record's keys and gives
 * each member a rule that reads it, clears it and writes it. Data arrives either as text under a
 * json::Reader or as a parsed json::Value, passes through the table into the record, and leaves
 * through a json::Writer. An outer table names its inner tables as template arguments, so the
 * inner ones have to be declared first. The TMA list and the fuel have rules of their own, which
 * turn unusable content into none instead of failing the whole card.
 */
#pragma once
// The pilot's aerodrome card at the Orvane EFB and the records nested in it:
// frequencies (with the TMA list), contacts, runways and their ends,
// taxiways, navaids and fuel. Read from the service's answers and from the
// answer cache, written back compactly by the cache.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/record.hpp"

namespace avrel::efb {

namespace json = avrel::common::json;

// The members are plain strings, not optionals, so a missing text and an empty one look the same
// once read; test with empty() before using one.
struct TmaFrequency {
  std::string id;
  std::string name;
  std::string frequency;
  bool operator==(const TmaFrequency&) const = default;
};
// The order of the entries is part of the format. An element may also come as a bare list of up to
// three values, where position alone tells the members apart: ["7", "NORTE", "119.5"] gives id 7,
// name NORTE, frequency 119.5. Moving an entry changes what such lists mean.
inline constexpr auto tma_frequency_table = json::record<TmaFrequency>(
    "struct TmaFrequency", json::field<&TmaFrequency::id, json::TextOrEmpty>("id"),
    json::field<&TmaFrequency::name, json::TextOrEmpty>("name"),
    json::field<&TmaFrequency::frequency, json::TextOrEmpty>("frequency"));

// The `tma` list: anything but a list is none; elements that cannot be read
// are left out. Fails only on malformed JSON.
struct TmaList {
  using type = std::optional<std::vector<TmaFrequency>>;
  // Success with none in `out` still has to leave the reader past the value; otherwise the next
  // key of the enclosing object would be read from the middle of this one.
  static json::Status text(json::Reader& r, type& out);
  // The same rule on a parsed tree. It has to agree with text(), or one answer would give two
  // different cards depending on how it was read.
  static json::Status value(const json::Value& v, type& out);
  // None is not the same as an empty list: an optional holding an empty vector is a separate
  // state, and comparing two Frequencies tells them apart.
  static void absent(type& out) { out.reset(); }
  // Has to write a value even for none, since the writers put out every key and a key without a
  // value is malformed JSON.
  static void write(json::Writer& w, const type& v);
};

struct Frequencies {
  std::optional<std::string> gnd;
  std::optional<std::string> twr;
  std::optional<std::string> aux;
  std::optional<std::string> emergency;
  std::optional<std::string> atis;
  // Independent of tma1 to tma5 below: the table fills them from separate keys and merges nothing,
  // so code that wants all TMA frequencies has to look in both places.
  std::optional<std::vector<TmaFrequency>> tma;
  std::optional<std::string> tma1;
  std::optional<std::string> tma2;
  std::optional<std::string> tma3;
  std::optional<std::string> tma4;
  std::optional<std::string> tma5;
  // Compares texts, not the numbers in them: "118.1" and "118.10" count as different.
  bool operator==(const Frequencies&) const = default;
};
// The first key of an entry is its main key, the second an alias for reading. An answer with
// "ground":"121.9" fills gnd and is written back as "gnd":"121.9", so a card read from the cache
// uses the main keys whatever the service sent.
inline constexpr auto frequencies_table = json::record<Frequencies>(
    "struct Frequencies", json::field<&Frequencies::gnd, json::LenientText>("gnd", "ground"),
    json::field<&Frequencies::twr, json::LenientText>("twr", "tower"),
    json::field<&Frequencies::aux, json::LenientText>("aux", "approach"),
    json::field<&Frequencies::emergency, json::LenientText>("emergency"),
    json::field<&Frequencies::atis, json::LenientText>("atis"),
    json::field<&Frequencies::tma, TmaList>("tma"),
    json::field<&Frequencies::tma1, json::LenientText>("tma1"),
    json::field<&Frequencies::tma2, json::LenientText>("tma2"),
    json::field<&Frequencies::tma3, json::LenientText>("tma3"),
    json::field<&Frequencies::tma4, json::LenientText>("tma4"),
    json::field<&Frequencies::tma5, json::LenientText>("tma5"));

// The aerodrome holds this as an optional, so there are two ways to have no contacts: no record at
// all, or a record whose members are all none. Callers have to allow for both.
struct Contacts {
  std::optional<std::string> aro_ais_phone;
  std::optional<std::string> aro_ais_email;
  std::optional<std::string> aro_ais_hours;
  std::optional<std::string> security_phone;
  std::optional<std::string> airport_phone;
  std::optional<std::string> met_phone;
  std::optional<std::string> fuel_phone;
  std::optional<std::string> other_phone;
  bool operator==(const Contacts&) const = default;
};
inline constexpr auto contacts_table = json::record<Contacts>(
    "struct Contacts", json::field<&Contacts::aro_ais_phone, json::OptText>("aroAisPhone"),
    json::field<&Contacts::aro_ais_email, json::OptText>("aroAisEmail"),
    json::field<&Contacts::aro_ais_hours, json::OptText>("aroAisHours"),
    json::field<&Contacts::security_phone, json::OptText>("securityPhone"),
    json::field<&Contacts::airport_phone, json::OptText>("airportPhone"),
    json::field<&Contacts::met_phone, json::OptText>("metPhone"),
    json::field<&Contacts::fuel_phone, json::OptText>("fuelPhone"),
    json::field<&Contacts::other_phone, json::OptText>("otherPhone"));

struct RunwayEnd {
  std::string designator;
  std::optional<double> magnetic_deg;
  // Three states: none, false and true. Testing the optional itself asks whether a value is there,
  // not whether it is true, so `if (end.derived)` also passes for a stored false.
  std::optional<bool> derived;
  bool operator==(const RunwayEnd&) const = default;
};
// Has to stay above runway_table, which takes this table as a template argument for its `ends`
// list.
inline constexpr auto runway_end_table = json::record<RunwayEnd>(
    "struct RunwayEnd", json::field<&RunwayEnd::designator, json::PlainText>("designator"),
    json::field<&RunwayEnd::magnetic_deg, json::OptNumber>("magneticDeg"),
    json::field<&RunwayEnd::derived, json::OptBool>("derived"));

struct Runway {
  std::string id;
  std::string designator;
  // Nothing in the type promises two ends, or that they follow the order of the designator's
  // halves; check the size before indexing.
  std::vector<RunwayEnd> ends;
  std::optional<double> length_m;
  std::optional<double> width_m;
  std::optional<std::string> surface;
  // None means that lighting is not known, which differs from a stored false; use value_or or
  // compare with true instead of testing the optional.
  std::optional<bool> lighted;
  bool operator==(const Runway&) const = default;
};
inline constexpr auto runway_table = json::record<Runway>(
    "struct Runway", json::field<&Runway::id, json::PlainText>("id"),
    json::field<&Runway::designator, json::PlainText>("designator"),
    json::field<&Runway::ends, json::ListOf<runway_end_table>>("ends"),
    json::field<&Runway::length_m, json::OptNumber>("lengthM"),
    json::field<&Runway::width_m, json::OptNumber>("widthM"),
    json::field<&Runway::surface, json::OptText>("surface"),
    json::field<&Runway::lighted, json::OptBool>("lighted"));

struct Taxiway {
  std::string id;
  std::string designator;
  std::optional<std::string> surface;
  std::optional<double> width_m;
  std::optional<bool> lighted;
  std::optional<std::string> notes;
  bool operator==(const Taxiway&) const = default;
};
// The entries resemble those of runway_table but stand in another order: surface is third here and
// sixth there. Code that works by field position cannot be shared between the two.
inline constexpr auto taxiway_table = json::record<Taxiway>(
    "struct Taxiway", json::field<&Taxiway::id, json::PlainText>("id"),
    json::field<&Taxiway::designator, json::PlainText>("designator"),
    json::field<&Taxiway::surface, json::OptText>("surface"),
    json::field<&Taxiway::width_m, json::OptNumber>("widthM"),
    json::field<&Taxiway::lighted, json::OptBool>("lighted"),
    json::field<&Taxiway::notes, json::OptText>("notes"));

// One type and one table serve both `vor` and `dme` of the aerodrome, so a change here alters
// both. A navaid that is present may still lack its ident, its frequency or both.
struct Navaid {
  std::optional<std::string> ident;
  std::optional<std::string> frequency;
  bool operator==(const Navaid&) const = default;
};
inline constexpr auto navaid_table = json::record<Navaid>(
    "struct Navaid", json::field<&Navaid::ident, json::OptText>("ident"),
    json::field<&Navaid::frequency, json::OptText>("frequency"));

// The three lists are plain vectors, so a list that was not given and one given empty cannot be
// told apart here, while the texts can be none.
struct AirfieldFuel {
  std::vector<std::string> grades;
  std::optional<std::string> other_grades;
  std::vector<std::string> products;
  std::vector<std::string> phones;
  std::optional<std::string> hours;
  std::optional<std::string> notes;
  std::optional<std::string> checked_on;
  bool operator==(const AirfieldFuel&) const = default;
};
inline constexpr auto airfield_fuel_table = json::record<AirfieldFuel>(
    "struct AirfieldFuel", json::field<&AirfieldFuel::grades, json::TextList>("grades"),
    json::field<&AirfieldFuel::other_grades, json::LenientText>("otherGrades"),
    json::field<&AirfieldFuel::products, json::TextList>("products"),
    json::field<&AirfieldFuel::phones, json::TextList>("phones"),
    json::field<&AirfieldFuel::hours, json::LenientText>("hours"),
    json::field<&AirfieldFuel::notes, json::LenientText>("notes"),
    json::field<&AirfieldFuel::checked_on, json::LenientText>("checkedOn"));

// The aerodrome's `fuel`: only an object that reads is fuel information;
// anything else is none. Fails only on malformed JSON.
struct LenientFuel {
  using type = std::optional<AirfieldFuel>;
  // Two outcomes must stay apart: a value that is well-formed but unusable, such as "fuel":"yes",
  // is a success with none, and broken JSON is a failure. In the first case the reader still has
  // to end up past the whole value.
  static json::Status text(json::Reader& r, type& out);
  // The tree is parsed already, so malformed JSON cannot turn up here and an unusable value ends
  // as none.
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out.reset(); }
  // Takes the optional, unlike write_fuel, which takes the record itself; the case of none is
  // therefore settled here.
  static void write(json::Writer& w, const type& v);
};

struct Aerodrome {
  std::string id;
  std::string code;
  std::optional<std::string> name;
  std::optional<double> elevation_ft;
  // Not an optional, unlike `contacts`: an aerodrome without frequencies has this record with its
  // members at none, so it can be reached without a check.
  Frequencies frequencies;
  std::optional<Contacts> contacts;
  std::vector<Runway> runways;
  std::vector<Taxiway> taxiways;
  std::optional<Navaid> vor;
  std::optional<Navaid> dme;
  // `lat` and `lon` are read independently, so one may be there without the other; a position
  // needs both checks.
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<std::string> notes;
  std::optional<std::string> notam;
  std::optional<std::string> madhel;
  std::optional<std::string> use;
  std::optional<bool> controlled;
  std::optional<AirfieldFuel> fuel;
  std::optional<std::string> updated_at;
  bool operator==(const Aerodrome&) const = default;
};
// `code` is also read from "icao" and "ident" but written as "code". A new member needs its entry
// here as well as in the struct: the comparison picks it up by itself, while reading and writing
// go by this table. Put the entry where positional lists expect it, since these go by order.
inline constexpr auto aerodrome_table = json::record<Aerodrome>(
    "struct Aerodrome", json::field<&Aerodrome::id, json::PlainText>("id"),
    json::field<&Aerodrome::code, json::PlainText>("code", "icao", "ident"),
    json::field<&Aerodrome::name, json::OptText>("name"),
    json::field<&Aerodrome::elevation_ft, json::OptNumber>("elevationFt"),
    json::field<&Aerodrome::frequencies, json::Nested<frequencies_table>>("frequencies"),
    json::field<&Aerodrome::contacts, json::OptRecord<contacts_table>>("contacts"),
    json::field<&Aerodrome::runways, json::ListOf<runway_table>>("runways"),
    json::field<&Aerodrome::taxiways, json::ListOf<taxiway_table>>("taxiways"),
    json::field<&Aerodrome::vor, json::OptRecord<navaid_table>>("vor"),
    json::field<&Aerodrome::dme, json::OptRecord<navaid_table>>("dme"),
    json::field<&Aerodrome::lat, json::OptNumber>("lat"),
    json::field<&Aerodrome::lon, json::OptNumber>("lon"),
    json::field<&Aerodrome::notes, json::OptText>("notes"),
    json::field<&Aerodrome::notam, json::OptText>("notam"),
    json::field<&Aerodrome::madhel, json::OptText>("madhel"),
    json::field<&Aerodrome::use, json::LenientText>("use"),
    json::field<&Aerodrome::controlled, json::LenientBool>("controlled"),
    json::field<&Aerodrome::fuel, LenientFuel>("fuel"),
    json::field<&Aerodrome::updated_at, json::OptText>("updatedAt"));

// Readers stand before a value (object or positional list) and, on success,
// just past it.
json::Result<Aerodrome> read_aerodrome(json::Reader& r);
// After a failure the reader's place is not promised, so a caller should give up on that text
// instead of reading on.
json::Result<Frequencies> read_frequencies(json::Reader& r);
json::Result<Contacts> read_contacts(json::Reader& r);
json::Result<Runway> read_runway(json::Reader& r);
json::Result<RunwayEnd> read_runway_end(json::Reader& r);
json::Result<Taxiway> read_taxiway(json::Reader& r);
json::Result<Navaid> read_navaid(json::Reader& r);
// The value is const, so its texts are copied into the record and the tree can be used again
// afterwards.
json::Result<Aerodrome> aerodrome_from_value(const json::Value& v);

// The lenient readers: they fail only on malformed JSON.
json::Result<std::optional<AirfieldFuel>> opt_fuel_from_json(json::Reader& r);
// Needs two checks: first the result, which is an error for malformed JSON, then the optional. For
// "tma":"119.5" the result is a success holding none.
json::Result<std::optional<std::vector<TmaFrequency>>> tma_list_from_json(json::Reader& r);
// An object of the tree; cannot fail on one (a repeated key kept its last value).
json::Result<AirfieldFuel> airfield_fuel_from_value(const json::Value& v);
// Returns no result and so has no way to report a wrong kind: pass it an object. For a value of
// unknown kind use tma_frequency_or_skip.
TmaFrequency tma_frequency_from_value(const json::Value& object);
// One element of the `tma` list: an object, or a list of at most three
// values; none for anything else.
std::optional<TmaFrequency> tma_frequency_or_skip(const json::Value& v);

// Key matchers: the field a key fills (aliases included), or none.
std::optional<std::size_t> aerodrome_field_index(std::string_view key) noexcept;
// An alias gives the same index as its main key: "tower" and "twr" both lead to the field twr.
std::optional<std::size_t> frequencies_field_index(std::string_view key) noexcept;
std::optional<std::size_t> runway_field_index(std::string_view key) noexcept;
std::optional<std::size_t> contacts_field_index(std::string_view key) noexcept;
// Matches the keys inside the fuel object, such as "otherGrades"; the key "fuel" itself belongs to
// aerodrome_field_index.
std::optional<std::size_t> fuel_field_index(std::string_view key) noexcept;

// Compact writers: every key in table order under its main key.
void write_aerodrome(json::Writer& w, const Aerodrome& a);
void write_frequencies(json::Writer& w, const Frequencies& f);
void write_tma_frequency(json::Writer& w, const TmaFrequency& t);
void write_contacts(json::Writer& w, const Contacts& c);
void write_runway(json::Writer& w, const Runway& rw);
void write_runway_end(json::Writer& w, const RunwayEnd& e);
void write_taxiway(json::Writer& w, const Taxiway& t);
void write_navaid(json::Writer& w, const Navaid& n);
// Needs a record, so a caller holding the aerodrome's optional has to check it before
// dereferencing.
void write_fuel(json::Writer& w, const AirfieldFuel& f);

}  // namespace avrel::efb
