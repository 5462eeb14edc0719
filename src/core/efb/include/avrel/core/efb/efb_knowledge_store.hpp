#pragma once
// What the pilot's Orvane EFB knows about aerodromes, kept in memory for the
// session: one card per aerodrome and the last answer about the aeroplane's
// surroundings. Fetches run in the background and never make a caller wait:
// a caller asks for a card to be on its way and reads whatever is held.
//
//   efb_knowledge::ensure_knowledge(*store, "saez");   // may start one fetch
//   auto source = efb_knowledge::uncontrolled_source(*store, {"SAEZ"});

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/core/link/config.hpp"
#include "avrel/core/efb/efb_knowledge.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/efb_cache.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/knowledge.hpp"

namespace avrel::core::efb_knowledge {

inline constexpr std::uint64_t card_fresh_s = 1800;
inline constexpr std::uint64_t failure_window_s = 120;
inline constexpr std::uint64_t unknown_window_s = 21'600;
inline constexpr double nearby_move_nm = 10.0;
inline constexpr std::uint64_t nearby_stale_s = 901;
inline constexpr std::uint64_t nearby_attempt_gap_s = 60;
inline constexpr double nearby_radius_nm = 25.0;
inline constexpr std::size_t nearby_limit = 10;
inline constexpr std::size_t nearby_cards_fetched = 5;

using SharedCard = std::shared_ptr<const avrel::efb::AerodromeKnowledge>;

struct StoredCard {
  SharedCard card;
  std::uint64_t fetched_at = 0;
};

struct NearbySnapshot {
  avrel::efb::NearbyKnowledge knowledge;
  double lat = 0.0;
  double lon = 0.0;
  std::uint64_t fetched_at = 0;
};

// A time per identifier, each map under its own lock.
struct TimedSet {
  mutable std::mutex mutex;
  std::map<std::string, std::uint64_t> at;
};

struct KnowledgeStore {
  avrel::efb::client::SharedClient client;
  std::shared_ptr<settings::SettingsStore> settings;
  common::Clock* clock = nullptr;  // system_clock() when none
  // Where fetches run; without one no fetch starts (the caller is not on the
  // runtime).
  std::optional<asio::any_io_executor> executor;

  mutable std::mutex cards_mutex;
  std::map<std::string, StoredCard> cards;
  std::mutex in_flight_mutex;
  std::set<std::string> in_flight;
  TimedSet recent_failures;
  TimedSet unknown;
  mutable std::mutex nearby_mutex;
  std::optional<NearbySnapshot> nearby;
  std::atomic<std::uint64_t> last_nearby_attempt{0};
  std::atomic<bool> nearby_in_flight{false};
  mutable std::mutex plan_mutex;
  std::vector<std::string> plan_aerodromes;

  std::uint64_t now_s() const noexcept;
};

using SharedStore = std::shared_ptr<KnowledgeStore>;

SharedStore new_store(avrel::efb::client::SharedClient client, std::shared_ptr<settings::SettingsStore> settings,
                      std::optional<asio::any_io_executor> executor, common::Clock* clock = nullptr);

// Starts one card fetch unless the text is no aerodrome identifier, its card
// is fresh, it failed lately, the service knows nothing of it, no runtime is
// at hand or its fetch is already running.
void ensure_knowledge(const SharedStore& store, std::string_view text);
asio::awaitable<void> fetch_aerodrome_knowledge(std::string ident, SharedStore store, std::uint64_t started_at);
void apply_fetch_result(KnowledgeStore& store, const std::string& ident,
                        const std::expected<avrel::efb::Served<avrel::efb::AerodromeKnowledge>,
                                            avrel::efb::EfbError>& result,
                        std::uint64_t started_at);
void mark_unknown(KnowledgeStore& store, const std::string& ident, std::uint64_t at);
void forget_unknown(KnowledgeStore& store, std::string_view text);
bool within_window(const TimedSet& map, const std::string& ident, std::uint64_t now, std::uint64_t window_s);
asio::awaitable<void> fetch_nearby_knowledge(SharedStore store, double lat, double lon, std::uint64_t started_at);
// Replaces the plan aerodromes and ensures each.
void note_plan_aerodromes(const SharedStore& store, std::vector<std::string> idents);

struct Position {
  double lat = 0.0;
  double lon = 0.0;
};
// The instructor's tick: its aerodrome, the plan aerodromes and, when due,
// the surroundings. Nothing while the data source is "sim".
void refresh_on_tick(const SharedStore& store, const std::optional<std::string>& current_aerodrome,
                     const std::optional<Position>& position);

// Readers; each returns nothing while the data source is "sim".
// The source by which the aerodrome is not controlled; none when controlled
// or unknown.
std::optional<std::string> uncontrolled_source(const SharedStore& store, const std::vector<std::string>& codes);
struct AtisFrequencies {
  std::vector<std::uint32_t> from_cards;
  std::vector<std::uint32_t> from_reference;
};
AtisFrequencies atis_frequencies(const SharedStore& store, std::string_view ident);
std::vector<EfbFrequency> frequencies_for(const SharedStore& store, const std::vector<std::string>& codes);

}  // namespace avrel::core::efb_knowledge
