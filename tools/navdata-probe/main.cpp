// navdata-probe <xplane-root> <lat> <lon> [wind] [from-point to-point]
//
// Prints the aerodrome current at the position, its runway ends ranked for
// the wind (DDDSS or DDD/SS, knots; calm without one), where the position
// lies on the aerodrome, and a described taxi route between two named
// points: runway designators or stand names (default: from the stand or
// taxiway nearest the position to the best runway end for the wind).

#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/navdata/runway_wind.hpp>
#include <avrel/navdata/taxi.hpp>
#include <avrel/navdata/text.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <variant>
#include <avrel/platform/environment.hpp>
#include <cstddef>
#include <avrel/common/path_text.hpp>
#include <vector>

namespace {

using namespace avrel::navdata;

struct Wind {
  double direction = 0;
  double speed = 0;
};

std::optional<Wind> parse_wind(std::string_view t) {
  std::string digits;
  for (const char c : t) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (c != '/' && c != 'K' && c != 'T' && c != 'k' && c != 't') {
      return std::nullopt;
    }
  }
  if (digits.size() < 4 || digits.size() > 6) {
    return std::nullopt;
  }
  const auto dir = text::parse_u32(digits.substr(0, 3));
  const auto speed = text::parse_u32(digits.substr(3));
  if (!dir || !speed || *dir > 360) {
    return std::nullopt;
  }
  return Wind{static_cast<double>(*dir), static_cast<double>(*speed)};
}

std::string describe(const position::GroundLocation& where) {
  return std::visit(
      [](const auto& w) -> std::string {
        using T = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<T, position::OnRunway>) {
          return fmt::format("on runway {} ({:.0f} m from its threshold, {:.0f} m remaining, {:.1f} m off the centreline)",
                             w.designator, w.from_threshold_m, w.remaining_m, w.lateral_m);
        } else if constexpr (std::is_same_v<T, position::AtStand>) {
          return fmt::format("at stand {} ({:.1f} m)", w.name.value_or("(unnamed)"), w.distance_m);
        } else if constexpr (std::is_same_v<T, position::OnTaxiway>) {
          return fmt::format("on taxiway {} ({:.1f} m)", w.name.value_or("(unnamed)"), w.distance_m);
        } else if constexpr (std::is_same_v<T, position::NearAerodrome>) {
          return "near the aerodrome";
        } else {
          return "away from the aerodrome";
        }
      },
      where);
}

// A runway end designator or a stand name, as a position.
std::optional<LatLon> named_point(const AptAirport& a, std::string_view name) {
  for (const AptRunway& r : a.runways) {
    for (const AptRunwayEnd& e : r.ends) {
      if (text::iequals_ascii(e.designator, name)) {
        return LatLon{e.lat, e.lon};
      }
    }
  }
  for (const AptStartLocation& s : a.start_locations) {
    if (s.name && text::iequals_ascii(*s.name, name)) {
      return LatLon{s.lat, s.lon};
    }
  }
  return std::nullopt;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "navdata-probe: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  // The command line as UTF-8 (Windows hands main its arguments in the ANSI code page).
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  if (argc != 4 && argc != 5 && argc != 7) {
    std::fprintf(stderr, "usage: navdata-probe <xplane-root> <lat> <lon> [wind] [from-point to-point]\n");
    return 2;
  }
  const std::filesystem::path root = avrel::common::text::path_of_text(argv[1]);
  const auto lat = text::parse_double(argv[2]);
  const auto lon = text::parse_double(argv[3]);
  if (!lat || !lon || !checked_position(*lat, *lon)) {
    return fail("the position must be a latitude and a longitude in decimal degrees.");
  }
  Wind wind;
  if (argc >= 5) {
    const auto w = parse_wind(argv[4]);
    if (!w) {
      return fail("the wind must be written as DDDSS or DDD/SS, such as 27010 or 270/10.");
    }
    wind = *w;
  }

  auto scenery = apt_dat_files(root);
  if (!scenery) {
    return fail("could not read scenery_packs.ini: " + scenery.error().message);
  }
  auto index = AirportIndex::build(*scenery);
  if (!index) {
    return fail("could not index airports: " + index.error().message);
  }
  fmt::print("indexed {} aerodromes from {} files ({} duplicates, {} bad rows, {} lines)\n",
             index->stats.airports_indexed, index->stats.files_opened, index->stats.duplicates, index->stats.bad_rows,
             index->stats.lines);

  const AirportIndexEntry* current = index->pick_current(*lat, *lon, 5.0, std::nullopt, false);
  if (current == nullptr) {
    fmt::print("no aerodrome within 5 NM; nearest:\n");
    for (const NearbyAirport& n : index->nearest(*lat, *lon, 150, 5)) {
      fmt::print("  {} {} ({:.1f} NM)\n", n.entry->ident, n.entry->name, n.distance_nm);
    }
    return 0;
  }
  auto loaded = index->read_block(*current);
  if (!loaded || !*loaded) {
    return fail(loaded ? "the aerodrome's block holds no header." : loaded.error().message);
  }
  const AptAirport& airport = **loaded;
  fmt::print("current aerodrome: {} {} (spoken \"{}\", full name \"{}\")\n", airport.ident, airport.name,
             airport_short_name(airport), airport_full_name(airport));

  fmt::print("runway ends for wind {:03.0f}/{:.0f}:\n", wind.direction, wind.speed);
  const auto ranked = runway_ends_for_wind(airport, wind.direction, wind.speed, 900);
  for (const RunwayWind& r : ranked) {
    fmt::print("  {:<4} heading {:5.1f}  headwind {:6.1f}  crosswind {:5.1f}  length {:6.0f} m{}\n", r.designator,
               r.true_heading, r.headwind, r.crosswind, r.length_m, r.long_enough ? "" : "  (short)");
  }

  const taxi::TaxiGraph graph = taxi::build_graph(airport);
  fmt::print("position: {}\n", describe(position::locate(airport, &graph, *lat, *lon)));
  fmt::print("taxi network: {} nodes, {} directed edges, main component {} nodes\n", graph.nodes.size(),
             graph.edges.size(), graph.main_component_size);

  LatLon from{*lat, *lon};
  std::optional<LatLon> to;
  std::string to_name;
  if (argc == 7) {
    const auto a = named_point(airport, argv[5]);
    to = named_point(airport, argv[6]);
    if (!a || !to) {
      return fail("both route points must be runway designators or stand names of the aerodrome.");
    }
    from = *a;
    to_name = argv[6];
  } else if (!ranked.empty()) {
    const RunwayWind& best = ranked.front();
    const AptRunwayEnd& end = airport.runways[best.runway_index].ends[best.end];
    to = LatLon{end.lat, end.lon};
    to_name = end.designator;
  }
  if (!to) {
    fmt::print("no taxi route: the aerodrome has no runway\n");
    return 0;
  }
  const auto start = taxi::nearest_node(graph, from.lat, from.lon);
  const auto goal = taxi::nearest_node(graph, to->lat, to->lon);
  if (!start || !goal) {
    fmt::print("no taxi route: the aerodrome has no taxi network\n");
    return 0;
  }
  taxi::TaxiConstraints c;
  c.runways = {to_name};
  const auto r = taxi::route(graph, start->node, goal->node, c);
  if (!r) {
    fmt::print("no taxi route to {}: {}\n", to_name, taxi::taxi_error_name(r.error()));
    return 0;
  }
  std::string via;
  for (const std::string& t : r->taxiways) {
    via += (via.empty() ? "" : " ") + t;
  }
  std::string crossing;
  for (const taxi::RouteRunway& rr : r->runways) {
    crossing += fmt::format("{}{}{}", crossing.empty() ? "" : ", ", rr.name, rr.listed ? " (the runway asked for)" : "");
  }
  fmt::print("taxi to {} via {}{}: {:.0f} m over {} edges ({:.0f} m straight, {} unnamed)\n", to_name,
             via.empty() ? "(no named taxiway)" : via, crossing.empty() ? "" : ", runways " + crossing, r->length_m,
             r->edge_count, r->straight_m, r->unnamed_edges);
  return 0;
}
