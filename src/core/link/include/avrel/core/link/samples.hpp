#pragma once
// The sim-state sample worker: the session offers every snapshot to a queue
// of 64 without waiting; one worker on the blocking-work pool takes them in
// order, corrects the flight phase against the geometry of nearby aerodromes,
// builds the responder's view of the flight and hands the snapshot on to
// every part that follows the flight sample by sample.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <avrel/core/link/runtime.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/ipc/simstate.hpp>

namespace avrel::core::samples {

inline constexpr std::size_t QUEUE_CAPACITY = 64;
inline constexpr double FEET_PER_METRE = 3.280839895;
inline constexpr double KNOTS_PER_MPS = 1.943844;
inline constexpr double CANDIDATE_RANGE_NM = 12.0;

struct GeoPoint {
  double latitude_deg{};
  double longitude_deg{};
};

// One of the responder's aerodromes in radio range.
struct AerodromeRecord {
  std::string ident;
  std::optional<GeoPoint> position;
};

struct TrafficPoint {
  double latitude_deg{};
  double longitude_deg{};
  double altitude_ft{};
  double vertical_speed_fpm{};
  bool flag = false;  // always false from a snapshot

  bool operator==(const TrafficPoint&) const = default;
};

// The responder's view of one snapshot.
struct FlightPicture {
  bool position_valid = false;
  double latitude_deg{};
  double longitude_deg{};
  double wind_direction_deg{};
  double wind_speed_kt{};
  std::optional<double> magnetic_variation_deg;
  std::string phase_word;
  std::vector<TrafficPoint> traffic;
  std::uint32_t traffic_count = 0;
  std::string tail_number;
  std::string icao_type;
  std::string icao_type_upper;
  std::optional<float> max_takeoff_mass_kg;
  std::optional<std::int32_t> metadata_flags;
  std::optional<std::uint32_t> visibility_m;
  std::optional<std::uint16_t> qnh_hpa;
  std::optional<std::uint16_t> qnh_inhg_hundredths;
  std::int16_t temperature_c = 0;
  std::int16_t dew_point_c = 0;
  std::optional<std::uint32_t> ceiling_ft;
  bool ceiling_overcast = false;  // the ceiling's layer covers the whole sky
  double zulu_time_sec{};
  double local_time_sec{};
  double altitude_ft{};
  double vertical_speed_fpm{};
  double height_above_ground_ft{};
  double groundspeed_kt{};
  double heading_true_deg{};
  std::optional<std::uint16_t> gust_kt;
  bool transponder_on = false;
  std::uint16_t transponder_code = 0;
  bool transponder_alt_reporting = false;
  std::uint32_t com1_khz = 0;
  std::optional<std::uint8_t> runway_friction;
  bool on_ground = false;

  bool operator==(const FlightPicture&) const = default;
};

// Latitude and longitude finite and within ±90 / ±180.
bool position_valid(double latitude_deg, double longitude_deg) noexcept;

// The phase's name as one lower-case word ("goaround" for a go-around).
std::string_view phase_word(ipc::FlightPhase phase) noexcept;

FlightPicture flight_picture(const ipc::SimState& state);

// Great-circle distance (nautical miles) and initial bearing (degrees in
// [0, 360)) from one point to another.
double distance_nm(GeoPoint from, GeoPoint to) noexcept;
double initial_bearing_deg(GeoPoint from, GeoPoint to) noexcept;

}  // namespace avrel::core::samples

namespace avrel::core::phase {

struct GeometryInput {
  double latitude_deg{};
  double longitude_deg{};
  double height_above_ground_ft{};
  double vertical_speed_fpm{};
  double course_deg{};  // true track, else true heading
  bool on_ground = false;
};

GeometryInput geometry_of(const ipc::SimState& state) noexcept;

// The phase to use for a descent, approach or landing once the geometry of
// the nearby aerodromes is taken into account; any other phase unchanged.
ipc::FlightPhase correct_by_geometry(ipc::FlightPhase phase, const GeometryInput& geometry,
                                     std::span<const samples::GeoPoint> candidates) noexcept;

}  // namespace avrel::core::phase

namespace avrel::core::samples {

// The queue between the session and the worker: one sender, one receiver.
class SampleQueue {
 public:
  // Never waits; false when full or closed.
  bool try_push(std::shared_ptr<const ipc::SimState> state);
  // Waits for the next snapshot; none once closed and empty.
  std::optional<std::shared_ptr<const ipc::SimState>> pop();
  void close();
  std::size_t size() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<const ipc::SimState>> items_;
  bool closed_ = false;
};

// What the session holds: the queue's sending side and the dropped-sample
// counter. Dropping the handle closes the queue; the worker finishes what is
// queued and ends.
class SampleHandle {
 public:
  SampleHandle(std::shared_ptr<SampleQueue> queue, std::shared_ptr<std::atomic<std::uint64_t>> dropped)
      : queue_(std::move(queue)), dropped_(std::move(dropped)) {}
  SampleHandle(SampleHandle&&) noexcept = default;
  SampleHandle& operator=(SampleHandle&&) noexcept;
  SampleHandle(const SampleHandle&) = delete;
  SampleHandle& operator=(const SampleHandle&) = delete;
  ~SampleHandle();

  std::uint64_t dropped() const noexcept { return dropped_->load(); }

 private:
  friend bool offer_sample(SampleHandle& handle, std::shared_ptr<const ipc::SimState> state);
  std::shared_ptr<SampleQueue> queue_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
};

// Starts a job; the blocking-work pool's post in the core.
using Launch = std::function<bool(std::move_only_function<void()>)>;

// Creates the queue and the counter and launches the worker (not awaited).
SampleHandle start(std::shared_ptr<ServicesSlot> slot, const Launch& launch);
inline SampleHandle start(std::shared_ptr<ServicesSlot> slot, runtime::BlockingPool& pool) {
  return start(std::move(slot), [&pool](std::move_only_function<void()> job) { return pool.post(std::move(job)); });
}

// Queues the snapshot without waiting. A snapshot is never changed once
// decoded, so the queue shares it rather than copying it.
bool offer_sample(SampleHandle& handle, std::shared_ptr<const ipc::SimState> state);

// The worker: runs until the queue is closed and empty.
void worker_loop(SampleQueue& queue, const ServicesSlot& slot);

// One worker step for one snapshot.
void process_sample(const ipc::SimState& state, const ServicesSlot& slot);

}  // namespace avrel::core::samples
