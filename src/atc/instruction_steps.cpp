// Steps every instruction builder shares: navaid lookup and slots, runway
// resolution and equality, response assembly, headings, timed legs, approach
// and altitude wording, and the procedure lookups over the pilot's own data.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <unicode/uchar.h>

#include <cmath>

#include "instruction_builders.hpp"
#include "instruction_refusals.hpp"
#include "text.hpp"

namespace avrel::atc::instruction {
namespace {

namespace num = phraseology::number;
using navdata::cifp::CifpProcedure;
using navdata::cifp::ProcedureKind;

// The length of the Unicode white-space character at `i`, 0 when there is none.
std::size_t steps_white_at(std::string_view s, std::size_t i) noexcept {
  // Reads one UTF-8 character by hand: the lead byte gives the length, and 0 stands both for "not
  // white" and for "not valid UTF-8". The index must lie inside the text, as the first byte is
  // read before any check.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = b0 < 0x80U ? 1 : (b0 & 0xE0U) == 0xC0U ? 2 : (b0 & 0xF0U) == 0xE0U ? 3 : (b0 & 0xF8U) == 0xF0U ? 4 : 0;
  // A stray continuation byte has no length, and a sequence cut off by the end of the text would
  // be read past it, so both count as not white.
  if (n == 0 || i + n > s.size()) return 0;
  std::uint32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1FU) : n == 3 ? (b0 & 0x0FU) : (b0 & 0x07U);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0U) != 0x80U) return 0;
    // Each continuation byte adds six bits. The no-break space C2 A0 starts as 2, then becomes 2 *
    // 64 + 32 = 160, which is U+00A0 and counts as white.
    cp = (cp << 6U) | (b & 0x3FU);
  }
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) ? n : 0;
}

// The route-type letters of each approach kind, in search order.
std::string_view steps_route_letters(ApproachKind kind) noexcept {
  switch (kind) {
    case ApproachKind::Ils:
      return "I";
    case ApproachKind::Gls:
      return "J";
    case ApproachKind::Loc:
      return "LI";
    case ApproachKind::LocBc:
      return "B";
    case ApproachKind::Vor:
      return "VDS";
    case ApproachKind::Ndb:
      return "NQ";
    case ApproachKind::Tacan:
      return "T";
    case ApproachKind::Rnav:
      return "RP";
    case ApproachKind::RnpAr:
      return "H";
    default:
      return "";
  }
}

// The runway an approach ident names after its letter: one or two digits
// and an optional L, R or C (I27L 27L, R09-Z 09); none otherwise.
std::optional<std::string> steps_approach_runway(std::string_view ident) {
  if (ident.empty()) return std::nullopt;
  // The first character is dropped unread; the caller has already matched it against the route
  // letter.
  const std::string_view rest = ident.substr(1);
  const std::size_t digits = text::leading_digits(rest);
  // Three or more digits are turned down whole, not cut to two, so I270 names no runway.
  if (digits < 1 || digits > 2) return std::nullopt;
  std::string runway(rest.substr(0, digits));
  if (rest.size() > digits && (rest[digits] == 'L' || rest[digits] == 'R' || rest[digits] == 'C')) {
    runway += rest[digits];
  }
  return runway;
}

// Anything that is not a SID reads as STAR, so this is only fit for callers that look up one of
// those two kinds.
std::string_view steps_kind_word(ProcedureKind kind) noexcept { return kind == ProcedureKind::Sid ? "SID" : "STAR"; }

}  // namespace

// Returns a view into the caller's text, so the result lives no longer than that text. White space
// inside is kept: " A B " gives "A B", and all-white text gives an empty view.
std::string_view trim_white(std::string_view s) noexcept {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t n = steps_white_at(s, start);
    if (n == 0) break;
    start += n;
  }
  // Walk forward so a continuation byte is never read as a character start.
  std::size_t end = start;
  std::size_t i = start;
  while (i < s.size()) {
    const std::size_t n = steps_white_at(s, i);
    // A character that is not white advances by one byte only. Its continuation bytes then also
    // report 0, so the end moves past each of them and a multi-byte letter at the end is kept
    // whole.
    i += n == 0 ? 1 : n;
    if (n == 0) end = i;
  }
  return s.substr(start, end - start);
}

// Trims before upper-casing, so idents typed with padding or in lower case compare equal to the
// stored ones. Returns an owned string, unlike trim_white.
std::string normalise_ident(std::string_view s) { return text::upper(trim_white(s)); }

double distance_nm(double lat1, double lon1, double lat2, double lon2) noexcept {
  return navdata::distance_nm(lat1, lon1, lat2, lon2);
}

// Picks the nearest navaid with this ident that meets the requirement, as idents can repeat. The
// refusals go from general to specific: no such ident, ident found but of the wrong sort, then
// right sort but too far away. The pointer returned leads into the context's navaid list and is
// good only while that list stays unchanged.
Checked<const ContextNavaid*> find_navaid(const InstructionContext& context, std::string_view ident,
                                          NavaidRequirement requirement) {
  const std::string wanted = normalise_ident(ident);
  bool any = false;
  const ContextNavaid* best = nullptr;
  double best_nm = 0.0;
  for (const ContextNavaid& n : context.navaids) {
    if (!text::iequals(n.ident, wanted)) continue;
    // Set before the requirement is tested, so that a station that exists but cannot do the job is
    // not reported as missing.
    any = true;
    // Radials need a VOR and fly-over rejects a bare DME, both judged by kind. The DME case looks
    // at has_dme instead, so a VOR that carries a DME qualifies too.
    const bool meets = requirement == NavaidRequirement::Radials   ? n.kind == ContextNavaidKind::Vor
                       : requirement == NavaidRequirement::FlyOver ? n.kind != ContextNavaidKind::Dme
                                                                   : n.has_dme;
    if (!meets) continue;
    const double d = distance_nm(context.latitude, context.longitude, n.latitude, n.longitude);
    // NaN never wins over a number; the earlier of equal distances stays.
    if (best == nullptr || d < best_nm || (std::isnan(best_nm) && !std::isnan(d))) {
      best = &n;
      best_nm = d;
    }
  }
  if (!any) return refused(Sentence::NoStation, wanted);
  if (best == nullptr) {
    switch (requirement) {
      case NavaidRequirement::Radials:
        return refused(Sentence::NotAVor, wanted);
      case NavaidRequirement::FlyOver:
        return refused(Sentence::DmeOnItsOwn, wanted);
      case NavaidRequirement::Dme:
        return refused(Sentence::NoDmeDistance, wanted);
    }
  }
  // The usable range is held between 1 and 60 NM: a listed range of 0 counts as 1, 40 stays 40 and
  // 130 is cut to 60.
  const double limit = static_cast<double>(std::min<std::uint32_t>(std::max<std::uint32_t>(best->range_nm, 1), 60));
  // Written as a negated comparison so that a NaN distance, which survives the loop when no
  // candidate has a real one, is refused and not let through.
  if (!(best_nm <= limit)) return refused(Sentence::StationOutOfRange, wanted, best_nm, limit);
  return best;
}

// The facility falls back to DME for any kind other than VOR and NDB. An NDB frequency is read as
// the plain digits of its kHz value, while the others go through the radio frequency wording.
TextMap navaid_slots(const ContextNavaid& navaid, Language language) {
  TextMap slots;
  slots["navaid"] = phraseology::alphabet::spell(navaid.ident, language);
  slots["facility"] = navaid.kind == ContextNavaidKind::Vor   ? "VOR"
                      : navaid.kind == ContextNavaidKind::Ndb ? "NDB"
                                                              : "DME";
  slots["frequency"] = navaid.kind == ContextNavaidKind::Ndb
                           ? num::digit_words(text::decimal(navaid.frequency_khz), language)
                           : num::frequency(navaid.frequency_khz, false, language);
  return slots;
}

// Returns the aerodrome's own spelling and not the caller's: asking for "9l" where the list holds
// "09L" gives "09L". With no runway asked for, the runway in use is returned as it stands, without
// a look at the list.
Checked<std::string> resolve_runway(const ControlledAerodrome& aerodrome, std::optional<std::string_view> runway) {
  if (runway) {
    for (const std::string& r : aerodrome.runways) {
      if (same_runway(r, *runway)) return r;
    }
    return refused(Sentence::NoSuchRunway, aerodrome.ident, *runway);
  }
  if (aerodrome.runway_in_use.empty()) return refused(Sentence::NoRunwayInUse, aerodrome.ident);
  return aerodrome.runway_in_use;
}

// The callsign slots go in last and replace any the caller set under the same key, so builders
// need not add the callsign themselves. A follow-on clause is passed through untouched and must
// already carry its own.
ControllerResponse assemble_response(const InstructionContext& context, std::string_view template_id,
                                     std::string station, TextMap slots, TextMap readback,
                                     std::optional<FollowOnClause> follow_on) {
  for (auto& [k, v] : callsign_slots(context)) {
    slots.insert_or_assign(k, std::move(v));
  }
  return ControllerResponse{std::string(template_id), std::move(station), std::move(follow_on), std::move(slots),
                            std::move(readback), context.speaker};
}

TextMap callsign_slots(const InstructionContext& context) {
  TextMap slots;
  slots["callsign"] = phraseology::operators::spoken_callsign(context.callsign, context.language);
  return slots;
}

// Headings run from 001 to 360, so north is written 360 and never 000. Larger values wrap first:
// 725 becomes 5 and prints as "005", while 0, 360 and 720 all print as "360".
std::string heading_text(std::uint16_t degrees) {
  const unsigned d = degrees % 360U;
  return fmt::format("{:03}", d == 0 ? 360U : d);
}

std::string heading_words(std::uint16_t degrees, Language language) {
  return num::digit_words(heading_text(degrees), language);
}

// Sets one flag of "fly", "left" and "right", with "fly" standing for no stated turn. It does not
// clear the other two, so a map already used for a different turn would end up with two flags.
void heading_and_turn_slots(TextMap& slots, std::uint16_t degrees, std::optional<TurnSide> turn, Language language) {
  slots.insert_or_assign("heading", heading_words(degrees, language));
  const char* flag = !turn ? "fly" : *turn == TurnSide::Left ? "left" : "right";
  slots.insert_or_assign(flag, text::flag());
}

// Rounds the leg to the nearest half minute and fills either "one_minute" or "minutes". On a
// refusal the slots are left as they were.
Checked<void> outbound_time_slots(double minutes, TextMap& slots, Language language) {
  // Both ends of the range are allowed, and the negated test also refuses NaN before it can reach
  // the cast to unsigned.
  if (!(minutes >= 0.5 && minutes <= 5.0)) return refused(Sentence::OutboundTime);
  // Counting in halves keeps the later steps in whole numbers. 1.2 gives 2.4 and rounds to 2, one
  // minute; 1.25 gives 2.5, rounds away from zero to 3 and is spoken as "one decimal five".
  const auto halves = static_cast<unsigned>(std::round(2.0 * minutes));
  if (halves == 2) {
    slots.insert_or_assign("one_minute", text::flag());
    return {};
  }
  // The division drops the odd half, which is added in words below: 5 halves give 2 and then
  // "decimal five". Half a minute has 0 as its whole part.
  std::string words = num::digit_words(text::decimal(halves / 2), language);
  if (halves % 2 == 1) {
    words = fmt::format("{} decimal {}", words, language == Language::Spanish ? "cinco" : "five");
  }
  slots.insert_or_assign("minutes", std::move(words));
  return {};
}

void approach_kind_slots(TextMap& slots, ApproachKind kind, std::optional<PrecisionCategory> category,
                         Language language) {
  slots.insert_or_assign("approach", phraseology::approach_type_phrase(approach_kind_name(kind), language));
  // The category is spoken only for an ILS above category one. For a plain category one ILS, or a
  // category given with another kind, the slot stays absent.
  if (kind == ApproachKind::Ils && category && *category != PrecisionCategory::CatI) {
    const bool spanish = language == Language::Spanish;
    slots.insert_or_assign("category", *category == PrecisionCategory::CatII
                                           ? (spanish ? "categoría dos" : "category two")
                                           : (spanish ? "categoría tres" : "category three"));
  }
}

// Common base of altitude_clause and altitude_words, so both apply the same level checks. Without
// an aerodrome, the elevation and transition values keep the defaults of LevelContext.
Checked<common::LevelSlots> altitude_slots(const InstructionContext& context, std::uint32_t altitude_ft) {
  common::LevelContext levels;
  levels.qnh_hpa = context.qnh_hpa;
  if (context.aerodrome) {
    levels.elevation_ft = context.aerodrome->elevation_ft;
    levels.transition_altitude_ft = context.aerodrome->transition_altitude_ft;
    levels.transition_level_ft = context.aerodrome->transition_level_ft;
  }
  // The true argument says that the aircraft's present altitude is known, so it is always taken
  // into account here.
  auto result = common::level_slots(altitude_ft, true, context.aircraft_altitude_ft, levels, context.language);
  if (auto* refusal = std::get_if<common::LevelRefusal>(&result)) {
    std::string why = refusal->display();
    // The bare refusal does not say which aerodrome the level is too low for, so the ident is
    // added in brackets.
    if (std::holds_alternative<common::refusal::BelowAerodrome>(refusal->reason) && context.aerodrome) {
      why += fmt::format(" ({})", context.aerodrome->ident);
    }
    return refused(Sentence::Level, why);
  }
  return std::get<common::LevelSlots>(std::move(result));
}

// Wraps an accepted level as a follow-on clause, with the readback kept apart so that merge_clause
// can join it to the main one.
Checked<AltitudeClause> altitude_clause(const InstructionContext& context, std::uint32_t altitude_ft) {
  auto levels = altitude_slots(context, altitude_ft);
  if (!levels) return std::unexpected(std::move(levels.error()));
  // The clause has a slot map of its own that assemble_response does not fill, so the callsign has
  // to be put in here.
  for (auto& [k, v] : callsign_slots(context)) {
    levels->slots.insert_or_assign(k, std::move(v));
  }
  return AltitudeClause{FollowOnClause{"altitude-instruction", std::move(levels->slots)}, std::move(levels->readback)};
}

// Gives just the spoken altitude, for use inside another sentence. It is refused under the same
// rules as the full clause, and is empty if the accepted slots have no altitude entry.
Checked<std::string> altitude_words(const InstructionContext& context, std::uint32_t altitude_ft) {
  auto levels = altitude_slots(context, altitude_ft);
  if (!levels) return std::unexpected(std::move(levels.error()));
  const auto it = levels->slots.find("altitude");
  return it == levels->slots.end() ? std::string() : it->second;
}

// Joins the two parts again after the leading zeros are gone, so "09l" becomes "9L". This form is
// for comparing.
std::string normalise_runway(std::string_view designator) {
  const auto [number, side] = split_runway(designator);
  return number + side;
}

// Compares number and side together: "9L" equals "09l", but "27" does not equal "27L".
bool same_runway(std::string_view a, std::string_view b) { return normalise_runway(a) == normalise_runway(b); }

std::pair<std::string, std::string> split_runway(std::string_view designator) {
  // Normalising comes first because the digits must stand at the very front to be counted, and
  // because the side must be upper case to compare.
  const std::string d = normalise_ident(designator);
  const std::size_t digits = text::leading_digits(d);
  std::size_t first = 0;
  while (first < digits && d[first] == '0') ++first;
  // The second part is everything after the digits, not only L, R or C. "09L" gives "9" and "L"; a
  // designator of zeros alone leaves an empty number.
  return {d.substr(first, digits - first), d.substr(digits)};
}

// Gate for approach requests: there must be an aerodrome, and the aircraft must be within 40 NM of
// it, with exactly 40 allowed. An unusable position gives a NaN distance and is refused by the
// negated test.
Checked<const ControlledAerodrome*> approach_range_check(const InstructionContext& context) {
  if (!context.aerodrome) return refused(Sentence::NoAerodromeWorked);
  const auto& a = *context.aerodrome;
  const double d = distance_nm(a.latitude, a.longitude, context.latitude, context.longitude);
  if (!(d <= 40.0)) return refused(Sentence::ApproachTooFar, d, a.ident, 40.0);
  return &a;
}

// Letters form the outer loop, so letter order outranks the order of the data; within one letter
// the first procedure listed wins. The pointer leads into the context's procedures.
Checked<const CifpProcedure*> find_published_approach(const InstructionContext& context, ApproachKind kind,
                                                      std::string_view runway) {
  if (!is_published(kind)) return refused(Sentence::NotPublishedKind);
  for (const char letter : steps_route_letters(kind)) {
    for (const CifpProcedure& p : context.procedures) {
      if (p.kind != ProcedureKind::Approach || p.ident.empty() || p.ident.front() != letter) continue;
      const auto served = steps_approach_runway(p.ident);
      // An approach that names only "27" does not serve "27L", but zeros are ignored, so "I09"
      // serves runway "9".
      if (served && same_runway(*served, runway)) return &p;
    }
  }
  return refused(Sentence::NoPublishedApproach, text::upper(approach_kind_name(kind)), runway);
}

// Starts from every procedure of the kind and narrows the list by name, runway and fix in turn.
// The first filter that empties it decides the refusal, so changing the order changes what the
// pilot is told. Exactly one procedure must remain, because the function does not choose between
// several.
Checked<const CifpProcedure*> find_sid_or_star(const InstructionContext& context, ProcedureKind kind,
                                               std::optional<std::string_view> name,
                                               std::optional<std::string_view> runway,
                                               std::optional<std::string_view> fix) {
  const std::string_view word = steps_kind_word(kind);
  std::vector<const CifpProcedure*> left;
  for (const CifpProcedure& p : context.procedures) {
    if (p.kind == kind) left.push_back(&p);
  }
  // Removes what fails the test, so each filter works only on what the earlier ones left.
  auto keep = [&](auto&& pred) { std::erase_if(left, [&](const CifpProcedure* p) { return !pred(*p); }); };
  if (name) {
    const std::string wanted = normalise_ident(*name);
    keep([&](const CifpProcedure& p) { return text::iequals(p.ident, wanted); });
    if (left.empty()) return refused(Sentence::NoNamedProcedure, word, wanted);
  }
  if (runway) {
    keep([&](const CifpProcedure& p) { return navdata::cifp::knows_runway(p, *runway); });
    if (left.empty()) return refused(Sentence::NoProcedureForRunway, word, *runway);
  }
  if (fix) {
    const std::string wanted = normalise_ident(*fix);
    keep([&](const CifpProcedure& p) {
      for (const std::string& f : navdata::cifp::procedure_fix_names(p)) {
        if (text::iequals(f, wanted)) return true;
      }
      // Transition names count as well as the fixes on the legs, so a pilot can ask by the name of
      // the transition. They are trimmed because the data may pad them.
      for (const auto& t : p.transitions) {
        if (text::iequals(trim_white(t.name), wanted)) return true;
      }
      return false;
    });
    if (left.empty()) return refused(Sentence::NoProcedureReaches, word, wanted);
  }
  // Only reached with an empty list when no name, runway or fix was given, since each filter has
  // its own refusal.
  if (left.empty()) return refused(Sentence::NoProcedureHere, word);
  if (left.size() > 1) return refused(Sentence::ProcedureAmbiguous, word);
  return left.front();
}

// Returns the normalised name with its spoken form. An unknown name and no name at all give the
// same empty result, so a caller that must tell them apart has to check the name itself.
std::optional<std::pair<std::string, std::string>> named_transition(const CifpProcedure& procedure,
                                                                    std::optional<std::string_view> name,
                                                                    Language language) {
  if (!name) return std::nullopt;
  const std::string wanted = normalise_ident(*name);
  for (const auto& t : procedure.transitions) {
    // Names that begin with RW are passed over, so asking for "RW27" yields nothing even when the
    // procedure lists it.
    if (t.name.size() >= 2 && t.name.starts_with("RW")) continue;
    if (text::iequals(trim_white(t.name), wanted)) {
      return std::pair{wanted, phraseology::alphabet::spoken_fix_name(wanted, language)};
    }
  }
  return std::nullopt;
}

// The range check comes first: a distant aircraft hears that it is too far away before any doubt
// about the runway. Each step passes its refusal on unchanged.
Checked<WorkedRunway> approach_runway(const InstructionContext& context, const std::optional<std::string>& runway) {
  auto aerodrome = approach_range_check(context);
  if (!aerodrome) return std::unexpected(std::move(aerodrome.error()));
  auto resolved = resolve_runway(**aerodrome, optional_view(runway));
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return WorkedRunway{*aerodrome, std::move(*resolved)};
}

// Has three outcomes: no altitude asked for is a success holding nothing, an accepted altitude
// gives a clause, and a bad one is a refusal. Callers must test the outer result before the inner
// optional.
Checked<std::optional<AltitudeClause>> optional_altitude_clause(const InstructionContext& context,
                                                                std::optional<std::uint32_t> altitude_ft) {
  if (!altitude_ft) return std::optional<AltitudeClause>{};
  auto clause = altitude_clause(context, *altitude_ft);
  if (!clause) return std::unexpected(std::move(clause.error()));
  return std::optional<AltitudeClause>(std::move(*clause));
}

// On a shared key the clause's readback replaces the main one. The contents are moved out while
// the optional still reads as set, so merge a clause only once.
std::optional<FollowOnClause> merge_clause(TextMap& readback, std::optional<AltitudeClause>& clause) {
  if (!clause) return std::nullopt;
  for (auto& [k, v] : clause->readback) {
    readback.insert_or_assign(k, std::move(v));
  }
  return std::move(clause->clause);
}

// Checks for four octal digits but stores them as a decimal number: "7000" becomes 7000, not 3584.
// The largest value, 7777, fits in 16 bits. Leading zeros are lost, so "0021" becomes 21 and needs
// padding to four places when written out.
std::optional<std::uint16_t> octal_code(std::string_view code) noexcept {
  if (code.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (const char c : code) {
    if (c < '0' || c > '7') return std::nullopt;
    value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  }
  return value;
}

// Trims first, since octal_code counts characters and would reject a padded code. The emergency
// check takes the number in the same decimal-digit form that octal_code produces.
Checked<std::uint16_t> assignable_squawk(std::string_view written) {
  const std::string_view code = trim_white(written);
  const auto value = octal_code(code);
  if (!value) return refused(Sentence::NotASquawk, code);
  if (is_emergency_code(*value)) return refused(Sentence::EmergencySquawk, code);
  return *value;
}

// Same pattern as approach_range_check with a limit of 3 NM, again inclusive and again refusing a
// NaN distance.
Checked<const ControlledAerodrome*> at_aerodrome(const InstructionContext& context) {
  if (!context.aerodrome) return refused(Sentence::NoAerodromeWorked);
  const auto& a = *context.aerodrome;
  const double d = distance_nm(a.latitude, a.longitude, context.latitude, context.longitude);
  if (!(d <= 3.0)) return refused(Sentence::NotAtAerodrome, d, a.ident);
  return &a;
}

}  // namespace avrel::atc::instruction
