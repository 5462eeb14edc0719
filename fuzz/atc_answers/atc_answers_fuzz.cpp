// Any bytes as the figures of a short exchange: the first eight bytes give
// the language, the place, a level, a QNH and a frequency; the rest is read
// as a METAR of another aerodrome and as the weather word of the question.

#include <avrel/atc/answers.hpp>
#include <avrel/navdata/metar.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fixture.hpp"

namespace {

using namespace avrel;

// Needs four readable bytes at `p`. Copying avoids an unaligned read, and the second copy keeps
// the bit pattern: four 0xFF bytes give -1.
std::int32_t answers_fuzz_i32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  std::int32_t out = 0;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bytes 0 to 7 are read without further checks below. With exactly eight, `rest` is empty, which
  // `substr(0, n)` accepts.
  if (size < 8) {
    return 0;
  }
  // Built once, then copied for each input, so changes to `c` do not carry over to the next one.
  static const atc::AerodromeController english = atc::testing::fixture_controller(atc::Language::English);
  static const atc::AerodromeController spanish = atc::testing::fixture_controller(atc::Language::Spanish);
  atc::AerodromeController c = (data[0] & 1U) != 0 ? spanish : english;
  const bool on_ground = (data[0] & 2U) != 0;
  c.view = atc::testing::view_at(on_ground ? atc::testing::kGate10 : atc::testing::kAirborne10NmEast, on_ground);
  // Byte 1 serves twice: as the friction figure and, in hundreds, as a transition altitude from 0
  // to 25500.
  c.view.runway_friction = data[1];
  c.aerodrome.transition_alt = static_cast<std::int32_t>(data[1]) * 100;
  const std::int32_t level = answers_fuzz_i32(data + 2);
  // Low byte first: 0xF5 then 0x03 gives 1013.
  const auto qnh = static_cast<std::uint16_t>(data[6] | (data[7] << 8));
  // A negative level wraps here, so -1 is filed as 4294967295.
  c.flight_plan = atc::FiledFlightPlan{.rules = "vfr", .destination = atc::AerodromeName{"SAAR", "Rosario"},
                                       .cruising_level_ft = static_cast<std::uint32_t>(level)};
  const std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
  // Byte 0 also holds the language and ground bits, so the choices are linked: 5 means Spanish,
  // airborne and station 2.
  const auto station = static_cast<atc::AerodromeStation>(data[0] % 3U);

  (void)atc::ground::level_report(c, "LV-ABC", station, level);
  (void)atc::ground::level_change_request(c, "LV-ABC", level);
  (void)atc::ground::contact_instruction(c, "LV-ABC", station, atc::AerodromeStation::Tower,
                                         static_cast<std::uint32_t>(level));
  (void)atc::ground::qnh_update_call(c, "LV-ABC", qnh);
  (void)atc::ground::weather_request(c, "LV-ABC", station, rest.substr(0, 20), qnh);
  (void)atc::ground::weather_report(c, "LV-ABC", station, rest.substr(0, 20), navdata::decode_metar(rest));
  // Set only now, so the calls above see the fixture's transition level and the ATIS request sees
  // up to eight arbitrary bytes.
  c.aerodrome.transition_level = std::string(rest.substr(0, 8));
  (void)atc::ground::atis_request(c, "LV-ABC", station);
  return 0;
}
