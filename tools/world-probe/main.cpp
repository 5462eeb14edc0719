// world-probe: the world-data library from the command line.
//
//   world-probe weather <ident>... [--base URL] [--xplane-root DIR] [--cache DIR]
//       fetches the METARs and TAFs of the idents (the simulator's own download
//       first when an X-Plane root is given), keeps them in the disk cache and
//       prints the decoded reports.
//   world-probe plan --xplane-root DIR <lat> <lon> <track> <groundspeed> [current]
//       prints the aerodromes around the position and the prefetch plan.
//   world-probe winds / traffic / density: see winds.cpp and traffic.cpp.
//
// A base address on 127.0.0.1 may be plain http (the service stand-in).

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "avrel/common/cache.hpp"
#include "avrel/navdata/airport_index.hpp"
#include "avrel/navdata/data_folders.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/prefetch.hpp"
#include "avrel/world/simulator.hpp"
#include "avrel/world/weather.hpp"
#include <avrel/platform/environment.hpp>
#include <cstddef>

namespace {

namespace world = avrel::world;
namespace navdata = avrel::navdata;

int usage() {
  std::fputs(
      "usage: world-probe weather <ident>... [--base URL] [--xplane-root DIR] [--cache DIR]\n"
      "       world-probe plan --xplane-root DIR <lat> <lon> <track> <groundspeed> [current]\n"
      "       world-probe winds <lat> <lon> [--base URL] [--now UNIX_S]\n"
      "       world-probe traffic <lat> <lon> [--base URL]\n"
      "       world-probe density <ident> <lat> <lon> [--base URL]  (key in FLIGHTRADAR24_API_KEY)\n",
      stderr);
  return 2;
}

std::optional<double> number(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view cover_name(navdata::CloudCover c) {
  switch (c) {
    case navdata::CloudCover::None: return "none";
    case navdata::CloudCover::Few: return "few";
    case navdata::CloudCover::Scattered: return "scattered";
    case navdata::CloudCover::Broken: return "broken";
    case navdata::CloudCover::Overcast: return "overcast";
    case navdata::CloudCover::VerticalVisibility: return "vertical visibility";
  }
  return "?";
}

std::string opt(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("-"); }

void print_metar(std::string_view ident, const navdata::DecodedMetar& m, std::string_view from) {
  fmt::print("METAR {} ({})\n  {}\n", ident, from, m.raw);
  if (m.observed) fmt::print("  observed   day {} {:02}{:02}Z\n", m.observed->day, m.observed->hour, m.observed->minute);
  if (m.wind) {
    const std::string dir = m.wind->direction_deg ? fmt::format("{:03}", *m.wind->direction_deg) : std::string("VRB");
    fmt::print("  wind       {} deg {} kt{}\n", dir, m.wind->speed_kt,
               m.wind->gust_kt ? fmt::format(" gusting {}", *m.wind->gust_kt) : std::string());
  }
  if (auto vis = m.visibility_in_metres()) fmt::print("  visibility {:.0f} m\n", *vis);
  for (const auto& c : m.clouds) {
    if (!c.height_ft) {
      fmt::print("  cloud      {}{}\n", cover_name(c.cover), c.cloud_type ? " " + *c.cloud_type : "");
      continue;
    }
    fmt::print("  cloud      {} at {} ft{}\n", cover_name(c.cover), *c.height_ft, c.cloud_type ? " " + *c.cloud_type : "");
  }
  if (m.temperature_c) fmt::print("  temp/dew   {} / {}\n", *m.temperature_c, m.dew_point_c ? std::to_string(*m.dew_point_c) : "?");
  if (m.qnh_hpa) fmt::print("  QNH        {:.0f} hPa\n", *m.qnh_hpa);
}

int weather(const std::vector<std::string>& args) {
  std::vector<std::string> idents;
  std::string base;
  std::optional<std::filesystem::path> xplane_root, cache_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--base" || a == "--xplane-root" || a == "--cache") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--base") base = v;
      if (a == "--xplane-root") xplane_root = v;
      if (a == "--cache") cache_dir = v;
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      idents.push_back(a);
    }
  }
  const auto plan = world::normalise_idents(idents);
  if (plan.empty()) return usage();

  auto cache = cache_dir ? std::make_shared<avrel::common::cache::WorldCache>(*cache_dir)
                         : std::make_shared<avrel::common::cache::WorldCache>();
  world::MetarTafOptions options;
  options.base = base;
  options.allow_plain_http_to_loopback = true;
  auto client = world::new_client(cache, options);
  if (!client) {
    fmt::print(stderr, "world-probe: {}.\n", client.error().text());
    return 1;
  }
  world::WeatherStore store(cache, *client);
  const std::uint64_t now = avrel::common::cache::now_unix_s();
  if (xplane_root) {
    world::SimulatorWeather sim(*xplane_root);
    for (const auto& ident : plan) {
      if (auto report = sim.load_simulator_reports(ident)) store.adopt_simulator_metar(ident, std::move(*report), now);
    }
  }
  store.seed_from_cache(plan);

  asio::io_context io;
  std::optional<std::expected<world::RefreshCounts, world::WorldError>> outcome;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto run = store.refresh(plan, now);
        outcome = co_await std::move(run);
      },
      asio::detached);
  io.run();

  int status = 0;
  if (outcome && !*outcome) {
    fmt::print(stderr, "world-probe: {} — showing what is known.\n", outcome->error().text());
    status = 1;
  } else if (outcome) {
    fmt::print("stored {} METARs and {} TAFs from {}\n", (**outcome).metars, (**outcome).tafs, (*client)->base());
  }
  for (const auto& ident : plan) {
    if (auto m = store.metar_for(ident)) {
      print_metar(ident, *m, store.metar_from_simulator(ident).value_or(false) ? "the simulator's download"
                                                                                : "the weather service");
      fmt::print("  age        {} s\n", store.metar_age_s(ident, now).value_or(0));
    } else {
      fmt::print("METAR {}: none\n", ident);
    }
    if (auto t = store.taf_for(ident)) {
      fmt::print("TAF {}\n  {}\n  issued {} valid {} to {}\n", ident, t->raw, opt(t->issued_unix_s),
                 opt(t->valid_from_unix_s), opt(t->valid_to_unix_s));
    } else {
      fmt::print("TAF {}: none\n", ident);
    }
  }
  return status;
}

int plan(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> root;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--xplane-root" && i + 1 < args.size()) {
      root = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (!root || rest.size() < 4 || rest.size() > 5) return usage();
  const auto lat = number(rest[0]), lon = number(rest[1]), track = number(rest[2]), speed = number(rest[3]);
  if (!lat || !lon || !track || !speed) return usage();
  auto files = navdata::apt_dat_files(*root);
  if (!files) {
    fmt::print(stderr, "world-probe: {}\n", files.error().message);
    return 1;
  }
  auto index = navdata::AirportIndex::build(*files);
  if (!index) {
    fmt::print(stderr, "world-probe: {}\n", index.error().message);
    return 1;
  }
  const auto nearby = world::nearby_view(*index, *lat, *lon);
  fmt::print("{} aerodromes indexed; {} within {} NM\n", index->entries.size(), nearby.size(), world::NEARBY_SEARCH_NM);
  for (const auto& n : nearby) fmt::print("  {:<6} {:6.1f} NM  {:03.0f} deg\n", n.ident, n.distance_nm, n.bearing_deg);
  std::optional<std::string_view> current;
  if (rest.size() == 5) current = rest[4];
  const auto stations = world::plan_stations(current, nearby, *speed > world::MOVING_ABOVE_KT, *track, *speed);
  std::string joined;
  for (const auto& s : stations) joined += (joined.empty() ? "" : " ") + s;
  fmt::print("plan: {}\n", joined);
  return 0;
}

}  // namespace

int winds(const std::vector<std::string>& args);    // winds.cpp
int traffic(const std::vector<std::string>& args);  // traffic.cpp
int density(const std::vector<std::string>& args);  // traffic.cpp

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::vector<std::string> args;
  if (argc > 2) args.assign(argv.begin() + 2, argv.end());
  if (command == "weather") return weather(args);
  if (command == "plan") return plan(args);
  if (command == "winds") return winds(args);
  if (command == "traffic") return traffic(args);
  if (command == "density") return density(args);
  return usage();
}
