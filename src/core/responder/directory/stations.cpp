/*
 * Collects the radio stations around a position as pairs of a spoken-style name and a frequency in
 * kHz. stations_near first walks the aerodromes that the scenery index finds nearby and names
 * their frequencies, then appends the ATC units with a polygon around the position. Each name is a
 * place followed by a station word in the world's language. The two passes are independent, so a
 * frequency found by both appears twice, the aerodrome's entry first.
 */
#include <avrel/core/responder/directory.hpp>

#include "records.hpp"

#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <limits>

namespace avrel::core::responder::directory {

namespace {

// Saturates where a plain cast could turn negative: 4000000000 comes out as 2147483647.
std::int32_t signed_khz(std::uint32_t khz) noexcept {
  return khz > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(khz);
}

std::string joined(std::string_view place, std::string_view station) {
  std::string out(place);
  // The space goes in only between two non-empty parts, so a missing place leaves just the station
  // word without a leading blank.
  if (!out.empty() && !station.empty()) {
    out.push_back(' ');
  }
  out.append(station);
  return out;
}

std::string aerodrome_station(FrequencyKind kind, std::string_view region, phraseology::Language language) {
  switch (kind) {
    case FrequencyKind::delivery:
      return phraseology::station_name("delivery", region, language);
    case FrequencyKind::ground:
      return phraseology::station_name("ground", region, language);
    case FrequencyKind::tower:
      return phraseology::station_name("tower", region, language);
    case FrequencyKind::approach:
      return phraseology::station_name("approach", region, language);
    case FrequencyKind::departure:
      return language == phraseology::Language::Spanish ? "Salida" : "Departure";
    // ATIS and unicom fall through to the empty string, which stations_near takes as the sign to
    // leave the frequency out.
    case FrequencyKind::atis:
    case FrequencyKind::unicom:
      break;
  }
  return {};
}

std::string_view role_word(navdata::AtcRole role) noexcept {
  switch (role) {
    case navdata::AtcRole::Ctr:
      return "control";
    case navdata::AtcRole::Tracon:
      return "approach";
    case navdata::AtcRole::Twr:
      return "tower";
  }
  return "control";
}

}  // namespace

std::vector<NearbyStation> stations_near(const DirectoryWorld& world, navdata::LatLon position) {
  std::vector<NearbyStation> out;
  if (world.index != nullptr) {
    for (const navdata::NearbyAirport& close_by :
         world.index->nearest(position.lat, position.lon, SEARCH_RADIUS_NM, MAX_STATION_AERODROMES)) {
      const std::optional<navdata::AptAirport> record = detail::read_record(world, close_by.entry->ident);
      if (!record) {
        continue;
      }
      // The world's callback sees the whole record; without a callback the region follows from the
      // ident alone.
      const std::string region = world.phraseology_region
                                     ? world.phraseology_region(*record)
                                     : std::string(phraseology::region_for_airport(record->ident));
      const std::string short_name = navdata::aerodrome_short_name(
          record->icao_code ? std::string_view(*record->icao_code) : std::string_view(record->ident), record->name);
      for (const navdata::AptFrequency& f : record->frequencies) {
        const std::string station = aerodrome_station(f.kind, region, world.language);
        if (!station.empty()) {
          out.push_back(NearbyStation{joined(short_name, station), signed_khz(f.khz)});
        }
      }
    }
  }
  for (const navdata::AtcUnit& unit : world.atc_units) {
    bool inside = false;
    for (const navdata::UnitPolygon& polygon : unit.polygons) {
      // Fewer than three points enclose no area. One containing polygon settles it, so overlapping
      // polygons do not list the unit twice.
      if (polygon.points.size() >= 3 && navdata::polygon_contains(polygon.points, position)) {
        inside = true;
        break;
      }
    }
    if (!inside) {
      continue;
    }
    // A unit without a name is placed by its facility id instead.
    const std::string place = navdata::unit_place_name(unit.name ? std::string_view(*unit.name) : unit.facility_id);
    const std::string name = joined(place, phraseology::facility_word(role_word(unit.role), world.language));
    for (const std::uint32_t khz : unit.frequencies_khz) {
      out.push_back(NearbyStation{name, signed_khz(khz)});
    }
  }
  return out;
}

}  // namespace avrel::core::responder::directory
