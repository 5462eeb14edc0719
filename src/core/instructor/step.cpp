// The instructor's heartbeat on every simulator sample, its picture of the
// surroundings refreshed every fifth sample, and the panel's commands.

#include <avrel/core/instructor/state.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/copilot/picture_facts.hpp>
#include <avrel/copilot/type_notes.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb/takeoff.hpp>
#include <avrel/core/instructor/picture.hpp>
#include <avrel/core/instructor/steering.hpp>
#include <avrel/core/instructor/efb_features.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/directory.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/expected_calls.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/world/weather.hpp>
#include <avrel/world/windsaloft_real.hpp>

#include "seams.hpp"

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace coach = copilot::coach;
namespace facts = copilot::facts;
using namespace std::chrono_literals;

namespace {

// Runs the coach on each simulator sample and keeps the picture it judges by. on_sample refreshes
// the surroundings when due, lets the coach observe, and collects callouts, the debrief record and
// the debrief offer. The locks nest in one order, view first, then coach, then the small marks,
// and handle_command follows the same order; what was collected is spoken and stored after they
// are released. The last situation record kept here is what guess_next_call later reads.
constexpr std::uint32_t kRefreshEvery = 5;
// The summary's debrief record is rebuilt at least this often (samples).
constexpr std::uint32_t kSummaryRefreshEvery = 300;
// Both quiet_ms and this limit are in milliseconds, so the air must have been clear for 8 seconds.
constexpr std::uint64_t kQuietBeforeOfferMs = 8000;
constexpr auto kOfferWindow = 90s;
constexpr double kNearbyRadiusNm = 80.0;
// More candidates are fetched than are kept, since some are skipped for want of a reference point
// and one becomes the context's main aerodrome.
constexpr std::size_t kCandidates = 12;
constexpr std::size_t kNearbyKept = 5;

// An id listed here is spoken through speak_guidance, so a pause or a stop can drop it by its
// token and key. An id left out is spoken as an ordinary callout in the lane of its severity. The
// array size must grow with the list.
constexpr std::array<std::string_view, 23> kGuidanceIds = {
    "procedure-turn-now",  "correct-procedure-turn-direction", "correct-altitude-high", "correct-altitude-low",
    "correct-bank-shallow", "correct-bank-steep",              "correct-airspeed-fast", "correct-airspeed-slow",
    "correct-heading-off",  "correct-radius-growing",          "correct-radius-shrinking", "correct-roll-out",
    "correct-turn-direction", "holding-turn-now",              "still-altitude-high",   "still-altitude-low",
    "still-bank-shallow",   "still-bank-steep",                "still-airspeed-fast",   "still-airspeed-slow",
    "still-heading-off",    "still-radius-growing",            "still-radius-shrinking"};

bool step_is_guidance(std::string_view id) {
  return id == "coaching-how-to-stop" || std::find(kGuidanceIds.begin(), kGuidanceIds.end(), id) != kGuidanceIds.end();
}

std::int32_t step_round_100(double feet) {
  // Written as a negation so that NaN gives 0 as well as negative heights. A layer at 1000 m is
  // 3280.8 ft and becomes 3300.
  if (!(feet > 0.0)) return 0;
  return common::saturating_cast<std::int32_t>(std::round(feet / 100.0) * 100.0);
}

std::uint16_t step_direction(double degrees) {
  const double d = coach::into_full_circle(std::round(degrees));
  // Rounding can reach a full turn: 359.6 becomes 360, and the remainder makes it 0.
  return static_cast<std::uint16_t>(common::saturating_cast<std::uint16_t>(d) % 360U);
}

std::uint16_t step_speed(double knots) {
  return common::saturating_cast<std::uint16_t>(std::round(std::max(knots, 0.0)));
}

void step_sim_winds(facts::CoachContext& context, const ipc::SimState& s, const coach::CoachSample& sample) {
  std::vector<facts::SimWindLayer> layers;
  for (const auto& w : s.weather.winds_aloft) {
    // A single NaN altitude would break the ordering the sort below relies on before rounding, and
    // a wind without a speed tells nothing, so such layers are left out.
    if (!std::isfinite(w.altitude_msl_m) || !std::isfinite(w.speed_kt)) continue;
    layers.push_back({step_round_100(static_cast<double>(w.altitude_msl_m) / 0.3048),
                      step_direction(static_cast<double>(w.from_deg_true)),
                      step_speed(static_cast<double>(w.speed_kt))});
  }
  // Layers that round to the same hundred feet collapse into one. The stable sort keeps their
  // reported order, so the first one listed stays: 1000 m and 1010 m both give 3300 ft, and the
  // second is dropped.
  std::stable_sort(layers.begin(), layers.end(),
                   [](const auto& a, const auto& b) { return a.altitude_ft < b.altitude_ft; });
  layers.erase(std::unique(layers.begin(), layers.end(),
                           [](const auto& a, const auto& b) { return a.altitude_ft == b.altitude_ft; }),
               layers.end());
  context.sim_wind_layers = std::move(layers);
  // Cleared first, so that a sample without a wind at its altitude does not keep the one before.
  context.sim_wind_here.reset();
  if (auto here = ipc::simstate::wind_at_altitude(s.weather.winds_aloft, sample.altitude_ft)) {
    context.sim_wind_here =
        facts::SimWindLayer{step_round_100(sample.altitude_ft), step_direction(here->first), step_speed(here->second)};
  }
}

// The aerodrome record the responder holds for an ident, seen from the
// aircraft and written over `out`: the aerodrome it controls (with the runway
// in use), else one of its cached records; false without one. Never a
// scenery read on the sample thread.
bool step_record(responder::AtcResponder& r, facts::KeptAerodromeRecords& records, std::string_view ident,
                 const navdata::BearingPoint& here, bool current, facts::CoachAerodrome& out) {
  if (current) {
    auto guard = r.state.lock();
    // The ident is compared again under the lock, because the controlled aerodrome can have
    // changed since the caller asked which one is current.
    if (guard && (*guard)->aerodrome && (*guard)->aerodrome->ident == ident) {
      const auto& controller = (*guard)->aerodrome->controller;
      records.seen_from(controller.aerodrome, here, controller.runway_in_use, out);
      return true;
    }
  }
  // Taken only after the guard on the responder's state has gone out of scope, so the two locks
  // are not held together here.
  std::scoped_lock lock(r.aerodrome_cache_lock);
  for (const auto& e : r.aerodrome_cache) {
    if (e.ident == ident) {
      // A cached record is not under control here, so it is given an empty runway in use.
      records.seen_from(e.airport, here, {}, out);
      return true;
    }
  }
  return false;
}

// What the airport index alone gives of an aerodrome without a record,
// written over a kept entry: every field the record would give cleared.
void step_index_entry(facts::CoachAerodrome& a, const navdata::AirportIndexEntry& entry, double distance_nm,
                      double bearing_deg) {
  a.icao = entry.ident;
  a.name = entry.name;
  // Not an optional like the fields below, so 0.0 here stands for no record and not for sea level.
  a.elevation_ft = 0.0;
  a.distance_nm = distance_nm;
  a.bearing_deg = bearing_deg;
  a.runway_heading_deg.reset();
  a.runway.reset();
  a.tower_khz.reset();
  a.ground_khz.reset();
  a.atis_khz.reset();
  a.transition_ft.reset();
  a.runways.clear();
  a.longest.reset();
}

// The position's sines and cosines for the bearing to an aerodrome without
// a record, kept from one refresh to the next.
const navdata::BearingPoint& step_point(std::vector<navdata::BearingPoint>& kept, const navdata::LatLon& at) {
  for (const auto& p : kept) {
    // Exact comparison is enough, as the coordinates are the index's own reference values and not
    // measured ones.
    if (p.lat == at.lat && p.lon == at.lon) return p;
  }
  // At 48 points the list is emptied rather than trimmed. Clearing or growing it invalidates
  // references returned earlier, so a caller must use the result before calling again, as
  // step_aerodromes does.
  if (kept.size() >= 4 * kCandidates) kept.clear();
  return kept.emplace_back(navdata::bearing_point(at.lat, at.lon));
}

// The navigation data's aerodromes around the position: the context's
// aerodrome (the responder's current one, else the nearest) and the rest.
// Written over the kept entries and the context's own, so a refresh copies
// into room it already has.
void step_aerodromes(InstructorState& state, ViewPart& view, const coach::CoachSample& sample) {
  facts::CoachContext& context = view.context;
  auto& r = *state.responder;
  const auto current = responder::aerodrome_and_runway(r);
  const auto candidates = view.aerodromes_around.around(r.airport_index, sample.latitude_deg, sample.longitude_deg,
                                                        kNearbyRadiusNm, kCandidates);
  std::vector<facts::CoachAerodrome>& found = view.aerodromes_found;
  std::vector<bool>& from_record = view.aerodromes_from_record;
  // The list grows but never shrinks, which keeps the room its strings have. Entries from count
  // onwards may be left over from an earlier refresh, so only the first count entries may be read.
  if (found.size() < candidates.size()) found.resize(candidates.size());
  from_record.assign(candidates.size(), false);
  std::size_t count = 0;
  const navdata::BearingPoint here = navdata::bearing_point(sample.latitude_deg, sample.longitude_deg);
  for (const auto& c : candidates) {
    if (c.entry == nullptr || !c.entry->reference) continue;
    const bool is_current = current && c.entry->ident == current->first;
    // The slot is claimed only when count moves on, after one of the two paths below has filled
    // it.
    facts::CoachAerodrome& a = found[count];
    if (step_record(r, view.aerodrome_records, c.entry->ident, here, is_current, a)) {
      from_record[count++] = true;
      continue;
    }
    // Without a record: what the airport index gives.
    step_index_entry(a, *c.entry, c.distance_nm,
                     navdata::initial_bearing_deg(here, step_point(view.aerodrome_points, *c.entry->reference)));
    ++count;
  }
  // For those, the first tower, ground and ATIS frequency the radio directory lists.
  if (const auto directory = responder::last_radio_directory(r); directory && *directory) {
    for (std::size_t i = 0; i < count; ++i) {
      // A record already carries its own frequencies, so the directory must not add to it.
      if (from_record[i]) continue;
      auto& a = found[i];
      for (const auto& e : (*directory)->entries) {
        if (e.ident != a.icao) continue;
        for (const auto& f : e.frequencies) {
          auto* slot = f.kind == navdata::FrequencyKind::tower    ? &a.tower_khz
                       : f.kind == navdata::FrequencyKind::ground ? &a.ground_khz
                       : f.kind == navdata::FrequencyKind::atis   ? &a.atis_khz
                                                                  : nullptr;
          // The first frequency of a kind stays: with two tower frequencies listed, the second is
          // ignored.
          if (slot != nullptr && !*slot) *slot = f.khz;
        }
        // Only the first directory entry with the ident is read.
        break;
      }
    }
  }
  // The first entry stands unless the responder's current aerodrome is among those found; a
  // current one out of reach is not chosen.
  std::size_t chosen = 0;
  if (current) {
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i].icao == current->first) {
        chosen = i;
        break;
      }
    }
  }
  // The weather belongs to the aerodrome: with none in reach, none is told.
  context.metar.reset();
  context.metar_age.reset();
  context.taf.reset();
  if (count == 0) {
    context.aerodrome.reset();
    context.nearby.clear();
    return;
  }
  if (context.aerodrome) {
    *context.aerodrome = found[chosen];
  } else {
    context.aerodrome = found[chosen];
  }
  // Zero entries returned above, so the subtraction cannot wrap. With 9 found, 5 are kept; with 3
  // found, the 2 besides the chosen one.
  const std::size_t nearby = std::min(count - 1, kNearbyKept);
  context.nearby.resize(nearby);
  // k moves on only when an entry is taken, so the chosen one leaves no gap, and i stays below
  // count because enough other entries exist.
  for (std::size_t i = 0, k = 0; k < nearby; ++i) {
    if (i == chosen) continue;
    const facts::CoachAerodrome& a = found[i];
    facts::NearbyAerodromeFact& n = context.nearby[k++];
    n.icao = a.icao;
    n.name = a.name;
    n.distance_nm = a.distance_nm;
    n.runways = a.runways;
    n.tower_khz = a.tower_khz;
    n.ground_khz = a.ground_khz;
    n.atis_khz = a.atis_khz;
  }
  if (state.weather) {
    const std::string& ident = context.aerodrome->icao;
    context.metar = state.weather->metar_for(ident);
    if (auto age = state.weather->metar_age_s(ident, state.clock.unix_ms() / 1000)) {
      // Whole minutes, rounded down: 59 seconds give 0 and 754 give 12. The cap keeps a huge age
      // from wrapping in the narrower type.
      context.metar_age = static_cast<std::uint32_t>(std::min<std::uint64_t>(*age / 60, 0xFFFF'FFFFU));
    }
    if (auto taf = state.weather->taf_for(ident)) context.taf = taf->raw;
  }
}

// The radio aids within 80 NM and the airspace the aircraft is in.
void step_navaids_and_airspace(InstructorState& state, ViewPart& view, const coach::CoachSample& sample) {
  facts::CoachContext& context = view.context;
  auto& r = *state.responder;
  // Copied out so that the lock is not held while the radio aids are listed.
  std::optional<double> variation;
  {
    std::scoped_lock lock(r.magnetic_variation_lock);
    variation = r.magnetic_variation;
  }
  // Filled in place: the facts' strings keep their room from one refresh to the next.
  const auto listed = view.navaids_around.listing(r.navaids, r.navaid_positions, sample.latitude_deg,
                                                  sample.longitude_deg, kNearbyRadiusNm, 8, variation);
  context.navaids.resize(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const navdata::ListedNavaid& l = listed[i];
    // The listing gives indices into this same vector, so the vector must not change between the
    // two uses.
    const navdata::EarthNavaid& n = r.navaids[l.index];
    facts::NavaidFact& f = context.navaids[i];
    f.ident = n.ident;
    f.name = n.name;
    f.kind = l.kind;
    f.frequency_khz = n.frequency_khz;
    f.distance_nm = l.distance_nm;
    f.radial_deg = l.radial_deg;
    f.inbound_deg = l.inbound_deg;
    f.has_dme = l.has_dme;
  }
  context.procedure.reset();
  if (auto assigned = responder::assigned_procedure(r)) context.procedure = procedure_fact(*assigned);
  context.airspaces.clear();
  const auto altitude = common::saturating_cast<std::int32_t>(std::round(sample.altitude_ft));
  for (auto& a : responder::airspaces_at(r, sample.latitude_deg, sample.longitude_deg, altitude)) {
    facts::AirspaceFact f;
    f.airspace_class = std::move(a.class_text);
    f.name = std::move(a.name);
    // A limit that is not known stays unset, so it cannot be mistaken for a floor or ceiling at 0
    // ft.
    if (a.lower_known) f.floor = a.lower_ft;
    if (a.upper_known) f.ceiling = a.upper_ft;
    context.airspaces.push_back(std::move(f));
  }
}

void step_winds(InstructorState& state, facts::CoachContext& context, const coach::CoachSample& sample) {
  auto point = winds_aloft_held(state, sample.altitude_ft);
  context.point_forecast.reset();
  if (point) context.point_forecast = *point;
  context.real_winds.reset();
  // Declared outside the block below because real_reason is only a view and may point into it
  // until the reason is written.
  std::string held_reason;
  std::string_view real_reason = "the real-world forecast has not arrived yet";
  if (auto holder = state.real_winds.get()) {
    auto real = real_winds::forecast_for_aircraft(*holder, sample.latitude_deg, sample.longitude_deg,
                                                  sample.altitude_ft, sample.heading_true_deg, sample.groundspeed_kt,
                                                  state.clock.unix_ms() / 1000);
    if (real) {
      context.real_winds = std::move(*real);
      // Once the real-world forecast is there no reason is given, even if the Windy forecast is
      // missing.
      context.winds_unknown_reason.reset();
      return;
    }
    held_reason = std::move(real.error());
    real_reason = held_reason;
  }
  // Written over the last refresh's reason: the same words, mostly in the room they had.
  std::string& reason =
      context.winds_unknown_reason ? *context.winds_unknown_reason : context.winds_unknown_reason.emplace();
  reason.assign("real-world forecast: ").append(real_reason);
  // Reached only without real winds; the second half is added when the Windy forecast failed too,
  // so the text names both causes.
  if (!point) reason.append("; Windy: ").append(point.error());
}

void step_real_traffic(InstructorState& state, ViewPart& part, const ipc::SimState& s,
                       const coach::CoachSample& sample) {
  facts::CoachContext& context = part.context;
  // Emptied before the early returns, so traffic from an earlier refresh does not linger when the
  // source gives nothing.
  context.real_traffic.clear();
  context.real_traffic_on = false;
  part.traffic_view.reset();
  if (!state.real_traffic_picture) return;
  copilot::instructor::TrafficView view;
  view.lat = sample.latitude_deg;
  view.lon = sample.longitude_deg;
  // A pressure of zero or below is no reading, so the field stays unset.
  if (sample.qnh_hpa > 0.0) view.qnh_hpa = sample.qnh_hpa;
  view.altitude_ft = sample.altitude_ft;
  view.heading_deg = sample.heading_true_deg;
  for (const auto& t : s.traffic) {
    view.targets.push_back({static_cast<double>(t.latitude_deg), static_cast<double>(t.longitude_deg),
                            static_cast<double>(t.elevation_m) / 0.3048});
  }
  // Kept even when no picture has come yet, so the position and the simulator's own targets are
  // there from the moment a source exists.
  part.traffic_view = view;
  const auto picture = state.real_traffic_picture();
  if (!picture) return;
  // Set for a picture that holds nobody nearby too, which tells an empty sky from a missing
  // source.
  context.real_traffic_on = true;
  context.real_traffic = nearby_real_traffic(*picture, state.clock.now(), view);
}

// The pilot's callsign as spoken, with the responder's operator values.
std::optional<copilot::instructor::CallsignBlock> step_callsign(InstructorState& state, ViewPart& view) {
  // Fetched before the guard below is taken, so this call does not run while that lock is held
  // here.
  const atc::common::OperatorCategory category = responder::operator_category(*state.responder);
  auto guard = state.responder->state.lock();
  if (!guard || !(*guard)->sim) return std::nullopt;
  // A reference into the guarded record, valid only as long as the guard, so the spoken form is
  // made before the function returns.
  const std::string& callsign = (*guard)->sim->callsign;
  copilot::instructor::CallsignBlock block;
  block.spoken = view.spoken_callsign.words(
      callsign, state.spanish ? phraseology::Language::Spanish : phraseology::Language::English);
  block.operator_kind = static_cast<std::uint8_t>(category.category);
  if (category.wake) block.wake = static_cast<std::uint8_t>(*category.wake);
  return block;
}

// Called by on_sample inside the view part. The order matters: the context is filled first, then
// the situation record is built from it, and the EFB and ground school steps come last because
// they read the same context.
void refresh_picture(InstructorState& state, ViewPart& view, const ipc::SimState& s, const coach::CoachSample& sample) {
  facts::CoachContext& context = view.context;
  if (auto holder = state.real_winds.get(); holder && sample.position_valid) {
    const bool network = state.settings && settings::get_value(*state.settings, SettingKey::network_weather) == "on";
    // Done before step_winds, which reads the forecast from the same holder further down.
    holder->winds_for_position(network, sample.latitude_deg, sample.longitude_deg, state.clock.unix_ms() / 1000);
  }
  context.squawk = s.radios.transponder_code;
  context.transponder_mode = common::saturating_narrow<std::uint32_t>(std::max(s.radios.transponder_mode, 0));
  context.vfr_squawk = s.radios.transponder_vfr_default;
  context.aircraft_type = s.aircraft.icao_type;
  // The type's tier, looked up again only when the type changes.
  if (!view.type_tier || view.type_tier->first != s.aircraft.icao_type) {
    view.type_tier.emplace(s.aircraft.icao_type, facts::builtin_type_notes(s.aircraft.icao_type).tier);
  }
  context.tier = view.type_tier->second;
  context.assigned_squawk.reset();
  if (state.responder) {
    if (auto guard = state.responder->state.lock(); guard && (*guard)->aerodrome) {
      context.assigned_squawk = (*guard)->aerodrome->controller.assigned_squawk;
    }
    context.surface = responder::position_phrase(*state.responder);
  }
  // Without a valid position these steps are skipped and the context keeps the aerodromes, radio
  // aids, winds and traffic of the last refresh that had one.
  if (state.responder && sample.position_valid) {
    step_aerodromes(state, view, sample);
    step_navaids_and_airspace(state, view, sample);
    step_winds(state, context, sample);
    step_real_traffic(state, view, s, sample);
  }
  // The exchange returns the state at the refresh before, so the clearance step is told of a
  // landing once, on the first refresh that finds the aircraft on the ground.
  const bool was_airborne = state.airborne.exchange(!sample.on_ground);
  refresh_clearance(state, context, was_airborne && sample.on_ground);
  // Cleared before the lookup, so that changing to an aircraft the fleet does not hold leaves no
  // limits from the former one.
  context.efb_profile.reset();
  context.profile_max_fuel_imbalance_kg.reset();
  context.profile_fuel_reserve_min.reset();
  if (auto fleet = state.fleet.get()) {
    if (auto aircraft = fleet_aircraft_for(*fleet, s.aircraft.tail_number, s.aircraft.icao_type)) {
      context.efb_profile = efb_profile_of(*aircraft);
      // The fuel checks read the pilot's own limits; they judge what is usable.
      context.profile_max_fuel_imbalance_kg = aircraft->max_fuel_imbalance_kg;
      context.profile_fuel_reserve_min = aircraft->fuel_reserve_minutes;
    }
  }
  (void)state.aircraft_ids.with([&](AircraftIds& ids) {
    ids.tail_number = s.aircraft.tail_number;
    ids.icao_type = s.aircraft.icao_type;
    // A count of zero is treated as not reported rather than as an aircraft without engines.
    ids.engines_known = s.aircraft.engine_count > 0;
    ids.engine_count = s.aircraft.engine_count;
  });
  std::optional<copilot::instructor::AerodromeSituationView> around;
  std::optional<copilot::instructor::CallsignBlock> callsign;
  if (state.responder) {
    around = seams::aerodrome_situation_of(*state.responder);
    callsign = step_callsign(state, view);
  }
  // The simulator's ceiling by the rule a METAR's follows: the lowest layer
  // covering five eighths of the sky or more (broken, overcast); a scattered
  // layer is none.
  std::optional<double> cloud_base;
  if (s.weather.clouds) {
    // Three answers are possible: no value when the simulator gives no cloud data, 0.0 when it
    // gives some but no layer makes a ceiling, and otherwise a base in metres. Coverage 0.3 at 600
    // m, 0.7 at 1500 m and 0.9 at 900 m gives 900.
    cloud_base = 0.0;
    for (const auto& layer : *s.weather.clouds) {
      // The negated tests also skip a layer whose coverage or base is NaN.
      if (!(layer.coverage >= 0.625F) || !(layer.base_msl_m > 0.0F)) continue;
      const auto base = static_cast<double>(layer.base_msl_m);
      if (*cloud_base <= 0.0 || base < *cloud_base) cloud_base = base;
    }
  }
  // The record is built before the situation's lock is taken and then moved in, so readers wait
  // only for the move.
  auto record = copilot::instructor::build_situation(sample, context, around, sample.com1_khz, s.traffic.size(),
                                                     cloud_base, std::move(callsign));
  (void)state.situation.with([&](auto& kept) { kept = std::move(record); });
  refresh_efb_knowledge(state, context, sample);
  refresh_ground_school(state, context);
}

}  // namespace

std::vector<facts::RealTrafficFact> nearby_real_traffic(const TrafficPicture& picture, common::Instant now,
                                                        const copilot::instructor::TrafficView& given) {
  // A picture stamped ahead of now counts as fresh instead of giving a negative age.
  const common::Duration age = now > picture.taken_at ? now - picture.taken_at : common::Duration::zero();
  // Exactly 90 seconds still counts; anything older gives an empty list rather than stale
  // positions.
  if (age > 90s) return {};
  copilot::instructor::TrafficView view = given;
  view.elapsed_s = std::chrono::duration<double>(age).count();
  std::vector<facts::RealTrafficFact> out;
  for (const auto& report : picture.reports) {
    if (auto fact = copilot::instructor::real_traffic_fact(view, report)) out.push_back(std::move(*fact));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // The ident settles equal distances, so the order, and with it which 8 remain, does not depend
    // on the order of the reports.
    return a.distance_nm != b.distance_nm ? a.distance_nm < b.distance_nm : a.ident < b.ident;
  });
  if (out.size() > 8) out.resize(8);
  return out;
}

void on_sample(InstructorState& state, const ipc::SimState& s) {
  efb_on_sample(state, s);
  const InstructorMode now_mode = mode(state);
  // Asked before the view is locked, because it goes through the exchange's lock and may close an
  // idle exchange.
  const SpeechStatus speech = speech_status(state);
  const bool quiet = speech.air_clear && speech.quiet_ms >= kQuietBeforeOfferMs && !speech.exchange_open &&
                     !speech.intercom_busy;
  // The counter's value before the increment is used, so the very first sample is number 0 and
  // gets a full refresh; the next ones are 5 and 10.
  const std::uint32_t n = state.sample_count.fetch_add(1);
  const bool fifth = n % kRefreshEvery == 0;
  std::vector<CalloutLine> callouts;
  std::optional<coach::FlightDebrief> summary_debrief;
  bool counted = false;  // a takeoff or landing since the last debrief record
  // Gathered before the locks below, and only on samples that can use it.
  const coach::RadioTally radio = fifth ? summary_radio_tally(state) : coach::RadioTally{};
  (void)state.view.with([&](ViewPart& view) {
    const double clock_s = view.clock.advance(static_cast<double>(s.zulu_time_sec));
    const coach::CoachSample sample = coach::coach_sample(s, clock_s);
    // A change of aircraft type does not wait for the fifth sample, or the coach would judge the
    // new aircraft by the old one's facts.
    if (fifth || s.aircraft.icao_type != view.context.aircraft_type) refresh_picture(state, view, s, sample);
    view.sample = sample;
    // Done on every sample, since the wind at the aircraft changes with its altitude; it follows
    // the refresh so both write to the same context before the coach reads it.
    step_sim_winds(view.context, s, sample);
    (void)state.coach.with([&](CoachPart& c) {
      // Set before the coach observes, so a changed mode already applies to this sample.
      c.state.mode = now_mode;
      // The coaching setting as it stands now: a running drill paces by it.
      seams::set_coaching_level(c.state, coaching_level(state));
      callouts = seams::observe_coach(c.state, sample, view.context);
      // Leaves only the inner function; the callouts just collected are still spoken. What
      // follows, the debrief record and the offer, is done on every fifth sample.
      if (!fifth) return;
      (void)state.stats_marks.with([&](StatsMarks& marks) {
        const std::size_t takeoffs = c.state.stats.takeoffs.size();
        const std::size_t landings = c.state.stats.landings.size();
        // Tested for difference and not for growth, so a list that has become shorter also gives a
        // new record.
        counted = takeoffs != marks.takeoffs || landings != marks.landings;
        // This is reached on multiples of 5 only, and 300 is one of them, so the periodic rebuild
        // falls on samples 0, 300 and 600.
        if (!counted && n % kSummaryRefreshEvery != 0) return;
        marks.takeoffs = takeoffs;
        marks.landings = landings;
        // The session summary's debrief record, handed over after the locks.
        summary_debrief = coach::flight_debrief_findings(c.state.stats, radio);
      });
      const bool talking = now_mode == InstructorMode::on || now_mode == InstructorMode::proactive;
      // The rule is asked last because it may change the coach's state; while the air is busy or
      // the mode is silent it is not asked at all, and the offer is left for a later sample.
      if (quiet && talking && seams::debrief_offer_due_now(c.state, sample)) {
        if (auto offer = coach::phrase(c.state, "debrief-offer")) {
          (void)state.debrief_offer_until.with([&](auto& until) { until = state.clock.now() + kOfferWindow; });
          // Severity 0 puts the offer in the Background lane, behind alerts from the same sample
          // that carry a higher one.
          callouts.push_back(CalloutLine{"debrief-offer", std::string(*offer), 0});
        }
      }
    });
  });
  if (summary_debrief) {
    keep_debrief_for_summary(state, *summary_debrief);
    // Logged once the session summary holds it.
    if (counted) {
      logging::info(
          LOG_TARGET, "takeoffs and landings counted for the session summary",
          {{"channel", "atc"}, {"takeoffs", summary_debrief->takeoffs}, {"landings", summary_debrief->landings}});
    }
  }
  // All locks are released by now, which speaking needs, as it reads settings and writes the
  // session record.
  for (const auto& callout : callouts) {
    if (step_is_guidance(callout.id)) {
      speak_guidance(state, callout);
    } else {
      speak_callout(state, callout, "alert");
    }
  }
}

void handle_command(InstructorState& state, std::string_view command) { handle_command(state, command, std::nullopt); }

void handle_command(InstructorState& state, std::string_view command,
                    const std::optional<coach::DrillParams>& params) {
  std::optional<CalloutLine> callout;
  bool ran = false;
  (void)state.view.with([&](ViewPart& view) {
    ran = state.coach.with([&](CoachPart& c) {
      if (command.size() > 5 && command.starts_with("start:")) {
        // The prefix guarantees six characters, so the cut is within range; "start:" alone passes
        // an empty id on to the drill lookup.
        auto started = seams::start_drill_command(c.state, command.substr(6), view.sample, params);
        if (!started) {
          logging::warn(LOG_TARGET, "instructor: unknown drill", {{"channel", "atc"}, {"command", command}});
        } else {
          callout = std::move(started->opening);
        }
      } else if (command == "stop") {
        callout = seams::stop_drill_command(c.state);
      } else {
        logging::warn(LOG_TARGET, "instructor: unknown command", {{"channel", "atc"}, {"command", command}});
      }
    });
  });
  // Either part could not be reached, so the command had no effect and there is nothing to report.
  if (!ran) return;
  if (callout) {
    speak_callout(state, *callout, "drill");
  } else if (mode(state) == InstructorMode::off) {
    logging::info(LOG_TARGET, "instructor is off — nothing to say", {{"channel", "atc"}});
  }
}

// The delegated call the pilot most likely wants, among the two expected next.
std::optional<std::uint8_t> guess_next_call(InstructorState& state) {
  // Worked out on a copy, so the situation is not locked while the expected calls are derived.
  std::optional<copilot::instructor::Situation> situation;
  (void)state.situation.with([&](const auto& kept) { situation = kept; });
  if (!situation) return std::nullopt;
  RelayedCallSituation stage;
  // Stages above 8 are taken as 8, so the cast stays within the stages this step allows for.
  stage.stage = static_cast<FlightStage>(std::min<std::uint8_t>(situation->stage, 8));
  stage.aerodrome_known = situation->aerodrome.has_value();
  // With no aerodrome the distance is 0.0, which must be read together with aerodrome_known and
  // not as being overhead.
  stage.distance_to_aerodrome = situation->aerodrome ? situation->aerodrome->distance_nm : 0.0;
  std::vector<std::uint8_t> expected;
  for (const auto call : pipeline::expected_next_intents(stage)) expected.push_back(static_cast<std::uint8_t>(call));
  return copilot::instructor::guess_next_call(*situation, expected);
}

}  // namespace avrel::core::instructor
