// The per-sample update: which aerodrome's controller answers (the one COM1
// selects, else the nearest with some stickiness), loading it with its
// runway, weather, ATIS and procedures, and keeping it current while it stays.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/common.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/radar.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "aircraft_view.hpp"
#include "responder_text.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;

constexpr double PICK_RADIUS_NM = 5.0;
// Applies to the aerodrome COM1 selects, and only while the aircraft is on the ground.
constexpr double HINT_MAX_ON_GROUND_NM = 10.0;
constexpr double NAVAID_RADIUS_NM = 100.0;
constexpr double REGION_RADIUS_NM = 60.0;
// Caps how many neighbours are asked for when an ident has no phraseology region of its own.
constexpr std::size_t REGION_CANDIDATES = 12;
constexpr std::size_t NEARBY_PLACE_NAMES = 12;
constexpr std::size_t CIFP_BUFFER_BYTES = 8192;
// Traffic on base or final: within this distance of the threshold, inside
// this angle of the extended centre line, and below this height.

// Buffers a byte reader through a small fixed buffer.
class BufferedReader final : public navdata::ByteReader {
 public:
  // Keeps a reference, so the inner reader must outlive this one.
  explicit BufferedReader(navdata::ByteReader& inner) : inner_(inner) {}
  // Refills only once the buffer is used up, and hands out no more than it still holds: with 10
  // bytes left and 100 asked for, it returns 10 and the next call refills. A return of 0 from the
  // inner reader passes through as the end of the data. An error leaves both positions as they
  // were.
  std::expected<std::size_t, navdata::IoError> read(std::span<char> out) override {
    if (pos_ == len_) {
      auto got = inner_.read(buffer_);
      if (!got) {
        return std::unexpected(got.error());
      }
      pos_ = 0;
      len_ = *got;
      if (len_ == 0) {
        return 0;
      }
    }
    const std::size_t n = std::min(out.size(), len_ - pos_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  navdata::ByteReader& inner_;
  std::array<char, CIFP_BUFFER_BYTES> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// The empty string is rejected explicitly, since all_of is true on an empty range.
bool ascii_alnum(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The clearance watcher's count (one rule for the sequence and the circuit
// answers): the simulator's targets carry no track, so those within 3 NM of
// the threshold below 1500 ft above the field. The standard left-hand circuit.
std::uint32_t traffic_on_approach(const atc::AerodromeController& c, const FlightSnapshot& s) {
  const auto geometry = atc::common::runway_geometry(c.aerodrome, c.runway_in_use);
  // Without geometry for the runway in use there is no threshold to measure from, so the count is
  // zero.
  if (!geometry) {
    return 0;
  }
  const auto targets =
      atc::clearance::approach_targets(s.traffic, static_cast<double>(c.aerodrome.elevation_ft));
  const std::uint64_t count = atc::clearance::traffic_on_approach(*geometry, targets, false);
  // Clamps before narrowing, so a huge count cannot wrap round to a small one.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// An absent wind is replaced by a default SnapshotWind and still written. Callers that want to
// keep the previous wind must not call this without one, which is why same_aerodrome checks first.
void set_wind(atc::AerodromeController& c, const std::optional<SnapshotWind>& wind, std::optional<double> variation) {
  const SnapshotWind w = wind.value_or(SnapshotWind{});
  const auto mw = magnetic_wind(w.direction_deg, w.speed_kt, variation);
  c.wind_direction_deg = mw.direction_deg;
  c.wind_speed_kt = mw.speed_kt;
}

// Weather, the controller's letter, the ATIS information and its events.
void weather_and_atis(ControllerState& st, LoadedAerodrome& loaded, const std::optional<AerodromeWeather>& report,
                      const FlightSnapshot& snapshot) {
  const auto merged = merge_weather(snapshot_weather(snapshot), report);
  atc::ground::update_weather(loaded.controller, merged);
  // Reads the runway in use and the approach from the controller, so runway changes and the
  // weather update must already be applied for the ATIS to match them.
  const auto information =
      atis_information_for(loaded.controller.aerodrome, loaded.controller.runway_in_use,
                           atc::ground::approach_for_runway_in_use(loaded.controller), snapshot, merged);
  // The ATIS history lives in the ControllerState and not in the loaded aerodrome, so
  // load_aerodrome does not clear it when it replaces the controller.
  auto issued = atis_information_events(st.atis, loaded.ident, information, snapshot.zulu_time_s);
  atc::ground::set_atis_information(loaded.controller, std::move(issued));
}

// Notes when the QNH moves away from the first value known at this aerodrome. Suppose 1013 is
// known: 1014 at time 100 records a change stamped 100, 1014 again at 110 keeps that stamp, 1015
// at 120 replaces it, and a return to 1013 drops it. The known value itself is not moved here.
void track_qnh(ControllerState& st, const std::optional<AerodromeWeather>& report, const FlightSnapshot& snapshot) {
  const auto merged = merge_weather(snapshot_weather(snapshot), report);
  if (!merged.qnh_hpa) {
    return;
  }
  // Clamped to the largest int16_t before the cast, so the narrowing cannot turn negative.
  const auto qnh = static_cast<std::int16_t>(std::min<std::uint16_t>(*merged.qnh_hpa, 32767));
  if (!st.known_qnh) {
    st.known_qnh = qnh;
  } else if (*st.known_qnh == qnh) {
    st.qnh_change.reset();
  } else if (!st.qnh_change || st.qnh_change->qnh_hpa != qnh) {
    st.qnh_change = QnhChange{qnh, snapshot.zulu_time_s};
  }
}

// Settles the runway in use by the first rule that applies: the session's plan, then the first
// wind known, then a wind preference that has lasted two minutes. Needs a loaded aerodrome.
void runway_steps(ControllerState& st, const std::vector<PlanRunway>& plan, const FlightSnapshot& snapshot) {
  auto& loaded = *st.aerodrome;
  auto& c = loaded.controller;
  if (auto named = plan_runway_for(plan, loaded.ident)) {
    // The plan's name is matched against the aerodrome's own runways; if none fits, the wind rules
    // below decide as if the plan had named nothing.
    if (auto own = runway_matching(c.aerodrome, *named)) {
      if (*own != c.runway_in_use) {
        const std::string previous = c.runway_in_use;
        atc::ground::set_runway_in_use(c, *own);
        logging::info(LOG_TARGET, "runway in use set by the EFB session's plan",
                      {{"channel", "atc"}, {"previous", previous}, {"runway", *own}});
      }
      // The plan has settled the runway, so a first wind arriving later must not decide it again.
      st.runway_awaits_wind = false;
      return;
    }
  }
  if (st.runway_awaits_wind && snapshot.wind) {
    // Nothing was decided on a wind yet: this one decides, as at the load.
    st.runway_awaits_wind = false;
    // A candidate timed before this decision must not carry its waiting time past it.
    st.runway_candidate.reset();
    // The plan is passed as empty because reaching this point means it gave no usable runway. An
    // empty result keeps the current one.
    const std::string chosen = initial_runway(c.aerodrome, {}, snapshot.wind);
    if (!chosen.empty() && chosen != c.runway_in_use) {
      const std::string previous = c.runway_in_use;
      atc::ground::set_runway_in_use(c, chosen);
      logging::info(LOG_TARGET, "runway in use chosen for the first wind known",
                    {{"channel", "atc"}, {"previous", previous}, {"runway", chosen}});
      audio::activity::post_owned("nav",
                                  loaded.ident + " " + navdata::airport_short_name(c.aerodrome) + ", runway " + chosen);
    }
    return;
  }
  std::optional<std::string> candidate;
  if (snapshot.wind) {
    candidate = wind_runway_choice(st, snapshot.wind->direction_deg, snapshot.wind->speed_kt);
  }
  const double now = snapshot.zulu_time_s;
  if (!candidate) {
    // A sample without wind, or one whose wind gives no choice, ends the wait, so the two minutes
    // must be unbroken.
    st.runway_candidate.reset();
    return;
  }
  // A different candidate starts its own wait from this sample.
  if (!st.runway_candidate || st.runway_candidate->runway != *candidate) {
    st.runway_candidate = RunwayCandidate{*candidate, now};
    return;
  }
  // A candidate first seen at 1000 is still held back at 1119, with 119 s elapsed, and takes
  // effect at 1120. This keeps a shifting wind from flipping the runway back and forth.
  if (atc::common::elapsed_s(now, st.runway_candidate->since) < 120.0) {
    return;
  }
  const std::string previous = c.runway_in_use;
  atc::ground::set_runway_in_use(c, *candidate);
  logging::info(LOG_TARGET, "runway in use changed for the wind",
                {{"channel", "atc"}, {"previous", previous}, {"runway", *candidate}});
  // Only this path records a runway change in the state; the plan and first-wind paths above
  // switch the runway without one.
  st.runway_change = RunwayChange{previous, *candidate};
  st.runway_candidate.reset();
}

// Replaces the current aerodrome with a newly read one. The new controller is built in a local and
// moved into the state as the last step, so the state does not hold a half-filled one. If the
// record cannot be read, the state is left with no aerodrome, and the next sample that chooses
// this ident tries again.
void load_aerodrome(AtcResponder& responder, ControllerState& st, const std::string& ident,
                    const FlightSnapshot& snapshot, const atc::common::OperatorCategory& category,
                    const std::vector<PlanRunway>& plan) {
  if (st.aerodrome) {
    const std::string previous = st.aerodrome->ident;
    // Station memories are keyed by aerodrome, so just those of the aerodrome being left are
    // forgotten.
    std::erase_if(st.memory.stations, [&](const auto& kv) { return kv.first.aerodrome == previous; });
  }
  // These all describe the previous aerodrome. A kept QNH, for instance, would make the new
  // field's first value look like a change.
  st.pending_request.reset();
  st.runway_candidate.reset();
  st.runway_change.reset();
  st.known_qnh.reset();
  st.qnh_change.reset();
  st.handoff_pending = false;
  st.runway_awaits_wind = false;

  const auto report = weather_for_aerodrome(responder, ident);
  std::optional<navdata::AptAirport> airport;
  if (const auto* entry = responder.airport_index.entry(ident)) {
    // Two checks are needed: the read itself may fail, or it may succeed without yielding a
    // record.
    if (auto block = responder.airport_index.read_block(*entry); block && *block) {
      airport = std::move(**block);
    }
  }
  if (!airport) {
    logging::warn(LOG_TARGET, "could not load the airport", {{"channel", "nav"}, {"airport", ident}});
    st.aerodrome.reset();
    return;
  }
  // This and the runway choice work on the airport record directly, so they must come before it is
  // moved into the controller below.
  with_unit_transition_altitude(responder, *airport);
  const std::string runway = initial_runway(*airport, plan, snapshot.wind);
  const auto named = plan_runway_for(plan, airport->ident);
  // The runway stays provisional only if neither a wind nor a matching plan runway backed it;
  // runway_steps then lets the first wind decide at once, without the two-minute wait.
  st.runway_awaits_wind = !snapshot.wind && !(named && runway_matching(*airport, *named));
  logging::info(LOG_TARGET, "ground controller ready", {{"channel", "nav"}, {"airport", ident}, {"runway", runway}});
  audio::activity::post_owned("nav", ident + " " + navdata::airport_short_name(*airport) + ", runway " + runway);

  const auto language = responder.language == 1 ? atc::Language::Spanish : atc::Language::English;
  // The record is moved from here on, so later code reads it through c.aerodrome. The traffic
  // count starts at 0 and is filled in by same_aerodrome on the next sample.
  LoadedAerodrome loaded{ident, atc::ground::new_controller(std::move(*airport), language, runway), category, 0};
  auto& c = loaded.controller;

  // Navigation aids around the aerodrome, nearest first.
  const auto reference = navdata::airport_reference_point(c.aerodrome);
  std::vector<std::pair<double, const navdata::EarthNavaid*>> close_by;
  for (const auto& n : responder.navaids) {
    // Without a reference point the distance is 0 and every aid is kept; the stable sort then
    // leaves them in their stored order.
    const double d = reference ? navdata::distance_nm(reference->lat, reference->lon, n.latitude, n.longitude) : 0.0;
    if (!reference || d <= NAVAID_RADIUS_NM) {
      close_by.emplace_back(d, &n);
    }
  }
  std::ranges::stable_sort(close_by, {}, &std::pair<double, const navdata::EarthNavaid*>::first);
  // The cap of 12 covers only these names. The complete sorted list goes to places_near_aerodrome
  // below.
  for (std::size_t i = 0; i < close_by.size() && c.nearby_places.size() < NEARBY_PLACE_NAMES; ++i) {
    c.nearby_places.push_back(close_by[i].second->name);
  }
  std::vector<navdata::EarthNavaid> within;
  within.reserve(close_by.size());
  for (const auto& entry : close_by) within.push_back(*entry.second);
  atc::ground::places_near_aerodrome(c, within);
  c.flight_seed = st.memory.seed;
  atc::ground::set_region(c, phraseology_region_for(responder, ident));
  set_wind(c, snapshot.wind, snapshot.magnetic_variation_deg);
  atc::ground::set_aircraft_view(c, aircraft_view_of(snapshot));
  // Comes after the runway and region are set, because the ATIS information is drawn from the
  // controller as it stands.
  weather_and_atis(st, loaded, report, snapshot);

  auto procedures = procedures_for(responder.xplane_root, ident);
  logging::info(LOG_TARGET, "procedures loaded",
                {{"channel", "nav"}, {"airport", ident}, {"procedures", procedures.size()}});
  atc::ground::set_procedures(c, std::move(procedures));
  atc::ground::set_flight_plan(c, flight_plans::plan_for_aerodrome(st.flight_plans, ident));
  // c refers into loaded, so it must not be used after this move.
  st.aerodrome = std::move(loaded);
}

// Refreshes the aerodrome already loaded. The order carries meaning: the runway is settled before
// the weather and ATIS, so the information issued on this sample names the runway chosen on it.
void same_aerodrome(AtcResponder& responder, ControllerState& st, const FlightSnapshot& snapshot,
                    const atc::common::OperatorCategory& category, const std::vector<PlanRunway>& plan) {
  auto& loaded = *st.aerodrome;
  const auto report = weather_for_aerodrome(responder, loaded.ident);
  loaded.traffic_on_approach = traffic_on_approach(loaded.controller, snapshot);
  // Circuit joins and touch-and-go read the count from the controller itself.
  loaded.controller.traffic_count = loaded.traffic_on_approach;
  runway_steps(st, plan, snapshot);
  track_qnh(st, report, snapshot);
  loaded.operator_category = category;
  // A sample without wind keeps the last one known instead of overwriting it with the default.
  if (snapshot.wind) {
    set_wind(loaded.controller, snapshot.wind, snapshot.magnetic_variation_deg);
  }
  atc::ground::set_aircraft_view(loaded.controller, aircraft_view_of(snapshot));
  weather_and_atis(st, loaded, report, snapshot);
}

}  // namespace

atc::AircraftView aircraft_view_of(const FlightSnapshot& s) {
  atc::AircraftView v;
  write_aircraft_view(v, s);
  return v;
}

// Fills an existing view so that a caller can reuse it, and assign can reuse the traffic list's
// storage. The position is cleared first, because a sample without one would otherwise leave the
// old position standing.
void write_aircraft_view(atc::AircraftView& v, const FlightSnapshot& s) {
  v.magnetic_variation_deg = s.magnetic_variation_deg;
  v.position.reset();
  if (s.position) {
    v.position = navdata::LatLon{s.position->latitude_deg, s.position->longitude_deg};
  }
  v.traffic.assign(s.traffic.begin(), s.traffic.end());
  v.ceiling_ft = s.ceiling_ft;
  v.altitude_ft = s.altitude_ft;
  v.height_ft = s.height_agl_ft;
  v.heading_deg = s.heading_deg;
  v.ground_speed_kt = s.groundspeed_kt;
  v.vertical_speed_fpm = s.vertical_speed_fpm;
  v.now = s.zulu_time_s;
  v.gust_kt = s.wind_gust_kt;
  v.runway_friction = s.runway_friction;
  v.on_ground = s.on_ground;
}

// Every failure gives an empty list, whether the ident is refused, no file is found, or the file
// cannot be opened or parsed. Callers cannot tell these apart from an aerodrome without
// procedures.
std::vector<navdata::cifp::CifpProcedure> procedures_for(const std::filesystem::path& xplane_root,
                                                         std::string_view ident) {
  // The ident comes from scenery files; only a plain ident may become a path.
  if (!ascii_alnum(ident)) {
    return {};
  }
  const auto resolved = navdata::resolve_cifp_file(xplane_root, ident);
  if (!resolved) {
    return {};
  }
  auto file = navdata::FileReader::open(resolved->path);
  if (!file) {
    return {};
  }
  // The reader borrows the open file, so both must stay alive until parsing ends.
  BufferedReader reader(*file);
  auto procedures = navdata::cifp::read_airport_procedures(reader);
  return procedures ? std::move(*procedures) : std::vector<navdata::cifp::CifpProcedure>{};
}

// Finds the nearest controlled aerodrome in the scenery with this frequency on delivery, ground or
// tower. Approach frequencies and those from sources other than the simulator do not select an
// aerodrome.
std::optional<directory::DirectoryEntry> aerodrome_on_frequency(const directory::RadioDirectory& dir,
                                                                std::int32_t khz) {
  // Neither of these two values selects an aerodrome, even if an entry lists it.
  if (khz == 0 || khz == 121500) {
    return std::nullopt;
  }
  const directory::DirectoryEntry* best = nullptr;
  for (const auto& e : dir.entries) {
    if (!e.in_scenery || !e.controlled) {
      continue;
    }
    const bool listed = std::ranges::any_of(e.frequencies, [&](const directory::DirectoryFrequency& f) {
      const bool station = f.kind == navdata::FrequencyKind::delivery || f.kind == navdata::FrequencyKind::ground ||
                           f.kind == navdata::FrequencyKind::tower;
      // Compared in 64 bits, so a negative khz cannot match a large unsigned frequency.
      return station && f.source == directory::FrequencySource::simulator &&
             static_cast<std::int64_t>(f.khz) == khz;
    });
    // The strict comparison keeps the earlier entry when two are equally far away.
    if (listed && (best == nullptr || e.distance_nm < best->distance_nm)) {
      best = &e;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  return *best;
}

// A setting other than "auto" wins, then the ident's own region, then that of a neighbour. The
// neighbours are consulted only if the ident maps to "_base" and is not four characters long; the
// first one with a region of its own is taken. If none has one, "_base" stands.
std::string phraseology_region_for(const AtcResponder& responder, std::string_view ident) {
  const std::string setting = std::string(text::trim(responder.setting("region")));
  if (!setting.empty() && setting != "auto") {
    return setting;
  }
  const std::string own(phraseology::region_for_airport(ident));
  if (own != "_base" || ident.size() == 4) {
    return own;
  }
  const auto* entry = responder.airport_index.entry(ident);
  if (entry == nullptr || !entry->reference) {
    return own;
  }
  for (const auto& n : responder.airport_index.nearest(entry->reference->lat, entry->reference->lon, REGION_RADIUS_NM,
                                                       REGION_CANDIDATES)) {
    const std::string region(phraseology::region_for_airport(n.entry->ident));
    if (region != "_base") {
      return region;
    }
  }
  return own;
}

// The world borrows from the responder: the index is a plain pointer and two callbacks capture the
// responder by reference. It must therefore not outlive the responder.
directory::DirectoryWorld directory_world(const AtcResponder& responder) {
  directory::DirectoryWorld world;
  world.index = &responder.airport_index;
  world.gazetteer = responder.gazetteer.get().get();
  world.localisers = responder.localisers;
  world.navaids = responder.navaids;
  world.atc_units = responder.atc_units;
  world.aerodrome_record = [&responder](std::string_view ident) { return aerodrome_by_ident(responder, ident); };
  world.phraseology_region = [&responder](const navdata::AptAirport& a) {
    return phraseology_region_for(responder, a.ident);
  };
  if (auto share = responder.efb_link_share.get()) {
    // The callback takes over the share handle, so it does not depend on the local variable that
    // held it.
    world.efb_frequencies = [share = std::move(share)](std::span<const std::string> names) {
      return share->frequencies(names);
    };
  }
  // Language 1 selects Spanish and any other value English, the same rule load_aerodrome applies
  // to the controller.
  world.language = responder.language == 1 ? phraseology::Language::Spanish : phraseology::Language::English;
  return world;
}

// Hands back the last directory the cache holds without rebuilding it; follow_sim_state does the
// rebuilding.
std::optional<directory::SharedDirectory> last_radio_directory(const AtcResponder& responder) {
  return responder.directory_cache.last();
}

// Takes the snapshot by value because the steps correct its callsign and tag its traffic before
// storing it. The steps up to the main section run without the responder state lock, so the
// directory rebuild and unit lookups do not hold it; from there on the state is locked until the
// end.
void follow_sim_state(AtcResponder& responder, FlightSnapshot snapshot) {
  // 1. Counters and the magnetic variation.
  responder.simulator_traffic_count.store(snapshot.traffic_count, std::memory_order_relaxed);
  {
    // Held only for this one write and released at the end of the block.
    std::scoped_lock lock(responder.magnetic_variation_lock);
    responder.magnetic_variation = snapshot.magnetic_variation_deg;
  }
  // 2. Callsign.
  const std::string callsign_setting(text::trim(responder.setting("callsign")));
  // A configured callsign replaces the simulator's here, and also blocks the flight plan's
  // callsign further down.
  if (!callsign_setting.empty()) {
    snapshot.callsign = callsign_setting;
  }
  // 3. Operator category, logged when it changes.
  std::optional<std::uint32_t> flags;
  // Negative flags are treated as unknown; cast to unsigned they would appear as a large set of
  // bits.
  if (snapshot.metadata_flags && *snapshot.metadata_flags >= 0) {
    flags = static_cast<std::uint32_t>(*snapshot.metadata_flags);
  }
  const auto category = atc::common::operator_category(snapshot.icao_type, snapshot.max_takeoff_mass_kg, flags,
                                                       snapshot.callsign, responder.setting("operator"));
  {
    std::scoped_lock lock(responder.operator_state_lock);
    // The logged flag makes the first sample log even if its category equals the initial one;
    // after that only a change does.
    if (!responder.operator_state.logged || !(responder.operator_state.category == category)) {
      const std::string wake =
          category.wake ? std::string(atc::common::wake_category_name(*category.wake)) : std::string("-");
      logging::info(LOG_TARGET, "operator category",
                    {{"channel", "atc"},
                     {"category", atc::common::operator_kind_word(category.category)},
                     {"basis", atc::common::category_basis_word(category.basis)},
                     {"wake", wake},
                     {"callsign", snapshot.callsign},
                     {"aircraft", snapshot.icao_type}});
      responder.operator_state = {category, true};
    }
  }
  // 4. Aircraft types of the simulator's traffic from the real-traffic feed.
  if (auto feed = responder.real_traffic.get()) {
    std::optional<double> qnh;
    if (snapshot.qnh_hpa) {
      qnh = static_cast<double>(*snapshot.qnh_hpa);
    }
    // Works on the snapshot's own traffic list, so it must run before the snapshot is copied into
    // the state.
    tag_traffic_types(*feed, snapshot.traffic, qnh, wall_time_of(responder.clock()));
  }
  // 5. The aerodrome COM1 selects in the directory around the aircraft.
  std::optional<std::string> hint;
  if (snapshot.position) {
    const navdata::LatLon here{snapshot.position->latitude_deg, snapshot.position->longitude_deg};
    const auto dir = responder.directory_cache.rebuild(directory_world(responder), here);
    if (dir != nullptr) {
      if (auto tuned = aerodrome_on_frequency(*dir, snapshot.com1_khz)) {
        // On the ground a tuned aerodrome 12 NM away is ignored and the pick by position decides;
        // in the air the same one is accepted.
        if (!(snapshot.on_ground && tuned->distance_nm > HINT_MAX_ON_GROUND_NM)) {
          hint = tuned->ident;
        }
      }
    }
  }
  // 6. The radar unit on the frequency; 7. the departure unit on the ground.
  std::optional<atc::DepartureUnit> departure;
  if (snapshot.position) {
    radar_unit_for_frequency(responder, snapshot);
    // Stays empty in the air, and passing that empty value on later clears the unit from the
    // controller.
    if (snapshot.on_ground) {
      departure = departure_unit(
          responder, navdata::LatLon{snapshot.position->latitude_deg, snapshot.position->longitude_deg});
    }
  }
  // 8. The transit run's runways.
  const auto plan = session_plan_runways(responder);

  // 9. The main section.
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  // If the state cannot be locked, the rest of this sample is dropped. The steps above have
  // already taken effect.
  if (!guard) {
    return;
  }
  ControllerState& st = **guard;
  // The state gets its own copy, so a later correction has to be written to both, as the callsign
  // is below.
  st.sim = snapshot;
  if (snapshot.on_ground && st.aerodrome) {
    st.handoff_pending = true;
  }
  if (callsign_setting.empty()) {
    std::optional<atc::FiledFlightPlan> p;
    if (st.aerodrome) {
      // The plan fitting the loaded aerodrome comes first; the plan in force is the fallback when
      // there is no aerodrome or nothing fits it.
      p = flight_plans::plan_for_aerodrome(st.flight_plans, st.aerodrome->ident);
    }
    if (!p) {
      p = flight_plans::plan_in_force(st.flight_plans);
    }
    // The plan's remarks field serves as the callsign here. A blank one leaves the simulator's
    // callsign in place.
    if (p && p->remarks && !text::trim(*p->remarks).empty()) {
      st.sim->callsign = *p->remarks;
      snapshot.callsign = *p->remarks;
    }
  }
  if (st.aerodrome) {
    // Empty whenever the aircraft is airborne.
    atc::ground::set_departure_unit(st.aerodrome->controller, departure);
  }
  // 13. The aerodrome.
  std::optional<std::string> choice = hint;
  // The pick by position runs only if COM1 selected nothing, so a tuned frequency overrides
  // nearness.
  if (!choice && snapshot.position) {
    const auto flag_bits = snapshot.metadata_flags.value_or(0);
    // The mask covers bits 7 to 9, or 896. Flags of 256 set any_kind, while 64 does not, and
    // neither do missing flags.
    const bool any_kind = snapshot.metadata_flags && (flag_bits & ((1 << 7) | (1 << 8) | (1 << 9))) != 0;
    std::optional<std::string_view> previous;
    if (st.aerodrome) {
      // Views the ident held in the state, so it is valid only until the aerodrome is replaced
      // below; the pick uses it before that.
      previous = st.aerodrome->ident;
    }
    const auto* picked = responder.airport_index.pick_current(
        snapshot.position->latitude_deg, snapshot.position->longitude_deg, PICK_RADIUS_NM, previous, any_kind);
    // Special kinds (heliports, seaplane bases) count only for aircraft flagged for them.
    if (picked != nullptr && (any_kind || picked->kind == navdata::AirportKind::airport)) {
      choice = picked->ident;
    }
  }
  // With nothing chosen, the loaded aerodrome stays as it is, neither dropped nor refreshed, until
  // a later sample chooses one.
  if (!choice) {
    return;
  }
  // An unchanged choice takes the light update; any other, including the first, goes through the
  // full load.
  if (st.aerodrome && st.aerodrome->ident == *choice) {
    same_aerodrome(responder, st, snapshot, category, plan);
  } else {
    load_aerodrome(responder, st, *choice, snapshot, category, plan);
  }
  // The EFB's card of the aerodrome is asked for as soon as it is the current
  // one, not at the pilot's first call: a card that marks it uncontrolled is
  // then there before any clearance is given.
  (void)efb_aerodrome_remark(responder, st);
}

}  // namespace avrel::core::responder
