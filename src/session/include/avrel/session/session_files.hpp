#pragma once
// One record file per session in the sessions folder, named after the
// session id; only the newest files are kept.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/session/record.hpp"

namespace avrel::session::record {

inline constexpr std::uint64_t DEFAULT_RETAIN_SESSIONS = 20;

// "<start ms, at least 13 digits>-<low 32 bits of the seed, 8 hex digits>".
std::string format_session_id(std::uint64_t start_ms, std::uint64_t seed);

// True for names this program gives its record files: a session id followed
// by ".jsonl". Only such files are ever pruned, so a folder the user points
// at keeps its other files.
bool is_session_file_name(std::string_view name) noexcept;

// The record files of a folder (entries that cannot be read, and other
// names, skipped), sorted by name; empty when the folder cannot be listed.
std::vector<std::filesystem::path> session_files(const std::filesystem::path& folder);

// Creates the folder, prunes it so that keep - 1 older files remain, and
// gives a recorder for "<id>.jsonl" there. keep 0, or a folder that cannot be
// made, gives a recorder without a file. Never fails, logs nothing.
std::shared_ptr<Recorder> open_recorder(const std::filesystem::path& folder, std::string_view id,
                                        std::uint64_t keep);

// Unsigned decimal digits with an optional leading '+', fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) noexcept;

// What start-up takes from the environment.
struct SessionSetup {
  std::uint64_t start_ms = 0;
  std::uint64_t seed = 0;
  std::string id;
  std::filesystem::path folder;
  std::uint64_t keep = DEFAULT_RETAIN_SESSIONS;
};
// AVREL_SEED (else the start time), AVREL_SESSION_DIR (else the data
// folder's "sessions"), AVREL_RETAIN_SESSIONS (else 20).
SessionSetup session_setup_from_env(std::uint64_t start_ms);

// Opens the recorder, writes `session-start` and logs "session started".
std::shared_ptr<Recorder> start_session(const SessionSetup& setup, std::string_view core_version,
                                        std::string_view language);

}  // namespace avrel::session::record
