// Winds aloft for the instructor from two forecasts kept apart: Windy's point
// forecast, asked for when a question needs it, and the NOAA GFS grid the
// real-winds task keeps around the aircraft.

#include <avrel/core/instructor/state.hpp>

#include <chrono>
#include <cmath>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/world/point_forecast.hpp>
#include <avrel/world/windsaloft.hpp>
#include <avrel/world/windsaloft_real.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;

namespace {

// Counted from the time of asking. A forecast exactly 3600 s old still counts as fresh; at 3601 s
// it is stale.
constexpr std::uint64_t kStaleAfterS = 3600;
constexpr std::uint64_t kRequestSpacingS = 900;
constexpr std::string_view kNoWindy = "no Windy key is configured, or network weather is off in the settings";

// The held forecast's level nearest the altitude, or the reason there is none.
PointForecastOr winds_read(InstructorState& state, double altitude_ft, std::string_view nothing_yet) {
  if (!state.windy) return std::unexpected(std::string(kNoWindy));
  // Copied out inside the callback, so the level search and the strings below work on a private
  // copy while a fetch may replace the held one.
  std::optional<WindyHolder::Held> held;
  (void)state.windy_holder->forecast.with([&](const auto& f) { held = f; });
  // A held forecast wins over a recorded error, whatever its age: after a failed refresh the pilot
  // still gets the older winds.
  if (held) {
    auto level = world::windsaloft::nearest_level(held->levels, altitude_ft);
    if (!level) return std::unexpected(std::string("the forecast has no level near this altitude"));
    return copilot::facts::PointForecast{held->model, common::saturating_narrow<std::int32_t>(level->altitude_ft),
                                         level->direction_true_deg, level->speed_kt, level->temperature_c};
  }
  std::optional<std::string> error;
  (void)state.windy_holder->requests.with([&](const auto& r) { error = r.last_error; });
  if (error) return std::unexpected("the last request to Windy failed: " + *error);
  return std::unexpected(std::string(nothing_yet));
}

// The client and holder come in by value as shared pointers, so the coroutine frame keeps both
// alive across the suspension, whatever happens to the instructor state meanwhile.
asio::awaitable<void> fetch_windy_winds(std::shared_ptr<world::windsaloft::WindyClient> client, double lat,
                                        double lon, double request_unix_s, std::shared_ptr<WindyHolder> holder) {
  auto fetch = client->fetch(lat, lon);
  auto answer = co_await std::move(fetch);
  if (answer) {
    logging::info(LOG_TARGET, "winds aloft",
                  {{"channel", "net"},
                   {"model", answer->model},
                   {"levels", static_cast<std::uint64_t>(answer->levels.size())}});
    (void)holder->forecast.with([&](auto& f) {
      // Stored with the time of asking, not of arrival, so a slow answer does not look younger
      // than it is. The levels are moved out here, which is why their count is logged first.
      f = WindyHolder::Held{request_unix_s, std::move(answer->levels), std::move(answer->model)};
    });
  } else {
    const std::string text = answer.error().text();
    logging::warn(LOG_TARGET, "the winds aloft forecast could not be fetched", {{"channel", "net"}, {"error", text}});
    (void)holder->requests.with([&](auto& r) { r.last_error = text; });
  }
  // Released last, once the forecast or the error is stored, so no second request can start while
  // this one still has something to write.
  holder->in_flight.store(false);
}

}  // namespace

std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A system clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Reads only and never starts a request, so it may return a stale forecast and leave it stale.
PointForecastOr winds_aloft_held(InstructorState& state, double altitude_ft) {
  return winds_read(state, altitude_ft, "not fetched yet; it is asked for when a question needs it");
}

// Never waits for the network: it starts a request if one is due, then answers from what is held
// now. A stale forecast is therefore still given while its replacement is fetched.
PointForecastOr winds_aloft(InstructorState& state, double lat, double lon, double altitude_ft) {
  if (!state.windy) return std::unexpected(std::string(kNoWindy));
  const std::uint64_t now_s = state.clock.unix_ms() / 1000;
  bool stale = true;
  (void)state.windy_holder->forecast.with([&](const auto& f) {
    // Subtracted as doubles, so a clock set back gives a negative age, which counts as fresh, and
    // not an unsigned wrap.
    stale = !f || static_cast<double>(now_s) - f->stored_unix_s > static_cast<double>(kStaleAfterS);
  });
  // The exchange claims the single request slot, and only when the forecast is stale. Whoever gets
  // false back must see it released, by the coroutine's end or by the else branch below.
  if (stale && !state.windy_holder->in_flight.exchange(true)) {
    bool ask = false;
    (void)state.windy_holder->requests.with([&](auto& r) {
      // After a request at 1000, a call at 1899 is refused and one at 1900 may ask. The first
      // comparison keeps the unsigned subtraction from wrapping; a clock set back lets the request
      // through.
      if (r.last_request_unix_s && now_s >= *r.last_request_unix_s && now_s - *r.last_request_unix_s < kRequestSpacingS) {
        return;
      }
      // Noted before the outcome is known, so failed requests are spaced out as well.
      r.last_request_unix_s = now_s;
      ask = true;
    });
    if (ask && state.executor) {
      logging::info(LOG_TARGET, "asking Windy for the winds aloft", {{"channel", "net"}});
      runtime::spawn(state.executor,
                     fetch_windy_winds(state.windy, lat, lon, static_cast<double>(now_s), state.windy_holder));
    } else {
      // No coroutine was started to clear the flag, and left set it would block every later
      // request.
      state.windy_holder->in_flight.store(false);
    }
  }
  return winds_read(state, altitude_ft, "the forecast has been requested and has not arrived yet; ask again in a moment");
}

}  // namespace avrel::core::instructor

namespace avrel::core::real_winds {

namespace {

constexpr std::int64_t kValidWithinS = 10'800;
constexpr double kAheadNm = 60.0;
constexpr double kAheadFromKt = 40.0;

copilot::facts::RealWindLayer winds_layer(const world::ColumnLevel& l) {
  return {common::saturating_narrow<std::int32_t>(l.altitude_ft), l.pressure_hpa, l.direction_true_deg, l.speed_kt,
          l.temperature_c};
}

// The point 60 NM ahead along the true heading on the forecast's sphere.
std::pair<double, double> winds_ahead_point(double lat, double lon, double heading_deg) {
  constexpr double to_rad = 3.14159265358979323846 / 180.0;
  // Distance over radius gives the angle travelled in radians, as the great-circle formulas below
  // need.
  const double delta = kAheadNm / world::windsaloft::EARTH_RADIUS_NM;
  const double phi1 = lat * to_rad;
  const double lambda1 = lon * to_rad;
  const double theta = heading_deg * to_rad;
  const double phi2 = std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta));
  const double lambda2 =
      lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1), std::cos(delta) - std::sin(phi1) * std::sin(phi2));
  // Wraps the longitude into -180 to 180: 180.5 + 540 = 720.5, the remainder is 0.5, and less 180
  // that is -179.5. The remainder keeps its dividend's sign, hence the correction that follows.
  double lon2 = std::fmod(lambda2 / to_rad + 540.0, 360.0);
  if (lon2 < 0.0) lon2 += 360.0;
  return {phi2 / to_rad, lon2 - 180.0};
}

}  // namespace

std::expected<copilot::facts::RealWinds, std::string> forecast_for_aircraft(const world::RealWinds& holder, double lat,
                                                                             double lon, double altitude_ft,
                                                                             double true_heading_deg,
                                                                             double ground_speed_kt,
                                                                             std::uint64_t now_unix_s) {
  if (!holder.enabled()) return std::unexpected(std::string("network weather is off in the settings"));
  if (!holder.has_source()) return std::unexpected(std::string("the NOAA forecast client could not be started"));
  // Stays empty only when no grid is held; the code after the callback then gives the reason.
  std::optional<std::expected<copilot::facts::RealWinds, std::string>> out;
  holder.with_grid([&](const std::optional<world::WindGrid>& grid, std::uint64_t) {
    if (!grid) return;
    const std::int64_t now = common::saturating_narrow<std::int64_t>(now_unix_s);
    // Applies both ways: a grid valid at 12:00 serves from 09:00 to 15:00, both ends included.
    if (std::llabs(grid->valid_unix_s - now) > kValidWithinS) {
      out = std::unexpected(
          std::string("the held real-world forecast is more than three hours from now; a new one is asked for"));
      return;
    }
    auto column = world::windsaloft::nearest_column(*grid, lat, lon);
    if (!column) {
      out = std::unexpected(std::string(
          "the aircraft has left the area the held real-world forecast covers; a new one is asked for"));
      return;
    }
    copilot::facts::RealWinds w;
    w.source = "NOAA GFS 0.25°";
    for (const auto& l : column->levels) w.levels.push_back(winds_layer(l));
    if (auto here = world::windsaloft::nearest_level(column->levels, altitude_ft)) w.here = winds_layer(*here);
    // Negative times become 0 before the unsigned cast.
    w.run_time = static_cast<std::uint64_t>(std::max<std::int64_t>(grid->run_unix_s, 0));
    w.valid_time = static_cast<std::uint64_t>(std::max<std::int64_t>(grid->valid_unix_s, 0));
    // A NaN ground speed fails the comparison too, so the winds ahead are left out.
    if (std::isfinite(true_heading_deg) && ground_speed_kt >= kAheadFromKt) {
      const auto [ahead_lat, ahead_lon] = winds_ahead_point(lat, lon, true_heading_deg);
      // A point ahead that lies off the grid leaves only this part unset; the winds at the
      // aircraft are still returned.
      if (auto ahead = world::windsaloft::nearest_column(*grid, ahead_lat, ahead_lon)) {
        if (auto level = world::windsaloft::nearest_level(ahead->levels, altitude_ft)) {
          w.ahead = std::pair{static_cast<std::int32_t>(kAheadNm), winds_layer(*level)};
        }
      }
    }
    w.distance = common::saturating_cast<std::int32_t>(std::round(column->distance_nm));
    out = std::move(w);
  });
  if (out) return std::move(*out);
  if (auto error = holder.last_error()) return std::unexpected("the last request to NOAA GFS failed: " + *error);
  return std::unexpected(std::string("the real-world forecast has not arrived yet"));
}

// True only while the first grid is awaited. Refreshing a held one, even one too old to use, gives
// false.
bool forecast_on_its_way(const world::RealWinds& holder) {
  bool held = false;
  holder.with_grid([&](const std::optional<world::WindGrid>& grid, std::uint64_t) { held = grid.has_value(); });
  return !held && holder.request_state().in_flight;
}

}  // namespace avrel::core::real_winds
