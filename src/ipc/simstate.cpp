#include <avrel/ipc/simstate.hpp>
namespace avrel::ipc {
std::expected<SimState, std::string> deserialize_sim_state(ValueRef v) {
  static const auto def = record<SimState>("struct SimState", field("tick", &SimState::tick));
  SimState s;
  if (auto r = def.read(v, s); !r) return std::unexpected(r.error());
  return s;
}
}  // namespace avrel::ipc
