#pragma once
// The controller's answer to one classified pilot call: a fixed ladder of
// checks (frequency questions, traffic, say-again, the radar unit, the wrong
// station, tower matters on Ground, the pilot's position claims, the held
// request, place resolution, then the aerodrome controller), and what the
// responder remembers afterwards. Also the station memory kept per station.

#include <avrel/atc/response.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/llm/intent.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace avrel::core::responder {

// At most one answer; none is a normal outcome (see `silence_reason`).
// Takes and releases the state lock several times; the caller must not hold it.
std::optional<atc::ControllerResponse> answer_call(AtcResponder& responder, const llm::Intent& intent,
                                                   std::string_view transcript);

// The text a reply calls the aircraft by: the simulator's callsign unless
// what the pilot said shares fewer than half of its letters and digits.
std::string callsign_for_reply(std::string_view sim_callsign, std::optional<std::string_view> said);

// The name of the station that answers on COM1: the radar unit working it,
// else the aerodrome station tuned (Ground when none), "Ground" without an aerodrome.
std::string station_name_on_com1(const ControllerState& state);
// Who answers on COM1: the radar unit on its frequency, else the loaded
// aerodrome's station COM1 selects; none without either.
std::optional<atc::StationIdentity> station_identity_on_com1(const ControllerState& state);

// The runway designator spoken in the responder's language.
std::string runway_words(const AtcResponder& responder, std::string_view designator);

// Sets `position_known` on the memory of the station COM1 is tuned to.
void mark_position_known(AtcResponder& responder);

// The name of another aerodrome within 60 NM that the words contain, nearest first.
std::optional<std::string> aerodrome_named_in_words(const AtcResponder& responder, std::string_view transcript,
                                                    double lat, double lon, std::string_view current_ident);

// The radial procedure a response assigns, if any.
std::optional<AssignedProcedure> procedure_from_response(AtcResponder& responder,
                                                         const atc::ControllerResponse& response, double lat,
                                                         double lon);

// --- Station memory (used under the state lock) ---------------------------------

// The memory of `key`, created empty when missing.
StationMemory& station_memory_entry(ControllerState& state, const StationKey& key);
// Keeps the controller's words and the exchange, dropping the oldest past six.
void record_exchange(StationMemory& memory, std::string_view pilot, std::string_view controller,
                     std::string_view template_id);
// Later values replace earlier ones; a non-empty map becomes `last_slots`.
void merge_slots(StationMemory& memory, const atc::TextMap& slots);

}  // namespace avrel::core::responder
