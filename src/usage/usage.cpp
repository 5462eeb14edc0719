/*
 * Counts usage per kind, provider and model in a fixed array that recorders on several threads
 * share without a lock. A recorder walks the slots from the front until it finds its key or claims
 * a free slot for it, then adds its amounts to that slot's counters. The slot state orders this:
 * the release store of the keyed state publishes the key fields, and both recorders and snapshot()
 * read them after an acquire load has seen that state.
 */
#include "avrel/usage/usage.hpp"

#include <functional>
#include <new>
#include <thread>

namespace avrel::usage {
namespace {

constexpr std::uint8_t slot_free = 0;
constexpr std::uint8_t slot_keying = 1;
constexpr std::uint8_t slot_keyed = 2;

std::size_t key_hash(UsageKind kind, std::string_view provider, std::string_view model) noexcept {
  // Each name's hash mixed with the kind; equal keys give equal hashes.
  std::size_t h = std::hash<std::string_view>{}(provider);
  // The shifts make the order of the names count, so provider "a" with model "b" normally hashes
  // differently from "b" with "a". A collision costs no more than the full comparison in record().
  h ^= std::hash<std::string_view>{}(model) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ static_cast<std::size_t>(kind);
}

}  // namespace

void UsageTable::record(UsageKind kind, std::string_view provider, std::string_view model,
                        const UsageCounters& amounts) noexcept {
  const std::array<std::uint64_t, 6> add{amounts.requests,           amounts.input_tokens,
                                         amounts.output_tokens,      amounts.cached_input_tokens,
                                         amounts.audio_ms,           amounts.characters};
  const std::size_t hash = key_hash(kind, provider, model);
  for (Slot& slot : slots_) {
    std::uint8_t state = slot.state.load(std::memory_order_acquire);
    if (state == slot_free) {
      std::uint8_t expected = slot_free;
      // The exchange lets one recorder win a free slot; a loser finds the state that beat it in
      // expected and goes on from there.
      if (slot.state.compare_exchange_strong(expected, slot_keying, std::memory_order_acquire)) {
        try {
          slot.hash = hash;
          slot.kind = kind;
          slot.provider.assign(provider);
          slot.model.assign(model);
        } catch (const std::bad_alloc&) {
          // Leave the slot free for someone else; this record counts as dropped.
          slot.provider.clear();
          slot.model.clear();
          slot.state.store(slot_free, std::memory_order_release);
          break;
        }
        slot.state.store(slot_keyed, std::memory_order_release);
        state = slot_keyed;
      } else {
        state = expected;
      }
    }
    // Another recorder is setting this slot's key: it only copies two names.
    while (state != slot_keyed) {
      // The slot turns free again when its recorder ran out of memory. Nobody may claim it
      // afterwards, so the scan moves on instead of waiting.
      if (state == slot_free) break;
      std::this_thread::yield();
      state = slot.state.load(std::memory_order_acquire);
    }
    if (state != slot_keyed) continue;
    if (slot.hash != hash || slot.kind != kind || slot.provider != provider || slot.model != model) continue;
    // Each addition is atomic by itself, but the six are not one step: a snapshot taken meanwhile
    // can show the request without its tokens.
    for (std::size_t i = 0; i < add.size(); ++i) {
      slot.counters[i].fetch_add(add[i], std::memory_order_relaxed);
    }
    return;
  }
  // A lost record of 3 requests adds 3, one of 0 requests adds 1, so that it still shows.
  overflow_.fetch_add(amounts.requests == 0 ? 1 : amounts.requests, std::memory_order_relaxed);
}

std::vector<UsageRow> UsageTable::snapshot() const {
  std::vector<UsageRow> rows;
  for (const Slot& slot : slots_) {
    if (slot.state.load(std::memory_order_acquire) != slot_keyed) continue;
    UsageRow row;
    row.kind = slot.kind;
    row.provider = slot.provider;
    row.model = slot.model;
    row.counters.requests = slot.counters[0].load(std::memory_order_relaxed);
    row.counters.input_tokens = slot.counters[1].load(std::memory_order_relaxed);
    row.counters.output_tokens = slot.counters[2].load(std::memory_order_relaxed);
    row.counters.cached_input_tokens = slot.counters[3].load(std::memory_order_relaxed);
    row.counters.audio_ms = slot.counters[4].load(std::memory_order_relaxed);
    row.counters.characters = slot.counters[5].load(std::memory_order_relaxed);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::uint64_t UsageTable::dropped() const noexcept { return overflow_.load(std::memory_order_relaxed); }

namespace {
UsageTable& process_table() noexcept {
  // Built once on the first call, even when several threads arrive together.
  static UsageTable table;
  return table;
}
}  // namespace

void record(UsageKind kind, std::string_view provider, std::string_view model,
            const UsageCounters& amounts) noexcept {
  process_table().record(kind, provider, model, amounts);
}
std::vector<UsageRow> snapshot() { return process_table().snapshot(); }
std::uint64_t dropped() noexcept { return process_table().dropped(); }

std::string_view kind_name(UsageKind kind) noexcept {
  switch (kind) {
    case UsageKind::llm: return "llm";
    case UsageKind::stt: return "stt";
    case UsageKind::tts: return "tts";
    case UsageKind::search: return "search";
  }
  // Reached by a value outside the enumerators, for example one cast from 9.
  return "llm";
}

}  // namespace avrel::usage
