/*
 * Builds the whole set of voice services for one session and puts the result, or the reason there
 * is none, into a slot. start_services walks a fixed sequence in which later parts take references
 * or shared pointers to earlier ones: speech and language models first, then corpus and simulator
 * folders, the session record, the controller, the pipeline and what hangs on it. Parts are made
 * through the ServiceFactory, and a step that returns an error ends the sequence with that text.
 * start_services_job wraps this run, settles the slot either way and publishes the status.
 */
#include <avrel/core/app/services_start.hpp>
#include <avrel/core/app/transit_wiring.hpp>

#include <charconv>
#include <cmath>

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/paths.hpp>
#include <avrel/common/text.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb_live/live_link.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/status.hpp>
#include <avrel/session/record.hpp>
#include <avrel/session/session_files.hpp>

namespace avrel::core::main {

namespace fs = std::filesystem;
namespace logging = common::logging;
using common::credentials::provider_key;

namespace {

constexpr std::string_view kAssemblyTarget = "AvrelCore";

// Gives the log a readable value when there is no path: an empty optional becomes "none".
std::string assembly_path_text(const std::optional<fs::path>& p) {
  if (!p) return "none";
  return common::text::path_text(*p);
}

}  // namespace

// The whole setting must be one finite number, or the default is used. "1.25" gives 1.25; "1.25x"
// stops before the end and falls back, as does an empty string. from_chars also accepts "inf" and
// "nan", which is why isfinite is tested.
double speech_rate(std::string_view setting) noexcept {
  double v = 0.0;
  const char* first = setting.data();
  const char* last = first + setting.size();
  const auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last || !std::isfinite(v)) return DEFAULT_SPEECH_RATE;
  return v;
}

// The environment variable wins over the built-in default; the settings store is not consulted.
std::string delivery_instructions(const Environment& env) {
  if (auto v = env.text("AVREL_DELIVERY")) return *v;
  return std::string(DEFAULT_DELIVERY);
}

// The factory must outlive the returned services, because choose_models keeps a reference to it.
// On an early error return the partly filled result is released along with its last shared
// pointer.
std::expected<std::shared_ptr<AssembledServices>, std::string> start_services(const StartInputs& given,
                                                                           ServiceFactory& f) {
  // Gaps are filled in on a copy, so the caller's inputs stay unchanged while every later factory
  // call that takes them sees a complete set.
  StartInputs in = given;
  if (!in.environment.lookup) in.environment = Environment::process();
  if (in.cache_folder.empty()) in.cache_folder = common::paths::cache_dir();
  common::Clock& clock = in.clock != nullptr ? *in.clock : common::system_clock();
  // Written back so that factory calls and the choose_models closure use the same clock as this
  // function, never a null one.
  in.clock = &clock;
  // A named empty set gives the reference below something to bind to when no keys were supplied.
  const common::credentials::ProviderKeys no_keys;
  const auto& keys = in.keys ? *in.keys : no_keys;
  const auto& store = *in.settings;
  const Environment& env = in.environment;

  auto out = std::make_shared<AssembledServices>();
  out->settings = in.settings;
  out->radio = in.radio;

  // 1. Speech needs OpenAI whatever the language model is.
  auto openai = provider_key(keys, "openai");
  if (!openai) return std::unexpected(std::string(kNoOpenAiKey));
  // 2.-4.
  auto client = f.speech_client();
  if (!client) return std::unexpected(std::move(client.error()));
  // The key is needed twice: the recogniser gets a clone, and the voice then takes the original by
  // move, so this order matters.
  auto recogniser = f.recogniser(openai->clone(), env.text("OPENAI_STT_MODEL"), *client);
  if (!recogniser) return std::unexpected(std::move(recogniser.error()));
  auto voice = f.voice(std::move(*openai), env.text("OPENAI_TTS_MODEL"), *client);
  if (!voice) return std::unexpected(std::move(voice.error()));
  // 5.
  out->local_models = std::make_shared<LocalModelList>();
  auto models = f.language_models(in, out->local_models);
  if (!models) return std::unexpected(std::move(models.error()));
  out->models = std::move(*models);
  // Captures its own copy of the inputs but shares the local model list, so a later choice of
  // models works on the same list as this first one.
  out->choose_models = [&f, in, local = out->local_models] { return f.language_models(in, local); };
  // 6.-7.
  const fs::path corpus = find_corpus_folder(env);
  logging::info(kAssemblyTarget, "phraseology corpus", {{"channel", "core"}, {"path", common::text::path_text(corpus)}});
  auto catalog = f.catalog(corpus);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  // 8.
  const fs::path instructor_folder = beside_corpus(corpus, "instructor");
  out->gazetteer = std::make_shared<GazetteerSlot>();
  f.start_gazetteer(in, beside_corpus(corpus, "gazetteer"), out->gazetteer);
  // 9.
  out->session.spanish = settings::get_value(store, SettingKey::language) == "es";
  out->session.region = settings::get_value(store, SettingKey::region);
  // 10.
  const auto root = find_xplane_root(env);
  // Checked before the recorder is made, so a start without a simulator folder writes no session
  // record.
  if (!root) return std::unexpected(std::string(kNoXplane));
  logging::info(kAssemblyTarget, "X-Plane installation", {{"channel", "sim"}, {"root", common::text::path_text(*root)}});
  // 11.-13.
  out->session.start_ms = clock.unix_ms();
  out->session.seed = session_seed(env, out->session.start_ms);
  out->session.id = avrel::session::record::format_session_id(out->session.start_ms, out->session.seed);
  out->recorder = f.recorder(sessions_folder(env), out->session.id, retained_sessions(env));
  f.write_session_start(*out->recorder, out->session);
  logging::info(kAssemblyTarget, "session started",
                {{"channel", "session"},
                 {"id", out->session.id},
                 {"seed", out->session.seed},
                 {"record", assembly_path_text(out->recorder->file())}});
  // 14.
  auto controller = f.controller(in, *root, out->session, out->gazetteer);
  if (!controller) return std::unexpected(std::move(controller.error()));
  out->controller = std::move(*controller);
  // 15.-16.
  out->weather = f.weather(in, *out->controller);
  out->efb_link = f.efb_link(in, out->session, *out->recorder, *out->controller);
  // 17.
  PipelineConfig config;
  config.region = out->session.region;
  config.voice = settings::get_value(store, SettingKey::voice);
  config.spanish = out->session.spanish;
  config.delivery = delivery_instructions(env);
  config.speech_rate = speech_rate(settings::get_value(store, SettingKey::speech_rate));
  config.seed = out->session.seed;
  // The recogniser, voice and catalog are moved and must not be used after this line. The
  // controller and recorder are passed unmoved because later steps still need them.
  PipelineParts parts{std::move(*recogniser), out->models.controller, std::move(*voice), out->controller,
                      std::move(*catalog), out->recorder};
  out->pipeline = f.pipeline(in, std::move(parts), std::move(config));
  out->pipeline->set_instructor_model(out->models.instructor);
  const fs::path speech_cache = in.cache_folder / "speech";
  // The instructor model and the cache are both in place before warm-up starts below.
  out->pipeline->set_speech_cache(speech_cache, SPEECH_CACHE_BUDGET);
  logging::info(kAssemblyTarget, "speech cache",
                {{"channel", "audio"}, {"path", common::text::path_text(speech_cache)}, {"holds_s", SPEECH_CACHE_HOLDS_S}});
  out->pipeline->start_warm_up();
  out->warmed_up_at_ms = clock.unix_ms();
  // The live link reports the flight and speaks the EFB's instructions
  // through the pipeline's turn context.
  if (out->efb_link && out->efb_link->live) {
    efb_live::spawn_live_task(efb_live::LiveParts{out->efb_link, out->controller->responder(),
                                                  out->pipeline->turn_context(), in.blocking, in.executor});
    // The transit runs armed over the live link.
    start_transit_runs(efb_live::LiveParts{out->efb_link, out->controller->responder(),
                                           out->pipeline->turn_context(), in.blocking, in.executor});
  }
  // 18.-21.
  out->proactive = f.proactive(in, out->session, *out->controller, *out->pipeline, out->efb_link);
  // 22.
  auto manoeuvres = f.instructor_knowledge(instructor_folder, out->session.spanish);
  // The last step whose error can end the start; those after it report nothing back here.
  if (!manoeuvres) return std::unexpected(std::move(manoeuvres.error()));
  logging::info(kAssemblyTarget, "instructor manoeuvre knowledge loaded", {{"channel", "core"}, {"count", *manoeuvres}});
  // 23.-28.
  const InstructorMode mode = instructor_mode(settings::get_value(store, SettingKey::instructor));
  out->instructor = f.instructor(in, mode, out->session, *out->controller, *out->pipeline, *out->proactive,
                                 out->weather, out->efb_link, out->gazetteer);
  // 29.-30.
  f.start_standby_checks(in, *out->pipeline, out->session);
  out->atis = f.atis(in, *out->controller, *out->pipeline, out->gazetteer, out->efb_link, out->recorder);
  // 31.
  return out;
}

// Returns true only when the services reached the slot. A failure is logged and kept in the slot,
// not passed to the caller as text.
bool start_services_job(const StartInputs& in, ServiceFactory& factory, ServicesSlot& slot, CoreProcess& proc) {
  auto assembled = start_services(in, factory);
  bool ok = false;
  if (assembled) {
    (void)slot.set(core_services(std::move(*assembled)));
    // Only once the services are in the slot: a command that follows this
    // line finds them.
    logging::info(kAssemblyTarget, "voice pipeline ready", {{"channel", "session"}});
    ok = true;
  } else {
    logging::warn(kAssemblyTarget, "voice pipeline unavailable — the controller cannot answer",
                  {{"channel", "session"}, {"reason", assembled.error()}});
    // Every press from now on says why, not that the pipeline may still be coming.
    slot.give_up(assembled.error());
  }
  // Runs after success and failure alike, once the slot has been set or given up, so the published
  // status is taken from a settled slot.
  if (in.settings) status::publish_core_status(*in.settings, slot, proc);
  return ok;
}

}  // namespace avrel::core::main
