/*
 * Maps the steps, events, manoeuvres and techniques of a transit run to phrase keys and tells
 * which slots a line takes. A step's type and kind lead through kStepRows to a coaching key, whose
 * slots come from kCoachRows; run lines have a slot table of their own, while briefs and
 * techniques have keys only. The look-ups are linear scans over constant data, so they need no
 * set-up and the views they return stay valid for the life of the program. phrase_keys gathers the
 * keys into one list, and fill_placeholders, which uses none of the tables, puts values into a
 * text.
 */
#include "avrel/copilot/transit.hpp"

#include <array>

namespace avrel::copilot::transit {
namespace {

// A phrase key with the names of its slots. The tables of this type spell out their size: a row
// too many does not compile, but a size left too large adds blank rows, whose empty keys
// coaching_keys or phrase_keys would hand out.
struct CoachRow {
  std::string_view key;
  // Four is the longest list, filled by transit-coach-holding; shorter lists leave the rest as
  // empty views.
  std::array<std::string_view, 4> slots;
  // Has to equal the number of names given in the row, as the look-ups build their span from it:
  // too low hides slots, and above 4 the span would run past the array.
  std::size_t count;
};

// Each coaching key and the slots its line takes, in this order.
constexpr std::array<CoachRow, 66> kCoachRows = {{
    {"transit-coach-runway", {"runway"}, 1},
    {"transit-coach-report-dme", {"dme"}, 1},
    {"transit-coach-forward-slip", {}, 0},
    {"transit-coach-clearance", {"limit"}, 1},
    {"transit-coach-phase-taxi-and-takeoff", {}, 0},
    {"transit-coach-phase-circuit-and-landing", {}, 0},
    {"transit-coach-phase-enroute", {}, 0},
    {"transit-coach-phase-taxi-to-parking", {}, 0},
    {"transit-coach-radial-outbound", {"navaid", "radial"}, 2},
    {"transit-coach-radial-inbound", {"navaid", "radial", "course"}, 3},
    {"transit-coach-bearing-inbound", {"navaid", "bearing"}, 2},
    {"transit-coach-bearing-outbound", {"navaid", "bearing"}, 2},
    {"transit-coach-direct", {"fix"}, 1},
    {"transit-coach-dme-arc", {"navaid", "arc"}, 2},
    {"transit-coach-dme-arc-join", {"navaid", "arc", "join"}, 3},
    {"transit-coach-holding", {"navaid", "inbound", "turn", "bank"}, 4},
    {"transit-coach-hold-entry", {"entry"}, 1},
    {"transit-coach-hold-entry-either", {"entry", "other"}, 2},
    {"transit-coach-hold-outbound-time", {"seconds"}, 1},
    {"transit-coach-hold-inbound-time", {"seconds"}, 1},
    {"transit-coach-hold-speed", {"speed"}, 1},
    {"transit-coach-hold-speed-category", {"category", "speed"}, 2},
    {"transit-coach-hold-speed-mach", {"speed"}, 1},
    {"transit-coach-reversal-procedure-turn-45", {"navaid", "radial", "turn"}, 3},
    {"transit-coach-reversal-procedure-turn-80", {"navaid", "radial", "turn"}, 3},
    {"transit-coach-reversal-procedure-turn-90", {"navaid", "radial", "turn"}, 3},
    {"transit-coach-reversal-base-turn", {"navaid", "radial", "turn"}, 3},
    {"transit-coach-reversal-leg", {"category", "seconds"}, 2},
    {"transit-coach-reversal-speed", {"category", "speed"}, 2},
    {"transit-coach-reversal-racetrack", {"navaid", "turn"}, 2},
    {"transit-coach-approach-precision", {"type", "rwy"}, 2},
    {"transit-coach-approach-localizer", {"rwy"}, 1},
    {"transit-coach-approach-back-course", {"rwy"}, 1},
    {"transit-coach-approach-non-precision", {"type", "rwy"}, 2},
    {"transit-coach-approach-rnav", {"rwy"}, 1},
    {"transit-coach-approach-radar", {"rwy"}, 1},
    {"transit-coach-approach-visual", {"rwy"}, 1},
    {"transit-coach-approach-contact", {"rwy"}, 1},
    {"transit-coach-vectors", {}, 0},
    {"transit-coach-circling", {"to"}, 1},
    {"transit-coach-side-step", {"to"}, 1},
    {"transit-coach-missed-approach", {}, 0},
    {"transit-coach-go-around", {}, 0},
    {"transit-coach-departure-sid", {}, 0},
    {"transit-coach-departure-omnidirectional", {}, 0},
    {"transit-coach-departure-vectors", {}, 0},
    {"transit-coach-arrival", {}, 0},
    {"transit-coach-divert", {"aerodrome"}, 1},
    {"transit-coach-heading", {"heading"}, 1},
    {"transit-coach-altitude", {"altitude"}, 1},
    {"transit-coach-squawk", {"code"}, 1},
    {"transit-coach-contact", {"frequency"}, 1},
    {"transit-coach-report", {}, 0},
    {"transit-coach-circuit-join-downwind", {"rwy"}, 1},
    {"transit-coach-circuit-join-base", {"rwy"}, 1},
    {"transit-coach-circuit-straight-in", {"rwy"}, 1},
    {"transit-coach-circuit-extend-downwind", {}, 0},
    {"transit-coach-circuit-orbit", {}, 0},
    {"transit-coach-circuit-overhead-join", {"rwy"}, 1},
    {"transit-coach-landing", {"rwy"}, 1},
    {"transit-coach-touch-and-go", {"rwy"}, 1},
    {"transit-coach-stop-and-go", {"rwy"}, 1},
    {"transit-coach-low-approach", {"rwy"}, 1},
    {"transit-coach-takeoff", {"rwy"}, 1},
    {"transit-coach-hold-position", {}, 0},
    {"transit-coach-qnh", {}, 0},
}};

// The kinds of "any" rows are not looked at; "*" is any other kind of a type
// whose listed kinds come first.
struct StepRow {
  std::string_view type;
  std::string_view kind;
  // Has to be a kCoachRows key as well: coach_phrase_by_key finds slots for no other, and
  // phrase_keys does not read the step rows, so a key found only here would be missing from its
  // list.
  std::string_view key;
};

constexpr std::string_view kAny = "";

// The first match wins, so a kAny row has to follow the listed kinds of its type: with the two
// dmeArc rows swapped, "join" would get the plain arc line, which has no join slot. A type with
// listed kinds and no kAny row, such as radial or approach, has no line for other kinds. Kinds may
// share a key, as ils and gls do.
constexpr StepRow kStepRows[] = {
    {"qnh", kAny, "transit-coach-qnh"},
    {"phase", "enroute", "transit-coach-phase-enroute"},
    {"phase", "taxiToParking", "transit-coach-phase-taxi-to-parking"},
    {"phase", "taxiAndTakeoff", "transit-coach-phase-taxi-and-takeoff"},
    {"phase", "circuitAndLanding", "transit-coach-phase-circuit-and-landing"},
    {"radial", "inbound", "transit-coach-radial-inbound"},
    {"radial", "outbound", "transit-coach-radial-outbound"},
    {"bearing", "inbound", "transit-coach-bearing-inbound"},
    {"bearing", "outbound", "transit-coach-bearing-outbound"},
    {"direct", kAny, "transit-coach-direct"},
    {"dmeArc", "join", "transit-coach-dme-arc-join"},
    {"dmeArc", kAny, "transit-coach-dme-arc"},
    {"divert", kAny, "transit-coach-divert"},
    {"squawk", kAny, "transit-coach-squawk"},
    {"report", kAny, "transit-coach-report"},
    {"holding", kAny, "transit-coach-holding"},
    {"vectors", kAny, "transit-coach-vectors"},
    {"arrival", kAny, "transit-coach-arrival"},
    {"heading", kAny, "transit-coach-heading"},
    {"contact", kAny, "transit-coach-contact"},
    {"circuit", "orbit", "transit-coach-circuit-orbit"},
    {"circuit", "joinBase", "transit-coach-circuit-join-base"},
    {"circuit", "straightIn", "transit-coach-circuit-straight-in"},
    {"circuit", "joinDownwind", "transit-coach-circuit-join-downwind"},
    {"circuit", "overheadJoin", "transit-coach-circuit-overhead-join"},
    {"circuit", "extendDownwind", "transit-coach-circuit-extend-downwind"},
    {"landing", "land", "transit-coach-landing"},
    {"landing", "stopAndGo", "transit-coach-stop-and-go"},
    {"landing", "touchAndGo", "transit-coach-touch-and-go"},
    {"landing", "lowApproach", "transit-coach-low-approach"},
    {"takeoff", kAny, "transit-coach-takeoff"},
    {"approach", "ils", "transit-coach-approach-precision"},
    {"approach", "gls", "transit-coach-approach-precision"},
    {"approach", "loc", "transit-coach-approach-localizer"},
    {"approach", "locBc", "transit-coach-approach-back-course"},
    {"approach", "vor", "transit-coach-approach-non-precision"},
    {"approach", "ndb", "transit-coach-approach-non-precision"},
    {"approach", "tacan", "transit-coach-approach-non-precision"},
    {"approach", "rnav", "transit-coach-approach-rnav"},
    {"approach", "rnpAr", "transit-coach-approach-rnav"},
    {"approach", "par", "transit-coach-approach-radar"},
    {"approach", "sra", "transit-coach-approach-radar"},
    {"approach", "visual", "transit-coach-approach-visual"},
    {"approach", "contact", "transit-coach-approach-contact"},
    {"circling", kAny, "transit-coach-circling"},
    {"sideStep", kAny, "transit-coach-side-step"},
    {"goAround", kAny, "transit-coach-go-around"},
    {"altitude", kAny, "transit-coach-altitude"},
    {"clearance", kAny, "transit-coach-clearance"},
    {"departure", "sid", "transit-coach-departure-sid"},
    {"departure", "vectors", "transit-coach-departure-vectors"},
    {"departure", "omnidirectional", "transit-coach-departure-omnidirectional"},
    {"holdPosition", kAny, "transit-coach-hold-position"},
    {"courseReversal", "baseTurn", "transit-coach-reversal-base-turn"},
    {"courseReversal", "teardrop", "transit-coach-reversal-base-turn"},
    {"courseReversal", "racetrack", "transit-coach-reversal-racetrack"},
    {"courseReversal", "procedureTurn45", "transit-coach-reversal-procedure-turn-45"},
    {"courseReversal", "procedureTurn80", "transit-coach-reversal-procedure-turn-80"},
    {"courseReversal", "procedureTurn90", "transit-coach-reversal-procedure-turn-90"},
    {"missedApproach", kAny, "transit-coach-missed-approach"},
};

// The lines of a run's own events and of the pieces other lines are made
// of (a turn side, a manoeuvre's figures, a hold entry), with their slots.
constexpr std::array<CoachRow, 30> kRunLineRows = {{
    {"transit-started", {"plan", "steps"}, 2},
    {"transit-resumed", {"step", "of"}, 2},
    {"transit-completed", {}, 0},
    {"transit-touchdown-on-runway", {"distance", "offset", "vs"}, 3},
    {"transit-touchdown-short", {"distance", "offset", "vs"}, 3},
    {"transit-touchdown", {"vs"}, 1},
    {"transit-aborted-pilot", {}, 0},
    {"transit-aborted-efb", {}, 0},
    {"transit-aborted-emergency", {}, 0},
    {"transit-aborted-simulator", {}, 0},
    {"transit-aborted-plan-invalid", {}, 0},
    {"transit-real-weather-minima", {}, 0},
    {"transit-real-weather-emergency", {}, 0},
    {"transit-pool-started", {"steps"}, 1},
    {"transit-pool-waiting", {}, 0},
    {"transit-abandoned-pilot", {}, 0},
    {"transit-abandoned-deviation", {}, 0},
    {"transit-queue-changed", {"pending"}, 1},
    {"transit-queue-changed-empty", {}, 0},
    {"transit-ended-by-efb", {}, 0},
    {"transit-left", {}, 0},
    {"transit-right", {}, 0},
    {"transit-bank", {"bank"}, 1},
    {"transit-altitude", {"altitude"}, 1},
    {"transit-heading", {"heading"}, 1},
    {"transit-turns", {"turns"}, 1},
    {"transit-minutes", {"minutes"}, 1},
    {"transit-entry-direct", {}, 0},
    {"transit-entry-parallel", {}, 0},
    {"transit-entry-offset", {}, 0},
}};

// Carries no slots, and neither coach_phrase_by_key nor run_line_slots knows the keys of these
// rows.
struct NamedKey {
  std::string_view name;
  std::string_view key;
};

// Names are unique and compared whole, so the order of the rows has no effect: "unusualAttitudes"
// has its own brief beside the nose-low and nose-high ones.
constexpr NamedKey kBriefRows[] = {
    {"sTurns", "transit-brief-s-turns"},
    {"orbit360", "transit-brief-orbit"},
    {"steepTurn", "transit-brief-steep-turn"},
    {"timedTurn", "transit-brief-timed-turn"},
    {"chandelle", "transit-brief-chandelle"},
    {"lazyEight", "transit-brief-lazy-eight"},
    {"slowFlight", "transit-brief-slow-flight"},
    {"compassTurn", "transit-brief-compass-turn"},
    {"steepSpiral", "transit-brief-steep-spiral"},
    {"powerOff180", "transit-brief-power-off-180"},
    {"climbingTurn", "transit-brief-climbing-turn"},
    {"powerOnStall", "transit-brief-power-on-stall"},
    {"powerOffStall", "transit-brief-power-off-stall"},
    {"lostProcedure", "transit-brief-lost-procedure"},
    {"descendingTurn", "transit-brief-descending-turn"},
    {"eightsOnPylons", "transit-brief-eights-on-pylons"},
    {"straightAndLevel", "transit-brief-straight-and-level"},
    {"standardRateTurn", "transit-brief-standard-rate-turn"},
    {"emergencyDescent", "transit-brief-emergency-descent"},
    {"turnsAroundPoint", "transit-brief-turns-around-point"},
    {"unusualAttitudes", "transit-brief-unusual-attitudes"},
    {"acceleratedStall", "transit-brief-accelerated-stall"},
    {"rectangularCourse", "transit-brief-rectangular-course"},
    {"constantRateClimb", "transit-brief-constant-rate-climb"},
    {"constantRateDescent", "transit-brief-constant-rate-descent"},
    {"constantAirspeedClimb", "transit-brief-constant-airspeed-climb"},
    {"constantAirspeedDescent", "transit-brief-constant-airspeed-descent"},
    {"unusualAttitudeNoseLow", "transit-brief-unusual-attitude-nose-low"},
    {"unusualAttitudeNoseHigh", "transit-brief-unusual-attitude-nose-high"},
};

// A technique may have a phrase for takeoff, for landing or for both, and readers of a row have to
// test the side they want before using it.
struct TechniqueRow {
  std::string_view technique;
  std::string_view takeoff;  // empty: none
  std::string_view landing;
};

// powerOff180 is also a name in kBriefRows, under another key: the brief and the landing technique
// are separate phrases.
constexpr TechniqueRow kTechniqueRows[] = {
    {"crosswind", "transit-technique-takeoff-crosswind", "transit-technique-landing-crosswind"},
    {"shortField", "transit-technique-takeoff-short-field", "transit-technique-landing-short-field"},
    {"softField", "transit-technique-takeoff-soft-field", "transit-technique-landing-soft-field"},
    {"instrument", "transit-technique-takeoff-instrument", ""},
    {"forwardSlip", "", "transit-technique-landing-forward-slip"},
    {"powerOff180", "", "transit-technique-landing-power-off-180"},
};

}  // namespace

// ("dmeArc", "join") stops at the join row; ("dmeArc", "left") fails that one and takes the next,
// transit-coach-dme-arc; ("radial", "left") fails both radial rows and gives nullopt.
std::optional<std::string_view> coach_phrase_for_step(std::string_view type, std::string_view kind) noexcept {
  for (const StepRow& row : kStepRows) {
    if (row.type == type && (row.kind == kAny || row.kind == kind)) return row.key;
  }
  return std::nullopt;
}

// Tells a known key without slots from an unknown one: transit-coach-vectors gives an empty span,
// a key not in the table nullopt. Callers therefore have to test the optional before the span. For
// transit-coach-dme-arc-join the span is navaid, arc, join, in the order of the row.
std::optional<std::span<const std::string_view>> coach_phrase_by_key(std::string_view key) noexcept {
  for (const CoachRow& row : kCoachRows) {
    // The span points into the row itself, so row has to stay a reference to the constant table;
    // with a copy the span would dangle on return.
    if (row.key == key) return std::span<const std::string_view>(row.slots.data(), row.count);
  }
  return std::nullopt;
}

// Keys come in table order. Hold entries, leg times and speeds are among them although no step row
// leads there, so the list is longer than what coach_phrase_for_step can return.
std::vector<std::string_view> coaching_keys() {
  std::vector<std::string_view> keys;
  keys.reserve(kCoachRows.size());
  for (const CoachRow& row : kCoachRows) keys.push_back(row.key);
  return keys;
}

// A kind without a row gives nullopt rather than some general brief, so the caller decides what to
// do without one.
std::optional<std::string_view> manoeuvre_brief_phrase(std::string_view kind) noexcept {
  for (const NamedKey& row : kBriefRows) {
    if (row.name == kind) return row.key;
  }
  return std::nullopt;
}

std::optional<std::string_view> technique_phrase(std::string_view technique, bool takeoff) noexcept {
  for (const TechniqueRow& row : kTechniqueRows) {
    if (row.technique != technique) continue;
    const std::string_view key = takeoff ? row.takeoff : row.landing;
    // Turns a side without a phrase into nullopt, so no caller gets an empty key: "instrument"
    // with takeoff false ends here, and the result is the same as for an unknown technique.
    if (key.empty()) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

// Searches the run lines only: a transit-coach- key gives nullopt here, just as a run line's key
// does in coach_phrase_by_key. An empty span again means a known line without slots, such as
// transit-completed.
std::optional<std::span<const std::string_view>> run_line_slots(std::string_view key) noexcept {
  for (const CoachRow& row : kRunLineRows) {
    if (row.key == key) return std::span<const std::string_view>(row.slots.data(), row.count);
  }
  return std::nullopt;
}

// A new table with keys of its own has to be added here by hand. kStepRows is left out because its
// keys are all in kCoachRows and would come twice.
std::vector<std::string_view> phrase_keys() {
  std::vector<std::string_view> keys = coaching_keys();
  for (const CoachRow& row : kRunLineRows) keys.push_back(row.key);
  for (const NamedKey& row : kBriefRows) keys.push_back(row.key);
  for (const TechniqueRow& row : kTechniqueRows) {
    // Each side is tested by itself, so crosswind adds two keys and forwardSlip one.
    if (!row.takeoff.empty()) keys.push_back(row.takeoff);
    if (!row.landing.empty()) keys.push_back(row.landing);
  }
  return keys;
}

// Replaces each {name} that has a value and leaves the others as they stand. With qnh = 1013, "QNH
// {qnh} {x}" has its first brace at 4 and its end at 8, so "QNH " and "1013" go out and the scan
// resumes at 9; x has no value, and the result is "QNH 1013 {x}".
std::string fill_placeholders(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    // Takes the nearest closing brace. Without one, hit stays null and the open brace is kept as
    // plain text.
    const std::size_t close = text.find('}', open + 1);
    const std::pair<std::string_view, std::string_view>* hit = nullptr;
    if (close != std::string_view::npos) {
      const std::string_view name = text.substr(open + 1, close - open - 1);
      for (const auto& pair : values) {
        // The first pair with the name wins; a later duplicate is ignored.
        if (pair.first == name) {
          hit = &pair;
          break;
        }
      }
    }
    if (hit != nullptr) {
      // The value goes straight to the output and the scan resumes behind the closing brace, so
      // braces inside a value are not expanded in turn. close is a real position here, since hit
      // is set only after it was found.
      out.append(hit->second);
      at = close + 1;
    } else {
      // Keeps the brace alone and moves on by one character, not past the closing brace, so a
      // placeholder further in is still found: "{a{b}" with b = 7 gives "{a7". Moving on also
      // keeps the loop from finding the same brace again.
      out.push_back('{');
      at = open + 1;
    }
  }
  return out;
}

}  // namespace avrel::copilot::transit
