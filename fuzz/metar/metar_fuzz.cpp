// Arbitrary bytes through the METAR decoder, as one report and as a file.
// Whatever decodes must have a valid station, texts that are valid UTF-8, and
// fields inside their documented ranges.

#include <avrel/navdata/metar.hpp>
#include <avrel/navdata/text.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const avrel::navdata::DecodedMetar& m) {
  using namespace avrel::navdata;
  bool ok = m.station.size() == 4 && text::is_valid_utf8(m.raw);
  if (m.observed) {
    ok = ok && m.observed->day <= 31 && m.observed->hour <= 23 && m.observed->minute <= 59;
  }
  if (m.wind && m.wind->direction_deg) {
    ok = ok && *m.wind->direction_deg < 360 && !m.wind->variable && m.wind->speed_kt != 0;
  }
  if (m.visibility_m) {
    ok = ok && *m.visibility_m <= 9999;
  }
  if (m.visibility_sm) {
    ok = ok && std::isfinite(*m.visibility_sm) && *m.visibility_sm >= 0;
  }
  if (m.qnh_hpa) {
    ok = ok && *m.qnh_hpa >= 800 && *m.qnh_hpa <= 1100;
  }
  if (m.temperature_c) {
    ok = ok && *m.temperature_c >= -99 && *m.temperature_c <= 99;
  }
  for (const auto& w : m.weather) {
    ok = ok && text::is_valid_utf8(w) && !w.empty();
  }
  if (const auto v = m.visibility_in_metres()) {
    ok = ok && std::isfinite(*v);
  }
  (void)m.ceiling_ft();
  if (!ok) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::navdata;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto m = decode_metar(bytes)) {
    check(*m);
  }
  for (const auto& [station, m] : decode_metar_text(bytes)) {
    if (station != m.station) {
      std::abort();
    }
    check(m);
  }
  return 0;
}
