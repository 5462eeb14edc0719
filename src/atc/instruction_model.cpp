// The instruction model: refusal sentences and code words, kind names, and
// the check before each kind's builder.

#include <array>

#include "instruction_builders.hpp"
#include "instruction_refusals.hpp"

namespace avrel::atc::instruction {
namespace {

using enum RefusalCode;

// Numbers written "{:.0f}" / "{:.1f}" show no / one decimal.
constexpr std::array<SentenceText, static_cast<std::size_t>(Sentence::TransitNotACode) + 1> SENTENCES{{
    {OnGround, "the aeroplane is on the ground; this instruction is given in the air"},
    {Airborne, "the aeroplane is airborne; this instruction is given on the ground"},
    {Invalid, "the aircraft has no registration set in the simulator, so there is nobody to call"},
    {UnknownNavaid, "there is no station {} in the pilot's own navigation data"},
    {Invalid, "{} is not a VOR in the pilot's data, and only a VOR has radials"},
    {Invalid, "{} is a DME on its own, which is not a point to fly over"},
    {NoDme, "{} has no DME, so there is no distance to fly or report"},
    {NavaidOutOfRange, "{} is {:.0f} nm from the aeroplane; instructions name stations within {:.0f} nm"},
    {UnknownRunway, "{} has no runway {} in the pilot's scenery"},
    {UnknownRunway, "no runway is in use at {}"},
    {Invalid, "an outbound time is between half a minute and five minutes"},
    {Invalid, "{}"},
    {NoAerodrome, "the controller is not working an aerodrome near the aeroplane"},
    {Invalid,
     "the aeroplane is {:.0f} nm from {}; an approach is cleared within {:.0f} nm \u2014 give the arrival or a direct "
     "first"},
    {Invalid, "that approach is not one a database publishes"},
    {UnknownProcedure, "the pilot's own data publishes no {} approach to runway {}"},
    {UnknownProcedure, "there is no {} {} in the pilot's own data"},
    {UnknownProcedure, "no {} in the pilot's own data serves runway {}"},
    {UnknownFix, "no {} in the pilot's own data reaches {}"},
    {UnknownProcedure, "the pilot's own data publishes no {} here"},
    {Invalid, "more than one {} fits; name it or the fix it uses"},
    {UnknownFix, "there is no point {} in the pilot's own navigation data"},
    {NavaidOutOfRange, "the nearest {} is {:.0f} nm away; a direct names a point within {:.0f} nm"},
    {NoDme, "{} has no DME, so a DME report cannot be made"},
    {UnknownAerodrome, "there is no aerodrome {} in the pilot's own scenery"},
    {UnknownRunway, "the arrival aerodrome has no runway {} in the pilot's scenery"},
    {Invalid, "a DME report needs a station and a distance"},
    {Invalid, "a report over a station needs the station"},
    {Invalid, "{} is not a transponder code: four digits from 0 to 7"},
    {Invalid, "{} declares an emergency; a controller never assigns it"},
    {Invalid, "a hold's outbound leg is a time or a distance, not both"},
    {NoDme, "{} has no DME, so a leg cannot be measured in miles"},
    {Invalid, "a DME leg is between two and twenty miles"},
    {Invalid, "an expect-further-clearance time is hhmm, 0000 to 2359"},
    {NoDme, "{} has no DME, and an arc is flown at a DME distance"},
    {Invalid, "an arc is between three and thirty miles"},
    {Invalid, "an arc joined and left on the same radial is no arc"},
    {Invalid, "a heading is between 001 and 360"},
    {UnknownRunway, "runway {} has no threshold in the pilot's scenery to fly a radar approach to"},
    {Invalid, "a contact approach is the pilot's own navigation; nobody is vectored for one"},
    {UnknownFrequency, "nobody near the aeroplane works {}.{:03} MHz in the pilot's own data"},
    {Invalid, "an orbit needs a direction"},
    {NotSupported, "the overhead join is not in the ICAO phraseology this controller speaks"},
    {NoAerodrome, "the aeroplane is on the ground {:.1f} nm from {}, not at it"},
    {Invalid, "a {} follows an instrument approach a database publishes"},
    {Invalid, "a circling approach lands on another runway than the one approached"},
    {Invalid, "runways {} and {} are not a parallel pair, so there is no side-step"},
    {BelowMinima, "the simulator reports {:.0f} m visibility; this approach needs {:.0f} m"},
    {BelowMinima, "the ceiling is {:.0f} ft above {}; a visual approach needs {:.0f} ft"},
    {UnknownFix, "{} is not a transition of that approach to runway {} in the pilot's own data"},
    {Invalid, "the aeroplane is {:.0f} nm from {}; a landing clearance is given within {:.0f} nm"},
    {Invalid, "a missed approach is the published procedure, or a heading or a level to fly"},
    {Invalid, "the simulator reports no QNH, and a pressure setting is never guessed"},
    {UnknownAerodrome, "{} is not in the pilot's scenery"},
    {UnknownFix, "{} is not in the pilot's navigation data"},
    {UnknownFrequency, "nobody works that departure frequency in the pilot's data"},
    {Invalid, "the squawk is not a code"},
}};

// Indexed by the numeric value of RefusalCode, so the words must keep the enum's order. The
// array's size follows REFUSAL_CODE_MAX: one word too many does not compile, but one too few
// leaves an empty word at the end.
constexpr std::array<std::string_view, REFUSAL_CODE_MAX + 1> CODE_WORDS{
    "paused",      "on_ground",    "airborne", "unknown_navaid", "no_dme",  "navaid_out_of_range",
    "unknown_runway", "unknown_frequency", "no_aerodrome", "not_supported", "invalid", "expired",
    "busy",        "emergency",    "unknown_procedure", "unknown_fix", "unknown_aerodrome", "below_minima"};

// Names by variant index, in the same order as NEEDS below. A kind added or moved in the variant
// has to be added or moved in both tables, or names and ground checks would belong to different
// kinds.
constexpr std::array<std::string_view, INSTRUCTION_KINDS> KIND_NAMES{
    "Holding", "CourseReversal", "Radial",  "Bearing", "Direct",  "Approach", "Vectors", "Circling",  "SideStep",
    "MissedApproach", "Departure", "Arrival", "Divert", "DmeArc", "Heading",  "Altitude", "Squawk", "Contact",
    "Report",  "Circuit",        "GoAround", "Landing", "Takeoff", "HoldPosition", "Qnh"};

// Indexed by the numeric value of ApproachKind. A new kind needs its name at the matching place,
// as a swapped pair would compile and simply report the wrong approach.
constexpr std::array<std::string_view, APPROACH_KIND_MAX + 1> APPROACH_NAMES{
    "ils", "gls", "loc", "locBc", "vor", "ndb", "tacan", "rnav", "rnpAr", "par", "sra", "visual", "contact"};

// Where the aeroplane must be for an instruction to make sense. Either switches off the ground
// check in check_and_render, as for a squawk or a QNH.
enum class Needs : std::uint8_t { Air, Either, Ground };

// By variant index.
constexpr std::array<Needs, INSTRUCTION_KINDS> NEEDS{
    Needs::Air,    Needs::Air,    Needs::Either, Needs::Air,    Needs::Air,    Needs::Air,    Needs::Air,
    Needs::Air,    Needs::Air,    Needs::Air,    Needs::Ground, Needs::Air,    Needs::Air,    Needs::Air,
    Needs::Air,    Needs::Either, Needs::Either, Needs::Either, Needs::Air,    Needs::Air,    Needs::Air,
    Needs::Air,    Needs::Ground, Needs::Ground, Needs::Either};

// Brings a builder that gives only a response to the common result type, with no track and no
// radar plan. A refusal passes through with its error unchanged.
Checked<RenderedInstruction> wrapped(Checked<ControllerResponse> response) {
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  return RenderedInstruction{std::move(*response), std::nullopt, std::nullopt};
}

// The overload for builders that already give the whole rendering. It lets the dispatch below
// write the same call for each kind, and overload resolution picks the right one from the
// builder's return type.
Checked<RenderedInstruction> wrapped(Checked<RenderedInstruction> rendered) { return rendered; }

}  // namespace

// The index is not checked against a bound: the table is sized from TransitNotACode, which has to
// remain the last enumerator. A new sentence goes into the enum and the table at the same place,
// and its placeholders must fit the arguments given to refused. The reference stays valid for the
// whole run, as the table is static.
const SentenceText& sentence_text(Sentence sentence) noexcept {
  return SENTENCES[static_cast<std::size_t>(sentence)];
}

std::string_view refusal_code_word(RefusalCode code) noexcept {
  const auto i = static_cast<std::size_t>(code);
  // A value outside the table reads as "invalid", so the caller gets a word even for an unknown
  // number.
  return i < CODE_WORDS.size() ? CODE_WORDS[i] : std::string_view("invalid");
}

std::string_view kind_name(std::size_t index) noexcept {
  // Here an index past the end gives an empty view, which a caller can tell from a real name. The
  // views point at string literals and never expire.
  return index < KIND_NAMES.size() ? KIND_NAMES[index] : std::string_view();
}

std::string_view approach_kind_name(ApproachKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // The same rule as kind_name: an unknown value gives an empty view.
  return i < APPROACH_NAMES.size() ? APPROACH_NAMES[i] : std::string_view();
}

// Checks what all kinds share, then hands over to the builder of the kind held. The order decides
// which refusal is heard: an air instruction given on the ground is refused as such even when the
// callsign is blank too. Builders can therefore rely on the ground state their kind needs and on a
// callsign that is not blank.
Checked<RenderedInstruction> check_and_render(const Instruction& instruction, const InstructionContext& context) {
  // Index 22, Takeoff, finds Ground, so it is refused while the aeroplane is airborne; index 15,
  // Altitude, finds Either and passes both tests.
  const Needs needs = NEEDS[instruction.index()];
  if (needs == Needs::Air && context.on_ground) {
    return refused(Sentence::OnGround);
  }
  if (needs == Needs::Ground && !context.on_ground) {
    return refused(Sentence::Airborne);
  }
  // Trimmed first, so a callsign made of spaces counts as none.
  if (trim_white(context.callsign).empty()) {
    return refused(Sentence::NoRegistration);
  }
  // The return type is spelled out so that each branch converts to the same result, as the visit
  // requires. The chain has no fallback after its last branch, so each kind in the variant needs
  // its own line here.
  return std::visit(
      [&](const auto& i) -> Checked<RenderedInstruction> {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, Holding>) return wrapped(render_holding(context, i));
        if constexpr (std::is_same_v<T, CourseReversal>) return wrapped(render_course_reversal(context, i));
        if constexpr (std::is_same_v<T, Radial>) return wrapped(render_radial(context, i));
        if constexpr (std::is_same_v<T, Bearing>) return wrapped(render_bearing(context, i));
        if constexpr (std::is_same_v<T, Direct>) return wrapped(render_direct(context, i));
        // Approach is one of the kinds whose builder returns the whole rendering, so a radar plan
        // survives the wrapping. Vectors on the next line returns a bare response and gets empty
        // fields for track and plan.
        if constexpr (std::is_same_v<T, Approach>) return wrapped(render_approach(context, i));
        if constexpr (std::is_same_v<T, Vectors>) return wrapped(render_vectors(context, i));
        if constexpr (std::is_same_v<T, Circling>) return wrapped(render_circling(context, i));
        if constexpr (std::is_same_v<T, SideStep>) return wrapped(render_side_step(context, i));
        if constexpr (std::is_same_v<T, MissedApproach>) return wrapped(render_missed_approach(context, i));
        if constexpr (std::is_same_v<T, Departure>) return wrapped(render_departure(context, i));
        if constexpr (std::is_same_v<T, Arrival>) return wrapped(render_arrival(context, i));
        if constexpr (std::is_same_v<T, Divert>) return wrapped(render_divert(context, i));
        if constexpr (std::is_same_v<T, DmeArc>) return wrapped(render_dme_arc(context, i));
        if constexpr (std::is_same_v<T, Heading>) return wrapped(render_heading(context, i));
        if constexpr (std::is_same_v<T, Altitude>) return wrapped(render_altitude(context, i));
        if constexpr (std::is_same_v<T, Squawk>) return wrapped(render_squawk(context, i));
        if constexpr (std::is_same_v<T, Contact>) return wrapped(render_contact(context, i));
        if constexpr (std::is_same_v<T, Report>) return wrapped(render_report(context, i));
        if constexpr (std::is_same_v<T, Circuit>) return wrapped(render_circuit(context, i));
        if constexpr (std::is_same_v<T, GoAround>) return wrapped(render_go_around(context, i));
        if constexpr (std::is_same_v<T, Landing>) return wrapped(render_landing(context, i));
        if constexpr (std::is_same_v<T, Takeoff>) return wrapped(render_takeoff(context, i));
        if constexpr (std::is_same_v<T, HoldPosition>) return wrapped(render_hold_position(context, i));
        if constexpr (std::is_same_v<T, Qnh>) return wrapped(render_qnh(context, i));
      },
      instruction);
}

// Tells whether building the instruction draws on published procedures, judged from the
// instruction alone and before any builder runs. It must follow the builders: one that starts to
// look up procedures needs its kind named here.
bool needs_procedures(const Instruction& instruction) noexcept {
  // These two count whatever they contain, since both follow an approach from a database.
  if (std::holds_alternative<Circling>(instruction) || std::holds_alternative<SideStep>(instruction)) {
    return true;
  }
  // For approaches and vectors the answer depends on the kind of approach, by the same
  // is_published test for both. The pointer is null when the variant holds something else, so the
  // next test is tried.
  if (const auto* a = std::get_if<Approach>(&instruction)) return is_published(a->approach);
  if (const auto* v = std::get_if<Vectors>(&instruction)) return is_published(v->approach);
  // Only a departure by SID counts; the other departure kinds fall through to false in effect, as
  // this line already returns.
  if (const auto* d = std::get_if<Departure>(&instruction)) return d->procedure == DepartureKind::Sid;
  // An arrival that names an aerodrome gives false; one without gives true.
  if (const auto* a = std::get_if<Arrival>(&instruction)) return !a->aerodrome.has_value();
  return false;
}

// Gives the station an instruction names, as written and without looking it up. The list holds one
// entry or none.
std::vector<std::string> named_navaid(const Instruction& instruction) {
  return std::visit(
      [](const auto& i) -> std::vector<std::string> {
        using T = std::decay_t<decltype(i)>;
        // These kinds have a navaid that is not optional, so it is returned as it stands, even
        // when empty. The compile-time test matters: in a generic lambda the branches not taken
        // are discarded, so kinds without a navaid member still compile.
        if constexpr (std::is_same_v<T, Holding> || std::is_same_v<T, CourseReversal> ||
                      std::is_same_v<T, Radial> || std::is_same_v<T, Bearing> || std::is_same_v<T, DmeArc>) {
          return {i.navaid};
        } else if constexpr (std::is_same_v<T, Report>) {
          // A report may do without a station, so the optional is opened only when it is set.
          return i.navaid ? std::vector<std::string>{*i.navaid} : std::vector<std::string>{};
        } else {
          // The remaining kinds give an empty list, Direct among them, even though it names a
          // point to fly to.
          return {};
        }
      },
      instruction);
}

}  // namespace avrel::atc::instruction
