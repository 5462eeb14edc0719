#pragma once

// The built-in spoken names of Argentine aerodromes: the short name a
// controller says and the full name the instructor uses. Looked up first;
// the caller's own name (apt.dat's) is the fallback.

#include <avrel/navdata/apt.hpp>

#include <span>
#include <string>
#include <string_view>

namespace avrel::navdata {

struct EmbeddedAerodrome {
  std::string_view icao;
  std::string_view short_name;
  std::string_view full_name;
};

// Every row, in ascending order of `icao`.
std::span<const EmbeddedAerodrome> embedded_aerodromes() noexcept;

// The code is trimmed and upper-cased before the exact comparison.
const EmbeddedAerodrome* embedded_aerodrome(std::string_view code);

std::string aerodrome_short_name(std::string_view code, std::string_view fallback);
std::string aerodrome_full_name(std::string_view code, std::string_view fallback);

// By the aerodrome's icao_code metadata when present, else its header ident;
// its apt.dat name is the fallback.
std::string airport_short_name(const AptAirport& airport);
std::string airport_full_name(const AptAirport& airport);

}  // namespace avrel::navdata
