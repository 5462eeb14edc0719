/*
 * Gathers the aerodromes around a position into one shared list and finds an aerodrome by a spoken
 * or written name. The build takes candidates from the scenery index, adds those that only the
 * gazetteer has, and turns each into an entry whose codes, frequencies and radio aids come from a
 * fixed order of sources. The list is then cut to MAX_ENTRIES and handed out as read-only. The
 * lookup scores the normalised names of each entry, lower being better, and goes on to the index
 * and then the gazetteer when the directory has no match. Nothing here keeps state between calls;
 * reuse lies with the DirectoryCache passed in.
 */
#include <avrel/core/responder/directory.hpp>

#include "records.hpp"

#include <avrel/common/log.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace avrel::core::responder::directory {

namespace logging = common::logging;

namespace {

constexpr std::string_view LOG_TARGET = "AvrelCore::responder::directory";

// Changes a to z only and does not depend on the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
constexpr char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
  return out;
}

// Turns an empty text into none, so that build_entry can treat a blank field like a missing one
// and turn to the gazetteer.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) {
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> non_empty_text(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

// A frequency a station can work on: in the air band and never the
// emergency frequency, whatever source offers it.
constexpr bool is_station_frequency(std::uint32_t khz) noexcept {
  return navdata::in_airband(khz) && khz != 121500U;
}

// Keeps the first of every repeated (kind, kHz) pair, order unchanged.
void drop_repeats(std::vector<DirectoryFrequency>& frequencies) {
  std::vector<DirectoryFrequency> kept;
  kept.reserve(frequencies.size());
  for (const DirectoryFrequency& f : frequencies) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const DirectoryFrequency& k) {
      // The source is left out of the comparison: when the EFB card and the EFB reference list
      // both give a tower on 118300, the one listed first stays, with its own source.
      return k.kind == f.kind && k.khz == f.khz;
    });
    if (!seen) {
      kept.push_back(f);
    }
  }
  frequencies = std::move(kept);
}

// Rounds to the nearest kHz, since a decimal MHz value times 1000 may land just beside the whole
// number and a plain cast would cut it down: 118.3 must give 118300, not 118299.
std::uint32_t mhz_to_khz(double mhz) noexcept {
  const double khz = std::round(mhz * 1000.0);
  // Written as a negated comparison so that NaN ends here too, along with zero and negative
  // values.
  if (!(khz > 0.0)) {
    return 0;
  }
  // Converting a double that does not fit the target integer is undefined behaviour, so large
  // values and infinity are capped before the cast.
  if (khz >= 4294967295.0) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(khz);
}

// DirectoryAid keeps a signed number; a value beyond its range is capped instead of turning
// negative.
std::int32_t navaid_frequency(std::uint32_t khz) noexcept {
  return khz > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(khz);
}

// The text is also part of the key by which add_aid spots repeats. Kinds without a text give none,
// and aids_for leaves them out.
std::optional<std::string_view> aid_kind_text(navdata::NavaidKind kind) noexcept {
  using navdata::NavaidKind;
  switch (kind) {
    case NavaidKind::Localiser:
      return "ILS";
    case NavaidKind::StandaloneLocaliser:
      return "LOC";
    case NavaidKind::Ndb:
      return "NDB";
    case NavaidKind::Vor:
      return "VOR";
    case NavaidKind::StandaloneDme:
      return "DME";
    default:
      return std::nullopt;
  }
}

// Asks the sources in order: scenery record, EFB, gazetteer. The first with at least one usable
// frequency supplies the whole list, so these three are never mixed. A record that holds nothing
// but 121500 counts as having none, and the EFB is asked next. The result may be empty.
std::vector<DirectoryFrequency> frequencies_for(const DirectoryWorld& world, std::string_view ident,
                                                const std::optional<std::string>& iata,
                                                const navdata::AptAirport* record) {
  std::vector<DirectoryFrequency> out;
  if (record != nullptr) {
    for (const navdata::AptFrequency& f : record->frequencies) {
      if (is_station_frequency(f.khz)) {
        out.push_back({f.khz, f.kind, FrequencySource::simulator});
      }
    }
    drop_repeats(out);
    if (!out.empty()) {
      return out;
    }
  }
  if (world.efb_frequencies) {
    // The ident goes first because the lookup takes the first aerodrome that matches one of the
    // names in order.
    std::vector<std::string> names{std::string(ident)};
    if (iata) {
      names.push_back(*iata);
    }
    for (const EfbFrequency& f : world.efb_frequencies(names)) {
      if (is_station_frequency(f.khz)) {
        out.push_back({f.khz, f.kind, f.from_card ? FrequencySource::efb_card : FrequencySource::efb_reference});
      }
    }
    drop_repeats(out);
    if (!out.empty()) {
      return out;
    }
  }
  if (world.gazetteer != nullptr) {
    for (const navdata::gazetteer::GazetteerFrequency* f : world.gazetteer->frequencies_of(ident)) {
      const auto kind = gazetteer_frequency_kind(f->type);
      const std::uint32_t khz = mhz_to_khz(f->mhz);
      // Both tests must pass: a type text that is no station kind drops the row even if its
      // frequency is fine. An unusable MHz value has become 0 or the maximum by now.
      if (kind && is_station_frequency(khz)) {
        out.push_back({khz, *kind, FrequencySource::world_reference});
      }
    }
    drop_repeats(out);
  }
  return out;
}

// An aid counts as listed when ident and kind text both match, so a VOR and an NDB with the same
// ident both stay. The runway is read from the name for localisers only.
void add_aid(std::vector<DirectoryAid>& aids, const navdata::EarthNavaid& navaid, std::string_view kind,
             bool localiser) {
  const bool listed = std::any_of(aids.begin(), aids.end(), [&](const DirectoryAid& a) {
    return a.ident == navaid.ident && a.kind == kind;
  });
  if (listed) {
    return;
  }
  aids.push_back(DirectoryAid{navaid.ident, localiser ? runway_in_aid_name(navaid.name) : std::nullopt,
                              std::string(kind), navaid_frequency(navaid.frequency_khz)});
}

// Localisers come first and are matched by the aerodrome they belong to, not by distance. The
// other aids fill what is left of MAX_AIDS in the order of the navaid list, not nearest first;
// eight localisers leave no room for them.
std::vector<DirectoryAid> aids_for(const DirectoryWorld& world, std::string_view ident, navdata::LatLon reference) {
  std::vector<DirectoryAid> aids;
  for (const navdata::EarthNavaid& loc : world.localisers) {
    if (aids.size() >= MAX_AIDS) {
      return aids;
    }
    const auto kind = aid_kind_text(loc.kind);
    if (kind && (loc.kind == navdata::NavaidKind::Localiser || loc.kind == navdata::NavaidKind::StandaloneLocaliser) &&
        navdata::text::iequals_ascii(loc.terminal, ident)) {
      add_aid(aids, loc, *kind, true);
    }
  }
  // No point farther than the radius in latitude alone can be within it; the
  // cheap test spares the haversine for almost every navaid of the world.
  constexpr double LAT_WINDOW_DEG =
      AID_RADIUS_NM * navdata::METRES_PER_NM / (navdata::EARTH_DIAMETER_M / 2.0) * navdata::RAD_TO_DEG * 1.001;
  for (const navdata::EarthNavaid& aid : world.navaids) {
    if (aids.size() >= MAX_AIDS) {
      return aids;
    }
    const auto kind = aid_kind_text(aid.kind);
    if (!kind || aid.kind == navdata::NavaidKind::Localiser || aid.kind == navdata::NavaidKind::StandaloneLocaliser) {
      continue;
    }
    // The negated form also skips an aid whose latitude is NaN, as each comparison with NaN is
    // false.
    if (!(std::fabs(aid.latitude - reference.lat) <= LAT_WINDOW_DEG)) {
      continue;
    }
    if (navdata::distance_nm(reference.lat, reference.lon, aid.latitude, aid.longitude) <= AID_RADIUS_NM) {
      add_aid(aids, aid, *kind, false);
    }
  }
  return aids;
}

bool index_knows(const DirectoryWorld& world, std::string_view ident) {
  // The ident is upper-cased before the lookup, so the spelling in the gazetteer does not decide
  // whether the scenery is found to have the aerodrome.
  return world.index != nullptr && world.index->entry(upper_ascii(ident)) != nullptr;
}

// ---------------------------------------------------------------------------
// Name search.

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // next_code_point moves pos forward itself; the loop has no other step.
    out.push_back(navdata::text::next_code_point(utf8, pos));
  }
  return out;
}

// Whether the two differ by at most one inserted, deleted or replaced character.
bool within_one_edit(const std::vector<char32_t>& a, const std::vector<char32_t>& b) noexcept {
  const std::vector<char32_t>& shorter = a.size() <= b.size() ? a : b;
  const std::vector<char32_t>& longer = a.size() <= b.size() ? b : a;
  // The subtraction cannot wrap around, because longer is never the smaller of the two.
  if (longer.size() - shorter.size() > 1) {
    return false;
  }
  std::size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) {
    ++i;
  }
  // The shorter text is the start of the longer one, which has at most one character more; equal
  // texts also end here.
  if (i == shorter.size()) {
    return true;
  }
  // Same length means the one edit is a replacement, so both sides step over the differing
  // character. For "eseiza" and "ezeiza" i is 1, and "eiza" is compared with "eiza".
  if (shorter.size() == longer.size()) {
    return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(i + 1), shorter.end(),
                      longer.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
  // One character is extra in the longer text, so only that side steps over it. For "ezeza" and
  // "ezeiza" i is 3, and "za" is compared with "za".
  return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(i), shorter.end(),
                    longer.begin() + static_cast<std::ptrdiff_t>(i + 1));
}

// Splits at spaces only and gives no empty words for runs of spaces. The views point into the
// text, which must outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) {
      break;
    }
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

// Scores from 1 (the whole name) to 5 (a word one edit away), tried from best to worst so that the
// first hit is the best for this name. The length limits count characters, not bytes, and keep
// short queries from matching too much. Both texts must already be normalised, since they are
// compared byte by byte.
std::optional<int> score_name(std::string_view name, std::string_view query, std::size_t query_chars,
                              const std::vector<char32_t>& query_points) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (name == query) {
    return 1;
  }
  if (query_chars > 2 && name.starts_with(query)) {
    return 2;
  }
  const std::vector<std::string_view> words = words_of(name);
  // The whole query is compared with single words, so a query of two words cannot score 3. "jorge
  // newbery" within "aeroparque jorge newbery" scores 4 through the substring test below.
  if (std::find(words.begin(), words.end(), query) != words.end()) {
    return 3;
  }
  if (query_chars > 3 && name.find(query) != std::string_view::npos) {
    return 4;
  }
  if (query_chars >= 5) {
    for (const std::string_view word : words) {
      // The edit is allowed per word of the name, but the query is taken whole: "san juan" still
      // matches the word "sanjuan", the space being the one inserted character.
      if (within_one_edit(code_points(word), query_points)) {
        return 5;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// When the callback is set its answer is final: none from it does not lead to a read from the
// index. A failed load from the index also gives none, so callers cannot tell a missing record
// from an unreadable one.
std::optional<navdata::AptAirport> read_record(const DirectoryWorld& world, std::string_view ident) {
  if (world.aerodrome_record) {
    return world.aerodrome_record(ident);
  }
  if (world.index == nullptr) {
    return std::nullopt;
  }
  auto loaded = world.index->load_airport(ident);
  if (!loaded) {
    return std::nullopt;
  }
  return std::move(*loaded);
}

}  // namespace detail

std::string_view frequency_source_name(FrequencySource source) noexcept {
  switch (source) {
    case FrequencySource::simulator:
      return "simulator";
    case FrequencySource::efb_card:
      return "EFB card";
    case FrequencySource::efb_reference:
      return "EFB reference";
    case FrequencySource::world_reference:
      return "world reference";
  }
  // Reached only by a value outside the enumeration; the switch covers all four sources.
  return "simulator";
}

std::optional<FrequencyKind> gazetteer_frequency_kind(std::string_view type_text) noexcept {
  struct Row {
    std::string_view text;
    FrequencyKind kind;
  };
  // The tables spell the common types out ("Tower") and keep the rest as
  // short codes ("TWR", "APP/DEP"); both forms are accepted.
  static constexpr std::array<Row, 20> ROWS{{
      {"ATIS", FrequencyKind::atis},
      {"UNICOM", FrequencyKind::unicom},
      {"UNIC", FrequencyKind::unicom},
      {"CTAF", FrequencyKind::unicom},
      {"Clearance Delivery", FrequencyKind::delivery},
      {"Delivery", FrequencyKind::delivery},
      {"DEL", FrequencyKind::delivery},
      {"CLD", FrequencyKind::delivery},
      {"CLNC DEL", FrequencyKind::delivery},
      {"Ground", FrequencyKind::ground},
      {"GND", FrequencyKind::ground},
      {"Tower", FrequencyKind::tower},
      {"TWR", FrequencyKind::tower},
      {"Approach", FrequencyKind::approach},
      {"APP", FrequencyKind::approach},
      {"APPR", FrequencyKind::approach},
      {"Approach/departure", FrequencyKind::approach},
      {"APP/DEP", FrequencyKind::approach},
      {"Departure", FrequencyKind::departure},
      {"DEP", FrequencyKind::departure},
  }};
  // Only spaces at the ends are cut, then the whole text must equal a row: " twr " gives tower,
  // while "Tower 2" gives none.
  std::string_view trimmed = type_text;
  while (!trimmed.empty() && trimmed.front() == ' ') {
    trimmed.remove_prefix(1);
  }
  while (!trimmed.empty() && trimmed.back() == ' ') {
    trimmed.remove_suffix(1);
  }
  for (const Row& row : ROWS) {
    if (navdata::text::iequals_ascii(row.text, trimmed)) {
      return row.kind;
    }
  }
  return std::nullopt;
}

// Words are tried from the last to the first, and the first that fits is returned as written. In
// "RWY 11 GS" the word "GS" has no leading digit and is passed over, so the result is "11".
std::optional<std::string> runway_in_aid_name(std::string_view name) {
  const std::vector<std::string_view> words = [&] {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < name.size()) {
      const std::size_t start = name.find_first_not_of(" \t", pos);
      if (start == std::string_view::npos) {
        break;
      }
      std::size_t end = name.find_first_of(" \t", start);
      if (end == std::string_view::npos) {
        end = name.size();
      }
      out.push_back(name.substr(start, end - start));
      pos = end;
    }
    return out;
  }();
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string_view w = *it;
    if (w.empty() || w.size() > 3) {
      continue;
    }
    std::size_t digits = 0;
    while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') {
      ++digits;
    }
    // A word must start with one or two digits, which rules out plain words as well as numbers
    // such as "123".
    if (digits == 0 || digits > 2) {
      continue;
    }
    // For a word of digits alone the range is empty and all_of gives true, so "11" passes like
    // "27R". Lower-case letters do not pass.
    const bool sides = std::all_of(w.begin() + static_cast<std::ptrdiff_t>(digits), w.end(),
                                   [](char c) { return c == 'C' || c == 'L' || c == 'R'; });
    if (sides) {
      return std::string(w);
    }
  }
  return std::nullopt;
}

// Merges what the sources know about one aerodrome. The record goes before the gazetteer for the
// IATA code and the city, each field on its own, so one may come from the record and the other
// from the gazetteer. A null record is allowed.
DirectoryEntry build_entry(const DirectoryWorld& world, std::string_view ident, std::string_view name,
                           navdata::LatLon reference, navdata::LatLon aircraft, bool in_scenery,
                           const navdata::AptAirport* record) {
  DirectoryEntry entry;
  entry.ident = upper_ascii(ident);
  const navdata::gazetteer::GazetteerAirport* known =
      world.gazetteer != nullptr ? world.gazetteer->airport(entry.ident) : nullptr;
  entry.iata = record != nullptr ? non_empty(record->iata_code) : std::nullopt;
  if (!entry.iata && known != nullptr) {
    entry.iata = non_empty_text(known->code);
  }
  entry.city = record != nullptr ? non_empty(record->city) : std::nullopt;
  if (!entry.city && known != nullptr) {
    entry.city = non_empty_text(known->municipality);
  }
  // Must come after the IATA code is settled, because the EFB lookup is given that code as its
  // second name.
  entry.frequencies = frequencies_for(world, entry.ident, entry.iata, record);
  entry.name = std::string(name);
  entry.short_name = navdata::aerodrome_short_name(entry.ident, name);
  entry.lat = reference.lat;
  entry.lon = reference.lon;
  entry.distance_nm = navdata::distance_nm(aircraft.lat, aircraft.lon, reference.lat, reference.lon);
  entry.bearing_deg = navdata::initial_bearing_deg(aircraft.lat, aircraft.lon, reference.lat, reference.lon);
  entry.in_scenery = in_scenery;
  // Judged by the scenery record alone. An entry built without a record is never controlled, even
  // when the EFB or the gazetteer lists a tower frequency for it.
  entry.controlled = record != nullptr && std::any_of(record->frequencies.begin(), record->frequencies.end(),
                                                      [](const navdata::AptFrequency& f) {
                                                        return f.kind == FrequencyKind::tower &&
                                                               navdata::in_airband(f.khz);
                                                      });
  entry.aids = aids_for(world, entry.ident, reference);
  return entry;
}

SharedDirectory build_directory(const DirectoryWorld& world, navdata::LatLon aircraft) {
  auto directory = std::make_shared<RadioDirectory>();
  std::vector<DirectoryEntry>& entries = directory->entries;
  if (world.index != nullptr) {
    for (const navdata::NearbyAirport& close_by :
         world.index->nearest(aircraft.lat, aircraft.lon, SEARCH_RADIUS_NM, MAX_SCENERY_CANDIDATES)) {
      const navdata::AirportIndexEntry& e = *close_by.entry;
      // Without a reference point no distance or bearing can be worked out, so the aerodrome is
      // left out.
      if (!e.reference) {
        continue;
      }
      // Only aerodromes with a tower are worth reading from apt.dat.
      std::optional<navdata::AptAirport> record;
      // For the others the record stays empty: their frequencies come from the EFB or the
      // gazetteer, and they count as not controlled.
      if (e.has_tower_frequency) {
        record = detail::read_record(world, e.ident);
      }
      entries.push_back(build_entry(world, e.ident, e.name, *e.reference, aircraft, true,
                                    record ? &*record : nullptr));
    }
  }
  if (world.gazetteer != nullptr) {
    for (const auto& close_by : world.gazetteer->nearest(aircraft.lat, aircraft.lon, SEARCH_RADIUS_NM)) {
      const navdata::gazetteer::GazetteerAirport& g = *close_by.airport;
      // Asks the whole index, not just the entries gathered above. This prevents listing an
      // aerodrome twice, and also keeps one that was passed over above from coming back as a
      // gazetteer entry.
      if (g.column_2 == "closed" || index_knows(world, g.ident)) {
        continue;
      }
      entries.push_back(build_entry(world, g.ident, g.name, {g.lat, g.lon}, aircraft, false, nullptr));
    }
  }
  if (entries.size() > 1) {
    const auto by_distance = [](const DirectoryEntry& a, const DirectoryEntry& b) {
      return a.distance_nm < b.distance_nm;
    };
    // Aerodromes one can call come first when only 80 are kept.
    std::stable_sort(entries.begin(), entries.end(), [&](const DirectoryEntry& a, const DirectoryEntry& b) {
      // The first sort only decides who stays. With 70 callable aerodromes and 30 silent ones, all
      // 70 are kept and the 10 nearest silent ones fill the list to 80, even if some dropped ones
      // are nearer than some kept ones.
      if (a.frequencies.empty() != b.frequencies.empty()) {
        return !a.frequencies.empty();
      }
      return by_distance(a, b);
    });
    if (entries.size() > MAX_ENTRIES) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(MAX_ENTRIES), entries.end());
    }
    // Brings back the nearest-first order that RadioDirectory promises. As the sort is stable,
    // callable aerodromes stay ahead of silent ones at the same distance.
    std::stable_sort(entries.begin(), entries.end(), by_distance);
  }
  // Counted after the cut, so the logged numbers describe the directory as handed out, not the
  // candidates found.
  const auto controlled = static_cast<std::uint64_t>(
      std::count_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) { return e.controlled; }));
  const auto with_frequencies = static_cast<std::uint64_t>(
      std::count_if(entries.begin(), entries.end(), [](const DirectoryEntry& e) { return !e.frequencies.empty(); }));
  logging::info(LOG_TARGET, "radio directory built",
                {{"channel", "nav"},
                 {"aerodromes", static_cast<std::uint64_t>(entries.size())},
                 {"controlled", controlled},
                 {"with_frequencies", with_frequencies}});
  // The pointer becomes one to a const directory here; all changes must be made before this point,
  // since holders on other threads may read it without a lock.
  return directory;
}

namespace {

// Every name an entry is searched by, normalised, each once.
std::vector<std::string> searched_names(const DirectoryEntry& entry) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view text) {
    std::string normalised = navdata::normalise_place_query(text);
    // Different names can become the same text once normalised, and scoring such a text twice
    // would gain nothing.
    if (!normalised.empty() && std::find(names.begin(), names.end(), normalised) == names.end()) {
      names.push_back(std::move(normalised));
    }
  };
  add(entry.ident);
  add(entry.short_name);
  add(entry.name);
  if (entry.iata) {
    add(*entry.iata);
  }
  if (entry.city) {
    add(*entry.city);
  }
  // The embedded table adds its full name, so an aerodrome can be found by it even when the
  // scenery calls it something else.
  if (const navdata::EmbeddedAerodrome* row = navdata::embedded_aerodrome(entry.ident)) {
    add(row->full_name);
  }
  return names;
}

// The extra test for NameMatch::whole_words. It only accepts or refuses an entry; the ranking
// still comes from name_score.
bool named_in_whole_words(const DirectoryEntry& entry, std::string_view normalised_query) {
  if (navdata::text::iequals_ascii(normalised_query, entry.ident) ||
      (entry.iata && navdata::text::iequals_ascii(normalised_query, *entry.iata))) {
    return true;
  }
  const std::vector<std::string> names = searched_names(entry);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return navdata::holds_place_words(name, normalised_query); });
}

}  // namespace

// The query must be normalised by the caller, as find_by_name does, because it is compared with
// normalised names. An exact ident or IATA code scores 0 and so beats each name match. The ident
// is also among the searched names, so its first three characters alone score 2 as a prefix.
std::optional<int> name_score(const DirectoryEntry& entry, std::string_view query) {
  if (query.empty() || !navdata::text::is_valid_utf8(query)) {
    return std::nullopt;
  }
  if (navdata::text::iequals_ascii(query, entry.ident) ||
      (entry.iata && navdata::text::iequals_ascii(query, *entry.iata))) {
    return 0;
  }
  const std::vector<std::string> names = searched_names(entry);
  // Decoded once here and shared by all names, for the length limits as well as the edit test.
  const std::vector<char32_t> query_points = code_points(query);
  std::optional<int> best;
  for (const std::string& name : names) {
    const auto score = score_name(name, query, query_points.size(), query_points);
    if (score && (!best || *score < *best)) {
      best = score;
    }
  }
  return best;
}

// Goes through all entries and keeps the lowest score; of equal scores the nearer aerodrome wins,
// and at equal distance the earlier entry stays. The span need not be sorted. The result is a copy
// and does not depend on the span afterwards.
std::optional<DirectoryEntry> find_by_name(std::span<const DirectoryEntry> entries, std::string_view query,
                                           NameMatch match) {
  // The words come from speech or typing; the text helpers need valid UTF-8.
  const std::string normalised = navdata::normalise_place_query(
      navdata::text::is_valid_utf8(query) ? std::string(query) : navdata::text::decode_utf8_lossy(query));
  if (normalised.empty() || entries.empty()) {
    return std::nullopt;
  }
  const DirectoryEntry* best = nullptr;
  int best_score = 0;
  for (const DirectoryEntry& entry : entries) {
    const auto score = name_score(entry, normalised);
    // An entry needs a score in both modes; whole words then refuse hits that rest on a part of a
    // word or a near miss.
    if (!score || (match == NameMatch::whole_words && !named_in_whole_words(entry, normalised))) {
      continue;
    }
    if (best == nullptr || *score < best_score || (*score == best_score && entry.distance_nm < best->distance_nm)) {
      best = &entry;
      best_score = *score;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  return *best;
}

// Tries the directory, the index and the gazetteer in turn, and the first accepted hit decides. A
// match near the aircraft therefore wins over a better match farther away, which the later steps
// would have found.
std::optional<DirectoryEntry> find_named_aerodrome(const DirectoryWorld& world, DirectoryCache& cache,
                                                   std::string_view spoken, std::optional<navdata::LatLon> aircraft,
                                                   NameMatch match) {
  const std::string name =
      navdata::text::is_valid_utf8(spoken) ? std::string(spoken) : navdata::text::decode_utf8_lossy(spoken);
  if (aircraft) {
    // The directory may be a reused one, so the distance and bearing in a hit can be measured from
    // the slightly earlier position it was built for. The local pointer keeps it alive during the
    // search.
    const SharedDirectory directory = cache.rebuild(world, *aircraft);
    if (auto hit = find_by_name(directory->entries, name, match)) {
      return hit;
    }
  }
  // The index and the gazetteer rank a part of a word with the whole words;
  // whole words look past such hits to the next ones.
  const bool whole = match == NameMatch::whole_words;
  // Loose matching takes the top hit as it is. Whole words need more candidates, because the first
  // ones may be refused by in_words.
  const std::size_t looked_at = whole ? 16 : 1;
  const std::string normalised = navdata::normalise_place_query(name);
  const auto in_words = [&](std::string_view ident, std::initializer_list<std::string_view> names) {
    if (!whole || navdata::text::iequals_ascii(normalised, ident)) {
      return true;
    }
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return navdata::holds_place_words(n, normalised); });
  };
  // Unlike build_directory, this reads the record whether or not the index notes a tower, as only
  // one aerodrome is concerned. With no aircraft position the aerodrome's own reference stands in,
  // which makes the distance 0.
  const auto from_index = [&](const navdata::AirportIndexEntry& e) -> std::optional<DirectoryEntry> {
    if (!e.reference) {
      return std::nullopt;
    }
    const std::optional<navdata::AptAirport> record = detail::read_record(world, e.ident);
    return build_entry(world, e.ident, e.name, *e.reference, aircraft.value_or(*e.reference), true,
                       record ? &*record : nullptr);
  };
  if (world.index != nullptr) {
    for (const navdata::AirportIndexEntry* e : world.index->find_by_name(name, aircraft, looked_at)) {
      // The embedded table has no row for some aerodromes, hence the null checks where its names
      // are passed on.
      const navdata::EmbeddedAerodrome* row = navdata::embedded_aerodrome(e->ident);
      if (in_words(e->ident, {e->name, row != nullptr ? row->short_name : std::string_view{},
                              row != nullptr ? row->full_name : std::string_view{}})) {
        return from_index(*e);
      }
    }
  }
  if (world.gazetteer != nullptr) {
    std::optional<std::pair<double, double>> position;
    if (aircraft) {
      position = std::pair{aircraft->lat, aircraft->lon};
    }
    for (const navdata::gazetteer::GazetteerAirport* hit : world.gazetteer->find_by_name(name, position, looked_at)) {
      const navdata::gazetteer::GazetteerAirport& g = *hit;
      if (!in_words(g.ident, {g.code, g.name, g.municipality})) {
        continue;
      }
      // The gazetteer may know a name or city under which the index found nothing. If the scenery
      // has that aerodrome, the entry is built from the index, so that it is marked as in the
      // scenery and can use its record.
      if (world.index != nullptr) {
        if (const navdata::AirportIndexEntry* e = world.index->entry(upper_ascii(g.ident))) {
          return from_index(*e);
        }
      }
      // The coordinates may only be used when the gazetteer marks them as present; otherwise
      // distance and bearing would be measured to a place that means nothing.
      if (!g.has_position) {
        return std::nullopt;
      }
      const navdata::LatLon reference{g.lat, g.lon};
      return build_entry(world, g.ident, g.name, reference, aircraft.value_or(reference), false, nullptr);
    }
  }
  return std::nullopt;
}

}  // namespace avrel::core::responder::directory
