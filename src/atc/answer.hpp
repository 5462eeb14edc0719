#pragma once
// Building answers whose slots carry the callsign but not the station name.

#include <avrel/atc/ground.hpp>

namespace avrel::atc::ground {

inline ControllerResponse reply_slots(const AerodromeController& c, std::string_view template_id,
                                      std::string_view callsign, AerodromeStation station, TextMap slots,
                                      TextMap readback) {
  ControllerResponse r = reply(c, template_id, callsign, station);
  slots.insert_or_assign("callsign", r.slots["callsign"]);
  r.slots = std::move(slots);
  r.readback = std::move(readback);
  return r;
}

}  // namespace avrel::atc::ground
