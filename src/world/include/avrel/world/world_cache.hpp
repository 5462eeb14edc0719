#pragma once
// The world cache's typed operations: each record kind under its namespace,
// read and written inside the stored-time wrapper. A missing or unparsable
// entry is a miss (the cache logs the latter at debug level); a store gives
// false when the entry could not be written (reported once per handle).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "avrel/common/cache.hpp"
#include "avrel/world/records.hpp"
#include "avrel/world/records_search.hpp"

namespace avrel::world::world_cache {

namespace cache = avrel::common::cache;

// The record rules the cache reads and writes through.
struct ElevationRule {
  using type = Elevation;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v) { write_elevation(w, v); }
};
struct VolumesRule {
  using type = std::vector<Volume>;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v) { write_volumes(w, v); }
};
struct PassagesRule {
  using type = std::vector<Passage>;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v);
};
struct WindsAloftRule {
  using type = WindsAloft;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v) { write_winds_aloft(w, v); }
};
struct BusynessRule {
  using type = Busyness;
  static common::json::Status text(common::json::Reader& r, type& out);
  static void write(common::json::Writer& w, const type& v) { write_busyness(w, v); }
};

std::optional<cache::Stored<std::vector<Passage>>> read_reference(cache::WorldCache& c, std::string_view key);
bool write_reference(cache::WorldCache& c, std::string_view key, const std::vector<Passage>& passages,
                     std::uint64_t stored_at_unix_s);
std::optional<cache::Stored<Elevation>> read_elevation(cache::WorldCache& c, std::string_view key);
bool write_elevation(cache::WorldCache& c, std::string_view key, const Elevation& elevation,
                     std::uint64_t stored_at_unix_s);
std::optional<cache::Stored<std::vector<Volume>>> read_airspace(cache::WorldCache& c, std::string_view key);
bool write_airspace(cache::WorldCache& c, std::string_view key, const std::vector<Volume>& volumes,
                    std::uint64_t stored_at_unix_s);
std::optional<cache::Stored<WindsAloft>> read_winds_aloft(cache::WorldCache& c, std::string_view key);
bool write_winds_aloft(cache::WorldCache& c, std::string_view key, const WindsAloft& winds,
                       std::uint64_t stored_at_unix_s);
std::optional<cache::Stored<Busyness>> read_busyness(cache::WorldCache& c, std::string_view key);
bool write_busyness(cache::WorldCache& c, std::string_view key, const Busyness& busyness,
                    std::uint64_t stored_at_unix_s);

}  // namespace avrel::world::world_cache
