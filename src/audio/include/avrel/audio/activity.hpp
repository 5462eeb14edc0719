#pragma once
// Activity lines: short notes about what the core is doing, shown on the
// plug-in's debug overlay. Anything may post from anywhere; a process-wide
// slot holds the current session's outbound sender, and posting never waits.

#include <avrel/common/clock.hpp>
#include <string>
#include <string_view>

#include <avrel/audio/link.hpp>

namespace avrel::audio {

using common::Clock;


namespace activity {

// From the setting visual_debug; off drops every line.
void set_enabled(bool on) noexcept;
bool enabled() noexcept;
// The clock that stamps at_ms (the system clock unless a test sets another).
void set_clock(Clock& clock) noexcept;

void attach_session(PluginSender sender);
void detach_session();
void post(std::string_view kind, std::string_view text);
void post_owned(std::string_view kind, std::string text);

}  // namespace activity

}  // namespace avrel::audio
