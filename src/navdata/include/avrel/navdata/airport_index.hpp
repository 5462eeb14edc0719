#pragma once

// A compact, sorted index of every aerodrome in the enabled apt.dat files,
// built by one scan at start; a full record is read back from its block on
// demand. Also the place-name matching that turns what a pilot names into
// aerodromes.

#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>
#include <avrel/navdata/position_grid.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::navdata {

struct AirportIndexFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // whole seconds since 1970 UTC; 0 when earlier
};

struct AirportIndexEntry {
  std::optional<LatLon> reference;
  std::string ident;  // upper-cased
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint16_t file = 0;
  bool has_taxi_network = false;
  bool has_tower_frequency = false;
  AirportKind kind = AirportKind::airport;
};

struct AirportIndexStats {
  std::uint64_t files_opened = 0;
  std::uint64_t files_failed = 0;
  std::uint64_t airports_seen = 0;
  std::uint64_t airports_indexed = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t bad_rows = 0;
  std::uint64_t lines = 0;
};

struct NearbyAirport {
  const AirportIndexEntry* entry = nullptr;
  double distance_nm = 0.0;
};

class AirportIndex {
 public:
  AirportIndex() = default;
  // A copy files its own entries' positions again; a move keeps them.
  AirportIndex(const AirportIndex& other);
  AirportIndex& operator=(const AirportIndex& other);
  AirportIndex(AirportIndex&&) noexcept = default;
  AirportIndex& operator=(AirportIndex&&) noexcept = default;

  // File numbers are 16-bit: files past this many are counted as failed.
  static constexpr std::size_t MAX_FILES = 65536;

  // Scans the enabled entries with an apt.dat, in list order (first wins a
  // duplicated ident).
  static std::expected<AirportIndex, IoError> build(std::span<const SceneryEntry> scenery);

  const AirportIndexEntry* entry(std::string_view ident) const;
  std::expected<std::optional<AptAirport>, IoError> read_block(const AirportIndexEntry& entry) const;
  std::expected<std::optional<AptAirport>, IoError> load_airport(std::string_view ident) const;

  std::vector<NearbyAirport> nearest(double lat, double lon, double max_nm, std::size_t limit) const;
  // The same search over the entries at these positions in `entries` only
  // (positions past the end are left out).
  std::vector<NearbyAirport> nearest_among(std::span<const std::size_t> candidates, double lat, double lon,
                                           double max_nm, std::size_t limit) const;
  const AirportIndexEntry* pick_current(double lat, double lon, double max_nm, std::optional<std::string_view> hint,
                                        bool any_kind) const;
  std::vector<const AirportIndexEntry*> find_by_name(std::string_view query, std::optional<LatLon> position,
                                                     std::size_t limit) const;

  // Files the entries by position for the nearest-aerodrome searches; build()
  // does it, and whoever changes `entries` afterwards calls it again (until
  // then the searches walk every entry, with the same answers).
  void index_positions();

  std::vector<AirportIndexFile> files;
  std::vector<AirportIndexEntry> entries;  // sorted by ident, byte order
  AirportIndexStats stats;

 private:
  bool positions_fit() const noexcept { return positions_.fits(entries.data(), entries.size()); }

  PositionGrid positions_;
};

// `AirportIndex::nearest` for a position that moves a little between calls
// (the instructor's picture, every second): the entries that can be among
// the answer anywhere within `reach_nm` of where the list was made are kept,
// and each call runs the same search over them alone; the list is made again
// when the aircraft has moved farther, the radius or the limit changed, or
// the index is another or has changed. Every answer equals `nearest`'s.
class NearestAerodromes {
 public:
  NearestAerodromes() = default;
  explicit NearestAerodromes(double reach_nm) : kept_(reach_nm) {}
  std::vector<NearbyAirport> around(const AirportIndex& index, double lat, double lon, double max_nm,
                                    std::size_t limit);
  // How many times the list was made (for the tests).
  std::size_t made() const noexcept { return kept_.made(); }

 private:
  KeptCandidates kept_;
  // Beside each kept entry: the latitude its cosine was worked out for, and the cosine.
  std::vector<std::pair<double, double>> cosines_;
};

// Lower-cases, strips the common Spanish accents (not ã, ç, õ) and trims.
std::string fold_place_text(std::string_view text);
// Folds, keeps letters and digits as words, joins a spelled-out ident and
// drops leading stop words such as "aeropuerto" or "tower".
std::string normalise_place_query(std::string_view text);
// 1 equal, 2 prefix, 3 whole word, 4 substring (queries of 3 bytes or more);
// none when the candidate does not match. Smaller is better.
std::optional<int> match_place_text(std::string_view candidate, std::string_view normalised_query);
// Whether the query's words stand in the text side by side as whole words
// (folded, punctuation as spaces): "pista" is no word of "Ministro
// Pistarini", nor "what" of "Whatley".
bool holds_place_words(std::string_view text, std::string_view normalised_query);

}  // namespace avrel::navdata
