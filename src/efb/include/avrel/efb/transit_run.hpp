#pragma once
// The report of one transit run (a training plan flown step by step) as the
// core sends it to the Orvane EFB and keeps it in its outbox: `TransitRun`
// with its aircraft, transcript lines, step progress, interrupts and step
// metrics. Read from JSON text (the outbox files) and from a parsed value (a
// run fetched back); both readers give the same result for the same JSON:
// objects only, a key given twice refused.

#include <array>
#include <cstddef>
#include <expected>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/efb/command_enums.hpp"

namespace avrel::efb {

enum class RunStatus : std::uint8_t { in_progress, completed, aborted };
enum class AbortReason : std::uint8_t { pilot, efb, emergency, simulator, plan_invalid };
enum class LineSpeaker : std::uint8_t { pilot, atc, instructor, efb };
enum class StepStatus : std::uint8_t { pending, active, done, skipped, refused, abandoned };
enum class CompletedBy : std::uint8_t { readback, report, auto_, efb, pilot };
enum class InterruptKind : std::uint8_t { positionRequest, emergency };
enum class InterruptOutcome : std::uint8_t { answered, unanswered, declared, notDeclared, restored };

template <>
struct EnumTable<RunStatus> {
  static constexpr auto names = std::to_array<std::string_view>({"in_progress", "completed", "aborted"});
  static constexpr bool falls_back = false;
};
template <>
struct EnumTable<AbortReason> {
  static constexpr auto names =
      std::to_array<std::string_view>({"pilot", "efb", "emergency", "simulator", "plan_invalid"});
  static constexpr bool falls_back = false;
};
template <>
struct EnumTable<LineSpeaker> {
  static constexpr auto names = std::to_array<std::string_view>({"pilot", "atc", "instructor", "efb"});
  static constexpr bool falls_back = false;
};
template <>
struct EnumTable<StepStatus> {
  static constexpr auto names =
      std::to_array<std::string_view>({"pending", "active", "done", "skipped", "refused", "abandoned"});
  static constexpr bool falls_back = false;
};
template <>
struct EnumTable<CompletedBy> {
  static constexpr auto names = std::to_array<std::string_view>({"readback", "report", "auto", "efb", "pilot"});
  static constexpr bool falls_back = false;
};
template <>
struct EnumTable<InterruptKind> {
  static constexpr auto names = std::to_array<std::string_view>({"positionRequest", "emergency"});
  static constexpr bool falls_back = false;
};
template <>
struct EnumTable<InterruptOutcome> {
  static constexpr auto names =
      std::to_array<std::string_view>({"answered", "unanswered", "declared", "notDeclared", "restored"});
  static constexpr bool falls_back = false;
};

namespace transit_run {

namespace json = avrel::common::json;

// ---------------------------------------------------------------------------
// Step metrics: two required counts and 32 optional measurements.

struct StepMetrics {
  std::uint32_t duration_s = 0;
  std::uint32_t samples = 0;
  std::optional<std::uint32_t> altitude_dev_max_ft;
  std::optional<std::uint32_t> altitude_dev_mean_ft;
  std::optional<std::uint32_t> heading_dev_max_deg;
  std::optional<std::uint32_t> speed_dev_max_kt;
  std::optional<std::uint32_t> bank_max_deg;
  std::optional<std::uint32_t> bank_mean_deg;
  std::optional<std::uint32_t> rollout_heading_deg;
  std::optional<std::int32_t> lowest_altitude_ft;
  std::optional<bool> readback_correct;
  std::optional<std::uint32_t> hold_laps;
  std::optional<std::uint32_t> report_delay_s;
  std::optional<bool> landed;
  std::optional<std::uint32_t> speed_below_target_max_kt;
  std::optional<std::uint32_t> speed_above_target_max_kt;
  std::optional<double> course_dev_max_dots;
  std::optional<double> course_dev_mean_dots;
  std::optional<double> glideslope_dev_max_dots;
  std::optional<double> arc_dev_max_nm;
  std::optional<std::uint32_t> bank_dev_max_deg;
  std::optional<double> slip_max_deg;
  std::optional<bool> stall_warning;
  std::optional<bool> recovered;
  std::optional<std::int32_t> touchdown_distance_ft;
  std::optional<std::uint32_t> touchdown_centreline_ft;
  std::optional<std::int32_t> touchdown_vs_fpm;
  std::optional<std::uint32_t> hold_arrival_heading_deg;
  std::optional<HoldEntry> hold_entry_flown;
  std::optional<std::uint32_t> hold_outbound_min_s;
  std::optional<std::uint32_t> hold_outbound_max_s;
  std::optional<std::uint32_t> hold_inbound_min_s;
  std::optional<std::uint32_t> hold_inbound_max_s;
  std::optional<std::uint32_t> hold_speed_max_kt;
  bool operator==(const StepMetrics&) const = default;
};

inline constexpr std::size_t step_metrics_field_count = 34;
// The field number 0 to 33 of a key (exact comparison); none for any other.
std::optional<std::size_t> step_metrics_field(std::string_view key) noexcept;

// ---------------------------------------------------------------------------
// Step progress and interrupts.

struct StepProgress {
  std::string step_id;
  StepStatus status = StepStatus::pending;
  std::optional<std::string> issued_at;
  std::optional<std::string> completed_at;
  std::optional<CompletedBy> completed_by;
  std::optional<std::string> said;
  std::optional<std::string> refusal;
  std::optional<std::string> detail;
  std::optional<StepMetrics> metrics;
  std::optional<std::uint32_t> step_rev;  // left out of the JSON when none
  bool operator==(const StepProgress&) const = default;
};

struct Interrupt {
  std::string at;
  InterruptKind kind = InterruptKind::positionRequest;
  std::optional<std::string> step_id;
  std::optional<EmergencyKind> emergency;
  std::optional<std::uint32_t> engine;
  std::optional<std::string> responded_at;
  std::optional<std::string> restored_at;
  std::optional<InterruptOutcome> outcome;
  bool operator==(const Interrupt&) const = default;
};

// ---------------------------------------------------------------------------
// The run.

struct RunAircraft {
  std::optional<std::string> registration;
  std::optional<std::string> icao_type;
  bool operator==(const RunAircraft&) const = default;
};

struct RunLine {
  std::string at;
  LineSpeaker who = LineSpeaker::pilot;
  std::optional<std::string> station;
  std::string text;
  std::optional<std::string> step_id;
  bool operator==(const RunLine&) const = default;
};

struct TransitRun {
  std::string id;
  std::uint32_t schema = 1;
  std::string source;
  std::string plan_id;
  std::optional<std::string> plan_updated_at;
  std::optional<std::string> plan_name;
  std::optional<std::string> session_id;
  RunStatus status = RunStatus::in_progress;
  std::optional<AbortReason> abort_reason;
  std::string started_at;
  std::optional<std::string> ended_at;
  std::optional<std::string> plugin_version;
  std::optional<std::string> language;
  RunAircraft aircraft;
  std::uint64_t current_step_index = 0;
  std::vector<StepProgress> steps;
  std::vector<Interrupt> interrupts;
  std::vector<RunLine> transcript;
  std::uint32_t transcript_dropped = 0;
  bool operator==(const TransitRun&) const = default;
};

// ---------------------------------------------------------------------------
// Readers: from a whole text (white space around the value only), from a
// reader standing before the value, and from a parsed value.

json::Result<TransitRun> read_run(std::string_view text);
json::Result<TransitRun> run_from_value(const json::Value& v);
json::Result<RunAircraft> read_run_aircraft(std::string_view text);
json::Result<RunAircraft> run_aircraft_from_value(const json::Value& v);
json::Result<RunLine> read_run_line(std::string_view text);
json::Result<RunLine> run_line_from_value(const json::Value& v);
json::Result<StepProgress> read_step_progress(std::string_view text);
json::Result<StepProgress> step_progress_from_value(const json::Value& v);
json::Result<Interrupt> read_interrupt(std::string_view text);
json::Result<Interrupt> interrupt_from_value(const json::Value& v);
json::Result<StepMetrics> read_step_metrics(std::string_view text);
json::Result<StepMetrics> step_metrics_from_value(const json::Value& v);
json::Status read_step_metrics(json::Reader& r, StepMetrics& out);

// Writers: compact JSON appended to `out`.
void write_run(const TransitRun& run, std::string& out);
void write_run_aircraft(const RunAircraft& a, std::string& out);
void write_run_line(const RunLine& l, std::string& out);
void write_step_progress(const StepProgress& s, std::string& out);
void write_interrupt(const Interrupt& i, std::string& out);
void write_step_metrics(const StepMetrics& m, std::string& out);
void write_step_metrics(json::Writer& w, const StepMetrics& m);

// Enumerations: the text of a value, and the value of a text (the JSON
// reader's unknown-variant failure listing the texts in declared order).
json::Result<RunStatus> run_status_index(std::string_view text);
json::Result<AbortReason> abort_reason_index(std::string_view text);
json::Result<LineSpeaker> line_speaker_index(std::string_view text);
json::Result<StepStatus> step_status_index(std::string_view text);
json::Result<CompletedBy> completed_by_index(std::string_view text);
json::Result<InterruptKind> interrupt_kind_index(std::string_view text);
json::Result<InterruptOutcome> interrupt_outcome_index(std::string_view text);

// Emergency kinds: any unlisted text is `unknown`; only a value of the wrong
// kind or a malformed one-key object fails.
EmergencyKind emergency_kind_index(std::string_view text) noexcept;
json::Result<EmergencyKind> read_emergency_kind(std::string_view text);
json::Result<EmergencyKind> emergency_kind_from_value(const json::Value& v);
void write_emergency_kind(EmergencyKind k, std::string& out);
// Whether the kind names an engine (an interrupt may then carry its number)
// and whether it awaits the pilot's declaration.
bool is_engine_kind(EmergencyKind k) noexcept;
bool awaits_declaration(EmergencyKind k) noexcept;

// ---------------------------------------------------------------------------
// Services on whole runs.

inline constexpr std::size_t transcript_line_limit = 600;
inline constexpr std::size_t transcript_text_limit = 300;
inline constexpr std::size_t sent_run_limit = 250000;
inline constexpr std::string_view run_source = "avrelatc-plugin";

// What a new run takes from its validated plan.
struct PlanFacts {
  std::string plan_id;
  std::optional<std::string> plan_updated_at;
  std::string plan_name;
  std::optional<std::string> registration;
  std::optional<std::string> icao_type;
  std::vector<std::string> step_ids;  // in plan order
};

// A run that starts now: status in_progress, one pending step per plan step.
TransitRun new_run(std::string id, const PlanFacts& plan, std::string started_at);

// Ties a created or resumed run to the session flying it: its id, the
// program's version, and the language when it is "en" or "es".
void attach_to_session(TransitRun& run, std::string session_id, std::string plugin_version,
                       std::string_view language);

// Whether a run fetched back is resumed for the armed plan.
enum class RemoteVerdict : std::uint8_t { resume, another_plan, ended_on_the_efb };
RemoteVerdict judge_remote_run(const TransitRun& run, std::string_view armed_plan_id) noexcept;

// Appends one transcript line (its text trimmed, a text over 300 characters
// cut to 299 and "…"; a text that trims to nothing adds no line); beyond 600
// lines the oldest go and are counted in `transcriptDropped`, which saturates.
void push_line(TransitRun& run, RunLine line);

// The body of the PUT: the run's text, and when that is over `limit` bytes,
// the text of a copy from which the oldest tenth of the transcript (at least
// one line) is removed pass by pass until it fits or the transcript is empty.
// The run itself is not changed.
std::string encode_capped(const TransitRun& run, std::size_t limit = sent_run_limit);

// A run fetched back from the service for `requested_id`: read, then refused
// when its schema is not 1 ("run schema N is not 1") or when it is another
// run ("run id X is not Y"). A reading failure gives the reader's message with
// " at line L column C" when it has a place.
std::expected<TransitRun, std::string> parse_run(const json::Value& data, std::string_view requested_id);

// A record id: 3 to 128 characters of A-Z, a-z, 0-9, ".", "_" and "-", the
// first a letter or digit.
bool is_record_id(std::string_view id) noexcept;

}  // namespace transit_run
}  // namespace avrel::efb
