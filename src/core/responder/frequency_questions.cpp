// Frequency and navaid questions: the frequency of another aerodrome's
// service, one of its radio aids, or a navaid near the aircraft.

#include <avrel/atc/claim.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/navaids.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/stt/normalise.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>

#include "responder_text.hpp"

namespace avrel::core::responder {

namespace logging = common::logging;
using directory::FrequencyKind;

namespace {

// Language code 1 selects Spanish and every other value falls back to English, so an unexpected
// code still gives a usable language.
phraseology::Language freq_language(const AtcResponder& responder) noexcept {
  return responder.language == 1 ? phraseology::Language::Spanish : phraseology::Language::English;
}

// Compares whole words exactly, with no case folding or substring match, so the wanted words must
// be written in the form the word list uses.
bool freq_has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
  for (const auto& w : words) {
    for (const auto x : wanted) {
      if (w == x) {
        return true;
      }
    }
  }
  return false;
}

// The kind a facility word asks for; "navaid" and unknown words ask for none.
std::optional<FrequencyKind> freq_asked_kind(std::string_view facility) noexcept {
  if (facility == "atis") return FrequencyKind::atis;
  if (facility == "unicom") return FrequencyKind::unicom;
  if (facility == "delivery") return FrequencyKind::delivery;
  if (facility == "ground") return FrequencyKind::ground;
  if (facility == "tower") return FrequencyKind::tower;
  if (facility == "approach") return FrequencyKind::approach;
  if (facility == "departure") return FrequencyKind::departure;
  // With no kind, answer_frequency_question skips its search for a particular service and lets
  // preferred_frequency choose.
  return std::nullopt;
}

// An NDB's number is read digit by digit, so 375 becomes the words for three, seven and five;
// every other kind goes through the same frequency wording as the radio services.
std::string freq_aid_frequency_words(std::string_view kind, std::int32_t frequency, phraseology::Language language) {
  if (kind == "NDB") {
    return phraseology::number::digit_words(std::to_string(frequency), language);
  }
  // Zero or a negative value is passed as 0, because a plain cast to unsigned would turn -1 into
  // 4294967295.
  return phraseology::number::frequency(frequency > 0 ? static_cast<std::uint32_t>(frequency) : 0U, false, language);
}

// A radial as the controller reads it: whole degrees, 0 written 360, three digits.
std::string freq_radial_words(double radial_deg, phraseology::Language language) {
  double rounded = std::round(radial_deg);
  // Written as a negated comparison because NaN fails every comparison and so lands here too; the
  // result is then read as 360.
  if (!(rounded > 0.0)) {
    rounded = 0.0;  // negative and NaN alike
  }
  // The remainder is taken after rounding, so 359.6 rounds to 360, becomes 0 and is restored to
  // 360 below, while 7.2 becomes 7 and is padded to 007.
  std::int64_t whole = common::saturating_cast<std::int64_t>(rounded) % 360;
  if (whole == 0) {
    whole = 360;
  }
  std::string digits = std::to_string(whole);
  while (digits.size() < 3) {
    digits.insert(digits.begin(), '0');
  }
  return phraseology::number::digit_words(digits, language);
}

// Whole miles, never less than one: 0.3 is read as 1 and 12.5 as 13, since std::round takes halves
// away from zero. The cap of 99999 also keeps the narrowing to 32 bits in range for a huge or
// infinite distance.
std::string freq_distance_words(double distance_nm, phraseology::Language language) {
  const double at_least_one = distance_nm >= 1.0 ? distance_nm : 1.0;  // NaN also becomes 1
  const auto whole = common::saturating_cast<std::int64_t>(std::round(at_least_one));
  return phraseology::number::distance_miles(static_cast<std::uint32_t>(std::min<std::int64_t>(whole, 99999)), language);
}

bool freq_is_blank(const std::optional<std::string>& text) { return !text || text::trim(*text).empty(); }

// Starts every reply built here with the parts they share: template, speaking station and
// callsign. The station lookup uses the controller state lock, so call this only after releasing
// that lock.
atc::ControllerResponse freq_response(const AtcResponder& responder, std::string_view template_id,
                                      const std::string& callsign_words) {
  atc::ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = station_on_com1(responder);
  r.slots["callsign"] = callsign_words;
  return r;
}

}  // namespace

// The array is indexed by the enum's numeric value, so its order must follow FrequencyKind; a
// value past the end gives "unknown". These names are not only logged: answer_frequency_question
// also passes them to facility_word to get the spoken service, so changing one changes what is
// said.
std::string_view frequency_kind_log_name(FrequencyKind kind) noexcept {
  static constexpr std::array<std::string_view, 7> names = {"atis",  "unicom",   "delivery", "ground",
                                                            "tower", "approach", "departure"};
  const auto i = static_cast<std::size_t>(kind);
  return i < names.size() ? names[i] : std::string_view("unknown");
}

// The outer loop runs over the kinds, so preference beats the entry's own order: a list of
// departure then atis gives atis. Departure is not in the preference table, so an entry holding
// nothing else is served by the fallback to the first frequency.
std::optional<directory::DirectoryFrequency> preferred_frequency(const directory::DirectoryEntry& entry) {
  static constexpr std::array<FrequencyKind, 6> order = {FrequencyKind::tower,    FrequencyKind::ground,
                                                         FrequencyKind::atis,     FrequencyKind::approach,
                                                         FrequencyKind::delivery, FrequencyKind::unicom};
  for (const auto kind : order) {
    for (const auto& f : entry.frequencies) {
      if (f.kind == kind) {
        return f;
      }
    }
  }
  if (!entry.frequencies.empty()) {
    return entry.frequencies.front();
  }
  return std::nullopt;
}

std::vector<NearbyNavaid> navaids_in_range(const AtcResponder& responder, double lat, double lon, double range_nm,
                                           std::size_t max_count) {
  std::optional<double> variation;
  {
    // The lock covers only the copy of the variation, so the navaid search below runs without
    // holding it.
    std::scoped_lock lock(responder.magnetic_variation_lock);
    variation = responder.magnetic_variation;
  }
  std::vector<NearbyNavaid> out;
  for (auto& n : navdata::nearby_navaids(responder.navaids, responder.navaid_positions, lat, lon, range_nm, max_count, variation)) {
    // The values are positional and must follow the member order of NearbyNavaid. The frequency is
    // capped at the largest signed 32-bit value before the cast, so it cannot turn negative.
    out.push_back(NearbyNavaid{std::move(n.ident), std::move(n.name), std::move(n.kind), n.distance_nm, n.radial_deg,
                               n.inbound_deg, static_cast<std::int32_t>(std::min<std::uint32_t>(n.frequency_khz, 0x7fffffffU)), n.has_dme});
  }
  return out;
}

// Answers from the list that navaids_in_range returns, nearest first. With a name, the first match
// in that list wins; without one, its first element is taken. Without a position there is nothing
// to measure from, so the reply is "frequency-unknown".
atc::ControllerResponse answer_frequency_request(AtcResponder& responder, std::string_view callsign,
                                                 std::optional<navdata::LatLon> position,
                                                 const std::optional<std::string>& place_words) {
  const auto language = freq_language(responder);
  const std::string callsign_words = phraseology::operators::spoken_callsign(callsign, language);
  if (!position) {
    return freq_response(responder, "frequency-unknown", callsign_words);
  }
  const auto candidates =
      navaids_in_range(responder, position->lat, position->lon, NAVAID_ANSWER_RANGE_NM, NAVAID_ANSWER_COUNT);
  const NearbyNavaid* chosen = nullptr;
  // A blank place, or one that is itself just a word for a navaid, names no particular aid and so
  // leads to the nearest one.
  const bool named = !freq_is_blank(place_words) && stt::normalise::facility_of_word(*place_words) != "navaid";
  if (named) {
    const std::string wanted = text::trim_upper(*place_words);
    for (const auto& c : candidates) {
      // The ident must match in full, but the name only has to contain the words: "TOLEDO" would
      // match an aid named "TOLEDO VOR". Both sides are trimmed and upper-cased first.
      if (text::trim_upper(c.ident) == wanted || text::trim_upper(c.name).find(wanted) != std::string::npos) {
        chosen = &c;
        break;
      }
    }
    // A named aid that is not among the candidates is not replaced by the nearest one, which would
    // give the pilot the frequency of a different aid; the reply repeats the place as said.
    if (chosen == nullptr) {
      auto r = freq_response(responder, "frequency-unknown", callsign_words);
      r.slots["airport"] = *place_words;
      return r;
    }
  } else if (!candidates.empty()) {
    chosen = &candidates.front();
  }
  if (chosen == nullptr) {
    return freq_response(responder, "frequency-unknown", callsign_words);
  }
  auto r = freq_response(responder, "navaid-advice", callsign_words);
  r.slots["ident"] = phraseology::alphabet::spell(chosen->ident, language);
  r.slots["kind"] = chosen->kind;
  r.slots["frequency"] = freq_aid_frequency_words(chosen->kind, chosen->frequency, language);
  // The prefix test covers both "VOR" and "VOR/DME"; an NDB or a stand-alone DME gets no radial
  // slot.
  if (chosen->kind.starts_with("VOR")) {
    r.slots["radial"] = freq_radial_words(chosen->radial_deg, language);
  }
  r.slots["distance"] = freq_distance_words(chosen->distance_nm, language);
  // The slot is present only when there is a DME, so its absence means no.
  if (chosen->has_dme) {
    r.slots["has_dme"] = "1";
  }
  return r;
}

// Tries sources in a fixed order: a navaid near the aircraft, a radio aid of the named aerodrome,
// the service asked for there, then that aerodrome's preferred frequency. If all give nothing, the
// reply is "frequency-unknown".
atc::ControllerResponse answer_frequency_question(AtcResponder& responder, const std::optional<std::string>& airport,
                                                  const std::optional<std::string>& service) {
  const auto language = freq_language(responder);
  std::string sim_callsign;
  std::optional<navdata::LatLon> position;
  {
    // The guard's scope ends before any reply is built, because building one looks up the COM1
    // station under the same non-reentrant lock. The callsign and position are copied out for use
    // afterwards. If the lock is refused or there is no simulator sample, the callsign stays empty
    // and the position absent, and the question is still answered.
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard && (*guard)->sim) {
      const FlightSnapshot& sim = *(*guard)->sim;
      sim_callsign = sim.callsign;
      if (sim.position) {
        position = navdata::LatLon{sim.position->latitude_deg, sim.position->longitude_deg};
      }
    }
  }
  const std::string callsign_words = phraseology::operators::spoken_callsign(sim_callsign, language);
  const std::optional<std::string_view> facility =
      service ? stt::normalise::facility_of_word(*service) : std::optional<std::string_view>{};

  // Here the airport text is handed on as the name of the navaid, not looked up as an aerodrome.
  if (service && facility == "navaid") {
    return answer_frequency_request(responder, sim_callsign, position, airport);
  }
  if (freq_is_blank(airport)) {
    return freq_response(responder, "frequency-unknown", callsign_words);
  }
  const std::string said(text::trim(*airport));
  const auto found =
      directory::find_named_aerodrome(directory_world(responder), responder.directory_cache, said, position);
  const std::optional<FrequencyKind> asked = facility ? freq_asked_kind(*facility) : std::nullopt;

  // Aids are tried before radio services. A service with no aid word leaves the set empty, and an
  // aid word the aerodrome cannot match falls through to the frequencies further down.
  if (found && service) {
    const auto words = atc::claim::claim_words(*service);
    std::vector<std::string_view> kinds;
    // The first matching branch decides, so "ils dme" looks for an ILS or localiser and never
    // reaches the DME branch.
    if (freq_has_word(words, {"ils"})) {
      kinds = {"ILS", "LOC"};
    } else if (freq_has_word(words, {"loc", "localizador", "localiser", "localizer"})) {
      kinds = {"LOC", "ILS"};
    } else if (freq_has_word(words, {"vor", "dme"})) {
      kinds = {"VOR", "DME"};
    } else if (freq_has_word(words, {"ndb", "baliza"})) {
      kinds = {"NDB"};
    }
    if (!kinds.empty()) {
      // The entry's own order of aids decides: the first one whose kind is in the set is given.
      for (const auto& aid : found->aids) {
        if (std::find(kinds.begin(), kinds.end(), aid.kind) == kinds.end()) {
          continue;
        }
        logging::info(LOG_TARGET, "aid frequency given",
                      {{"channel", "atc"}, {"aerodrome", found->ident}, {"aid", aid.ident}, {"kind", aid.kind}});
        auto r = freq_response(responder, "frequency-advice", callsign_words);
        r.slots["airport"] = found->short_name;
        if (aid.runway) {
          r.slots["service"] = aid.kind + (language == phraseology::Language::Spanish ? " pista " : " runway ") +
                               phraseology::number::runway_designator(*aid.runway, language);
        } else {
          r.slots["service"] = aid.kind;
        }
        r.slots["frequency"] = freq_aid_frequency_words(aid.kind, aid.frequency, language);
        return r;
      }
    }
  }

  if (found) {
    std::optional<directory::DirectoryFrequency> chosen;
    if (asked) {
      for (const auto& f : found->frequencies) {
        if (f.kind == *asked) {
          chosen = f;
          break;
        }
      }
    }
    // Reached when no known service was asked for, or when the aerodrome lacks the one that was.
    // The service slot is filled from the chosen entry, so a pilot who asks for approach and gets
    // tower hears it called tower.
    if (!chosen) {
      chosen = preferred_frequency(*found);
    }
    if (chosen) {
      const std::string_view kind_name = frequency_kind_log_name(chosen->kind);
      logging::info(LOG_TARGET, "frequency given",
                    {{"channel", "atc"},
                     {"said", said},
                     {"aerodrome", found->ident},
                     {"service", kind_name},
                     {"khz", chosen->khz},
                     {"source", directory::frequency_source_name(chosen->source)}});
      auto r = freq_response(responder, "frequency-advice", callsign_words);
      r.slots["airport"] = found->short_name;
      r.slots["service"] = phraseology::facility_word(kind_name, language);
      r.slots["frequency"] = phraseology::number::frequency(chosen->khz, false, language);
      return r;
    }
  }
  // Covers both an aerodrome that was not found and one found without frequencies; "resolved" in
  // the log tells them apart.
  logging::info(LOG_TARGET, "no source anywhere has a frequency for that aerodrome",
                {{"channel", "atc"}, {"said", said}, {"resolved", found.has_value()}});
  auto r = freq_response(responder, "frequency-unknown", callsign_words);
  r.slots["airport"] = *airport;
  return r;
}

}  // namespace avrel::core::responder
