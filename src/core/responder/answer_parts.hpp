#pragma once
// Small pieces the answer ladder, the responder interface and the services
// share: which aerodrome station COM1 selects, the radar unit on COM1, the
// responder's language as the controller knows it, and the seams for the
// handlers that do not exist yet.

#include <avrel/atc/controller.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/apt.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace avrel::core::responder::answer_parts {

inline atc::Language language_of(const AtcResponder& responder) noexcept {
  return responder.language == 1 ? atc::Language::Spanish : atc::Language::English;
}

inline std::int32_t com1_of(const ControllerState& state) noexcept { return state.sim ? state.sim->com1_khz : 0; }

// The station of the record COM1 selects (the controller's shared rule: a
// controlled service wins over a CTAF on the same frequency): delivery,
// ground or tower; every other kind, no record and COM1 0 select none.
inline std::optional<atc::AerodromeStation> tuned_aerodrome_station(const atc::AerodromeController& c,
                                                                    std::int32_t com1_khz) noexcept {
  if (com1_khz <= 0) {
    return std::nullopt;
  }
  const navdata::AptFrequency* f = atc::station::tuned_frequency(c.aerodrome, static_cast<std::uint32_t>(com1_khz));
  if (f == nullptr) {
    return std::nullopt;
  }
  switch (f->kind) {
    case navdata::FrequencyKind::delivery:
      return atc::AerodromeStation::Delivery;
    case navdata::FrequencyKind::ground:
      return atc::AerodromeStation::Ground;
    case navdata::FrequencyKind::tower:
      return atc::AerodromeStation::Tower;
    default:
      return std::nullopt;
  }
}

// The station every reply on COM1 speaks as: the tuned one, else Ground.
inline atc::AerodromeStation com1_aerodrome_station(const ControllerState& state) noexcept {
  if (!state.aerodrome) {
    return atc::AerodromeStation::Ground;
  }
  return tuned_aerodrome_station(state.aerodrome->controller, com1_of(state)).value_or(atc::AerodromeStation::Ground);
}

// COM1 as the read-back bookkeeping keeps it: 0 when unknown.
inline std::uint32_t readback_khz_of(const ControllerState& state) noexcept {
  const std::int32_t com1 = com1_of(state);
  return com1 > 0 ? static_cast<std::uint32_t>(com1) : 0U;
}

inline bool radar_on_com1(const ControllerState& state) noexcept {
  const std::int32_t com1 = com1_of(state);
  return state.radar && com1 > 0 && static_cast<std::uint32_t>(com1) == state.radar->khz;
}

inline navdata::FrequencyKind frequency_kind_of(atc::AerodromeStation station) noexcept {
  switch (station) {
    case atc::AerodromeStation::Tower:
      return navdata::FrequencyKind::tower;
    case atc::AerodromeStation::Delivery:
      return navdata::FrequencyKind::delivery;
    case atc::AerodromeStation::Ground:
      break;
  }
  return navdata::FrequencyKind::ground;
}

inline const navdata::AptFrequency* first_frequency_of(const atc::AerodromeController& c,
                                                       navdata::FrequencyKind kind) noexcept {
  for (const auto& f : c.aerodrome.frequencies) {
    if (f.kind == kind) {
      return &f;
    }
  }
  return nullptr;
}

}  // namespace avrel::core::responder::answer_parts
