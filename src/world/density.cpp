/*
 * Names chatter levels and guards one Density with a mutex; write passes its change to with and
 * returns the result.
 */
#include "avrel/world/density.hpp"

namespace avrel::world {

std::string_view chatter_level_name(ChatterLevel level) noexcept {
  switch (level) {
    case ChatterLevel::Quiet: return "Quiet";
    case ChatterLevel::Normal: return "Normal";
    case ChatterLevel::Busy: return "Busy";
    case ChatterLevel::VeryBusy: return "VeryBusy";
  }
  return "Quiet";
}

Density DensityCell::read() const {
  std::lock_guard hold(lock_);
  // A poisoned cell reads as a default Density, never as its stored value.
  if (poisoned_) return {};
  return value_;
}

bool DensityCell::write(Density value) {
  return with([&](Density& v) { v = value; });
}

bool DensityCell::poisoned() const {
  std::lock_guard hold(lock_);
  return poisoned_;
}

}  // namespace avrel::world
