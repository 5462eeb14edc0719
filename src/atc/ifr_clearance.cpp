// The clearance of a pilot who holds an open IFR plan.

#include <avrel/atc/clearance.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>

#include <algorithm>

#include "text.hpp"

namespace avrel::atc::ground {

ControllerResponse ifr_clearance(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                 const FiledFlightPlan& plan, const std::optional<DepartureUnit>& unit) {
  namespace num = phraseology::number;
  TextMap slots;
  TextMap readback;
  if (plan.destination) {
    slots["destination"] = plan.destination->short_name;
    readback["destination"] = plan.destination->ident;
  } else {
    slots["destination"] = c.language == Language::Spanish ? "destino" : "destination";
  }

  if (const auto sid = clearance::choose_sid(c.procedures, c.runway_in_use, plan.route)) {
    slots["via_sid"] = text::flag();
    const auto entry = std::find_if(c.procedures.begin(), c.procedures.end(), [&](const auto& p) {
      return p.kind == navdata::cifp::ProcedureKind::Sid && p.ident == sid->name;
    });
    if (entry != c.procedures.end()) {
      const auto fixes = navdata::cifp::procedure_fix_names(*entry);
      slots["sid"] = phraseology::alphabet::spoken_procedure_name(sid->name, fixes, c.language);
      readback["sid"] = sid->name;
      if (sid->transition) {
        slots["transition"] = phraseology::alphabet::spoken_fix_name(*sid->transition, c.language);
      }
    }
  } else {
    slots["not_via_sid"] = text::flag();
  }
  if (!plan.route.empty()) {
    slots["planned"] = text::flag();
  }
  // Without a departure procedure to name, the route is the one filed (the
  // FAA's "as filed"): a clearance always holds a route.
  if (!slots.contains("sid")) {
    slots["as_filed"] = text::flag();
  }

  const std::uint32_t altitude = plan.cruising_level_ft && *plan.cruising_level_ft >= 1000
                                     ? *plan.cruising_level_ft
                                     : default_clearance_altitude(c);
  const auto& transition = c.aerodrome.transition_alt;
  if (transition && *transition > 0 && altitude > static_cast<std::uint32_t>(*transition)) {
    const std::uint64_t level = (static_cast<std::uint64_t>(altitude) + 50) / 100;
    slots["altitude"] = num::flight_level(static_cast<std::uint16_t>(std::min<std::uint64_t>(level, 999)), c.language);
  } else {
    slots["altitude"] = num::feet(altitude, c.language);
  }
  readback["altitude"] = std::to_string(altitude);

  const std::uint16_t code = call_squawk(c, callsign);
  slots["squawk"] = num::squawk(code, c.language);
  readback["squawk"] = std::to_string(code);

  if (unit) {
    slots["departure"] = unit->name;
    slots["frequency"] = num::frequency(unit->khz, false, c.language);
  }
  return reply_with(c, "ifr-clearance", callsign, station, std::move(slots), std::move(readback));
}

}  // namespace avrel::atc::ground
