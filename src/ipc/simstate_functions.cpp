#include <avrel/ipc/simstate.hpp>

#include <algorithm>
#include <cmath>

namespace avrel::ipc::simstate {

namespace {

constexpr double kFeetPerMetre = 3.280839895;

struct Layer {
  double altitude_ft;
  double from_deg;
  double speed_kt;
};

// Ascending altitude with -0.0 before +0.0; only finite altitudes get here,
// so this is a strict weak order.
bool lower_altitude(const Layer& a, const Layer& b) {
  if (a.altitude_ft != b.altitude_ft) {
    return a.altitude_ft < b.altitude_ft;
  }
  return std::signbit(a.altitude_ft) && !std::signbit(b.altitude_ft);
}

std::pair<double, double> wind_of(const Layer& l) { return {l.from_deg, l.speed_kt}; }

}  // namespace

std::optional<std::pair<double, double>> wind_at_altitude(std::span<const WindLayer> layers, double altitude_ft) {
  // Converting first keeps the order: scaling by a positive factor in 64 bits
  // keeps distinct 32-bit altitudes apart and keeps the sign of a zero.
  std::vector<Layer> sorted;
  sorted.reserve(layers.size());
  for (const WindLayer& l : layers) {
    // A NaN speed fails `>= 0` and is skipped with the negative ones.
    if (std::isfinite(l.altitude_msl_m) && l.speed_kt >= 0.0F) {
      sorted.push_back({static_cast<double>(l.altitude_msl_m) * kFeetPerMetre, static_cast<double>(l.from_deg_true),
                        static_cast<double>(l.speed_kt)});
    }
  }
  if (sorted.empty()) {
    return std::nullopt;
  }
  // Stable: layers at one altitude keep their list order, so the first of them
  // answers below that altitude and the last above it.
  std::stable_sort(sorted.begin(), sorted.end(), lower_altitude);

  const double x = altitude_ft;
  if (x <= sorted.front().altitude_ft) {
    return wind_of(sorted.front());
  }
  if (x >= sorted.back().altitude_ft) {
    return wind_of(sorted.back());
  }
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    const Layer& lo = sorted[i];
    const Layer& hi = sorted[i + 1];
    if (!(lo.altitude_ft <= x && x <= hi.altitude_ft)) {
      continue;
    }
    const double span = hi.altitude_ft - lo.altitude_ft;
    const double t = span > 0.0 ? (x - lo.altitude_ft) / span : 0.0;
    const double speed = lo.speed_kt + t * (hi.speed_kt - lo.speed_kt);
    // Signed shortest turn from the lower to the upper direction, in [-180, 180).
    double turn = std::fmod(hi.from_deg - lo.from_deg + 540.0, 360.0);
    if (turn < 0.0) {
      turn += 360.0;
    }
    turn -= 180.0;
    double direction = std::fmod(lo.from_deg + t * turn, 360.0);
    if (direction < 0.0) {
      direction += 360.0;
      // A tiny negative remainder rounds up to exactly 360 here; that heading is 0.
      if (direction >= 360.0) {
        direction = 0.0;
      }
    }
    return std::pair{direction, speed};
  }
  // Only a NaN altitude brackets nowhere.
  return std::nullopt;
}

FuelSides fuel_side_totals(const Systems& systems) {
  std::optional<double> left;
  std::optional<double> right;
  for (const FuelTank& tank : systems.fuel_tanks) {
    // -0.0 is not below zero, so it is kept as an empty tank.
    if (!std::isfinite(tank.quantity_kg) || tank.quantity_kg < 0.0F) {
      continue;
    }
    if (!std::isfinite(tank.lateral_arm) || std::fabs(tank.lateral_arm) < 0.5F) {
      continue;  // a centre tank belongs to neither side
    }
    std::optional<double>& side = tank.lateral_arm < 0.0F ? left : right;
    side = side.value_or(0.0) + static_cast<double>(tank.quantity_kg);
  }
  return FuelSides{left, right};
}

std::optional<std::pair<double, double>> fuel_left_right_totals(const Systems& systems) {
  const FuelSides sides = fuel_side_totals(systems);
  if (!sides.left || !sides.right) {
    return std::nullopt;
  }
  return std::pair{*sides.left, *sides.right};
}

std::optional<double> lowest_finite_value(std::span<const float> values) {
  std::optional<double> lowest;
  for (const float v : values) {
    if (!std::isfinite(v)) {
      continue;
    }
    const auto wide = static_cast<double>(v);
    if (!lowest || wide < *lowest) {
      lowest = wide;
    }
  }
  return lowest;
}

}  // namespace avrel::ipc::simstate
