// The service factory the core runs with: the real subsystems where this
// version has them, and, for the ones still to come, stand-ins that say so
// once in the log and do nothing.

#include <avrel/core/app/services_start.hpp>
#include <avrel/core/app/transit_wiring.hpp>

#include <cmath>
#include <mutex>

#include <avrel/core/app/atis_wiring.hpp>
#include <avrel/core/atis/atis.hpp>

#include <fmt/format.h>

#include <avrel/atc/ground.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/common/credentials.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/ambient/ambient.hpp>
#include <avrel/core/ambient/real_traffic.hpp>
#include <avrel/core/ambient/start.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb/efb_link_wiring.hpp>
#include <avrel/core/efb_live/live_state.hpp>
#include <avrel/core/efb/takeoff.hpp>
#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/efb_features.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/app/efb_link_share.hpp>
#include <avrel/core/app/environment.hpp>
#include <avrel/core/responder/traffic_types.hpp>
#include <avrel/core/app/startup_checks.hpp>
#include <avrel/core/app/proactive_fetches.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/core/voice/unprompted_voice.hpp>
#include <avrel/core/voice/voice_pipeline.hpp>
#include <avrel/core/voice/voice_wiring.hpp>
#include <avrel/navdata/gazetteer.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/session/record.hpp>
#include <avrel/session/session_files.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/tts/openai.hpp>
#include <avrel/tts/voice.hpp>
#include <avrel/llm/llm_clients.hpp>
#include <avrel/world/point_forecast.hpp>
#include <avrel/world/prefetch.hpp>
#include <avrel/world/windsaloft_real.hpp>
#include <avrel/world/simulator.hpp>
#include <avrel/world/weather.hpp>
#include <avrel/audio/activity.hpp>
#include <avrel/audio/resilience.hpp>
#include <avrel/core/voice/standby.hpp>

namespace avrel::core::main {

namespace fs = std::filesystem;
namespace logging = common::logging;

namespace {


class FactorySettings final : public responder::ResponderSettings {
 public:
  explicit FactorySettings(std::shared_ptr<settings::SettingsStore> store) : store_(std::move(store)) {}
  std::string get_value(std::string_view key) const override {
    const auto k = ipc::settings::key_index(key);
    if (!k) return {};
    return settings::get_value(*store_, *k);
  }

 private:
  std::shared_ptr<settings::SettingsStore> store_;
};

class FactoryControllerView final : public ControllerView {
 public:
  explicit FactoryControllerView(std::shared_ptr<responder::AtcResponder> r) : responder_(std::move(r)) {}
  std::shared_ptr<responder::AtcResponder> responder() const override { return responder_; }
  std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const override {
    auto guard = responder_->state.lock();
    if (!guard || !(*guard)->aerodrome) return std::nullopt;
    const auto& a = *(*guard)->aerodrome;
    return std::pair{a.ident, a.controller.runway_in_use};
  }
  std::string station_on_com1() const override {
    // The responder's own naming: its station codes are not the controller's bytes.
    auto guard = responder_->state.lock();
    if (!guard || !(*guard)->aerodrome) return {};
    return responder::station_name_on_com1(**guard);
  }

 private:
  std::shared_ptr<responder::AtcResponder> responder_;
};

// The proactive loop as the sample worker and the push-to-talk see it. It
// also keeps the live-traffic client and its density cell for the chatter.
class ProactiveLoop final : public ProactiveTraffic {
 public:
  ProactiveLoop(std::shared_ptr<ambient::Ambient> loop, std::shared_ptr<const world::livetraffic::LiveTrafficClient> live)
      : loop_(std::move(loop)), live_(std::move(live)) {}

  void on_sample(const ipc::SimState& s) override { ambient::tick(*loop_, s); }
  void quiet_after_pilot(double zulu_time_sec) override {
    ambient::quiet_after_pilot(loop_->state(), zulu_time_sec);
  }
  ProactiveState& proactive_state() { return loop_->state(); }
  std::weak_ptr<ambient::Ambient> ambient() const { return loop_; }

 private:
  std::shared_ptr<ambient::Ambient> loop_;
  std::shared_ptr<const world::livetraffic::LiveTrafficClient> live_;
};

// One world service's address: the override's when one is set.
world::ClientOptions world_options(const voice::OpenAiBase& base, std::string world::ServiceAddresses::*service) {
  if (!base.overridden) return {};
  return {world::ServiceAddresses::all_at(base.url).*service, base.plain_loopback};
}

// The prefetch task's view of the controller. It holds the responder weakly:
// the task outlives no flight, and a finished flight leaves it idle.
class ResponderPrefetchHost final : public world::PrefetchHost {
 public:
  explicit ResponderPrefetchHost(const std::shared_ptr<responder::AtcResponder>& r) : responder_(r) {}

  std::optional<world::FlightSnapshot> flight_snapshot() override {
    auto r = responder_.lock();
    if (!r) return std::nullopt;
    auto guard = r->state.lock();
    if (!guard || !(*guard)->sim || !(*guard)->sim->position) return std::nullopt;
    const auto& sim = *(*guard)->sim;
    return world::FlightSnapshot{sim.position->latitude_deg, sim.position->longitude_deg, sim.groundspeed_kt,
                                 sim.heading_deg};
  }
  std::optional<std::string> current_aerodrome() override {
    auto r = responder_.lock();
    if (!r) return std::nullopt;
    auto at = responder::aerodrome_and_runway(*r);
    if (!at) return std::nullopt;
    return std::move(at->first);
  }
  std::optional<navdata::DecodedMetar> simulator_report(std::string_view ident) override {
    auto r = responder_.lock();
    if (!r || !r->simulator_weather) return std::nullopt;
    return r->simulator_weather->load_simulator_reports(ident);
  }
  std::vector<world::NearbyView> nearby(const world::FlightSnapshot& at) override {
    auto r = responder_.lock();
    if (!r) return {};
    return world::nearby_view(r->airport_index, at.lat, at.lon);
  }
  bool read_ahead_aerodrome(std::string_view ident) override {
    auto r = responder_.lock();
    return r && responder::prefetch_aerodrome(*r, ident);
  }
  std::vector<std::string> read_ahead_idents() override {
    auto r = responder_.lock();
    if (!r) return {};
    return responder::cached_aerodrome_idents(*r);
  }
  std::string network_weather() override {
    auto r = responder_.lock();
    return r ? r->setting("network_weather") : std::string();
  }
  void post_activity(std::string_view kind, std::string text) override {
    audio::activity::post_owned(kind, std::move(text));
  }

 private:
  std::weak_ptr<responder::AtcResponder> responder_;
};

// The ambient side's real-traffic picture as the instructor reads it.
instructor::TrafficPictureSource instructor_traffic_source(std::shared_ptr<ambient::real_traffic::RealTraffic> real) {
  if (!real) return {};
  return [real]() -> std::optional<instructor::TrafficPicture> {
    const auto snapshot = real->copy_snapshot();
    if (!snapshot.aircraft) return std::nullopt;
    instructor::TrafficPicture picture;
    picture.taken_at = snapshot.fetched_at;
    for (const auto& a : *snapshot.aircraft) {
      picture.reports.push_back({a.hex, a.flight, a.registration, a.aircraft_type, a.lat, a.lon, a.altitude_ft,
                                 a.ground_speed_kt, a.track_deg, a.on_ground});
    }
    return picture;
  };
}

// The simulated traffic's exchanges heard on the frequency, as the
// instructor's questions tell them.
instructor::OverheardLog overheard_log_of(std::weak_ptr<ambient::Ambient> weak) {
  return [weak = std::move(weak)]() {
    std::vector<instructor::OverheardTransmission> out;
    const auto ambient = weak.lock();
    if (!ambient || !ambient->parts().voice) return out;
    for (auto& e : ambient->parts().voice->recent_exchanges()) {
      out.push_back({std::move(e.label), std::move(e.text), e.at});
    }
    return out;
  };
}

// The instructor as the assembled services reach it.
class StateInstructor final : public InstructorService {
 public:
  StateInstructor(std::shared_ptr<instructor::InstructorState> state,
                  std::unique_ptr<instructor::ControllerListener> listener)
      : state_(std::move(state)), listener_(std::move(listener)) {}
  void on_sample(const ipc::SimState& sample) override { instructor::on_sample(*state_, sample); }
  void run_command(std::string_view command) override { instructor::handle_command(*state_, command); }
  std::optional<std::string> drill_status() override { return instructor::drill_status_text(*state_); }
  void hear_intercom(std::vector<float> samples) override { instructor::start_intercom(state_, std::move(samples)); }
  void end_exchange_on_com1() override { instructor::end_exchange(*state_); }

 private:
  std::shared_ptr<instructor::InstructorState> state_;
  std::unique_ptr<instructor::ControllerListener> listener_;  // stopped and joined first
};

class DefaultFactory final : public ServiceFactory {
 public:
  std::expected<std::shared_ptr<common::http::Client>, std::string> speech_client() override {
    // The first step of an assembly reads where OpenAI is reached; the
    // recogniser, the voice and the OpenAI models follow it.
    const voice::OpenAiBase base = voice::openai_base(Environment::process());
    {
      std::lock_guard lock(openai_mutex_);
      openai_ = base;
      world_.reset();
    }
    auto settings = tts::speech_http_settings();
    if (base.plain_loopback) {
      settings.allow_plain_http_to_loopback = true;
      settings.no_proxy = true;
    }
    auto c = tts::build_http_client(std::move(settings));
    if (!c) return std::unexpected(tts::describe_error(c.error()));
    return std::move(*c);
  }
  std::expected<std::shared_ptr<stt::Recogniser>, std::string> recogniser(
      common::secret::SecretString key, std::optional<std::string> model,
      std::shared_ptr<common::http::Client> client) override {
    std::string copy(key.view());
    auto r = stt::openai_new(std::move(copy), std::move(client), std::move(model), stt::OpenAiSttEndpoints{openai().url});
    if (!r) return std::unexpected(stt::describe_error(r.error()));
    return std::shared_ptr<stt::Recogniser>(std::move(*r));
  }
  std::expected<std::shared_ptr<tts::Voice>, std::string> voice(common::secret::SecretString key,
                                                                std::optional<std::string> model,
                                                                std::shared_ptr<common::http::Client> client) override {
    std::string copy(key.view());
    auto v = tts::openai_new(std::move(copy), std::move(model), std::move(client), tts::OpenAiEndpoints{openai().url});
    if (!v) return std::unexpected(tts::describe_error(v.error()));
    return std::shared_ptr<tts::Voice>(std::move(*v));
  }
  std::expected<LanguageModels, std::string> language_models(const StartInputs& in,
                                                             std::shared_ptr<LocalModelList> local) override {
    ModelStart start;
    start.executor = in.executor;
    const common::credentials::ProviderKeys none;
    const auto& keys = in.keys ? *in.keys : none;
    // Only the OpenAI chat client follows the OpenAI address: also when
    // another provider falls back to OpenAI for want of its key.
    if (voice::models_use_openai(*in.settings, keys)) {
      const voice::OpenAiBase base = openai();
      if (base.overridden) {
        start.cloud.base = base.url;
        start.cloud.allow_plain_http_to_loopback = base.plain_loopback;
      }
    }
    return choose_language_models(*in.settings, keys, std::move(local), start);
  }
  std::expected<std::shared_ptr<const phraseology::Catalog>, std::string> catalog(const fs::path& folder) override {
    auto c = std::make_shared<phraseology::Catalog>();
    if (auto loaded = c->load_dir(folder); !loaded) {
      return std::unexpected(fmt::format("phraseology corpus at {}: {}", common::text::path_text(folder),
                                         loaded.error().describe()));
    }
    if (c->empty()) return std::unexpected(fmt::format("no templates found under {}", common::text::path_text(folder)));
    return std::shared_ptr<const phraseology::Catalog>(std::move(c));
  }
  void start_gazetteer(const StartInputs& in, fs::path folder, std::shared_ptr<GazetteerSlot> slot) override {
    auto job = [this, folder = std::move(folder), slot] {
      gazetteer_job(folder, *slot);
      hand_gazetteer(slot);
    };
    if (in.blocking == nullptr || !in.blocking->post(job)) job();
  }
  std::shared_ptr<avrel::session::Recorder> recorder(const fs::path& folder, std::string_view id,
                                                     std::uint64_t keep) override {
    return avrel::session::record::open_recorder(folder, id, keep);
  }
  void write_session_start(avrel::session::Recorder& recorder, const SessionIdentity& s) override {
    avrel::session::record::write_record(
        recorder, avrel::session::SessionStart{s.id, s.start_ms, std::string(ipc::CORE_VERSION),
                                               s.spanish ? "es" : "en", s.seed});
  }
  std::expected<std::shared_ptr<ControllerView>, std::string> controller(
      const StartInputs& in, const fs::path& root, const SessionIdentity& s,
      std::shared_ptr<GazetteerSlot> gazetteer) override {
    auto settings = std::make_shared<const FactorySettings>(in.settings);
    const common::Clock& clock = in.clock != nullptr ? *in.clock : common::system_clock();
    auto loaded = responder::load_navigation_data(root, s.spanish, {}, std::move(settings), clock);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    std::shared_ptr<responder::AtcResponder> r(std::move(*loaded));
    // The gazetteer may still be loading: whichever of the two ends last
    // hands it to the responder.
    {
      std::lock_guard lock(gazetteer_mutex_);
      gazetteer_reader_ = r;
    }
    hand_gazetteer(gazetteer);
    return std::make_shared<FactoryControllerView>(std::move(r));
  }
  std::shared_ptr<world::WeatherStore> weather(const StartInputs& in, ControllerView& controller) override {
    const voice::OpenAiBase world = read_world_base(in);
    auto store = weather::build_store(*in.settings, in.cache_folder,
                                      world_options(world, &world::ServiceAddresses::aviation_weather));
    if (auto r = controller.responder()) {
      r->set_world_cache(store);
      // The task adopts the simulator's own reports whatever network_weather
      // says; each cycle reads the setting before it goes to the network.
      if (store && in.executor) {
        world::spawn_prefetch(in.executor, std::make_shared<ResponderPrefetchHost>(r), store,
                              in.clock != nullptr ? *in.clock : common::system_clock(),
                              weather_prefetch_pause(in.environment));
      }
    }
    return store;
  }
  std::shared_ptr<efb::EfbLink> efb_link(const StartInputs& in, const SessionIdentity& s,
                                         avrel::session::Recorder& recorder, ControllerView& controller) override {
    // The link's own start: the key, the record mirror, connect and interval tasks.
    efb::ServiceStart start;
    start.settings = in.settings;
    start.session_id = s.id;
    start.executor = in.executor;
    start.recorder = &recorder;
    start.services.clock = in.clock;
    start.services.blocking = in.blocking;
    start.services.pacing = efb_pacing(in.environment);
    // The key the setup program stores, read as the account task reads it;
    // the environment variables come after it.
    start.services.credential_store = &credentials_;
    if (auto r = controller.responder()) {
      std::weak_ptr<responder::AtcResponder> weak = r;
      start.services.current_aerodrome = [weak]() -> std::optional<std::string> {
        auto held = weak.lock();
        if (!held) return std::nullopt;
        auto at = responder::aerodrome_and_runway(*held);
        if (!at) return std::nullopt;
        return std::move(at->first);
      };
      // The pilot's flight plans reach the controller, in its own form.
      start.connect = controller_connect_hooks(r);
    }
    // The summary carries the voice pipeline's process-wide counters.
    start.services.voice_counters = [] {
      return efb::VoiceCounters{audio::resilience::retries().load(), standby::standbys().load(),
                                standby::callbacks().load()};
    };
    // The live link's state sees every simulator state and session record
    // from the moment the link exists.
    auto live = efb_live::new_live_state(in.clock);
    start.services.live = live;
    start.services.record_tap = [live](const avrel::session::Record& record) {
      efb_live::add_transcript_lines(*live, record);
      efb_live::track_emergency_phrase(*live, record);
    };
    auto link = efb::start_at_service_start(std::move(start));
    // The controller's own instructions are refused at an aerodrome the
    // pilot's EFB knowledge marks as not controlled.
    if (auto r = controller.responder(); r && link && link->knowledge) {
      r->set_efb_link_share(make_efb_link_share(link->knowledge));
    }
    return link;
  }
  std::shared_ptr<VoicePipeline> pipeline(const StartInputs& in, PipelineParts parts, PipelineConfig config) override {
    auto p = make_voice_pipeline(VoiceInputs{in.settings, in.radio, in.executor, in.clock, in.blocking}, std::move(parts),
                                 std::move(config));
    pipeline_ = p;
    return p;
  }
  std::shared_ptr<ProactiveTraffic> proactive(const StartInputs& in, const SessionIdentity& session,
                                              ControllerView& controller, VoicePipeline& pipeline,
                                              const std::shared_ptr<efb::EfbLink>&) override {
    const voice::OpenAiBase world = remembered_world_base(in);
    // One fetch feeds the picture and the controller's traffic types.
    auto feed = std::make_shared<responder::RealTrafficFeed>();
    if (auto r = controller.responder()) r->set_real_traffic(feed);
    auto real = std::make_shared<ambient::real_traffic::RealTraffic>(
        ambient::open_real_traffic(world_options(world, &world::ServiceAddresses::adsb)),
        ambient::real_traffic::FetchContext{in.executor, in.clock, std::move(feed)});
    const common::credentials::ProviderKeys none;
    auto live = ambient::open_live_traffic(
        common::credentials::provider_key(in.keys ? *in.keys : none, world::livetraffic::PROVIDER),
        world_options(world, &world::ServiceAddresses::flightradar24));
    // One proactive state: the turns' context shares the loop's.
    ambient::AmbientParts parts;
    parts.region = session.region.empty() ? std::string("auto") : session.region;
    parts.responder = controller.responder();
    real_traffic_ = real;  // the instructor's picture reads it too
    parts.real_traffic = std::move(real);
    if (auto store = in.settings) {
      parts.real_traffic_on = [store] { return settings::get_value(*store, SettingKey::real_traffic) == "on"; };
    }
    parts.seed = session.seed;
    parts.spanish = session.spanish;
    fill_world_fetches(parts, in, parts.responder, world_options(world, &world::ServiceAddresses::elevation),
                       world_options(world, &world::ServiceAddresses::openaip));
    // The chatter: how busy the frequency sounds, and the live density's fetch.
    if (auto store = in.settings) {
      parts.traffic_setting = [store] { return settings::get_value(*store, SettingKey::traffic); };
    }
    parts.live_traffic = live;
    parts.executor = in.executor;
    if (auto context = pipeline.turn_context()) {
      parts.state = context->proactive;
      parts.voice = ambient::turn_unprompted_voice(context);
    }
    return std::make_shared<ProactiveLoop>(std::make_shared<ambient::Ambient>(std::move(parts)), std::move(live));
  }
  std::expected<std::size_t, std::string> instructor_knowledge(const fs::path& folder, bool spanish) override {
    auto knowledge = copilot::coach::load_instructor_knowledge(
        folder, spanish ? phraseology::Language::Spanish : phraseology::Language::English);
    if (!knowledge) return std::unexpected(std::move(knowledge.error()));
    const std::size_t count = knowledge->manoeuvres.manoeuvres.size();
    // Kept for the instructor, which takes it when it is built.
    knowledge_ = std::make_shared<const copilot::coach::InstructorKnowledge>(std::move(*knowledge));
    return count;
  }
  std::shared_ptr<InstructorService> instructor(const StartInputs& in, InstructorMode, const SessionIdentity& s,
                                                ControllerView& controller, VoicePipeline& pipeline,
                                                ProactiveTraffic& proactive, const std::shared_ptr<world::WeatherStore>& store,
                                                const std::shared_ptr<efb::EfbLink>& link,
                                                std::shared_ptr<GazetteerSlot>) override {
    const common::credentials::ProviderKeys none;
    const auto& keys = in.keys ? *in.keys : none;
    const voice::OpenAiBase world = remembered_world_base(in);
    // The coach's own readings of the settings, in the language of its files.
    copilot::coach::CoachState coach;
    if (knowledge_) {
      coach = copilot::coach::CoachState(knowledge_->callouts, copilot::coach::instructor_mode(settings::get_value(
                                                                     *in.settings, SettingKey::instructor)));
      coach = copilot::coach::install_manoeuvres(std::move(coach), knowledge_->manoeuvres);
    }
    instructor::InstructorDeps deps;
    deps.coach = std::move(coach);
    deps.responder = controller.responder();
    deps.pipeline = pipeline.turn_pipeline();
    if (in.radio.player) {
      if (const auto* handle = in.radio.player->start(in.executor)) deps.radio = *handle;
    }
    deps.recorder = deps.pipeline ? deps.pipeline->recorder : nullptr;
    deps.settings = in.settings;
    deps.weather = store;
    deps.spanish = s.spanish;
    deps.windy = weather::build_windy(*in.settings, common::credentials::provider_key(keys, "windy"),
                                      world_options(world, &world::ServiceAddresses::windy));
    deps.search = weather::build_search(common::credentials::provider_key(keys, "tavily"), in.cache_folder,
                                        world_options(world, &world::ServiceAddresses::tavily));
    deps.executor = in.executor;
    deps.memory_file = instructor::memory_file_path(in.environment.text("AVREL_MEMORY_FILE"));
    deps.clock = in.clock;
    deps.real_traffic = instructor_traffic_source(real_traffic_);
    if (auto* loop = dynamic_cast<ProactiveLoop*>(&proactive)) deps.overheard = overheard_log_of(loop->ambient());
    deps.blocking = in.blocking;
    auto state = instructor::new_state(std::move(deps));
    if (in.executor) {
      state->real_winds.set(
          world::RealWinds::create(in.executor, weather::build_gfs(world_options(world, &world::ServiceAddresses::gfs_filter))));
    }
    // The pilot's fleet, for the profile the instructor's picture tells.
    if (link && in.executor) {
      takeoff::BriefingSlots slots;
      state->fleet.set(takeoff::start_fleet_read(slots, link, in.executor));
    }
    // The session summary carries the instructor's flight debrief.
    if (link) state->efb_session.set(link);
    // The link's ground-school course and message inbox; the reader starts here.
    if (link) {
      instructor::attach_ground_school(*state, link->ground_school);
      instructor::attach_efb_inbox(*state, link->inbox);
    }
    if (auto r = controller.responder()) r->set_instructor(state);
    // Transit runs coach and announce through the instructor.
    if (link && link->transit) attach_transit_instructor(*link->transit, state);
    // The controller's unprompted transmissions reach the instructor's exchange.
    std::unique_ptr<instructor::ControllerListener> listener;
    if (auto* loop = dynamic_cast<ProactiveLoop*>(&proactive)) {
      listener = std::make_unique<instructor::ControllerListener>(state);
      auto hear = listener->sender();
      (void)loop->proactive_state().set_listener([hear](const UnpromptedMessage& m) {
        hear(instructor::ControllerMessage{m.template_id, m.slots, m.said});
      });
      // The instructor's calls hold the chatter off; the answers to them are the controller's own.
      state->delegated.ambient.hold_chatter = [weak = loop->ambient()](double zulu_s) {
        if (auto a = weak.lock()) ambient::hold_chatter(*a, zulu_s);
      };
      state->delegated.ambient.note_controller_transmission = [weak = loop->ambient()](std::string_view id) {
        if (auto a = weak.lock()) ambient::note_controller_transmission(a->state(), id);
      };
    }
    return std::make_shared<StateInstructor>(std::move(state), std::move(listener));
  }
  void start_standby_checks(const StartInputs& in, VoicePipeline& pipeline, const SessionIdentity& s) override {
    // A local model found later stands by for the cloud one; the pipeline
    // outlives this check only through the services, so it is held weakly.
    if (in.settings) {
      ModelStart start;
      start.executor = in.executor;
      std::weak_ptr<VoicePipeline> weak = pipeline_;
      start_local_model_standby(*in.settings, std::make_shared<FallbackSlot>(), start,
                                [weak](std::shared_ptr<llm::LanguageModel> model) {
                                  if (auto p = weak.lock()) p->set_standby_model(std::move(model));
                                });
    }
    start_system_voice(s.spanish, pipeline, in.blocking);
  }
  std::shared_ptr<atis::AtisState> atis(const StartInputs& in, ControllerView& controller, VoicePipeline& pipeline,
                                        std::shared_ptr<GazetteerSlot>, const std::shared_ptr<efb::EfbLink>& link,
                                        std::shared_ptr<avrel::session::Recorder> recorder) override {
    // The gazetteer reaches the ATIS through the responder, which is handed it.
    atis::AtisDeps deps;
    deps.responder = controller.responder();
    deps.services = atis_services(pipeline.turn_pipeline(), link);
    if (in.radio.shared) deps.radio = in.radio.shared->audio();
    deps.recorder = std::move(recorder);
    deps.executor = in.executor;
    deps.blocking = in.blocking;
    deps.clock = in.clock;
    return atis::new_state(std::move(deps));
  }

 private:
  std::shared_ptr<const copilot::coach::InstructorKnowledge> knowledge_;
  std::shared_ptr<ambient::real_traffic::RealTraffic> real_traffic_;  // the last one assembled
  // The world override as this assembly's weather step read it (and logged
  // it); read afresh when that step did not run.
  voice::OpenAiBase read_world_base(const StartInputs& in) {
    voice::OpenAiBase base = voice::world_base(in.environment);
    std::lock_guard lock(openai_mutex_);
    world_ = base;
    return base;
  }
  voice::OpenAiBase remembered_world_base(const StartInputs& in) {
    {
      std::lock_guard lock(openai_mutex_);
      if (world_) return *world_;
    }
    return read_world_base(in);
  }

  voice::OpenAiBase openai() const {
    std::lock_guard lock(openai_mutex_);
    return openai_;
  }

  void hand_gazetteer(const std::shared_ptr<GazetteerSlot>& slot) {
    std::lock_guard lock(gazetteer_mutex_);
    auto r = gazetteer_reader_.lock();
    auto g = slot->get();
    if (r && g) r->set_gazetteer(std::move(g));
  }

  // The system's secret store; the link keeps a pointer to it for its life.
  const common::credential_store::CredentialStore credentials_ = common::credential_store::system_store();
  std::weak_ptr<VoicePipeline> pipeline_;  // the last one assembled, for the standby check
  mutable std::mutex openai_mutex_;
  voice::OpenAiBase openai_;
  std::optional<voice::OpenAiBase> world_;
  std::mutex gazetteer_mutex_;
  std::weak_ptr<responder::AtcResponder> gazetteer_reader_;
};

}  // namespace

ServiceFactory& default_service_factory() {
  static DefaultFactory factory;
  return factory;
}

}  // namespace avrel::core::main
