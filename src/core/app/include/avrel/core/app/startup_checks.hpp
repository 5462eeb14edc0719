#pragma once
// The start-up checks of the data sources a flight leans on: each builder
// decides from a setting and a key whether its feature is on, builds its
// client and says so in one log line. None of them stops the start.

#include <avrel/world/addresses.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <avrel/common/secret.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/world/aviationweather.hpp>

namespace avrel::world {
class WeatherStore;
}
namespace avrel::world::reference {
class ReferenceClient;
}
namespace avrel::world::windsaloft {
class WindyClient;
}
namespace avrel::world::gfs {
class GfsClient;
}
namespace avrel::world::windsaloft {
class WindyClient;
}
namespace avrel::navdata::gazetteer {
class Gazetteer;
}
namespace avrel::tts {
class SystemVoice;
}
namespace avrel::platform::system_voice {
class SpeechEngine;
}

namespace avrel::core {

namespace settings {
class SettingsStore;
}

namespace weather {

inline constexpr std::uint64_t WORLD_CACHE_BYTES = 209'715'200;
inline constexpr std::uint64_t WORLD_CACHE_ENTRIES = 20'000;
inline constexpr std::uint64_t SEARCH_DOMAINS = 20;

// Always a store; with a METAR/TAF client only when `network_weather` is "on"
// and the client can be built (each way says so in the log).
// `options` says where the weather service is (the production one by default).
std::shared_ptr<world::WeatherStore> build_store(const settings::SettingsStore& store,
                                                 const std::filesystem::path& cache_root,
                                                 const world::ClientOptions& where = {});
// The instructor's reference search, from the "tavily" key.
std::shared_ptr<world::reference::ReferenceClient> build_search(std::optional<common::secret::SecretString> key,
                                                     const std::filesystem::path& cache_root,
                                                     const world::ClientOptions& where = {});
// Winds aloft from Windy's forecast, from the "windy" key, and only while
// `network_weather` is "on" (off: none and no log line; the key is wiped).
std::shared_ptr<world::windsaloft::WindyClient> build_windy(const settings::SettingsStore& store,
                                                            std::optional<common::secret::SecretString> key,
                                                            const world::ClientOptions& where = {});
// Winds aloft from NOAA GFS; none (with a warning) when it cannot be built.
std::shared_ptr<world::gfs::GfsClient> build_gfs(const world::ClientOptions& where = {});

}  // namespace weather

namespace runtime {
class BlockingPool;
}

namespace main {
class VoicePipeline;

// Loads the world gazetteer and puts it, empty or not, into the slot.
void gazetteer_job(const std::filesystem::path& folder, SetOnce<navdata::gazetteer::Gazetteer>& slot);
// Says whether the platform has a voice for the language (it enumerates the
// installed voices, so it runs on the blocking pool).
void system_voice_job(const tts::SystemVoice& voice, bool spanish);
// The system voice over `engine`. Its renders run on `blocking` when given:
// the runtime's shutdown then waits for a render in flight, or keeps the
// runtime while one outlasts the grace, before the context the render hands
// its result to goes away.
std::shared_ptr<tts::SystemVoice> make_system_voice(std::string_view region,
                                                    std::shared_ptr<platform::system_voice::SpeechEngine> engine,
                                                    runtime::BlockingPool* blocking);
// Creates the system voice for the pipeline's region, hands it to the
// pipeline and starts the job above (inline when there is no pool).
void start_system_voice(bool spanish, VoicePipeline& pipeline, runtime::BlockingPool* blocking);
}  // namespace main

namespace status {
// "METAR {ident}, {minutes} min old", plus ", TAF" when one is held; none
// without an ident or a METAR for it.
std::optional<std::string> weather_line(const world::WeatherStore& store, const std::optional<std::string>& ident,
                                        std::uint64_t now_unix_s);
}  // namespace status

}  // namespace avrel::core
