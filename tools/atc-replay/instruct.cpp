#include "instruct.hpp"

#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/snapshot.hpp>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "say.hpp"

namespace avrel::tools::replay {
namespace {

namespace ins = atc::instruction;
namespace responder = core::responder;

// The fields of one instruction line; every field must be used once.
class Fields {
 public:
  explicit Fields(std::map<std::string, std::string, std::less<>> values) : values_(std::move(values)) {}

  std::optional<std::string> text(std::string_view key) {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    std::string v = it->second;
    values_.erase(it);
    return v;
  }
  std::string required_text(std::string_view key) {
    auto v = text(key);
    if (!v) fail(fmt::format("the field {} is needed", key));
    return v.value_or("");
  }
  template <class Int>
  std::optional<Int> number(std::string_view key) {
    const auto v = text(key);
    if (!v) return std::nullopt;
    Int out{};
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    if (ec != std::errc() || end != v->data() + v->size()) fail(fmt::format("{}={} is not a number", key, *v));
    return out;
  }
  std::optional<double> real(std::string_view key) {
    const auto v = text(key);
    if (!v) return std::nullopt;
    double out = 0.0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    if (ec != std::errc() || end != v->data() + v->size()) fail(fmt::format("{}={} is not a number", key, *v));
    return out;
  }
  template <class E, std::size_t N>
  std::optional<E> choice(std::string_view key, const std::array<std::string_view, N>& names) {
    const auto v = text(key);
    if (!v) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == *v) return static_cast<E>(i);
    }
    fail(fmt::format("{}={} is not one of its values", key, *v));
    return std::nullopt;
  }
  bool flag(std::string_view key) {
    const auto v = text(key);
    if (v && *v != "0" && *v != "1" && *v != "true" && *v != "false") fail(fmt::format("{}={} is not 0 or 1", key, *v));
    return v && (*v == "1" || *v == "true");
  }
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  std::expected<void, std::string> finish() {
    if (error_.empty() && !values_.empty()) error_ = fmt::format("the field {} is not known here", values_.begin()->first);
    if (!error_.empty()) return std::unexpected(error_);
    return {};
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::string error_;
};

constexpr std::array<std::string_view, 2> TURNS{"left", "right"};
constexpr std::array<std::string_view, 2> SENSES{"inbound", "outbound"};
constexpr std::array<std::string_view, 2> ARCS{"clockwise", "counterclockwise"};
constexpr std::array<std::string_view, 3> ENTRIES{"direct", "parallel", "offset"};
constexpr std::array<std::string_view, 6> REVERSALS{"teardrop", "baseTurn", "racetrack",
                                                    "turn45",   "turn80",   "turn90"};
constexpr std::array<std::string_view, 13> APPROACHES{"ils", "gls", "loc", "locBc", "vor",    "ndb",    "tacan",
                                                      "rnav", "rnpAr", "par", "sra",  "visual", "contact"};
constexpr std::array<std::string_view, 3> CATEGORIES{"catI", "catII", "catIII"};
constexpr std::array<std::string_view, 3> MINIMA{"lnav", "lnavVnav", "lpv"};
constexpr std::array<std::string_view, 3> DEPARTURES{"sid", "omnidirectional", "vectors"};
constexpr std::array<std::string_view, 9> REPORTS{"dme",      "overheadNavaid", "fieldInSight", "downwind", "base",
                                                  "final",    "overheadField",  "level",        "position"};
constexpr std::array<std::string_view, 6> CIRCUITS{"joinDownwind",   "joinBase", "straightIn",
                                                   "extendDownwind", "orbit",    "overheadJoin"};
constexpr std::array<std::string_view, 4> LANDINGS{"land", "touchAndGo", "lowApproach", "stopAndGo"};

template <class E, std::size_t N>
E required_choice(Fields& f, std::string_view key, const std::array<std::string_view, N>& names) {
  const auto v = f.choice<E>(key, names);
  if (!v) f.fail(fmt::format("the field {} is needed", key));
  return v.value_or(E{});
}

template <class Int>
Int required_number(Fields& f, std::string_view key) {
  const auto v = f.number<Int>(key);
  if (!v) f.fail(fmt::format("the field {} is needed", key));
  return v.value_or(Int{});
}

std::optional<ins::Instruction> build(std::string_view kind, Fields& f) {
  using namespace ins;
  if (kind == "Holding") {
    return Holding{f.required_text("navaid"), required_number<std::uint16_t>(f, "inbound_course_deg"),
                   required_choice<TurnSide>(f, "turn", TURNS), f.real("leg_minutes"),
                   f.number<std::uint16_t>("leg_nm"), f.choice<HoldEntryKind>("entry", ENTRIES),
                   f.number<std::uint16_t>("efc_hhmm"), f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "CourseReversal") {
    return CourseReversal{required_choice<CourseReversalKind>(f, "reversal", REVERSALS), f.required_text("navaid"),
                          required_number<std::uint16_t>(f, "outbound_radial_deg"),
                          required_choice<TurnSide>(f, "turn", TURNS), f.real("leg_minutes"),
                          f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Radial") {
    return Radial{f.required_text("navaid"), required_number<std::uint16_t>(f, "radial_deg"),
                  required_choice<TrackSense>(f, "along", SENSES), f.number<std::uint16_t>("report_dme_nm"),
                  f.number<std::uint16_t>("intercept_heading_deg"), f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Bearing") {
    return Bearing{f.required_text("navaid"), required_number<std::uint16_t>(f, "bearing_deg"),
                   required_choice<TrackSense>(f, "along", SENSES), f.number<std::uint16_t>("intercept_heading_deg"),
                   f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Direct") return Direct{f.required_text("fix"), f.number<std::uint32_t>("altitude_ft")};
  if (kind == "Approach") {
    return Approach{required_choice<ApproachKind>(f, "approach", APPROACHES), f.text("runway"),
                    f.choice<PrecisionCategory>("category", CATEGORIES), f.choice<RnavMinimaKind>("minima", MINIMA),
                    f.text("transition"), f.number<std::uint32_t>("altitude_ft"), f.number<std::uint16_t>("heading_deg"),
                    f.choice<TurnSide>("turn", TURNS)};
  }
  if (kind == "Vectors") {
    return Vectors{required_choice<ApproachKind>(f, "approach", APPROACHES), f.text("runway"),
                   f.choice<PrecisionCategory>("category", CATEGORIES), f.number<std::uint16_t>("heading_deg"),
                   f.choice<TurnSide>("turn", TURNS), f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Circling") {
    return Circling{required_choice<ApproachKind>(f, "approach", APPROACHES), f.text("runway"),
                    f.required_text("circle_to"), f.choice<TurnSide>("side", TURNS)};
  }
  if (kind == "SideStep") {
    return SideStep{required_choice<ApproachKind>(f, "approach", APPROACHES), f.text("runway"),
                    f.required_text("to_runway")};
  }
  if (kind == "MissedApproach") {
    return MissedApproach{f.flag("published"), f.number<std::uint16_t>("heading_deg"), f.choice<TurnSide>("turn", TURNS),
                          f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Departure") {
    return Departure{required_choice<DepartureKind>(f, "procedure", DEPARTURES), f.text("name"), f.text("toward"),
                     f.text("runway"), f.number<std::uint32_t>("altitude_ft"), f.text("squawk")};
  }
  if (kind == "Arrival") {
    return Arrival{f.text("name"), f.text("from"), f.text("aerodrome"), f.text("runway"),
                   f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Divert") return Divert{f.required_text("aerodrome"), f.number<std::uint32_t>("altitude_ft")};
  if (kind == "DmeArc") {
    return DmeArc{f.required_text("navaid"), required_number<std::uint16_t>(f, "arc_nm"),
                  required_choice<ArcSense>(f, "direction", ARCS), f.number<std::uint16_t>("join_radial_deg"),
                  f.number<std::uint16_t>("until_radial_deg"), f.number<std::uint32_t>("altitude_ft")};
  }
  if (kind == "Heading") {
    return Heading{required_number<std::uint16_t>(f, "heading_deg"), f.choice<TurnSide>("turn", TURNS)};
  }
  if (kind == "Altitude") return Altitude{required_number<std::uint32_t>(f, "altitude_ft")};
  if (kind == "Squawk") return Squawk{f.required_text("code")};
  if (kind == "Contact") return Contact{required_number<std::uint32_t>(f, "frequency_khz")};
  if (kind == "Report") {
    return Report{required_choice<ReportKind>(f, "point", REPORTS), f.text("navaid"), f.number<std::uint16_t>("dme_nm")};
  }
  if (kind == "Circuit") {
    return Circuit{required_choice<CircuitActionKind>(f, "action", CIRCUITS), f.text("runway"),
                   f.choice<TurnSide>("turn", TURNS)};
  }
  if (kind == "GoAround") return GoAround{};
  if (kind == "Landing") {
    return Landing{f.text("runway"), f.choice<LandingClearanceKind>("landing", LANDINGS).value_or(LandingClearanceKind::Land)};
  }
  if (kind == "Takeoff") return Takeoff{f.text("runway")};
  if (kind == "HoldPosition") return HoldPosition{};
  if (kind == "Qnh") return Qnh{};
  return std::nullopt;
}

std::string instruct_map_text(const atc::TextMap& m) {
  std::vector<std::string> parts;
  for (const auto& [k, v] : m) parts.push_back(k + "=" + v);
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string instruct_track_text(const std::optional<ins::InstructedTrack>& t) {
  if (!t) return "no track";
  std::string out = fmt::format("track {} {}", t->ident, t->kind);
  if (t->course_deg) out += fmt::format(" course {}", *t->course_deg);
  if (t->arc_nm) out += fmt::format(" arc {}", *t->arc_nm);
  if (t->report_dme_nm) out += fmt::format(" dme {}", *t->report_dme_nm);
  return out;
}

std::string instruct_text(const atc::ControllerResponse& response, const phraseology::Catalog& catalog,
                          std::string_view region, bool spanish) {
  const auto lang = spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  const std::string code(phraseology::language_code(lang));
  const responder::Ambience ambience;
  std::string text = render_phrase(catalog, response.template_id, response.slots, code, region, ambience, lang);
  if (response.follow_on) {
    text += " " + render_phrase(catalog, response.follow_on->template_id, response.follow_on->slots, code, region,
                                ambience, lang);
  }
  return text;
}

}  // namespace

std::expected<ins::Instruction, std::string> parse_instruction(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  if (words.empty()) return std::unexpected(std::string("instruct needs the kind of instruction"));
  std::map<std::string, std::string, std::less<>> values;
  for (std::size_t k = 1; k < words.size(); ++k) {
    const auto eq = words[k].find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return std::unexpected(fmt::format("the word {} is not a field=value pair", words[k]));
    }
    values[std::string(words[k].substr(0, eq))] = std::string(words[k].substr(eq + 1));
  }
  Fields fields(std::move(values));
  auto built = build(words.front(), fields);
  if (!built) return std::unexpected(fmt::format("{} is not a kind of instruction", words.front()));
  if (auto ok = fields.finish(); !ok) return std::unexpected(ok.error());
  return std::move(*built);
}

InstructOutcome answer_instruct(responder::AtcResponder& r, const phraseology::Catalog& catalog, std::string_view text,
                                bool spanish) {
  auto instruction = parse_instruction(text);
  if (!instruction) return {"unreadable | " + instruction.error(), std::nullopt, std::nullopt, {}};
  auto context = responder::controller_context(r, *instruction);
  if (!context) return {"no controller | " + context.error(), std::nullopt, std::nullopt, {}};
  context->magnetic_variation_deg = responder::flight_snapshot(r).magnetic_variation_deg;
  const auto rendered = ins::check_and_render(*instruction, *context);
  if (!rendered) {
    return {fmt::format("refused {} | {}", ins::refusal_code_word(rendered.error().code), rendered.error().explanation),
            std::nullopt,
            std::nullopt,
            {}};
  }
  const auto& response = rendered->response;
  std::string said = instruct_text(response, catalog, context->region, spanish);
  std::string line = fmt::format("{} | {} | {} | {} | {}", response.template_id, instruct_map_text(response.slots),
                                 instruct_map_text(response.readback), said, instruct_track_text(rendered->track));
  return {std::move(line), rendered->radar_approach, response, std::move(said)};
}

RadarLine radar_line(const ins::RadarAdvisory& advisory, const phraseology::Catalog& catalog, std::string_view region,
                     bool spanish) {
  if (!advisory.response) return {};
  std::string said = instruct_text(*advisory.response, catalog, region, spanish);
  if (advisory.kind == ins::RadarAdvisory::Kind::Advisory) {
    return {fmt::format("mark {} | {} | {}", advisory.distance_mark, instruct_map_text(advisory.response->slots), said),
            said};
  }
  return {fmt::format("{} | {}", advisory.response->template_id, said), said};
}

}  // namespace avrel::tools::replay
