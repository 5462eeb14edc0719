// The awareness line told before the FACTS block, and the real-world
// aircraft around as the instructor's picture lists them.

#include <avrel/copilot/instructor.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::instructor {
namespace {

// Renders a finished situation record as text and turns one real-world traffic report into a fact
// placed relative to the aircraft. awareness_line fills a template from the phrase table, so its
// wording follows that table, while situation_text joins fixed English pieces. real_traffic_fact
// stands apart from both: it moves the report forward in time, filters it by range and height,
// then names it. Nothing is kept between calls; each result comes from the arguments. The stage,
// operator and wake numbers in the record are used directly as array indexes, so the order of
// entries in these tables carries meaning.
constexpr std::array<std::string_view, 9> kStagePhrases = {
    "stage-unknown",   "stage-cold",    "stage-stopped",  "stage-taxiing", "stage-on-runway",
    "stage-departing", "stage-circuit", "stage-arriving", "stage-enroute"};
// Must stay in the same order as kStagePhrases, since one stage number indexes both.
// awareness_line falls back to these words when the phrase table lacks the stage; situation_text
// uses them directly.
constexpr std::array<std::string_view, 9> kStageEnglish = {"unknown",
                                                           "on the ground, engines off",
                                                           "on the ground, stopped, engines running",
                                                           "taxiing",
                                                           "on the runway",
                                                           "airborne, departing the field",
                                                           "airborne, in the circuit",
                                                           "airborne, descending towards the field",
                                                           "airborne, away from the field"};
// Indexed by operator_kind, in the same order as kOperators in situation_text.
constexpr std::array<std::string_view, 3> kOperatorPhrases = {"awareness-operator-ga", "awareness-operator-airline",
                                                              "awareness-operator-military"};
// Indexed by wake, in the same order as kWakes in situation_text.
constexpr std::array<std::string_view, 4> kWakePhrases = {"awareness-wake-light", "awareness-wake-medium",
                                                          "awareness-wake-heavy", "awareness-wake-super"};

// A key missing from the table gives an empty string, so a caller cannot tell it from an empty
// phrase.
std::string awareness_phrase(const coach::CalloutTables& tables, std::string_view key) {
  auto p = tables.phrase(key);
  return p ? std::string(*p) : std::string();
}

// Replaces each occurrence in place. The placeholder must not be empty, because an empty one is
// found at every position.
void awareness_replace(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    // Continuing after the inserted value keeps a value that contains its own placeholder from
    // being expanded again without end.
    at += value.size();
  }
}

// Builds up to three parts: operator, wake and spoken call sign. Kind 1 with wake 2, for instance,
// picks "awareness-operator-airline" and "awareness-wake-heavy". A number outside its table adds
// no part, so the result may be empty even with a call sign block.
std::string awareness_operator(const Situation& s, const coach::CalloutTables& tables) {
  if (!s.callsign) return awareness_phrase(tables, "awareness-operator-unknown");
  std::vector<std::string> parts;
  if (s.callsign->operator_kind < kOperatorPhrases.size()) {
    parts.push_back(awareness_phrase(tables, kOperatorPhrases[s.callsign->operator_kind]));
  }
  if (s.callsign->wake < kWakePhrases.size()) {
    if (auto p = tables.phrase(kWakePhrases[s.callsign->wake])) parts.emplace_back(*p);
  }
  if (!s.callsign->spoken.empty()) {
    if (auto p = tables.phrase("awareness-callsign")) {
      std::string part(*p);
      awareness_replace(part, "{callsign}", s.callsign->spoken);
      parts.push_back(std::move(part));
    }
  }
  std::string out;
  for (const auto& part : parts) {
    // An operator phrase missing from the table arrives here as an empty part; skipping it avoids
    // a stray comma.
    if (part.empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

// Gives nothing when the template itself is missing. Other missing phrases do not stop the line:
// the stage falls back to English and the rest become empty text.
std::optional<std::string> awareness_line(const Situation& s, const coach::CalloutTables& tables) {
  auto line = tables.phrase("awareness-line");
  if (!line) return std::nullopt;
  // A stage beyond the table becomes 0, the unknown stage. The same checked index is used for
  // kStageEnglish below.
  const std::size_t stage = s.stage < kStagePhrases.size() ? s.stage : 0;
  std::string stage_text;
  if (auto p = tables.phrase(kStagePhrases[stage])) {
    stage_text = std::string(*p);
  } else {
    stage_text = std::string(kStageEnglish[stage]);
  }
  std::string who;
  // 0 kHz means COM1 was not reported, so it is tested before the names. The label taken from the
  // aerodrome situation wins over the station found by frequency.
  if (s.com1_khz == 0) {
    who = awareness_phrase(tables, "awareness-com-unknown");
  } else if (s.com1_label) {
    who = *s.com1_label;
  } else if (s.tuned_station) {
    who = *s.tuned_station;
  } else {
    who = awareness_phrase(tables, "awareness-com-nobody");
  }
  std::string ceiling;
  // State 2 means ceiling_ft holds a value, 1 means there is no ceiling, and anything else means
  // unknown; ceiling_ft is read in state 2 alone.
  if (s.ceiling_state == 2) {
    ceiling = fmt::format("{} ft", s.ceiling_ft);
  } else if (s.ceiling_state == 1) {
    ceiling = awareness_phrase(tables, "awareness-ceiling-none");
  } else {
    ceiling = awareness_phrase(tables, "awareness-ceiling-unknown");
  }
  std::string text(*line);
  awareness_replace(text, "{operator}", awareness_operator(s, tables));
  awareness_replace(text, "{stage}", stage_text);
  // The remainder is padded to three digits: 118005 gives "118.005", not "118.5". An unreported
  // COM1 shows as "0.000".
  awareness_replace(text, "{com1}", fmt::format("{}.{:03}", s.com1_khz / 1000, s.com1_khz % 1000));
  awareness_replace(text, "{who}", who);
  awareness_replace(text, "{ceiling}", ceiling);
  awareness_replace(text, "{tcas}", fmt::format("{}", s.traffic_count));
  awareness_replace(text, "{real}", fmt::format("{}", s.real_traffic_count));
  return text;
}

// Adds a piece for each fact the record holds and joins them with "; ". Absent facts leave no
// piece, except COM1, which is stated as not reported.
std::string situation_text(const Situation& s) {
  constexpr std::array<std::string_view, 3> kOperators = {"ga", "airline", "military"};
  constexpr std::array<std::string_view, 4> kWakes = {"light", "medium", "heavy", "super"};
  std::vector<std::string> lines;
  lines.push_back("stage: " + std::string(kStageEnglish[s.stage < kStageEnglish.size() ? s.stage : 0]));
  if (s.callsign) {
    // The clamp keeps the index inside the three words. Wake is handled differently: a number
    // outside its table is left out.
    std::string line = "operator: " + std::string(kOperators[std::min<std::size_t>(s.callsign->operator_kind, 2)]);
    if (s.callsign->wake < kWakes.size()) line += ", wake " + std::string(kWakes[s.callsign->wake]);
    if (!s.callsign->spoken.empty()) line += ", call sign on the radio \"" + s.callsign->spoken + "\"";
    lines.push_back(std::move(line));
  }
  if (s.aerodrome) {
    const auto& a = *s.aerodrome;
    // on_ground has three values: 1 on the ground, 0 airborne, 2 unknown. Unknown takes the
    // distance form here and gets no altitude piece below.
    if (s.on_ground == 1) {
      lines.push_back(fmt::format("at {} ({})", a.name, a.ident));
    } else {
      lines.push_back(fmt::format("{:.1f} nm {} of {} ({})", a.distance_nm, a.direction_word, a.name, a.ident));
    }
    if (a.runway) lines.push_back("runway in use " + *a.runway);
  }
  if (!s.surface.empty()) lines.push_back(s.surface);
  if (s.on_ground == 0) {
    lines.push_back(fmt::format("{} ft, {:+} fpm", common::saturating_cast<std::int64_t>(std::round(s.altitude_ft)),
                                common::saturating_cast<std::int64_t>(std::round(s.vertical_speed_fpm))));
  }
  if (s.com1_khz == 0) {
    lines.emplace_back("COM1 not reported");
  } else {
    // The station found by frequency comes first here and the label second, the reverse of
    // awareness_line.
    const std::string label = s.tuned_station ? *s.tuned_station : s.com1_label ? *s.com1_label : "no station here";
    lines.push_back(fmt::format("COM1 {}.{:03} = {}", s.com1_khz / 1000, s.com1_khz % 1000, label));
  }
  if (s.atis_letter) lines.push_back(fmt::format("ATIS {}", *s.atis_letter));
  if (s.destination) lines.push_back("flight plan to " + *s.destination);
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

// Gives no fact for an invalid position, for a report beyond 25 nm, or for one that practically
// coincides with the aircraft itself.
std::optional<facts::RealTrafficFact> real_traffic_fact(const TrafficView& view, const TrafficReport& report) {
  auto at = navdata::checked_position(report.lat, report.lon);
  if (!at) return std::nullopt;
  // Moves an airborne report along its track for the elapsed time: 120 kt over 30 s is 1 nm. If
  // the moved point cannot be computed or fails the position check, the reported position stays in
  // use.
  if (report.ground_speed_kt && report.track_deg && !report.on_ground && std::isfinite(*report.track_deg)) {
    const double moved_nm = view.elapsed_s * *report.ground_speed_kt / 3600.0;
    if (auto moved = navdata::destination_point(at->lat, at->lon, *report.track_deg, moved_nm)) {
      if (auto checked = navdata::checked_position(moved->lat, moved->lon)) at = checked;
    }
  }
  const double distance = navdata::distance_nm(view.lat, view.lon, at->lat, at->lon);
  // Written as a negated comparison so that a NaN distance is rejected too.
  if (!(distance <= 25.0)) return std::nullopt;
  facts::RealTrafficFact fact;
  if (report.altitude_ft) {
    double altitude = static_cast<double>(*report.altitude_ft);
    // Corrects the reported altitude from the standard 1013.25 hPa to the local QNH at 27 ft per
    // hPa: 1023.25 hPa adds 270 ft. Without a QNH the altitude stays as reported.
    if (view.qnh_hpa) altitude += (*view.qnh_hpa - 1013.25) * 27.0;
    const auto corrected = common::saturating_cast<std::int32_t>(std::round(altitude));
    // The difference is rounded to whole hundreds of feet: 5270 ft against 4500 ft is 770, stored
    // as 800.
    const auto relative =
        common::saturating_cast<std::int32_t>(std::round((static_cast<double>(corrected) - view.altitude_ft) / 100.0) *
                                              100.0);
    // The height test sees the rounded figure, so 0 and 100 ft either way are dropped while a
    // difference of 150 ft, rounded to 200, is kept. A report without altitude is dropped on
    // distance alone.
    if (distance < 0.1 && std::abs(static_cast<double>(relative)) < 200.0) return std::nullopt;
    fact.altitude_ft = corrected;
    fact.relative_ft = relative;
  } else if (distance < 0.1) {
    return std::nullopt;
  }
  fact.distance_nm = distance;
  fact.bearing_deg = navdata::initial_bearing_deg(view.lat, view.lon, at->lat, at->lon);
  if (report.callsign) {
    fact.ident = *report.callsign;
  } else if (report.registration) {
    fact.ident = *report.registration;
  } else {
    fact.ident = report.hex;
    for (char& c : fact.ident) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  fact.type = report.type;
  // fmod keeps the sign of its first argument, so a negative result needs a full turn added.
  // Bearing 10 on heading 350 gives -340, then 20.
  double relative_bearing = std::fmod(fact.bearing_deg - view.heading_deg, 360.0);
  if (relative_bearing < 0.0) relative_bearing += 360.0;
  // Adding 15 centres each hour on its 30-degree sector: 20 falls in hour 1, and 350 gives 12,
  // which wraps to 0 and is stored as 12.
  const auto hour = common::saturating_cast<std::uint8_t>(std::floor((relative_bearing + 15.0) / 30.0)) % 12;
  fact.oclock = static_cast<std::uint8_t>(hour == 0 ? 12 : hour);
  // A simulator target within 0.5 nm and 400 ft marks the report as already present in the
  // simulator. The moved position and corrected altitude are compared, so a report without
  // altitude is not matched.
  if (fact.altitude_ft) {
    for (const auto& t : view.targets) {
      if (navdata::distance_nm(at->lat, at->lon, t.lat, t.lon) <= 0.5 &&
          std::abs(static_cast<double>(*fact.altitude_ft) - t.altitude_ft) <= 400.0) {
        fact.in_simulator = true;
        break;
      }
    }
  }
  fact.on_ground = report.on_ground;
  return fact;
}

}  // namespace avrel::copilot::instructor
