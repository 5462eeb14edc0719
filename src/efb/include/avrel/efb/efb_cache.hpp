#pragma once
// The EFB link's folders under the per-user data folder, and the answer
// cache with its fallback: every good answer for a key is stored with the
// time it was fetched, and when the service cannot answer (unreachable, rate
// limited, an unexpected status or an unreadable answer) what was read last
// is served instead, whatever its age. Definite answers (401, 403, 404, ...)
// are never covered up by the cache.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "avrel/common/cache.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/common/log.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/answers_rules.hpp"
#include "avrel/efb/records_aircraft.hpp"
#include "avrel/efb/records_flight_plan.hpp"

namespace avrel::efb {

namespace cache {
// <data folder>/efb-cache; nothing is created.
std::filesystem::path cache_dir();
// A file-name-safe form of a key: ASCII letters, digits, "_" and "-" kept,
// every other character "_"; empty gives "_".
std::string sanitise_key(std::string_view key);
// <root>/<sanitised key>.json
std::filesystem::path entry_path(const common::cache::EfbCache& cache, std::string_view key);
// Reports an input/output failure of the cache, once per cache.
void log_failure_once(common::cache::EfbCache& cache, std::string_view key, std::string_view error);

inline constexpr std::string_view FLIGHT_PLANS_KEY = "flight-plans";
inline constexpr std::string_view AIRCRAFT_KEY = "aircraft";
// "knowledge-" + the aerodrome identifier.
std::string knowledge_key(std::string_view ident);
}  // namespace cache

namespace queue {
// <data folder>/efb-queue
std::filesystem::path queue_dir();
}  // namespace queue

namespace transit_outbox {
// <data folder>/efb-transit
std::filesystem::path outbox_dir();
}  // namespace transit_outbox

// Cache rules of the three cached records.
using FlightPlanListRule = json::ListOf<flight_plan_table>;
using AircraftListRule = json::ListOf<aircraft_table>;
using KnowledgeCardRule = KnowledgeRule;

template <class T>
struct Served {
  T value{};
  std::uint64_t fetched_at = 0;  // Unix seconds of the read from the service
  bool from_cache = false;
};

namespace efb_cache {
using Plans = common::cache::Stored<std::vector<FlightPlan>>;
using Fleet = common::cache::Stored<std::vector<Aircraft>>;
using Card = common::cache::Stored<AerodromeKnowledge>;
std::optional<Plans> read_flight_plans(common::cache::EfbCache& cache, std::string_view key);
std::optional<Fleet> read_aircraft(common::cache::EfbCache& cache, std::string_view key);
std::optional<Card> read_aerodromes(common::cache::EfbCache& cache, std::string_view key);
void write_flight_plans(common::cache::EfbCache& cache, std::string_view key, const std::vector<FlightPlan>& plans,
                        std::uint64_t unix_s);
void write_aircraft(common::cache::EfbCache& cache, std::string_view key, const std::vector<Aircraft>& fleet,
                    std::uint64_t unix_s);
void write_aerodromes(common::cache::EfbCache& cache, std::string_view key, const AerodromeKnowledge& card,
                      std::uint64_t unix_s);
}  // namespace efb_cache

// The outcome of a service read, stored when good and covered by the cache
// when transient. `Rule` is the cache rule of T.
template <class Rule>
std::expected<Served<typename Rule::type>, EfbError> with_cache_fallback(common::cache::EfbCache& cache,
                                                                         std::string_view key,
                                                                         std::expected<typename Rule::type, EfbError> result,
                                                                         std::uint64_t now_unix_s) {
  using T = typename Rule::type;
  auto served = common::cache::read_through<Rule>(
      cache, key, now_unix_s, std::move(result), [](const EfbError& e) { return is_transient(e); },
      [](const EfbError& e) { return describe_error(e); }, "avrel_efb::client");
  if (!served) return std::unexpected(std::move(served.error()));
  const bool from_cache = served->cached_fetched_at.has_value();
  return Served<T>{std::move(served->value), served->cached_fetched_at.value_or(now_unix_s), from_cache};
}

}  // namespace avrel::efb
