/*
 * Turns a JSON value into a checked transit plan, or into a short reason why it was refused.
 * Parsing runs from the plan's identity and airports through its steps to the optional extras, and
 * stops at the first refusal. Within a step the action is read first, because the default speaker,
 * completion, report and technique, and the extra fields that are looked at, depend on it.
 * Identity, airports and step contents are mostly strict, while emergencies, position requests,
 * aircraft, name and similar extras fall back to defaults. No state is shared between calls.
 */
#include "avrel/efb/transit_plan.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "avrel/common/saturating_cast.hpp"
#include "avrel/efb/records_time.hpp"
#include "avrel/efb/session_build.hpp"
#include "records_text.hpp"
#include "session_support.hpp"

namespace avrel::efb::transit_plan {

namespace json = avrel::common::json;

namespace {

constexpr std::size_t reason_limit = 200;
constexpr std::size_t max_steps = 60;
constexpr std::size_t max_via = 8;
constexpr std::size_t name_limit = 80;
constexpr std::size_t other_manoeuvre_limit = 40;

// An index into this table is cast straight to ReportKind and back, so the order here must match
// the enum. Inserting a name in the middle would silently change the meaning of those after it.
constexpr auto report_names = std::to_array<std::string_view>(
    {"complete", "overheadFix", "dme", "established", "level", "holdEntered", "lapsComplete",
     "fieldInSight", "downwind", "base", "final", "position"});
// Position in the table is the numeric value of ManoeuvreKind, in both directions. Names that are
// not listed are read as ManoeuvreKind::other, with their text kept beside it.
constexpr auto manoeuvre_names = std::to_array<std::string_view>(
    {"straightAndLevel", "standardRateTurn", "steepTurn", "climbingTurn", "descendingTurn",
     "orbit360", "timedTurn", "compassTurn", "slowFlight", "powerOffStall", "powerOnStall",
     "steepSpiral", "chandelle", "lazyEight", "emergencyDescent", "turnsAroundPoint", "sTurns",
     "eightsOnPylons", "powerOff180", "unusualAttitudes", "rectangularCourse",
     "acceleratedStall", "constantAirspeedClimb", "constantAirspeedDescent",
     "constantRateClimb", "constantRateDescent", "unusualAttitudeNoseHigh",
     "unusualAttitudeNoseLow", "lostProcedure"});
// Same order as StepPhase, since the index found here is cast to it.
constexpr auto phase_names = std::to_array<std::string_view>(
    {"taxiAndTakeoff", "circuitAndLanding", "taxiToParking", "enroute"});
// Only the kinds a run can inject; "unknown" is not one of them.
constexpr std::size_t injectable_emergency_kinds = 19;

// Exact, case-sensitive match that yields the position, which callers cast to the enum belonging
// to the table.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    std::string_view s) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == s) return i;
  }
  return std::nullopt;
}

// Absent means a missing key or JSON null.
const json::Value* member(const json::Value& object, std::string_view key) noexcept {
  const json::Value* v = object.find(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

// The view points into the JSON value, so it must not outlive it; text that is kept is copied into
// a std::string. A value of another type reads like an absent one, and the caller decides whether
// that matters.
std::optional<std::string_view> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

// Spelled out by hand so that the result does not depend on the C locale, and a negative char is
// harmless.
bool ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) noexcept {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

using text::ascii_alnum;

// Halves away from zero.
double rounded(double v) noexcept { return std::round(v); }

// Clamps instead of overflowing, as a plain cast of an out-of-range double would be undefined
// behaviour.
std::uint32_t to_u32(double v) noexcept { return common::saturating_cast<std::uint32_t>(v); }

// The number rule: none when absent; a non-number or a value outside lo..hi
// (tested before rounding) fails.
enum class Num : std::uint8_t { absent, ok, bad };
// Three outcomes rather than an optional, so that strict fields can refuse a bad number while
// lenient ones treat it like a missing one.
struct NumberRead {
  Num state = Num::absent;
  double value = 0.0;
};

NumberRead number_in(const json::Value* v, double lo, double hi) noexcept {
  if (v == nullptr) return {};
  if (!v->is_number()) return {Num::bad, 0.0};
  const double d = v->as_number().as_f64();
  // Written as a negated range test so that NaN, for which both comparisons are false, is also
  // rejected.
  if (!(d >= lo && d <= hi)) return {Num::bad, 0.0};
  return {Num::ok, d};
}

// The stored form of a heading: a whole degree from 1 to 360.
std::uint32_t heading_stored(double d) noexcept {
  // The modulo folds both ends of the circle together: 0.4 rounds to 0 and is stored as 360, 359.6
  // rounds to 360, becomes 0 and is stored as 360, and 90.5 becomes 91.
  const std::uint32_t whole = to_u32(rounded(d)) % 360U;
  return whole == 0 ? 360U : whole;
}

// Rounds to whole hundreds of feet: 2449 gives 24.49, then 24, then 2400, while 2450 gives 24.5,
// then 25, then 2500.
std::uint32_t altitude_stored(double d) noexcept { return to_u32(rounded(d / 100.0)) * 100U; }

// Reads an optional number into `out`; false when it breaks its rule.
template <class F>
bool optional_number(const json::Value* v, double lo, double hi, std::optional<std::uint32_t>& out,
                     F store) {
  const NumberRead r = number_in(v, lo, hi);
  if (r.state == Num::bad) return false;
  if (r.state == Num::ok) out = store(r.value);
  return true;
}

// Differs from optional_number in refusing fractions instead of rounding them: 2.0 is accepted as
// 2, 2.5 fails.
bool whole_number(const json::Value* v, double lo, double hi, std::optional<std::uint32_t>& out) {
  const NumberRead r = number_in(v, lo, hi);
  if (r.state == Num::bad) return false;
  if (r.state == Num::ok) {
    if (r.value != std::floor(r.value)) return false;
    out = to_u32(r.value);
  }
  return true;
}

// A named function, so that it can be handed to optional_number as its `store` step.
std::uint32_t plain_round(double d) noexcept { return to_u32(rounded(d)); }

// A reason kept within the limit: a longer one keeps 199 characters and "…".
std::string clip_reason(std::string s) {
  // The limit counts characters, not bytes, so a reason quoting non-ASCII text is not cut inside a
  // character.
  if (text::char_count(s) <= reason_limit) return s;
  std::string out = text::first_chars(s, reason_limit - 1);
  out += "\u2026";
  return out;
}

// The single way out for a refused plan, which is what keeps the length limit true for each
// reason.
std::unexpected<PlanError> refuse(std::string reason) {
  return std::unexpected(PlanError{clip_reason(std::move(reason))});
}

// The inner text is clipped before the prefix goes on, and refuse clips the joined text again. A
// step id has at most 40 characters, so the prefix takes up to 47 and the id always survives the
// second cut.
std::unexpected<PlanError> refuse_step(std::string_view step_id, std::string inner) {
  std::string reason = "step ";
  reason += step_id;
  reason += ": ";
  reason += clip_reason(std::move(inner));
  return refuse(std::move(reason));
}

// Only ASCII passes, so the byte length equals the character count. The id is repeated in refusal
// reasons, so parse_plan applies this check before it calls refuse_step.
bool is_step_id(std::string_view id) noexcept {
  if (id.size() < 4 || id.size() > 40) return false;
  for (char c : id) {
    if (!ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// Step failures, as the text after the step prefix.
using StepResult = std::expected<void, std::string>;

// Only the limit is required. Errors name the field that failed, and the caller puts the step id
// in front.
std::expected<action::Clearance, std::string> read_clearance(const json::Value& a) {
  action::Clearance c;
  auto limit = code_from_value(member(a, "limit"), 3, 4);
  if (!limit) return std::unexpected(std::string("clearance.limit"));
  c.limit = std::move(*limit);
  // A `via` that is not an array is ignored, but one that is an array must be wholly valid: more
  // than 8 points, or a single bad code, refuses the step. The size is tested before any point is
  // read.
  if (const json::Value* via = member(a, "via"); via != nullptr && via->is_array()) {
    const json::Array& points = via->as_array();
    if (points.size() > max_via) return std::unexpected(std::string("clearance.via"));
    for (const json::Value& p : points) {
      auto code = code_from_value(&p, 2, 5);
      if (!code) return std::unexpected(std::string("clearance.via"));
      c.via.push_back(std::move(*code));
    }
  }
  if (!optional_number(member(a, "altitudeFt"), 0, 25000, c.altitude_ft, altitude_stored)) {
    return std::unexpected(std::string("clearance.altitudeFt"));
  }
  // Two layers: the outer one says whether the value was acceptable, the inner one whether there
  // was a code at all. A missing squawk therefore passes and leaves the clearance without one.
  auto squawk = squawk_from_value(member(a, "squawk"));
  if (!squawk) return std::unexpected(std::string("clearance.squawk"));
  c.squawk = std::move(*squawk);
  if (!optional_number(member(a, "departureFrequencyKhz"), 118000, 136990,
                       c.departure_frequency_khz, plain_round)) {
    return std::unexpected(std::string("clearance.departureFrequencyKhz"));
  }
  return c;
}

std::expected<action::Manoeuvre, std::string> read_manoeuvre(const json::Value& a) {
  action::Manoeuvre m;
  auto name = string_member(a, "manoeuvre");
  // A blank name is refused here, since it would otherwise end up as an unlisted manoeuvre with
  // nothing to show.
  if (!name || trim_ascii(*name).empty()) return std::unexpected(std::string("manoeuvre.manoeuvre"));
  if (auto i = index_of(manoeuvre_names, *name)) {
    m.manoeuvre = static_cast<ManoeuvreKind>(*i);
  } else {
    // An unlisted name does not refuse the step; its first 40 characters are kept as the label.
    m.manoeuvre = ManoeuvreKind::other;
    m.other_name = text::first_chars(*name, other_manoeuvre_limit);
  }
  if (const json::Value* turn = member(a, "turn")) {
    if (!turn->is_string()) return std::unexpected(std::string("manoeuvre.turn"));
    if (turn->as_string() == "left") {
      m.turn = Turn::left;
    } else if (turn->as_string() == "right") {
      m.turn = Turn::right;
    } else {
      return std::unexpected(std::string("manoeuvre.turn"));
    }
  }
  if (!optional_number(member(a, "bankDeg"), 5, 60, m.bank_deg, plain_round)) {
    return std::unexpected(std::string("manoeuvre.bankDeg"));
  }
  if (!optional_number(member(a, "headingDeg"), 0, 360, m.heading_deg, heading_stored)) {
    return std::unexpected(std::string("manoeuvre.headingDeg"));
  }
  if (!optional_number(member(a, "altitudeFt"), 0, 25000, m.altitude_ft, altitude_stored)) {
    return std::unexpected(std::string("manoeuvre.altitudeFt"));
  }
  // Turns must be a whole number, so 1.5 is refused, whereas bank, heading and altitude above are
  // rounded.
  if (!whole_number(member(a, "turns"), 1, 3, m.turns)) {
    return std::unexpected(std::string("manoeuvre.turns"));
  }
  const NumberRead minutes = number_in(member(a, "minutes"), 0.5, 15);
  if (minutes.state == Num::bad) return std::unexpected(std::string("manoeuvre.minutes"));
  // Minutes keep their fraction: 0.5 stays 0.5 and is not rounded to 1.
  if (minutes.state == Num::ok) m.minutes = minutes.value;
  return m;
}

std::expected<action::Command, std::string> read_command(const json::Value& a) {
  // Stands in for a missing key, so that the decoder gets a value to report on. It is static
  // because a reference to it is passed on.
  static const json::Value null_value;
  const json::Value* v = a.find("command");
  auto command = command_request_from_content(v == nullptr ? null_value : *v);
  if (!command) {
    // A command name the decoder does not know becomes a placeholder command and the step
    // survives, but a known command with bad content refuses the step.
    if (mentions_unknown_variant(command.error().message)) {
      return action::Command{command::Unknown{}};
    }
    return std::unexpected("command: " + command.error().message);
  }
  // Skip, abort and emergency act on a running session, so they are refused even though they
  // decode correctly.
  if (std::holds_alternative<command::TransitSkip>(*command) ||
      std::holds_alternative<command::TransitAbort>(*command) ||
      std::holds_alternative<command::TransitEmergency>(*command)) {
    return std::unexpected(std::string("command: a session control is not a step"));
  }
  return action::Command{std::move(*command)};
}

// What a step uses when its JSON does not name a completion or a report. Untouched, it means
// completion by readback with no report kind.
struct Defaults {
  StepCompletion completion = StepCompletion::readback;
  std::optional<ReportKind> report;
};

Defaults report_default(ReportKind k) { return {StepCompletion::report, k}; }

Defaults command_defaults(const CommandRequest& c) {
  // Picks the default by the command's type at compile time. A type not listed here, the Unknown
  // placeholder included, lands in the last branch and completes on readback, so a newly added
  // command compiles without complaint and gets that default.
  return std::visit(
      [](const auto& cmd) -> Defaults {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, command::Holding>) {
          return report_default(ReportKind::holdEntered);
        } else if constexpr (std::is_same_v<T, command::CourseReversal> || std::is_same_v<T, command::Radial> ||
                             std::is_same_v<T, command::Bearing> || std::is_same_v<T, command::DmeArc>) {
          return report_default(ReportKind::established);
        } else if constexpr (std::is_same_v<T, command::Direct> || std::is_same_v<T, command::Arrival> ||
                             std::is_same_v<T, command::Divert>) {
          return report_default(ReportKind::overheadFix);
        } else if constexpr (std::is_same_v<T, command::Altitude>) {
          return report_default(ReportKind::level);
        } else if constexpr (std::is_same_v<T, command::Report>) {
          return report_default(ReportKind::position);
        } else if constexpr (std::is_same_v<T, command::Circuit>) {
          return report_default(ReportKind::downwind);
        } else if constexpr (std::is_same_v<T, command::Approach> || std::is_same_v<T, command::Vectors> ||
                             std::is_same_v<T, command::Circling> || std::is_same_v<T, command::SideStep> ||
                             std::is_same_v<T, command::MissedApproach> ||
                             std::is_same_v<T, command::Departure> ||
                             std::is_same_v<T, command::GoAround> || std::is_same_v<T, command::Landing> ||
                             std::is_same_v<T, command::Takeoff>) {
          return {StepCompletion::auto_, std::nullopt};
        } else {
          return {StepCompletion::readback, std::nullopt};
        }
      },
      c);
}

// Clearances use the plain readback default. The final std::get relies on Command being the only
// alternative left after the three tests above it; another action type would make it throw.
Defaults action_defaults(const StepAction& a) {
  if (std::holds_alternative<action::Clearance>(a)) return {};
  if (const auto* p = std::get_if<action::Phase>(&a)) {
    if (p->phase == StepPhase::enroute) return report_default(ReportKind::position);
    return {StepCompletion::auto_, std::nullopt};
  }
  if (const auto* m = std::get_if<action::Manoeuvre>(&a)) {
    return report_default(m->manoeuvre == ManoeuvreKind::lostProcedure ? ReportKind::position
                                                                       : ReportKind::complete);
  }
  return command_defaults(std::get<action::Command>(a).command);
}

// The two technique lists overlap but differ: instrument is accepted for a takeoff only,
// forwardSlip and powerOff180 for a landing only. Anything outside the list is turned into normal
// by step_technique.
bool takeoff_technique(Technique t) noexcept {
  return t == Technique::crosswind || t == Technique::shortField || t == Technique::softField ||
         t == Technique::instrument;
}
bool landing_technique(Technique t) noexcept {
  return t == Technique::crosswind || t == Technique::shortField || t == Technique::softField ||
         t == Technique::forwardSlip || t == Technique::powerOff180;
}

// Does not refuse a step: a technique that is missing or does not suit the action becomes normal.
// For example, forwardSlip on a taxiAndTakeoff phase gives normal, and on circuitAndLanding it is
// kept. Phases need the raw JSON because their action holds just the phase, while commands carry
// the technique already decoded.
Technique step_technique(const StepAction& a, const json::Value& action_value) {
  if (const auto* p = std::get_if<action::Phase>(&a)) {
    if (p->phase != StepPhase::taxiAndTakeoff && p->phase != StepPhase::circuitAndLanding) {
      return Technique::normal;
    }
    auto name = string_member(action_value, "technique");
    const Technique t = name ? technique_from_name(*name) : Technique::normal;
    if (p->phase == StepPhase::taxiAndTakeoff) return takeoff_technique(t) ? t : Technique::normal;
    return landing_technique(t) ? t : Technique::normal;
  }
  if (const auto* c = std::get_if<action::Command>(&a)) {
    if (const auto* landing = std::get_if<command::Landing>(&c->command)) {
      // A low approach ignores its technique, even one that would suit a landing.
      if (landing->landing == LandingKind::lowApproach || !landing->technique) {
        return Technique::normal;
      }
      return landing_technique(*landing->technique) ? *landing->technique : Technique::normal;
    }
    if (const auto* takeoff = std::get_if<command::Takeoff>(&c->command)) {
      if (!takeoff->technique) return Technique::normal;
      return takeoff_technique(*takeoff->technique) ? *takeoff->technique : Technique::normal;
    }
  }
  return Technique::normal;
}

// False for other kinds of action, so `pred` only ever sees a command.
bool is_command(const StepAction& a, auto pred) {
  const auto* c = std::get_if<action::Command>(&a);
  return c != nullptr && pred(c->command);
}

// Decides whether minimaFt is read at all; on other commands the key is ignored, even with a bad
// value.
bool takes_minima(const CommandRequest& c) noexcept {
  return std::holds_alternative<command::Approach>(c) ||
         std::holds_alternative<command::Vectors>(c) ||
         std::holds_alternative<command::Circling>(c) ||
         std::holds_alternative<command::SideStep>(c);
}

// Steps 7.3 to 7.10 for one step whose id is already checked.
StepResult read_step_body(const json::Value& s, PlanStep& step) {
  const json::Value* a = member(s, "action");
  if (a == nullptr || !a->is_object()) return std::unexpected(std::string("action is not an object"));
  auto kind = string_member(*a, "kind");
  if (!kind) return std::unexpected(std::string("action.kind"));
  if (*kind == "clearance") {
    auto c = read_clearance(*a);
    if (!c) return std::unexpected(std::move(c.error()));
    step.action = std::move(*c);
  } else if (*kind == "phase") {
    auto name = string_member(*a, "phase");
    auto i = name ? index_of(phase_names, *name) : std::nullopt;
    if (!i) return std::unexpected(std::string("phase.phase"));
    step.action = action::Phase{static_cast<StepPhase>(*i)};
  } else if (*kind == "command") {
    auto c = read_command(*a);
    if (!c) return std::unexpected(std::move(c.error()));
    step.action = std::move(*c);
  } else if (*kind == "manoeuvre") {
    auto m = read_manoeuvre(*a);
    if (!m) return std::unexpected(std::move(m.error()));
    step.action = std::move(*m);
  } else {
    return std::unexpected(std::string("action.kind"));
  }

  // Must come after the action is stored, since the defaults are worked out from it.
  const Defaults defaults = action_defaults(step.action);
  const auto speaker = string_member(s, "speaker");
  // Comparing an empty optional with a text is simply false, so a missing speaker and an
  // unrecognised one both reach the last branch: the instructor for manoeuvres, ATC for the rest.
  if (speaker == "atc") {
    step.speaker = StepSpeaker::atc;
  } else if (speaker == "instructor") {
    step.speaker = StepSpeaker::instructor;
  } else {
    step.speaker = std::holds_alternative<action::Manoeuvre>(step.action) ? StepSpeaker::instructor
                                                                           : StepSpeaker::atc;
  }
  const auto completion = string_member(s, "completion");
  if (completion == "readback") {
    step.completion = StepCompletion::readback;
  } else if (completion == "report") {
    step.completion = StepCompletion::report;
  } else if (completion == "auto") {
    step.completion = StepCompletion::auto_;
  } else {
    step.completion = defaults.completion;
  }
  // A report kind is set only when the step completes by report. An unrecognised name falls back
  // to the action's default, then to complete: a Landing defaults to auto and has no report kind,
  // so asking for "report" without naming one gives complete.
  if (step.completion == StepCompletion::report) {
    const auto report = string_member(s, "report");
    const auto named = report ? index_of(report_names, *report) : std::nullopt;
    step.report = named ? static_cast<ReportKind>(*named)
                        : defaults.report.value_or(ReportKind::complete);
  }

  if (is_command(step.action, [](const CommandRequest& c) {
        return std::holds_alternative<command::Holding>(c);
      })) {
    // Laps are read for holdings only, and must be whole: 3 is kept, 2.5 or 6 refuses the step.
    if (!whole_number(member(s, "holdLaps"), 1, 5, step.hold_laps)) {
      return std::unexpected(std::string("holdLaps"));
    }
  }
  if (is_command(step.action, takes_minima)) {
    if (!optional_number(member(s, "minimaFt"), 0, 15000, step.minima_ft, plain_round)) {
      return std::unexpected(std::string("minimaFt"));
    }
  }
  if (const json::Value* t = member(s, "targets"); t != nullptr && t->is_object()) {
    // One bad target refuses the step, and the reason does not say which of the three it was. A
    // `targets` value that is not an object is ignored.
    if (!optional_number(member(*t, "altitudeFt"), 0, 25000, step.targets.altitude_ft,
                         altitude_stored) ||
        !optional_number(member(*t, "headingDeg"), 0, 360, step.targets.heading_deg,
                         heading_stored) ||
        !optional_number(member(*t, "speedKt"), 30, 400, step.targets.speed_kt, plain_round)) {
      return std::unexpected(std::string("targets"));
    }
  }
  // The flag has meaning only next to a minimum, so it is left at its default when none was read.
  // Anything but a JSON true counts as false.
  if (step.minima_ft) {
    const json::Value* w = member(s, "weatherAtMinima");
    step.weather_at_minima = w != nullptr && w->is_bool() && w->as_bool();
  }
  step.technique = step_technique(step.action, *a);
  std::optional<std::uint32_t> rev;
  // A bad revision does not refuse the step, unlike the numbers above: it leaves the field as it
  // was, and an absent one gives 0.
  if (whole_number(member(s, "rev"), 0, 1000000, rev)) step.rev = rev.value_or(0);
  return {};
}

// Never fails: entries that are not text, unknown kinds and a bad maximum are skipped, and the
// defaults stay.
PlanEmergencies read_emergencies(const json::Value* v) {
  PlanEmergencies e;
  if (v == nullptr || !v->is_object()) return e;
  if (const json::Value* kinds = member(*v, "kinds"); kinds != nullptr && kinds->is_array()) {
    constexpr auto& names = EnumTable<EmergencyKind>::names;
    for (const json::Value& k : kinds->as_array()) {
      if (!k.is_string()) continue;
      // The search covers only the front of the name table, so the injectable kinds must stay
      // first in EmergencyKind, in the table's order. Reordering the enum or adding a kind among
      // them means revisiting the constant.
      for (std::size_t i = 0; i < injectable_emergency_kinds; ++i) {
        if (names[i] != k.as_string()) continue;
        const auto kind = static_cast<EmergencyKind>(i);
        // Repeated kinds are kept once, in the order of first mention.
        if (std::find(e.kinds.begin(), e.kinds.end(), kind) == e.kinds.end()) {
          e.kinds.push_back(kind);
        }
        break;
      }
    }
  }
  // The range is tested before rounding: 2.5 becomes 3, but 3.2 is out of range and leaves the
  // default.
  if (const NumberRead max = number_in(member(*v, "max"), 1, 3); max.state == Num::ok) {
    e.max = plain_round(max.value);
  }
  const json::Value* enabled = member(*v, "enabled");
  // Has to follow the loop above, because emergencies count as enabled only if at least one usable
  // kind was found.
  e.enabled = enabled != nullptr && enabled->is_bool() && enabled->as_bool() && !e.kinds.empty();
  return e;
}

// As lenient as the emergencies, but with nothing to list: the flag alone switches it on, and a
// maximum outside 1 to 5 leaves the default.
PlanPositionRequests read_position_requests(const json::Value* v) {
  PlanPositionRequests p;
  if (v == nullptr || !v->is_object()) return p;
  if (const NumberRead max = number_in(member(*v, "max"), 1, 5); max.state == Num::ok) {
    p.max = plain_round(max.value);
  }
  const json::Value* enabled = member(*v, "enabled");
  p.enabled = enabled != nullptr && enabled->is_bool() && enabled->as_bool();
  return p;
}

// Each field is judged alone, so a bad registration is left empty without losing a good type code.
PlanAircraft read_aircraft(const json::Value* v) {
  PlanAircraft a;
  if (v == nullptr || !v->is_object()) return a;
  a.registration = registration_from_value(member(*v, "registration"));
  a.icao_type = code_from_value(member(*v, "icaoType"), 2, 4);
  return a;
}

// Covers the control characters, which include tab and line feed, and the Unicode marks that
// change text direction. Left in, the latter could make a name display in a different order from
// the one stored.
bool removed_from_name(char32_t cp) noexcept {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// White space the name trim removes: ASCII spaces and the Unicode spaces a
// service form may leave behind.
bool name_space(char32_t cp) noexcept {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

// Indexes without a bounds check, so the value must be one of the listed kinds.
std::string_view report_kind_text(ReportKind k) noexcept {
  return report_names[static_cast<std::size_t>(k)];
}
// Bounds-checked, unlike its neighbours, because a kind may lie past the table; that gives an
// empty view.
std::string_view manoeuvre_kind_text(ManoeuvreKind k) noexcept {
  const auto i = static_cast<std::size_t>(k);
  return i < manoeuvre_names.size() ? manoeuvre_names[i] : std::string_view();
}
std::string_view step_phase_text(StepPhase p) noexcept {
  return phase_names[static_cast<std::size_t>(p)];
}

std::string PlanError::display_text() const { return "the transit plan is not valid: " + reason; }

// Trims, checks the length, then upper-cases: " abcd " with limits 3 and 4 gives "ABCD", while
// "ab-c" fails on the hyphen. Only ASCII gets through, so bytes and characters are the same here.
std::optional<std::string> code_from_value(const json::Value* v, std::size_t min, std::size_t max) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view s = trim_ascii(v->as_string());
  if (s.size() < min || s.size() > max) return std::nullopt;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!ascii_alnum(c)) return std::nullopt;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// Follows the same path as code_from_value but with fixed limits and the hyphen allowed, so
// "ab-12" becomes "AB-12".
std::optional<std::string> registration_from_value(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view s = trim_ascii(v->as_string());
  if (s.size() < 2 || s.size() > 10) return std::nullopt;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!ascii_alnum(c) && c != '-') return std::nullopt;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// An empty optional means no code was given, which is fine; the error means one was given and is
// unusable. It must be text, so the number 1234 is refused where "1234" is accepted.
std::expected<std::optional<std::string>, std::monostate> squawk_from_value(const json::Value* v) {
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(std::monostate{});
  const std::string_view s = trim_ascii(v->as_string());
  if (s.size() != 4) return std::unexpected(std::monostate{});
  for (char c : s) {
    // Transponder digits are octal, so "1280" fails on the 8.
    if (c < '0' || c > '7') return std::unexpected(std::monostate{});
  }
  // Hijack, radio failure and emergency are never part of a training plan.
  if (s == "7500" || s == "7600" || s == "7700") return std::unexpected(std::monostate{});
  return std::optional<std::string>(std::string(s));
}

std::optional<std::string> plan_name_from_value(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string& s = v->as_string();
  // Keep every piece but the removed characters; ill-formed bytes stay as
  // they are here and are made well-formed by the cut below.
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // (start, length) of kept chars
  // Runs in step with `pieces`, one entry per kept character, so both must be extended together.
  std::vector<bool> spaces;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    // Moves `i` past the character, so the difference from `start` is its length in bytes.
    const char32_t cp = session::detail::next_code_point(s, i);
    if (removed_from_name(cp)) continue;
    pieces.emplace_back(start, i - start);
    spaces.push_back(name_space(cp));
  }
  // Trimming waits until the unwanted characters are gone, so spaces hidden behind them are found
  // too: space, control character, space, "A" leaves just "A".
  std::size_t first = 0;
  std::size_t last = pieces.size();
  while (first < last && spaces[first]) ++first;
  while (last > first && spaces[last - 1]) --last;
  // Nothing but spaces or removed characters counts as no name, and parse_plan then builds one
  // from the airports.
  if (first == last) return std::nullopt;
  std::string kept;
  for (std::size_t k = first; k < last; ++k) kept.append(s, pieces[k].first, pieces[k].second);
  return text::first_chars(kept, name_limit);
}

// Relies on the wording of the decoder's message. If that wording changed, read_command would
// refuse plans with unknown commands instead of keeping a placeholder.
bool mentions_unknown_variant(std::string_view message) noexcept {
  return message.find("unknown variant") != std::string_view::npos;
}

// The first broken rule decides the reason, so the order of the checks is visible to callers.
// Nothing partial is returned: the result is either a whole plan or an error.
std::expected<TransitPlan, PlanError> parse_plan(const json::Value& value) {
  if (!value.is_object()) return refuse("the plan is not an object");
  TransitPlan plan;
  auto id = string_member(value, "id");
  if (!id || !session::is_session_id(*id)) return refuse("id");
  plan.id = std::string(*id);
  auto departure = code_from_value(member(value, "departure"), 3, 4);
  if (!departure) return refuse("departure");
  plan.departure = std::move(*departure);
  auto destination = code_from_value(member(value, "destination"), 3, 4);
  if (!destination) return refuse("destination");
  plan.destination = std::move(*destination);
  // An unrecognised or missing value leaves the plan's default flight rules in place.
  if (auto rules = string_member(value, "flightRules")) {
    if (*rules == "vfr") plan.flight_rules = FlightRules::vfr;
    if (*rules == "ifr") plan.flight_rules = FlightRules::ifr;
  }

  // A missing list, or a value that is not an array, gives a plan without steps and is not an
  // error.
  if (const json::Value* steps = member(value, "steps"); steps != nullptr && steps->is_array()) {
    const json::Array& list = steps->as_array();
    if (list.size() > max_steps) return refuse("steps: too many");
    plan.steps.reserve(list.size());
    for (const json::Value& s : list) {
      if (!s.is_object()) return refuse("step is not an object");
      auto step_id = string_member(s, "id");
      // Until the id has passed, there is nothing fit to quote, so this refusal carries no step
      // prefix.
      if (!step_id || !is_step_id(*step_id)) return refuse("step.id");
      PlanStep step;
      step.id = std::string(*step_id);
      if (auto body = read_step_body(s, step); !body) return refuse_step(step.id, body.error());
      // Runs after the body was read, so a repeated step with a bad body reports the body. The
      // plain scan stays cheap because a plan has at most 60 steps.
      for (const PlanStep& earlier : plan.steps) {
        if (earlier.id == step.id) return refuse_step(step.id, "duplicate id");
      }
      plan.steps.push_back(std::move(step));
    }
  }

  plan.emergencies = read_emergencies(member(value, "emergencies"));
  plan.position_requests = read_position_requests(member(value, "positionRequests"));
  plan.aircraft = read_aircraft(member(value, "aircraft"));
  if (auto name = plan_name_from_value(member(value, "name"))) {
    plan.name = std::move(*name);
  } else {
    // The fallback uses the cleaned, upper-case codes, so "abc" and "def" give "ABC → DEF".
    plan.name = plan.departure + " \u2192 " + plan.destination;
  }
  if (auto updated = string_member(value, "updatedAt");
      updated && live::parse_rfc3339_ms(*updated).has_value()) {
    plan.updated_at = std::string(*updated);
  }
  if (string_member(value, "pilotLevel") == "novice") plan.pilot_level = PilotLevel::novice;
  if (const json::Value* pool = member(value, "pool"); pool != nullptr && pool->is_bool()) {
    plan.pool = pool->as_bool();
  }
  return plan;
}

// Copies everything it needs, so the facts stay valid after the plan is gone. Step ids keep the
// order of the plan.
transit_run::PlanFacts plan_facts(const TransitPlan& plan) {
  transit_run::PlanFacts f;
  f.plan_id = plan.id;
  f.plan_updated_at = plan.updated_at;
  f.plan_name = plan.name;
  f.registration = plan.aircraft.registration;
  f.icao_type = plan.aircraft.icao_type;
  f.step_ids.reserve(plan.steps.size());
  for (const PlanStep& s : plan.steps) f.step_ids.push_back(s.id);
  return f;
}

}  // namespace avrel::efb::transit_plan
