// The controller's world at start-up: the aerodrome index (the one input the
// controller cannot do without) and five optional navigation files, each
// read once through one 1 MiB buffer, with one info line per step.

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/world/simulator.hpp>

#include <vector>

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;

// Joined directly to the simulator root, so this file is not looked for under Custom Data the way
// the files passed to read_resolved are.
const std::filesystem::path ATC_DAT_PATH = "Resources/default scenery/1200 atc data/Earth nav data/atc.dat";

// The file under Custom Data, else the default data; nothing (and the
// warning) when neither is a regular file. An unopenable file is skipped
// silently, and a read error keeps what was read before it.
template <class Read>
void read_resolved(const std::filesystem::path& root, std::string_view relative, std::string_view missing_warning,
                   Read&& read) {
  const auto resolved = navdata::resolve_data_file(root, relative);
  if (!resolved) {
    logging::warn(LOG_TARGET, missing_warning, {{"channel", "nav"}});
    return;
  }
  auto reader = navdata::FileReader::open(resolved->path);
  if (!reader) {
    return;
  }
  // The reader lives only until this function returns, so the callback must finish with it here
  // and keep no reference. When the file is missing or cannot be opened, the callback does not run
  // and the container it would fill stays empty.
  read(*reader);
}

}  // namespace

// Hands its arguments on and supplies the system clock; the overload below does the work, so a new
// load step belongs there.
std::expected<std::unique_ptr<AtcResponder>, std::string> load_navigation_data(
    const std::filesystem::path& xplane_root, bool spanish, StationMemories memories,
    std::shared_ptr<const ResponderSettings> settings) {
  return load_navigation_data(xplane_root, spanish, std::move(memories), std::move(settings), common::system_clock());
}

std::expected<std::unique_ptr<AtcResponder>, std::string> load_navigation_data(
    const std::filesystem::path& xplane_root, bool spanish, StationMemories memories,
    std::shared_ptr<const ResponderSettings> settings, const common::Clock& clock) {
  // The scenery list and the index are the two steps that can fail the whole load. Once the index
  // exists, a missing file costs only its own data and a responder is still returned.
  auto scenery = navdata::apt_dat_files(xplane_root);
  if (!scenery) {
    return std::unexpected("could not read scenery_packs.ini: " + scenery.error().message);
  }
  auto index = navdata::AirportIndex::build(*scenery);
  if (!index) {
    return std::unexpected("could not index airports: " + index.error().message);
  }
  auto responder = std::make_unique<AtcResponder>(clock);
  responder->airport_index = std::move(*index);
  logging::info(LOG_TARGET, "airport index built",
                {{"channel", "nav"},
                 {"airports", responder->airport_index.entries.size()},
                 {"overridden", responder->airport_index.stats.duplicates}});

  // Allocated once and lent to each reader in turn through the span. The vector must not be
  // resized after this, or the span would point at freed memory, and two reads must not use it at
  // the same time.
  std::vector<char> buffer(navdata::NAV_READ_BUFFER_BYTES);
  const std::span<char> buf(buffer);

  read_resolved(xplane_root, "earth_nav.dat", "no earth_nav.dat — clearances will carry no departure radial",
                [&](navdata::FileReader& r) {
                  (void)navdata::read_earth_nav(r, responder->navaids, responder->localisers, buf);
                });
  // Derived from navaids, so it has to follow the read above; without the file it is worked out
  // from an empty list.
  responder->navaid_positions = navdata::navaid_positions(responder->navaids);
  logging::info(LOG_TARGET, "navaids loaded",
                {{"channel", "nav"},
                 {"navaids", responder->navaids.size()},
                 {"localisers", responder->localisers.size()}});

  read_resolved(xplane_root, "earth_fix.dat", "no earth_fix.dat — position reports cannot be checked",
                [&](navdata::FileReader& r) { (void)navdata::read_earth_fix(r, responder->fixes, buf); });

  const std::filesystem::path atc_path = xplane_root / ATC_DAT_PATH;
  // atc_units serves two later look-ups: unit_serving, which names a unit by position, and
  // with_unit_transition_altitude, which fills a gap in an aerodrome record. Left empty, it gives
  // neither of them a unit.
  if (auto reader = navdata::FileReader::open(atc_path)) {
    (void)navdata::cifp::read_atc_dat(*reader, responder->atc_units, buf);
  } else {
    logging::warn(LOG_TARGET, "no atc.dat — no centre or approach unit can be named",
                  {{"channel", "nav"}, {"path", common::text::path_text(atc_path)}});
  }
  logging::info(LOG_TARGET, "fixes and ATC units loaded",
                {{"channel", "nav"}, {"fixes", responder->fixes.size()}, {"atc_units", responder->atc_units.size()}});

  read_resolved(xplane_root, "earth_hold.dat",
                "no earth_hold.dat — no published hold can be given while the controller is unable to answer",
                [&](navdata::FileReader& r) { (void)navdata::read_earth_hold(r, responder->holds, buf); });
  logging::info(LOG_TARGET, "holding patterns loaded", {{"channel", "nav"}, {"holds", responder->holds.size()}});

  read_resolved(xplane_root, "airspaces/airspace.txt", "no airspaces/airspace.txt — the instructor cannot name airspace",
                [&](navdata::FileReader& r) {
                  (void)navdata::airspace::read_openair_file(r, responder->airspaces, buf);
                });
  logging::info(LOG_TARGET, "airspace loaded", {{"channel", "nav"}, {"airspaces", responder->airspaces.size()}});

  responder->xplane_root = xplane_root;
  responder->simulator_weather = std::make_shared<world::SimulatorWeather>(xplane_root);
  responder->settings = std::move(settings);
  // Stored as 0 or 1; the language helpers that read it take 1 as Spanish and any other value as
  // English.
  responder->language = spanish ? 1 : 0;
  {
    // The state is reached through its lock even here, before the responder has been handed to a
    // caller. The memories passed in are kept except for their stations, which are emptied, so no
    // station entry survives into the new session.
    auto guard = audio::nonreentrant::lock_responder_state(responder->state);
    if (guard) {
      (*guard)->memory = std::move(memories);
      (*guard)->memory.stations.clear();
    }
  }
  return responder;
}

}  // namespace avrel::core::responder
