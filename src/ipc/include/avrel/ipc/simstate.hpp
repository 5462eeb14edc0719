#pragma once
// Placeholder until the snapshot records land.
#include <avrel/ipc/records.hpp>
namespace avrel::ipc {
struct SimState {
  std::uint64_t tick{};
};
std::expected<SimState, std::string> deserialize_sim_state(ValueRef v);
}  // namespace avrel::ipc
