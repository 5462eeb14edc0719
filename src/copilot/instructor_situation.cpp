// The situation record, the guess of the next radio call, and the words of a
// question or a profile that the instructor reads by fixed lists.

#include <avrel/copilot/instructor.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/copilot/spoken.hpp>

namespace avrel::copilot::instructor {
namespace {

// Condenses a flight sample, the surrounding context and the aerodrome view into one Situation,
// and reads short texts against fixed word lists. build_situation first settles the distance to
// the aerodrome, since the stage depends on it, and then fills the record, leaving station,
// ceiling and stage to helpers. guess_next_call works on the finished record and lets a guess
// through only if the caller expects that call. The word-list functions are independent of the
// record.
constexpr std::array<std::string_view, 8> kCompassWords = {"north", "northeast", "east",      "southeast",
                                                           "south", "southwest", "west", "northwest"};

// The tests run from most to least certain, and their order matters. Within 5 nm, a climb of 500
// fpm is departing, while exactly 300 fpm is still near the aerodrome. From there to 15 nm, a
// descent of 500 fpm is arriving. Without a distance, an airborne aircraft counts as en route.
std::uint8_t situation_stage(const coach::CoachSample& sample, const facts::CoachContext& context,
                             std::optional<double> distance_nm) {
  if (!sample.position_valid) return STAGE_UNKNOWN;
  if (sample.on_ground) {
    // Tested before the speed, so an aircraft standing still on a runway is on the runway, not
    // parked.
    if (context.surface.starts_with("on runway")) return STAGE_ON_RUNWAY;
    if (sample.groundspeed_kt < 3.0) return sample.engines_running ? STAGE_ENGINES_RUNNING : STAGE_PARKED;
    return STAGE_TAXIING;
  }
  if (!distance_nm) return STAGE_EN_ROUTE;
  if (*distance_nm <= 5.0) return sample.vertical_speed_fpm > 300.0 ? STAGE_DEPARTING : STAGE_NEAR_AERODROME;
  if (*distance_nm <= 15.0 && sample.vertical_speed_fpm < -300.0) return STAGE_ARRIVING;
  return STAGE_EN_ROUTE;
}

// Names the station whose frequency equals COM1 exactly, or gives nothing for 0 kHz or no match.
// Nearby aerodromes are tried in list order and the first match wins.
std::optional<std::string> situation_tuned_station(const facts::CoachContext& context, std::uint32_t com1_khz) {
  if (com1_khz == 0) return std::nullopt;
  // Generic because it is applied both to the context's own aerodrome and to the nearby ones.
  // Tower, ground and ATIS are tried in that order, so a frequency shared by tower and ground is
  // named as tower.
  const auto label = [&](const auto& a) -> std::optional<std::string> {
    const std::array<std::pair<const std::optional<std::uint32_t>*, std::string_view>, 3> kinds = {
        std::pair{&a.tower_khz, std::string_view("tower")}, std::pair{&a.ground_khz, std::string_view("ground")},
        std::pair{&a.atis_khz, std::string_view("ATIS")}};
    for (const auto& [khz, word] : kinds) {
      // The first star reaches the optional through its pointer and the second its value, so the
      // emptiness test has to come first.
      if (!*khz || **khz != com1_khz) continue;
      // "Name (ICAO) word" written once into room enough for it.
      std::string out;
      out.reserve(a.name.size() + a.icao.size() + word.size() + 3);
      out.append(a.name).append(" (").append(a.icao).append(") ").append(word);
      return out;
    }
    return std::nullopt;
  };
  // The aerodrome the aircraft is at is not among the nearby ones; its own
  // frequencies are the ones most often tuned.
  if (context.aerodrome) {
    if (auto own = label(*context.aerodrome)) return own;
  }
  for (const auto& a : context.nearby) {
    if (auto other = label(a)) return other;
  }
  return std::nullopt;
}

// A METAR takes precedence over the simulator's cloud base, even when it leaves the ceiling
// unknown. With neither source the state in the record is left untouched.
void situation_ceiling(Situation& s, const facts::CoachContext& context, std::optional<double> cloud_base_m) {
  if (context.metar) {
    const auto& m = *context.metar;
    if (auto c = m.ceiling_ft()) {
      s.ceiling_state = 2;
      s.ceiling_ft = *c;
      return;
    }
    // Cloud is reported but none of it makes a ceiling, so the answer is "none" rather than
    // "unknown".
    if (!m.clouds.empty()) {
      s.ceiling_state = 1;
      return;
    }
    bool clear = m.raw.find("CAVOK") != std::string::npos;
    // These short codes count only as whole words, bounded by a space or an end of the text. A hit
    // inside a longer word is passed over and the search goes on behind it.
    for (std::string_view word : {"NSC", "SKC", "CLR", "NCD"}) {
      std::size_t at = 0;
      while (!clear && (at = m.raw.find(word, at)) != std::string::npos) {
        const bool starts = at == 0 || m.raw[at - 1] == ' ';
        const bool ends = at + word.size() == m.raw.size() || m.raw[at + word.size()] == ' ';
        clear = starts && ends;
        at += word.size();
      }
    }
    // A report with neither cloud groups nor a clear-sky word says nothing of the ceiling, so it
    // stays unknown.
    s.ceiling_state = clear ? 1 : 0;
    return;
  }
  if (!cloud_base_m) return;
  if (*cloud_base_m > 0.0) {
    s.ceiling_state = 2;
    // Converts metres to whole feet: 300 m becomes 984 ft.
    s.ceiling_ft = common::saturating_cast<std::uint32_t>(std::round(*cloud_base_m / 0.3048));
  } else {
    // The simulator's layers, few or scattered, make no ceiling.
    s.ceiling_state = 1;
  }
}

}  // namespace

// Adding 22.5 centres each word on its 45-degree sector. A direction of 350 gives 372.5 / 45,
// index 8, which the modulo wraps to 0, "north".
std::string_view compass_word(double direction_deg) noexcept {
  const double d = coach::into_full_circle(direction_deg);
  const auto index = common::saturating_cast<std::uint32_t>(std::floor((d + 22.5) / 45.0));
  return kCompassWords[index % 8];
}

// Takes the callsign block by value and moves it into the record. Much of the record is optional:
// a missing context or aerodrome view leaves those fields at their initial state.
Situation build_situation(const coach::CoachSample& sample, const facts::CoachContext& context,
                          const std::optional<AerodromeSituationView>& aerodrome_situation, std::uint32_t com1_khz,
                          std::uint64_t traffic_count, std::optional<double> cloud_base_m,
                          std::optional<CallsignBlock> callsign) {
  Situation s;
  s.position_valid = sample.position_valid;
  // 2 stands for unknown, so readers must compare with 0 or 1 and not treat the field as a
  // boolean.
  s.on_ground = sample.position_valid ? (sample.on_ground ? 1 : 0) : 2;
  std::optional<double> distance;
  // The aerodrome view's distance is preferred, and the context's is the fallback. Either one
  // feeds the stage.
  if (aerodrome_situation && aerodrome_situation->distance_nm) {
    distance = aerodrome_situation->distance_nm;
  } else if (context.aerodrome) {
    distance = context.aerodrome->distance_nm;
  }
  s.stage = situation_stage(sample, context, distance);
  s.wind_from_deg = sample.wind_from_deg;
  s.wind_kt = sample.wind_kt;
  // The value below is stored even when it fails this check, so the flag has to be read before the
  // pressure. Visibility follows the same pattern.
  s.qnh_valid = std::isfinite(sample.qnh_hpa) && sample.qnh_hpa >= 850.0 && sample.qnh_hpa <= 1100.0;
  s.qnh_hpa = sample.qnh_hpa;
  s.visibility_valid = std::isfinite(sample.visibility_sm) && sample.visibility_sm > 0.0;
  s.visibility_sm = sample.visibility_sm;
  s.surface = context.surface;
  s.callsign = std::move(callsign);
  if (context.aerodrome) {
    const auto& a = *context.aerodrome;
    SituationAerodrome block;
    block.ident = a.icao;
    block.name = a.name;
    block.runway = a.runway;
    block.distance_nm = a.distance_nm;
    // Turns the bearing round to say where the aircraft lies from the field: a field at bearing 90
    // puts the aircraft "west" of it.
    block.direction_word = std::string(compass_word(a.bearing_deg + 180.0));
    block.tower_khz = a.tower_khz;
    block.ground_khz = a.ground_khz;
    block.atis_khz = a.atis_khz;
    block.transition_ft = a.transition_ft;
    s.aerodrome = std::move(block);
  }
  s.tuned_station = situation_tuned_station(context, com1_khz);
  // Looked up only when the context's own aerodrome is missing or has no tower frequency. The
  // strict comparison keeps the earlier entry when two are equally far.
  if (!context.aerodrome || !context.aerodrome->tower_khz) {
    for (const auto& a : context.nearby) {
      if (!a.tower_khz) continue;
      if (!s.nearest_tower || a.distance_nm < s.nearest_tower->distance_nm) {
        s.nearest_tower = NearestTower{a.icao, a.name, *a.tower_khz, a.distance_nm};
      }
    }
  }
  if (!context.navaids.empty()) {
    const auto& n = context.navaids.front();
    const double radial = coach::into_full_circle(std::round(n.radial_deg));
    // Takes the first navaid listed. The modulo keeps the stored radial in 0 to 359, so a radial
    // rounded up to 360 cannot appear as such.
    s.navaid = SituationNavaid{n.ident, n.frequency_khz,
                               static_cast<std::uint16_t>(common::saturating_cast<std::uint16_t>(radial) % 360U),
                               n.has_dme};
  }
  situation_ceiling(s, context, cloud_base_m);
  s.altitude_ft = sample.altitude_ft;
  s.vertical_speed_fpm = sample.vertical_speed_fpm;
  // Left unset on the ground, without a valid position or without a known transition altitude.
  // Being exactly at it does not count as above.
  if (sample.position_valid && !sample.on_ground && context.aerodrome && context.aerodrome->transition_ft) {
    s.above_transition = sample.altitude_ft > static_cast<double>(*context.aerodrome->transition_ft) ? 1 : 0;
  }
  if (aerodrome_situation) {
    // A circuit leg is copied for an airborne aircraft only, which keeps a leg from lingering in
    // the record after landing.
    if (sample.position_valid && !sample.on_ground) s.circuit_leg = aerodrome_situation->circuit_leg;
    s.last_atc_message = aerodrome_situation->last_atc_message;
    s.com1_label = aerodrome_situation->com1_label;
    s.atis_letter = aerodrome_situation->atis_letter;
    s.destination = aerodrome_situation->destination;
  }
  s.com1_khz = com1_khz;
  s.traffic_count = traffic_count;
  s.real_traffic_count = context.real_traffic.size();
  return s;
}

// Picks at most one candidate, then drops it unless it is among the expected calls; an empty list
// therefore gives no guess.
std::optional<std::uint8_t> guess_next_call(const Situation& situation, std::span<const std::uint8_t> expected_next) {
  std::optional<std::uint8_t> guess;
  if (situation.on_ground == 0 && situation.circuit_leg == LEG_DOWNWIND) {
    guess = CALL_DOWNWIND;
  } else if (situation.on_ground == 0 && situation.circuit_leg == LEG_FINAL) {
    guess = CALL_FINAL;
  } else if (situation.stage == STAGE_ENGINES_RUNNING && situation.last_atc_message == "startup-approved") {
    guess = CALL_TAXI;
  }
  if (!guess || std::find(expected_next.begin(), expected_next.end(), *guess) == expected_next.end()) {
    return std::nullopt;
  }
  return guess;
}

// Ignores surrounding white space and ASCII case, then compares the whole word: " JetA1 " gives
// "JET A-1", while "jet a" gives nothing. The returned view refers to a literal, so it outlives
// the argument.
std::optional<std::string_view> fuel_grade_words(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  std::string folded(text.substr(first, last - first + 1));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kGrades = {
      std::pair{"jeta", "JET A"},       std::pair{"jetb", "JET B"},             std::pair{"jeta1", "JET A-1"},
      std::pair{"mogas91", "MOGAS 91"}, std::pair{"avgas100ll", "AVGAS 100LL"}, std::pair{"sustainable", "SAF"}};
  for (const auto& [word, spoken] : kGrades) {
    if (folded == word) return spoken;
  }
  return std::nullopt;
}

// True when the question holds a subject and an altitude expression: "wind at 5000 feet" has both,
// "wind on the runway" lacks the second. Matching is by substring on the folded question, so new
// entries must be written in folded form, without accents.
bool asks_winds_aloft(std::string_view question) {
  const std::string folded = coach::fold_for_matching(question);
  static constexpr std::array<std::string_view, 6> kSubjects = {"viento", "temperatura", "wind",
                                                                "temperature", "deriva", "drift"};
  static constexpr std::array<std::string_view, 17> kAltitudes = {
      "en altura", "en altitud", "arriba", "a nivel", "nivel de vuelo", "crucero", "pies", "mil", "aloft",
      "at altitude", "cruise", "flight level", "feet", "upper", "en ruta", "enroute", "en route"};
  const auto contains = [&folded](std::string_view w) { return folded.find(w) != std::string::npos; };
  return std::any_of(kSubjects.begin(), kSubjects.end(), contains) &&
         std::any_of(kAltitudes.begin(), kAltitudes.end(), contains);
}

}  // namespace avrel::copilot::instructor
