#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/text.hpp>

#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include "distance_cosines.hpp"
#include "navdata_support.hpp"

namespace avrel::navdata {

namespace {

using detail::LOG_TARGET;

using detail::total_order_key;

bool total_less(double a, double b) noexcept { return total_order_key(a) < total_order_key(b); }

std::uint64_t size_of_apt_dat(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Whole seconds since 1970 of the last change, 0 when unknown or before 1970.
std::int64_t modified_s_of_apt_dat(const std::filesystem::path& path) {
  std::error_code ec;
  const auto changed = std::filesystem::last_write_time(path, ec);
  if (ec) {
    return 0;
  }
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(changed)).time_since_epoch().count();
  return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

// The first eight bytes of an ident, big-endian and zero-padded: ordered as
// the idents are wherever the keys differ.
std::uint64_t ident_prefix(const std::string& ident) noexcept {
  std::uint64_t key = 0;
  const std::size_t n = std::min<std::size_t>(ident.size(), 8);
  for (std::size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < n ? static_cast<std::uint64_t>(static_cast<unsigned char>(ident[i])) : 0U);
  }
  return key;
}

// Entries as the scans find them, in blocks that never move once filled: the
// list grows without copying what it holds (a growing vector copies and
// first-touches twice its final size, and first touches cost most of a
// start-up scan's time). Beside them each entry's sort key, taken while the
// entry is fresh in the cache: the sort then never reads the entries.
class FoundEntries {
 public:
  struct Key {
    std::uint64_t prefix;
    std::size_t position;
  };
  // The entry for a summary, built where it is to stay (each member once:
  // neither moved nor zeroed first).
  void add(AptSummary&& a, std::uint64_t offset, std::uint64_t length, std::uint16_t file) {
    if (blocks_.empty() || blocks_.back().size() == BLOCK) {
      blocks_.emplace_back().reserve(BLOCK);
    }
    std::string ident = text::to_upper_full(a.ident);
    keys_.push_back(Key{ident_prefix(ident), size_++});
    blocks_.back().emplace_back(a.reference, std::move(ident), std::move(a.name), offset, length, file,
                                a.taxi_nodes >= 20 && a.taxi_edges >= 20, a.has_tower_frequency, a.kind);
  }
  std::size_t size() const noexcept { return size_; }
  AirportIndexEntry& operator[](std::size_t i) noexcept { return blocks_[i / BLOCK][i % BLOCK]; }
  std::vector<Key>& keys() noexcept { return keys_; }

 private:
  static constexpr std::size_t BLOCK = 1024;  // about 112 KiB: below the allocator's own mapping size
  std::vector<std::vector<AirportIndexEntry>> blocks_;
  std::vector<Key> keys_;
  std::size_t size_ = 0;
};

// The found entries sorted by ident in byte order into `out`, keeping the
// first of each ident as found (the higher-priority pack); returns how many
// were dropped as duplicates. The sort moves 16-byte keys, not entries; each
// kept entry then moves once, into a list of exactly its size, and its
// position is noted in `positions` while it is at hand.
std::uint64_t sort_and_drop_duplicates(FoundEntries& found, std::vector<AirportIndexEntry>& out,
                                       std::vector<std::optional<LatLon>>& positions) {
  using Key = FoundEntries::Key;
  std::vector<Key>& keys = found.keys();
  const auto same_ident = [&](const Key& a, const Key& b) {
    return a.prefix == b.prefix && found[a.position].ident == found[b.position].ident;
  };
  // By prefix, keeping the order found among equal prefixes: a stable radix
  // sort, a byte a pass, from the lowest (a byte that all keys share needs
  // no pass). Then only runs of one prefix, rare, compare whole idents.
  {
    std::vector<Key> spare(keys.size());
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const Key& k : keys) {
      for (std::size_t b = 0; b < 8; ++b) {
        ++counts[b][(k.prefix >> (8 * b)) & 0xFFU];
      }
    }
    for (std::size_t b = 0; b < 8; ++b) {
      std::array<std::size_t, 256>& c = counts[b];
      if (std::find(c.begin(), c.end(), keys.size()) != c.end()) {
        continue;  // one value for every key
      }
      std::size_t at = 0;
      for (std::size_t& n : c) {
        const std::size_t here = n;
        n = at;
        at += here;
      }
      for (const Key& k : keys) {
        spare[c[(k.prefix >> (8 * b)) & 0xFFU]++] = k;
      }
      keys.swap(spare);
    }
  }
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].prefix == keys[i].prefix) {
      ++j;
    }
    if (j - i > 1) {
      // The same first eight bytes: the whole idents, then the order found.
      std::stable_sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j),
                       [&](const Key& a, const Key& b) { return found[a.position].ident < found[b.position].ident; });
    }
    i = j;
  }
  // The first of each run of equal idents, picked before anything moves.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (kept == 0 || !same_ident(keys[kept - 1], keys[i])) {
      keys[kept++] = keys[i];
    }
  }
  out.clear();
  out.reserve(kept);
  positions.clear();
  positions.reserve(kept);
  // The entries are read in ident order, all over the found blocks: each is
  // asked for some moves ahead so that its cache lines are on their way (in
  // the loop itself: a function holding only prefetches counts as free of
  // effects, and its calls are dropped).
  constexpr std::size_t AHEAD = 24;
  for (std::size_t i = 0; i < kept; ++i) {
    const std::size_t ahead = std::min(i + AHEAD, kept - 1);
    const char* at = reinterpret_cast<const char*>(&found[keys[ahead].position]);
    // An entry spans two or three cache lines.
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + sizeof(AirportIndexEntry) - 1);
    positions.push_back(out.emplace_back(std::move(found[keys[i].position])).reference);
  }
  return static_cast<std::uint64_t>(found.size() - kept);
}

std::string_view strip_accent(char32_t cp, std::array<char, 4>& scratch) noexcept {
  char c = 0;
  switch (cp) {
    case U'à': case U'á': case U'â': case U'ä': c = 'a'; break;
    case U'è': case U'é': case U'ê': case U'ë': c = 'e'; break;
    case U'ì': case U'í': case U'î': case U'ï': c = 'i'; break;
    case U'ñ': c = 'n'; break;
    case U'ò': case U'ó': case U'ô': case U'ö': c = 'o'; break;
    case U'ù': case U'ú': case U'û': case U'ü': c = 'u'; break;
    default: return {};
  }
  scratch[0] = c;
  return std::string_view(scratch.data(), 1);
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  text::split_tokens(s, words);
  return words;
}

}  // namespace

std::expected<AirportIndex, IoError> AirportIndex::build(std::span<const SceneryEntry> scenery) {
  AirportIndex index;
  bool warned_full = false;
  // One read buffer for every file.
  std::unique_ptr<char[]> buffer;
  FoundEntries found;
  for (const SceneryEntry& s : scenery) {
    if (s.disabled || !s.apt_dat) {
      continue;
    }
    const std::filesystem::path& path = *s.apt_dat;
    std::error_code examined;
    (void)std::filesystem::status(path, examined);
    if (examined) {
      continue;  // cannot be examined: skipped without a count
    }
    if (index.files.size() >= MAX_FILES) {
      ++index.stats.files_failed;
      if (!warned_full) {
        warned_full = true;
        common::logging::warn(LOG_TARGET,
                              "more than 65536 apt.dat files — the rest are counted as failed and not indexed.",
                              {{"path", common::text::path_text(path)}});
      }
      continue;
    }
    auto reader = FileReader::open(path);
    if (!reader) {
      ++index.stats.files_failed;
      continue;
    }
    const auto file_number = static_cast<std::uint16_t>(index.files.size());
    index.files.push_back(AirportIndexFile{path, size_of_apt_dat(path), modified_s_of_apt_dat(path)});
    ++index.stats.files_opened;
    if (!buffer) {
      buffer = std::make_unique_for_overwrite<char[]>(SCAN_BUFFER_BYTES);
    }
    // The summary scan: only what an entry keeps is read from the rows.
    auto scanned = scan_apt_summaries(*reader, [&](AptSummary&& a, std::uint64_t offset, std::uint64_t length) {
      ++index.stats.airports_seen;
      if (a.ident.empty()) {
        return;
      }
      found.add(std::move(a), offset, length, file_number);
    }, std::span<char>(buffer.get(), SCAN_BUFFER_BYTES));
    if (!scanned) {
      // One broken file costs its own aerodromes (those read before the fault
      // stay), never the others'.
      ++index.stats.files_failed;
      common::logging::warn(LOG_TARGET, "an apt.dat file could not be read to its end — the rest of it is skipped",
                            {{"channel", "nav"}, {"path", common::text::path_text(path)}, {"error", scanned.error().message}});
      continue;
    }
    if (!scanned->closed && !s.is_global && scanned->airports != 0) {
      common::logging::warn(LOG_TARGET,
                            "an apt.dat file ends without its closing 99 row — it may be cut short, and its "
                            "aerodromes still take the place of the global ones",
                            {{"channel", "nav"}, {"path", common::text::path_text(path)}, {"airports", scanned->airports}});
    }
    if (scanned->bad_rows != 0 && common::logging::enabled(common::logging::Level::debug, LOG_TARGET)) {
      const BadRowSample& first = scanned->bad_row_samples.front();
      common::logging::debug(LOG_TARGET, "apt.dat rows skipped as unreadable",
                             {{"path", common::text::path_text(path)},
                              {"bad_rows", scanned->bad_rows},
                              {"first_line", first.line},
                              {"first_code", first.code}});
    }
    index.stats.bad_rows += scanned->bad_rows;
    index.stats.lines += scanned->lines;
  }
  std::vector<std::optional<LatLon>> positions;
  index.stats.duplicates = sort_and_drop_duplicates(found, index.entries, positions);
  index.stats.airports_indexed = index.entries.size();
  // index_positions(), the positions noted as the entries were moved in.
  index.positions_ = PositionGrid::of_positions(index.entries.data(), positions);
  return index;
}

AirportIndex::AirportIndex(const AirportIndex& other) : files(other.files), entries(other.entries), stats(other.stats) {
  if (other.positions_fit()) {
    index_positions();
  }
}

AirportIndex& AirportIndex::operator=(const AirportIndex& other) {
  if (this != &other) {
    AirportIndex copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void AirportIndex::index_positions() {
  positions_ = PositionGrid::make(entries.data(), entries.size(), [&](std::size_t i) { return entries[i].reference; });
}

const AirportIndexEntry* AirportIndex::entry(std::string_view ident) const {
  const std::string key = text::to_upper_full(text::trim(ident));
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const AirportIndexEntry& e, const std::string& k) { return e.ident < k; });
  if (it == entries.end() || it->ident != key) {
    return nullptr;
  }
  return &*it;
}

std::expected<std::optional<AptAirport>, IoError> AirportIndex::read_block(const AirportIndexEntry& e) const {
  if (e.file >= files.size()) {
    return std::unexpected(IoError{std::error_code(EINVAL, std::generic_category()),
                                   "index entry points at a source file that is not in the index"});
  }
  auto reader = FileReader::open(files[e.file].path);
  if (!reader) {
    return std::unexpected(std::move(reader.error()));
  }
  if (auto sought = reader->seek(e.offset); !sought) {
    return std::unexpected(std::move(sought.error()));
  }
  LimitedReader limited(*reader, e.length);
  auto block = read_apt_block(limited, BLOCK_BUFFER_BYTES);
  if (!block) {
    return std::unexpected(std::move(block.error()));
  }
  return std::move(block->airport);
}

std::expected<std::optional<AptAirport>, IoError> AirportIndex::load_airport(std::string_view ident) const {
  const AirportIndexEntry* e = entry(ident);
  if (e == nullptr) {
    return std::optional<AptAirport>();
  }
  return read_block(*e);
}

namespace {

// The nearest search over the entries `visit` hands over (to the function it
// is given, with the cosine of the entry's latitude when known, else NaN);
// false from `visit` walks every entry instead. `room`: how many it hands
// over at most when known (else 0), so the answer is given its room once.
template <class Visit>
std::vector<NearbyAirport> nearest_of(const std::vector<AirportIndexEntry>& entries, double lat, double lon,
                                      double max_nm, std::size_t limit, std::size_t room, Visit&& visit) {
  std::vector<NearbyAirport> out;
  if (limit == 0) {
    return out;
  }
  out.reserve(room);
  // The floor, worked out once for the position, skips the far aerodromes
  // without the trigonometry.
  const DistanceFloor floor(lat, lon);
  const double beyond = DistanceFloor::term_beyond(max_nm * METRES_PER_NM);
  std::optional<double> cos_here;
  const auto consider = [&](const AirportIndexEntry& e, double cos_there = std::numeric_limits<double>::quiet_NaN()) {
    if (!e.reference || floor.term(e.reference->lat, e.reference->lon) > beyond) {
      return;
    }
    double d = 0.0;
    if (std::isnan(cos_there)) {
      d = distance_nm(lat, lon, e.reference->lat, e.reference->lon);
    } else {
      // `distance_nm`, the entry's cosine kept.
      if (!cos_here) cos_here = std::cos(lat * DEG_TO_RAD);
      d = detail::distance_m_with_cosines(lat, lon, *cos_here, e.reference->lat, e.reference->lon, cos_there) /
          METRES_PER_NM;
    }
    if (d <= max_nm) {
      out.push_back(NearbyAirport{&e, d});
    }
  };
  if (!visit([&](std::size_t i, double cos_there = std::numeric_limits<double>::quiet_NaN()) {
        consider(entries[i], cos_there);
      })) {
    for (const AirportIndexEntry& e : entries) {
      consider(e);
    }
  }
  // Equal distances in the entries' (ident) order, whatever order the
  // candidates came in.
  std::sort(out.begin(), out.end(), [](const NearbyAirport& a, const NearbyAirport& b) {
    const std::int64_t ka = total_order_key(a.distance_nm);
    const std::int64_t kb = total_order_key(b.distance_nm);
    return ka != kb ? ka < kb : a.entry < b.entry;
  });
  if (out.size() > limit) {
    out.resize(limit);
  }
  return out;
}

// Rounding in the distances is far below this (NM).
constexpr double KEPT_MARGIN_NM = 1e-6;

}  // namespace

std::vector<NearbyAirport> AirportIndex::nearest(double lat, double lon, double max_nm, std::size_t limit) const {
  return nearest_of(entries, lat, lon, max_nm, limit, 0, [&](auto&& visit) {
    return positions_fit() && positions_.visit_candidates(lat, lon, max_nm * METRES_PER_NM, visit);
  });
}

std::vector<NearbyAirport> AirportIndex::nearest_among(std::span<const std::size_t> candidates, double lat,
                                                       double lon, double max_nm, std::size_t limit) const {
  return nearest_of(entries, lat, lon, max_nm, limit, 0, [&](auto&& visit) {
    for (const std::size_t i : candidates) {
      if (i < entries.size()) visit(i);
    }
    return true;
  });
}

std::vector<NearbyAirport> NearestAerodromes::around(const AirportIndex& index, double lat, double lon,
                                                     double max_nm, std::size_t limit) {
  const void* list = index.entries.data();
  if (const auto* kept = kept_.serving(list, index.entries.size(), lat, lon, max_nm, limit)) {
    // nearest_among over the kept entries, each latitude's cosine worked out
    // once (again should the entry's position be another).
    cosines_.resize(kept->size(), {std::numeric_limits<double>::quiet_NaN(), 0.0});
    return nearest_of(index.entries, lat, lon, max_nm, limit, kept->size(), [&](auto&& visit) {
      for (std::size_t k = 0; k < kept->size(); ++k) {
        const std::size_t i = (*kept)[k];
        if (i >= index.entries.size()) continue;
        const auto& reference = index.entries[i].reference;
        if (!reference) {
          visit(i);
          continue;
        }
        auto& [at_lat, cos_lat] = cosines_[k];
        if (!(at_lat == reference->lat)) {
          at_lat = reference->lat;
          cos_lat = std::cos(reference->lat * DEG_TO_RAD);
        }
        visit(i, cos_lat);
      }
      return true;
    });
  }
  auto answer = index.nearest(lat, lon, max_nm, limit);
  // Wherever the aircraft is within the reach, an entry in its answer is no
  // farther from it than the radius, nor than the reach past the farthest
  // of today's full answer (those stay nearer); so no farther from here than
  // the reach beyond that.
  const double reach = kept_.reach_nm();
  const double farthest = answer.size() == limit && limit > 0 ? answer.back().distance_nm + reach
                                                              : std::numeric_limits<double>::infinity();
  const double bound = std::min(max_nm, farthest) + reach + KEPT_MARGIN_NM;
  if (!std::isfinite(bound)) {
    kept_.drop();
    return answer;
  }
  std::vector<std::size_t> indices;
  for (const NearbyAirport& n : index.nearest(lat, lon, bound, std::numeric_limits<std::size_t>::max())) {
    indices.push_back(static_cast<std::size_t>(n.entry - index.entries.data()));
  }
  kept_.keep(list, index.entries.size(), lat, lon, max_nm, limit, std::move(indices));
  cosines_.clear();
  return answer;
}

const AirportIndexEntry* AirportIndex::pick_current(double lat, double lon, double max_nm,
                                                    std::optional<std::string_view> hint, bool any_kind) const {
  const std::vector<NearbyAirport> close_by = nearest(lat, lon, max_nm, 12);
  if (close_by.empty()) {
    return nullptr;
  }
  const NearbyAirport* pick = nullptr;
  if (!any_kind) {
    for (const NearbyAirport& n : close_by) {
      if (n.entry->kind == AirportKind::airport) {
        pick = &n;
        break;
      }
    }
  }
  if (pick == nullptr) {
    pick = &close_by.front();
  }
  if (hint) {
    for (const NearbyAirport& n : close_by) {
      if (text::iequals_ascii(n.entry->ident, *hint) && (any_kind || n.entry->kind == AirportKind::airport)) {
        if (n.distance_nm <= pick->distance_nm + 1.5) {
          return n.entry;
        }
        break;
      }
    }
  }
  return pick->entry;
}

std::vector<const AirportIndexEntry*> AirportIndex::find_by_name(std::string_view query, std::optional<LatLon> position,
                                                                 std::size_t limit) const {
  std::vector<const AirportIndexEntry*> out;
  const std::string q = normalise_place_query(query);
  if (q.empty() || limit == 0) {
    return out;
  }
  struct Scored {
    const AirportIndexEntry* entry;
    int score;
    double distance;
  };
  std::vector<Scored> scored;
  for (const AirportIndexEntry& e : entries) {
    int score = 0;
    if (fold_place_text(e.ident) != q) {
      std::optional<int> best = match_place_text(e.name, q);
      if (const EmbeddedAerodrome* row = embedded_aerodrome(e.ident)) {
        for (const std::string_view candidate : {row->short_name, row->full_name}) {
          const auto m = match_place_text(candidate, q);
          if (m && (!best || *m < *best)) {
            best = m;
          }
        }
      }
      if (!best) {
        continue;
      }
      score = *best;
    }
    double d = std::numeric_limits<double>::infinity();
    if (position && e.reference) {
      d = distance_nm(position->lat, position->lon, e.reference->lat, e.reference->lon);
    }
    scored.push_back(Scored{&e, score, d});
  }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) {
      return a.score < b.score;
    }
    if (total_order_key(a.distance) != total_order_key(b.distance)) {
      return total_less(a.distance, b.distance);
    }
    return a.entry->ident < b.entry->ident;
  });
  for (std::size_t i = 0; i < scored.size() && i < limit; ++i) {
    out.push_back(scored[i].entry);
  }
  return out;
}

std::string fold_place_text(std::string_view t) {
  const std::string lower = text::to_lower_per_char(t);
  std::string out;
  out.reserve(lower.size());
  std::size_t pos = 0;
  std::array<char, 4> scratch{};
  while (pos < lower.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::next_code_point(lower, pos);
    const std::string_view replaced = strip_accent(cp, scratch);
    if (!replaced.empty()) {
      out.append(replaced);
    } else {
      out.append(lower, start, pos - start);
    }
  }
  return std::string(text::trim(out));
}

namespace {

// The folded text with every character that is no letter or digit a space.
std::string folded_with_spaces(std::string_view t) {
  const std::string folded = fold_place_text(t);
  std::string spaced;
  spaced.reserve(folded.size());
  std::size_t pos = 0;
  while (pos < folded.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::next_code_point(folded, pos);
    if (text::is_alphanumeric(cp)) {
      spaced.append(folded, start, pos - start);
    } else {
      spaced.push_back(' ');
    }
  }
  return spaced;
}

}  // namespace

std::string normalise_place_query(std::string_view t) {
  const std::string spaced = folded_with_spaces(t);
  std::vector<std::string_view> words = split_words(spaced);
  std::string out;
  if (words.size() >= 3 && std::all_of(words.begin(), words.end(), [](std::string_view w) {
        std::size_t p = 0;
        (void)text::next_code_point(w, p);
        return p == w.size();
      })) {
    for (const std::string_view w : words) {
      out.append(w);
    }
    return out;
  }
  static constexpr std::array<std::string_view, 12> STOP_WORDS = {
      "de", "of", "del", "the", "torre", "tower", "airport", "airfield", "aerodromo", "aerodrome", "aeropuerto",
      "aeroparque"};
  std::size_t first = 0;
  while (words.size() - first > 1 &&
         std::find(STOP_WORDS.begin(), STOP_WORDS.end(), words[first]) != STOP_WORDS.end()) {
    ++first;
  }
  for (std::size_t i = first; i < words.size(); ++i) {
    if (i != first) {
      out.push_back(' ');
    }
    out.append(words[i]);
  }
  return out;
}

std::optional<int> match_place_text(std::string_view candidate, std::string_view q) {
  const std::string c = fold_place_text(candidate);
  if (c == q) {
    return 1;
  }
  if (std::string_view(c).starts_with(q)) {
    return 2;
  }
  for (const std::string_view w : split_words(c)) {
    if (w == q) {
      return 3;
    }
  }
  if (q.size() >= 3 && c.find(q) != std::string::npos) {
    return 4;
  }
  return std::nullopt;
}

bool holds_place_words(std::string_view candidate, std::string_view q) {
  const std::string query_text = folded_with_spaces(q);
  const std::string candidate_text = folded_with_spaces(candidate);
  const std::vector<std::string_view> wanted = split_words(query_text);
  const std::vector<std::string_view> words = split_words(candidate_text);
  if (wanted.empty() || wanted.size() > words.size()) return false;
  for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
    if (std::equal(wanted.begin(), wanted.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}

}  // namespace avrel::navdata
