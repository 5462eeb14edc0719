#pragma once
// Controller instructions the system decides on its own (the standby path,
// the EFB live link, transit runs): an `Instruction` is checked against the
// aircraft, the controller and the pilot's own navigation data carried by an
// `InstructionContext`, then rendered as a `ControllerResponse` or refused
// with an English sentence and a `RefusalCode`. Every function is pure: no
// state, no input or output, no lock.

#include <avrel/atc/common.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/navdata/cifp.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::atc::instruction {

// --- Field enums (the number is the value) -----------------------------------

enum class TurnSide : std::uint8_t { Left = 0, Right = 1 };
enum class TrackSense : std::uint8_t { Inbound = 0, Outbound = 1 };
enum class ArcSense : std::uint8_t { Clockwise = 0, Counterclockwise = 1 };
enum class HoldEntryKind : std::uint8_t { Direct = 0, Parallel = 1, Offset = 2 };
enum class CourseReversalKind : std::uint8_t {
  Teardrop = 0,
  BaseTurn = 1,
  Racetrack = 2,
  ProcedureTurn45 = 3,
  ProcedureTurn80 = 4,
  ProcedureTurn90 = 5
};
enum class ApproachKind : std::uint8_t {
  Ils = 0,
  Gls = 1,
  Loc = 2,
  LocBc = 3,
  Vor = 4,
  Ndb = 5,
  Tacan = 6,
  Rnav = 7,
  RnpAr = 8,
  Par = 9,
  Sra = 10,
  Visual = 11,
  Contact = 12
};
enum class PrecisionCategory : std::uint8_t { CatI = 0, CatII = 1, CatIII = 2 };
enum class RnavMinimaKind : std::uint8_t { Lnav = 0, LnavVnav = 1, Lpv = 2 };
enum class DepartureKind : std::uint8_t { Sid = 0, Omnidirectional = 1, Vectors = 2 };
enum class ReportKind : std::uint8_t {
  Dme = 0,
  OverheadNavaid = 1,
  FieldInSight = 2,
  Downwind = 3,
  Base = 4,
  Final = 5,
  OverheadField = 6,
  Level = 7,
  Position = 8
};
enum class CircuitActionKind : std::uint8_t {
  JoinDownwind = 0,
  JoinBase = 1,
  StraightIn = 2,
  ExtendDownwind = 3,
  Orbit = 4,
  OverheadJoin = 5
};
enum class LandingClearanceKind : std::uint8_t { Land = 0, TouchAndGo = 1, LowApproach = 2, StopAndGo = 3 };

// The highest value of each enum, for decoders of outside input.
inline constexpr std::uint8_t APPROACH_KIND_MAX = 12;
// Instrument approaches a procedure database publishes (Ils .. RnpAr).
constexpr bool is_published(ApproachKind kind) noexcept { return static_cast<std::uint8_t>(kind) <= 8; }
// "ils", "gls", "loc", "locBc", "vor", "ndb", "tacan", "rnav", "rnpAr", "par", "sra", "visual", "contact".
std::string_view approach_kind_name(ApproachKind kind) noexcept;

// --- The instruction, 25 kinds in this order ---------------------------------

struct Holding {
  std::string navaid;
  std::uint16_t inbound_course_deg = 0;
  TurnSide turn = TurnSide::Right;
  std::optional<double> leg_minutes;
  std::optional<std::uint16_t> leg_nm;
  std::optional<HoldEntryKind> entry;
  std::optional<std::uint16_t> efc_hhmm;
  std::optional<std::uint32_t> altitude_ft;
};
struct CourseReversal {
  CourseReversalKind reversal = CourseReversalKind::Teardrop;
  std::string navaid;
  std::uint16_t outbound_radial_deg = 0;
  TurnSide turn = TurnSide::Right;
  std::optional<double> leg_minutes;
  std::optional<std::uint32_t> altitude_ft;
};
struct Radial {
  std::string navaid;
  std::uint16_t radial_deg = 0;
  TrackSense along = TrackSense::Inbound;
  std::optional<std::uint16_t> report_dme_nm;
  std::optional<std::uint16_t> intercept_heading_deg;
  std::optional<std::uint32_t> altitude_ft;
};
struct Bearing {
  std::string navaid;
  std::uint16_t bearing_deg = 0;
  TrackSense along = TrackSense::Inbound;
  std::optional<std::uint16_t> intercept_heading_deg;
  std::optional<std::uint32_t> altitude_ft;
};
struct Direct {
  std::string fix;
  std::optional<std::uint32_t> altitude_ft;
};
struct Approach {
  ApproachKind approach = ApproachKind::Ils;
  std::optional<std::string> runway;
  std::optional<PrecisionCategory> category;
  std::optional<RnavMinimaKind> minima;
  std::optional<std::string> transition;
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::uint16_t> heading_deg;
  std::optional<TurnSide> turn;
};
struct Vectors {
  ApproachKind approach = ApproachKind::Ils;
  std::optional<std::string> runway;
  std::optional<PrecisionCategory> category;
  std::optional<std::uint16_t> heading_deg;
  std::optional<TurnSide> turn;
  std::optional<std::uint32_t> altitude_ft;
};
struct Circling {
  ApproachKind approach = ApproachKind::Ils;
  std::optional<std::string> runway;  // of the approach
  std::string circle_to;              // the runway to land on
  std::optional<TurnSide> side;
};
struct SideStep {
  ApproachKind approach = ApproachKind::Ils;
  std::optional<std::string> runway;
  std::string to_runway;
};
struct MissedApproach {
  bool published = false;
  std::optional<std::uint16_t> heading_deg;
  std::optional<TurnSide> turn;
  std::optional<std::uint32_t> altitude_ft;
};
struct Departure {
  DepartureKind procedure = DepartureKind::Sid;
  std::optional<std::string> name;    // SID
  std::optional<std::string> toward;  // fix or transition
  std::optional<std::string> runway;
  std::optional<std::uint32_t> altitude_ft;
  std::optional<std::string> squawk;
};
struct Arrival {
  std::optional<std::string> name;  // STAR
  std::optional<std::string> from;  // the point the arrival starts from
  std::optional<std::string> aerodrome;
  std::optional<std::string> runway;
  std::optional<std::uint32_t> altitude_ft;
};
struct Divert {
  std::string aerodrome;
  std::optional<std::uint32_t> altitude_ft;
};
struct DmeArc {
  std::string navaid;
  std::uint16_t arc_nm = 0;
  ArcSense direction = ArcSense::Clockwise;
  std::optional<std::uint16_t> join_radial_deg;
  std::optional<std::uint16_t> until_radial_deg;
  std::optional<std::uint32_t> altitude_ft;
};
struct Heading {
  std::uint16_t heading_deg = 0;
  std::optional<TurnSide> turn;
};
struct Altitude {
  std::uint32_t altitude_ft = 0;
};
struct Squawk {
  std::string code;  // as written
};
struct Contact {
  std::uint32_t frequency_khz = 0;
};
struct Report {
  ReportKind point = ReportKind::Position;
  std::optional<std::string> navaid;
  std::optional<std::uint16_t> dme_nm;
};
struct Circuit {
  CircuitActionKind action = CircuitActionKind::JoinDownwind;
  std::optional<std::string> runway;
  std::optional<TurnSide> turn;
};
struct GoAround {};
struct Landing {
  std::optional<std::string> runway;
  LandingClearanceKind landing = LandingClearanceKind::Land;
};
struct Takeoff {
  std::optional<std::string> runway;
};
struct HoldPosition {};
struct Qnh {};

using Instruction = std::variant<Holding, CourseReversal, Radial, Bearing, Direct, Approach, Vectors, Circling,
                                 SideStep, MissedApproach, Departure, Arrival, Divert, DmeArc, Heading, Altitude,
                                 Squawk, Contact, Report, Circuit, GoAround, Landing, Takeoff, HoldPosition, Qnh>;
inline constexpr std::size_t INSTRUCTION_KINDS = std::variant_size_v<Instruction>;

// The variant's type name ("Holding", "DmeArc", ...).
std::string_view kind_name(std::size_t index) noexcept;
inline std::string_view kind_name(const Instruction& instruction) noexcept { return kind_name(instruction.index()); }

// --- Refusals ---------------------------------------------------------------

enum class RefusalCode : std::uint8_t {
  Paused = 0,
  OnGround = 1,
  Airborne = 2,
  UnknownNavaid = 3,
  NoDme = 4,
  NavaidOutOfRange = 5,
  UnknownRunway = 6,
  UnknownFrequency = 7,
  NoAerodrome = 8,
  NotSupported = 9,
  Invalid = 10,
  Expired = 11,
  Busy = 12,
  Emergency = 13,
  UnknownProcedure = 14,
  UnknownFix = 15,
  UnknownAerodrome = 16,
  BelowMinima = 17
};
inline constexpr std::uint8_t REFUSAL_CODE_MAX = 17;
// The word the EFB service receives as a refused command's reason ("on_ground", ...).
std::string_view refusal_code_word(RefusalCode code) noexcept;

struct InstructionRefusal {
  std::string explanation;  // one English sentence without a final full stop
  RefusalCode code = RefusalCode::Invalid;
  friend bool operator==(const InstructionRefusal&, const InstructionRefusal&) = default;
};

template <class T>
using Checked = std::expected<T, InstructionRefusal>;

// --- The context ------------------------------------------------------------

enum class ContextNavaidKind : std::uint8_t { Vor = 0, Ndb = 1, Dme = 2 };

struct ContextNavaid {
  std::string ident;
  double latitude = 0.0;
  double longitude = 0.0;
  std::uint32_t frequency_khz = 0;  // a VOR's MHz times 1000, an NDB's kHz
  std::uint32_t range_nm = 0;       // 0 when unknown
  bool has_dme = false;
  ContextNavaidKind kind = ContextNavaidKind::Vor;
};

struct ContextStation {
  std::string name;
  std::uint32_t frequency_khz = 0;
};

struct NamedPoint {
  std::string name;
  double latitude = 0.0;
  double longitude = 0.0;
};

struct NamedAerodrome {
  std::optional<navdata::LatLon> position;
  std::string ident;  // as the pilot's scenery spells it
  std::string name;   // as it is to be spoken
  std::vector<std::string> runways;
};

struct RunwayEnd {
  std::string designator;
  double threshold_lat = 0.0;
  double threshold_lon = 0.0;
  double course_deg = 0.0;  // true, the landing direction
};

// The aerodrome the controller works near the aeroplane.
struct ControlledAerodrome {
  std::string ident;
  std::string station;  // its controlling station's name
  std::vector<std::string> runways;
  std::string runway_in_use;  // empty when none
  std::vector<RunwayEnd> runway_ends;
  std::optional<std::int32_t> transition_altitude_ft;
  std::optional<std::int32_t> transition_level_ft;
  double latitude = 0.0;  // reference point
  double longitude = 0.0;
  std::uint64_t circuit_traffic = 0;
  std::int32_t elevation_ft = 0;
  std::uint16_t wind_direction_deg = 0;
  std::uint16_t wind_speed_kt = 0;
};

struct InstructionContext {
  std::optional<double> magnetic_variation_deg;  // magnetic = true - variation; set by the caller
  std::optional<double> visibility_m;
  std::optional<double> ceiling_ft;
  std::optional<NamedAerodrome> named_aerodrome;  // the Divert's or Arrival's aerodrome
  std::string region;                             // phraseology region key
  std::string callsign;                           // the registration as the simulator reports it
  std::string station;                            // who speaks, unless a builder says otherwise
  std::optional<StationIdentity> speaker;         // the station on COM1, who gives the instruction
  std::vector<ContextNavaid> navaids;             // those with the ident the instruction names
  std::vector<ContextStation> stations;           // near the aeroplane (Contact)
  std::vector<navdata::cifp::CifpProcedure> procedures;  // of the worked aerodrome
  std::vector<NamedPoint> points;                         // those with the Direct's name
  std::optional<ControlledAerodrome> aerodrome;
  double latitude = 0.0;
  double longitude = 0.0;
  double aircraft_altitude_ft = 0.0;
  std::optional<std::uint16_t> qnh_hpa;
  Language language = Language::English;
  bool on_ground = false;
};

// --- What a successful check gives --------------------------------------------

// The navigation element the aircraft is sent to fly.
struct InstructedTrack {
  std::string ident;      // as the pilot's data stores it
  std::string_view kind;  // "holding", "courseReversal", "radial", "bearing", "direct", "dmeArc"
  std::optional<std::uint16_t> course_deg;
  std::optional<std::uint16_t> arc_nm;
  std::optional<std::uint16_t> report_dme_nm;
  friend bool operator==(const InstructedTrack&, const InstructedTrack&) = default;
};

// The talk-down plan of a precision (PAR) or surveillance (SRA) radar approach.
struct RadarApproachPlan {
  std::string runway;
  std::string callsign_words;
  std::string station;
  double threshold_lat = 0.0;
  double threshold_lon = 0.0;
  double course_deg = 0.0;  // landing direction, true
  double elevation_ft = 0.0;
  double terminate_nm = 0.5;
  bool glide_path = true;
  Language language = Language::English;
  friend bool operator==(const RadarApproachPlan&, const RadarApproachPlan&) = default;
};

struct RenderedInstruction {
  ControllerResponse response;
  std::optional<InstructedTrack> track;
  std::optional<RadarApproachPlan> radar_approach;
};

// Checks the instruction fits the aircraft (air or ground, a callsign), then
// renders it with the builder of its kind.
Checked<RenderedInstruction> check_and_render(const Instruction& instruction, const InstructionContext& context);

// --- The radar talk-down --------------------------------------------------------

struct RadarAdvisory {
  enum class Kind : std::uint8_t { Nothing, Advisory, Completed, Ended } kind = Kind::Nothing;
  std::optional<ControllerResponse> response;  // Advisory and Completed
  std::uint32_t distance_mark = 0;             // Advisory: tenths of a NM (80 .. 10)
};

// What to say next on a radar approach. `started` is true once an Advisory
// was given; `last_mark` is that advisory's distance mark.
RadarAdvisory radar_approach_advisory(const RadarApproachPlan& plan, double latitude, double longitude,
                                      double altitude_ft, bool on_ground, bool started, std::uint32_t last_mark);

// --- Shared steps ---------------------------------------------------------------

enum class NavaidRequirement : std::uint8_t { Radials = 0, FlyOver = 1, Dme = 2 };

// The altitude-instruction follow-on clause with its expected read-back.
struct AltitudeClause {
  FollowOnClause clause;
  TextMap readback;
};

// Text without Unicode white space at either end.
std::string_view trim_white(std::string_view text) noexcept;
// Trimmed (Unicode white space) with ASCII letters upper-cased.
std::string normalise_ident(std::string_view text);

// Great-circle distance in NM on the system's sphere.
double distance_nm(double lat1, double lon1, double lat2, double lon2) noexcept;

Checked<const ContextNavaid*> find_navaid(const InstructionContext& context, std::string_view ident,
                                          NavaidRequirement requirement);
TextMap navaid_slots(const ContextNavaid& navaid, Language language);
Checked<std::string> resolve_runway(const ControlledAerodrome& aerodrome, std::optional<std::string_view> runway);
// `runway` against the context's aerodrome; none worked is "no_aerodrome".
ControllerResponse assemble_response(const InstructionContext& context, std::string_view template_id,
                                     std::string station, TextMap slots, TextMap readback,
                                     std::optional<FollowOnClause> follow_on);

TextMap callsign_slots(const InstructionContext& context);
std::string heading_text(std::uint16_t degrees);
std::string heading_words(std::uint16_t degrees, Language language);
void heading_and_turn_slots(TextMap& slots, std::uint16_t degrees, std::optional<TurnSide> turn, Language language);
Checked<void> outbound_time_slots(double minutes, TextMap& slots, Language language);
void approach_kind_slots(TextMap& slots, ApproachKind kind, std::optional<PrecisionCategory> category,
                         Language language);
Checked<common::LevelSlots> altitude_slots(const InstructionContext& context, std::uint32_t altitude_ft);
Checked<AltitudeClause> altitude_clause(const InstructionContext& context, std::uint32_t altitude_ft);
Checked<std::string> altitude_words(const InstructionContext& context, std::uint32_t altitude_ft);

std::string normalise_runway(std::string_view designator);
bool same_runway(std::string_view a, std::string_view b);
std::pair<std::string, std::string> split_runway(std::string_view designator);

Checked<const ControlledAerodrome*> approach_range_check(const InstructionContext& context);
Checked<const navdata::cifp::CifpProcedure*> find_published_approach(const InstructionContext& context,
                                                                     ApproachKind kind, std::string_view runway);
Checked<const navdata::cifp::CifpProcedure*> find_sid_or_star(const InstructionContext& context,
                                                              navdata::cifp::ProcedureKind kind,
                                                              std::optional<std::string_view> name,
                                                              std::optional<std::string_view> runway,
                                                              std::optional<std::string_view> fix);
// (upper-cased name, spoken name) of the procedure's transition so named;
// runway transitions ("RW...") never match.
std::optional<std::pair<std::string, std::string>> named_transition(const navdata::cifp::CifpProcedure& procedure,
                                                                    std::optional<std::string_view> name,
                                                                    Language language);
// The navaid ident the instruction names, as it carries it: at most one.
std::vector<std::string> named_navaid(const Instruction& instruction);

// Whether the context's builder gathers the worked aerodrome's procedures
// for this instruction (the kinds whose builders look procedures up).
bool needs_procedures(const Instruction& instruction) noexcept;

}  // namespace avrel::atc::instruction
