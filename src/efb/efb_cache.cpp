/*
 * Names the directories and keys for stored EFB data and reads and writes three kinds of cache
 * entry. The cache, the queue and the transit outbox each have their own directory under the
 * common data directory. The read and write functions are thin calls on an EfbCache passed in by
 * the caller. The rule type named in each call fixes the record format, so a key has to be read
 * with the same kind it was written with.
 */
#include "avrel/efb/efb_cache.hpp"

#include "avrel/common/paths.hpp"

namespace avrel::efb {

namespace cache {

std::filesystem::path cache_dir() { return common::paths::data_dir() / "efb-cache"; }

std::string sanitise_key(std::string_view key) { return common::cache::safe_component(key); }

std::filesystem::path entry_path(const common::cache::EfbCache& c, std::string_view key) {
  return c.entry_path(key);
}

void log_failure_once(common::cache::EfbCache& c, std::string_view key, std::string_view error) {
  c.report_failure_once(key, error);
}

// The ident is appended as given; this function neither trims nor sanitises it.
std::string knowledge_key(std::string_view ident) {
  return std::string(common::cache::efb_key::KNOWLEDGE_PREFIX) + std::string(ident);
}

}  // namespace cache

namespace queue {
std::filesystem::path queue_dir() { return common::paths::data_dir() / "efb-queue"; }
}  // namespace queue

namespace transit_outbox {
std::filesystem::path outbox_dir() { return common::paths::data_dir() / "efb-transit"; }
}  // namespace transit_outbox

namespace efb_cache {

std::optional<Plans> read_flight_plans(common::cache::EfbCache& c, std::string_view key) {
  return c.load<FlightPlanListRule>(key);
}
std::optional<Fleet> read_aircraft(common::cache::EfbCache& c, std::string_view key) {
  return c.load<AircraftListRule>(key);
}
// Loads one knowledge card, not a list, with the same rule that write_aerodromes stores by.
std::optional<Card> read_aerodromes(common::cache::EfbCache& c, std::string_view key) {
  return c.load<KnowledgeCardRule>(key);
}
void write_flight_plans(common::cache::EfbCache& c, std::string_view key, const std::vector<FlightPlan>& plans,
                        std::uint64_t unix_s) {
  c.store<FlightPlanListRule>(key, plans, unix_s);
}
void write_aircraft(common::cache::EfbCache& c, std::string_view key, const std::vector<Aircraft>& fleet,
                    std::uint64_t unix_s) {
  c.store<AircraftListRule>(key, fleet, unix_s);
}
void write_aerodromes(common::cache::EfbCache& c, std::string_view key, const AerodromeKnowledge& card,
                      std::uint64_t unix_s) {
  c.store<KnowledgeCardRule>(key, card, unix_s);
}

}  // namespace efb_cache

}  // namespace avrel::efb
