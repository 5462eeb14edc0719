#include <avrel/core/app/startup_checks.hpp>

#include <chrono>

#include <fmt/format.h>

#include <avrel/common/cache.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/voice_pipeline.hpp>
#include <avrel/tts/system.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/world/gfs.hpp>
#include <avrel/world/point_forecast.hpp>
#include <avrel/world/reference.hpp>
#include <avrel/world/weather.hpp>

namespace avrel::core {

namespace logging = common::logging;

namespace {
constexpr std::string_view kChecksTarget = "AvrelCore";
}

namespace weather {

std::shared_ptr<world::WeatherStore> build_store(const settings::SettingsStore& store,
                                                 const std::filesystem::path& cache_root,
                                                 const world::ClientOptions& where) {
  auto cache = std::make_shared<common::cache::WorldCache>(cache_root);
  cache->max_bytes = WORLD_CACHE_BYTES;
  cache->max_entries = WORLD_CACHE_ENTRIES;
  // open_store logs whether online weather is on, off or unavailable.
  world::MetarTafOptions options;
  options.base = where.base;
  options.allow_plain_http_to_loopback = where.allow_plain_http_to_loopback;
  return world::open_store(std::move(cache), settings::get_value(store, SettingKey::network_weather), options);
}

std::shared_ptr<world::reference::ReferenceClient> build_search(std::optional<common::secret::SecretString> key,
                                                     const std::filesystem::path& cache_root,
                                                     const world::ClientOptions& where) {
  if (!key) {
    logging::debug(kChecksTarget, "no search key: the instructor answers from what it already knows",
                   {{"channel", "net"}});
    return nullptr;
  }
  logging::info(kChecksTarget, "instructor reference search available — ANAC, FAA, ICAO and a closed list (ADR-0028)",
                {{"channel", "net"}, {"domains", SEARCH_DOMAINS}});
  world::reference::ClientOptions options;
  options.base = where.base;
  options.allow_plain_http_to_loopback = where.allow_plain_http_to_loopback;
  return world::reference::new_client(std::move(*key), cache_root, std::move(options));
}

std::shared_ptr<world::windsaloft::WindyClient> build_windy(const settings::SettingsStore& store,
                                                            std::optional<common::secret::SecretString> key,
                                                            const world::ClientOptions& where) {
  if (settings::get_value(store, SettingKey::network_weather) != "on") return nullptr;  // the key goes with it
  world::windsaloft::WindyOptions options;
  options.base = where.base;
  options.allow_plain_http_to_loopback = where.allow_plain_http_to_loopback;
  auto client = world::windsaloft::new_windy_client(std::move(key), world::windsaloft::DEFAULT_MODEL, options);
  if (!client) {
    logging::debug(kChecksTarget, "no Windy key: winds aloft unavailable", {{"channel", "net"}});
    return nullptr;
  }
  logging::info(kChecksTarget, "winds aloft available (Windy) — advisory, and the simulator's own weather wins",
                {{"channel", "net"}});
  return client;
}

std::shared_ptr<world::gfs::GfsClient> build_gfs(const world::ClientOptions& where) {
  world::gfs::GfsOptions options;
  options.base = where.base;
  options.allow_plain_http_to_loopback = where.allow_plain_http_to_loopback;
  auto client = world::gfs::new_client(options);
  if (!client) {
    logging::warn(kChecksTarget, "real-world winds aloft unavailable",
                  {{"channel", "net"}, {"error", client.error().text()}});
    return nullptr;
  }
  logging::info(kChecksTarget,
                "real-world winds aloft available — advisory, and the simulator's own layers stay what the aircraft "
                "flies in",
                {{"channel", "net"}, {"source", "NOAA GFS 0.25°"}});
  return std::move(*client);
}

}  // namespace weather

namespace main {

void gazetteer_job(const std::filesystem::path& folder, SetOnce<navdata::gazetteer::Gazetteer>& slot) {
  const auto started = std::chrono::steady_clock::now();
  auto loaded = std::make_shared<navdata::gazetteer::Gazetteer>(navdata::gazetteer::Gazetteer::load(folder));
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  if (!loaded->airports.empty()) {
    logging::info(kChecksTarget, "world gazetteer ready (reference only; the user's own data wins)",
                  {{"channel", "nav"},
                   {"aerodromes", static_cast<std::uint64_t>(loaded->airports.size())},
                   {"elapsed_ms", static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed)}});
  } else {
    logging::warn(kChecksTarget,
                  "no world gazetteer — questions about aerodromes outside the simulator's data will be answered as "
                  "unknown",
                  {{"channel", "nav"}, {"path", common::text::path_text(folder)}});
  }
  (void)slot.set(std::move(loaded));
}

void system_voice_job(const tts::SystemVoice& voice, bool spanish) {
  const tts::Language language = spanish ? tts::Language::Spanish : tts::Language::English;
  if (auto picked = voice.pick_voice(language)) {
    logging::info(kChecksTarget, "system voice ready for when the network voice is down",
                  {{"channel", "audio"}, {"voice", picked->name.empty() ? picked->id : picked->name},
                   {"locale", picked->locale}});
    return;
  }
  logging::warn(kChecksTarget, "no system voice installed for this language — an outage falls back to the tone",
                {{"channel", "audio"}, {"language", std::string(tts::language_code(language))}});
}

std::shared_ptr<tts::SystemVoice> make_system_voice(std::string_view region,
                                                    std::shared_ptr<platform::system_voice::SpeechEngine> engine,
                                                    runtime::BlockingPool* blocking) {
  tts::BlockingJobs jobs;
  if (blocking != nullptr) {
    jobs = [blocking](std::move_only_function<void()> job) { return blocking->post(std::move(job)); };
  }
  return std::make_shared<tts::SystemVoice>(region, std::move(engine), std::move(jobs));
}

void start_system_voice(bool spanish, VoicePipeline& pipeline, runtime::BlockingPool* blocking) {
  // The voice reads the locale hint from the region itself (two letters, or none).
  std::shared_ptr<tts::SystemVoice> voice =
      make_system_voice(pipeline.region(), platform::system_voice::make_system_engine(), blocking);
  pipeline.set_system_voice(voice);
  auto job = [voice, spanish] { system_voice_job(*voice, spanish); };
  if (blocking == nullptr || !blocking->post(job)) job();
}

}  // namespace main

namespace status {

std::optional<std::string> weather_line(const world::WeatherStore& store, const std::optional<std::string>& ident,
                                        std::uint64_t now_unix_s) {
  if (!ident) return std::nullopt;
  const auto age = store.metar_age_s(*ident, now_unix_s);
  if (!age) return std::nullopt;
  std::string text = fmt::format("METAR {}, {} min old", *ident, *age / 60);
  if (store.taf_for(*ident)) text += ", TAF";
  return text;
}

}  // namespace status

}  // namespace avrel::core
