// The ATIS stations around the aircraft: for each nearby aerodrome the most
// trusted source that has an ATIS frequency, and what the others say.

#include <avrel/core/atis/atis.hpp>

#include <cmath>

#include <fmt/format.h>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/text.hpp>

namespace avrel::core::atis {

namespace logging = common::logging;

namespace {

constexpr double kLookupRadiusNm = 60.0;
// Caps the index entries examined, before those that are not airports or lack a reference point
// are dropped, so fewer stations than this may come back.
constexpr std::size_t kLookupMost = 400;

// Integer arithmetic with zero padding: 128025 gives 128 and 025, hence "128.025"; without the
// padding it would read "128.25".
std::string resolve_mhz(std::uint32_t khz) { return fmt::format("{}.{:03}", khz / 1000U, khz % 1000U); }

// The aerodrome's ATIS rows in apt.dat, automatic weather stations left out;
// read once per aerodrome and run, an empty answer kept too.
std::vector<std::uint32_t> simulator_list(AtisState& st, std::string_view ident) {
  // An optional, so that a cached empty list can be told from an aerodrome not read yet.
  std::optional<std::vector<std::uint32_t>> held;
  // False when the cache is poisoned. The rows are then read again on each call and not stored.
  const bool cache_ok = st.sim_frequencies.with([&](auto& cache) {
    if (const auto it = cache.find(ident); it != cache.end()) held = it->second;
  });
  if (held) return *held;
  std::vector<std::uint32_t> out;
  if (st.deps.responder) {
    if (const auto aerodrome = responder::aerodrome_by_ident(*st.deps.responder, ident)) {
      for (const auto& f : aerodrome->frequencies) {
        if (f.kind == navdata::FrequencyKind::atis && navdata::in_airband(f.khz) &&
            !atc::station::is_automatic_station(f.name)) {
          out.push_back(f.khz);
        }
      }
    }
  }
  if (cache_ok) {
    (void)st.sim_frequencies.with([&](auto& cache) { cache.insert_or_assign(std::string(ident), out); });
  }
  return out;
}

std::vector<std::uint32_t> gazetteer_list(const AtisState& st, std::string_view ident) {
  std::vector<std::uint32_t> out;
  const auto gazetteer = st.deps.responder ? st.deps.responder->gazetteer.get() : nullptr;
  if (!gazetteer) return out;
  for (const auto* f : gazetteer->frequencies_of(ident)) {
    if (f == nullptr || !navdata::text::iequals_ascii(f->type, "atis")) continue;
    // Rounding matters because a product that lands just below 127850 would otherwise be cut to
    // 127849. The saturating cast keeps an absurd table value from overflowing, and the range
    // check then drops it.
    const auto khz = common::saturating_cast<std::int64_t>(std::round(f->mhz * 1000.0));
    if (khz >= 100'000 && khz <= 200'000) out.push_back(static_cast<std::uint32_t>(khz));
  }
  return out;
}

// Logs an aerodrome the first time it is resolved and again when its source changes. Only the
// source number is compared, so new frequencies from the same source pass silently.
void log_resolved(AtisState& st, const atc::AtisStation& station) {
  bool changed = false;
  const bool ok = st.resolved_sources.with([&](auto& sources) {
    const auto it = sources.find(station.name);
    if (it != sources.end() && it->second == station.source) return;
    sources.insert_or_assign(station.name, station.source);
    changed = true;
  });
  // A poisoned map also means no log line, since it can't be known whether the source is new. The
  // texts are built after the map is released.
  if (!ok || !changed) return;
  std::string frequencies;
  for (const auto khz : station.frequencies_khz) {
    if (!frequencies.empty()) frequencies += ", ";
    frequencies += resolve_mhz(khz);
  }
  std::string disagreeing;
  for (const auto& d : station.disagreeing) {
    if (!disagreeing.empty()) disagreeing += "; ";
    disagreeing += fmt::format("{} says {}", source_name(d.source), resolve_mhz(d.khz));
  }
  logging::info(LOG_TARGET, "ATIS frequency resolved",
                {{"channel", "nav"},
                 {"aerodrome", station.name},
                 {"frequencies", frequencies},
                 {"source", std::string(source_name(station.source))},
                 {"disagreeing", disagreeing}});
}

}  // namespace

// Does file and table look-ups, so it belongs on the blocking pool and not in the sample step.
// Without a responder there is no airport index and the list is empty.
std::vector<atc::AtisStation> resolve_frequencies(AtisState& st, double lat, double lon) {
  std::vector<atc::AtisStation> out;
  if (!st.deps.responder) return out;
  const auto nearby = st.deps.responder->airport_index.nearest(lat, lon, kLookupRadiusNm, kLookupMost);
  for (const auto& n : nearby) {
    const auto* e = n.entry;
    // The reference point is required because it becomes the station's position, from which
    // distances are measured.
    if (e == nullptr || e->kind != navdata::AirportKind::airport || !e->reference) continue;
    std::vector<std::uint32_t> simulator;
    if (e->has_tower_frequency) simulator = simulator_list(st, e->ident);
    std::vector<std::uint32_t> gazetteer = gazetteer_list(st, e->ident);
    EfbAtisLists efb;
    // The EFB is asked only when the simulator has no ATIS frequency and something suggests there
    // may be one: a tower frequency or a gazetteer row. A small field with neither costs no EFB
    // query.
    if (st.deps.services && st.deps.services->has_efb() && simulator.empty() &&
        (e->has_tower_frequency || !gazetteer.empty())) {
      efb = st.deps.services->efb_frequencies(e->ident);
    }
    // These numbers must agree with source_name, because the winning one is kept in the station
    // and turned into a name for the logs.
    const std::vector<atc::FrequencySource> sources = {
        {0, std::move(simulator)}, {1, std::move(efb.card)}, {2, std::move(gazetteer)}, {3, std::move(efb.reference)}};
    auto resolved = atc::station::resolve_atis_frequency(sources);
    // An aerodrome for which no source gives a usable frequency is left out of the list.
    if (!resolved) continue;
    atc::AtisStation station;
    // The ident serves as the station's name and is also the key for its recording and
    // preparation, so the two must stay the same string.
    station.name = e->ident;
    station.lat = e->reference->lat;
    station.lon = e->reference->lon;
    station.frequencies_khz = std::move(resolved->khz);
    station.disagreeing = std::move(resolved->further);
    station.source = resolved->source;
    log_resolved(st, station);
    out.push_back(std::move(station));
  }
  return out;
}

}  // namespace avrel::core::atis
