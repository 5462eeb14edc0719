#pragma once
// Where every world-data service lives: one table of base addresses (scheme
// and host, no trailing slash), the production ones by default. Tests and the
// demo replace them, usually all at once with the service stand-in's address.

#include <string>
#include <string_view>

namespace avrel::world {

// Every world-data client sends this User-Agent.
inline constexpr std::string_view USER_AGENT = "AvrelATC/0.1 (+https://avrelatc.app)";

struct ServiceAddresses {
  std::string aviation_weather = "https://aviationweather.gov";
  std::string gfs_filter = "https://nomads.ncep.noaa.gov";
  std::string windy = "https://api.windy.com";
  std::string openaip = "https://api.core.openaip.net";
  std::string elevation = "https://api.opentopodata.org";
  std::string flightradar24 = "https://fr24api.flightradar24.com";
  std::string adsb = "https://api.adsb.lol";
  std::string tavily = "https://api.tavily.com";

  // The production table.
  static ServiceAddresses production() { return {}; }
  // Every service at one address (a stand-in that answers all their routes).
  static ServiceAddresses all_at(std::string_view base);
};

// Where one world-data client is pointed.
struct ClientOptions {
  std::string base;  // empty: the production address
  // Plain http to 127.0.0.1 for the stand-in.
  bool allow_plain_http_to_loopback = false;
};

// A base address without its trailing slashes.
std::string trim_base(std::string_view base);
// The host of a base address ("https://host:port/x" gives "host"); the whole
// text when it has no scheme.
std::string host_of(std::string_view base);

}  // namespace avrel::world
