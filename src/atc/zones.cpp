// The control zone: entry, transit, special VFR and leaving it.

#include <avrel/atc/ground.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>

#include <algorithm>
#include <cmath>

#include "runway_picture.hpp"
#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

}  // namespace

// Both details are optional: one that is absent or out of range leaves its slot unset, and the
// reply still goes out. A radial counts from 1 to 360, so 0 is ignored. It goes into slots as
// spoken words and into readback as its digit text, while the altitude goes into slots alone.
ControllerResponse zone_entry_approved(const AerodromeController& c, std::string_view callsign,
                                       AerodromeStation station, std::optional<std::uint16_t> radial,
                                       std::optional<std::int32_t> altitude_ft) {
  TextMap slots;
  TextMap readback;
  if (radial && *radial >= 1 && *radial <= 360) {
    const std::string three = radial_text(*radial);
    slots["radial"] = num::digit_words(three, c.language);
    readback["radial"] = three;
  }
  if (altitude_ft && *altitude_ft > 0) {
    slots["altitude"] = num::feet(static_cast<std::uint32_t>(*altitude_ft), c.language);
  }
  return reply_with(c, "zone-entry-approved", callsign, station, std::move(slots), std::move(readback));
}

// With local traffic the altitude is kept exactly as asked, empty or not, with the station and the
// time. The assignment replaces whatever held_request had before.
ControllerResponse zone_transit_request(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                        std::optional<std::int32_t> altitude_ft) {
  if (local_traffic(c)) {
    c.held_request = HeldRequest{held::ZoneTransit{altitude_ft}, station, c.view.now};
    return reply_with(c, "zone-transit-hold", callsign, station, {}, {});
  }
  return zone_transit_approved(c, callsign, station, altitude_ft, false);
}

ControllerResponse zone_transit_approved(const AerodromeController& c, std::string_view callsign,
                                         AerodromeStation station, std::optional<std::int32_t> altitude_ft,
                                         bool now) {
  std::int32_t altitude = 0;
  // A requested altitude above zero is taken as given. Otherwise the present altitude is rounded
  // to the nearest 500 ft: 1,740 becomes 1,500 and 1,750 becomes 2,000. NaN is read as 0 first.
  if (altitude_ft && *altitude_ft > 0) {
    altitude = *altitude_ft;
  } else {
    const double present = std::isnan(c.view.altitude_ft) ? 0.0 : c.view.altitude_ft;
    altitude = avrel::common::saturating_cast<std::int32_t>(std::round(present / 500.0) * 500.0);
  }
  // The floor covers both sources, so a request for 300 ft is approved at 500, and the unsigned
  // cast below cannot see a negative number.
  altitude = std::max(altitude, 500);
  TextMap slots{{"altitude", num::feet(static_cast<std::uint32_t>(altitude), c.language)}};
  if (now) {
    slots["now"] = text::flag();
  }
  return reply_with(c, "zone-transit-approved", callsign, station, std::move(slots),
                    {{"altitude", std::to_string(altitude)}});
}

ControllerResponse special_vfr_request(AerodromeController& c, std::string_view callsign, AerodromeStation station) {
  const auto& visibility = c.weather.visibility_m;
  const auto& ceiling = c.view.ceiling_ft;
  // Both values must be known; if either is missing, the request goes on to the traffic check. The
  // ceiling is measured above the aerodrome: 3,400 ft over an elevation of 2,000 leaves 1,400 and
  // fails. The subtraction is done in 64 bits so that it cannot overflow.
  if (visibility && *visibility >= 5000 && ceiling &&
      static_cast<std::int64_t>(*ceiling) - c.aerodrome.elevation_ft >= 1500) {
    return reply_with(c, "special-vfr-not-required", callsign, station, {}, {});
  }
  if (local_traffic(c)) {
    c.held_request = HeldRequest{held::SpecialVfr{}, station, c.view.now};
    return reply_with(c, "special-vfr-hold", callsign, station, {}, {});
  }
  return reply_with(c, "special-vfr-approved", callsign, station, {}, {});
}

ControllerResponse zone_leaving_acknowledged(const AerodromeController& c, std::string_view callsign,
                                             AerodromeStation station, const std::optional<NextUnit>& next) {
  TextMap slots;
  if (next) {
    slots["next"] = next->name;
    // A negative khz would turn into a huge number in the unsigned cast, so it is raised to 0
    // first.
    slots["frequency"] = num::frequency(static_cast<std::uint32_t>(std::max(next->khz, 0)), false, c.language);
  }
  return reply_with(c, "zone-leaving-acknowledged", callsign, station, std::move(slots), {});
}

}  // namespace avrel::atc::ground
