// The recorded ATIS's rules: tuned and standby lists, the look-up schedule,
// the stations worth preparing, the broadcast decision and the sentences.

#include <avrel/atc/atis.hpp>
#include <avrel/common/text.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <algorithm>
#include <cmath>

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

std::vector<std::string> wanted_idents(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                       std::span<const std::uint32_t> standby, double lat, double lon) {
  // One pass: the heard stations within reception and the nearest of all;
  // only the few heard ones are sorted.
  std::vector<std::pair<double, const AtisStation*>> heard;
  std::optional<std::pair<double, const AtisStation*>> nearest;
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
