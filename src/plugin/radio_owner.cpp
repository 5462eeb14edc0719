/*
 * Takes the simulator's ATC radio datarefs over and gives them back, watches for other radio
 * clients, and turns three X-Plane commands into push-to-talk events. Each job keeps its state in
 * a struct the caller owns: RadioOwner, NetworkClientWatch and PttCommands. For the datarefs the
 * order is attach_sampler, engage_overrides, the set_ functions, then release_overrides. A key
 * press runs from ptt_command_handler through handle_ptt to the sink, and each accepted press is
 * matched by one release, even if a conflict or unregistering cuts it short. The caller passes the
 * conflict in through set_conflict.
 */
#include <avrel/plugin/radio_owner.hpp>

#include <avrel/plugin/host.hpp>

#include "xplm/xplm.hpp"

#include <algorithm>

namespace avrel::plugin {

const char* ptt_channel_name(PttChannel channel) {
  switch (channel) {
    case PttChannel::com2: return "com2";
    case PttChannel::interphone: return "interphone";
    default: return "com1";
  }
}

}  // namespace avrel::plugin

namespace avrel::plugin::radio_owner {
namespace {

using simdata::AtcRef;

// The position here is also the index into saved_values, and the log line in engage_overrides
// relies on it, so reordering means changing that line as well.
constexpr AtcRef SAVED_ORDER[5] = {AtcRef::atis_enabled, AtcRef::com1_rx, AtcRef::com1_tx, AtcRef::com2_rx,
                                   AtcRef::com2_tx};

struct ClientRow {
  const char* name;
  const char* signature;
  const char* connection_dataref;  // nullptr: it publishes none
};
// Order is priority: detect_network_clients stops at the first enabled match and stores its row
// number in watch.client.
constexpr ClientRow CLIENTS[] = {
    {"xPilot", "org.vatsim.xpilot", "xpilot/login/status"},
    {"PilotEdge", "com.pilotedge.plugin.xplane", "pilotedge/status/connected"},
    {"swift (xswiftbus)", "org.swift-project.xswiftbus", nullptr},
    {"XSquawkBox", "vatsim.protodev.clients.xsquawkbox", nullptr},
};

struct CommandRow {
  const char* name;
  const char* description;
};
// The row number is cast straight to PttChannel, so the rows must follow that enum's order.
constexpr CommandRow COMMANDS[3] = {
    {"avrelatc/ptt", "Avrel ATC: push-to-talk on COM1"},
    {"avrelatc/ptt_com2", "Avrel ATC: push-to-talk on COM2"},
    {"avrelatc/interphone", "Avrel ATC: talk to the virtual instructor (intercom)"},
};

void* atc(const RadioOwner& owner, AtcRef which) {
  return owner.sampler != nullptr ? simdata::atc_handle(*owner.sampler, which) : nullptr;
}

void write_if(void* ref, int value) {
  if (ref != nullptr) {
    XPLMSetDatai(ref, value);
  }
}

// Ends a press that is held; callers check held first. The flag is cleared before the sink runs,
// so any_ptt_held no longer counts this channel when the sink asks.
void release_channel(PttCommands& c, std::size_t i) {
  c.held[i] = false;
  const std::int64_t elapsed = host::now_ns() - c.pressed_at_ns[i];
  // Whole milliseconds, rounded down: 1,500,000,000 ns gives 1500 and 999,999 ns gives 0. A clock
  // that stepped back also gives 0, and very long presses stop at the 32-bit maximum.
  const auto held_ms = elapsed > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(elapsed / 1'000'000, 0xffffffff))
                                   : std::uint32_t{0};
  c.last_channel = static_cast<PttChannel>(i);
  if (c.sink != nullptr) {
    c.sink(static_cast<PttChannel>(i), false, held_ms);
  }
}

}  // namespace

const char* ownership_name(Ownership state) {
  switch (state) {
    case Ownership::none: return "none";
    case Ownership::present: return "present";
    case Ownership::active: return "active";
  }
  return "unknown";
}

// Keeps only the address, so the sampler must outlive its use through owner.
void attach_sampler(RadioOwner& owner, const simdata::SimSampler& sampler) { owner.sampler = &sampler; }

bool engage_overrides(RadioOwner& owner) {
  // The atis_enabled dataref stands for the whole set. Failing here leaves nothing saved or
  // written.
  if (owner.sampler == nullptr || atc(owner, AtcRef::atis_enabled) == nullptr) {
    log_category(SIM, "radio: host has no sim/atc datarefs — not taking the radio");
    return false;
  }
  // A repeated call must not reach the zeroing below, which would undo any rx or tx value set
  // since the first one.
  if (owner.engaged) {
    return true;
  }
  // Captured once per RadioOwner and before the first write, so the zeros written below are never
  // taken for the originals. A later engagement reuses this capture.
  if (!owner.saved) {
    for (std::size_t i = 0; i < 5; ++i) {
      void* ref = atc(owner, SAVED_ORDER[i]);
      // A dataref that was not found is stored as 0, but that value is not written back, since
      // write_if skips null.
      owner.saved_values[i] = ref != nullptr ? XPLMGetDatai(ref) : 0;
    }
    owner.saved = true;
    const auto& v = owner.saved_values;
    log_category(SIM, "radio: saved original state — atis_enabled=%d, com1 rx/tx=%d/%d, com2 rx/tx=%d/%d", v[0], v[1],
                 v[2], v[3], v[4]);
  }
  for (AtcRef which : SAVED_ORDER) {
    write_if(atc(owner, which), 0);
  }
  owner.engaged = true;
  log_category(SIM, "radio: engaged — native ATIS silenced, rx/tx released");
  return true;
}

// Does nothing to the datarefs if no state was ever saved.
void release_overrides(RadioOwner& owner) {
  if (owner.saved) {
    for (std::size_t i = 0; i < 5; ++i) {
      write_if(atc(owner, SAVED_ORDER[i]), owner.saved_values[i]);
    }
    if (owner.engaged) {
      log_category(SIM, "radio: released — every overridden dataref restored to its original value");
    }
  }
  owner.engaged = false;
}

void set_tx_override(RadioOwner& owner, PttChannel channel, bool on) {
  // Once released, the datarefs hold the restored values, and a late call must not overwrite them.
  if (!owner.engaged) {
    return;
  }
  if (channel == PttChannel::com1) {
    write_if(atc(owner, AtcRef::com1_tx), on ? 1 : 0);
  } else if (channel == PttChannel::com2) {
    write_if(atc(owner, AtcRef::com2_tx), on ? 1 : 0);
  }
}

void set_rx_override(RadioOwner& owner, PttChannel channel, bool on) {
  if (!owner.engaged) {
    return;
  }
  if (channel == PttChannel::com1) {
    write_if(atc(owner, AtcRef::com1_rx), on ? 1 : 0);
  } else if (channel == PttChannel::com2) {
    write_if(atc(owner, AtcRef::com2_rx), on ? 1 : 0);
  }
}

Ownership detect_network_clients(NetworkClientWatch& watch) {
  // Starting from a fresh watch drops the client and dataref handle of an earlier detection.
  watch = NetworkClientWatch{};
  for (int row = 0; row < static_cast<int>(std::size(CLIENTS)); ++row) {
    const ClientRow& c = CLIENTS[row];
    const XPLMPluginID id = XPLMFindPluginBySignature(c.signature);
    if (id == XPLM_NO_PLUGIN_ID) {
      continue;
    }
    // A disabled plugin does not end the search; a client further down the table can still be
    // chosen.
    if (XPLMIsPluginEnabled(id) == 0) {
      log_category(SIM, "radio: %s is loaded but disabled — ignoring", c.name);
      continue;
    }
    watch.client = row;
    if (c.connection_dataref != nullptr) {
      watch.connection = XPLMFindDataRef(c.connection_dataref);
    }
    break;
  }
  if (watch.client < 0) {
    log_category(SIM, "radio: no other radio client detected — we own the radio");
    watch.state = Ownership::none;
    return watch.state;
  }
  const ClientRow& c = CLIENTS[watch.client];
  // The handle is null when the row names no dataref, and also when the named one is not found.
  // Either way the state stays at present, as a connection cannot be seen.
  if (watch.connection != nullptr) {
    watch.state = XPLMGetDatai(watch.connection) != 0 ? Ownership::active : Ownership::present;
    log_category(SIM, "radio: %s is running (%s) — watching %s to know when it connects", c.name,
                 ownership_name(watch.state), c.connection_dataref);
  } else {
    watch.state = Ownership::present;
    log_category(SIM,
                 "radio: %s is running and publishes no connection dataref — we cannot tell whether it is on a "
                 "network. Continuing; disable one of us if both talk.",
                 c.name);
  }
  return watch.state;
}

// Cheap enough to call often: it reads the dataref found earlier and does not search the plugins
// again. A client loaded or enabled later is noticed only by another detect_network_clients.
Ownership poll_network_client(NetworkClientWatch& watch) {
  if (watch.client < 0) {
    watch.state = Ownership::none;
  } else if (watch.connection == nullptr) {
    watch.state = Ownership::present;
  } else {
    watch.state = XPLMGetDatai(watch.connection) != 0 ? Ownership::active : Ownership::present;
  }
  return watch.state;
}

const char* client_name(const NetworkClientWatch& watch) {
  return watch.client >= 0 && watch.client < static_cast<int>(std::size(CLIENTS)) ? CLIENTS[watch.client].name
                                                                                   : "none";
}

void register_ptt_commands(PttCommands& c, PttSink sink) {
  if (c.registered) {
    return;
  }
  c.sink = sink;
  for (std::size_t i = 0; i < 3; ++i) {
    // X-Plane keeps the address of this entry and the entry points back to c, so c must stay in
    // place until unregister_ptt_commands has run.
    c.refs[i] = {&c, static_cast<PttChannel>(i)};
    c.handles[i] = XPLMCreateCommand(COMMANDS[i].name, COMMANDS[i].description);
    if (c.handles[i] != nullptr) {
      XPLMRegisterCommandHandler(c.handles[i], &ptt_command_handler, 1, &c.refs[i]);
    } else {
      log_category(PILOT, "WARNING: could not create command %s", COMMANDS[i].name);
    }
  }
  c.registered = true;
  log_category(PILOT, "ptt: registered %s, %s, %s", COMMANDS[0].name, COMMANDS[1].name, COMMANDS[2].name);
}

void unregister_ptt_commands(PttCommands& c) {
  if (!c.registered) {
    return;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // Held keys are released while the sink is still set, so whoever listens hears the end of each
    // press.
    if (c.held[i]) {
      release_channel(c, i);
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (c.handles[i] != nullptr) {
      // X-Plane removes a handler only when the function, the before flag and the reference all
      // match those used to register it.
      XPLMUnregisterCommandHandler(c.handles[i], &ptt_command_handler, 1, &c.refs[i]);
    }
    c.handles[i] = nullptr;
  }
  c.registered = false;
  c.sink = nullptr;
  log_category(PILOT, "ptt: unregistered — %llu presses, %llu refused while another client had the radio",
               static_cast<unsigned long long>(c.presses), static_cast<unsigned long long>(c.refused));
}

int ptt_command_handler(void* /*command*/, int phase, void* ref) {
  auto* r = static_cast<HandlerRef*>(ref);
  if (r == nullptr || r->commands == nullptr) {
    return 1;
  }
  // The phase X-Plane repeats while a key is held matches neither branch and is ignored. Returning
  // 1 lets other handlers of the command run.
  if (phase == xplm_CommandBegin) {
    handle_ptt(*r->commands, r->channel, true);
  } else if (phase == xplm_CommandEnd) {
    handle_ptt(*r->commands, r->channel, false);
  }
  return 1;
}

void handle_ptt(PttCommands& c, PttChannel channel, bool pressed) {
  const auto i = static_cast<std::size_t>(channel);
  // Keeps the index inside the three-element arrays.
  if (i > 2) {
    return;
  }
  if (pressed) {
    // A second begin without an end must not reset the start time or count as another press.
    if (c.held[i]) {
      return;
    }
    // A refused press never sets held, so its key-up does nothing and the sink hears neither
    // event.
    if (c.conflict) {
      ++c.refused;
      log_category(PILOT, "ptt: ignoring %s — another radio client is connected and owns the radio",
                   ptt_channel_name(channel));
      return;
    }
    c.held[i] = true;
    c.last_channel = channel;
    c.pressed_at_ns[i] = host::now_ns();
    ++c.presses;
    if (c.sink != nullptr) {
      c.sink(channel, true, 0);
    }
    return;
  }
  if (c.held[i]) {
    release_channel(c, i);
  }
}

void set_conflict(PttCommands& c, bool conflict) {
  // Only the change from no conflict to conflict cuts off held keys. Their later key-up then finds
  // held false and is ignored. When the conflict ends, a key still held down stays off until it is
  // pressed again.
  const bool rising = conflict && !c.conflict;
  c.conflict = conflict;
  if (rising) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (c.held[i]) {
        release_channel(c, i);
      }
    }
  }
}

bool any_ptt_held(const PttCommands& c) { return c.held[0] || c.held[1] || c.held[2]; }

}  // namespace avrel::plugin::radio_owner
