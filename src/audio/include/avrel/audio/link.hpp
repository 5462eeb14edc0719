#pragma once
// The core's outbound path to the plug-in as the audio code sees it: a
// try-send into the current session's queue that never waits.

#include <cstdint>
#include <functional>

#include <avrel/ipc/messages.hpp>

namespace avrel::audio {

enum class SendOutcome : std::uint8_t { Sent, Full, Closed };

// Offers one message to the session's outbound queue. The message is moved
// out only when it was accepted, so a refused one can be offered again.
using PluginSender = std::function<SendOutcome(ipc::CoreToPlugin&)>;

}  // namespace avrel::audio
