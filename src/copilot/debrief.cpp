/*
 * Turns the measurements of a finished flight and its radio log into ranked findings, and those
 * into phrase lines. radio_tally counts radio turns by template; flight_debrief_findings compares
 * that tally and the flight statistics with fixed limits, and sorts what it finds by rank.
 * render_flight_debrief then lays the result out as a header, the points to improve and the good
 * points. Numbers become text when a finding is made, so rendering works on slot strings and never
 * sees the measurements.
 */
#include <avrel/copilot/debrief.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/phraseology/number.hpp>

namespace avrel::copilot::coach {

// Each turn counts towards the total, but only the templates named here move a second counter. An
// incomplete readback counts as a wrong one.
void RadioTally::count_turn(std::string_view template_id) noexcept {
  ++turns;
  if (template_id == "readback-correct") {
    ++correct_readbacks;
  } else if (template_id == "readback-incorrect" || template_id == "readback-incomplete") {
    ++wrong_readbacks;
  } else if (template_id == "say-again") {
    ++say_again;
  } else if (template_id == "position-incorrect") {
    ++position_corrections;
  }
}

RadioTally radio_tally(std::span<const session::Record> records) noexcept {
  RadioTally tally;
  for (const session::Record& record : records) {
    if (const auto* turn = std::get_if<session::Turn>(&record)) {
      tally.count_turn(turn->template_id);
    }
  }
  return tally;
}

// Same count as the overload above, for a log that hands out views instead of owned records. Both
// go through count_turn so that they cannot disagree on a template.
RadioTally radio_tally(const session::RecordLog& log) noexcept {
  RadioTally tally;
  for (const session::RecordView& record : log.records()) {
    if (const auto* turn = std::get_if<session::TurnView>(&record)) {
      tally.count_turn(turn->template_id);
    }
  }
  return tally;
}

std::string_view rank_name(FindingRank rank) noexcept {
  switch (rank) {
    case FindingRank::safety: return "safety";
    case FindingRank::caution: return "caution";
    case FindingRank::technique: return "technique";
    case FindingRank::good: return "good";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new rank is left out.
  return "good";
}

namespace {

// Whole numbers as the findings write them: rounded half away from zero, or
// rounded down; never "-0".
std::string rounded(double value) { return fmt::format("{}", common::saturating_cast<std::int64_t>(std::round(value))); }
std::string floored(double value) { return fmt::format("{}", common::saturating_cast<std::int64_t>(std::floor(value))); }
std::string decimal(std::uint32_t value) { return fmt::format("{}", value); }

class Findings {
 public:
  void add(std::string_view id, FindingRank rank, SlotMap slots = {}) {
    list_.push_back(FlightFinding{std::string(id), std::move(slots), rank});
  }
  // Callable only on an expiring object, because it moves the list out. The sort is stable: within
  // one rank the findings keep the order in which they were added, so the order of the checks in
  // flight_debrief_findings is the order the pilot gets.
  std::vector<FlightFinding> sorted() && {
    std::stable_sort(list_.begin(), list_.end(),
                     [](const FlightFinding& a, const FlightFinding& b) { return a.rank < b.rank; });
    return std::move(list_);
  }

 private:
  std::vector<FlightFinding> list_;
};

// The worst value of each kind over all landings. The fields start at zero, so a flight without
// landings has zeros here and passes every upper limit; praise therefore has to ask separately
// whether there was a landing.
struct LandingMaxima {
  double touchdown_sink = 0.0;
  double final_sink = 0.0;
  double final_bank = 0.0;
  bool gear_up = false;
};

LandingMaxima landing_maxima(const std::vector<LandingRecord>& landings) {
  LandingMaxima most;
  for (const LandingRecord& landing : landings) {
    most.touchdown_sink = std::max(most.touchdown_sink, landing.touchdown_sink_fpm);
    most.final_sink = std::max(most.final_sink, landing.worst_final_sink_fpm);
    most.final_bank = std::max(most.final_bank, landing.worst_final_bank_deg);
    most.gear_up = most.gear_up || landing.gear_up;
  }
  return most;
}

// The takeoff findings, per takeoff in order; whether any takeoff could be
// judged on rotation and on climb speed, and whether one failed.
struct TakeoffVerdicts {
  bool rotation_judged = false;
  bool rotation_off = false;
  bool climb_judged = false;
  bool climb_off = false;
};

// Adds one finding per takeoff and fault, so the same id can occur more than once. The verdicts
// let the caller praise only when at least one takeoff could be judged and none failed; a takeoff
// without briefed speeds counts neither way.
TakeoffVerdicts add_takeoff_findings(Findings& out, const std::vector<TakeoffRecord>& takeoffs) {
  TakeoffVerdicts verdicts;
  for (const TakeoffRecord& takeoff : takeoffs) {
    if (takeoff.briefed_vr_kt) {
      verdicts.rotation_judged = true;
      // Exactly 5 kt off still passes: with 55 kt briefed, a liftoff at 60 is fine and one at 61
      // gives a finding.
      if (std::abs(takeoff.liftoff_ias_kt - *takeoff.briefed_vr_kt) > 5.0) {
        verdicts.rotation_off = true;
        out.add("fd-rotation", FindingRank::technique,
                {{"ias", rounded(takeoff.liftoff_ias_kt)}, {"vr", rounded(*takeoff.briefed_vr_kt)}});
      }
    }
    if (takeoff.climb_average_kt && takeoff.briefed_vy_kt) {
      verdicts.climb_judged = true;
      if (std::abs(*takeoff.climb_average_kt - *takeoff.briefed_vy_kt) > 5.0) {
        verdicts.climb_off = true;
        out.add("fd-climb-speed", FindingRank::technique,
                {{"ias", rounded(*takeoff.climb_average_kt)}, {"vy", rounded(*takeoff.briefed_vy_kt)}});
      }
    }
    if (takeoff.flap_retraction_agl_ft && takeoff.briefed_flap_height_ft &&
        *takeoff.briefed_flap_height_ft > *takeoff.flap_retraction_agl_ft + 50.0) {
      out.add("fd-flaps-early", FindingRank::technique,
              {{"agl", rounded(*takeoff.flap_retraction_agl_ft)}, {"briefed", rounded(*takeoff.briefed_flap_height_ft)}});
    }
  }
  return verdicts;
}

// A count too large for 32 bits becomes the largest 32-bit value instead of wrapping.
std::uint32_t capped_size(std::size_t size) { return common::saturating_narrow<std::uint32_t>(size); }

// The text as an unsigned 16-bit number: digits with an optional leading "+".
std::optional<std::uint16_t> code_of(std::string_view text) {
  if (text.starts_with('+')) {
    // std::from_chars does not accept a plus sign, so it has to be removed first.
    text.remove_prefix(1);
  }
  std::uint16_t code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  // The whole text must be used up and fit 16 bits: "0021" gives 21, while "7000x", "-1" and
  // "65536" give nothing.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return code;
}

// Each whole-number slot with the flag of its grammatical number beside it
// ("count_one" for 1, "count_many" otherwise), so a line says "1 time" and
// "2 times" in either language.
SlotMap with_count_forms(SlotMap slots) {
  // The flags are gathered apart from the slots. Added to the map during the loop they could be
  // visited themselves, and since their value is "1" they would earn flags of their own.
  SlotMap forms;
  for (const auto& [name, value] : slots) {
    // Text that is not purely digits gets no flag, which leaves out "-3" and "1.5" as well as
    // empty values.
    if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) continue;
    // Zero takes the plural: takeoffs "0" adds "takeoffs_many", takeoffs "1" adds "takeoffs_one".
    forms.emplace(name + (value == "1" ? "_one" : "_many"), "1");
  }
  // merge leaves a slot that already exists untouched, so a finding can bring its own flag.
  slots.merge(forms);
  return slots;
}

}  // namespace

// Runs the checks in a fixed order, roughly from grave to good; the final sort makes the rank
// decisive and the order here settles ties. Most checks are silent when their measurement is
// missing or zero. Praise is given on evidence, not on the mere absence of a fault, hence the
// extra conditions on the good findings.
FlightDebrief flight_debrief_findings(const FlightStats& stats, const RadioTally& radio) {
  using enum FindingRank;
  Findings out;
  const LandingMaxima most = landing_maxima(stats.landings);

  if (stats.vne.episodes > 0) {
    out.add("fd-vne", safety,
            {{"count", decimal(stats.vne.episodes)}, {"worst", rounded(stats.vne.worst)}, {"seconds", rounded(stats.vne.seconds)}});
  }
  if (stats.stall.episodes > 0) {
    out.add("fd-stall", safety, {{"count", decimal(stats.stall.episodes)}});
  }
  if (most.gear_up) {
    out.add("fd-gear-up-landing", safety);
  }
  if (stats.sink.episodes > 0) {
    out.add("fd-sink-low", safety, {{"worst", rounded(stats.sink.worst)}});
  }
  if (stats.bank.episodes > 0) {
    // The slot is the recorded worst plus 60: a worst of 7.4 is written as "67".
    out.add("fd-bank", safety, {{"worst", rounded(stats.bank.worst + 60.0)}});
  }
  if (stats.altitude_deviations > 0) {
    out.add("fd-altitude-bust", safety,
            {{"count", decimal(stats.altitude_deviations)}, {"worst", rounded(stats.worst_altitude_deviation_ft)}});
  }
  if (std::ranges::any_of(stats.takeoffs, &TakeoffRecord::parking_brake_roll)) {
    out.add("fd-parking-brake-roll", safety);
  }
  if (stats.leanest_mixture) {
    out.add("fd-mixture-lean-takeoff", safety,
            {{"percent", rounded(stats.leanest_mixture->percent)}, {"da", rounded(stats.leanest_mixture->density_altitude_ft)}});
  }
  if (stats.lowest_endurance) {
    out.add("fd-fuel-reserve", safety,
            {{"minutes", rounded(stats.lowest_endurance->minutes)}, {"reserve", rounded(stats.lowest_endurance->reserve_minutes)}});
  }
  if (stats.vfe.episodes > 0) {
    out.add("fd-vfe", caution, {{"worst", rounded(stats.vfe.worst)}});
  }
  if (most.final_sink > 1000.0) {
    out.add("fd-unstable-sink", caution, {{"worst", rounded(most.final_sink)}});
  }
  if (most.final_bank > 30.0) {
    out.add("fd-unstable-bank", caution, {{"worst", rounded(most.final_bank)}});
  }
  if (most.touchdown_sink > 600.0) {
    out.add("fd-firm-touchdown", caution, {{"worst", rounded(most.touchdown_sink)}});
  }
  if (radio.wrong_readbacks > 0) {
    out.add("fd-readback-errors", caution,
            {{"wrong", decimal(radio.wrong_readbacks)},
             {"total", fmt::format("{}", std::uint64_t{radio.correct_readbacks} + radio.wrong_readbacks)}});
  }
  if (radio.position_corrections > 0) {
    out.add("fd-position-corrections", caution, {{"count", decimal(radio.position_corrections)}});
  }
  const auto& check = stats.briefing_check;
  // A missing briefing is raised only if there was a takeoff to brief and the instructor did not
  // give the briefing.
  if (!check && !stats.takeoffs.empty() && !stats.instructor_briefed) {
    out.add("fd-no-briefing", caution);
  }
  if (check && std::uint64_t{check->wrong} + check->omitted > 0) {
    out.add("fd-briefing-errors", caution, {{"wrong", decimal(check->wrong)}, {"omitted", decimal(check->omitted)}});
  }
  if (stats.worst_trim_percent) {
    out.add("fd-trim-takeoff", caution, {{"percent", rounded(*stats.worst_trim_percent)}});
  }
  if (stats.fuel_imbalance) {
    out.add("fd-fuel-imbalance", caution,
            {{"worst", rounded(stats.fuel_imbalance->worst_kg)}, {"limit", rounded(stats.fuel_imbalance->limit_kg)}});
  }
  if (stats.squawk_mismatch) {
    out.add("fd-squawk-mismatch", caution,
            {{"assigned", fmt::format("{:04}", std::min<std::uint16_t>(stats.squawk_mismatch->assigned, 7777))},
             {"seconds", floored(stats.squawk_mismatch->seconds)}});
  }
  if (stats.not_replying_s) {
    out.add("fd-transponder-standby", caution, {{"seconds", floored(*stats.not_replying_s)}});
  }
  if (stats.icing) {
    out.add("fd-pitot-heat-icing", caution, {{"seconds", floored(stats.icing->seconds)}, {"oat", rounded(stats.icing->lowest_oat_c)}});
  }
  const TakeoffVerdicts verdicts = add_takeoff_findings(out, stats.takeoffs);
  if (stats.fastest_taxi_kt > 25.0) {
    out.add("fd-taxi-fast", technique, {{"gs", rounded(stats.fastest_taxi_kt)}});
  }
  if (radio.say_again > 2) {
    out.add("fd-say-again", technique, {{"count", decimal(radio.say_again)}});
  }
  // Summed in 64 bits: a sum that wrapped to zero would praise a flight with many excursions.
  const std::uint64_t limit_episodes = std::uint64_t{stats.vne.episodes} + stats.vfe.episodes + stats.bank.episodes +
                                       stats.stall.episodes + stats.sink.episodes;
  if (limit_episodes == 0 && stats.airborne_s > 60.0) {
    out.add("fd-good-limits", good);
  }
  // Between the praise limit of 300 and the caution limit of 600 fpm a touchdown is not mentioned
  // at all.
  if (!stats.landings.empty() && most.touchdown_sink <= 300.0) {
    out.add("fd-good-touchdown", good, {{"worst", rounded(most.touchdown_sink)}});
  }
  // The exact opposite of the two caution limits above, so with a landing on record this praise
  // appears just when neither unstable finding does. Change the numbers together.
  if (!stats.landings.empty() && most.final_bank <= 30.0 && most.final_sink <= 1000.0) {
    out.add("fd-good-stable", good);
  }
  if (verdicts.rotation_judged && !verdicts.rotation_off) {
    out.add("fd-good-rotation", good);
  }
  if (verdicts.climb_judged && !verdicts.climb_off) {
    out.add("fd-good-climb", good);
  }
  if (radio.wrong_readbacks == 0 && radio.correct_readbacks > 0) {
    out.add("fd-good-readbacks", good, {{"count", decimal(radio.correct_readbacks)}});
  }
  // Only the pilot's own briefing earns the praise: one the instructor gave
  // is not theirs, and a briefing with faults is never also a complete one.
  if (check && std::uint64_t{check->wrong} + check->omitted == 0) {
    out.add("fd-good-briefing", good);
  }

  FlightDebrief debrief;
  // sorted() empties the builder, so nothing may be added after this.
  debrief.findings = std::move(out).sorted();
  // Rounded to the nearest minute: 89 s gives 1 and 90 s gives 2, while 29 s gives 0.
  debrief.airborne_minutes = common::saturating_cast<std::uint32_t>(std::round(stats.airborne_s / 60.0));
  debrief.takeoffs = capped_size(stats.takeoffs.size());
  debrief.landings = capped_size(stats.landings.size());
  return debrief;
}

// Builds the lines without changing the debrief; slots are copied before they are altered. Both
// sections keep the order of the findings, and a section without findings gets no heading.
std::vector<PhraseLine> render_flight_debrief(const FlightDebrief& debrief, Language language) {
  std::vector<PhraseLine> lines;
  // A hop under half a minute with neither takeoff nor landing counted also ends up here, since
  // its minutes round to 0.
  if (debrief.takeoffs == 0 && debrief.landings == 0 && debrief.airborne_minutes == 0) {
    lines.push_back(PhraseLine{"debrief-flight-ground", {}});
  } else {
    lines.push_back(
        PhraseLine{"debrief-flight-header", with_count_forms({{"minutes", decimal(debrief.airborne_minutes)},
                                                              {"takeoffs", decimal(debrief.takeoffs)},
                                                              {"landings", decimal(debrief.landings)}})});
  }
  const auto is_good = [](const FlightFinding& finding) { return finding.rank == FindingRank::good; };
  // all_of is true for an empty list, so a debrief without findings skips this section as well.
  if (!std::ranges::all_of(debrief.findings, is_good)) {
    lines.push_back(PhraseLine{"debrief-flight-improve", {}});
    for (const FlightFinding& finding : debrief.findings) {
      if (is_good(finding)) {
        continue;
      }
      PhraseLine line{finding.id, with_count_forms(finding.slots)};
      if (finding.id == "fd-squawk-mismatch") {
        if (const auto assigned = line.slots.find("assigned"); assigned != line.slots.end()) {
          // The finding carries plain digits, and only here are they put into the wording of the
          // language. A slot that does not parse keeps its text.
          if (const auto code = code_of(assigned->second)) {
            assigned->second = phraseology::number::squawk(*code, language);
          }
        }
      }
      lines.push_back(std::move(line));
    }
  }
  if (std::ranges::any_of(debrief.findings, is_good)) {
    lines.push_back(PhraseLine{"debrief-flight-good", {}});
    for (const FlightFinding& finding : debrief.findings) {
      if (is_good(finding)) {
        lines.push_back(PhraseLine{finding.id, with_count_forms(finding.slots)});
      }
    }
  }
  return lines;
}

// Takes the first two lessons whose title is not blank, in the order given, and returns nothing if
// there are none. The pointers refer to the caller's lessons and are used only within this call.
std::optional<PhraseLine> debrief_study_lines(std::span<const Lesson> lessons) {
  std::vector<const Lesson*> taken;
  for (const Lesson& lesson : lessons) {
    if (taken.size() == 2) {
      break;
    }
    if (lesson.title.find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
      taken.push_back(&lesson);
    }
  }
  if (taken.empty()) {
    return std::nullopt;
  }
  PhraseLine line{"debrief-study", {{"first", taken[0]->title}}};
  if (taken.size() == 2) {
    line.slots.emplace("second", taken[1]->title);
  }
  const bool all_done = std::ranges::all_of(taken, [](const Lesson* lesson) { return lesson->completed; });
  // "review" needs both chosen lessons completed; one completed and one open gives "study".
  line.slots.emplace(all_done ? "review" : "study", "1");
  return line;
}

// Keeps the order of the debrief and does not remove repeats, so two late rotations give the same
// id twice.
std::vector<std::string> improvement_ids(const FlightDebrief& debrief) {
  std::vector<std::string> ids;
  for (const FlightFinding& finding : debrief.findings) {
    if (finding.rank != FindingRank::good) {
      ids.push_back(finding.id);
    }
  }
  return ids;
}

}  // namespace avrel::copilot::coach
