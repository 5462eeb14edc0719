#pragma once
// Radio ownership: the sim/atc overrides saved once and restored exactly, the
// network ATC clients that make the plug-in stand down, and the three
// push-to-talk commands.

#include <avrel/plugin/simdata.hpp>

#include <array>
#include <cstdint>

namespace avrel::plugin {

enum class PttChannel : std::uint8_t { com1 = 0, com2 = 1, interphone = 2 };
const char* ptt_channel_name(PttChannel channel);

}  // namespace avrel::plugin

namespace avrel::plugin::radio_owner {

struct RadioOwner {
  const simdata::SimSampler* sampler = nullptr;
  bool engaged = false;
  bool saved = false;
  // atis_enabled, com1 rx, com1 tx, com2 rx, com2 tx
  std::array<std::int32_t, 5> saved_values{};
};

enum class Ownership : std::uint8_t { none = 0, present = 1, active = 2 };
const char* ownership_name(Ownership state);

struct NetworkClientWatch {
  int client = -1;  // row of the client table
  void* connection = nullptr;
  Ownership state = Ownership::none;
};

using PttSink = void (*)(PttChannel channel, bool pressed, std::uint32_t held_ms);

struct PttCommands;
struct HandlerRef {
  PttCommands* commands = nullptr;
  PttChannel channel = PttChannel::com1;
};

struct PttCommands {
  PttSink sink = nullptr;
  bool registered = false;
  bool conflict = false;
  std::array<void*, 3> handles{};
  std::array<HandlerRef, 3> refs{};
  std::array<bool, 3> held{};
  std::array<std::int64_t, 3> pressed_at_ns{};
  PttChannel last_channel = PttChannel::com1;
  std::uint64_t presses = 0;
  std::uint64_t refused = 0;
};

void attach_sampler(RadioOwner& owner, const simdata::SimSampler& sampler);
bool engage_overrides(RadioOwner& owner);
void release_overrides(RadioOwner& owner);
void set_tx_override(RadioOwner& owner, PttChannel channel, bool on);
void set_rx_override(RadioOwner& owner, PttChannel channel, bool on);

Ownership detect_network_clients(NetworkClientWatch& watch);
Ownership poll_network_client(NetworkClientWatch& watch);
const char* client_name(const NetworkClientWatch& watch);

void register_ptt_commands(PttCommands& commands, PttSink sink);
void unregister_ptt_commands(PttCommands& commands);
int ptt_command_handler(void* command, int phase, void* ref);
void handle_ptt(PttCommands& commands, PttChannel channel, bool pressed);
void set_conflict(PttCommands& commands, bool conflict);
bool any_ptt_held(const PttCommands& commands);

}  // namespace avrel::plugin::radio_owner
