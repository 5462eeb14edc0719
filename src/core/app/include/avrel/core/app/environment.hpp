#pragma once
// The paths and numbers the core takes from its environment when it
// assembles its services: the phraseology corpus, the X-Plane installation,
// the sessions folder with its keep count, the session seed, and the pacing of
// the EFB link's and the weather prefetch's own tasks. Every value has a
// fallback that works for an installed system, so none has to be set.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <avrel/core/efb/pacing.hpp>
#include <avrel/core/link/environment.hpp>

namespace avrel::core::main {

inline constexpr std::uint64_t DEFAULT_RETAINED_SESSIONS = 20;
// How many folders, the program's own first, are searched for the corpus.
inline constexpr int CORPUS_SEARCH_DEPTH = 6;

std::filesystem::path find_corpus_folder(const Environment& env);
// "Resources/default data/earth_nav.dat", else "Custom Data/earth_nav.dat",
// is an existing regular file (followed through links) below `folder`.
bool is_xplane_root(const std::filesystem::path& folder);
std::optional<std::filesystem::path> find_xplane_root(const Environment& env);
std::filesystem::path sessions_folder(const Environment& env);
std::uint64_t session_seed(const Environment& env, std::uint64_t start_ms);
std::uint64_t retained_sessions(const Environment& env);
// AVREL_EFB_AERODROMES_PERIOD_S, AVREL_EFB_UPLOAD_PERIOD_S and
// AVREL_EFB_MESSAGES_FIRST_POLL_S, each a whole number of seconds from 1 to
// 3600; the product's period for one unset or out of range.
efb::LinkPacing efb_pacing(const Environment& env);
// AVREL_WEATHER_PREFETCH_PAUSE_S, in the same range: the pause between two
// weather prefetch cycles (30 s unset).
std::chrono::seconds weather_prefetch_pause(const Environment& env);

// The instructor and gazetteer folders beside the corpus folder
// ("assets/<name>" when the corpus folder has no parent).
std::filesystem::path beside_corpus(const std::filesystem::path& corpus, std::string_view name);

}  // namespace avrel::core::main
