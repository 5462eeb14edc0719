#pragma once
// How often the EFB link's own tasks run: the aerodromes visited noted, the
// session queue sent, the pilot's messages first polled. The product's
// periods unless the core's environment gives shorter ones (a run that cannot
// wait a minute for the first note).

#include <chrono>

#include "avrel/efb/messages_speech.hpp"

namespace avrel::core::efb {

inline constexpr std::chrono::seconds aerodrome_period{60};
inline constexpr std::chrono::seconds upload_period{15};
inline constexpr std::chrono::seconds first_message_poll{avrel::efb::messages::FIRST_POLL_S};

struct LinkPacing {
  std::chrono::seconds aerodromes = aerodrome_period;
  std::chrono::seconds uploads = upload_period;
  std::chrono::seconds first_poll = first_message_poll;
};

}  // namespace avrel::core::efb
