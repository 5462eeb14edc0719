/*
 * Keeps one real-world wind grid in memory and renews it in the background as the position and the
 * clock move. winds_for_position tests the held grid, claims the single request slot and spawns
 * fetch, which either stores a new grid or sets the time of the next try. with_grid and sample
 * read what is held and never start a request. The grid, the request state and the last error each
 * have their own mutex, and these are taken one after another, not nested.
 */
#include "avrel/world/windsaloft_real.hpp"

#include <cmath>
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "avrel/common/log.hpp"
#include "world_log.hpp"

namespace avrel::world {
namespace {

namespace logging = common::logging;

// Compared with <=, so a grid asked for at 1000 serves until 4599 and is stale from 4600.
constexpr std::uint64_t FRESH_S = 3599;
// Three hours either side of the grid's valid time.
constexpr std::uint64_t VALID_WINDOW_S = 10800;
constexpr std::uint64_t AFTER_SUCCESS_S = 120;

// Takes the failures before the current one: the first failure waits 120 s, the second 300 s and
// later ones 900 s.
std::uint64_t retry_delay_s(std::uint32_t previous_failures) noexcept {
  if (previous_failures == 0) return 120;
  if (previous_failures == 1) return 300;
  return 900;
}

// Clamps at the maximum, since a wrapped sum would give an early next attempt and cancel the wait.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::shared_ptr<RealWinds> RealWinds::create(asio::any_io_executor executor, std::shared_ptr<gfs::GfsSource> source) {
  return std::shared_ptr<RealWinds>(new RealWinds(std::move(executor), std::move(source)));
}

RealWinds::RealWinds(asio::any_io_executor executor, std::shared_ptr<gfs::GfsSource> source)
    : executor_(std::move(executor)), source_(std::move(source)) {}

bool RealWinds::enabled() const noexcept { return enabled_.load(); }

// Returns without waiting for the network; a new grid shows up in later reads. Switching off drops
// the grid but keeps the request state, so switching on again still honours a pending wait.
void RealWinds::winds_for_position(bool enabled, double lat, double lon, std::uint64_t now_unix_s) {
  enabled_.store(enabled);
  if (!enabled) {
    std::lock_guard lock(grid_m_);
    grid_.reset();
    return;
  }
  if (!source_) return;
  {
    std::lock_guard lock(grid_m_);
    if (grid_) {
      // Clamped before the cast so that a huge time cannot turn negative.
      const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(now_unix_s, std::numeric_limits<std::int64_t>::max()));
      // A clock set back behind the fetch time counts as fresh; the unsigned subtraction would
      // otherwise wrap to a huge age.
      const bool fresh = now_unix_s >= fetched_at_unix_s_ ? now_unix_s - fetched_at_unix_s_ <= FRESH_S : true;
      const std::int64_t valid = grid_->valid_unix_s;
      const bool timely = (now >= valid ? static_cast<std::uint64_t>(now - valid)
                                        : static_cast<std::uint64_t>(valid - now)) <= VALID_WINDOW_S;
      const double mid_lat = (grid_->south + grid_->north) / 2.0;
      const double mid_lon = (grid_->west + grid_->east) / 2.0;
      const bool inside_lat = std::fabs(lat - mid_lat) <= 1.0;
      // Takes the short way round the date line: lon -179.5 against a middle of 179.8 gives
      // -359.3, then 180.7 after adding 540, and 0.7 in the end, which is inside.
      const bool inside_lon = std::fabs(std::fmod(lon - mid_lon + 540.0, 360.0) - 180.0) <= 1.0;
      if (fresh && timely && inside_lat && inside_lon && windsaloft::nearest_column(*grid_, lat, lon)) return;
    }
  }
  {
    std::lock_guard lock(request_m_);
    // Test and claim share one lock, so two callers cannot both start a request.
    if (request_.in_flight || now_unix_s < request_.next_attempt_unix_s) return;
    request_.in_flight = true;
  }
  logging::info(LOG_TARGET, "asking for the real-world winds aloft", {{"channel", "net"}, {"source", gfs::SOURCE}});
  // The captured self keeps this object alive until the fetch ends.
  asio::co_spawn(executor_, [self = shared_from_this(), candidates = gfs::run_candidates(lat, lon, now_unix_s),
                             now_unix_s]() -> asio::awaitable<void> { co_await self->fetch(candidates, now_unix_s); },
                 asio::detached);
}

asio::awaitable<void> RealWinds::fetch(gfs::Candidates candidates, std::uint64_t now_unix_s) {
  // Starts as an error so that a null source takes the failure path below.
  std::expected<WindGrid, WorldError> got = std::unexpected(WorldError::client_build("no GFS client"));
  if (source_) got = co_await source_->fetch_grid(candidates);
  if (got) {
    {
      std::lock_guard lock(request_m_);
      request_.consecutive_failures = 0;
      request_.in_flight = false;
      request_.next_attempt_unix_s = saturating_add(now_unix_s, AFTER_SUCCESS_S);
    }
    // Must come before the grid is moved out of got.
    logging::info(LOG_TARGET, "real-world winds aloft",
                  {{"channel", "net"},
                   {"source", gfs::SOURCE},
                   {"run_unix_s", got->run_unix_s},
                   {"valid_unix_s", got->valid_unix_s}});
    {
      std::lock_guard lock(grid_m_);
      // Grid and time change under one lock, so readers see a matching pair. The time is that of
      // the request, not of the answer.
      grid_ = std::move(*got);
      fetched_at_unix_s_ = now_unix_s;
    }
    std::lock_guard lock(error_m_);
    last_error_.reset();
    co_return;
  }
  const std::string text = got.error().text();
  std::uint64_t delay = 0;
  std::uint32_t count = 0;
  {
    std::lock_guard lock(request_m_);
    const std::uint32_t previous = request_.consecutive_failures;
    // Stops at the maximum; wrapping to 0 would bring back the shortest delay.
    if (request_.consecutive_failures < std::numeric_limits<std::uint32_t>::max()) ++request_.consecutive_failures;
    count = request_.consecutive_failures;
    request_.in_flight = false;
    delay = retry_delay_s(previous);
    request_.next_attempt_unix_s = saturating_add(now_unix_s, delay);
  }
  // Only the first failure in a row warns; a success resets the count.
  if (count == 1) {
    logging::warn(LOG_TARGET, "real-world winds aloft unavailable",
                  {{"channel", "net"}, {"source", gfs::SOURCE}, {"error", text}, {"retry_s", delay}});
  } else {
    logging::debug(LOG_TARGET, "real-world winds aloft still unavailable",
                   {{"channel", "net"}, {"error", text}, {"retry_s", delay}});
  }
  std::lock_guard lock(error_m_);
  last_error_ = text;
}

// f runs with grid_m_ held, so keep it short, do not call back into methods that take that lock,
// and do not keep the reference.
void RealWinds::with_grid(const std::function<void(const std::optional<WindGrid>&, std::uint64_t)>& f) const {
  std::lock_guard lock(grid_m_);
  f(grid_, fetched_at_unix_s_);
}

// Makes no age check: an old grid still answers until it is replaced or dropped.
std::optional<ColumnSample> RealWinds::sample(double lat, double lon) const {
  std::lock_guard lock(grid_m_);
  if (!grid_) return std::nullopt;
  return windsaloft::nearest_column(*grid_, lat, lon);
}

RealWinds::RequestState RealWinds::request_state() const {
  std::lock_guard lock(request_m_);
  return request_;
}

std::optional<std::string> RealWinds::last_error() const {
  std::lock_guard lock(error_m_);
  return last_error_;
}

}  // namespace avrel::world
