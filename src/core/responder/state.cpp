// Small parts of the responder object: the instructor's weak slot, settings
// and the key of the tuned station.

#include <avrel/core/responder/responder.hpp>

#include <avrel/atc/station.hpp>

namespace avrel::core::responder {

void AtcResponder::set_instructor(const std::shared_ptr<Instructor>& handle) {
  std::scoped_lock lock(instructor_lock_);
  if (instructor_set_ || handle == nullptr) {
    return;
  }
  instructor_ = handle;
  instructor_set_ = true;
}

std::shared_ptr<Instructor> AtcResponder::instructor() const {
  std::scoped_lock lock(instructor_lock_);
  return instructor_.lock();
}

std::string AtcResponder::setting(std::string_view key) const {
  return settings == nullptr ? std::string() : settings->get_value(key);
}

std::uint8_t station_code_for(const atc::AerodromeController& controller, std::int32_t com1_khz) noexcept {
  if (com1_khz <= 0) {
    return 1;
  }
  // The same record the controller answers as (a tower wins over a CTAF on its frequency).
  const navdata::AptFrequency* f =
      atc::station::tuned_frequency(controller.aerodrome, static_cast<std::uint32_t>(com1_khz));
  if (f == nullptr) {
    return 1;
  }
  if (f->kind == navdata::FrequencyKind::delivery) {
    return 0;
  }
  return f->kind == navdata::FrequencyKind::tower ? 2 : 1;
}

std::optional<StationKey> tuned_station_key(const ControllerState& state) {
  if (!state.aerodrome) {
    return std::nullopt;
  }
  const std::int32_t com1 = state.sim ? state.sim->com1_khz : 0;
  return StationKey{state.aerodrome->ident, station_code_for(state.aerodrome->controller, com1)};
}

}  // namespace avrel::core::responder
