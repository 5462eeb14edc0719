#pragma once
// Word tests of the tower: the overhead-join calls, the SID an IFR clearance
// names for the route and runway, and finding a designator in a list.

#include <avrel/navdata/cifp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace avrel::atc {

struct SidChoice {
  std::string name;
  std::optional<std::string> transition;
  friend bool operator==(const SidChoice&, const SidChoice&) = default;
};

enum class OverheadCall : std::uint8_t { Join = 0, Initial = 1, Break = 2 };

namespace clearance {

std::optional<SidChoice> choose_sid(std::span<const navdata::cifp::CifpProcedure> procedures,
                                    std::string_view runway, std::span<const std::string> route);
std::optional<std::string> sid_transition(const navdata::cifp::CifpProcedure& sid,
                                          std::span<const std::string> route);
std::optional<OverheadCall> overhead_call_words(std::string_view transcript);
// The first element matching `target` (already normal: no leading zeros, upper case).
std::optional<std::size_t> normalise_runway_designator(std::span<const std::string> candidates,
                                                       std::string_view target);

}  // namespace clearance
}  // namespace avrel::atc
