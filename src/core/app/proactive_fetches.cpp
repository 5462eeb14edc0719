// The proactive loop's world fetches, built once at start.

#include <avrel/core/app/proactive_fetches.hpp>

#include <string>
#include <utility>

#include <avrel/common/cache.hpp>
#include <avrel/common/credentials.hpp>
#include <avrel/core/app/startup_checks.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/world/airspace.hpp>
#include <avrel/world/terrain.hpp>

namespace avrel::core::main {

// Sets up to two fetches in parts and leaves a member untouched when its service or client cannot
// be made, so a caller must expect either to be empty. Without an executor neither is set, since
// both fetches are spawned on it.
void fill_world_fetches(ambient::AmbientParts& parts, const StartInputs& in,
                        const std::shared_ptr<responder::AtcResponder>& responder,
                        const world::ClientOptions& elevation, const world::ClientOptions& openaip) {
  if (!in.executor) return;
  auto cache = in.cache_folder.empty() ? std::make_shared<common::cache::WorldCache>()
                                       : std::make_shared<common::cache::WorldCache>(in.cache_folder);
  // The limits are set before a fetch can run, and both closures share this one cache, so terrain
  // and airspace count against the same limits.
  cache->max_bytes = weather::WORLD_CACHE_BYTES;
  cache->max_entries = weather::WORLD_CACHE_ENTRIES;
  const asio::any_io_executor executor = in.executor;

  if (auto service = world::terrain::new_service(elevation.base, elevation.allow_plain_http_to_loopback)) {
    parts.fetch_terrain = [executor, cache, service = std::move(*service)](
                              const std::string& ident, double lat, double lon,
                              std::shared_ptr<world::terrain::TerrainCell> cell) {
      world::terrain::spawn_fetch(executor, cache, service, ident, lat, lon, std::move(cell));
    };
  }

  // Stands in when the inputs carry no keys, so that the lookup has a key set to read.
  const common::credentials::ProviderKeys none;
  auto client = world::airspace::new_client(common::credentials::provider_key(in.keys ? *in.keys : none, "openaip"),
                                            openaip);
  // The terrain fetch set above stays in place when there is no airspace client.
  if (!client) return;
  // An airspace answer can arrive after the flight has ended. The weak pointer keeps the fetch
  // from holding the responder alive, and a late answer is dropped when the lock fails.
  std::weak_ptr<responder::AtcResponder> weak = responder;
  parts.fetch_airspace = [executor, cache, client = std::move(client), weak](const std::string& ident, double lat,
                                                                             double lon) {
    world::airspace::spawn_fetch(executor, client, cache, ident, lat, lon,
                                 [weak](std::vector<navdata::airspace::AirspaceVolume> volumes,
                                        std::string_view source) {
                                   if (auto r = weak.lock()) responder::replace_airspace(*r, std::move(volumes), source);
                                 });
  };
}

}  // namespace avrel::core::main
