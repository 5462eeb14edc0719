// The instructor's coaching lines for a step given to a novice: the phrase of
// the coaching table for the step's action with its slots, and the holding,
// course-reversal and radial lines that follow it.
#include "avrel/core/transit/coaching.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include <avrel/copilot/transit.hpp>
#include <avrel/scenarios/holding.hpp>

namespace avrel::core::transit {

namespace tp = ::avrel::efb::transit_plan;
namespace cmd = ::avrel::efb::command;

namespace {

// Halves go away from zero, so 24.5 gives 25. The callers test for a finite value in range first,
// because llround has no defined result for NaN or for a value that does not fit.
long long rounded(double v) noexcept { return static_cast<long long>(std::llround(v)); }

// Plain range tests do not depend on the locale and are defined for a negative char, which
// std::isalnum is not.
bool ascii_alnum(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Rounds to the nearest hundred feet: 2449 gives "2400" and 2450 gives "2500". A value that is
// negative, above 25000 or not finite gives nothing, and the altitude command then gets no
// coaching.
std::optional<std::string> format_altitude(double ft) {
  if (!std::isfinite(ft) || ft < 0 || ft > 25000) return std::nullopt;
  return std::to_string(rounded(ft / 100.0) * 100);
}

// Takes kHz and writes MHz with three decimals: 121500 gives "121.500". The padding in %03lld
// matters, since 118025 would otherwise read "118.25" and not "118.025".
std::optional<std::string> format_frequency(double khz) {
  if (!std::isfinite(khz) || khz < 118000 || khz > 136990) return std::nullopt;
  const long long k = rounded(khz);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%03lld", k / 1000, k % 1000);
  return std::string(buf);
}

// Blanks around the code are dropped, then exactly four octal digits must remain. " 4721 " gives
// "4721", while "4781" is refused for its 8.
std::optional<std::string> format_squawk(std::string_view code) {
  const auto first = code.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  // The last non-blank is sure to exist here, because the search above has already found a first
  // one.
  code = code.substr(first, code.find_last_not_of(" \t\r\n") - first + 1);
  if (code.size() != 4) return std::nullopt;
  for (char c : code) {
    if (c < '0' || c > '7') return std::nullopt;
  }
  return std::string(code);
}

// A missing runway and a malformed one both come back empty, so callers handle them alike. "27l"
// gives "27L".
std::optional<std::string> runway_text(const std::optional<std::string>& rwy) {
  return rwy ? upper_code(*rwy, 1, 3) : std::nullopt;
}

CoachSlot text_slot(std::string name, std::string value) { return {std::move(name), CoachSlotValue::text_of(std::move(value))}; }

// With no turn given the slot stays in the line with an empty value, so the slot names do not
// depend on the request. The direction goes in as a phrase key, not as a finished word.
CoachSlot turn_slot(std::optional<::avrel::efb::Turn> turn) {
  if (!turn) return {"turn", CoachSlotValue::empty()};
  return {"turn", CoachSlotValue::phrase(*turn == ::avrel::efb::Turn::left ? "transit-left" : "transit-right", {}, "")};
}

// A missing runway leaves an empty slot and does not fail the line, so approach, landing and
// takeoff can still be coached without one.
CoachSlot runway_slot(const std::optional<std::string>& runway) {
  if (!runway) return {"rwy", CoachSlotValue::empty()};
  return {"rwy", CoachSlotValue::phrase("transit-coach-runway", {{"runway", *runway}}, " ")};
}

// A phrase key the table does not know counts as having no slots.
bool has_slot(std::string_view phrase, std::string_view slot) {
  const auto names = copilot::transit::coach_phrase_by_key(phrase);
  if (!names) return false;
  for (std::string_view n : *names) {
    if (n == slot) return true;
  }
  return false;
}

// Gives nothing when the table has no phrase for the type, or when the phrase wants a type name
// that the switch lacks. command_lines then drops the coaching for the whole command.
std::optional<CoachingLine> approach_line(::avrel::efb::ApproachType type, const std::optional<std::string>& runway) {
  const auto phrase = copilot::transit::coach_phrase_for_step("approach", ::avrel::efb::wire_text(type));
  if (!phrase) return std::nullopt;
  CoachingLine line{std::string(*phrase), {}};
  // The table decides whether the type is named. An approach type whose phrase has this slot needs
  // a case in the switch as well, or its line is refused.
  if (has_slot(*phrase, "type")) {
    using A = ::avrel::efb::ApproachType;
    std::string_view t;
    switch (type) {
      case A::ils: t = "ILS"; break;
      case A::gls: t = "GLS"; break;
      case A::vor: t = "VOR"; break;
      case A::ndb: t = "NDB"; break;
      case A::tacan: t = "TACAN"; break;
      default: return std::nullopt;
    }
    line.slots.push_back(text_slot("type", std::string(t)));
  }
  line.slots.push_back(runway_slot(runway));
  return line;
}

// The holding's lines after its first: entry, timing and speed.
void holding_lines(const cmd::Holding& h, const CoachingFacts& facts, std::vector<CoachingLine>& out) {
  const auto entry_phrase = [](::avrel::efb::HoldEntry e) {
    switch (e) {
      case ::avrel::efb::HoldEntry::direct: return "transit-entry-direct";
      case ::avrel::efb::HoldEntry::parallel: return "transit-entry-parallel";
      // An entry that is neither direct nor parallel is spoken as offset.
      default: return "transit-entry-offset";
    }
  };
  // The entry needs both angles. Without them just this line is left out, and timing and speed may
  // still follow. The bearing to the navaid is passed as the heading, which stands for an aircraft
  // flying straight at it.
  if (facts.bearing_to_navaid_deg && std::isfinite(*facts.bearing_to_navaid_deg) && std::isfinite(h.inbound_course_deg)) {
    const auto [entry, alternative] = scenarios::holding::entry_for_heading(
        *facts.bearing_to_navaid_deg, h.inbound_course_deg, h.turn == ::avrel::efb::Turn::right);
    // A second entry in the result means both are offered in one line, the first one first.
    if (alternative) {
      out.push_back({"transit-coach-hold-entry-either",
                     {{"entry", CoachSlotValue::phrase(entry_phrase(entry), {}, "")},
                      {"other", CoachSlotValue::phrase(entry_phrase(*alternative), {}, "")}}});
    } else {
      out.push_back({"transit-coach-hold-entry", {{"entry", CoachSlotValue::phrase(entry_phrase(entry), {}, "")}}});
    }
  }
  // The altitude of the hold itself wins over the one in facts. With neither, timing and speed are
  // left out and an entry line already added stays.
  const std::optional<double> altitude = h.altitude_ft ? std::optional<double>(*h.altitude_ft) : facts.altitude_ft;
  if (!altitude || !std::isfinite(*altitude)) return;
  const double a = *altitude;
  // The limit is inclusive: 14000 ft gives 60 seconds and 14001 ft gives 90. The ident kind
  // changes which leg is timed, inbound or outbound, and not the number of seconds.
  out.push_back({facts.ident_kind == 2 ? "transit-coach-hold-inbound-time" : "transit-coach-hold-outbound-time",
                 {text_slot("seconds", a <= 14000 ? "60" : "90")}});
  // Stays empty above 34000 ft for kinds other than 2, and that is what selects the Mach line
  // further down.
  std::optional<int> speed;
  if (facts.ident_kind == 2) {
    // The tests run from the lowest band up and each limit belongs to the band below it: 6000 ft
    // gives 200, 6001 ft gives 230 and 14001 ft gives 265. Changing their order would change the
    // result.
    speed = a <= 6000 ? 200 : a <= 14000 ? 230 : 265;
  } else if (a <= 34000) {
    // Needs kind 1 and a known category of 0 or 1. Kind 1 without a category falls to the last
    // row, so 10000 ft gives 220, and the line then names no category.
    const bool slow = facts.ident_kind == 1 && facts.approach_category && *facts.approach_category <= 1;
    if (facts.ident_kind == 0) {
      speed = a <= 14000 ? 230 : a <= 20000 ? 240 : 265;
    } else if (slow) {
      speed = a <= 14000 ? 170 : a <= 20000 ? 175 : 265;
    } else {
      speed = a <= 6000 ? 210 : a <= 14000 ? 220 : a <= 20000 ? 240 : 265;
    }
  }
  if (!speed) {
    out.push_back({"transit-coach-hold-speed-mach", {text_slot("speed", "0.83")}});
  } else if (facts.ident_kind == 1 && facts.approach_category) {
    // Categories count from 0, so 0 is written "A" and 3 is written "D".
    const std::string letter(1, static_cast<char>('A' + *facts.approach_category));
    out.push_back({"transit-coach-hold-speed-category", {text_slot("category", letter), text_slot("speed", std::to_string(*speed))}});
  } else {
    out.push_back({"transit-coach-hold-speed", {text_slot("speed", std::to_string(*speed))}});
  }
}

// Both lines name the approach category, so without one nothing is added and the reversal's first
// line stands alone.
void reversal_lines(::avrel::efb::CourseReversal kind, const CoachingFacts& facts, std::vector<CoachingLine>& out) {
  if (!facts.approach_category) return;
  using R = ::avrel::efb::CourseReversal;
  const std::uint8_t cat = *facts.approach_category;
  const std::string letter(1, static_cast<char>('A' + cat));
  const auto speed_line = [&] {
    static constexpr std::array<int, 5> speeds{110, 140, 240, 250, 250};
    // The index is held to 4, so a larger category reads the last entry and not past the end of
    // the table.
    int speed = speeds[std::min<std::size_t>(cat, 4)];
    // Kind 2 has a ceiling of 200: category 2 drops from 240 to 200, while categories 0 and 1 keep
    // 110 and 140.
    if (facts.ident_kind == 2 && speed > 199) speed = 200;
    out.push_back({"transit-coach-reversal-speed", {text_slot("category", letter), text_slot("speed", std::to_string(speed))}});
  };
  switch (kind) {
    case R::procedureTurn45:
      // The 45-degree turn is the one reversal here with a timed leg, spoken before the speed: 60
      // seconds for categories 0 and 1, 75 for higher ones.
      out.push_back({"transit-coach-reversal-leg", {text_slot("category", letter), text_slot("seconds", cat <= 1 ? "60" : "75")}});
      speed_line();
      break;
    case R::teardrop:
    case R::baseTurn:
    case R::procedureTurn80:
    case R::racetrack:
      speed_line();
      break;
    default:
      break;
  }
}

// The command's coaching; empty when its first line cannot be made.
std::vector<CoachingLine> command_lines(const ::avrel::efb::CommandRequest& request,
                                        const std::optional<std::string>& fallback, const CoachingFacts& facts) {
  std::vector<CoachingLine> out;
  // The command's own runway is tried first; when it is missing or malformed the fallback goes
  // through the same check. If both fail, the rwy slot goes out empty.
  const auto rwy_or_fallback = [&](const std::optional<std::string>& own) {
    if (auto r = runway_text(own)) return r;
    return runway_text(fallback);
  };
  // Copies the phrase key into a string, since the lines outlive this call. Commands without
  // variants pass an empty one.
  const auto first = [&](std::string_view key, std::string_view variant) -> std::optional<std::string> {
    auto p = copilot::transit::coach_phrase_for_step(key, variant);
    return p ? std::optional<std::string>(std::string(*p)) : std::nullopt;
  };
  const auto navaid = [](std::string_view n) { return upper_code(n, 2, 5); };
  // Each branch checks all the parts of its first line before it adds anything, so a false result
  // leaves no half-made coaching behind. A new branch must keep that order.
  bool made = std::visit(
      [&](const auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::Holding>) {
          auto p = first("holding", "");
          auto n = navaid(c.navaid);
          auto in = course_text(c.inbound_course_deg);
          if (!p || !n || !in) return false;
          // An absent turn still makes a line, with an empty turn slot. The navaid and the inbound
          // course are required.
          out.push_back({*p, {text_slot("navaid", *n), text_slot("inbound", *in), turn_slot(c.turn),
                              text_slot("bank", facts.ident_kind == 2 ? "30" : "25")}});
          holding_lines(c, facts, out);
          return true;
        } else if constexpr (std::is_same_v<C, cmd::CourseReversal>) {
          auto p = first("courseReversal", ::avrel::efb::wire_text(c.reversal));
          auto n = navaid(c.navaid);
          if (!p || !n) return false;
          // A racetrack line names no radial, so the outbound radial is not checked here and a bad
          // one does not cost the line.
          if (c.reversal == ::avrel::efb::CourseReversal::racetrack) {
            out.push_back({*p, {text_slot("navaid", *n), turn_slot(c.turn)}});
          } else {
            auto r = course_text(c.outbound_radial_deg);
            if (!r) return false;
            out.push_back({*p, {text_slot("navaid", *n), text_slot("radial", *r), turn_slot(c.turn)}});
          }
          reversal_lines(c.reversal, facts, out);
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Radial>) {
          const bool inbound = c.direction == ::avrel::efb::RadialDirection::inbound;
          auto p = first("radial", inbound ? "inbound" : "outbound");
          auto n = navaid(c.navaid);
          auto r = course_text(c.radial_deg);
          if (!p || !n || !r) return false;
          CoachingLine line{*p, {text_slot("navaid", *n), text_slot("radial", *r)}};
          // Flying inbound on a radial means steering its reciprocal: radial 090 inbound gives
          // course 270. Outbound the two are the same, and no course slot is added.
          if (inbound) {
            auto back = reciprocal_course_text(c.radial_deg);
            if (!back) return false;
            line.slots.push_back(text_slot("course", *back));
          }
          out.push_back(std::move(line));
          // The DME report is an extra. A distance that cannot be written leaves out this second
          // line and keeps the first, unlike the checks above, which fail the command.
          if (c.report_dme_nm) {
            if (auto d = distance_text(*c.report_dme_nm)) out.push_back({"transit-coach-report-dme", {text_slot("dme", *d)}});
          }
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Bearing>) {
          auto p = first("bearing", ::avrel::efb::wire_text(c.direction));
          auto n = navaid(c.navaid);
          auto b = course_text(c.bearing_deg);
          if (!p || !n || !b) return false;
          out.push_back({*p, {text_slot("navaid", *n), text_slot("bearing", *b)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Direct>) {
          auto p = first("direct", "");
          auto f = navaid(c.fix);
          if (!p || !f) return false;
          out.push_back({*p, {text_slot("fix", *f)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Approach>) {
          auto line = approach_line(c.approach, rwy_or_fallback(c.runway));
          if (!line) return false;
          out.push_back(std::move(*line));
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Vectors>) {
          auto p = first("vectors", "");
          // Vectors make two lines, the vectors phrase and then the approach they lead to. Both
          // must be possible, so an approach without a phrase drops the pair.
          auto line = approach_line(c.approach, rwy_or_fallback(c.runway));
          if (!p || !line) return false;
          out.push_back({*p, {}});
          out.push_back(std::move(*line));
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Circling>) {
          auto p = first("circling", "");
          // The target runway has to come from the command itself. The fallback runway is not used
          // here, nor for the side-step.
          auto to = upper_code(c.circle_to_runway, 1, 3);
          if (!p || !to) return false;
          out.push_back({*p, {text_slot("to", *to)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::SideStep>) {
          auto p = first("sideStep", "");
          auto to = upper_code(c.to_runway, 1, 3);
          if (!p || !to) return false;
          out.push_back({*p, {text_slot("to", *to)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Departure>) {
          auto p = first("departure", ::avrel::efb::wire_text(c.procedure));
          if (!p) return false;
          out.push_back({*p, {}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Divert>) {
          auto p = first("divert", "");
          auto a = upper_code(c.aerodrome, 3, 4);
          if (!p || !a) return false;
          out.push_back({*p, {text_slot("aerodrome", *a)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::DmeArc>) {
          // The presence of a join radial picks the phrase variant. One out of range then fails
          // the command; it does not fall back to the plain arc phrase.
          auto p = first("dmeArc", c.join_radial_deg ? "join" : "");
          auto n = navaid(c.navaid);
          auto arc = distance_text(c.arc_nm);
          if (!p || !n || !arc) return false;
          CoachingLine line{*p, {text_slot("navaid", *n), text_slot("arc", *arc)}};
          if (c.join_radial_deg) {
            auto j = course_text(*c.join_radial_deg);
            if (!j) return false;
            line.slots.push_back(text_slot("join", *j));
          }
          out.push_back(std::move(line));
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Heading>) {
          auto p = first("heading", "");
          // Headings share the course format, so heading 0 is spoken as 360 and 5 as 005.
          auto h = course_text(c.heading_deg);
          if (!p || !h) return false;
          out.push_back({*p, {text_slot("heading", *h)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Altitude>) {
          auto p = first("altitude", "");
          auto a = format_altitude(c.altitude_ft);
          if (!p || !a) return false;
          out.push_back({*p, {text_slot("altitude", *a)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Squawk>) {
          auto p = first("squawk", "");
          auto code = format_squawk(c.code);
          if (!p || !code) return false;
          out.push_back({*p, {text_slot("code", *code)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Contact>) {
          auto p = first("contact", "");
          auto f = format_frequency(c.frequency_khz);
          if (!p || !f) return false;
          out.push_back({*p, {text_slot("frequency", *f)}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Circuit>) {
          auto p = first("circuit", ::avrel::efb::wire_text(c.action));
          if (!p) return false;
          CoachingLine line{*p, {}};
          // Some circuit phrases name a runway and some do not, so the slot is added just where
          // the table lists it.
          if (has_slot(*p, "rwy")) line.slots.push_back(runway_slot(rwy_or_fallback(c.runway)));
          out.push_back(std::move(line));
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Landing>) {
          // An unknown kind of landing is refused before the table is asked.
          if (c.landing == ::avrel::efb::LandingKind::unknown) return false;
          auto p = first("landing", ::avrel::efb::wire_text(c.landing));
          if (!p) return false;
          out.push_back({*p, {runway_slot(rwy_or_fallback(c.runway))}});
          return true;
        } else if constexpr (std::is_same_v<C, cmd::Takeoff>) {
          auto p = first("takeoff", "");
          if (!p) return false;
          out.push_back({*p, {runway_slot(rwy_or_fallback(c.runway))}});
          return true;
        } else {
          // Commands without a branch of their own end here. Those in the list have a phrase that
          // needs no slots; any other kind is refused, so a new command stays without coaching
          // until it is listed or gets a branch.
          const std::string_view key = ::avrel::efb::command_kind_text(::avrel::efb::CommandRequest{c});
          static constexpr std::array<std::string_view, 6> plain{"missedApproach", "arrival", "report",
                                                                 "goAround", "holdPosition", "qnh"};
          if (std::find(plain.begin(), plain.end(), key) == plain.end()) return false;
          auto p = first(key, "");
          if (!p) return false;
          out.push_back({*p, {}});
          return true;
        }
      },
      request);
  // An empty list is how failure reaches coaching_slots, which then gives no coaching at all for
  // the step.
  if (!made) return {};
  return out;
}

// Decides whether the forward-slip line fits the step. The circuitAndLanding phase counts, and so
// do the commands tested below; a Circuit command does not.
bool lands(const tp::PlanStep& step) {
  if (const auto* phase = std::get_if<tp::action::Phase>(&step.action)) {
    return phase->phase == tp::StepPhase::circuitAndLanding;
  }
  const auto* c = std::get_if<tp::action::Command>(&step.action);
  if (c == nullptr) return false;
  return std::holds_alternative<cmd::Approach>(c->command) || std::holds_alternative<cmd::Vectors>(c->command) ||
         std::holds_alternative<cmd::Circling>(c->command) || std::holds_alternative<cmd::SideStep>(c->command) ||
         std::holds_alternative<cmd::Landing>(c->command);
}

}  // namespace

// Trims, checks the length of what is left, and raises it to upper case: " ksfo " with limits 3
// and 4 gives "KSFO". A blank or hyphen inside, as in "K-1", refuses the whole text.
std::optional<std::string> upper_code(std::string_view text, std::size_t min, std::size_t max) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  if (text.size() < min || text.size() > max) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (!ascii_alnum(c)) return std::nullopt;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::optional<std::string> course_text(double degrees) {
  if (!std::isfinite(degrees) || degrees < 0 || degrees > 360) return std::nullopt;
  // Rounding has to come before the remainder: 359.6 becomes 360, then 0, and the next line turns
  // that back into 360.
  long long v = rounded(degrees) % 360;
  if (v == 0) v = 360;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%03lld", v);
  return std::string(buf);
}

// Works from the rounded text, so the two courses differ by exactly 180 as spoken: 44.5 gives 045
// and its reciprocal 225. A course of 180 leads to 0, which course_text writes as 360.
std::optional<std::string> reciprocal_course_text(double degrees) {
  auto text = course_text(degrees);
  if (!text) return std::nullopt;
  return course_text(static_cast<double>((std::stoi(*text) + 180) % 360));
}

// Rounds to tenths and drops a zero decimal: 12.04 gives "12" and 7.25 gives "7.3". Below 0.5 or
// above 100 there is no text.
std::optional<std::string> distance_text(double nm) {
  if (!std::isfinite(nm) || nm < 0.5 || nm > 100) return std::nullopt;
  const long long tenths = rounded(nm * 10.0);
  if (tenths % 10 == 0) return std::to_string(tenths / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The step's own lines come first, and if they cannot be made the result is empty. The fallback
// runway matters to commands alone; clearances and phases do not use it.
std::vector<CoachingLine> coaching_slots(const tp::PlanStep& step, const std::optional<std::string>& fallback_runway,
                                         const CoachingFacts& facts) {
  std::vector<CoachingLine> out;
  if (const auto* clearance = std::get_if<tp::action::Clearance>(&step.action)) {
    auto limit = upper_code(clearance->limit, 3, 4);
    if (!limit) return {};
    out.push_back({"transit-coach-clearance", {text_slot("limit", *limit)}});
  } else if (const auto* phase = std::get_if<tp::action::Phase>(&step.action)) {
    auto p = copilot::transit::coach_phrase_for_step("phase", tp::step_phase_text(phase->phase));
    if (!p) return {};
    out.push_back({std::string(*p), {}});
  } else if (const auto* c = std::get_if<tp::action::Command>(&step.action)) {
    out = command_lines(c->command, fallback_runway, facts);
    if (out.empty()) return {};
  } else {
    return {};
  }
  // Reached just when the step has lines of its own, so the slip line comes after them and does
  // not stand alone.
  if (step.technique == ::avrel::efb::Technique::forwardSlip && lands(step)) {
    out.push_back({"transit-coach-forward-slip", {}});
  }
  return out;
}

}  // namespace avrel::core::transit
