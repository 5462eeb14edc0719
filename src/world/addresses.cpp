/*
 * Points every service at one base address, and cuts a base down to a form without trailing
 * slashes or to its host.
 */
#include "avrel/world/addresses.hpp"

namespace avrel::world {

ServiceAddresses ServiceAddresses::all_at(std::string_view base) {
  const std::string b = trim_base(base);
  ServiceAddresses a;
  a.aviation_weather = a.gfs_filter = a.windy = a.openaip = a.elevation = a.flightradar24 = a.adsb = a.tavily = b;
  return a;
}

std::string trim_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string host_of(std::string_view base) {
  const auto scheme = base.find("://");
  if (scheme == std::string_view::npos) return std::string(base);
  std::string_view rest = base.substr(scheme + 3);
  // The path goes first, so that an @ or a colon inside it is not taken for the user part or the
  // port.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    // An IPv6 host has colons of its own, so it ends at its bracket: [::1]:8080 gives [::1].
    const auto close = rest.find(']');
    return std::string(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace avrel::world
