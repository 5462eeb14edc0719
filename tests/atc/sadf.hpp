#pragma once
// San Fernando (SADF) as the shipped test installation of X-Plane has it:
// runway 05/23, ground 121.650 and tower 120.700, stand P1 and a taxi network.

#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/io.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace avrel::atc::testing {

inline navdata::AptAirport sadf_aerodrome() {
  std::ifstream in(AVREL_SADF_APT, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  navdata::MemoryReader reader(text);
  navdata::AptAirport found;
  const auto scanned = navdata::scan_apt_file(reader, [&](navdata::AptAirport&& a, std::uint64_t, std::uint64_t) {
    if (a.ident == "SADF") found = std::move(a);
  });
  if (!scanned || found.ident != "SADF") throw std::runtime_error("the SADF fixture could not be read");
  return found;
}

}  // namespace avrel::atc::testing
