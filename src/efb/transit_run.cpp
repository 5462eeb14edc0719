/*
 * Converts a TransitRun and its nested records between structs and JSON, and holds the operations
 * that create, extend and shrink a run. One table per record drives both directions, and each row
 * names a rule that reads the field, fills it when the key is missing, and writes it. Tables nest
 * through Rec and RecList, so a change to step_table also changes what run_table accepts. A run
 * starts in new_run, gets its session from attach_to_session, collects lines in push_line and is
 * turned into size-limited text by encode_capped. A run that arrives as JSON goes through
 * parse_run, which adds the schema and id checks.
 */
#include "avrel/efb/transit_run.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/efb/session_stats.hpp"
#include "avrel/efb/strict_rules.hpp"
#include "records_text.hpp"
#include "session_support.hpp"

namespace avrel::efb::transit_run {

namespace {

namespace detail = avrel::efb::session::detail;
using session::OptU32;
using session::U32;
using session::U64;

constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

// The sum is formed in 64 bits, so it can pass u32_max without wrapping and is then clamped: a
// counter at 4294967290 plus 10 becomes 4294967295, not 4. Both places that discard transcript
// lines count them through here.
void add_saturating(std::uint32_t& counter, std::size_t n) {
  const std::uint64_t sum = std::uint64_t{counter} + n;
  counter = sum > u32_max ? u32_max : static_cast<std::uint32_t>(sum);
}

// ---------------------------------------------------------------------------
// Field rules.

template <class E>
json::Status pick_enum(std::string_view name, E& out) {
  // A name's position in the table is the numeric value of its enumerator, so the two lists must
  // stay in the same order. The comparison is exact, including case.
  constexpr auto& names = EnumTable<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      out = static_cast<E>(i);
      return {};
    }
  }
  // An enum whose table sets falls_back takes the last name for a word it does not know, so that
  // word does not fail the record. For other enums the error carries the accepted names, and out
  // keeps the value it had.
  if constexpr (EnumTable<E>::falls_back) {
    out = static_cast<E>(names.size() - 1);
    return {};
  } else {
    return json::fail(json::unknown_variant(name, names.data(), names.size()));
  }
}

// Only the wording of the type error depends on the enum; what is accepted is decided by
// detail::enum_text and detail::enum_value in both cases.
template <class E>
constexpr std::string_view enum_expected() {
  if constexpr (std::is_same_v<E, EmergencyKind>) {
    return "string or map";
  } else {
    return "a string or a map with a single key";
  }
}

// Shows the shape the field rules share: text reads from a Reader, value from an already parsed
// json::Value, absent sets the field when its key is missing, and write emits it. Both reading
// routes end in pick_enum, so they accept the same names.
template <class E>
struct Enum {
  using type = E;
  static json::Status text(json::Reader& r, type& out) {
    return detail::enum_text(r, enum_expected<E>(), [&](std::string_view n) { return pick_enum(n, out); });
  }
  static json::Status value(const json::Value& v, type& out) {
    return detail::enum_value(v, enum_expected<E>(), [&](std::string_view n) { return pick_enum(n, out); });
  }
  // A missing key yields the enumerator with value 0, which is the first name in the table.
  static void absent(type& out) { out = E{}; }
  static void write(json::Writer& w, const type& v) { w.string(wire_text(v)); }
};

template <class Rule>
using Opt = json::Optional<Rule>;

// Texts the executor fills may hold broken UTF-8; they are written with
// U+FFFD so the report stays valid JSON (for the service and for the outbox
// file, which is read back).
struct Text : json::PlainText {
  static void write(json::Writer& w, const type& v) { w.string(text::well_formed(v)); }
};
struct OptText : json::OptText {
  static void write(json::Writer& w, const type& v) {
    if (v) {
      w.string(text::well_formed(*v));
    } else {
      w.null();
    }
  }
};

// A JSON integer within the i32 range, null meaning none.
struct OptI32 {
  using type = std::optional<std::int32_t>;
  // Shared by text and value so that both apply the same range. 2147483647 and -2147483648 are the
  // last integers accepted; 2147483648 matches no branch and ends in the invalid-value error.
  static json::Status check(const json::Number& n, type& out) {
    if (n.form == json::Number::Form::u64 && n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      out = static_cast<std::int32_t>(n.u);
      return {};
    }
    if (n.form == json::Number::Form::i64 && n.i >= std::numeric_limits<std::int32_t>::min()) {
      out = static_cast<std::int32_t>(n.i);
      return {};
    }
    // Negative zero is the one float accepted as an integer. Since n.f == 0.0 also holds for
    // positive zero, signbit has to tell them apart: 0.0 and 3.0 both go on to the type error
    // below.
    if (n.form == json::Number::Form::f64 && n.f == 0.0 && std::signbit(n.f)) {
      out = 0;
      return {};
    }
    // A float is reported as the wrong type, an integer outside the range as the wrong value.
    if (n.form == json::Number::Form::f64) return json::fail(json::invalid_type(json::Reader::describe(n), "i32"));
    return json::fail(json::invalid_value(json::Reader::describe(n), "i32"));
  }
  static json::Status text(json::Reader& r, type& out) {
    auto is_null = r.null();
    if (!is_null) return std::unexpected(is_null.error());
    if (*is_null) {
      out.reset();
      return {};
    }
    // Looking at the first character before parsing lets a string, an object or a boolean be
    // reported as a wrong type instead of as a malformed number.
    const char c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("i32"));
    const std::size_t start = r.offset();
    auto num = r.number();
    if (!num) return std::unexpected(num.error());
    // The spelling itself is compared, so "-0" becomes 0 whichever form the reader chose for the
    // parsed number.
    if (r.text().substr(start, r.offset() - start) == "-0") {
      out = 0;
      return {};
    }
    // check knows nothing of positions, so its message is combined here with the reader's offset,
    // which by now is just past the number.
    if (auto s = check(*num, out); !s) return std::unexpected(r.error_at(s.error().message, r.offset()));
    return {};
  }
  static json::Status value(const json::Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_number()) return std::unexpected(json::invalid_type_of(v, "i32"));
    return check(v.as_number(), out);
  }
  static void absent(type& out) { out.reset(); }
  static void write(json::Writer& w, const type& v) {
    if (v) {
      w.i64(*v);
    } else {
      w.null();
    }
  }
};

// The same object-only reading from text and from a value: a key the text
// gave twice fails in both.
using rules::read_object;
template <class R, std::size_t N>
json::Status object_value(const json::Value& v, const json::RecordTable<R, N>& table, R& out) {
  // The kind is settled first because the steps after it work on an object's keys. Repeated keys
  // are refused before the table stores anything, so out is still untouched when either check
  // fails.
  if (!v.is_object()) return std::unexpected(json::invalid_type_of(v, table.expected));
  if (auto s = rules::refuse_repeated_keys(v, table); !s) return s;
  return json::read_record_value(v, table, out);
}

// Turns a table into a field rule, so one record can sit inside another. Write is a separate
// argument because a record may need more than the plain table writer, as StepProgress does. A
// null value is refused; a field that may be null wraps the rule in Opt, as metrics in step_table
// does.
template <const auto& Table, auto Write>
struct Rec {
  using type = typename std::remove_cvref_t<decltype(Table)>::record_type;
  static json::Status text(json::Reader& r, type& out) { return read_object(r, Table, out); }
  static json::Status value(const json::Value& v, type& out) { return object_value(v, Table, out); }
  static void absent(type& out) { out = type{}; }
  static void write(json::Writer& w, const type& v) { Write(w, v); }
};

template <const auto& Table, auto Write>
using RecList = rules::ListOf<Rec<Table, Write>>;

// ---------------------------------------------------------------------------
// Tables.

using M = StepMetrics;
// Only durationS and samples must be present. The row order is also the numbering that
// step_metrics_field hands out (durationS is 0, samples 1, altitudeDevMaxFt 2), so a row inserted
// in the middle shifts the index of each row after it.
inline constexpr auto metrics_table = json::record<StepMetrics>(
    "struct StepMetrics", json::required_field<&M::duration_s, U32>("durationS"),
    json::required_field<&M::samples, U32>("samples"),
    json::field<&M::altitude_dev_max_ft, OptU32>("altitudeDevMaxFt"),
    json::field<&M::altitude_dev_mean_ft, OptU32>("altitudeDevMeanFt"),
    json::field<&M::heading_dev_max_deg, OptU32>("headingDevMaxDeg"),
    json::field<&M::speed_dev_max_kt, OptU32>("speedDevMaxKt"), json::field<&M::bank_max_deg, OptU32>("bankMaxDeg"),
    json::field<&M::bank_mean_deg, OptU32>("bankMeanDeg"),
    json::field<&M::rollout_heading_deg, OptU32>("rolloutHeadingDeg"),
    json::field<&M::lowest_altitude_ft, OptI32>("lowestAltitudeFt"),
    json::field<&M::readback_correct, json::OptBool>("readbackCorrect"),
    json::field<&M::hold_laps, OptU32>("holdLaps"), json::field<&M::report_delay_s, OptU32>("reportDelayS"),
    json::field<&M::landed, json::OptBool>("landed"),
    json::field<&M::speed_below_target_max_kt, OptU32>("speedBelowTargetMaxKt"),
    json::field<&M::speed_above_target_max_kt, OptU32>("speedAboveTargetMaxKt"),
    json::field<&M::course_dev_max_dots, json::OptNumber>("courseDevMaxDots"),
    json::field<&M::course_dev_mean_dots, json::OptNumber>("courseDevMeanDots"),
    json::field<&M::glideslope_dev_max_dots, json::OptNumber>("glideslopeDevMaxDots"),
    json::field<&M::arc_dev_max_nm, json::OptNumber>("arcDevMaxNm"),
    json::field<&M::bank_dev_max_deg, OptU32>("bankDevMaxDeg"),
    json::field<&M::slip_max_deg, json::OptNumber>("slipMaxDeg"),
    json::field<&M::stall_warning, json::OptBool>("stallWarning"),
    json::field<&M::recovered, json::OptBool>("recovered"),
    json::field<&M::touchdown_distance_ft, OptI32>("touchdownDistanceFt"),
    json::field<&M::touchdown_centreline_ft, OptU32>("touchdownCentrelineFt"),
    json::field<&M::touchdown_vs_fpm, OptI32>("touchdownVsFpm"),
    json::field<&M::hold_arrival_heading_deg, OptU32>("holdArrivalHeadingDeg"),
    json::field<&M::hold_entry_flown, Opt<Enum<HoldEntry>>>("holdEntryFlown"),
    json::field<&M::hold_outbound_min_s, OptU32>("holdOutboundMinS"),
    json::field<&M::hold_outbound_max_s, OptU32>("holdOutboundMaxS"),
    json::field<&M::hold_inbound_min_s, OptU32>("holdInboundMinS"),
    json::field<&M::hold_inbound_max_s, OptU32>("holdInboundMaxS"),
    json::field<&M::hold_speed_max_kt, OptU32>("holdSpeedMaxKt"));
// Stops the build when a row is added or removed above without the same change to
// step_metrics_field_count.
static_assert(metrics_table.size == step_metrics_field_count);

void write_metrics_w(json::Writer& w, const StepMetrics& m) { json::write_record(w, metrics_table, m); }
// A named constant that can stand as the Write argument of Rec, so nested metrics are written by
// the same function as metrics on their own. The other records that run_table nests have a pointer
// like this too.
inline constexpr void (*write_metrics_fn)(json::Writer&, const StepMetrics&) = &write_metrics_w;

using SP = StepProgress;
inline constexpr auto step_table = json::record<StepProgress>(
    "struct StepProgress", json::required_field<&SP::step_id, Text>("stepId"),
    json::required_field<&SP::status, Enum<StepStatus>>("status"),
    json::field<&SP::issued_at, OptText>("issuedAt"), json::field<&SP::completed_at, OptText>("completedAt"),
    json::field<&SP::completed_by, Opt<Enum<CompletedBy>>>("completedBy"),
    json::field<&SP::said, OptText>("said"), json::field<&SP::refusal, OptText>("refusal"),
    json::field<&SP::detail, OptText>("detail"),
    json::field<&SP::metrics, Opt<Rec<metrics_table, write_metrics_fn>>>("metrics"),
    json::field<&SP::step_rev, OptU32>("stepRev"));

// stepRev is row 9 of step_table, counting stepId as 0, and its key is left out when it has no
// value. Other empty fields, such as said, are written as null. If a row is added or removed
// before stepRev, the 9 must move with it, or a different key disappears from the output.
void write_step_w(json::Writer& w, const StepProgress& s) {
  detail::write_omitting(w, step_table, s,
                         [](std::size_t i, const StepProgress& rec) { return i == 9 && !rec.step_rev; });
}
inline constexpr void (*write_step_fn)(json::Writer&, const StepProgress&) = &write_step_w;

using Intr = Interrupt;
inline constexpr auto interrupt_table = json::record<Interrupt>(
    "struct Interrupt", json::required_field<&Intr::at, Text>("at"),
    json::required_field<&Intr::kind, Enum<InterruptKind>>("kind"), json::field<&Intr::step_id, OptText>("stepId"),
    json::field<&Intr::emergency, Opt<Enum<EmergencyKind>>>("emergency"), json::field<&Intr::engine, OptU32>("engine"),
    json::field<&Intr::responded_at, OptText>("respondedAt"), json::field<&Intr::restored_at, OptText>("restoredAt"),
    json::field<&Intr::outcome, Opt<Enum<InterruptOutcome>>>("outcome"));

void write_interrupt_w(json::Writer& w, const Interrupt& i) { json::write_record(w, interrupt_table, i); }
inline constexpr void (*write_interrupt_fn)(json::Writer&, const Interrupt&) = &write_interrupt_w;

// Neither key is required, so an empty object reads as an aircraft with both fields unset.
inline constexpr auto aircraft_table = json::record<RunAircraft>(
    "struct RunAircraft", json::field<&RunAircraft::registration, OptText>("registration"),
    json::field<&RunAircraft::icao_type, OptText>("icaoType"));
void write_aircraft_w(json::Writer& w, const RunAircraft& a) { json::write_record(w, aircraft_table, a); }
inline constexpr void (*write_aircraft_fn)(json::Writer&, const RunAircraft&) = &write_aircraft_w;

inline constexpr auto line_table = json::record<RunLine>(
    "struct RunLine", json::required_field<&RunLine::at, Text>("at"),
    json::required_field<&RunLine::who, Enum<LineSpeaker>>("who"),
    json::field<&RunLine::station, OptText>("station"),
    json::required_field<&RunLine::text, Text>("text"),
    json::field<&RunLine::step_id, OptText>("stepId"));
void write_line_w(json::Writer& w, const RunLine& l) { json::write_record(w, line_table, l); }
inline constexpr void (*write_line_fn)(json::Writer&, const RunLine&) = &write_line_w;

using TR = TransitRun;
// schema is read here as a plain number; parse_run is what insists on 1. A missing aircraft key
// gives an empty RunAircraft, while a parsed value with aircraft set to null is refused, because
// Rec accepts objects only.
inline constexpr auto run_table = json::record<TransitRun>(
    "struct TransitRun", json::required_field<&TR::id, Text>("id"),
    json::required_field<&TR::schema, U32>("schema"), json::required_field<&TR::source, Text>("source"),
    json::required_field<&TR::plan_id, Text>("planId"),
    json::field<&TR::plan_updated_at, OptText>("planUpdatedAt"),
    json::field<&TR::plan_name, OptText>("planName"), json::field<&TR::session_id, OptText>("sessionId"),
    json::required_field<&TR::status, Enum<RunStatus>>("status"),
    json::field<&TR::abort_reason, Opt<Enum<AbortReason>>>("abortReason"),
    json::required_field<&TR::started_at, Text>("startedAt"),
    json::field<&TR::ended_at, OptText>("endedAt"),
    json::field<&TR::plugin_version, OptText>("pluginVersion"),
    json::field<&TR::language, OptText>("language"),
    json::field<&TR::aircraft, Rec<aircraft_table, write_aircraft_fn>>("aircraft"),
    json::required_field<&TR::current_step_index, U64>("currentStepIndex"),
    json::field<&TR::steps, RecList<step_table, write_step_fn>>("steps"),
    json::field<&TR::interrupts, RecList<interrupt_table, write_interrupt_fn>>("interrupts"),
    json::field<&TR::transcript, RecList<line_table, write_line_fn>>("transcript"),
    json::field<&TR::transcript_dropped, U32>("transcriptDropped"));

void write_run_w(json::Writer& w, const TransitRun& r) { json::write_record(w, run_table, r); }

// The record is handed out only after the whole read succeeded, so a caller does not see a
// half-filled one.
template <class R, std::size_t N>
json::Result<R> from_value(const json::Value& v, const json::RecordTable<R, N>& table) {
  R out{};
  if (auto s = object_value(v, table, out); !s) return std::unexpected(s.error());
  return out;
}
// Text is added to the end of out without clearing it, so successive calls concatenate. A caller
// that reuses a buffer must clear it first, as encode_capped does.
template <class Write, class T>
void append_with(Write write, const T& rec, std::string& out) {
  json::Writer w;
  write(w, rec);
  out += w.text();
}

// An unknown word is an error unless the enum's table falls back; then the last name comes back as
// a success.
template <class E>
json::Result<E> index_of(std::string_view text) {
  E out{};
  if (auto s = pick_enum(text, out); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace

// The key is the JSON name, not the member name: "holdLaps" gives 11, "hold_laps" gives nullopt.
// The table reports a miss by returning its own size, which must not leak out as an index.
std::optional<std::size_t> step_metrics_field(std::string_view key) noexcept {
  const std::size_t i = metrics_table.index_of(key);
  if (i == metrics_table.size) return std::nullopt;
  return i;
}

// The read functions take JSON text and the from_value functions a parsed value, but each pair
// uses one table and so the same fields. They check shape only; a wrong schema number or an
// unexpected id passes here.
json::Result<TransitRun> read_run(std::string_view text) { return rules::object_from_text(text, run_table); }
json::Result<TransitRun> run_from_value(const json::Value& v) { return from_value(v, run_table); }
json::Result<RunAircraft> read_run_aircraft(std::string_view text) {
  return rules::object_from_text(text, aircraft_table);
}
json::Result<RunAircraft> run_aircraft_from_value(const json::Value& v) { return from_value(v, aircraft_table); }
json::Result<RunLine> read_run_line(std::string_view text) { return rules::object_from_text(text, line_table); }
json::Result<RunLine> run_line_from_value(const json::Value& v) { return from_value(v, line_table); }
json::Result<StepProgress> read_step_progress(std::string_view text) {
  return rules::object_from_text(text, step_table);
}
json::Result<StepProgress> step_progress_from_value(const json::Value& v) { return from_value(v, step_table); }
json::Result<Interrupt> read_interrupt(std::string_view text) { return rules::object_from_text(text, interrupt_table); }
json::Result<Interrupt> interrupt_from_value(const json::Value& v) { return from_value(v, interrupt_table); }
json::Result<StepMetrics> read_step_metrics(std::string_view text) {
  return rules::object_from_text(text, metrics_table);
}
json::Result<StepMetrics> step_metrics_from_value(const json::Value& v) { return from_value(v, metrics_table); }
// Reads from a reader the caller already holds, so metrics can be taken from within a larger text.
json::Status read_step_metrics(json::Reader& r, StepMetrics& out) { return read_object(r, metrics_table, out); }

void write_run(const TransitRun& run, std::string& out) { append_with(write_run_w, run, out); }
void write_run_aircraft(const RunAircraft& a, std::string& out) { append_with(write_aircraft_w, a, out); }
void write_run_line(const RunLine& l, std::string& out) { append_with(write_line_w, l, out); }
void write_step_progress(const StepProgress& s, std::string& out) { append_with(write_step_w, s, out); }
void write_interrupt(const Interrupt& i, std::string& out) { append_with(write_interrupt_w, i, out); }
void write_step_metrics(const StepMetrics& m, std::string& out) { append_with(write_metrics_w, m, out); }
// Writes into the caller's open writer, so metrics can be nested in a larger document instead of
// being appended as separate text.
void write_step_metrics(json::Writer& w, const StepMetrics& m) { write_metrics_w(w, m); }

json::Result<RunStatus> run_status_index(std::string_view t) { return index_of<RunStatus>(t); }
json::Result<AbortReason> abort_reason_index(std::string_view t) { return index_of<AbortReason>(t); }
json::Result<LineSpeaker> line_speaker_index(std::string_view t) { return index_of<LineSpeaker>(t); }
json::Result<StepStatus> step_status_index(std::string_view t) { return index_of<StepStatus>(t); }
json::Result<CompletedBy> completed_by_index(std::string_view t) { return index_of<CompletedBy>(t); }
json::Result<InterruptKind> interrupt_kind_index(std::string_view t) { return index_of<InterruptKind>(t); }
json::Result<InterruptOutcome> interrupt_outcome_index(std::string_view t) { return index_of<InterruptOutcome>(t); }

EmergencyKind emergency_kind_index(std::string_view text) noexcept {
  // The status of pick_enum is dropped, which works because out holds a usable kind in each case:
  // the match, the table's fallback, or the unknown set here.
  EmergencyKind out = EmergencyKind::unknown;
  (void)pick_enum(text, out);
  return out;
}
json::Result<EmergencyKind> read_emergency_kind(std::string_view text) {
  return detail::read_whole<EmergencyKind>(text, [](json::Reader& r, EmergencyKind& out) {
    return Enum<EmergencyKind>::text(r, out);
  });
}
// Unlike emergency_kind_index this can fail, since the value may not be of a kind that can name an
// enum at all.
json::Result<EmergencyKind> emergency_kind_from_value(const json::Value& v) {
  EmergencyKind out = EmergencyKind::unknown;
  if (auto s = Enum<EmergencyKind>::value(v, out); !s) return std::unexpected(s.error());
  return out;
}
void write_emergency_kind(EmergencyKind k, std::string& out) {
  json::Writer w;
  w.string(wire_text(k));
  out += w.text();
}
// This test and the next compare the numeric value, so they depend on the order of the
// EmergencyKind enumerators: 0 to 4 pass both, 5 to 14 pass only awaits_declaration, 15 and up
// pass neither. Inserting an enumerator in the middle means revisiting both limits.
bool is_engine_kind(EmergencyKind k) noexcept { return static_cast<std::uint8_t>(k) <= 4; }
bool awaits_declaration(EmergencyKind k) noexcept { return static_cast<std::uint8_t>(k) <= 14; }

// Creates one progress entry per plan step, in plan order; an id that occurs twice gets two
// entries. The session id, plugin version and language are not set here but by attach_to_session.
TransitRun new_run(std::string id, const PlanFacts& plan, std::string started_at) {
  TransitRun run;
  run.id = std::move(id);
  // parse_run refuses a run with any other number, so the two places must change together.
  run.schema = 1;
  run.source = std::string(run_source);
  run.plan_id = plan.plan_id;
  run.plan_updated_at = plan.plan_updated_at;
  run.plan_name = plan.plan_name;
  run.status = RunStatus::in_progress;
  run.started_at = std::move(started_at);
  run.aircraft = RunAircraft{plan.registration, plan.icao_type};
  run.steps.reserve(plan.step_ids.size());
  for (const auto& step : plan.step_ids) {
    StepProgress p;
    p.step_id = step;
    run.steps.push_back(std::move(p));
  }
  return run;
}

// Can be called again for a later session, as each of the three fields is overwritten. Only the
// exact codes "en" and "es" are kept; anything else, such as "en-US", clears a language stored
// earlier.
void attach_to_session(TransitRun& run, std::string session_id, std::string plugin_version,
                       std::string_view language) {
  run.session_id = std::move(session_id);
  run.plugin_version = std::move(plugin_version);
  if (language == "en" || language == "es") {
    run.language = std::string(language);
  } else {
    run.language.reset();
  }
}

// The plan is compared before the status, so a finished run of a different plan is reported as
// another_plan, not as ended.
RemoteVerdict judge_remote_run(const TransitRun& run, std::string_view armed_plan_id) noexcept {
  if (run.plan_id != armed_plan_id) return RemoteVerdict::another_plan;
  if (run.status != RunStatus::in_progress) return RemoteVerdict::ended_on_the_efb;
  return RemoteVerdict::resume;
}

void push_line(TransitRun& run, RunLine line) {
  // A line is never empty: one that trims to nothing changes nothing.
  auto clipped = text::clipped(line.text, transcript_text_limit);
  // Returning here leaves both the transcript and the dropped counter as they were.
  if (!clipped) return;
  line.text = std::move(*clipped);
  run.transcript.push_back(std::move(line));
  if (run.transcript.size() > transcript_line_limit) {
    // Usually 1, but it can be more when the run was loaded with a transcript already over the
    // limit: with 3 lines too many, the 3 oldest are erased and transcript_dropped grows by 3.
    const std::size_t excess = run.transcript.size() - transcript_line_limit;
    run.transcript.erase(run.transcript.begin(), run.transcript.begin() + static_cast<std::ptrdiff_t>(excess));
    add_saturating(run.transcript_dropped, excess);
  }
}

// Shortens only the transcript, oldest lines first. Once that is empty the text is returned even
// if it is still longer than limit, so a caller with a hard limit has to check the size of the
// result.
std::string encode_capped(const TransitRun& run, std::size_t limit) {
  std::string text;
  write_run(run, text);
  if (text.size() <= limit || run.transcript.empty()) return text;
  // Lines are removed from a copy, made only when the first text is too long, so the caller's run
  // keeps its full transcript.
  TransitRun copy = run;
  while (text.size() > limit && !copy.transcript.empty()) {
    const std::size_t n = copy.transcript.size();
    // A tenth of the remaining lines, rounded up: 25 lines lose 3, then 22 lose 3, then 19 lose 2.
    // Rounding up makes a single line count as 1, without which the loop would never end for fewer
    // than 10 lines.
    const std::size_t drop = (n + 9) / 10;
    copy.transcript.erase(copy.transcript.begin(), copy.transcript.begin() + static_cast<std::ptrdiff_t>(drop));
    // Counted before the text is written again, so the output states how many lines it lacks.
    add_saturating(copy.transcript_dropped, drop);
    text.clear();
    write_run(copy, text);
  }
  return text;
}

// Reads the shape first, then checks the schema, then the id, so the message names the first of
// these that failed.
std::expected<TransitRun, std::string> parse_run(const json::Value& data, std::string_view requested_id) {
  auto run = run_from_value(data);
  if (!run) {
    std::string text = run.error().message;
    // An error may come without a position, so line and column are added only when present.
    if (run.error().place) {
      text += fmt::format(" at line {} column {}", run.error().place->line, run.error().place->column);
    }
    return std::unexpected(std::move(text));
  }
  if (run->schema != 1) return std::unexpected(fmt::format("run schema {} is not 1", run->schema));
  // A service that answers with another run must not have it resumed (and
  // later reported) under the id that was asked for.
  if (run->id != requested_id) return std::unexpected(fmt::format("run id {} is not {}", run->id, requested_id));
  // Dereferencing a named result gives an lvalue, so without the move the whole run would be
  // copied.
  return std::move(*run);
}

// Accepts 3 to 128 characters from ASCII letters, digits, dot, underscore and hyphen, starting
// with a letter or digit: "a.1" passes, "ab" is too short and "-ab" starts wrongly.
bool is_record_id(std::string_view id) noexcept {
  if (id.size() < 3 || id.size() > 128) return false;
  // Explicit ranges keep the result independent of the locale, which std::isalnum would not.
  const auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (!alnum(id.front())) return false;
  for (const char c : id) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace avrel::efb::transit_run
