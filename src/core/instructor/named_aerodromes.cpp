// The aerodromes a question names, and those in radio range: the radio
// directory's lines, the world gazetteer's records of codes the pilot's own
// data lacks, and a line per place named in words. Each source is kept
// apart and marked, so the instructor can say where a number comes from.

#include <avrel/core/instructor/intercom.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include <avrel/common/log.hpp>
#include <avrel/copilot/word_forms.hpp>
#include <avrel/core/efb/efb_knowledge.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/gazetteer.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace directory = responder::directory;

namespace {

constexpr std::size_t kNamedMax = 4;
constexpr std::size_t kInRangeMax = 25;
constexpr std::size_t kReferenceMax = 4;
constexpr std::size_t kPlaceLinesMax = 4;
constexpr double kEarthRadiusM = 6'371'008.8;
constexpr double kMetresPerNm = 1'852.0;
// Beyond this a place is out of the flight's own area: a pilot naming it says
// more than a common word ("Tower", "San", "pista").
constexpr double kFarNm = 300.0;

constexpr std::string_view kDirectoryHeading =
    "RADIO DIRECTORY — every aerodrome in radio range and the ones the pilot named, with every frequency and aid "
    "known. Untagged frequencies are the simulator's own; [EFB card], [EFB reference] and [world reference] mark the "
    "source, and you say which when you quote one. When the pilot asks for a frequency of a field listed here, GIVE "
    "IT; never say you do not have it.";

bool same_ascii_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

double haversine_nm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double rad = 3.14159265358979323846 / 180.0;
  const double dlat = (lat2 - lat1) * rad;
  const double dlon = (lon2 - lon1) * rad;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2.0 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a))) / kMetresPerNm;
}

std::optional<navdata::LatLon> position_in_view(InstructorState& state) {
  std::optional<navdata::LatLon> at;
  (void)state.view.with([&](const ViewPart& v) {
    if (v.sample && v.sample->position_valid) at = navdata::LatLon{v.sample->latitude_deg, v.sample->longitude_deg};
  });
  return at;
}

// The gazetteer once it has loaded; none while it loads or without one.
std::shared_ptr<navdata::gazetteer::Gazetteer> loaded_gazetteer(InstructorState& state) {
  if (!state.responder) return nullptr;
  return state.responder->gazetteer.get();
}

std::vector<std::string> open_runways(const navdata::gazetteer::Gazetteer& g, std::string_view ident) {
  std::vector<std::string> out;
  for (const auto* r : g.runways_of(ident)) {
    if (!r->closed) out.push_back(r->runway);
  }
  return out;
}

// Whether a code word picked out of the question stands for a code the pilot
// meant: written in capitals or spelled out ("SAN", "K S A N"), or four
// letters that are no common word ("ksan"). "San" Fernando's first word and
// the "far" of "how far" are words, not codes.
bool meant_as_code(std::string_view question, std::string_view code) {
  std::string lower(code);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (code.size() == 4 && !copilot::instructor::is_common_word(lower)) return true;
  std::size_t at = 0;
  while ((at = question.find(code, at)) != std::string_view::npos) {
    const auto letter_or_digit = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const bool starts = at == 0 || !letter_or_digit(question[at - 1]);
    const bool ends = at + code.size() == question.size() || !letter_or_digit(question[at + code.size()]);
    if (starts && ends) return true;
    at += code.size();
  }
  // Spelled letter by letter: the code words join single letters.
  std::string spelled;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0) spelled += ' ';
    spelled += lower[i];
  }
  return copilot::instructor::normalise_for_words(question).find(spelled) != std::string::npos;
}

// A group that is a short word once its leading "de" or "the" is gone ("de
// la", "de san") names no place: it would find La Plata or San Diego.
bool too_short_a_name(std::string_view group) {
  constexpr std::size_t kShortest = 4;
  return navdata::normalise_place_query(group).size() < kShortest;
}

// A word of a word pair that named a place is no name of its own: "San
// Fernando" named, "Fernando" alone is not Fernando de Noronha.
bool part_of_named_pair(std::string_view word, const std::vector<std::string>& named_pairs) {
  if (word.find(' ') != std::string_view::npos) return false;
  return std::any_of(named_pairs.begin(), named_pairs.end(), [&](const std::string& pair) {
    const std::size_t space = pair.find(' ');
    return std::string_view(pair).substr(0, space) == word || std::string_view(pair).substr(space + 1) == word;
  });
}

// Whether a place found at `distance_nm` may be told: near ones always, far
// ones only when the pilot said more than a common word.
bool within_reach_or_meant(std::optional<double> distance_nm, bool more_than_common) {
  return more_than_common || !distance_nm || *distance_nm <= kFarNm;
}

}  // namespace

std::string aerodrome_line(const directory::DirectoryEntry& entry) {
  std::string line = entry.ident + " " + entry.name;
  if (entry.iata && !entry.iata->empty()) line += " (IATA " + *entry.iata + ")";
  if (entry.city && !entry.city->empty() && !same_ascii_letters(*entry.city, entry.name)) line += ", " + *entry.city;
  line += fmt::format(", {:.0f} nm bearing {:03.0f} true", entry.distance_nm, entry.bearing_deg);
  bool has_tower = false;
  for (std::size_t i = 0; i < entry.frequencies.size(); ++i) {
    const auto& f = entry.frequencies[i];
    has_tower = has_tower || f.kind == directory::FrequencyKind::tower;
    line += i == 0 ? ": " : ", ";
    line += fmt::format("{} {:.3f}", responder::frequency_kind_log_name(f.kind), static_cast<double>(f.khz) / 1000.0);
    // The simulator's own frequencies carry no tag.
    if (f.source != directory::FrequencySource::simulator) {
      line += " [" + std::string(directory::frequency_source_name(f.source)) + "]";
    }
  }
  for (std::size_t i = 0; i < entry.aids.size(); ++i) {
    const auto& a = entry.aids[i];
    line += i == 0 ? "; aids " : ", ";
    line += a.kind + " " + a.ident;
    if (a.runway) line += " rwy " + *a.runway;
    if (a.kind == "NDB") {
      line += fmt::format(" {}", a.frequency);
    } else {
      line += fmt::format(" {:.2f}", static_cast<double>(a.frequency) / 1000.0);
    }
  }
  if (entry.in_scenery && !has_tower) line += "; no tower in the simulator";
  return line;
}

std::optional<std::string> radio_directory_block(InstructorState& state, std::string_view question) {
  const auto position = position_in_view(state);
  if (!position || !state.responder) return std::nullopt;
  auto& r = *state.responder;
  const auto world = responder::directory_world(r);
  const auto around = r.directory_cache.rebuild(world, *position);

  std::vector<directory::DirectoryEntry> listed;
  std::unordered_set<std::string> idents;
  const auto add = [&](directory::DirectoryEntry entry) {
    if (idents.insert(entry.ident).second) listed.push_back(std::move(entry));
  };
  std::vector<std::string> candidates = copilot::instructor::place_name_candidates(question);
  const std::size_t word_groups = candidates.size();
  for (auto& code : efb_knowledge::codes_in_text(question)) candidates.push_back(std::move(code));
  std::size_t resolved = 0;
  std::vector<std::string> named_pairs;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (resolved >= kNamedMax) break;
    const std::string& candidate = candidates[i];
    if (i < word_groups && (part_of_named_pair(candidate, named_pairs) || too_short_a_name(candidate))) continue;
    auto entry = directory::find_named_aerodrome(world, r.directory_cache, candidate, *position,
                                                 directory::NameMatch::whole_words);
    if (!entry) continue;
    // A code stands for the aerodrome that carries it: "THE" or "AND" found
    // in some aerodrome's name is no aerodrome named, and would take the
    // place of the codes the pilot did say.
    const bool code = i >= word_groups;
    if (code && !efb_knowledge::ident_matches(candidate, entry->ident, std::nullopt) &&
        !(entry->iata && same_ascii_letters(*entry->iata, candidate))) {
      continue;
    }
    const bool more_than_common =
        code ? meant_as_code(question, candidate)
             : copilot::instructor::says_more_than_common_words(navdata::normalise_place_query(candidate));
    if (!within_reach_or_meant(entry->distance_nm, more_than_common)) {
      logging::info(LOG_TARGET, "a far aerodrome matched a common word — not told",
                    {{"channel", "nav"}, {"said", candidate}, {"icao", entry->ident}});
      continue;
    }
    ++resolved;
    if (!code && candidate.find(' ') != std::string::npos) named_pairs.push_back(candidate);
    logging::info(LOG_TARGET, "aerodrome named to the instructor resolved",
                  {{"channel", "nav"}, {"said", candidate}, {"icao", entry->ident}});
    add(std::move(*entry));
  }
  // The EFB flight plans' aerodromes, then the armed transit run's: all of them.
  std::vector<std::string> further = efb_watch_list(state);
  if (auto run = transit_run_aerodromes(state)) further.insert(further.end(), run->begin(), run->end());
  for (const auto& ident : further) {
    auto entry = directory::find_named_aerodrome(world, r.directory_cache, ident, *position);
    if (entry) add(std::move(*entry));
  }
  std::size_t in_range = 0;
  if (around) {
    for (const auto& entry : around->entries) {
      if (in_range >= kInRangeMax) break;
      if (entry.frequencies.empty() && entry.aids.empty()) continue;
      ++in_range;
      add(entry);
    }
  }
  if (listed.empty()) return std::nullopt;
  std::string block(kDirectoryHeading);
  for (const auto& entry : listed) block += "\n" + aerodrome_line(entry);
  return block;
}

std::vector<copilot::facts::ReferenceAerodromeFact> reference_aerodromes(InstructorState& state,
                                                                         std::string_view question,
                                                                         std::optional<navdata::LatLon> position) {
  std::vector<copilot::facts::ReferenceAerodromeFact> out;
  const auto g = loaded_gazetteer(state);
  if (!g || g->airports.empty()) return out;
  const auto& r = *state.responder;
  for (const auto& code : efb_knowledge::codes_in_text(question)) {
    if (out.size() >= kReferenceMax) break;
    if (responder::aerodrome_by_ident(r, code)) {
      logging::info(LOG_TARGET, "named aerodrome is in the pilot's own data — the reference is not consulted",
                    {{"channel", "nav"}, {"icao", code}});
      continue;
    }
    const auto* row = g->airport(code);
    if (row == nullptr) row = g->airport_by_code(code);
    if (row == nullptr) continue;
    if (responder::aerodrome_by_ident(r, row->ident)) {
      logging::info(LOG_TARGET, "the pilot's own data has this aerodrome — the reference is not consulted",
                    {{"channel", "nav"}, {"icao", row->ident}, {"said", code}});
      continue;
    }
    std::optional<double> distance_nm;
    if (position && row->has_position) distance_nm = haversine_nm(position->lat, position->lon, row->lat, row->lon);
    if (!within_reach_or_meant(distance_nm, meant_as_code(question, code))) continue;
    copilot::facts::ReferenceAerodromeFact fact;
    fact.icao = row->ident;
    fact.iata = row->code;
    fact.name = row->name;
    fact.municipality = row->municipality;
    fact.country = row->column_6;
    fact.elevation_ft = row->elevation_ft;
    fact.runways = open_runways(*g, row->ident);
    const auto frequencies = g->frequencies_of(row->ident);
    for (const auto* f : frequencies) fact.frequencies.push_back(fmt::format("{} {:.3f}", f->type, f->mhz));
    logging::info(LOG_TARGET, "answered from the world gazetteer — NOT in the pilot's own data",
                  {{"channel", "nav"},
                   {"icao", row->ident},
                   {"said", code},
                   {"name", row->name},
                   {"runways", static_cast<std::uint64_t>(fact.runways.size())},
                   {"frequencies", static_cast<std::uint64_t>(frequencies.size())}});
    fact.distance_nm = distance_nm;
    out.push_back(std::move(fact));
  }
  return out;
}

std::vector<std::string> named_place_lines(InstructorState& state, std::string_view question) {
  std::vector<std::string> out;
  const auto g = loaded_gazetteer(state);
  if (!g) return out;
  const auto position = position_in_view(state);
  std::optional<std::pair<double, double>> close_by;
  if (position) close_by = std::pair{position->lat, position->lon};
  // The word pairs and their words often name one place ("ministro
  // pistarini", "ministro", "pistarini"): it is told once.
  std::unordered_set<std::string> told;
  std::vector<std::string> named_pairs;
  for (const auto& group : copilot::instructor::place_name_candidates(question)) {
    if (out.size() >= kPlaceLinesMax) break;
    if (part_of_named_pair(group, named_pairs) || too_short_a_name(group)) continue;
    // A place is named by whole words: the search also ranks a part of a
    // word ("pista" of "Pistarini"), so its next hits are looked at too; a
    // far one takes more than a common word.
    const std::string said = navdata::normalise_place_query(group);
    const bool more_than_common = copilot::instructor::says_more_than_common_words(said);
    const navdata::gazetteer::GazetteerAirport* hit = nullptr;
    for (const auto* candidate : g->find_by_name(group, close_by, 16)) {
      const bool whole = same_ascii_letters(candidate->ident, said) ||
                         navdata::holds_place_words(candidate->code, said) ||
                         navdata::holds_place_words(candidate->name, said) ||
                         navdata::holds_place_words(candidate->municipality, said);
      std::optional<double> distance_nm;
      if (position && candidate->has_position) {
        distance_nm = haversine_nm(position->lat, position->lon, candidate->lat, candidate->lon);
      }
      if (whole && within_reach_or_meant(distance_nm, more_than_common)) {
        hit = candidate;
        break;
      }
    }
    if (hit == nullptr) continue;
    if (group.find(' ') != std::string::npos) named_pairs.push_back(group);
    const auto& row = *hit;
    if (!told.insert(row.ident).second) continue;
    std::string line;
    std::string_view source;
    if (const auto own = responder::aerodrome_by_ident(*state.responder, row.ident)) {
      line = row.ident + " " + navdata::aerodrome_full_name(own->icao_code.value_or(own->ident), own->name) +
             " — from the pilot's own installation: runways ";
      for (std::size_t i = 0; i < own->runways.size(); ++i) {
        if (i > 0) line += ", ";
        line += own->runways[i].ends[0].designator + "/" + own->runways[i].ends[1].designator;
      }
      line += fmt::format(", elevation {} ft", own->elevation_ft);
      for (const auto& f : own->frequencies) {
        if (f.kind != navdata::FrequencyKind::tower) continue;
        line += fmt::format(", tower {:.3f}", static_cast<double>(f.khz) / 1000.0);
        break;
      }
      source = "own installation";
    } else {
      std::string runways;
      for (const auto& rw : open_runways(*g, row.ident)) runways += (runways.empty() ? "" : ", ") + rw;
      line = row.ident + " " + row.name + " (" + row.municipality + ", " + row.column_6 +
             ") — WORLD REFERENCE, not simulator data: runways " + runways +
             fmt::format(", elevation {} ft", row.elevation_ft.value_or(0));
      source = "world gazetteer";
    }
    logging::info(LOG_TARGET, "resolved an aerodrome the pilot named",
                  {{"channel", "nav"}, {"said", group}, {"icao", row.ident}, {"source", source}});
    out.push_back(std::move(line));
  }
  return out;
}

copilot::facts::OverheardFact overheard_entry(const OverheardTransmission& heard, common::Instant now) {
  copilot::facts::OverheardFact fact;
  fact.kind = heard.kind;
  fact.text = heard.text;
  // A transmission stamped ahead of the clock was heard just now.
  fact.ago = now > heard.heard_at
                 ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - heard.heard_at).count())
                 : 0;
  return fact;
}

std::vector<copilot::facts::OverheardFact> overheard_copy(InstructorState& state) {
  std::vector<copilot::facts::OverheardFact> out;
  if (!state.overheard) return out;
  const auto now = state.clock.now();
  for (const auto& heard : state.overheard()) out.push_back(overheard_entry(heard, now));
  return out;
}

}  // namespace avrel::core::instructor
