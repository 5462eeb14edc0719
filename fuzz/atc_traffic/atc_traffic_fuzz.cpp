// Any key, flight and registration from the real-traffic feed: the traffic
// hears the aircraft or not without crashing, keeps only normal forms, and
// speaks a heard one in its exchanges. The first byte holds the flags
// (airborne, flight present, registration present, Spanish); the rest is
// key, flight and registration separated by newlines.

#include <avrel/atc/simulated_traffic.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace avrel;

std::string_view next_field(std::string_view& rest) {
  const std::size_t cut = rest.find('\n');
  const std::string_view field = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  return field;
}

bool is_lower_form(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
bool is_upper_form(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

const navdata::AptAirport& aerodrome() {
  static const navdata::AptAirport field = [] {
    navdata::AptAirport a;
    a.ident = "SADF";
    a.name = "San Fernando";
    a.elevation_ft = 10;
    a.runways.push_back({{navdata::AptRunwayEnd{"05", -34.458108, -58.596694, 0.0},
                          navdata::AptRunwayEnd{"23", -34.448292, -58.582506, 0.0}},
                         30.0, 1});
    a.frequencies = {{"GND", 121650, navdata::FrequencyKind::ground}, {"TWR", 120700, navdata::FrequencyKind::tower}};
    return a;
  }();
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view key = next_field(rest);
  const std::string_view flight = next_field(rest);
  const std::string_view registration = next_field(rest);
  const auto heard = atc::traffic::heard_aircraft(
      key, (flags & 2) != 0 ? std::optional<std::string_view>(flight) : std::nullopt,
      (flags & 4) != 0 ? std::optional<std::string_view>(registration) : std::nullopt, (flags & 1) != 0);
  if (!heard) return 0;
  if (heard->callsign_text.empty() || !is_upper_form(heard->callsign_text) || !is_lower_form(heard->key)) std::abort();
  if (heard->registration && (heard->registration->empty() || !is_upper_form(*heard->registration))) std::abort();

  const auto language = (flags & 8) != 0 ? phraseology::Language::Spanish : phraseology::Language::English;
  atc::traffic::SimulatedTraffic s = atc::traffic::new_traffic_state(flags, aerodrome(), language, "23", "ar");
  s.heard = {*heard};
  s.special_probability = 0.0;
  for (int i = 0; i < 5; ++i) {
    s.next_due = 0.0;
    s.conditions.situation = 1;
    const auto exchange = atc::traffic::next_exchange(s, 10.0 * i);
    if (!exchange || exchange->empty()) std::abort();
  }
  return 0;
}
