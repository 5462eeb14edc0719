// The 24 special traffic exchanges: when each may be heard, the weighted
// choice among them, and the transmissions each makes.

#include <avrel/atc/simulated_traffic.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <array>

#include "text.hpp"
#include "traffic_words.hpp"

namespace avrel::atc::traffic {
namespace {

namespace num = phraseology::number;
using K = SpecialKind;

// Indexed by the kind's numeric value, so the order here must follow the SpecialKind enumerators.
// Only the ratio between weights matters: 3 is drawn six times as often as 0.5 when both kinds are
// open and doubled alike. An entry left off the end becomes 0 without a compile error.
constexpr std::array<double, SPECIAL_KIND_COUNT> kSpecialBaseWeight = {
    3, 2, 2, 2, 2, 1, 1, 1, 3, 1, 1, 1, 1, 1, 3, 1, 2, 3, 1, 1, 2, 0.5, 0.5, 0.5};

struct TypeName {
  std::string_view english;
  std::string_view spanish;
};
// type_phrase picks by hash modulo the size of this table, so adding, removing or reordering rows
// changes the type that a given registration reports.
constexpr std::array<TypeName, 8> kLightTypes = {{
    {"Cessna one fifty-two", "Cessna ciento cincuenta y dos"},
    {"Cessna one seventy-two", "Cessna ciento setenta y dos"},
    {"Cessna one eighty-two", "Cessna ciento ochenta y dos"},
    {"Piper Cherokee", "Piper Cherokee"},
    {"Piper Tomahawk", "Piper Tomahawk"},
    {"Aero Boero", "Aero Boero"},
    {"Tecnam", "Tecnam"},
    {"Cessna one fifty", "Cessna ciento cincuenta"},
}};
constexpr std::array<std::string_view, 6> kHeavierTypes = {"Piper Seneca", "Beech Baron", "Bonanza",
                                                           "King Air",     "Pilatus",     "Citation"};

// The gust above the mean wind, when both are known.
std::uint16_t wind_spread(const TrafficConditions& c) noexcept {
  // Both optionals are tested before they are read, and the strict comparison keeps the difference
  // positive before it is narrowed to 16 bits. Wind 12 with gust 27 gives 15; a missing gust, or
  // one no stronger than the wind, gives 0.
  if (c.wind_kt && c.gust_kt && *c.gust_kt > *c.wind_kt) return static_cast<std::uint16_t>(*c.gust_kt - *c.wind_kt);
  return 0;
}

// Unknown daylight counts as night, which withholds the kinds that need day.
bool is_daytime(const TrafficConditions& c) noexcept { return c.daytime.value_or(false); }
bool runway_clear(const SimulatedTraffic& s) noexcept { return s.runway_occupancy == RunwayOccupancy::Clear; }
// Every situation but 2 counts as on the ground, an unknown one included.
bool on_ground_pilot(const SimulatedTraffic& s) noexcept { return s.conditions.situation != 2; }

// Finds the first layer, in stored order, that is at least half cover and cold enough at its base
// for ice. The pointer refers into s.conditions, so it must not be kept past a change to the
// layers. Null means no such layer, or no temperature or cloud data.
const TrafficCloudLayer* icing_layer(const SimulatedTraffic& s) {
  const TrafficConditions& c = s.conditions;
  if (!c.temperature_c || !c.cloud_layers) return nullptr;
  for (const TrafficCloudLayer& l : *c.cloud_layers) {
    if (l.coverage < 0.5F) continue;
    // A base below the field is treated as at field level, so the temperature is never
    // extrapolated upwards from the surface value.
    const double above = std::max(static_cast<double>(l.base_ft) - static_cast<double>(s.elevation_ft), 0.0);
    // Cools the surface temperature by the standard 1.98 degrees per 1000 ft. With 10 degrees at
    // the field, a base 6000 ft above it is at -1.88 and qualifies; one 5000 ft above is at 0.1
    // and does not.
    const double t = static_cast<double>(*c.temperature_c) - 1.98 * above / 1000.0;
    if (t >= -15.0 && t <= 0.0) return &l;
  }
  return nullptr;
}

const TrafficCloudLayer* tops_layer(const SimulatedTraffic& s) {
  if (!s.conditions.cloud_layers) return nullptr;
  for (const TrafficCloudLayer& l : *s.conditions.cloud_layers) {
    // has_tops is checked before tops_ft is used, and tops no higher than the base are passed
    // over.
    if (l.coverage >= 0.5F && l.has_tops && l.tops_ft > l.base_ft) return &l;
  }
  return nullptr;
}

// Missing daylight, visibility or cloud data all refuse, so the kinds that rest on this need
// positive evidence of good weather. The negated comparison also refuses a visibility that is not
// a number.
bool good_visual_weather(const SimulatedTraffic& s, std::uint32_t height_ft) {
  const TrafficConditions& c = s.conditions;
  if (!is_daytime(c) || !c.visibility_sm || !(*c.visibility_sm >= 5.0F) || !c.cloud_layers) return false;
  // Summed in 64 bits so that it cannot wrap. With the field at 1000 ft and height 2000, a 0.6
  // layer based at 2900 ft refuses, while one at 3000 ft does not. A list that is present but
  // empty passes.
  const std::uint64_t floor = std::uint64_t{s.elevation_ft} + height_ft;
  return std::none_of(c.cloud_layers->begin(), c.cloud_layers->end(), [&](const TrafficCloudLayer& l) {
    return l.coverage >= 0.6F && l.base_ft < floor;
  });
}

// Kinds 0 to 12, 19, 20, 22 and 23 suit an airborne pilot.
constexpr bool suits_airborne(std::uint8_t k) noexcept { return k <= 12 || k == 19 || k == 20 || k == 22 || k == 23; }

// Each kind's weight, on the ground (or unknown) and airborne.
constexpr std::array<std::array<double, SPECIAL_KIND_COUNT>, 2> kSpecialWeight = [] {
  std::array<std::array<double, SPECIAL_KIND_COUNT>, 2> out{};
  for (std::uint8_t k = 0; k < SPECIAL_KIND_COUNT; ++k) {
    for (const bool airborne : {false, true}) {
      // The situation shifts the odds without barring a kind: one that fits it counts double. Kind
      // 0, base 3, weighs 6 airborne and 3 on the ground; kind 14, also base 3, is the other way
      // round.
      out[airborne ? 1 : 0][k] = kSpecialBaseWeight[k] * (suits_airborne(k) == airborne ? 2.0 : 1.0);
    }
  }
  return out;
}();

// x rounded down to a multiple of 500 ft.
std::uint32_t down_to_500(std::uint64_t x) noexcept {
  // Integer division drops the remainder, so 3749 becomes 3500. Callers that add 250 first get the
  // nearest 500 instead. The clamp comes before the narrowing, so a huge value cannot wrap to a
  // small height.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(x / 500 * 500, UINT32_MAX));
}

constexpr std::uint32_t bit(K kind) noexcept { return std::uint32_t{1} << static_cast<std::uint8_t>(kind); }

// The kinds that may be heard, a bit each: every rule read once, as the
// kinds that share a rule share its reading.
std::uint32_t eligible_kinds(const SimulatedTraffic& s) {
  // The set is held in 32 bits, so a larger count would make the shift in bit() undefined.
  static_assert(SPECIAL_KIND_COUNT <= 32);
  const TrafficConditions& c = s.conditions;
  const std::uint16_t spread = wind_spread(c);
  const bool clear = runway_clear(s);
  const bool on_ground = on_ground_pilot(s);
  const bool birds = is_daytime(c) && !c.precipitation;
  // These four need no condition, so the set returned is never empty.
  std::uint32_t out = bit(K::InboundWithType) | bit(K::TimeCheck) | bit(K::RadioCheck) | bit(K::BlockedTransmission);
  // Either a gusty or a strong steady wind is enough: 22 kt with no gust known has a spread of 0
  // and still qualifies.
  if (spread >= 10 || (c.wind_kt && *c.wind_kt >= 20)) out |= bit(K::TurbulenceReport);
  if (clear && spread >= 15) out |= bit(K::WindshearReport);
  // plan_special_exchange_into repeats this search, and the one for tops, to get the height that
  // is spoken.
  if (icing_layer(s) != nullptr) out |= bit(K::IcingReport);
  if (tops_layer(s) != nullptr) out |= bit(K::TopsReport);
  if (birds) out |= bit(K::BirdReport) | bit(K::BirdCaution) | bit(K::BirdStrikeReturn);
  if (clear) out |= bit(K::LowPass) | bit(K::TouchAndGo) | bit(K::GoAroundReport);
  if (good_visual_weather(s, 2000)) out |= bit(K::AerialWork);
  if (on_ground) out |= bit(K::MedicalFlight);
  // The 3000 ft test is stricter than the 2000 ft one for aerial work, so whenever these are open
  // that kind is too.
  if (!s.long_runway && good_visual_weather(s, 3000)) out |= bit(K::GliderRelease) | bit(K::ParachuteCall);
  if (on_ground && clear) out |= bit(K::RunwayCrossing) | bit(K::VehicleInspection);
  if (c.qnh_hpa.has_value()) out |= bit(K::QnhRequest) | bit(K::QnhWrongReadback);
  if (s.chatter_level >= 2) out |= bit(K::TaxiStandby);
  if (s.ground_frequency.has_value()) out |= bit(K::WrongFrequency);
  return out;
}

}  // namespace

bool special_kind_eligible(const SimulatedTraffic& s, SpecialKind kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  // The range test comes first so that an out-of-range kind never reaches the shift. Recent kinds
  // and an armed transit are not considered here; only choose_special_kind leaves those out.
  return k < SPECIAL_KIND_COUNT && (eligible_kinds(s) >> k & 1U) != 0;
}

// Makes a weighted draw among the kinds that are eligible and not left out, or returns nullopt
// when none remain, in which case s.rng is not touched. The choice is not recorded in
// recent_special here.
std::optional<SpecialKind> choose_special_kind(SimulatedTraffic& s) {
  // The recent kinds read once, a bit each, rather than searched for every
  // kind: this runs on the sample an exchange falls due, its memory cold.
  std::uint32_t left_out = 0;
  bool rare_recent = false;
  for (const std::uint8_t k : s.recent_special) {
    // The bound keeps the shift below the width of the mask for any stored value.
    if (k < SPECIAL_KIND_COUNT) left_out |= std::uint32_t{1} << k;
    rare_recent = rare_recent || k > 20;
  }
  // One recent kind numbered above 20 holds back all three of these, not just itself.
  if (rare_recent) left_out |= bit(K::WrongFrequency) | bit(K::BlockedTransmission) | bit(K::BirdStrikeReturn);
  if (s.conditions.transit_armed) left_out |= bit(K::QnhWrongReadback) | bit(K::BlockedTransmission);
  const std::uint32_t open = eligible_kinds(s) & ~left_out;
  const auto& weight = kSpecialWeight[s.conditions.situation >= 2 ? 1 : 0];
  std::array<std::pair<std::uint8_t, double>, SPECIAL_KIND_COUNT> candidates{};
  std::size_t count = 0;
  double total = 0.0;
  for (std::uint8_t k = 0; k < SPECIAL_KIND_COUNT; ++k) {
    if ((open >> k & 1U) == 0) continue;
    const double w = weight[k];
    candidates[count++] = {k, w};
    total += w;
  }
  if (count == 0 || !(total > 0.0)) return std::nullopt;
  // Walks the candidates, taking each weight off the target until one exceeds what is left. With
  // weights 6, 4 and 2 and a draw of 0.7 the target is 8.4; the first leaves 2.4, and the second,
  // 4, is chosen.
  double target = total * uniform(s.rng);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [k, w] = candidates[i];
    if (w > target) return static_cast<K>(k);
    target -= w;
  }
  // Rounding in the subtractions could carry the target past the last weight, so the last
  // candidate takes what remains.
  return static_cast<K>(candidates[count - 1].first);
}

namespace {

// Hashing the registration gives an aircraft the same type each time, with nothing stored, as long
// as the other arguments agree. A foreign one always gets a heavier type. For a local one at a
// long runway, hash 9 divides by 3 and gives entry 3, King Air; hash 10 gives light entry 2, the
// Cessna one eighty-two.
std::string type_phrase(bool long_runway, Language language, std::string_view registration, bool foreign) {
  const std::uint32_t h = fnv1a32(registration);
  if (foreign || (long_runway && h % 3 == 0)) return std::string(kHeavierTypes[h % kHeavierTypes.size()]);
  const TypeName& t = kLightTypes[h % kLightTypes.size()];
  return std::string(language == Language::Spanish ? t.spanish : t.english);
}

}  // namespace

// Reads s.phrase_language, which planning sets for the pilot it picks, so the result follows the
// most recent plan's language.
std::string aircraft_type_phrase(const SimulatedTraffic& s, std::string_view registration, bool foreign) {
  return type_phrase(s.long_runway, s.phrase_language, registration, foreign);
}

ExchangePlan plan_special_exchange(SimulatedTraffic& s, SpecialKind kind) {
  ExchangePlan p;
  plan_special_exchange_into(s, kind, p);
  return p;
}

// Settles everything random or dependent on the live state, so that special_exchange_words can
// work from the plan alone. It advances s.rng and changes s.phrase_language.
void plan_special_exchange_into(SimulatedTraffic& s, SpecialKind kind, ExchangePlan& p) {
  p.source = ExchangePlan::Source::Special;
  p.kind = static_cast<std::uint8_t>(kind);
  const std::size_t count = s.registrations.size();
  // The max avoids a modulo by zero. The generator is advanced even with no registrations, and g
  // is then 0.
  const std::uint64_t g = s.rng.next() % std::max<std::size_t>(count, 1);
  p.callsign_text = count == 0 ? std::string("LV-XXX") : s.registrations[g];
  if (count != 0) p.registration = g;
  // The foreign flags may be fewer than the registrations; an aircraft without a flag counts as
  // local.
  p.foreign = count != 0 && g < s.registration_is_foreign.size() && s.registration_is_foreign[g];
  // Set before copy_picture is called, so the state passed to it already holds this pilot's
  // language. Foreign pilots speak English whatever the frequency's language.
  s.phrase_language = p.foreign ? Language::English : s.language;
  // Tied to the registration's index, so an aircraft keeps its voice between exchanges: index 6
  // has voice 2.
  p.voice = static_cast<std::uint8_t>(g % 4);
  copy_picture(p, s);
  // Only these two kinds have wording that varies by chance, so the others do not spend a second
  // number from the generator.
  if (kind == K::AerialWork || kind == K::ParachuteCall) p.draw = s.rng.next();
  if (kind == K::IcingReport) {
    // Icing is reported from the layer's base, tops from its top. With no matching layer the
    // height is not set here, and the wording has its own fallback above field elevation.
    if (const TrafficCloudLayer* layer = icing_layer(s)) p.cloud_ft = layer->base_ft;
  } else if (kind == K::TopsReport) {
    if (const TrafficCloudLayer* layer = tops_layer(s)) p.cloud_ft = layer->tops_ft;
  }
}

std::vector<TrafficTransmission> render_exchange(SimulatedTraffic& s, SpecialKind kind) {
  return special_exchange_words(plan_special_exchange(s, kind), s.words);
}

// Turns a plan into its transmissions, in the order they are spoken. It reads no simulation state,
// only the plan and the word cache, and p.names must point to valid names.
std::vector<TrafficTransmission> special_exchange_words(const ExchangePlan& p, TrafficWordCache& cache) {
  using words::Slot;
  using words::slots_of;
  const auto kind = static_cast<SpecialKind>(p.kind);
  const std::string_view callsign_text = p.callsign_text;
  const bool foreign = p.foreign;
  const Language lang = p.language;
  const bool es = lang == Language::Spanish;
  const std::uint8_t voice = p.voice;
  const std::string cs = words::callsign(cache, p);
  const std::string& tower = p.names->tower;
  const std::string& ground = p.names->ground;
  const std::string& runway = words::runway(cache, p);
  const std::string& wind = words::wind(cache, p);
  // Rebuilt from the plan so that wind_spread can be reused on the planned figures; fields not set
  // here keep their defaults.
  TrafficConditions c;  // the parts of the conditions the words use
  c.wind_kt = p.wind_kt;
  c.gust_kt = p.gust_kt;
  c.qnh_hpa = p.qnh_hpa;
  c.time_hhmm = p.time_hhmm;
  auto feet = [&](std::uint64_t ft) {
    return num::feet(static_cast<std::uint32_t>(std::min<std::uint64_t>(ft, UINT32_MAX)), lang);
  };
  const std::uint64_t elevation = p.elevation_ft;
  // The array behind this list lives as long as the variable, so the lambdas below can use it
  // until the function returns.
  const std::initializer_list<Slot> just_callsign{{"callsign", cs}};

  std::vector<TrafficTransmission> out;
  // Five is the longest exchange, the wrong QNH readback, so the vector never has to grow.
  out.reserve(5);
  auto pilot = [&](std::string_view id, TextMap slots, const std::string& station) {
    out.push_back(pilot_transmission(lang, voice, id, std::move(slots), station));
  };
  auto controller = [&](std::string_view id, TextMap slots, const std::string& station) {
    out.push_back(controller_transmission(lang, id, std::move(slots), station));
  };
  // A pilot's first call to the tower, with station and callsign already filled in. Calls to
  // ground, or from a vehicle, build their slots by hand instead.
  auto opening = [&](std::string_view id, std::initializer_list<Slot> further = {}) {
    pilot(id, slots_of({{"station", tower}, {"callsign", cs}}, further), tower);
  };
  auto with_callsign = [&](std::initializer_list<Slot> further) { return slots_of(just_callsign, further); };
  auto acknowledged = [&]() { controller("hazard-acknowledged", slots_of(just_callsign), tower); };
  // Adds the request and the report, then returns the spoken QNH so that the readback or
  // correction uses the identical text.
  auto qnh_exchange = [&](std::uint16_t q) {
    std::string qnh = num::qnh(q, lang);
    opening("pilot-qnh-request");
    controller("qnh-report", with_callsign({{"qnh", qnh}}), tower);
    return qnh;
  };

  // There is no default: a kind that matches no case yields an empty list.
  switch (kind) {
    case K::InboundWithType: {
      opening("pilot-inbound-with-type", {{"aircraft", type_phrase(p.long_runway, lang, callsign_text, foreign)}});
      const std::string qnh = c.qnh_hpa ? num::qnh(*c.qnh_hpa, lang) : std::string();
      TextMap join = with_callsign({{"runway", runway}, {"wind", wind}});
      TextMap readback = with_callsign({{"runway", runway}});
      // The QNH goes into both the instruction and the readback or into neither, so the pilot
      // never reads back a value that was not given.
      if (c.qnh_hpa) {
        join.emplace("qnh", qnh);
        readback.emplace("qnh", qnh);
      }
      controller("traffic-join-instructions", std::move(join), tower);
      pilot("pilot-readback-join", std::move(readback), tower);
      break;
    }
    case K::TurbulenceReport: {
      // Moderate starts at a spread of 20: wind 12 with gust 32 is moderate, with gust 31 light.
      // An unknown wind or gust is light.
      const bool moderate = c.wind_kt && c.gust_kt && wind_spread(c) > 19;
      const std::string_view intensity = moderate ? (es ? "moderada" : "moderate") : (es ? "leve" : "light");
      // About 3000 ft above the field, to the nearest 500: elevation 560 gives 3810, spoken as
      // 3500.
      opening("pilot-report-turbulence", {{"intensity", intensity}, {"altitude", feet(down_to_500(elevation + 3250))}});
      acknowledged();
      break;
    }
    case K::WindshearReport: {
      // Capped at 25 and rounded down to a multiple of 5: a spread of 18 is spoken as 15, 23 as 20
      // and 40 as 25. Without both wind figures it is 15, the least spread at which this kind is
      // eligible.
      const std::uint16_t loss =
          c.wind_kt && c.gust_kt ? static_cast<std::uint16_t>(std::min<std::uint16_t>(wind_spread(c), 25) / 5 * 5) : 15;
      opening("pilot-report-windshear",
              {{"runway", runway}, {"loss", num::digit_words(text::decimal(loss), lang)}, {"altitude", feet(300)}});
      acknowledged();
      break;
    }
    case K::IcingReport: {
      const std::uint64_t base = p.cloud_ft ? std::uint64_t{*p.cloud_ft} : elevation + 3000;
      // Adding 250 before rounding down gives the nearest 500: a base of 4300 becomes 4500, and
      // 4200 becomes 4000.
      opening("pilot-report-icing", {{"altitude", feet(down_to_500(base + 250))}});
      acknowledged();
      break;
    }
    case K::TopsReport: {
      const std::uint64_t tops = p.cloud_ft ? std::uint64_t{*p.cloud_ft} : elevation + 4000;
      opening("pilot-report-tops", {{"altitude", feet(down_to_500(tops + 250))}});
      acknowledged();
      break;
    }
    case K::BirdReport:
      opening("pilot-report-birds", {{"runway", runway}, {"altitude", feet(500)}});
      // The same acknowledgement as for other hazards, but with an extra flag slot, which is why
      // the shared lambda is not used.
      controller("hazard-acknowledged", with_callsign({{"coordinate", text::FLAG_TEXT}}), tower);
      break;
    case K::BirdCaution:
      // The controller speaks first here, so there is no opening call.
      controller("bird-activity-caution", with_callsign({{"runway", runway}}), tower);
      pilot("pilot-roger", slots_of(just_callsign), tower);
      break;
    case K::LowPass:
      opening("pilot-low-pass-request", {{"runway", runway}});
      controller("low-pass-approved",
                 with_callsign({{"runway", runway}, {"altitude", feet(down_to_500(elevation + 750))}, {"wind", wind}}),
                 tower);
      pilot("pilot-readback-low-pass", with_callsign({{"runway", runway}}), tower);
      break;
    case K::TouchAndGo:
      opening("pilot-touch-and-go-request", {{"runway", runway}});
      controller("touch-and-go",
                 with_callsign({{"runway", runway}, {"approved", text::FLAG_TEXT}, {"touch", text::FLAG_TEXT}, {"wind", wind}}),
                 tower);
      pilot("pilot-readback-touch-and-go", with_callsign({{"runway", runway}}), tower);
      break;
    case K::AerialWork: {
      const std::string aircraft = type_phrase(p.long_runway, lang, callsign_text, foreign);
      const bool survey = p.draw % 2 == 1;
      const std::string_view purpose = survey ? (es ? "trabajo aéreo de relevamiento" : "survey work")
                                              : (es ? "trabajo aéreo de fotografía" : "aerial photography");
      // Circuit altitude plus 500, to the nearest 500: 1500 gives 2000. The string is kept so that
      // request and approval state the same altitude.
      const std::string altitude = feet(down_to_500(std::uint64_t{p.circuit_altitude_ft} + 750));
      opening("pilot-aerial-work-request", {{"aircraft", aircraft}, {"purpose", purpose}, {"altitude", altitude}});
      controller("aerial-work-approved", with_callsign({{"altitude", altitude}}), tower);
      pilot("pilot-wilco", slots_of(just_callsign), tower);
      break;
    }
    case K::MedicalFlight:
      opening("pilot-medical-flight");
      controller("medical-flight-acknowledged", with_callsign({{"runway", runway}}), tower);
      pilot("pilot-wilco", slots_of(just_callsign), tower);
      break;
    case K::GliderRelease:
      opening("pilot-glider-release", {{"altitude", feet(down_to_500(elevation + 2250))}});
      controller("traffic-report-acknowledged", with_callsign({{"report", words::downwind(cache, p)}}), tower);
      pilot("pilot-wilco", slots_of(just_callsign), tower);
      break;
    case K::ParachuteCall: {
      // The planned draw gives 3, 5 or 7 minutes.
      const std::uint64_t minutes = (p.draw % 3) * 2 + 3;
      opening("pilot-parachute-call", {{"minutes", num::digit_words(text::decimal(minutes), lang)},
                                       {"altitude", feet(down_to_500(elevation + 10250))}});
      controller("parachute-acknowledged", slots_of(just_callsign), tower);
      pilot("pilot-wilco", slots_of(just_callsign), tower);
      break;
    }
    case K::RunwayCrossing:
      opening("pilot-crossing-request", {{"runway", runway}});
      controller("runway-crossing-approved", with_callsign({{"runway", runway}}), tower);
      pilot("pilot-readback-crossing", with_callsign({{"runway", runway}}), tower);
      break;
    case K::QnhRequest: {
      // The eligibility rule requires a QNH, but a plan can be made for any kind directly, so
      // standard pressure stands in when there is none.
      const std::string qnh = qnh_exchange(c.qnh_hpa.value_or(1013));
      pilot("pilot-readback-qnh", with_callsign({{"qnh", qnh}}), tower);
      break;
    }
    case K::QnhWrongReadback: {
      const std::uint16_t q = c.qnh_hpa.value_or(1013);
      const std::string qnh = qnh_exchange(q);
      // The pilot reads back one hectopascal too high, 1014 for 1013. The controller's correction
      // and the second readback then use the true value.
      pilot("pilot-readback-qnh", with_callsign({{"qnh", num::qnh(static_cast<std::uint16_t>(q + 1), lang)}}), tower);
      controller("readback-incorrect", with_callsign({{"correction", qnh}}), tower);
      pilot("pilot-readback-qnh", with_callsign({{"qnh", qnh}}), tower);
      break;
    }
    case K::TimeCheck:
      opening("pilot-time-check");
      controller("time-check", with_callsign({{"time", num::time_hhmm(c.time_hhmm.value_or(0), lang)}}), tower);
      pilot("pilot-roger", slots_of(just_callsign), tower);
      break;
    case K::RadioCheck:
      opening("pilot-radio-check");
      controller("radio-check", with_callsign({{"station", tower}}), tower);
      break;
    case K::VehicleInspection: {
      const std::string_view vehicle = es ? "Operaciones uno" : "Operations One";
      // The caller is a vehicle, so its name takes the place of the aircraft callsign in both
      // transmissions.
      pilot("vehicle-inspection-report", slots_of({{"station", tower}, {"vehicle", vehicle}, {"runway", runway}}), tower);
      controller("vehicle-report-acknowledged", slots_of({{"vehicle", vehicle}}), tower);
      break;
    }
    case K::GoAroundReport:
      opening("pilot-go-around-report");
      controller("go-around-acknowledged",
                 with_callsign({{"altitude", feet(p.circuit_altitude_ft)}, {"report", words::downwind(cache, p)}}), tower);
      pilot("pilot-readback-go-around", slots_of(just_callsign), tower);
      break;
    case K::TaxiStandby:
      // Addressed to ground; the wrong-frequency exchange makes the same request to the tower by
      // way of opening.
      pilot("pilot-taxi-request", slots_of({{"station", ground}, {"callsign", cs}}), ground);
      controller("standby", slots_of(just_callsign), ground);
      break;
    case K::WrongFrequency:
      opening("pilot-taxi-request");
      controller("wrong-frequency",
                 with_callsign({{"station", tower},
                                {"service", ground},
                                {"frequency", num::frequency(p.ground_frequency.value_or(0), false, lang)}}),
                 tower);
      pilot("pilot-roger", slots_of(just_callsign), tower);
      break;
    case K::BlockedTransmission: {
      const std::string& sequence = words::sequence(cache, p);
      // Names no aircraft, so it takes no slots. The planned pilot then makes the downwind call,
      // and the sequence given is the one read back.
      controller("blocked-transmission", {}, tower);
      opening("pilot-downwind-call", {{"runway", runway}});
      controller("circuit-sequence", with_callsign({{"sequence", sequence}}), tower);
      pilot("pilot-readback-sequence", with_callsign({{"sequence", sequence}}), tower);
      break;
    }
    case K::BirdStrikeReturn:
      opening("pilot-bird-strike-return");
      controller("bird-strike-acknowledged", with_callsign({{"runway", runway}, {"wind", wind}}), tower);
      pilot("pilot-wilco", slots_of(just_callsign), tower);
      break;
  }
  return out;
}

}  // namespace avrel::atc::traffic
