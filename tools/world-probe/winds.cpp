// world-probe winds <lat> <lon> [--base URL] [--now UNIX_S]
//     asks the GFS grib filter (or the stand-in at URL) for the winds aloft
//     around the position and prints the column nearest to it, lowest first.

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "avrel/world/gfs.hpp"
#include "probe_support.hpp"
#include "avrel/world/windsaloft.hpp"

namespace world = avrel::world;
using avrel::probe::parse_number;

namespace {

// Returns 2 so that a caller can print the usage and leave in one statement; failures after the
// arguments are accepted return 1 instead.
int winds_usage() {
  std::fputs("usage: world-probe winds <lat> <lon> [--base URL] [--now UNIX_S]\n", stderr);
  return 2;
}

// The sign moves into the letter: -33.5 with 'N' and 'S' gives "33.50 S". Zero takes the positive
// letter.
std::string degrees(double v, char positive, char negative) {
  return fmt::format("{:.2f} {}", std::fabs(v), v < 0 ? negative : positive);
}

}  // namespace

int winds(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  std::string base;
  std::optional<std::uint64_t> now;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A flag counts only when a value follows it. A trailing "--base" falls through to rest, so
    // "10 20 --base" leaves three positionals and ends in the usage text. Negative coordinates
    // also land in rest, since just these two exact flags are matched.
    if (a == "--base" && i + 1 < args.size()) {
      base = args[++i];
    } else if (a == "--now" && i + 1 < args.size()) {
      now = parse_number<std::uint64_t>(args[++i]);
      if (!now) return winds_usage();
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 2) return winds_usage();
  const auto lat = parse_number<double>(rest[0]);
  const auto lon = parse_number<double>(rest[1]);
  if (!lat || !lon || std::fabs(*lat) > 90.0 || std::fabs(*lon) > 180.0) return winds_usage();
  const std::uint64_t at = now.value_or(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));

  world::gfs::GfsOptions options;
  options.base = base;
  options.allow_plain_http_to_loopback = true;
  auto client = world::gfs::new_client(options);
  if (!client) {
    fmt::print(stderr, "world-probe: {}.\n", client.error().text());
    return 1;
  }
  const auto candidates = world::gfs::run_candidates(*lat, *lon, at);
  // Two layers keep two failures apart: an empty optional means the coroutine never stored a
  // result, while a held error means the fetch finished and failed.
  std::optional<std::expected<world::WindGrid, world::WorldError>> got;
  // The coroutine reaches client, candidates and got through the closure's reference captures.
  // That closure is a temporary destroyed at the end of this statement, so the coroutine must not
  // be resumed afterwards.
  avrel::probe::run_to_end([&]() -> asio::awaitable<void> {
    auto grid = co_await (*client)->fetch_grid(candidates);
    got.emplace(std::move(grid));
  }());
  // got has to be tested first, because dereferencing an empty optional is undefined.
  if (!got || !*got) {
    fmt::print(stderr, "world-probe: {}.\n", got ? (*got).error().text() : std::string("the fetch did not end"));
    return 1;
  }
  const world::WindGrid& grid = **got;
  fmt::print("source: {}, run {} (unix s), valid {} (unix s), {} columns\n", world::gfs::SOURCE, grid.run_unix_s,
             grid.valid_unix_s, grid.columns.size());
  const auto sample = world::windsaloft::nearest_column(grid, *lat, *lon);
  if (!sample) {
    fmt::print("no column with a level within {} NM of the position\n", world::windsaloft::COLUMN_RADIUS_NM);
    return 1;
  }
  fmt::print("column {} {}, {:.1f} NM away\n", degrees(sample->latitude_deg, 'N', 'S'),
             degrees(sample->longitude_deg, 'E', 'W'), sample->distance_nm);
  fmt::print("{:>8}  {:>5}  {:>9}  {:>6}\n", "feet", "hPa", "wind", "temp");
  for (const auto& l : sample->levels) {
    // Direction is zero-padded and speed space-padded, so 5 degrees at 8 knots prints as "005/
    // 8kt".
    fmt::print("{:>8}  {:>5}  {:03}/{:>2}kt  {:>4} C\n", l.altitude_ft, l.pressure_hpa, l.direction_true_deg, l.speed_kt,
               l.temperature_c);
  }
  return 0;
}
