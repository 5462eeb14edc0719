#pragma once
// The transit room's own helpers: the handles taken strong for one call, and
// the task start on the state's executor.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <avrel/core/transit/transit.hpp>
#include <avrel/efb/transit_run.hpp>

namespace avrel::core::transit::detail {

std::shared_ptr<responder::AtcResponder> responder_of(efb::TransitState& s);
std::shared_ptr<TransitInstructor> instructor_of(efb::TransitState& s);
std::shared_ptr<LiveSide> live_of(efb::TransitState& s);
std::shared_ptr<TurnContext> radio_of(efb::TransitState& s);
std::optional<asio::any_io_executor> executor_of(efb::TransitState& s);
void spawn_on(efb::TransitState& s, asio::awaitable<void> task);

inline std::string_view emergency_name(::avrel::efb::EmergencyKind kind) noexcept {
  using T = ::avrel::efb::EnumTable<::avrel::efb::EmergencyKind>;
  const auto i = static_cast<std::size_t>(kind);
  return i < T::names.size() ? T::names[i] : std::string_view("unknown");
}

std::string schedule_text(const scenarios::EmergencySchedule& schedule);

// The callsign and station the tower addresses; none without a callsign.
std::optional<atc::common::TransitCallContext> call_context(responder::AtcResponder& responder);

}  // namespace avrel::core::transit::detail
