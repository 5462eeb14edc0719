/*
 * Reads and writes the world records, such as winds, volumes, limits and weather reports, as JSON
 * under strict type and range rules. Small rule types describe how one value is read from text,
 * read from a parsed tree, defaulted and written; the tables bind them to struct members and keys.
 * The public readers go through read_one and read_strict, and the writers use the same tables, so
 * both directions share one layout. Nested records call back into the same path, which is why some
 * rules are declared before their tables and defined after them.
 */
#include <bitset>
#include <cmath>
#include <concepts>
#include <limits>
#include <string_view>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/world/records.hpp"

namespace avrel::world {
namespace {

using json::Reader;
using json::Status;

// Gives the type name used in error messages. An integer type outside these six has no return
// here, so using Int with a new type needs a new line first.
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::same_as<T, std::uint8_t>) return "u8";
  if constexpr (std::same_as<T, std::uint16_t>) return "u16";
  if constexpr (std::same_as<T, std::uint32_t>) return "u32";
  if constexpr (std::same_as<T, std::uint64_t>) return "u64";
  if constexpr (std::same_as<T, std::int16_t>) return "i16";
  if constexpr (std::same_as<T, std::int64_t>) return "i64";
}

// Checks the range before narrowing, so out is written only on success. For u8, 200 is stored and
// 256 is an invalid value; 3.0 has the f64 form and is an invalid type even though it is whole.
template <class T>
Status int_from(const json::Number& n, T& out) {
  if (n.form == json::Number::Form::f64) return json::fail(json::invalid_type(Reader::describe(n), int_name<T>()));
  if (n.form == json::Number::Form::u64) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      out = static_cast<T>(n.u);
      return {};
    }
  } else if constexpr (std::is_signed_v<T>) {
    if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
      out = static_cast<T>(n.i);
      return {};
    }
  }
  return json::fail(json::invalid_value(Reader::describe(n), int_name<T>()));
}

// An integer of T's range only: a fraction or an exponent is a type error.
template <class T>
struct Int {
  using type = T;
  static Status text(Reader& r, type& out) {
    const char c = r.peek();
    // Looks at the first character before parsing, so that a text, null or list is reported as the
    // wrong type rather than as a malformed number.
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here(int_name<T>()));
    // The offset is saved because r.number() moves past the digits; a range error then points at
    // the first one.
    const std::size_t start = r.offset();
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    if (auto s = int_from(*n, out); !s) return std::unexpected(r.error_at(s.error().message, start));
    return {};
  }
  // Reads from a parsed tree, where there is no text position to attach to the error.
  static Status value(const json::Value& v, type& out) {
    if (!v.is_number()) return std::unexpected(json::invalid_type_of(v, int_name<T>()));
    return int_from(v.as_number(), out);
  }
  static void absent(type& out) { out = T{}; }
  static void write(json::Writer& w, const type& v) {
    // The sign of T picks the writer call, so a u64 above the i64 maximum keeps its value.
    if constexpr (std::is_signed_v<T>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
};

template <class T>
using OptInt = json::Optional<Int<T>>;

// JSON cannot express NaN or infinity, so these are written as null to keep the document valid.
void write_f64(json::Writer& w, double v) {
  if (std::isfinite(v)) {
    w.f64(v);
  } else {
    w.null();
  }
}

// Any JSON number, null included as a type error.
struct F64 {
  using type = double;
  // Tests the first character as Int does, but accepts fractions and exponents, and whole numbers
  // such as 12 become 12.0.
  static Status text(Reader& r, type& out) {
    const char c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("f64"));
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    out = n->as_f64();
    return {};
  }
  static Status value(const json::Value& v, type& out) {
    if (!v.is_number()) return std::unexpected(json::invalid_type_of(v, "f64"));
    out = v.as_number().as_f64();
    return {};
  }
  static void absent(type& out) { out = 0.0; }
  static void write(json::Writer& w, const type& v) { write_f64(w, v); }
};

// One record: as the engine's reader, except that a positional array must
// hold every value and a short one names its length.
template <class R, std::size_t N>
Status read_strict(Reader& r, const json::RecordTable<R, N>& table, std::string_view length_text, R& out) {
  // A value that is not an array, the keyed object form included, is left to the engine; the loop
  // below handles the positional form alone.
  if (r.peek() != '[') return json::read_record(r, table, out);
  if (auto s = r.begin_array(); !s) return s;
  for (std::size_t i = 0;; ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      // The message carries the number of elements found: [100, 1] read as a Limit gives an
      // invalid length of 2 against the expected 3.
      if (i < N) return std::unexpected(r.error_at(json::invalid_length(i, length_text), r.offset()));
      return {};
    }
    // Must come before the table access below, since fields has N entries and index N would be
    // past its end.
    if (i == N) return std::unexpected(r.error("trailing characters"));
    // Element i goes to the i-th field, so the order of the fields in a table is part of the
    // format. Reordering or inserting a field changes how existing positional arrays are read.
    if (auto s = table.fields[i].read_text(r, out); !s) return s;
  }
}

// A nested record or list read from a tree goes back through its text form,
// so that both paths keep one set of rules.
template <class Rule>
Status via_text(const json::Value& v, typename Rule::type& out) {
  // The reader works on this rewritten text, so the offsets in its errors count from the start of
  // the nested value, not of the whole document.
  const std::string text = json::write(v);
  Reader r(text);
  return Rule::text(r, out);
}

// text is only declared here: its body needs limit_table, while volume_table further down needs
// this rule.
struct LimitRule {
  using type = Limit;
  static Status text(Reader& r, type& out);
  static Status value(const json::Value& v, type& out) { return via_text<LimitRule>(v, out); }
  static void absent(type& out) { out = Limit{}; }
  static void write(json::Writer& w, const type& v) { write_limit(w, v); }
};

// Has the same split as LimitRule, as winds_table needs the rule and the body needs level_table.
struct LevelList {
  using type = std::vector<Level>;
  static Status text(Reader& r, type& out);
  static Status value(const json::Value& v, type& out) { return via_text<LevelList>(v, out); }
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v) {
    w.begin_array();
    for (const auto& l : v) write_level(w, l);
    w.end_array();
  }
};

// The boundary: an array of [latitude, longitude] pairs, exactly two numbers each.
struct Boundary {
  using type = std::vector<Point>;
  static Status text(Reader& r, type& out) { return json::read_list(r, out, point); }
  // Reads one pair, latitude first: [47.5, 8.5] becomes a Point with lat 47.5 and lon 8.5. out is
  // set after both numbers have been read, so a failing pair leaves it untouched.
  static Status point(Reader& r, Point& out) {
    if (r.peek() != '[') return std::unexpected(r.invalid_type_here("a tuple of size 2"));
    if (auto s = r.begin_array(); !s) return s;
    double pair[2] = {0.0, 0.0};
    std::size_t i = 0;
    for (;; ++i) {
      auto next = r.next_element();
      if (!next) return std::unexpected(next.error());
      if (!*next) break;
      // Guards the two-element buffer: a third number is refused before pair[i] could be written
      // past its end.
      if (i == 2) return std::unexpected(r.error("trailing characters"));
      if (auto s = F64::text(r, pair[i]); !s) return s;
    }
    // The loop left i at the count of numbers read, so [47.5] reports a length of 1.
    if (i < 2) return std::unexpected(r.error_at(json::invalid_length(i, "a tuple of size 2"), r.offset()));
    out = Point{pair[0], pair[1]};
    return {};
  }
  static Status value(const json::Value& v, type& out) { return via_text<Boundary>(v, out); }
  static void absent(type& out) { out.clear(); }
  // Writes latitude before longitude, the order in which point reads them back.
  static void write(json::Writer& w, const type& v) {
    w.begin_array();
    for (const auto& p : v) {
      w.begin_array();
      write_f64(w, p.lat);
      write_f64(w, p.lon);
      w.end_array();
    }
    w.end_array();
  }
};

using json::field;
using json::PlainText;
using json::required_field;

// The integer types here are the range checks for a level: a speed of 70000 does not fit u16 and
// is refused, and a negative value is accepted for the temperature alone.
inline constexpr auto level_table = json::record<Level>(
    "struct Level", required_field<&Level::altitude_ft, Int<std::uint32_t>>("altitude_ft"),
    required_field<&Level::direction_true_deg, Int<std::uint16_t>>("direction_true_deg"),
    required_field<&Level::speed_kt, Int<std::uint16_t>>("speed_kt"),
    required_field<&Level::temperature_c, Int<std::int16_t>>("temperature_c"));

inline constexpr auto winds_table = json::record<WindsAloft>(
    "struct WindsAloft", required_field<&WindsAloft::levels, LevelList>("levels"),
    required_field<&WindsAloft::model, PlainText>("model"));

inline constexpr auto busyness_table =
    json::record<Busyness>("struct Busyness", required_field<&Busyness::count, Int<std::uint32_t>>("count"));

inline constexpr auto elevation_table =
    json::record<Elevation>("struct Elevation", required_field<&Elevation::feet, F64>("feet"));

inline constexpr auto limit_table = json::record<Limit>(
    "struct Limit", required_field<&Limit::value, Int<std::int64_t>>("value"),
    required_field<&Limit::unit, Int<std::uint8_t>>("unit"),
    required_field<&Limit::datum, Int<std::uint8_t>>("datum"));

// icao_class is the one member that may be left out of the object form. The positional form still
// needs a place for it, because read_strict asks for six elements.
inline constexpr auto volume_table = json::record<Volume>(
    "struct Volume", required_field<&Volume::name, PlainText>("name"),
    required_field<&Volume::kind, Int<std::uint8_t>>("kind"),
    field<&Volume::icao_class, OptInt<std::uint8_t>>("icao_class"),
    required_field<&Volume::lower, LimitRule>("lower"), required_field<&Volume::upper, LimitRule>("upper"),
    required_field<&Volume::boundary, Boundary>("boundary"));

inline constexpr auto metar_table = json::record<StoredMetar>(
    "struct StoredMetar", required_field<&StoredMetar::station, PlainText>("station"),
    required_field<&StoredMetar::raw, PlainText>("raw"));

// The three times are optional in the object form, whereas a positional Taf must hold five
// elements.
inline constexpr auto taf_table = json::record<Taf>(
    "struct Taf", required_field<&Taf::station, PlainText>("station"), required_field<&Taf::raw, PlainText>("raw"),
    field<&Taf::issued_unix_s, OptInt<std::uint64_t>>("issued_unix_s"),
    field<&Taf::valid_from_unix_s, OptInt<std::uint64_t>>("valid_from_unix_s"),
    field<&Taf::valid_to_unix_s, OptInt<std::uint64_t>>("valid_to_unix_s"));

// Fills a fresh value and returns it only on success, so a half-read record never reaches the
// caller. length_text is used just for the error on a short array and has to be kept in step with
// the table's field count.
template <class R, std::size_t N>
json::Result<R> read_one(Reader& r, const json::RecordTable<R, N>& table, std::string_view length_text) {
  R out{};
  if (auto s = read_strict(r, table, length_text, out); !s) return std::unexpected(s.error());
  return out;
}

Status LimitRule::text(Reader& r, type& out) { return read_strict(r, limit_table, "struct Limit with 3 elements", out); }

// Reads its elements with the strict reader, so a short positional level inside a list fails just
// as it does in read_level.
Status LevelList::text(Reader& r, type& out) {
  return json::read_list(
      r, out, [](Reader& rr, Level& l) { return read_strict(rr, level_table, "struct Level with 4 elements", l); });
}

}  // namespace

json::Result<WindsAloft> read_winds_aloft(Reader& r) {
  return read_one(r, winds_table, "struct WindsAloft with 2 elements");
}
json::Result<Level> read_level(Reader& r) { return read_one(r, level_table, "struct Level with 4 elements"); }
json::Result<Busyness> read_busyness(Reader& r) {
  return read_one(r, busyness_table, "struct Busyness with 1 element");
}
json::Result<Elevation> read_elevation(Reader& r) {
  return read_one(r, elevation_table, "struct Elevation with 1 element");
}
json::Result<Volume> read_volume(Reader& r) { return read_one(r, volume_table, "struct Volume with 6 elements"); }
json::Result<Limit> read_limit(Reader& r) { return read_one(r, limit_table, "struct Limit with 3 elements"); }
json::Result<StoredMetar> read_stored_metar(Reader& r) {
  return read_one(r, metar_table, "struct StoredMetar with 2 elements");
}
json::Result<Taf> read_taf(Reader& r) { return read_one(r, taf_table, "struct Taf with 5 elements"); }

// When the list fails to read, the volumes gathered so far are dropped with out and the caller
// gets the error alone.
json::Result<std::vector<Volume>> read_volumes(Reader& r) {
  std::vector<Volume> out;
  auto s = json::read_list(
      r, out, [](Reader& rr, Volume& v) { return read_strict(rr, volume_table, "struct Volume with 6 elements", v); });
  if (!s) return std::unexpected(s.error());
  return out;
}

// The writers take the same tables as the readers above, so a key renamed in a table changes on
// both sides at once and data stored under the old key no longer matches.
void write_winds_aloft(json::Writer& w, const WindsAloft& v) { json::write_record(w, winds_table, v); }
void write_level(json::Writer& w, const Level& v) { json::write_record(w, level_table, v); }
void write_busyness(json::Writer& w, const Busyness& v) { json::write_record(w, busyness_table, v); }
void write_elevation(json::Writer& w, const Elevation& v) { json::write_record(w, elevation_table, v); }
void write_volume(json::Writer& w, const Volume& v) { json::write_record(w, volume_table, v); }
void write_limit(json::Writer& w, const Limit& v) { json::write_record(w, limit_table, v); }
void write_stored_metar(json::Writer& w, const StoredMetar& v) { json::write_record(w, metar_table, v); }
void write_taf(json::Writer& w, const Taf& v) { json::write_record(w, taf_table, v); }
// An empty vector is written as an empty array, not as null.
void write_volumes(json::Writer& w, const std::vector<Volume>& v) {
  w.begin_array();
  for (const auto& e : v) write_volume(w, e);
  w.end_array();
}

}  // namespace avrel::world
