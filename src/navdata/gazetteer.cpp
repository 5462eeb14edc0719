/*
 * Loads three tab-separated tables of airports, runways and frequencies into memory and answers
 * lookups by ident, code, distance and name. The ident lookups are binary searches over rows kept
 * in file order, so the tables must already be ascending by ident in byte order; only the code
 * list is sorted here. Results are pointers into the loaded vectors and hold only while those
 * vectors are neither changed nor destroyed. Distance and name searches walk every airport.
 */
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace avrel::navdata::gazetteer {

namespace {

// Empty fields are kept so that column numbers stay fixed: "a\t\tb" gives three fields and an
// empty line gives one. The views point into the caller's line, which must outlive them.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) {
      return out;
    }
    line = line.substr(tab + 1);
  }
}

std::optional<double> number(std::string_view s) {
  return text::parse_double(s);
}

// Invalid UTF-8 becomes an empty key. Only the query is upper-cased, so a stored ident or code
// must be in upper case to be found.
std::string key_of(std::string_view ident) {
  return text::to_upper_ascii(text::trim(text::is_valid_utf8(ident) ? ident : std::string_view()));
}

// The run of rows whose airport equals the key, found from the last row not greater than it.
template <typename Row>
std::vector<const Row*> run_of(const std::vector<Row>& rows, const std::string& key) {
  std::vector<const Row*> out;
  // upper_bound lands just past the last row with this key, so the row before it shows whether the
  // key exists at all. This needs rows ascending by airport.
  auto it = std::upper_bound(rows.begin(), rows.end(), key,
                             [](const std::string& k, const Row& r) { return k < r.airport; });
  if (it == rows.begin() || std::prev(it)->airport != key) {
    return out;
  }
  auto first = std::prev(it);
  while (first != rows.begin() && std::prev(first)->airport == key) {
    --first;
  }
  for (auto i = first; i != it; ++i) {
    out.push_back(&*i);
  }
  return out;
}

// Total order on doubles (as a key for sorting distances).
bool total_less(double a, double b) {
  // Reads the bits as a signed integer, which already orders positive doubles. Negative ones run
  // backwards and are flipped: -0.0 becomes -1, just below +0.0 at 0. NaN gets a fixed place as
  // well, which plain < cannot give and a sort needs.
  const auto key = [](double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits - 1 : bits;  // flips negatives
  };
  return key(a) < key(b);
}

}  // namespace

std::vector<std::string> read_tsv_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // The file is checked as a whole, so one bad byte anywhere yields no lines at all, the same
  // result as a file that cannot be opened.
  if (!text::is_valid_utf8(text)) {
    return {};
  }
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    // Copied, because the views point into a local string. A blank line is kept as an empty string
    // and later fails the column counts in load.
    lines.emplace_back(line);
  }
  return lines;
}

Gazetteer Gazetteer::load(const std::filesystem::path& folder) {
  Gazetteer g;
  for (const std::string& line : read_tsv_lines(folder / "airports.tsv")) {
    const auto c = split_tabs(line);
    // Short rows are skipped and columns past the tenth are ignored, so columns may be added only
    // at the end.
    if (c.size() < 10) {
      continue;
    }
    const auto lat = number(c[3]);
    const auto lon = number(c[4]);
    if (!lat || !lon) {
      continue;
    }
    GazetteerAirport a;
    a.ident = std::string(c[0]);
    a.name = std::string(c[1]);
    a.column_2 = std::string(c[2]);
    a.lat = *lat;
    a.lon = *lon;
    a.elevation_ft = text::parse_i32(c[5]);
    a.column_6 = std::string(c[6]);
    a.column_7 = std::string(c[7]);
    a.municipality = std::string(c[8]);
    a.code = std::string(c[9]);
    // A row with coordinates out of range, such as latitude 95, can still be found by ident, code
    // or name, but takes no part in distance work.
    a.has_position = std::isfinite(a.lat) && std::isfinite(a.lon) && std::fabs(a.lat) <= 90 && std::fabs(a.lon) <= 180;
    g.airports.push_back(std::move(a));
  }
  for (const std::string& line : read_tsv_lines(folder / "runways.tsv")) {
    const auto c = split_tabs(line);
    if (c.size() < 7) {
      continue;
    }
    // The last two flags are true only for exactly "1"; other text, "true" included, reads as
    // false.
    g.runways.push_back(GazetteerRunway{std::string(c[0]), std::string(c[1]), text::parse_u32(c[2]),
                                        text::parse_u32(c[3]), std::string(c[4]), c[5] == "1", c[6] == "1"});
  }
  for (const std::string& line : read_tsv_lines(folder / "frequencies.tsv")) {
    const auto c = split_tabs(line);
    if (c.size() < 4) {
      continue;
    }
    if (const auto mhz = number(c[3])) {
      g.frequencies.push_back(GazetteerFrequency{std::string(c[0]), std::string(c[1]), std::string(c[2]), *mhz});
    }
  }
  // The bound on i keeps the cast to 32 bits from wrapping to a wrong row.
  for (std::size_t i = 0; i < g.airports.size() && i <= std::numeric_limits<std::uint32_t>::max(); ++i) {
    if (!g.airports[i].code.empty()) {
      g.codes.emplace_back(g.airports[i].code, static_cast<std::uint32_t>(i));
    }
  }
  // Stable, so rows sharing a code stay in file order; airport_by_code depends on that for its
  // choice among them.
  std::stable_sort(g.codes.begin(), g.codes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return g;
}

// lower_bound gives the first row not below the key, so with a repeated ident the first row wins.
const GazetteerAirport* Gazetteer::airport(std::string_view ident) const {
  const std::string key = key_of(ident);
  const auto it = std::lower_bound(airports.begin(), airports.end(), key,
                                   [](const GazetteerAirport& a, const std::string& k) { return a.ident < k; });
  return it != airports.end() && it->ident == key ? &*it : nullptr;
}

const GazetteerAirport* Gazetteer::airport_by_code(std::string_view code) const {
  const std::string key = key_of(code);
  const auto it = std::upper_bound(codes.begin(), codes.end(), key,
                                   [](const std::string& k, const auto& p) { return k < p.first; });
  // Stepping back from upper_bound picks the last row with the code: if rows 3 and 9 share one,
  // row 9 is returned. Empty codes were never filed, so an empty query finds nothing.
  if (it == codes.begin() || std::prev(it)->first != key) {
    return nullptr;
  }
  const std::uint32_t row = std::prev(it)->second;
  // The code list holds row numbers, not pointers, so it survives a move of the gazetteer; the
  // test covers an airports vector that has become shorter since loading.
  return row < airports.size() ? &airports[row] : nullptr;
}

std::vector<const GazetteerRunway*> Gazetteer::runways_of(std::string_view ident) const {
  return run_of(runways, key_of(ident));
}

std::vector<const GazetteerFrequency*> Gazetteer::frequencies_of(std::string_view ident) const {
  return run_of(frequencies, key_of(ident));
}

std::vector<NearbyGazetteerAirport> Gazetteer::nearest(double lat, double lon, double max_nm) const {
  std::vector<NearbyGazetteerAirport> out;
  for (const GazetteerAirport& a : airports) {
    if (!a.has_position) {
      continue;
    }
    const double d = distance_nm(lat, lon, a.lat, a.lon);
    // The radius is inclusive, and a NaN distance fails the comparison and is left out.
    if (d <= max_nm) {
      out.push_back({&a, d});
    }
  }
  // Airports at equal distance keep their file order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return total_less(a.distance_nm, b.distance_nm); });
  return out;
}

std::vector<const GazetteerAirport*> Gazetteer::find_by_name(std::string_view query,
                                                             std::optional<std::pair<double, double>> position,
                                                             std::size_t limit) const {
  std::vector<const GazetteerAirport*> out;
  const std::string q = normalise_place_query(query);
  // A query made up only of dropped words ends here; an empty q would otherwise be a prefix of
  // every name.
  if (q.empty() || limit == 0) {
    return out;
  }
  struct Hit {
    int score;
    double distance;
    const GazetteerAirport* airport;
  };
  std::vector<Hit> hits;
  std::vector<std::string_view> words;
  auto has_word = [&](const std::string& folded) {
    text::split_tokens(folded, words);
    return std::find(words.begin(), words.end(), q) != words.end();
  };
  for (const GazetteerAirport& a : airports) {
    int score;
    // Lower scores are better and the first test that matches decides. An ident or code match
    // comes first and also spares folding the two texts.
    if (text::iequals_ascii(a.ident, q) || (!a.code.empty() && text::iequals_ascii(a.code, q))) {
      score = 0;
    } else {
      const std::string name = fold_place_text(a.name);
      const std::string town = fold_place_text(a.municipality);
      if (name == q || town == q) {
        score = 1;
      } else if (name.starts_with(q) || town.starts_with(q)) {
        score = 2;
      } else if (has_word(name) || has_word(town)) {
        // The substring test below looks at the name alone; a town has to match in full, as a
        // prefix or as a word.
        score = 3;
      } else if (name.find(q) != std::string::npos) {
        score = 4;
      } else {
        continue;
      }
    }
    // Without a position on either side the distance is infinite, which places the airport after
    // the measured ones of equal score and keeps it in the results.
    const double d = position && a.has_position ? distance_nm(position->first, position->second, a.lat, a.lon)
                                                : std::numeric_limits<double>::infinity();
    hits.push_back({score, d, &a});
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) {
    if (x.score != y.score) {
      return x.score < y.score;
    }
    // Neither less than the other means equal distance. With no position given all distances are
    // infinite, so the order falls to the ident.
    if (total_less(x.distance, y.distance) || total_less(y.distance, x.distance)) {
      return total_less(x.distance, y.distance);
    }
    return x.airport->ident < y.airport->ident;
  });
  // The limit is applied after sorting, so it cuts the weakest matches and not the later rows of
  // the file.
  for (std::size_t i = 0; i < hits.size() && i < limit; ++i) {
    out.push_back(hits[i].airport);
  }
  return out;
}

}  // namespace avrel::navdata::gazetteer
