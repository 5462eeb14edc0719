// The recorded ATIS's rules: tuned and standby lists, the look-up schedule,
// the stations worth preparing, the broadcast decision and the sentences.

#include <avrel/atc/atis.hpp>
#include <avrel/common/text.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace avrel::atc::atis {

namespace {

std::optional<std::uint32_t> khz_of(std::int64_t hz) noexcept {
  if (hz <= 999 || hz / 1000 > 0xFFFF'FFFFLL) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(hz / 1000);
}

bool carries(const AtisStation& s, std::uint32_t khz) noexcept {
  return std::any_of(s.frequencies_khz.begin(), s.frequencies_khz.end(),
                     [&](std::uint32_t f) { return station::frequencies_match(khz, f); });
}

// The text without Unicode white space at either end.
std::string_view trim_white(std::string_view s) noexcept {
  std::size_t first = s.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = avrel::common::text::next_code_point(s, i);
    if (!avrel::common::text::is_white_space(cp)) {
      first = std::min(first, at);
      end = i;
    }
  }
  return first >= end ? std::string_view{} : s.substr(first, end - first);
}

}  // namespace

std::vector<TunedEntry> tuned_list(const Radios& r) {
  std::vector<TunedEntry> out;
  if (const auto k = khz_of(r.com1_hz)) {
    out.push_back({*k, std::string(COM1)});
  }
  if (r.audio_com2) {
    if (const auto k = khz_of(r.com2_hz)) {
      out.push_back({*k, std::string(COM2)});
    }
  }
  return out;
}

std::vector<std::uint32_t> standby_list(const Radios& r) {
  std::vector<std::uint32_t> out;
  for (const auto hz : {r.com1_standby_hz, r.com2_standby_hz}) {
    if (const auto k = khz_of(hz)) {
      out.push_back(*k);
    }
  }
  return out;
}

bool same_tuned(std::span<const TunedEntry> a, std::span<const TunedEntry> b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TunedEntry& x, const TunedEntry& y) { return x.khz == y.khz && x.tag == y.tag; });
}

bool position_valid(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

bool lookup_due(std::optional<double> since_last_s, double last_lat, double last_lon, double lat,
                double lon) noexcept {
  if (!since_last_s) {
    return true;
  }
  const double moved = navdata::distance_nm(last_lat, last_lon, lat, lon);
  return (std::isfinite(moved) && moved > LOOKUP_MOVE_NM) || *since_last_s > LOOKUP_EVERY_S;
}

std::optional<NearestMatch> nearest_matching(std::span<const AtisStation> stations, std::uint32_t khz, double lat,
                                             double lon) {
  std::optional<NearestMatch> best;
  for (const auto& s : stations) {
    if (!carries(s, khz)) {
      continue;
    }
    const double d = navdata::distance_nm(lat, lon, s.lat, s.lon);
    if (std::isfinite(d) && (!best || d < best->distance_nm)) {
      best = NearestMatch{&s, d};
    }
  }
  return best;
}

namespace {

std::array<double, 3> unit_point(double lat, double lon) noexcept {
  const double p = lat * navdata::DEG_TO_RAD;
  const double l = lon * navdata::DEG_TO_RAD;
  return {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)};
}

double squared_chord(const std::array<double, 3>& a, const std::array<double, 3>& b) noexcept {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The squared chord below which a station may lie within `chord` of the
// aircraft, widened well past the rounding of both the chord and the
// haversine, so that no station the exact distance would keep is passed over.
double widened_squared(double chord) noexcept {
  const double c = chord * (1.0 + 1e-9) + 1e-12;
  return c * c;
}

// The stations with one of their channels in `points` on one listened to, by
// index, ascending: one flat pass over the channels, without division.
std::vector<std::size_t> stations_on(const StationPoints& points, std::span<const std::uint64_t> listened) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  const std::uint64_t* channels = points.channels.data();
  for (std::size_t k = 0; k < points.channels.size(); ++k) {
    bool on = false;
    for (const std::uint64_t l : listened) on |= station::channels_match(channels[k], l);
    if (!on) continue;
    while (points.first_channel[i + 1] <= k) ++i;  // the station holding channel k
    if (out.empty() || out.back() != i) out.push_back(i);
  }
  return out;
}

}  // namespace

StationPoints station_points(std::span<const AtisStation> stations) {
  StationPoints out;
  out.xyz.reserve(stations.size());
  out.first_channel.reserve(stations.size() + 1);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& s : stations) {
    out.xyz.push_back(position_valid(s.lat, s.lon) ? unit_point(s.lat, s.lon) : std::array<double, 3>{nan, nan, nan});
    out.first_channel.push_back(out.channels.size());
    for (const std::uint32_t f : s.frequencies_khz) {
      if (f != 0) out.channels.push_back(station::channel_hz(f));  // a zero frequency matches none
    }
  }
  out.first_channel.push_back(out.channels.size());
  out.plain = std::none_of(out.xyz.begin(), out.xyz.end(), [](const auto& p) { return std::isnan(p[0]); });
  return out;
}

std::vector<std::string> wanted_idents(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                       std::span<const std::uint32_t> standby, double lat, double lon) {
  return wanted_idents(stations, tuned, standby, lat, lon, station_points(stations));
}

namespace {

using Ranked = std::pair<double, const AtisStation*>;

// The names the rule keeps: the heard ones nearest first, then the nearest
// of all, at most three.
std::vector<std::string> wanted_names(std::vector<Ranked>& heard, const std::optional<Ranked>& nearest) {
  std::stable_sort(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [d, s] : heard) {
    out.push_back(s->name);
  }
  if (nearest && std::find(out.begin(), out.end(), nearest->second->name) == out.end()) {
    out.push_back(nearest->second->name);
  }
  if (out.size() > WANTED_MAX) {
    out.resize(WANTED_MAX);
  }
  return out;
}

// The rule distance by distance, for lists with coordinates the chords do not cover.
std::vector<std::string> wanted_by_distance(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                            std::span<const std::uint32_t> standby, double lat, double lon) {
  std::vector<Ranked> heard;
  std::optional<Ranked> nearest;
  for (const auto& s : stations) {
    const double d = navdata::distance_nm(lat, lon, s.lat, s.lon);
    if (!std::isfinite(d) || d > RECEPTION_NM) {
      continue;
    }
    if (!nearest || d < nearest->first) {
      nearest.emplace(d, &s);
    }
    const bool on = std::any_of(tuned.begin(), tuned.end(), [&](const TunedEntry& t) { return carries(s, t.khz); }) ||
                    std::any_of(standby.begin(), standby.end(), [&](std::uint32_t k) { return carries(s, k); });
    if (on) {
      heard.emplace_back(d, &s);
    }
  }
  return wanted_names(heard, nearest);
}

}  // namespace

std::vector<std::string> wanted_idents(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                       std::span<const std::uint32_t> standby, double lat, double lon,
                                       const StationPoints& points) {
  // The channels listened to (both lists hold frequencies above 999 Hz).
  std::array<std::uint64_t, 8> listened{};
  std::size_t listening = 0;
  bool listed = tuned.size() + standby.size() <= listened.size();
  for (const auto& t : tuned) {
    if (!listed || t.khz == 0) listed = false;
    else listened[listening++] = station::channel_hz(t.khz);
  }
  for (const std::uint32_t k : standby) {
    if (!listed || k == 0) listed = false;
    else listened[listening++] = station::channel_hz(k);
  }
  const bool plain = listed && position_valid(lat, lon) && points.xyz.size() == stations.size() &&
                     points.first_channel.size() == stations.size() + 1 &&
                     points.first_channel.back() == points.channels.size() && points.plain;
  if (!plain) {
    return wanted_by_distance(stations, tuned, standby, lat, lon);
  }

  // One pass on chords (monotone in the distance): the heard stations within
  // reception, and those that may be the nearest, each widened past the
  // rounding of chord and haversine alike; then the distance decides among
  // those few exactly as it would over the whole list.
  const auto here = unit_point(lat, lon);
  // The chord of the reception range: distance_m is asin(chord / 2) times the diameter.
  static const double reception_squared =
      widened_squared(2.0 * std::sin(RECEPTION_NM * navdata::METRES_PER_NM / navdata::EARTH_DIAMETER_M));
  std::vector<std::size_t> heard_at;
  std::vector<std::pair<std::size_t, double>> nearer;  // station, squared chord
  double least = std::numeric_limits<double>::infinity();
  double within = std::numeric_limits<double>::infinity();
  const std::vector<std::size_t> on = stations_on(points, {listened.data(), listening});
  std::size_t next_on = 0;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const double c = squared_chord(here, points.xyz[i]);
    const bool heard_here = next_on < on.size() && on[next_on] == i;
    if (heard_here) ++next_on;
    if (!(c <= reception_squared)) {
      continue;
    }
    if (heard_here) {
      heard_at.push_back(i);
    }
    if (c <= within) {
      nearer.emplace_back(i, c);
      if (c < least) {
        least = c;
        within = widened_squared(std::sqrt(c));
      }
    }
  }

  std::vector<Ranked> heard;
  for (const std::size_t i : heard_at) {
    const auto& s = stations[i];
    const double d = navdata::distance_nm(lat, lon, s.lat, s.lon);
    if (std::isfinite(d) && d <= RECEPTION_NM) {
      heard.emplace_back(d, &s);
    }
  }
  std::optional<Ranked> nearest;
  for (const auto& [i, c] : nearer) {
    if (!(c <= within)) {
      continue;
    }
    const auto& s = stations[i];
    const double d = navdata::distance_nm(lat, lon, s.lat, s.lon);
    if (std::isfinite(d) && d <= RECEPTION_NM && (!nearest || d < nearest->first)) {
      nearest.emplace(d, &s);
    }
  }
  return wanted_names(heard, nearest);
}

std::optional<AtisOnFrequency> on_frequency(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                            double lat, double lon, const StationPoints& points) {
  if (points.first_channel.size() != stations.size() + 1 || points.first_channel.back() != points.channels.size()) {
    return station::atis_on_frequency(stations, tuned, lat, lon);
  }
  // Tuned entry by tuned entry, the nearest station within reception on its
  // channel, the earlier one on a tie.
  for (const auto& entry : tuned) {
    if (entry.khz == 0) continue;  // a zero frequency matches none
    const std::uint64_t listened = station::channel_hz(entry.khz);
    const AtisStation* best = nullptr;
    double best_d = 0.0;
    for (const std::size_t i : stations_on(points, {&listened, 1})) {
      const double d = navdata::distance_nm(lat, lon, stations[i].lat, stations[i].lon);
      if (std::isfinite(d) && d <= RECEPTION_NM && (best == nullptr || d < best_d)) {
        best = &stations[i];
        best_d = d;
      }
    }
    if (best != nullptr) return AtisOnFrequency{best, best_d, entry.khz, entry.tag};
  }
  return std::nullopt;
}

bool more_than_whole_seconds(double elapsed_s, std::uint32_t whole) noexcept {
  return std::isfinite(elapsed_s) && std::floor(elapsed_s) > static_cast<double>(whole);
}

BroadcastDecision decide_broadcast(const BroadcastView& v) {
  const std::optional<OnAir> none_on_air;
  const std::optional<Heard> none_heard;
  const auto& on_air = v.on_air != nullptr ? *v.on_air : none_on_air;
  const auto& candidate = v.candidate != nullptr ? *v.candidate : none_heard;
  const auto& released = v.released != nullptr ? *v.released : none_heard;
  if (!v.found) {
    if (on_air || candidate) {
      return {BroadcastAction::Stop, true};
    }
    return {};
  }
  const Heard& found = *v.found;
  if (candidate == found) {
    return {};
  }
  const bool other_on_air = !on_air || on_air->heard != found;
  bool start = false;
  if (other_on_air || on_air->session != v.session) {
    // The station's last broadcast ended early: it is tried again only once stale.
    start = released != found || v.stale;
  } else {
    start = v.stale;
  }
  if (!start) {
    return {};
  }
  return {BroadcastAction::Start, other_on_air};
}

std::vector<std::string> split_sentences(std::string_view text) {
  const std::string_view t = trim_white(text);
  std::vector<std::string> out;
  std::string current;
  auto keep = [&] {
    const std::string_view s = trim_white(current);
    if (!s.empty()) {
      out.emplace_back(s);
    }
    current.clear();
  };
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t at = i;
    const char32_t cp = avrel::common::text::next_code_point(t, i);
    current.append(t.substr(at, i - at));
    if (cp != U'.' || i >= t.size()) {
      continue;
    }
    std::size_t after = i;
    if (avrel::common::text::is_white_space(avrel::common::text::next_code_point(t, after))) {
      keep();
      i = after;  // the white space after the stop is dropped
    }
  }
  keep();
  return out;
}

}  // namespace avrel::atc::atis
