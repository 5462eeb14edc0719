/*
 * Caches what the EFB knows about aerodromes and answers questions on control status and
 * frequencies from memory. Lookups do not wait for the network: they start a background fetch
 * where one is needed and answer from what is already held, so a first question may come back
 * empty and a later one succeed. Two sources feed the answers, full cards stored per identifier
 * and one snapshot of the area around the aeroplane. Each shared part has its own mutex, held for
 * short blocks and released before a coroutine suspends.
 */
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "avrel/common/log.hpp"
#include "avrel/core/efb/efb_knowledge_store.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/link/runtime.hpp"
#include "avrel/efb/aerodrome_model.hpp"
#include "avrel/efb/answers.hpp"
#include "avrel/efb/answers_rules.hpp"
#include "avrel/navdata/geodesy.hpp"

namespace avrel::core::efb_knowledge {

namespace logging = avrel::common::logging;
namespace model = avrel::efb::model;
using avrel::efb::AerodromeKnowledge;
using avrel::efb::EfbError;
using avrel::efb::EfbErrorKind;

namespace {

constexpr std::string_view STORE_TARGET = "AvrelCore::efb_knowledge";

// A timestamp later than now counts as age 0. With now = 100 and then = 130, plain unsigned
// subtraction would wrap to a huge age and make fresh data look stale.
std::uint64_t store_age_s(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

bool store_data_enabled(const KnowledgeStore& store) {
  return store.settings == nullptr || core::efb::efb_data_enabled(*store.settings);
}

void store_record_time(TimedSet& set, const std::string& ident, std::uint64_t at) {
  std::lock_guard lock(set.mutex);
  set.at[ident] = at;
}

bool store_code_is_blank(std::string_view code) { return identifier_form(code).empty(); }

// Touches ASCII letters only, so the result does not depend on the locale.
std::string store_ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A blank code is turned away first, since it would otherwise equal an empty identifier.
bool store_ident_or_icao(std::string_view code, const std::string& ident, const std::optional<std::string>& icao) {
  const std::string wanted = identifier_form(code);
  if (wanted.empty()) return false;
  return wanted == store_ascii_upper(ident) || (icao && wanted == store_ascii_upper(*icao));
}

bool store_any_code_matches(const AerodromeKnowledge& card, const std::vector<std::string>& codes) {
  for (const auto& code : codes) {
    if (model::knowledge_matches_code(card, code)) return true;
  }
  return false;
}

// Requests the first non-blank code and stops, so one lookup with several codes starts at most one
// fetch.
void store_ensure_first_code(const SharedStore& store, const std::vector<std::string>& codes) {
  for (const auto& code : codes) {
    if (!store_code_is_blank(code)) {
      ensure_knowledge(store, code);
      return;
    }
  }
}

// The ATIS of a card and of its reference block, each list in its order.
void store_collect_atis(const avrel::efb::CardBlock* card, const avrel::efb::ReferenceBlock* reference,
                        AtisFrequencies& out) {
  // Frequency text that does not convert to kHz is dropped rather than reported.
  if (card != nullptr && card->record.frequencies.atis) {
    if (auto khz = model::frequency_text_to_khz(*card->record.frequencies.atis)) out.from_cards.push_back(*khz);
  }
  if (reference != nullptr) {
    for (const auto& f : reference->frequencies) {
      if (identifier_form(f.type) != "ATIS") continue;
      if (auto khz = model::frequency_text_to_khz(f.mhz)) out.from_reference.push_back(*khz);
    }
  }
}

// Turns a missing client into an error value, so callers handle it like a failed request. The
// client is held by reference while suspended; the fetch coroutines guarantee its lifetime by
// owning the store.
template <class Rule>
asio::awaitable<std::expected<typename Rule::type, EfbError>> store_read(
    const avrel::efb::client::SharedClient& client, std::string path, avrel::efb::client::QueryPairs query = {}) {
  if (!client) co_return std::unexpected(EfbError::client_not_built("no EFB client"));
  auto read = avrel::efb::get_record<Rule>(*client, std::move(path), std::move(query));
  co_return co_await std::move(read);
}

}  // namespace

std::uint64_t KnowledgeStore::now_s() const noexcept {
  const common::Clock& c = clock != nullptr ? *clock : common::system_clock();
  return c.unix_ms() / 1000;
}

// The clock is borrowed and must outlive the store; null selects the system clock.
SharedStore new_store(avrel::efb::client::SharedClient client, std::shared_ptr<settings::SettingsStore> settings,
                      std::optional<asio::any_io_executor> executor, common::Clock* clock) {
  auto store = std::make_shared<KnowledgeStore>();
  store->client = std::move(client);
  store->settings = std::move(settings);
  store->executor = std::move(executor);
  store->clock = clock;
  return store;
}

// The limit is exclusive: with a window of 60 s, an age of 59 is inside and 60 is outside. An
// identifier without an entry is outside.
bool within_window(const TimedSet& map, const std::string& ident, std::uint64_t now, std::uint64_t window_s) {
  std::lock_guard lock(map.mutex);
  const auto it = map.at.find(ident);
  return it != map.at.end() && store_age_s(now, it->second) < window_s;
}

// Starts a fetch unless one of the gates stops it: a malformed identifier, a card still fresh, a
// recent failure, a recent "unknown" answer, or a fetch already running. These gates are what make
// it affordable to call on every tick and lookup.
void ensure_knowledge(const SharedStore& store, std::string_view text) {
  if (!store) return;
  const std::string ident = identifier_form(text);
  if (!is_aerodrome_identifier(ident)) return;
  const std::uint64_t now = store->now_s();
  {
    std::lock_guard lock(store->cards_mutex);
    const auto it = store->cards.find(ident);
    if (it != store->cards.end() && store_age_s(now, it->second.fetched_at) < card_fresh_s) return;
  }
  if (within_window(store->recent_failures, ident, now, failure_window_s)) return;
  if (within_window(store->unknown, ident, now, unknown_window_s)) return;
  // Checked before the in-flight entry is made; otherwise the identifier would stay marked with no
  // fetch to remove it, and would not be requested again.
  if (!store->executor) return;
  {
    std::lock_guard lock(store->in_flight_mutex);
    // Test and mark happen in one step under the lock, so two simultaneous callers cannot both
    // start a fetch.
    if (!store->in_flight.insert(ident).second) return;
  }
  runtime::spawn(*store->executor, fetch_aerodrome_knowledge(ident, store, now));
}

// Owns its arguments, because the caller has usually returned by the time it runs. Every path
// reaches apply_fetch_result, including a bad identifier and a missing client.
asio::awaitable<void> fetch_aerodrome_knowledge(std::string ident_text, SharedStore store, std::uint64_t started_at) {
  const std::string ident = identifier_form(ident_text);
  std::expected<avrel::efb::Served<AerodromeKnowledge>, EfbError> served;
  if (!is_aerodrome_identifier(ident)) {
    served = std::unexpected(EfbError::request_refused("\"" + ident + "\" is not an aerodrome identifier"));
  } else {
    auto read = store_read<avrel::efb::KnowledgeRule>(store->client, "/v1/aerodrome-knowledge/" + ident);
    auto card = co_await std::move(read);
    if (store->client) {
      served = avrel::efb::with_cache_fallback<avrel::efb::KnowledgeCardRule>(
          store->client->cache(), avrel::efb::cache::knowledge_key(ident), std::move(card), started_at);
    } else {
      // Without a client store_read returned an error, so error() is valid here.
      served = std::unexpected(std::move(card.error()));
    }
  }
  // The outcome is recorded before the in-flight mark goes. In the reverse order, a caller in
  // between would find neither a card nor a failure and start a second fetch.
  apply_fetch_result(*store, ident, served, started_at);
  std::lock_guard lock(store->in_flight_mutex);
  // The text as passed in may differ from its normalised form, so both are erased.
  store->in_flight.erase(ident_text);
  store->in_flight.erase(ident);
}

// Sorts an outcome into card, unknown or recent failure. Times are those of the start of the
// fetch, so the waiting windows run from there. Neither a failure nor an unknown answer removes a
// card stored earlier.
void apply_fetch_result(KnowledgeStore& store, const std::string& ident,
                        const std::expected<avrel::efb::Served<AerodromeKnowledge>, EfbError>& result,
                        std::uint64_t started_at) {
  if (!result) {
    if (result.error().kind == EfbErrorKind::NotFound) {
      mark_unknown(store, ident, started_at);
      return;
    }
    logging::info(STORE_TARGET, "no aerodrome knowledge from the Orvane EFB",
                  {{"channel", "net"}, {"aerodrome", ident}, {"error", avrel::efb::describe_error(result.error())}});
    store_record_time(store.recent_failures, ident, started_at);
    return;
  }
  const AerodromeKnowledge& card = result->value;
  if (card.known == false) {
    mark_unknown(store, ident, started_at);
    return;
  }
  // A card from the disk cache stands in only until the service is asked again.
  if (result->from_cache) store_record_time(store.recent_failures, ident, started_at);
  logging::info(STORE_TARGET, "aerodrome knowledge read from the Orvane EFB",
                {{"channel", "net"},
                 {"aerodrome", ident},
                 {"card", card.card.has_value()},
                 {"madhel", card.madhel.status},
                 {"notams", card.notams.status},
                 {"notams_in_force", card.notams.total}});
  auto shared = std::make_shared<const AerodromeKnowledge>(card);
  std::lock_guard lock(store.cards_mutex);
  // Replaces the pointer, not the card behind it, so a reader that copied the old pointer can go
  // on using it.
  store.cards[ident] = StoredCard{std::move(shared), result->fetched_at};
}

void mark_unknown(KnowledgeStore& store, const std::string& ident, std::uint64_t at) {
  logging::debug(STORE_TARGET, "the EFB knows nothing about it", {{"channel", "net"}, {"aerodrome", ident}});
  store_record_time(store.unknown, ident, at);
}

// Lifts the block that mark_unknown sets, for use when newer evidence shows that the EFB does hold
// something.
void forget_unknown(KnowledgeStore& store, std::string_view text) {
  const std::string ident = identifier_form(text);
  std::lock_guard lock(store.unknown.mutex);
  store.unknown.at.erase(ident);
}

// Asks for the aerodromes around a position, keeps the answer as the new snapshot, and then
// requests full cards for a limited number of them. On failure the old snapshot stays.
asio::awaitable<void> fetch_nearby_knowledge(SharedStore store, double lat, double lon, std::uint64_t started_at) {
  std::expected<avrel::efb::NearbyKnowledge, EfbError> answer;
  const double radius = nearby_radius_nm;
  // The finite test comes first because NaN compares false with every limit and would slip through
  // the range checks.
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0 ||
      radius <= 0.0 || radius > 100.0) {
    answer = std::unexpected(EfbError::request_refused("a position or radius out of range"));
  } else {
    // Coordinates go out with two decimals, so -34.5592 is sent as -34.56; the snapshot below
    // keeps the unrounded position for measuring later movement.
    avrel::efb::client::QueryPairs query{{"lat", fmt::format("{:.2f}", lat)},
                                         {"lon", fmt::format("{:.2f}", lon)},
                                         {"radiusNm", fmt::format("{}", radius)},
                                         {"limit", fmt::format("{}", nearby_limit)}};
    auto read = store_read<avrel::efb::NearbyRule>(store->client, "/v1/aerodrome-knowledge", std::move(query));
    answer = co_await std::move(read);
  }
  if (answer) {
    logging::info(STORE_TARGET, "what the Orvane EFB knows around the aeroplane",
                  {{"channel", "net"},
                   {"aerodromes", answer->aerodromes.size()},
                   {"tma_frequencies", answer->area_frequencies.size()}});
    // Collected now because the answer is moved into the snapshot below.
    std::vector<std::string> with_card;
    for (const auto& a : answer->aerodromes) {
      if (with_card.size() == nearby_cards_fetched) break;
      if (a.card) with_card.push_back(a.ident);
    }
    {
      std::lock_guard lock(store->nearby_mutex);
      store->nearby = NearbySnapshot{std::move(*answer), lat, lon, started_at};
    }
    for (const auto& ident : with_card) {
      // Without this, an earlier "unknown" entry still inside its window would make
      // ensure_knowledge return without fetching.
      forget_unknown(*store, ident);
      ensure_knowledge(store, ident);
    }
  } else {
    logging::info(STORE_TARGET, "nothing from the Orvane EFB around the aeroplane",
                  {{"channel", "net"}, {"error", avrel::efb::describe_error(answer.error())}});
  }
  // Cleared last, once the snapshot is in place, so a tick cannot start another request on the
  // strength of the old one.
  store->nearby_in_flight.store(false);
}

// Replaces the previous plan list rather than adding to it; refresh_on_tick keeps requesting these
// identifiers afterwards.
void note_plan_aerodromes(const SharedStore& store, std::vector<std::string> idents) {
  if (!store) return;
  {
    std::lock_guard lock(store->plan_mutex);
    store->plan_aerodromes = idents;
  }
  for (const auto& ident : idents) ensure_knowledge(store, ident);
}

// Refreshes the current aerodrome, the planned ones and, if a position is known, the surroundings.
void refresh_on_tick(const SharedStore& store, const std::optional<std::string>& current_aerodrome,
                     const std::optional<Position>& position) {
  if (!store || !store_data_enabled(*store)) return;
  if (current_aerodrome) ensure_knowledge(store, *current_aerodrome);
  std::vector<std::string> plans;
  {
    std::lock_guard lock(store->plan_mutex);
    // Copied so that the plan lock is not held while fetches are started.
    plans = store->plan_aerodromes;
  }
  for (const auto& ident : plans) ensure_knowledge(store, ident);
  if (!position) return;
  const std::uint64_t now = store->now_s();
  bool due = false;
  {
    std::lock_guard lock(store->nearby_mutex);
    // A new snapshot is due when there is none, when the aeroplane has moved more than
    // nearby_move_nm from where the last was taken, or when that one is too old.
    due = !store->nearby ||
          avrel::navdata::distance_nm(store->nearby->lat, store->nearby->lon, position->lat, position->lon) >
              nearby_move_nm ||
          store_age_s(now, store->nearby->fetched_at) >= nearby_stale_s;
  }
  if (!due) return;
  // Counts from the last start, successful or not, which spaces out retries while the snapshot
  // stays due after failures.
  if (store_age_s(now, store->last_nearby_attempt.load()) < nearby_attempt_gap_s) return;
  if (!store->executor) return;
  if (store->nearby_in_flight.exchange(true)) return;
  store->last_nearby_attempt.store(now);
  runtime::spawn(*store->executor, fetch_nearby_knowledge(store, position->lat, position->lon, now));
}

// Names the source that classes the aerodrome as uncontrolled. An empty result covers a controlled
// field, a missing classification and a card not yet loaded, so it must not be read as
// "controlled".
std::optional<std::string> uncontrolled_source(const SharedStore& store, const std::vector<std::string>& codes) {
  if (!store || !store_data_enabled(*store)) return std::nullopt;
  store_ensure_first_code(store, codes);
  SharedCard card;
  {
    std::lock_guard lock(store->cards_mutex);
    for (const auto& [ident, stored] : store->cards) {
      if (store_any_code_matches(*stored.card, codes)) {
        // Copying the pointer keeps the card alive after the lock is released, so the
        // classification below runs unlocked.
        card = stored.card;
        break;
      }
    }
  }
  if (!card) return std::nullopt;
  const auto classes = model::aerodrome_use_and_control(*card);
  if (!classes.controlled || classes.controlled->first) return std::nullopt;
  const auto& source = classes.controlled->second;
  if (std::holds_alternative<model::FromCard>(source)) return std::string("the pilot's own Orvane EFB card");
  if (std::holds_alternative<model::FromMadhel>(source)) {
    return std::string("ANAC's MADHEL page, read through the pilot's Orvane EFB");
  }
  // Throws if the variant holds anything else, so a further kind of source needs its own branch
  // above.
  const auto& reference = std::get<model::FromReference>(source);
  std::string text = reference.classification_source.value_or("the reference classification");
  text += " as held by the pilot's Orvane EFB";
  if (reference.classification_as_of) text += " (as of " + *reference.classification_as_of + ")";
  return text;
}

// Gathers from every matching card and snapshot entry. Repeats are not filtered, so a frequency
// held in both places appears twice.
AtisFrequencies atis_frequencies(const SharedStore& store, std::string_view ident_text) {
  AtisFrequencies out;
  if (!store || !store_data_enabled(*store)) return out;
  ensure_knowledge(store, ident_text);
  const std::string ident = identifier_form(ident_text);
  {
    std::lock_guard lock(store->cards_mutex);
    for (const auto& [key, stored] : store->cards) {
      const auto& card = *stored.card;
      if (!ident_matches(ident, card.ident, card.icao)) continue;
      store_collect_atis(card.card ? &*card.card : nullptr, card.reference ? &*card.reference : nullptr, out);
    }
  }
  std::lock_guard lock(store->nearby_mutex);
  if (store->nearby) {
    for (const auto& a : store->nearby->knowledge.aerodromes) {
      if (!ident_matches(ident, a.ident, a.icao)) continue;
      store_collect_atis(a.card ? &*a.card : nullptr, a.reference ? &*a.reference : nullptr, out);
    }
  }
  return out;
}

// Prefers the stored card and falls back to the snapshot when that card is absent or lists no
// frequencies. In the snapshot the first matching aerodrome decides, even if its list is empty.
std::vector<EfbFrequency> frequencies_for(const SharedStore& store, const std::vector<std::string>& codes) {
  if (!store || !store_data_enabled(*store)) return {};
  store_ensure_first_code(store, codes);
  {
    std::lock_guard lock(store->cards_mutex);
    for (const auto& [key, stored] : store->cards) {
      const auto& card = *stored.card;
      if (!store_any_code_matches(card, codes)) continue;
      auto list = frequency_list(card.card ? &card.card->record : nullptr, card.reference ? &*card.reference : nullptr);
      if (!list.empty()) return list;
      // Only the first matching card is consulted; an empty list there leads to the snapshot, not
      // to another card.
      break;
    }
  }
  std::lock_guard lock(store->nearby_mutex);
  if (!store->nearby) return {};
  for (const auto& a : store->nearby->knowledge.aerodromes) {
    for (const auto& code : codes) {
      if (store_ident_or_icao(code, a.ident, a.icao)) {
        return frequency_list(a.card ? &a.card->record : nullptr, a.reference ? &*a.reference : nullptr);
      }
    }
  }
  return {};
}

}  // namespace avrel::core::efb_knowledge
