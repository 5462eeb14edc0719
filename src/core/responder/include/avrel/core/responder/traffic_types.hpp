#pragma once

// Aircraft types for the simulator's traffic. The simulator reports other
// aircraft only as positions; the real-traffic feed knows, for many of them,
// the real aircraft behind them. Each target is matched with the feed's
// reports (dead-reckoned to now) and, when exactly one type fits, tagged
// with that type so traffic information can name it.

#include <avrel/atc/controller.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::core::responder {

// Another aircraft of the simulator sample, as the controller takes it; the
// tagging below fills in its `type` before the sample is stored.
using TrafficTarget = atc::TrafficTarget;

// One aircraft of the real-traffic feed, with the fields the matching reads.
struct RealTrafficReport {
  std::optional<double> groundspeed_kt;
  std::optional<double> track_deg;  // true
  std::optional<std::string> type;  // ICAO type designator as the feed gives it
  std::optional<std::int32_t> altitude_ft;  // pressure altitude
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  bool on_ground = false;
};

struct RealTrafficSnapshot {
  std::vector<RealTrafficReport> reports;
  std::chrono::system_clock::time_point fetched_at{};
};

// What the matching reads of one report that stays the same while its
// snapshot stands, worked out once when the snapshot arrives rather than on
// every sample: the checked position, the trigonometry of dead-reckoning it
// (none when it is not moved on), the distance bounds round the reported
// position (with it), and the type tag with its packed key.
struct PreparedReport {
  std::optional<navdata::LatLon> position;
  std::optional<navdata::DestinationStart> start;
  std::optional<navdata::DistanceFloor> around;
  std::optional<atc::traffic_info::ShortTag> tag;
  std::uint64_t tag_key = 0;  // equal exactly when the tags are (none included), compared without a call
};
PreparedReport prepare_report(const RealTrafficReport& report) noexcept;

// A report that can match a target (it has a position and an altitude), as
// every sample compares it: the distance bounds round its reported position,
// whether and how fast it is moved on, its altitude and its type's key.
// Listed by latitude in one array: a sample reads only the few its targets
// can reach, one after another.
struct MatchReport {
  navdata::DistanceFloor around;
  double lat = 0.0;             // as reported, the one `around` is made round
  double groundspeed_kt = 0.0;  // moved on along its track when `moves`
  std::uint64_t tag_key = 0;
  std::uint32_t index = 0;  // into the snapshot's reports and their prepared parts
  std::int32_t altitude_ft = 0;
  bool moves = false;
};

// A snapshot's prepared reports, in its order, with the ones that can match
// listed by latitude and the fastest ground speed of those moved on: a sample
// looks only at the latitudes its targets can reach.
struct PreparedSnapshot {
  std::vector<PreparedReport> reports;
  std::vector<MatchReport> by_latitude;
  double fastest_kt = 0.0;  // infinity when a moved report's speed is not a number
};
PreparedSnapshot prepare_snapshot(const RealTrafficSnapshot& snapshot);

// Room a sample's matching works in, kept from one sample to the next so the
// sample worker allocates nothing there, with what each target's search found
// (kept until the snapshot is replaced).
struct MatchRoom;

// The feed's latest snapshot behind its own lock. The feed's refresh task
// replaces it; the tagging reads it on the sample worker.
class RealTrafficFeed {
 public:
  RealTrafficFeed();
  ~RealTrafficFeed();
  RealTrafficFeed(const RealTrafficFeed&) = delete;
  RealTrafficFeed& operator=(const RealTrafficFeed&) = delete;

  void replace(RealTrafficSnapshot snapshot);
  void clear();

  // Runs `visit` with the latest snapshot (or nullptr) under the feed's lock;
  // nothing else may be locked inside.
  template <class Visit>
  void with_latest(Visit&& visit) const {
    std::lock_guard lock(mutex_);
    visit(latest_ ? &*latest_ : static_cast<const RealTrafficSnapshot*>(nullptr));
  }
  // The same, with each report's prepared part and the matching's room,
  // which only the lock's holder uses.
  template <class Visit>
  void with_latest_prepared(Visit&& visit) const {
    std::lock_guard lock(mutex_);
    visit(latest_ ? &*latest_ : static_cast<const RealTrafficSnapshot*>(nullptr),
          static_cast<const PreparedSnapshot&>(prepared_), *room_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<RealTrafficSnapshot> latest_;
  PreparedSnapshot prepared_;
  std::unique_ptr<MatchRoom> room_;
};

// A snapshot older than this is not used (exactly 90 s still is).
inline constexpr std::chrono::seconds REAL_TRAFFIC_MAX_AGE{90};
inline constexpr double TRAFFIC_MATCH_DISTANCE_NM = 0.5;
inline constexpr double TRAFFIC_MATCH_HEIGHT_FT = 400.0;
// Pressure-altitude correction per hPa of QNH above standard.
inline constexpr double FEET_PER_HPA = 27.0;
inline constexpr double STANDARD_PRESSURE_HPA = 1013.25;
// The feet a pressure altitude (read at the standard setting) gains at `qnh_hpa`.
inline constexpr double qnh_correction_ft(double qnh_hpa) noexcept {
  return (qnh_hpa - STANDARD_PRESSURE_HPA) * FEET_PER_HPA;
}

// Whether `report`, `age` after the snapshot was fetched, is `target`.
bool report_matches_target(const RealTrafficReport& report, std::chrono::nanoseconds age, const TrafficTarget& target,
                           std::optional<double> qnh_hpa) noexcept;

// A clock's wall time as the feed stamps and ages its snapshots.
inline std::chrono::system_clock::time_point wall_time_of(const common::Clock& clock) noexcept {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.unix_ms()));
}

// Tags the targets in place from the feed's snapshot as of `now` (wall time).
// A target matched by reports that disagree on the type is left as it is.
void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa,
                       std::chrono::system_clock::time_point now);
// The same as of the system's wall clock.
void tag_traffic_types(const RealTrafficFeed& feed, std::span<TrafficTarget> traffic, std::optional<double> qnh_hpa);

}  // namespace avrel::core::responder
