#pragma once
// The live link's report of the flight (PUT /v1/plugin/live): the simulator
// values as the report keeps them between polls (`LiveSnapshot`), the lines of
// what was said, the acknowledgements of commands, the procedure last
// assigned, and the writer of the report's JSON with its 32000-byte cap.
// Everything here is pure: the live state and its locks live in the core.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avrel/efb/transit_run.hpp"
#include "avrel/ipc/simstate.hpp"

namespace avrel::efb::live {

inline constexpr std::size_t REPORT_BYTE_CAP = 32000;
inline constexpr std::size_t TRANSCRIPT_LINES = 20;
inline constexpr std::size_t PENDING_ACKS = 50;
inline constexpr std::size_t SAID_CHARS = 240;
inline constexpr std::size_t DETAIL_CHARS = 200;
inline constexpr std::string_view PLUGIN_VERSION = "2.41.0-beta";

// The first n - 1 characters and "…" when the text has more than n
// characters (Unicode scalar values); the text unchanged otherwise.
std::string clip_chars(std::string_view text, std::size_t n);

struct TranscriptLine {
  std::string at;
  LineSpeaker who = LineSpeaker::pilot;
  std::optional<std::string> station;
  std::string text;
  bool operator==(const TranscriptLine&) const = default;
};

enum class AckOutcome : std::uint8_t { spoken, refused, held, cancelled };
std::string_view ack_outcome_text(AckOutcome outcome) noexcept;

struct CommandAck {
  std::string command_id;
  AckOutcome outcome = AckOutcome::spoken;
  std::string at;
  std::optional<std::string> said;
  std::optional<std::string> reason;
  std::optional<std::string> detail;
  bool operator==(const CommandAck&) const = default;
};

// The texts trimmed and cut (240 characters for lines and said texts, 200 for
// details; a blank detail is left out); `at_ms` written as UTC.
TranscriptLine transcript_line(std::uint64_t at_ms, LineSpeaker who, std::optional<std::string> station,
                               std::string_view text);
CommandAck ack_spoken(std::string_view command_id, std::uint64_t at_ms, std::string_view said);
CommandAck ack_refused(std::string_view command_id, std::uint64_t at_ms, std::string_view reason,
                       std::string_view detail);
CommandAck ack_held(std::string_view command_id, std::uint64_t at_ms);
CommandAck ack_cancelled(std::string_view command_id, std::uint64_t at_ms);

// The procedure last assigned, as it was assigned.
struct LiveProcedure {
  std::string kind;
  std::string navaid;
  std::optional<std::uint16_t> radial_deg;
  std::optional<std::uint16_t> arc_nm;
  std::optional<std::uint16_t> report_dme_nm;
  bool operator==(const LiveProcedure&) const = default;
};

struct LiveTraffic {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double altitude_ft = 0.0;
  double vertical_speed_fpm = 0.0;
};
struct LiveCloud {
  double base_ft = 0.0;
  std::optional<double> tops_ft;
  double coverage = 0.0;
  std::optional<double> cloud_type;
};
struct LiveWind {
  double altitude_ft = 0.0;
  double from_deg_true = 0.0;
  double speed_kt = 0.0;
};

// What the turn rate is measured from: the last true heading and its flight time.
struct TurnRateMemory {
  std::optional<std::pair<double, double>> heading_and_time;
  bool measured = false;
  double rate_deg_s = 0.0;
};

// The latest simulator state as the report, the command intake and the radar
// approach read it: the state itself (its lists left behind) with the values
// that take more than a conversion already derived.
struct LiveSnapshot {
  ipc::SimState state;  // traffic, clouds and winds aloft emptied: see below
  bool clouds_present = false;
  std::optional<double> magnetic_variation_deg;  // wrap180(true - magnetic)
  std::optional<double> turn_rate_deg_s;
  double dewpoint_c = 0.0;
  std::vector<LiveTraffic> traffic;  // within 20 NM, nearest first, at most 20
  std::vector<LiveCloud> clouds;     // the lowest 3
  std::vector<LiveWind> winds_aloft;

  bool paused() const noexcept { return state.paused; }
  bool on_ground() const noexcept { return state.aircraft.on_ground; }
  double latitude_deg() const noexcept { return state.position.latitude_deg; }
  double longitude_deg() const noexcept { return state.position.longitude_deg; }
  double altitude_ft() const noexcept;
  std::int32_t transponder_code() const noexcept { return state.radios.transponder_code; }
};

// The turn rate of this state, updating the memory (0.4 to 3 s of flight time
// between measured headings); none when it cannot be measured.
std::optional<double> measure_turn_rate(TurnRateMemory& memory, const ipc::SimState& state);
// Every conversion of one state but the turn rate, which the caller measures.
LiveSnapshot snapshot_of(const ipc::SimState& state, std::optional<double> turn_rate_deg_s);

// What the report carries beside the snapshot.
struct ReportInputs {
  std::string session_id;
  std::string language;  // the setting's text
  std::vector<TranscriptLine> transcript;
  std::vector<CommandAck> acks;
  std::optional<std::pair<std::string, std::string>> aerodrome;  // ident, runway in use
  std::optional<std::string> station;
  std::optional<LiveProcedure> procedure;
  std::uint64_t now_ms = 0;
};

struct LiveReport {
  LiveSnapshot snapshot;
  ReportInputs inputs;
};

// The report, its oldest transcript lines and then its oldest
// acknowledgements left out while its JSON is over 32000 bytes.
LiveReport build_report(LiveSnapshot snapshot, ReportInputs inputs);
// The report's compact JSON.
std::string write_live_report(const LiveReport& report);

}  // namespace avrel::efb::live
