/*
 * Ties each kind of world data to the shared cache. The rules turn cached JSON text back into
 * values, and each read and write pair hands its rule and a cache namespace to WorldCache. Both
 * halves of a pair must name the same rule and namespace, or a stored entry would not be found or
 * understood again.
 */
#include "avrel/world/world_cache.hpp"

#include "avrel/common/json/record.hpp"

namespace avrel::world::world_cache {
namespace {

namespace json = common::json;

// Adapts a reader that returns a value or an error to the status and out-parameter form the rules
// use. out is assigned only on success, so a failed read leaves it as it was.
template <class T, class Read>
json::Status into(json::Reader& r, T& out, Read read) {
  auto got = read(r);
  if (!got) return std::unexpected(std::move(got.error()));
  out = std::move(*got);
  return {};
}

}  // namespace

// The world:: prefix matters: this namespace has its own read_elevation, taking a cache and a key,
// which would hide the JSON reader. The same holds for winds aloft and busyness below.
json::Status ElevationRule::text(json::Reader& r, type& out) {
  return into(r, out, [](json::Reader& x) { return world::read_elevation(x); });
}
json::Status VolumesRule::text(json::Reader& r, type& out) {
  return into(r, out, [](json::Reader& x) { return world::read_volumes(x); });
}
json::Status WindsAloftRule::text(json::Reader& r, type& out) {
  return into(r, out, [](json::Reader& x) { return world::read_winds_aloft(x); });
}
json::Status BusynessRule::text(json::Reader& r, type& out) {
  return into(r, out, [](json::Reader& x) { return world::read_busyness(x); });
}

// A cached reference answer: a list of passages, every one of which must read.
json::Status PassagesRule::text(json::Reader& r, type& out) {
  // The outer lambda fills one list element, and into passes a passage's error on as the status.
  return json::read_list(r, out, [](json::Reader& x, Passage& p) {
    return into(x, p, [](json::Reader& y) { return read_passage(y); });
  });
}

// Must stay the mirror of text above; an empty vector is written as an empty array.
void PassagesRule::write(json::Writer& w, const type& v) {
  w.begin_array();
  for (const auto& p : v) write_passage(w, p);
  w.end_array();
}

std::optional<cache::Stored<std::vector<Passage>>> read_reference(cache::WorldCache& c, std::string_view key) {
  return c.load<PassagesRule>(cache::ns::REFERENCE, key);
}
// The result of store is handed on unchanged, so a caller that cares whether the entry was kept
// must check it.
bool write_reference(cache::WorldCache& c, std::string_view key, const std::vector<Passage>& passages,
                     std::uint64_t stored_at_unix_s) {
  return c.store<PassagesRule>(cache::ns::REFERENCE, key, passages, stored_at_unix_s);
}
std::optional<cache::Stored<Elevation>> read_elevation(cache::WorldCache& c, std::string_view key) {
  return c.load<ElevationRule>(cache::ns::TERRAIN, key);
}
bool write_elevation(cache::WorldCache& c, std::string_view key, const Elevation& elevation,
                     std::uint64_t stored_at_unix_s) {
  return c.store<ElevationRule>(cache::ns::TERRAIN, key, elevation, stored_at_unix_s);
}
// All volumes for a key form one entry and are read and replaced together.
std::optional<cache::Stored<std::vector<Volume>>> read_airspace(cache::WorldCache& c, std::string_view key) {
  return c.load<VolumesRule>(cache::ns::AIRSPACE, key);
}
bool write_airspace(cache::WorldCache& c, std::string_view key, const std::vector<Volume>& volumes,
                    std::uint64_t stored_at_unix_s) {
  return c.store<VolumesRule>(cache::ns::AIRSPACE, key, volumes, stored_at_unix_s);
}
std::optional<cache::Stored<WindsAloft>> read_winds_aloft(cache::WorldCache& c, std::string_view key) {
  return c.load<WindsAloftRule>(cache::ns::WINDS_ALOFT, key);
}
bool write_winds_aloft(cache::WorldCache& c, std::string_view key, const WindsAloft& winds,
                       std::uint64_t stored_at_unix_s) {
  return c.store<WindsAloftRule>(cache::ns::WINDS_ALOFT, key, winds, stored_at_unix_s);
}
// Busyness is filed under LIVE_TRAFFIC, so the type's name does not lead to its namespace.
std::optional<cache::Stored<Busyness>> read_busyness(cache::WorldCache& c, std::string_view key) {
  return c.load<BusynessRule>(cache::ns::LIVE_TRAFFIC, key);
}
bool write_busyness(cache::WorldCache& c, std::string_view key, const Busyness& busyness,
                    std::uint64_t stored_at_unix_s) {
  return c.store<BusynessRule>(cache::ns::LIVE_TRAFFIC, key, busyness, stored_at_unix_s);
}

}  // namespace avrel::world::world_cache
