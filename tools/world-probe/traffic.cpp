// world-probe traffic <lat> <lon> [--base URL]
//     asks the ADS-B aggregator (or the stand-in at URL) for the aircraft
//     within 30 NM and prints them as the core converts them.
// world-probe density <ident> <lat> <lon> [--base URL]
//     asks Flightradar24 (or the stand-in) how many aircraft fly around the
//     point and prints the count with its class. The key comes from the
//     environment variable FLIGHTRADAR24_API_KEY, never from the command line
//     (where other users of the machine could read it).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "avrel/common/secret.hpp"
#include "avrel/platform/environment.hpp"
#include "avrel/world/livetraffic.hpp"
#include "avrel/world/realtraffic.hpp"
#include "probe_support.hpp"

namespace world = avrel::world;

namespace {

using avrel::probe::parse_number;

struct Position {
  std::vector<std::string> words;
  std::string base;
  double lat = 0;
  double lon = 0;
};

// The words before the position, the position and --base; none when they do
// not read.
std::optional<Position> read_position(const std::vector<std::string>& args, std::size_t words) {
  Position p;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--base" && i + 1 < args.size()) {
      p.base = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != words + 2) return std::nullopt;
  const auto lat = parse_number<double>(rest[words]);
  const auto lon = parse_number<double>(rest[words + 1]);
  if (!lat || !lon || std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) return std::nullopt;
  p.words.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(words));
  p.lat = *lat;
  p.lon = *lon;
  return p;
}

template <class T>
std::string opt(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_floating_point_v<T>) {
    return fmt::format("{:.1f}", *v);
  } else {
    return fmt::format("{}", *v);
  }
}

}  // namespace

int traffic(const std::vector<std::string>& args) {
  const auto at = read_position(args, 0);
  if (!at) {
    std::fputs("usage: world-probe traffic <lat> <lon> [--base URL]\n", stderr);
    return 2;
  }
  auto client = world::realtraffic::new_client({at->base, true});
  if (!client) {
    fmt::print(stderr, "world-probe: {}.\n", client.error().text());
    return 1;
  }
  std::optional<std::expected<std::vector<world::realtraffic::RealAircraft>, world::WorldError>> got;
  avrel::probe::run_to_end([&]() -> asio::awaitable<void> {
    auto list = co_await world::realtraffic::fetch_point(**client, at->lat, at->lon);
    got.emplace(std::move(list));
  }());
  if (!got || !*got) {
    fmt::print(stderr, "world-probe: {}.\n", got ? got->error().text() : std::string("the fetch did not end"));
    return 1;
  }
  fmt::print("source: {}, {} aircraft within {:.0f} NM of {:.3f} {:.3f}\n", world::realtraffic::SOURCE,
             (*got)->size(), world::realtraffic::FETCH_RADIUS_NM, at->lat, at->lon);
  fmt::print("{:<7} {:<9} {:<8} {:<5} {:>10} {:>11} {:>7} {:>6} {:>6} {:>6}\n", "hex", "flight", "reg", "type", "lat",
             "lon", "alt ft", "gs kt", "track", "fpm");
  for (const auto& a : **got) {
    const std::string alt = a.on_ground ? std::string("ground") : opt(a.altitude_ft);
    fmt::print("{:<7} {:<9} {:<8} {:<5} {:>10.5f} {:>11.5f} {:>7} {:>6} {:>6} {:>6}\n", a.hex, opt(a.flight),
               opt(a.registration), opt(a.aircraft_type), a.lat, a.lon, alt, opt(a.ground_speed_kt), opt(a.track_deg),
               opt(a.baro_rate_fpm));
  }
  return 0;
}

int density(const std::vector<std::string>& args) {
  const auto at = read_position(args, 1);
  if (!at) {
    std::fputs("usage: world-probe density <ident> <lat> <lon> [--base URL]  (key in FLIGHTRADAR24_API_KEY)\n", stderr);
    return 2;
  }
  std::optional<avrel::common::secret::SecretString> key;
  if (auto k = avrel::platform::environment::variable("FLIGHTRADAR24_API_KEY")) key.emplace(*k);
  auto client = world::livetraffic::new_client(std::move(key), {at->base, true});
  if (!client) {
    std::fputs("world-probe: no usable Flightradar24 key in FLIGHTRADAR24_API_KEY.\n", stderr);
    return 1;
  }
  std::optional<std::expected<std::uint32_t, world::WorldError>> got;
  avrel::probe::run_to_end([&]() -> asio::awaitable<void> {
    auto count = co_await world::livetraffic::request_count(*client, at->lat, at->lon);
    got.emplace(std::move(count));
  }());
  if (!got || !*got) {
    fmt::print(stderr, "world-probe: {}.\n", got ? got->error().text() : std::string("the fetch did not end"));
    return 1;
  }
  const auto box = world::livetraffic::box_around(at->lat, at->lon);
  fmt::print("{}: {} aircraft between {:.3f} and {:.3f} N, {:.3f} and {:.3f} E — {}\n", at->words[0], **got,
             box.south, box.north, box.west, box.east,
             world::chatter_level_name(world::livetraffic::class_of(**got)));
  return 0;
}
