/*
 * Carries simulator states from the caller to the core's services on a worker of its own, so a
 * slow service does not hold up the caller. start makes a bounded queue and launches one worker
 * over it; offer_sample puts states in without waiting for room, and worker_loop takes them out in
 * order. process_sample first checks the flight phase against nearby aerodromes, then builds the
 * converted picture, so that picture and services agree on the phase. The queue is the state both
 * sides share, and closing it, as the handle does when it goes away, ends the worker.
 */
#include <avrel/core/link/samples.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/ipc/settings.hpp>

namespace avrel::core::samples {

namespace logging = common::logging;
using common::saturating_cast;
using ipc::FlightPhase;

namespace {

constexpr std::string_view kTarget = "AvrelCore::samples";
// A mean radius of 6 371 008.8 m, which makes one degree of arc about 60.04 nautical miles.
constexpr double kEarthRadiusM = 12'742'017.6 / 2.0;
constexpr double kMetresPerNm = 1852.0;

double radians(double deg) noexcept { return deg * std::numbers::pi / 180.0; }
double degrees(double rad) noexcept { return rad * 180.0 / std::numbers::pi; }

// x reduced into [0, 360); NaN stays NaN.
double reduce_360(double x) noexcept {
  // fmod keeps the sign of x, so -10 comes out as -10 and needs the added turn to become 350.
  double r = std::fmod(x, 360.0);
  if (r < 0.0) r += 360.0;
  if (r >= 360.0) r = 0.0;  // a tiny negative value rounds up to 360 when 360 is added
  return r == 0.0 ? 0.0 : r;  // no -0
}

// Rounded to the nearest whole number (halves away from zero), then
// saturated to the integer type; NaN gives 0.
template <class Int>
Int rounded(double x) noexcept {
  return saturating_cast<Int>(std::round(x));
}

// Changes a to z alone, whatever the locale; other bytes, such as those of UTF-8 sequences, pass
// through as they are.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Both limits are inclusive, and NaN or infinity in either coordinate makes the position invalid.
bool position_valid(double latitude_deg, double longitude_deg) noexcept {
  return std::isfinite(latitude_deg) && std::abs(latitude_deg) <= 90.0 && std::isfinite(longitude_deg) &&
         std::abs(longitude_deg) <= 180.0;
}

std::string_view phase_word(FlightPhase phase) noexcept {
  switch (phase) {
    case FlightPhase::unknown: return "unknown";
    case FlightPhase::parked: return "parked";
    case FlightPhase::taxi: return "taxi";
    case FlightPhase::takeoff: return "takeoff";
    case FlightPhase::climb: return "climb";
    case FlightPhase::cruise: return "cruise";
    case FlightPhase::descent: return "descent";
    case FlightPhase::approach: return "approach";
    case FlightPhase::landing: return "landing";
    case FlightPhase::go_around: return "goaround";
  }
  // Reached when the value matches no enumerator, such as a number cast to the enum.
  return "unknown";
}

// Converts units and filters unusable readings. A field whose input fails its test keeps the
// default of FlightPicture, so those defaults stand for "not known". The coordinates are copied
// even when invalid; readers must look at position_valid first.
FlightPicture flight_picture(const ipc::SimState& s) {
  FlightPicture p;
  const auto& pos = s.position;
  const auto& w = s.weather;
  p.position_valid = position_valid(pos.latitude_deg, pos.longitude_deg);
  p.latitude_deg = pos.latitude_deg;
  p.longitude_deg = pos.longitude_deg;
  p.wind_direction_deg = reduce_360(static_cast<double>(w.wind_direction_deg));
  // NaN fails the comparison as well, so a missing or negative speed becomes 0.
  p.wind_speed_kt = w.wind_speed_kt > 0.0F ? static_cast<double>(w.wind_speed_kt) : 0.0;

  const double true_hdg = pos.heading_true_deg;
  const double mag_hdg = pos.heading_mag_deg;
  // Two headings of exactly zero count as no data, and the variation is then left unset.
  if ((true_hdg != 0.0 || mag_hdg != 0.0) && std::isfinite(true_hdg) && std::isfinite(mag_hdg)) {
    // Shifting by half a turn before and after the reduction gives the shortest signed difference:
    // true 5 and magnetic 355 give -170, reduced to 190, hence 10 degrees, positive to the east.
    double v = reduce_360(true_hdg - mag_hdg + 180.0) - 180.0;
    // Keeps the range at (-180, 180], so headings exactly opposite give one sign whichever is
    // larger.
    if (v == -180.0) v = 180.0;
    p.magnetic_variation_deg = v;
  }
  p.phase_word = std::string(phase_word(s.phase));

  p.traffic.reserve(s.traffic.size());
  for (const auto& t : s.traffic) {
    p.traffic.push_back({static_cast<double>(t.latitude_deg), static_cast<double>(t.longitude_deg),
                         static_cast<double>(t.elevation_m) * FEET_PER_METRE,
                         static_cast<double>(t.vertical_speed_fpm), false});
  }
  p.traffic_count = s.traffic.size() > std::numeric_limits<std::uint32_t>::max()
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(s.traffic.size());

  const auto& a = s.aircraft;
  p.tail_number = a.tail_number;
  p.icao_type = a.icao_type;
  p.icao_type_upper = ascii_upper(ipc::settings::trim_white_space(a.icao_type));
  if (std::isfinite(a.max_takeoff_mass_kg) && a.max_takeoff_mass_kg > 0.0F) p.max_takeoff_mass_kg = a.max_takeoff_mass_kg;
  if (a.metadata_flags >= 0) p.metadata_flags = a.metadata_flags;

  if (w.visibility_sm > 0.0F) p.visibility_m = rounded<std::uint32_t>(static_cast<double>(w.visibility_sm) * 1609.344);
  const double hpa = static_cast<double>(w.qnh_pa) / 100.0;
  if (std::isfinite(hpa) && hpa >= 850.0 && hpa <= 1100.0) {
    // The small addition keeps a value that conversion left just under a whole number from losing
    // a unit to floor. 101325 Pa gives 1013 hPa here and 2992 hundredths of an inch below.
    p.qnh_hpa = saturating_cast<std::uint16_t>(std::floor(hpa + 0.001));
    p.qnh_inhg_hundredths = saturating_cast<std::uint16_t>(std::floor(hpa / 33.86389 * 100.0 + 0.001));
  }
  p.temperature_c = rounded<std::int16_t>(static_cast<double>(w.temperature_c));
  p.dew_point_c = rounded<std::int16_t>(static_cast<double>(w.dewpoint_c));
  if (w.ceiling_msl_m > 0.0F) {
    p.ceiling_ft = rounded<std::uint32_t>(static_cast<double>(w.ceiling_msl_m) * FEET_PER_METRE);
    // Broken up to seven eighths of the sky, overcast at eight.
    if (w.clouds) {
      for (const auto& layer : *w.clouds) {
        // The ceiling counts as overcast when a layer starting at exactly that height covers at
        // least 0.9375 of the sky, midway between seven and eight eighths. The bases are compared
        // for equality, so a ceiling that differs slightly from its layer's base leaves the flag
        // unset.
        if (layer.base_msl_m == w.ceiling_msl_m && layer.coverage >= 0.9375F) p.ceiling_overcast = true;
      }
    }
  }

  p.zulu_time_sec = static_cast<double>(s.zulu_time_sec);
  p.local_time_sec = static_cast<double>(s.local_time_sec);
  p.altitude_ft = pos.elevation_m * FEET_PER_METRE;
  p.vertical_speed_fpm = static_cast<double>(pos.vertical_speed_fpm);
  p.height_above_ground_ft = static_cast<double>(pos.agl_m) * FEET_PER_METRE;
  p.groundspeed_kt = static_cast<double>(pos.groundspeed_ms) * KNOTS_PER_MPS;
  p.heading_true_deg = true_hdg;

  // NaN fails the comparison, so a missing gust gives none.
  if (static_cast<double>(w.wind_gust_kt) - static_cast<double>(w.wind_speed_kt) > 3.0) {
    p.gust_kt = rounded<std::uint16_t>(static_cast<double>(w.wind_gust_kt));
  }
  const auto& r = s.radios;
  p.transponder_on = r.transponder_code < 7778 && r.transponder_mode > 1;
  // Clamped before narrowing, so that -1 becomes 0 instead of wrapping to 65535.
  p.transponder_code = static_cast<std::uint16_t>(std::clamp<std::int32_t>(r.transponder_code, 0, 65535));
  p.transponder_alt_reporting = r.transponder_mode == 3 || r.transponder_mode == 6 || r.transponder_mode == 7;
  p.com1_khz = r.com1_hz < 0 ? 0U : static_cast<std::uint32_t>(r.com1_hz / 1000);
  if (w.runway_friction >= 0.0F && w.runway_friction <= 15.0F) {
    p.runway_friction = rounded<std::uint8_t>(static_cast<double>(w.runway_friction));
  }
  p.on_ground = a.on_ground;
  return p;
}

// Great-circle distance by the haversine formula. The longitude difference needs no wrapping,
// since the squared sine repeats every 360 degrees: from 179 to -179 counts as 2 degrees.
double distance_nm(GeoPoint from, GeoPoint to) noexcept {
  const double p1 = radians(from.latitude_deg);
  const double p2 = radians(to.latitude_deg);
  const double dp = p2 - p1;
  const double dl = radians(to.longitude_deg - from.longitude_deg);
  const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can push h just above 1 for nearly opposite points; without the max the square root
  // would then give NaN.
  const double c = 2.0 * std::atan2(std::sqrt(h), std::sqrt(std::max(0.0, 1.0 - h)));
  return kEarthRadiusM * c / kMetresPerNm;
}

double initial_bearing_deg(GeoPoint from, GeoPoint to) noexcept {
  const double p1 = radians(from.latitude_deg);
  const double p2 = radians(to.latitude_deg);
  const double dl = radians(to.longitude_deg - from.longitude_deg);
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  // atan2 answers in -180 to 180, so due west arrives as -90 and leaves as 270.
  return reduce_360(degrees(std::atan2(y, x)));
}

}  // namespace avrel::core::samples

namespace avrel::core::phase {

using ipc::FlightPhase;

GeometryInput geometry_of(const ipc::SimState& s) noexcept {
  const auto& pos = s.position;
  // The members are filled by position, so this order must match GeometryInput. Without a track
  // the true heading serves as the course.
  return {pos.latitude_deg,
          pos.longitude_deg,
          static_cast<double>(pos.agl_m) * samples::FEET_PER_METRE,
          static_cast<double>(pos.vertical_speed_fpm),
          static_cast<double>(pos.track_true_deg.value_or(pos.heading_true_deg)),
          s.aircraft.on_ground};
}

// Questions descent, approach and landing alone, and keeps them when some candidate aerodrome
// makes them believable. The result does not depend on the order of the candidates, because stop
// gives the same answer for each. With no match, or an empty list, the vertical speed decides: a
// landing at 3000 ft sinking at 100 ft per minute becomes cruise.
FlightPhase correct_by_geometry(FlightPhase phase, const GeometryInput& g,
                                std::span<const samples::GeoPoint> candidates) noexcept {
  if (phase != FlightPhase::descent && phase != FlightPhase::approach && phase != FlightPhase::landing) return phase;
  // A NaN height fails this test too and leaves the phase alone.
  if (g.on_ground || !(g.height_above_ground_ft >= 50.0)) return phase;
  const bool low = g.height_above_ground_ft <= 2000.0;
  const samples::GeoPoint here{g.latitude_deg, g.longitude_deg};
  // A believable descent at 2000 ft or lower is promoted to approach; approach and landing stay as
  // they are.
  const auto stop = [&] { return phase == FlightPhase::descent && low ? FlightPhase::approach : phase; };
  for (const auto& aerodrome : candidates) {
    const double d = samples::distance_nm(here, aerodrome);
    const double bearing = samples::initial_bearing_deg(here, aerodrome);
    double offset = std::fmod(std::abs(g.course_deg - bearing), 360.0);
    // Folds the difference into 0 to 180: course 350 and bearing 10 differ by 340, which is really
    // 20.
    if (offset > 180.0) offset = 360.0 - offset;
    const bool ahead = offset <= 75.0;
    if (d <= 2.5) {
      // Low and this close, direction is ignored, so an aircraft flying away from the runway, as
      // on a downwind leg, keeps its phase.
      if (low) return stop();
      if (!ahead) continue;
    } else if (!ahead) {
      continue;
    }
    // Farther out the aerodrome must lie ahead, and the aircraft must be either low within 5 miles
    // or sinking at 200 ft per minute or more within 10.
    if ((low && d <= 5.0) || (g.vertical_speed_fpm <= -200.0 && d <= 10.0)) return stop();
  }
  // Without this a descent at 250 ft per minute would fall between the two thresholds below and
  // turn into cruise.
  if (phase == FlightPhase::descent && g.vertical_speed_fpm <= -200.0) return FlightPhase::descent;
  if (g.vertical_speed_fpm > 300.0) return FlightPhase::climb;
  if (g.vertical_speed_fpm < -300.0) return FlightPhase::descent;
  return FlightPhase::cruise;
}

}  // namespace avrel::core::phase

namespace avrel::core::samples {

// Refuses at once when the queue is full or closed instead of waiting for the worker.
bool SampleQueue::try_push(std::shared_ptr<const ipc::SimState> state) {
  {
    std::lock_guard lock(m_);
    if (closed_ || items_.size() >= QUEUE_CAPACITY) return false;
    items_.push_back(std::move(state));
  }
  cv_.notify_one();
  return true;
}

// Blocks until there is an item or the queue is closed. Items queued before the close are still
// handed out; nullopt means closed and empty.
std::optional<std::shared_ptr<const ipc::SimState>> SampleQueue::pop() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  auto item = std::move(items_.front());
  items_.pop_front();
  return item;
}

void SampleQueue::close() {
  {
    std::lock_guard lock(m_);
    // Set under the lock, so a pop that has just tested the condition cannot go to sleep and miss
    // the wake-up.
    closed_ = true;
  }
  cv_.notify_all();
}

std::size_t SampleQueue::size() const {
  std::lock_guard lock(m_);
  return items_.size();
}

SampleHandle& SampleHandle::operator=(SampleHandle&& other) noexcept {
  if (this != &other) {
    // The old queue is closed before it is let go, or its worker would wait in pop for ever.
    if (queue_) queue_->close();
    queue_ = std::move(other.queue_);
    dropped_ = std::move(other.dropped_);
  }
  return *this;
}

SampleHandle::~SampleHandle() {
  // Does not wait for the worker, which holds its own reference to the queue and finishes what is
  // queued. A handle that was moved from has no queue to close.
  if (queue_) queue_->close();
}

SampleHandle start(std::shared_ptr<ServicesSlot> slot, const Launch& launch) {
  auto queue = std::make_shared<SampleQueue>();
  auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  const bool launched = launch([queue, slot = std::move(slot)] { worker_loop(*queue, *slot); });
  // Without a worker every offer counts as dropped.
  if (!launched) queue->close();
  return SampleHandle(std::move(queue), std::move(dropped));
}

bool offer_sample(SampleHandle& handle, std::shared_ptr<const ipc::SimState> state) {
  if (handle.queue_ && handle.queue_->try_push(std::move(state))) return true;
  // fetch_add returns the count before this drop, so the warning is written for the first drop of
  // a handle and later ones are just counted.
  if (handle.dropped_->fetch_add(1) == 0) {
    logging::warn(kTarget,
                  "the sample worker is behind — samples are being dropped until it catches up (an aerodrome loading "
                  "from a slow disk?)",
                  {{"channel", "sim"}});
  }
  return false;
}

// An exception from process_sample leaves the loop, so one failing sample ends the worker for
// good.
void worker_loop(SampleQueue& queue, const ServicesSlot& slot) {
  try {
    while (auto next = queue.pop()) process_sample(**next, slot);
  } catch (const std::exception& e) {
    logging::error(kTarget, "the sample worker stopped — later samples are dropped",
                   {{"channel", "sim"}, {"error", e.what()}});
  } catch (...) {
    logging::error(kTarget, "the sample worker stopped — later samples are dropped",
                   {{"channel", "sim"}, {"error", "(no message)"}});
  }
  // Whatever is still queued is released; later offers count as dropped.
  queue.close();
  // Ends because the queue is closed by now; on an open, empty queue pop would block.
  while (queue.pop()) {
  }
}

void process_sample(const ipc::SimState& state, const ServicesSlot& slot) {
  // Fetched once, so the whole sample goes to the same services. Before there are any, the sample
  // is discarded.
  const auto services = slot.get();
  if (!services) return;
  const ipc::SimState* current = &state;
  // The state is copied only when its phase changes. The copy lives at this level because current
  // may point to it until the end of the function.
  std::optional<ipc::SimState> corrected;
  if (position_valid(state.position.latitude_deg, state.position.longitude_deg)) {
    // No list skips the correction, whereas an empty list still runs it, without candidates.
    if (const auto aerodromes = services->aerodromes_in_range()) {
      const GeoPoint here{state.position.latitude_deg, state.position.longitude_deg};
      std::vector<GeoPoint> candidates;
      for (const auto& a : *aerodromes) {
        if (a.position && distance_nm(here, *a.position) <= CANDIDATE_RANGE_NM) candidates.push_back(*a.position);
      }
      const auto refined = phase::correct_by_geometry(state.phase, phase::geometry_of(state), candidates);
      if (refined != state.phase) {
        logging::debug("AvrelCore", "phase corrected by the geometry",
                       {{"channel", "atc"},
                        {"plugin", ipc::flight_phase_name(state.phase)},
                        {"refined", ipc::flight_phase_name(refined)}});
        corrected = state;
        corrected->phase = refined;
        current = &*corrected;
      }
    }
  }
  const FlightPicture picture = flight_picture(*current);
  services->follow_sim_state(picture);
  services->ambient_on_sample(*current);
  services->instructor_on_sample(*current);
  services->atis_on_sample(*current);
  if (services->has_live_link()) {
    services->live_record_state(*current);
    services->live_sample_state(*current);
  }
}

}  // namespace avrel::core::samples
