// What the controller remembers per station of an aerodrome: contact, the last
// six exchanges, its last words, the slots it has given and whether it knows
// where the aircraft is.

#include <avrel/atc/ground.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>

#include <string>

#include "answer_parts.hpp"

namespace avrel::core::responder {
namespace {

// Steps 3 to 5 of recording an exchange on the station COM1 is tuned to.
void memory_note_on_com1(ControllerState& st, std::string_view pilot, std::string_view controller,
                         std::string_view template_id, const atc::TextMap& slots) {
  const auto key = tuned_station_key(st);
  if (!key) {
    return;
  }
  StationMemory& memory = station_memory_entry(st, *key);
  memory.contacted = true;
  memory.last_contact = st.sim ? st.sim->zulu_time_s : 0.0;
  record_exchange(memory, pilot, controller, template_id);
  merge_slots(memory, slots);
}

}  // namespace

StationMemory& station_memory_entry(ControllerState& state, const StationKey& key) {
  return state.memory.stations[key];
}

void record_exchange(StationMemory& memory, std::string_view pilot, std::string_view controller,
                     std::string_view template_id) {
  memory.last_words = std::string(controller);
  while (memory.exchanges.size() >= STATION_EXCHANGES_KEPT) {
    memory.exchanges.pop_front();
  }
  memory.exchanges.push_back(Exchange{std::string(pilot), std::string(controller), std::string(template_id)});
}

void merge_slots(StationMemory& memory, const atc::TextMap& slots) {
  for (const auto& [name, value] : slots) {
    memory.slots.insert_or_assign(name, value);
  }
  if (!slots.empty()) {
    memory.last_slots = slots;
  }
}

void mark_position_known(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return;
  }
  if (const auto key = tuned_station_key(**guard)) {
    station_memory_entry(**guard, *key).position_known = true;
  }
}

void note_exchange(AtcResponder& responder, std::string_view pilot, std::string_view controller,
                   std::string_view template_id, const atc::TextMap& slots) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return;
  }
  memory_note_on_com1(**guard, pilot, controller, template_id, slots);
}

void note_controller_transmission(AtcResponder& responder, std::string_view controller, std::string_view template_id,
                                  const atc::TextMap& slots, const atc::TextMap& readback) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return;
  }
  // Given on the frequency tuned now: the items lapse once the pilot leaves it.
  atc::ground::note_assigned_squawk((*guard)->aerodrome->controller, readback, answer_parts::readback_khz_of(**guard));
  memory_note_on_com1(**guard, "", controller, template_id, slots);
}

void note_assigned_squawk(AtcResponder& responder, const atc::TextMap& readback) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (guard && (*guard)->aerodrome) {
    atc::ground::note_assigned_squawk((*guard)->aerodrome->controller, readback, answer_parts::readback_khz_of(**guard));
  }
}

}  // namespace avrel::core::responder
