#pragma once
// A callout's slot read back as a number, for the statistics that fold in
// the values the checks announced.

#include <optional>
#include <string_view>

#include <avrel/copilot/knowledge.hpp>

namespace avrel::copilot::coach {

// The slot's whole text as a finite decimal number; none when absent or not one.
std::optional<double> slot_number(const SlotMap& slots, std::string_view name) noexcept;

}  // namespace avrel::copilot::coach
