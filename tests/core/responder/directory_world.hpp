/*
 * Holds the tables a directory build reads and hands them out as a DirectoryWorld, so tests need
 * no simulator files. A test fills the tables through the helper methods, may then edit or erase
 * single records, and calls world() last, because that call sorts the tables and reads the
 * switches. The result refers back to the FakeWorld, which must outlive it, and a change to the
 * tables calls for a new world(). Its callbacks log each record and EFB lookup, so a test can also
 * check what was asked.
 */
#pragma once
// An in-memory controller's world for the directory tests: scenery index
// entries with optional records, gazetteer rows, EFB knowledge, radio aids
// and ATC units, placed by distance and bearing from one origin.

#include <avrel/core/responder/directory.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <ostream>

namespace avrel::core::responder::directory {

// Readable failure messages.
inline void PrintTo(const DirectoryAid& a, std::ostream* os) {
  *os << "{" << a.ident << " " << a.kind << " " << a.runway.value_or("-") << " " << a.frequency << "}";
}
// GoogleTest finds PrintTo through the namespace of its argument, so these overloads must stay
// beside the types and not in the testing namespace below. The enums are shown as their numbers.
inline void PrintTo(const DirectoryFrequency& f, std::ostream* os) {
  *os << "{" << f.khz << " kind " << static_cast<int>(f.kind) << " source " << static_cast<int>(f.source) << "}";
}
inline void PrintTo(const NearbyStation& s, std::ostream* os) { *os << "{" << s.name << " " << s.frequency << "}"; }

}  // namespace avrel::core::responder::directory

namespace avrel::core::responder::directory::testing {

inline const navdata::LatLon ORIGIN{-34.6, -58.4};

// The point `nm` from the origin on `bearing_deg`.
inline navdata::LatLon at(double nm, double bearing_deg = 90.0, navdata::LatLon from = ORIGIN) {
  // destination_point takes the bearing before the distance, the reverse of this function's own
  // order.
  return *navdata::destination_point(from.lat, from.lon, bearing_deg, nm);
}

inline navdata::AptFrequency apt_frequency(std::uint32_t khz, FrequencyKind kind) {
  return navdata::AptFrequency{"", khz, kind};
}

struct FakeWorld {
  navdata::AirportIndex index;
  navdata::gazetteer::Gazetteer gazetteer;
  // Kept apart from the index so that a test can erase a record and leave an aerodrome that is
  // indexed but cannot be read.
  std::map<std::string, navdata::AptAirport> records;
  std::map<std::string, std::vector<EfbFrequency>> efb;
  std::vector<navdata::EarthNavaid> localisers;
  std::vector<navdata::EarthNavaid> navaids;
  std::vector<navdata::AtcUnit> units;
  phraseology::Language language = phraseology::Language::English;
  bool use_gazetteer = true;
  bool use_efb = true;
  // Both logs grow with every build made from this object and are never cleared here, so a test
  // that compares a whole log should build once.
  mutable std::vector<std::string> record_reads;
  mutable std::vector<std::vector<std::string>> efb_queries;

  // A scenery aerodrome; its record (when given) is what the record lookup reads.
  void scenery(const std::string& ident, const std::string& name, navdata::LatLon where, bool tower,
               std::vector<navdata::AptFrequency> frequencies = {}) {
    navdata::AirportIndexEntry e;
    e.ident = ident;
    e.name = name;
    e.reference = where;
    // Taken from the argument and not worked out from the frequencies, so a test can make the mark
    // and the record disagree.
    e.has_tower_frequency = tower;
    index.entries.push_back(e);
    navdata::AptAirport record;
    record.ident = ident;
    record.name = name;
    record.frequencies = std::move(frequencies);
    records[ident] = std::move(record);
  }

  void gazetteer_airport(const std::string& ident, const std::string& name, navdata::LatLon where,
                         const std::string& type = "medium_airport", const std::string& iata = "",
                         const std::string& city = "") {
    navdata::gazetteer::GazetteerAirport a;
    a.ident = ident;
    a.name = name;
    a.column_2 = type;
    a.lat = where.lat;
    a.lon = where.lon;
    a.municipality = city;
    a.code = iata;
    a.has_position = true;
    gazetteer.airports.push_back(a);
  }

  void gazetteer_frequency(const std::string& ident, const std::string& type, double mhz) {
    gazetteer.frequencies.push_back({ident, type, "", mhz});
  }

  void navaid(navdata::NavaidKind kind, const std::string& ident, navdata::LatLon where, std::uint32_t khz,
              const std::string& terminal = "ENRT", const std::string& name = "") {
    navdata::EarthNavaid n;
    n.kind = kind;
    n.ident = ident;
    n.latitude = where.lat;
    n.longitude = where.lon;
    n.frequency_khz = khz;
    // The default is no aerodrome's ident, so such an aid is tied to a field only by its position.
    n.terminal = terminal;
    n.name = name;
    // The lookup expects two tables: both localiser kinds go into one, and everything else into
    // the other.
    const bool loc = kind == navdata::NavaidKind::Localiser || kind == navdata::NavaidKind::StandaloneLocaliser;
    (loc ? localisers : navaids).push_back(n);
  }

  // Sorts the tables as their lookups need; pointers into them stay valid
  // until the next change.
  DirectoryWorld world() {
    std::stable_sort(index.entries.begin(), index.entries.end(),
                     [](const auto& a, const auto& b) { return a.ident < b.ident; });
    std::stable_sort(gazetteer.airports.begin(), gazetteer.airports.end(),
                     [](const auto& a, const auto& b) { return a.ident < b.ident; });
    // The stable sort keeps rows of one airport in the order they were added, which decides which
    // of two equal frequencies counts as the repeat.
    std::stable_sort(gazetteer.frequencies.begin(), gazetteer.frequencies.end(),
                     [](const auto& a, const auto& b) { return a.airport < b.airport; });
    DirectoryWorld w;
    w.index = &index;
    w.gazetteer = use_gazetteer ? &gazetteer : nullptr;
    w.localisers = localisers;
    w.navaids = navaids;
    w.atc_units = units;
    w.language = language;
    w.aerodrome_record = [this](std::string_view ident) -> std::optional<navdata::AptAirport> {
      // Logged before the search, so a read that finds no record is counted too.
      record_reads.emplace_back(ident);
      const auto it = records.find(std::string(ident));
      if (it == records.end()) {
        return std::nullopt;
      }
      return it->second;
    };
    // Without the EFB the callback stays empty, which differs from an EFB that is present but
    // knows nothing.
    if (use_efb) {
      w.efb_frequencies = [this](std::span<const std::string> names) {
        efb_queries.emplace_back(names.begin(), names.end());
        // The first name with an entry wins, so data under the ident hides data under the IATA
        // code.
        for (const std::string& n : names) {
          const auto it = efb.find(n);
          if (it != efb.end()) {
            return it->second;
          }
        }
        return std::vector<EfbFrequency>{};
      };
    }
    return w;
  }
};

}  // namespace avrel::core::responder::directory::testing
