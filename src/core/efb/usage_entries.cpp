/*
 * Turns a snapshot of usage rows into entries by copying each row's fields, then lets the caller's
 * selector decide which ones are returned.
 */
#include "avrel/core/efb/usage_entries.hpp"

namespace avrel::core {

avrel::efb::session::AiUsage to_ai_usage(const usage::UsageRow& slot) {
  avrel::efb::session::AiUsage entry;
  entry.provider = slot.provider;
  entry.model = slot.model;
  entry.kind = std::string(usage::kind_name(slot.kind));
  entry.requests = slot.counters.requests;
  entry.input_tokens = slot.counters.input_tokens;
  entry.output_tokens = slot.counters.output_tokens;
  entry.cached_input_tokens = slot.counters.cached_input_tokens;
  entry.audio_ms = slot.counters.audio_ms;
  entry.characters = slot.counters.characters;
  return entry;
}

std::vector<avrel::efb::session::AiUsage> ai_usage_entries(std::span<const usage::UsageRow> snapshot, const UsageSelector& select) {
  std::vector<avrel::efb::session::AiUsage> kept;
  // Calling an empty std::function would throw, so no selector means no entries.
  if (!select) return kept;
  for (const usage::UsageRow& slot : snapshot) {
    // The selector owns its copy and may alter it; the snapshot stays untouched.
    if (auto entry = select(to_ai_usage(slot))) kept.push_back(std::move(*entry));
  }
  return kept;
}

}  // namespace avrel::core
