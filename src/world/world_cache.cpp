#include "avrel/world/world_cache.hpp"

namespace avrel::world::world_cache {
namespace {

namespace json = common::json;

template <class T, class Read>
json::Status into(json::Reader& r, T& out, Read read) {
  auto got = read(r);
  if (!got) return std::unexpected(std::move(got.error()));
  out = std::move(*got);
  return {};
}

}  // namespace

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
  out.clear();
  if (r.peek() != '[') return std::unexpected(r.invalid_type_here("a sequence"));
  if (auto s = r.begin_array(); !s) return s;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto p = read_passage(r);
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
}

void PassagesRule::write(json::Writer& w, const type& v) {
  w.begin_array();
  for (const auto& p : v) write_passage(w, p);
  w.end_array();
}

std::optional<cache::Stored<std::vector<Passage>>> read_reference(cache::WorldCache& c, std::string_view key) {
  return c.load<PassagesRule>(cache::ns::REFERENCE, key);
}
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
std::optional<cache::Stored<Busyness>> read_busyness(cache::WorldCache& c, std::string_view key) {
  return c.load<BusynessRule>(cache::ns::LIVE_TRAFFIC, key);
}
bool write_busyness(cache::WorldCache& c, std::string_view key, const Busyness& busyness,
                    std::uint64_t stored_at_unix_s) {
  return c.store<BusynessRule>(cache::ns::LIVE_TRAFFIC, key, busyness, stored_at_unix_s);
}

}  // namespace avrel::world::world_cache
