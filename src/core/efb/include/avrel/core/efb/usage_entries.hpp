#pragma once
// The usage table read as the instructor's AI usage entries: one entry per
// occupied slot, in slot order, each kept or dropped by the caller's selector.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <avrel/efb/session_stats.hpp>
#include <avrel/usage/usage.hpp>

namespace avrel::core {

// Provider and model as the slot holds them, the kind's name, the six
// counters in order. Never fails.
avrel::efb::session::AiUsage to_ai_usage(const usage::UsageRow& slot);

// Keeps an entry (possibly adjusted) or drops it (none).
using UsageSelector = std::function<std::optional<avrel::efb::session::AiUsage>(avrel::efb::session::AiUsage)>;

std::vector<avrel::efb::session::AiUsage> ai_usage_entries(std::span<const usage::UsageRow> snapshot, const UsageSelector& select);

}  // namespace avrel::core
