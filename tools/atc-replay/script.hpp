#pragma once
// The replay script: one command per line.
//   state key=value ...   change the snapshot and run one sample
//   hold <seconds> [step]  repeat the snapshot, the zulu clock moving on
//   fly key=value ... seconds=<n> [step=<s>]   move linearly to the new values
//   where <ident>          print which apt.dat file the aerodrome comes from
//   say <transcript>       a pilot call, answered and rendered in text
//   coach                  print the instructor's view of the last sample
//   mode <setting>         the `instructor` setting (off, quiet, on, proactive)
//   style <setting>        the `instructor_coaching` setting (full, subtle, off)
//   context key=value ...  the instructor's context (keys in coach_step.hpp)
//   instruct <Kind> field=value ...   a controller instruction checked and rendered
//   reconnect              the plug-in connects again (a new plug-in session)
//   drill start:<id> | stop   begin or stop an instructor drill (needs --instructor)
//   guide pause | resume | deviations | everything | leg=<s> laps=<n> side=<left|right>
//   recognise <words>, situation, relay <Kind> field=value ...   radio calls made for the pilot (relay.hpp)
//   brief key=value ...    the takeoff briefing data; the instructor briefs it
//   check <transcript>     the pilot's spoken briefing checked against that data
//   debrief                the flight debrief of the samples so far and the answers' read-backs
//   ask <question> | ask metar <report>   what the instructor's model would be given (ask.hpp)
//   unprompted             the controller's own calls asked once, in the loop's order (unprompted_step.hpp)
//   chatter downwind       the simulated traffic's next exchange, due at once, is an aircraft's downwind
//                          call (needs --proactive and a traffic setting), so the pilot shares the circuit
//   intercom <words> [=> model answer]   the pilot on the intercom, handled by the core's instructor (intercom.hpp)
//   steer <words> | steer :<verb> ...   the core instructor's steering slots (steer_step.hpp)
//   radio <words>, controller <template> slot=value ..., com1   the instructor on the radio for the pilot
//   (radio_step.hpp)
// Blank lines and lines starting with '#' are skipped.
// State keys: lat lon alt agl gs hdg vs com1 (MHz with a dot, else kHz)
// wind (ddd/ss) qnh (hPa) zulu (hh:mm:ss or seconds) tail phase ground (0/1)
// type vis (m) temp dew ceiling (ft above sea level) clouds (the simulator's
// layers: base:coverage,... in ft above sea level and 0..1; none) magvar (degrees, true minus
// magnetic; none) traffic (lat,lon,alt,vs;... with alt in ft above sea level and
// vs in fpm; none); and for the instructor's sample only: ias (kt) bank pitch (degrees)
// flaps brake (0..1) fuel (kg) flow (kg/h) tanks (left/right kg) vne vno vfe vso
// (kt) stall (0/1) gear (up, down or fixed) engines (running) paused (0/1) trim
// (elevator, -1..1); xpdr (the transponder: a four-digit code, ",alt" when it
// reports altitude, or off); for the ATIS step: com2, standby and standby2 (the standby
// frequencies of COM1 and COM2, as com1) and audio_com2 (0/1).

#include <avrel/core/responder/snapshot.hpp>
#include <avrel/ipc/simstate.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::tools::replay {

struct Command {
  enum class Kind { State, Hold, Fly, Where, Say, Coach, Instruct, Reconnect, Mode, Style, Context, Drill, Guide, Recognise, Situation, Relay, Brief, Check, Ask, Debrief, Unprompted, Intercom, Steer, Radio, Controller, Com1, Chatter } kind = Kind::State;
  std::vector<std::pair<std::string, std::string>> values;  // State, Fly and Context
  double seconds = 0.0;
  double step = 0.2;
  std::string text;  // Where, Say, Instruct, Mode, Style, Drill, Guide, Recognise, Relay, Brief, Check and Chatter
};

// The words of a line, split on blanks, tabs and carriage returns.
std::vector<std::string_view> script_words(std::string_view line);

// A whole value read as a finite number ("45", "-3.5"); none for anything else.
std::optional<double> finite_number(std::string_view text);

// One line; nothing for blank and comment lines; an error sentence otherwise.
std::expected<std::optional<Command>, std::string> parse_line(std::string_view line);

// Applies state keys to the controller's snapshot and to the simulator state
// kept beside it; an error sentence names the first bad one.
std::expected<void, std::string> apply_values(core::responder::FlightSnapshot& snapshot, ipc::SimState& sim,
                                              const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace avrel::tools::replay
