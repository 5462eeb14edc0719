// Station information: frequency matching, the tuned unit, ATIS letters and
// slots, the ATIS search on the tuned frequencies and the follow-up machine.

#include <avrel/atc/common.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/operations.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "text.hpp"

namespace avrel::atc {

// The views point at string literals, so they stay valid for the whole program. Departure leaves
// the switch to reach the last return, which also gives a value outside the enumerators a word.
// With no default label, a compiler can still warn when a new kind is added and not handled here.
std::string_view frequency_kind_word(FrequencyKind kind) noexcept {
  switch (kind) {
    case FrequencyKind::atis: return "atis";
    case FrequencyKind::unicom: return "unicom";
    case FrequencyKind::delivery: return "delivery";
    case FrequencyKind::ground: return "ground";
    case FrequencyKind::tower: return "tower";
    case FrequencyKind::approach: return "approach";
    case FrequencyKind::departure: break;
  }
  return "departure";
}

namespace station {
namespace {

// Facility words of a frequency row ("PROVIDENCE TWR", "CLNC DEL", "SEATTLE
// APP/DEP"); a word of parts joined by '/' is one when any part is.
bool is_facility_word(std::string_view upper_word) {
  // The comparison is exact, so the caller must pass the word in upper case.
  static constexpr std::string_view kWords[] = {
      "TWR",     "TOWER", "GND",    "GROUND",   "DEL",       "CLNC",  "CLR",    "CLEARANCE", "DELIVERY",
      "CD",      "CTAF",  "UNICOM", "ATIS",     "AWOS",      "ASOS",  "APP",    "DEP",       "APPROACH",
      "DEPARTURE", "RAMP", "RDO",   "RADIO",    "CTR",       "CENTER", "CENTRE", "DIRECTOR", "RADAR"};
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = upper_word.find('/', start);
    const std::string_view part = upper_word.substr(start, slash == std::string_view::npos ? upper_word.npos : slash - start);
    if (std::find(std::begin(kWords), std::end(kWords), part) != std::end(kWords)) {
      return true;
    }
    if (slash == std::string_view::npos) {
      return false;
    }
    // A trailing slash makes the next part empty, which matches no entry, so the loop still ends
    // with false.
    start = slash + 1;
  }
}

// A word as a person writes it: a capital after the start and after any
// character that is not a letter or an apostrophe ("Wilkes-Barre",
// "St.Louis", "O'hare").
std::string written_case(std::string_view w) {
  // Lowering the whole word first means only the positions chosen below end up as capitals.
  std::string word = text::lower(w);
  bool start = true;
  for (char& ch : word) {
    if (start) {
      ch = text::to_upper(ch);
    }
    const auto u = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up count as letters, so the n in "münster" stays small after the two UTF-8
    // bytes of the ü.
    start = !((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || ch == '\'' || u >= 0x80);
  }
  return word;
}

// Words that name the kind of aerodrome, not the place.
bool is_aerodrome_kind_word(std::string_view upper_word) {
  static constexpr std::string_view kWords[] = {"INTL", "INTL.", "INTERNATIONAL", "AIRPORT", "REGIONAL", "MUNI",
                                                "MUNI."};
  return std::find(std::begin(kWords), std::end(kWords), upper_word) != std::end(kWords);
}

// Written case, word by word, the words `drop` rejects left out.
template <class Drop>
std::string place_words(std::string_view name, Drop drop) {
  // `drop` gets the word in upper case, while the output is built from the original word. The
  // space goes in front of a kept word, so dropped words leave no double or trailing space:
  // "BOSTON LOGAN INTL" without its kind words gives "Boston Logan".
  std::string out;
  for (const auto& w : text::split_ws(name)) {
    if (drop(text::upper(w))) {
      continue;
    }
    if (!out.empty()) {
      out += ' ';
    }
    out += written_case(w);
  }
  return out;
}

// Empty tells the callers to build a name from the apt.dat text by their own word rules.
std::optional<std::string> built_in_short_name(const navdata::AptAirport& aerodrome) {
  std::string named = navdata::airport_short_name(aerodrome);
  if (named == aerodrome.name) {
    return std::nullopt;  // no row of its own: the apt.dat name came back
  }
  return named;
}

namespace num = phraseology::number;


// Built in place: moving a finished SilenceReason into the outer variant makes
// g++ 12 (with the sanitizers) warn about an uninitialised string.
template <class Reason>
TunedStation silent(Reason reason) {
  // Index 1 is the silence alternative of TunedStation; index 0 is the station number. Reason must
  // be one of the alternatives of SilenceReason.
  return TunedStation(std::in_place_index<1>, std::in_place_type<Reason>, std::move(reason));
}

// This only ranks records that share a frequency. Approach and departure count here, yet
// tuned_station still reports them as another unit.
bool controlled(FrequencyKind k) noexcept {
  return k == FrequencyKind::delivery || k == FrequencyKind::ground || k == FrequencyKind::tower ||
         k == FrequencyKind::approach || k == FrequencyKind::departure;
}

std::string mhz(std::uint32_t khz) { return fmt::format("{:.3f}", static_cast<double>(khz) / 1000.0); }

// Counts the bounds at or below the value, so two values get the same count exactly when no bound
// separates them. With {800, 1500, 3000, 5000}, 1499 gives 1 and 1500 gives 2.
int side(std::uint32_t value, std::initializer_list<std::uint32_t> bounds) noexcept {
  int n = 0;
  for (const auto b : bounds) {
    n += value >= b ? 1 : 0;
  }
  return n;
}

// Whole hours since time zero: 7199 s is hour 1 and 7200 s is hour 2. A time that is not finite
// becomes -1, so two such times compare as the same hour and don't force a new ATIS letter.
std::int64_t hour_of(double t) noexcept {
  if (!std::isfinite(t)) {
    return -1;
  }
  return avrel::common::saturating_cast<std::int64_t>(std::floor(t / 3600.0));
}

}  // namespace

// Turns a displayed channel in kHz into the carrier in Hz, so different ways of writing one
// channel can be compared. 118010 splits into base 118000000 and remainder 10, giving 118008333.
// 118020 is the shortened form of 118.025 and gives 118025000, the same as 118025 itself.
std::uint64_t channel_hz(std::uint32_t v) noexcept {
  if (v % 5U == 0U) {
    const std::uint64_t base = static_cast<std::uint64_t>(v / 25U) * 25000U;
    switch (v % 25U) {
      case 10: return base + 8333U;
      case 15: return base + 16667U;
      case 20: return base + 25000U;
      default: return base;
    }
  }
  // A value that is not a multiple of 5 is taken as plain kHz. The product is formed in 64 bits
  // and capped at the 32-bit maximum.
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(v) * 1000U, std::numeric_limits<std::uint32_t>::max());
}

// Zero stands for no frequency, so it matches nothing, not even another zero.
bool frequencies_match(std::uint32_t a, std::uint32_t b) noexcept {
  if (a == 0 || b == 0) {
    return false;
  }
  return channels_match(channel_hz(a), channel_hz(b));
}

// The result points into the aerodrome's own frequency list and is valid only as long as that list
// is unchanged. The first controlled record ends the search; without one, the first record on the
// frequency is returned.
const navdata::AptFrequency* tuned_frequency(const navdata::AptAirport& a, std::uint32_t com1) noexcept {
  if (com1 == 0) {
    return nullptr;
  }
  // Several records may share COM1's frequency (a CTAF listed on the tower's
  // frequency): a service this controller works wins over the others.
  const navdata::AptFrequency* found = nullptr;
  for (const auto& f : a.frequencies) {
    if (f.khz != com1) {
      continue;
    }
    if (found == nullptr || (!controlled(found->kind) && controlled(f.kind))) {
      found = &f;
    }
    if (controlled(found->kind)) {
      break;
    }
  }
  return found;
}

// The checks run from the aerodrome to the frequency: no tower, then no particular frequency, then
// not published, then the unit on it. `source` is consulted only where a controller would
// otherwise answer, so an unpublished frequency is reported as such even at a place the source
// calls uncontrolled.
TunedStation tuned_station(const navdata::AptAirport& a, std::uint32_t com1, std::optional<std::string_view> source) {
  // A tower record outside the airband does not make the aerodrome towered.
  const bool towered = std::any_of(a.frequencies.begin(), a.frequencies.end(), [](const navdata::AptFrequency& f) {
    return f.kind == FrequencyKind::tower && navdata::in_airband(f.khz);
  });
  if (!towered) {
    // The first unicom in the airband is the self-announce frequency; without one the reason
    // carries no frequency and why_nobody_answers words it differently.
    for (const auto& f : a.frequencies) {
      if (f.kind == FrequencyKind::unicom && navdata::in_airband(f.khz)) {
        return silent(silence::NoTower{f.khz});
      }
    }
    return silent(silence::NoTower{std::nullopt});
  }
  // A present `source` names the authority that says the aerodrome is not controlled, and it turns
  // any station into silence.
  auto controller_answers = [&](std::uint8_t station) -> TunedStation {
    if (source) {
      return silent(silence::NotControlled{std::string(*source)});
    }
    return station;
  };
  // With no frequency set, or on the emergency frequency 121.500, the controller still answers,
  // but the station addressed is left unknown.
  if (com1 == 0 || com1 == 121500) {
    return controller_answers(STATION_UNKNOWN);
  }
  const navdata::AptFrequency* found = tuned_frequency(a, com1);
  if (found == nullptr) {
    return silent(silence::NotPublished{com1});
  }
  switch (found->kind) {
    case FrequencyKind::delivery: return controller_answers(static_cast<std::uint8_t>(AerodromeStation::Delivery));
    case FrequencyKind::ground: return controller_answers(static_cast<std::uint8_t>(AerodromeStation::Ground));
    case FrequencyKind::tower: return controller_answers(static_cast<std::uint8_t>(AerodromeStation::Tower));
    // Approach, departure, ATIS and unicom end here: published, but worked by somebody else.
    default: return silent(silence::OtherUnit{com1, found->kind});
  }
}

std::string why_nobody_answers(const SilenceReason& reason, const navdata::AptAirport& a) {
  const std::string name = navdata::airport_short_name(a);
  return std::visit(
      [&](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        // The alternatives have different members, so the branches must be chosen at compile time.
        // The last else is reached by NotControlled, the one with a `source`.
        if constexpr (std::is_same_v<T, silence::NoTower>) {
          if (r.self_announce_khz) {
            return fmt::format("{} has no control tower in the user's apt.dat; {} is a self-announce frequency and "
                               "nobody issues clearances on it",
                               name, mhz(*r.self_announce_khz));
          }
          return fmt::format("{} has no control tower and no radio frequency in the user's apt.dat; nobody answers",
                             name);
        } else if constexpr (std::is_same_v<T, silence::OtherUnit>) {
          return fmt::format("COM1 {} is {}'s {} frequency, which this aerodrome's controller does not work",
                             mhz(r.khz), name, frequency_kind_word(r.kind));
        } else if constexpr (std::is_same_v<T, silence::NotPublished>) {
          return fmt::format("COM1 {} is not a frequency {} publishes; nobody here hears it", mhz(r.khz), name);
        } else {
          return fmt::format("{} is not a controlled aerodrome according to {}, although the user's scenery "
                             "publishes a tower; nobody issues clearances there",
                             name, r.source);
        }
      },
      reason);
}

// Compares the published report `o` with the new one `n`; an empty list means no new letter is
// needed. Small drifts are held back by thresholds. Values not compared, such as the dew point,
// reach the listener with the next letter issued for another reason.
std::vector<std::string> atis_change_list(const AtisReport& o, const AtisReport& n) {
  std::vector<std::string> out;
  if (o.runway != n.runway) {
    out.emplace_back("runway");
  }
  // Both pressure units and the choice between them share one entry, so a pressure change is
  // listed once.
  if (o.qnh_hpa != n.qnh_hpa || o.altimeter != n.altimeter || o.north_american != n.north_american) {
    out.emplace_back("qnh");
  }
  if (o.transition_level_ft != n.transition_level_ft) {
    out.emplace_back("transition_level");
  }
  if (o.approach != n.approach) {
    out.emplace_back("approach");
  }
  if (o.wind.has_value() != n.wind.has_value()) {
    out.emplace_back("wind");
  } else if (o.wind) {
    const int ds = std::abs(static_cast<int>(o.wind->speed_kt) - static_cast<int>(n.wind->speed_kt));
    // Direction matters only when either wind reaches 10 kt. A shift from 030 to 090 degrees
    // counts at 12 kt but not at 8 kt, while a speed change of 10 kt counts whatever the
    // direction.
    const bool strong = o.wind->speed_kt >= 10 || n.wind->speed_kt >= 10;
    const double dd = common::angle_difference(o.wind->direction_deg, n.wind->direction_deg);
    if (ds >= 10 || (strong && dd >= 60.0)) {
      out.emplace_back("wind");
    }
  }
  // Comparing presence first is what makes reading both optionals valid here and in the tests
  // below: once the first half is false, `o` having a value means `n` has one too.
  if (o.gust_kt.has_value() != n.gust_kt.has_value() ||
      (o.gust_kt && std::abs(static_cast<int>(*o.gust_kt) - static_cast<int>(*n.gust_kt)) >= 10)) {
    out.emplace_back("gust");
  }
  // What counts is crossing a limit, not the size of the change: 2900 to 3100 m crosses 3000 and
  // is listed, 3100 to 4900 m is not.
  if (o.visibility_m.has_value() != n.visibility_m.has_value() ||
      (o.visibility_m && side(*o.visibility_m, {800, 1500, 3000, 5000}) != side(*n.visibility_m, {800, 1500, 3000, 5000}))) {
    out.emplace_back("visibility");
  }
  if (o.ceiling_ft.has_value() != n.ceiling_ft.has_value() ||
      (o.ceiling_ft && side(*o.ceiling_ft, {100, 200, 500, 1000, 1500}) != side(*n.ceiling_ft, {100, 200, 500, 1000, 1500}))) {
    out.emplace_back("ceiling");
  }
  if (o.temperature_c.has_value() != n.temperature_c.has_value() ||
      (o.temperature_c && std::abs(static_cast<int>(*o.temperature_c) - static_cast<int>(*n.temperature_c)) >= 2)) {
    out.emplace_back("temperature");
  }
  return out;
}

// Returns true when it has issued a new letter and stored the report. A new hour renews the letter
// even with an unchanged report. Within the hour a change has to last 60 s first: seen at 1000 s,
// it is published by the first call from 1060 s on.
bool atis_information_changed(AtisInformation& info, AtisReport report, double t) {
  if (hour_of(info.issued_at) == hour_of(t)) {
    if (atis_change_list(info.report, report).empty()) {
      // The weather is back to what was published, so a later change must start its own 60 s.
      info.change_seen_at.reset();
      return false;
    }
    // The start is kept while the report differs from the published one, even if the difference
    // itself varies between calls.
    if (!info.change_seen_at) {
      info.change_seen_at = t;
    }
    if (common::elapsed_s(t, *info.change_seen_at) < 60.0) {
      return false;
    }
  }
  // Z is followed by A, and a letter outside A to Z also restarts at A.
  info.letter = (info.letter >= 'A' && info.letter <= 'Y') ? static_cast<char>(info.letter + 1) : 'A';
  info.report = std::move(report);
  info.issued_at = t;
  info.change_seen_at.reset();
  return true;
}

namespace {

// Spanish gets the QNH even for a North American report; in other languages such a report gives
// the altimeter setting.
bool qnh_form(const AtisReport& r, Language language) noexcept {
  return language == Language::Spanish || !r.north_american;
}

}  // namespace

// A missing value leaves its slot out, so a template can test for presence. Pressure is the
// exception: either "qnh" or "pressure_unavailable" is filled.
TextMap report_slot_map(const AtisInformation& info, Language language) {
  const AtisReport& r = info.report;
  TextMap s;
  const auto word = phraseology::alphabet::letter_word(info.letter);
  // A letter without a spelling word is given as the bare character.
  s["letter"] = word ? *word : std::string(1, info.letter);
  s["runway"] = num::runway_designator(r.runway, language);
  if (r.wind) {
    s["wind"] = num::wind(r.wind->direction_deg, r.wind->speed_kt, r.gust_kt, language);
  }
  // A North American ATIS in English gives statute miles and the ceiling's cover.
  const bool statute = r.north_american && language == Language::English;
  if (r.visibility_m) {
    s["visibility"] = statute ? num::visibility_statute(*r.visibility_m) : num::visibility(*r.visibility_m, language);
  }
  if (r.ceiling_ft) {
    s["ceiling"] = num::grouped_words(*r.ceiling_ft, language);
    if (statute) s["cover"] = r.ceiling_overcast ? "overcast" : "broken";
  }
  if (r.temperature_c) {
    s["temperature"] = ground::signed_digit_words(*r.temperature_c, language);
  }
  if (r.dewpoint_c) {
    s["dewpoint"] = ground::signed_digit_words(*r.dewpoint_c, language);
  }
  if (qnh_form(r, language)) {
    if (r.qnh_hpa) {
      s["qnh"] = num::qnh(*r.qnh_hpa, language);
    } else {
      s["pressure_unavailable"] = "QNH";
    }
  } else {
    // Empty words stand for a missing altimeter setting or one that gave no words; the hectopascal
    // value is then tried before the pressure is declared unavailable.
    std::string words = r.altimeter ? num::altimeter_inhg(*r.altimeter) : std::string();
    if (!words.empty()) {
      s["qnh"] = std::move(words);
    } else if (r.qnh_hpa) {
      s["qnh"] = num::qnh(*r.qnh_hpa, Language::English);
    } else {
      s["pressure_unavailable"] = "altimeter";
    }
  }
  if (r.approach) {
    s["approach"] = operations::approach_kind_name(*r.approach);
  }
  // Below 100 ft the level would read 000, and the upper bound keeps the quotient at 65535 or
  // less. 8000 ft becomes "080", read digit by digit.
  if (r.transition_level_ft && *r.transition_level_ft >= 100U && *r.transition_level_ft < 6553600U) {
    s["transition_level"] = num::digit_words(fmt::format("{:03}", *r.transition_level_ft / 100U), language);
  }
  return s;
}

ControllerResponse atis_slots(std::string_view name, const AtisInformation& info, Language language) {
  ControllerResponse r;
  r.template_id = "atis";
  r.station = fmt::format("{} ATIS", name);
  r.slots = report_slot_map(info, language);
  r.slots["station"] = std::string(name);
  std::uint32_t hhmm = 0;
  if (std::isfinite(info.issued_at) && info.issued_at >= 0.0) {
    // Minutes are wrapped to one day and then packed as hours times 100 plus minutes: 45296 s is
    // minute 754, so 12 and 34 give 1234. A negative or non-finite time stays at 0000.
    const auto minutes = avrel::common::saturating_cast<std::uint32_t>(std::floor(info.issued_at / 60.0)) % 1440U;
    hhmm = minutes / 60U * 100U + minutes % 60U;
  }
  r.slots["time"] = num::time_hhmm(static_cast<std::uint16_t>(hhmm), language);
  return r;
}

ControllerResponse atis_report_answer(std::string_view callsign, std::string_view name, const AtisInformation& info,
                                      Language language) {
  ControllerResponse r;
  r.template_id = "atis-report";
  r.station = std::string(name);
  r.slots = report_slot_map(info, language);
  r.slots["callsign"] = std::string(callsign);
  r.slots["station"] = std::string(name);
  // A readback is expected only when the pressure was given as a QNH. It holds plain digits such
  // as "1013", while the slot holds spoken words.
  if (r.slots.contains("qnh") && info.report.qnh_hpa && qnh_form(info.report, language)) {
    r.readback["qnh"] = std::to_string(*info.report.qnh_hpa);
  }
  return r;
}

// Saying that the pressure is unavailable counts as having dealt with it. Blank text counts as
// absent in both slots.
bool has_pressure(const TextMap& slots) {
  if (const auto q = slots.find("qnh"); q != slots.end() && !text::trim(q->second).empty()) {
    return true;
  }
  const auto p = slots.find("pressure_unavailable");
  return p != slots.end() && !text::trim(p->second).empty();
}

// The order of `tuned` decides first: an earlier entry with any station in range wins, even if a
// later entry has a nearer one. Among the stations on that entry's frequency the nearest within 60
// NM is taken. The result points into `stations`, which must outlive it.
std::optional<AtisOnFrequency> atis_on_frequency(std::span<const AtisStation> stations,
                                                 std::span<const TunedEntry> tuned, double lat, double lon) {
  for (const auto& entry : tuned) {
    for (std::size_t i = 0; i < stations.size(); ++i) {
      auto matches = [&](const AtisStation& s) {
        return std::any_of(s.frequencies_khz.begin(), s.frequencies_khz.end(),
                           [&](std::uint32_t f) { return frequencies_match(entry.khz, f); });
      };
      if (!matches(stations[i])) {
        continue;
      }
      const double d = navdata::distance_nm(lat, lon, stations[i].lat, stations[i].lon);
      if (!std::isfinite(d) || d > 60.0) {
        continue;  // too far: look on
      }
      std::size_t best = i;
      double best_d = d;
      // Stations before i either did not match or were out of range, so only later ones can be
      // nearer. The strict comparison below keeps the first of two equally distant stations.
      for (std::size_t j = i + 1; j < stations.size(); ++j) {
        if (!matches(stations[j])) {
          continue;
        }
        const double dj = navdata::distance_nm(lat, lon, stations[j].lat, stations[j].lon);
        if (std::isfinite(dj) && dj <= 60.0 && dj < best_d) {
          best = j;
          best_d = dj;
        }
      }
      return AtisOnFrequency{&stations[best], best_d, entry.khz, entry.tag};
    }
  }
  return std::nullopt;
}

namespace {

std::vector<std::uint32_t> in_band_merged(std::span<const std::uint32_t> khz) {
  std::vector<std::uint32_t> all;
  for (const auto v : khz) {
    if (navdata::in_airband(v)) {
      all.push_back(v);
    }
  }
  // Sorting puts spellings of one channel next to each other, so comparing with the last kept
  // value is enough. The lowest spelling is the one kept.
  std::sort(all.begin(), all.end());
  std::vector<std::uint32_t> out;
  for (const auto v : all) {
    if (out.empty() || !frequencies_match(out.back(), v)) {
      out.push_back(v);
    }
  }
  return out;
}

}  // namespace

// `sources` is in order of preference: the first with a frequency in the airband supplies the main
// list. Sources after it only add what that list lacks, each value labelled with its origin. Empty
// means no source had a usable frequency.
std::optional<AtisFrequencies> resolve_atis_frequency(std::span<const FrequencySource> sources) {
  for (std::size_t k = 0; k < sources.size(); ++k) {
    auto list = in_band_merged(sources[k].khz);
    if (list.empty()) {
      continue;
    }
    AtisFrequencies out{std::move(list), sources[k].source, {}};
    for (std::size_t later = k + 1; later < sources.size(); ++later) {
      for (const auto v : in_band_merged(sources[later].khz)) {
        // Only the main list is checked, so a frequency given by two later sources appears once
        // for each of them.
        const bool heard = std::any_of(out.khz.begin(), out.khz.end(), [&](std::uint32_t x) { return frequencies_match(x, v); });
        if (!heard) {
          out.further.push_back({sources[later].source, v});
        }
      }
    }
    return out;
  }
  return std::nullopt;
}

std::string spoken_aerodrome_name(const navdata::AptAirport& aerodrome) {
  if (auto built_in = built_in_short_name(aerodrome)) {
    return std::move(*built_in);
  }
  return spoken_name_words(aerodrome.name);
}

// A name made up entirely of kind words would leave nothing to say, so it is returned as written.
std::string spoken_name_words(std::string_view name) {
  std::string cleaned = place_words(name, is_aerodrome_kind_word);
  return cleaned.empty() ? std::string(name) : cleaned;
}

// Tries the built-in name, then the place words of the first row of the wanted kind that has some,
// then the aerodrome's own name. The last step does not return an empty optional, so the caller
// gets a string in every case.
std::string spoken_place_name(const navdata::AptAirport& aerodrome, FrequencyKind kind) {
  if (auto built_in = built_in_short_name(aerodrome)) {
    return std::move(*built_in);
  }
  for (const auto& f : aerodrome.frequencies) {
    if (f.kind != kind) {
      continue;
    }
    if (auto place = row_place_words(f.name)) {
      return std::move(*place);
    }
  }
  return spoken_aerodrome_name(aerodrome);
}

// Keeps the words before the first facility word: "PROVIDENCE TWR" gives "Providence". A row
// without a facility word, or one that starts with it, names no place and gives nothing.
std::optional<std::string> row_place_words(std::string_view row) {
  const std::vector<std::string> words = text::split_ws(row);
  const auto facility = std::find_if(words.begin(), words.end(),
                                     [](const std::string& w) { return is_facility_word(text::upper(w)); });
  if (facility == words.end() || facility == words.begin()) {
    return std::nullopt;
  }
  std::string out;
  for (auto it = words.begin(); it != facility; ++it) {
    if (!out.empty()) {
      out += ' ';
    }
    out += written_case(*it);
  }
  return out;
}

// The ATIS test comes first, so a name holding both ATIS and AWOS is not automatic. Matching is by
// substring, which also finds "AWOS-3".
bool is_automatic_station(std::string_view name) {
  const std::string u = text::upper(name);
  if (text::contains(u, "ATIS")) {
    return false;
  }
  for (const std::string_view w : {"AWOS", "ASOS", "AWIS", "AWOC", "WX", "CTAF"}) {
    if (text::contains(u, w)) {
      return true;
    }
  }
  return false;
}

// Called once per sample with the same FollowUp, which carries the timers from call to call. It
// first decides whether the sample complies. Compliance held for 20 s ends the follow-up;
// otherwise the grace time, the repeat limit and the 45 s spacing are checked in that order.
FollowUpStep follow_up_compliance(FollowUp& f, const FollowUpSample& s) {
  const double t = s.time;
  if (t < f.issued_at) {
    return FollowUpStep::Over;
  }
  // The first sample fixes whether the instruction belongs to the ground or the air; a takeoff or
  // landing afterwards ends it.
  if (!f.on_ground) {
    f.on_ground = s.on_ground;
  } else if (*f.on_ground != s.on_ground) {
    return FollowUpStep::Over;
  }
  bool complying = false;
  double grace = 10.0;
  switch (f.kind) {
    case 1: {  // Heading
      // Without the needed measurement nothing can be judged, so the timers are left as they are.
      if (!s.magnetic_heading) {
        return FollowUpStep::Wait;
      }
      complying = common::angle_difference(*s.magnetic_heading, f.target_heading) <= 20.0;
      grace = 30.0;
      break;
    }
    case 2: {  // Proceed
      if (!s.position) {
        return FollowUpStep::Wait;
      }
      complying = navdata::distance_nm(s.position->lat, s.position->lon, f.target_lat, f.target_lon) <= 12.0;
      // Coming within 12 NM of the target takes time, hence a far longer grace than for a heading.
      grace = 300.0;
      break;
    }
    case 3: {  // Turn
      if (!s.magnetic_heading) {
        return FollowUpStep::Wait;
      }
      grace = 60.0;
      // A turn is measured against a remembered heading. Each change of 60 degrees moves the
      // reference and counts as complying. With 60 s gone and no such change, the reference
      // restarts and compliance is lost. In between, the last verdict stands, so a turn shown at
      // 30 s can complete its 20 s at 50 s.
      if (!f.turn_reference) {
        f.turn_reference = TurnReference{*s.magnetic_heading, t};
      }
      if (common::angle_difference(*s.magnetic_heading, f.turn_reference->heading) >= 60.0) {
        f.turn_reference = TurnReference{*s.magnetic_heading, t};
        complying = true;
      } else if (t - f.turn_reference->time >= 60.0) {
        f.turn_reference = TurnReference{*s.magnetic_heading, t};
        f.complied_since.reset();
      } else {
        complying = f.complied_since.has_value();
      }
      break;
    }
    default: {  // HoldStill
      complying = s.ground_speed_kt <= 3.0;
      break;
    }
  }
  if (complying) {
    if (!f.complied_since) {
      f.complied_since = t;
    }
    return t - *f.complied_since >= 20.0 ? FollowUpStep::Over : FollowUpStep::Wait;
  }
  // For a turn, the case above has already dealt with `complied_since`. The other kinds lose their
  // progress with one failing sample.
  if (f.kind != 3) {
    f.complied_since.reset();
  }
  if (t - f.issued_at < grace) {
    return FollowUpStep::Wait;
  }
  // After two repeats the next failing sample ends the follow-up. For a heading issued at 0 s and
  // ignored, repeats can come at 30 s and 75 s.
  if (f.repeats >= 2) {
    return FollowUpStep::Over;
  }
  if (f.last_repeat && t - *f.last_repeat < 45.0) {
    return FollowUpStep::Wait;
  }
  ++f.repeats;
  f.last_repeat = t;
  return FollowUpStep::Repeat;
}

}  // namespace station
}  // namespace avrel::atc
