#pragma once
// Building the session snapshot from the flight's session record and the
// session's context, and writing it for the queue and the upload.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/efb/session_snapshot.hpp"
#include "avrel/session/record.hpp"

namespace avrel::efb::session {

// What the snapshot takes besides the record lines.
struct SnapshotContext {
  // The `language` setting; none when the settings could not be read (the
  // session-start line's language stands in).
  std::optional<std::string> language;
  std::string region;
  std::string data_source;  // "sim", "both" or "efb"; anything else: absent
  bool efb_sync_full = false;
  std::string plugin_version;
  std::string registration;
  std::string icao_type;
  std::vector<std::string> aerodromes;  // noted during the session, in order
  std::vector<AiUsage> usage;           // the usage table's entries, in its order
  std::uint32_t airborne_minutes = 0;
  std::uint32_t takeoffs = 0;
  std::uint32_t landings = 0;
  std::vector<DebriefFinding> findings;  // the instructor's, in rank order
  std::uint32_t retries = 0;
  std::uint32_t standbys = 0;
  std::uint32_t callbacks = 0;
  SnapshotStatus status = SnapshotStatus::in_progress;
};

inline constexpr std::string_view protocol_version_text = "24";
inline constexpr std::string_view simulator_text = "X-Plane 12";
inline constexpr std::size_t snapshot_byte_limit = 200000;
inline constexpr std::size_t upload_byte_limit = 512000;

// 3 to 128 ASCII letters, digits, "-", "." and "_", the first a letter or digit.
bool is_session_id(std::string_view id) noexcept;
// "fd-" and lower-case letters, digits and "-", 4 to 43 characters.
bool is_finding_id(std::string_view id) noexcept;
// A finding the summary keeps: a finding id, and a rank text that is exactly
// "safety", "caution", "technique" or "good" (case counts).
bool is_valid_finding(std::string_view id, std::string_view rank) noexcept;
// A debrief slot's name: 1 to 24 characters, a lower-case letter first, then
// ASCII letters, digits and "_".
bool is_slot_name(std::string_view name) noexcept;

// A new snapshot; fails only for an id that is not a session id.
std::expected<SessionSnapshot, std::string> build_snapshot(std::string_view session_id,
                                                           std::span<const avrel::session::Record> records,
                                                           const SnapshotContext& context, std::uint64_t now_ms);

// The snapshot's JSON text as the queue stores it and the upload sends it.
std::string encode_snapshot(const SessionSnapshot& s);

}  // namespace avrel::efb::session
