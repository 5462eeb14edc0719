// The controller's unprompted answers about the runway: the runway change
// call, and granting a request the pilot was told to wait for once the
// reason to wait is gone.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/phraseology/number.hpp>

#include <cmath>

#include "runway_picture.hpp"
#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

// A held request younger than this is left alone; one older than the limit is dropped.
constexpr double kHoldSettle_s = 20.0;
constexpr double kHoldLimit_s = 300.0;

}  // namespace

ControllerResponse runway_change_call(AerodromeController& c, std::string_view callsign, std::string_view previous,
                                      double lat, double lon) {
  const AerodromeStation station = c.view.on_ground ? AerodromeStation::Ground : AerodromeStation::Tower;
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)},
                {"previous", num::runway_designator(previous, c.language)}};
  ControllerResponse r =
      reply_with(c, "runway-change", callsign, station, std::move(slots), {{"runway", c.runway_in_use}});
  if (c.view.on_ground && c.view.ground_speed_kt > 2.0) {
    if (auto taxi = taxi_clearance(c, lat, lon, callsign, AerodromeStation::Ground)) {
      r.follow_on = FollowOnClause{taxi->template_id, taxi->slots};
      for (auto& [k, v] : taxi->readback) {
        r.readback.insert_or_assign(k, v);
      }
    }
  }
  return r;
}

std::optional<ControllerResponse> release_held_clearance(AerodromeController& c, std::string_view callsign,
                                                         double lat, double lon) {
  if (!c.held_request) {
    return std::nullopt;
  }
  const HeldRequest held = *c.held_request;
  // The age goes through the midnight-safe difference: a request held at
  // 23:59:50 is 20 s old at 00:00:10. A clock that jumped back (a new flight)
  // makes it most of a day old, so it is dropped.
  const double age = common::elapsed_s(c.view.now, held.held_at);
  if (!std::isfinite(c.view.now) || !std::isfinite(held.held_at) || age > kHoldLimit_s) {
    c.held_request.reset();
    return std::nullopt;
  }
  if (age < kHoldSettle_s) {
    return std::nullopt;
  }
  const auto blocked_on = [&](std::string_view runway) {
    return runway_picture(c, runway).occupied() || traffic_on_final(c, runway).has_value();
  };
  std::optional<ControllerResponse> answer = std::visit(
      [&](const auto& k) -> std::optional<ControllerResponse> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, held::Takeoff>) {
          if (blocked_on(c.runway_in_use)) {
            return std::nullopt;
          }
          return takeoff_clearance(c, callsign);
        } else if constexpr (std::is_same_v<K, held::Landing>) {
          if (runway_picture(c, c.runway_in_use).occupied()) {
            return std::nullopt;
          }
          return landing_clearance(c, callsign);
        } else if constexpr (std::is_same_v<K, held::RunwayCrossing>) {
          if (blocked_on(k.runway)) {
            return std::nullopt;
          }
          return runway_crossing_approved(c, callsign, held.station, k.runway, false, true);
        } else if constexpr (std::is_same_v<K, held::ZoneTransit>) {
          if (local_traffic(c)) {
            return std::nullopt;
          }
          return zone_transit_approved(c, callsign, held.station, k.altitude_ft, true);
        } else if constexpr (std::is_same_v<K, held::Pushback>) {
          if (ground_target_near(c, lat, lon)) {
            return std::nullopt;
          }
          return pushback_approved(c, callsign, held.station, lat, lon, k.with_startup, true);
        } else {
          if (local_traffic(c)) {
            return std::nullopt;
          }
          return reply_with(c, "special-vfr-approved", callsign, held.station, {{"now", text::flag()}}, {});
        }
      },
      held.kind);
  if (answer) {
    c.held_request.reset();
  }
  return answer;
}

}  // namespace avrel::atc::ground
