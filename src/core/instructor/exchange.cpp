// The exchange the instructor keeps while it holds COM1 for the pilot: who
// may still work for it, how many transmissions one intercom request may
// cost, its end, and the offer and the one clarification beside it.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/state.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;

namespace {

// Both switches must agree: the instructor itself on, and its radio setting exactly "on". Missing
// settings count as off.
bool delegated_calls_allowed(const InstructorState& state) {
  if (!is_on(state)) return false;
  return state.settings && settings::get_value(*state.settings, SettingKey::instructor_radio) == "on";
}

// An activity stamped ahead of now cannot be aged: it counts as fresh.
bool exchange_stale(const DelegatedExchange& exchange, common::Instant now) {
  // The order test comes first so that a future stamp never reaches the subtraction. With the 300
  // s limit, activity at 100 s is fresh at 399 s and stale at 400 s.
  return exchange.last_activity <= now && now - exchange.last_activity >= EXCHANGE_IDLE_LIMIT;
}

}  // namespace

bool exchange_is_ours(InstructorState& state, std::uint64_t id) {
  // Permission and time are taken before the exchange is locked, so the settings are not read
  // under that lock.
  const bool allowed = delegated_calls_allowed(state);
  const auto now = state.clock.now();
  bool ours = false;
  const bool read = state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange) return;
    const bool stale = exchange_stale(*exchange, now);
    ours = exchange->id == id && !stale;
    // Asking also cleans up: a stale exchange, or one no longer permitted, is dropped whatever its
    // id. A fresh one under another id is left alone, since it belongs to other work.
    if (!allowed || stale) exchange.reset();
  });
  return read && allowed && ours;
}

bool count_exchange_turn(InstructorState& state, std::uint64_t id, common::Instant asked_at) {
  bool dropped = false;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    // With no exchange or another id nothing is counted and the result is true; whether the work
    // may go on is for exchange_is_ours to say.
    if (!exchange || exchange->id != id) return;
    // Held at 255, because one more step would wrap the 8-bit count to 0.
    if (exchange->turns < 255) ++exchange->turns;
    // With MAX_TURNS at 4, turns one to four pass and the fifth ends the exchange.
    if (exchange->turns > MAX_TURNS) {
      exchange.reset();
      dropped = true;
    }
  });
  if (!dropped) return true;
  logging::warn(LOG_TARGET, "the instructor's exchange went on too long — the radio goes back to the pilot",
                {{"channel", "atc"}});
  // Spoken after the callback has returned, so the exchange is not locked during speech.
  say_delegated(state, "delegated-handed-back", {}, asked_at);
  return false;
}

void end_exchange(InstructorState& state) {
  bool ended = false;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    ended = exchange.has_value();
    exchange.reset();
  });
  if (ended) logging::info(LOG_TARGET, "the pilot keyed COM1 — the instructor's exchange ends", {{"channel", "atc"}});
}

std::optional<PendingOffer> take_pending_offer(InstructorState& state, common::Instant moment) {
  std::optional<PendingOffer> taken;
  (void)state.delegated.offer.with([&](std::optional<PendingOffer>& offer) { taken = std::exchange(offer, std::nullopt); });
  // The offer has already been removed, so a late answer uses it up too. The deadline itself is
  // too late: with a deadline of 70 s, 69 s is in time and 70 s is not.
  if (taken && !(moment < taken->deadline)) return std::nullopt;
  return taken;
}

bool clarification_spent(InstructorState& state, common::Instant asked_at) {
  // Reads and clears the flag in one atomic step, so of two callers only one gives up, and a later
  // request starts with its clarification unspent.
  if (!state.delegated.clarifying.exchange(false)) return false;
  logging::info(LOG_TARGET, "the one clarification was spent — saying what to ask instead of asking again",
                {{"channel", "atc"}});
  if (state.recorder) {
    avrel::session::record::write_record(
        *state.recorder, avrel::session::Instructor{state.clock.unix_ms(), "radio-give-up", std::string(), std::string()});
  }
  say_delegated(state, "delegated-give-up", {}, asked_at);
  return true;
}

std::optional<std::uint64_t> open_or_refresh_exchange(InstructorState& state, DelegatedKind kind) {
  const auto now = state.clock.now();
  std::optional<std::uint64_t> id;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    // A stale exchange is replaced, not revived: the new id makes exchange_is_ours refuse work
    // that still holds the old one. Refreshing keeps the id and the turn count.
    if (!exchange || exchange_stale(*exchange, now)) {
      DelegatedExchange fresh;
      fresh.id = state.delegated.next_exchange_id.fetch_add(1);
      exchange = std::move(fresh);
    }
    // Only a say-again keeps the repeat count; any other call starts it afresh.
    if (kind != DelegatedKind::SayAgain) exchange->say_again_repeats = 0;
    exchange->last_activity = now;
    id = exchange->id;
  });
  return id;
}

}  // namespace avrel::core::instructor
