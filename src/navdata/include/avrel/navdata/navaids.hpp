#pragma once

// X-Plane's navaids, fixes and published holding patterns (earth_nav.dat,
// earth_fix.dat, earth_hold.dat) read into plain lists in file order, the two
// questions asked about navaids (DME, plain VOR), and the description of one
// navaid near the aircraft.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>
#include <avrel/navdata/position_grid.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata {

enum class NavaidKind : std::uint8_t {
  Ndb,                  // 2
  Vor,                  // 3
  Localiser,            // 4
  StandaloneLocaliser,  // 5
  Glideslope,           // 6
  OuterMarker,          // 7
  MiddleMarker,         // 8
  InnerMarker,          // 9
  Dme,                  // 12
  StandaloneDme,        // 13
  Fpap,                 // 14
  Gls,                  // 15
  Ltp,                  // 16
};

// The kind of an earth_nav.dat row code; none for codes that are no navaid rows.
std::optional<NavaidKind> navaid_kind_from_code(std::uint16_t code) noexcept;

struct EarthNavaid {
  NavaidKind kind = NavaidKind::Ndb;
  double latitude = 0;
  double longitude = 0;
  std::int32_t elevation_ft = 0;
  std::uint32_t frequency_khz = 0;  // kilohertz for every kind
  std::uint16_t range_nm = 0;
  std::optional<double> slaved_variation;  // VOR rows only
  // Localiser rows only; set together.
  std::optional<double> localiser_true_bearing;
  std::optional<std::uint16_t> localiser_magnetic_bearing;
  std::string ident;
  std::string terminal;  // aerodrome ICAO code or "ENRT"
  std::string region;
  std::string name;
};

struct EarthFix {
  std::string ident;
  std::string terminal;
  std::string region;
  double latitude = 0;
  double longitude = 0;
};

struct EarthHold {
  std::string fix_ident;
  std::string region;
  std::string terminal;
  double inbound_course_deg = 0;
  double leg_time_min = 0;
  double leg_distance_nm = 0;
  bool turn_right = true;
  std::int32_t minimum_altitude_ft = 0;
  std::int32_t maximum_altitude_ft = 0;
  std::uint16_t speed_limit_kt = 0;
};

// The 1 MiB read buffer the readers use.
inline constexpr std::size_t NAV_READ_BUFFER_BYTES = 1U << 20;

// One earth_nav.dat row of a known kind, from its fields; none when a check fails.
std::optional<EarthNavaid> parse_earth_nav_row(NavaidKind kind, std::span<const std::string_view> fields);
std::optional<EarthFix> parse_earth_fix_row(std::span<const std::string_view> fields);
std::optional<EarthHold> parse_earth_hold_row(std::span<const std::string_view> fields);

// The readers append (never clear) and stop at "99" or a read error; the rows
// appended before an error stay in the lists.
std::expected<void, IoError> read_earth_nav(ByteReader& reader, std::vector<EarthNavaid>& navaids,
                                            std::vector<EarthNavaid>& localisers);
std::expected<void, IoError> read_earth_fix(ByteReader& reader, std::vector<EarthFix>& fixes);
std::expected<void, IoError> read_earth_hold(ByteReader& reader, std::vector<EarthHold>& holds);
// The same through the caller's buffer (at least 64 bytes; a smaller one means
// the reader's own 1 MiB), so one buffer can serve several files.
std::expected<void, IoError> read_earth_nav(ByteReader& reader, std::vector<EarthNavaid>& navaids,
                                            std::vector<EarthNavaid>& localisers, std::span<char> buffer);
std::expected<void, IoError> read_earth_fix(ByteReader& reader, std::vector<EarthFix>& fixes, std::span<char> buffer);
std::expected<void, IoError> read_earth_hold(ByteReader& reader, std::vector<EarthHold>& holds,
                                             std::span<char> buffer);

// Stand-alone DME, "DME" in the name, or a DME row of the same ident within 1 NM.
bool navaid_has_dme(const EarthNavaid& navaid, std::span<const EarthNavaid> navaids) noexcept;
// A VOR whose name does not end in TACAN.
bool is_plain_vor(const EarthNavaid& navaid) noexcept;

// The three files of a simulator root, as the start-up load reads them: each
// found through the data folders (Custom Data first), a missing one leaves its
// lists empty with a warning, one that cannot be opened leaves them empty
// silently, and a read error keeps the rows read before it.
struct NavigationLists {
  std::vector<EarthNavaid> navaids;
  std::vector<EarthNavaid> localisers;
  std::vector<EarthFix> fixes;
  std::vector<EarthHold> holds;
};
NavigationLists load_navigation_lists(const std::filesystem::path& xplane_root);

struct NearbyNavaid {
  std::string ident;
  std::string name;
  std::string kind;  // "NDB", "DME", "VOR" or "VOR/DME"
  double distance_nm = 0;
  double radial_deg = 0;   // magnetic, from the navaid to the aircraft
  double inbound_deg = 0;  // magnetic, from the aircraft to the navaid
  std::uint32_t frequency_khz = 0;
  bool has_dme = false;
};

NearbyNavaid describe_nearby_navaid(const EarthNavaid& navaid, double distance_nm, double aircraft_lat,
                                    double aircraft_lon, std::optional<double> variation,
                                    std::span<const EarthNavaid> navaids);

// The caller's selection, made once here so every caller makes it alike: NDBs,
// stand-alone DMEs and plain VORs with a frequency, within the smaller of
// `limit_nm` and their own range (at least 1 NM), nearest first (ties in list
// order), at most `count`, each described.
std::vector<NearbyNavaid> nearby_navaids(std::span<const EarthNavaid> navaids, double aircraft_lat,
                                         double aircraft_lon, double limit_nm, std::size_t count,
                                         std::optional<double> variation);
// The same selection looking only where the list's grid says a navaid can be
// (a grid made for another list, or for this one before it changed, is not
// used: then every navaid is looked at).
std::vector<NearbyNavaid> nearby_navaids(std::span<const EarthNavaid> navaids, const PositionGrid& positions,
                                         double aircraft_lat, double aircraft_lon, double limit_nm, std::size_t count,
                                         std::optional<double> variation);
// The grid of a list of navaids, made once when the list is loaded.
PositionGrid navaid_positions(std::span<const EarthNavaid> navaids);

// One navaid of a nearby list, by its place in the list searched: what is
// said of it beside its own fields (ident, name, frequency).
struct ListedNavaid {
  std::size_t index = 0;
  std::string_view kind;  // as `NearbyNavaid::kind`
  double distance_nm = 0;
  double radial_deg = 0;
  double inbound_deg = 0;
  bool has_dme = false;
};

// `nearby_navaids` for a position that moves a little between calls (the
// instructor's picture, every second): the navaids that can be listed, or
// paired with a listed one, anywhere within `reach_nm` of where they were
// gathered are kept, and each call runs the same selection over them alone;
// they are gathered again when the aircraft has moved farther, the limit or
// the count changed, or the list is another or has changed. Every answer
// equals `nearby_navaids`'s.
class NearbyNavaids {
 public:
  NearbyNavaids() = default;
  explicit NearbyNavaids(double reach_nm) : kept_(reach_nm) {}
  std::vector<NearbyNavaid> around(std::span<const EarthNavaid> navaids, const PositionGrid& positions,
                                   double aircraft_lat, double aircraft_lon, double limit_nm, std::size_t count,
                                   std::optional<double> variation);
  // The same answer by reference into `navaids`, without copying a name:
  // valid until the next call.
  std::span<const ListedNavaid> listing(std::span<const EarthNavaid> navaids, const PositionGrid& positions,
                                        double aircraft_lat, double aircraft_lon, double limit_nm, std::size_t count,
                                        std::optional<double> variation);
  // How many times the navaids were gathered (for the tests).
  std::size_t made() const noexcept { return kept_.made(); }

 private:
  // What a kept navaid's selection and description need that does not depend
  // on where the aircraft is: worked out once when it is gathered.
  struct Kept {
    std::size_t index = 0;
    double latitude = 0;
    double longitude = 0;
    double range_nm = 0;
    double cos_lat = 0;  // of the latitude, for the distance
    BearingPoint at;  // worked out when first listed
    bool at_known = false;
    bool has_dme = false;
  };
  struct Candidate {
    double distance;
    std::size_t index;
    Kept* kept;
  };
  // A navaid looked at when they are gathered, with its distance.
  struct Pooled {
    double distance;
    std::size_t index;
    bool listable;
    bool dme;
  };
  void gather(std::span<const EarthNavaid> navaids, const PositionGrid& positions, double aircraft_lat,
              double aircraft_lon, double limit_nm, std::size_t count, std::optional<double> variation);

  KeptCandidates kept_;
  // The kept navaids that can be listed (a kind and frequency the selection
  // takes), in the kept order; empty unless `kept_` is serving.
  std::vector<Kept> listable_;
  std::vector<Pooled> pool_;
  std::vector<Candidate> candidates_;
  std::vector<ListedNavaid> listed_;
};

}  // namespace avrel::navdata
