#pragma once
// How busy the simulated frequency sounds, and the shared cell in which the
// live-traffic count leaves its class for the proactive loop.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace avrel::world {

enum class ChatterLevel : std::uint8_t { Quiet = 0, Normal = 1, Busy = 2, VeryBusy = 3 };

// "Quiet", "Normal", "Busy", "VeryBusy".
std::string_view chatter_level_name(ChatterLevel level) noexcept;

struct Density {
  double stamped_at_s = 0.0;  // the writer's clock (simulator zulu seconds)
  std::optional<ChatterLevel> level;  // none: no class yet
  bool operator==(const Density&) const = default;
};

// The density behind its own lock. A change that leaves by an exception
// poisons the cell for good: readers then see an empty cell and writers
// write nothing (the value may be half-changed).
class DensityCell {
 public:
  // The value; an empty one when poisoned.
  Density read() const;
  // Replaces the value; false (nothing written) when poisoned.
  bool write(Density value);
  // Runs fn(Density&) under the lock, for a check and a change made as one;
  // false (fn not run) when poisoned.
  template <class F>
  bool with(F&& fn) {
    std::lock_guard hold(lock_);
    if (poisoned_) return false;
    try {
      fn(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }
  bool poisoned() const;

 private:
  mutable std::mutex lock_;
  Density value_;
  bool poisoned_ = false;
};

}  // namespace avrel::world
