// The assembled services behind the interface the session, the status and
// the end of the flight use.

#include <array>
#include <atomic>

#include <avrel/audio/radio.hpp>
#include <avrel/core/atis/atis.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb_live/live_state.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/voice/voice_wiring.hpp>
#include <avrel/core/app/services_start.hpp>
#include <avrel/core/app/startup_checks.hpp>
#include <avrel/session/record.hpp>

#include <asio/this_coro.hpp>

namespace avrel::core::main {

namespace {

// Any value from 3 up shares the last place, so the index always fits turns_: a channel value of 1
// gives 1, and 7 gives 2.
std::size_t services_channel_index(ipc::PttChannel channel) noexcept {
  const auto i = static_cast<std::size_t>(channel);
  return i < 3 ? i : 2;
}

// Forwards the session's calls to the assembled parts. The pipeline must be set, as it is used
// without a check; the instructor, proactive loop, ATIS, weather, recorder and EFB link may each
// be null, and their calls then do nothing or return an empty answer.
class AssembledCoreServices final : public CoreServices {
 public:
  // The second initialiser reads s_, not s, which has been moved from by then. This relies on s_
  // being declared before last_warm_up_.
  explicit AssembledCoreServices(std::shared_ptr<AssembledServices> s)
      : s_(std::move(s)), last_warm_up_(s_->warmed_up_at_ms) {}

  std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const override {
    return s_->controller->aerodrome_and_runway();
  }
  std::string station_on_com1() const override { return s_->controller->station_on_com1(); }
  // The whole route is the plan; the active leg does not change what is filed.
  void set_flight_plan_from_navigator(std::vector<ipc::NavigatorEntry> entries, std::int32_t) override {
    const auto r = s_->controller ? s_->controller->responder() : nullptr;
    // Without a responder the plan is dropped, not kept for later.
    if (!r) return;
    std::vector<responder::NavigatorEntry> route;
    route.reserve(entries.size());
    for (auto& e : entries) {
      route.push_back({e.nav_type, std::move(e.ident), e.altitude_ft, e.latitude_deg, e.longitude_deg});
    }
    responder::follow_navigator_plan(*r, route);
  }

  std::pair<std::string, std::string> controller_model() const override {
    // switch_language_models replaces the models under this lock, so the name and the model text
    // are read as one pair and copied out before it is released.
    std::lock_guard lock(models_mutex_);
    const auto& m = s_->models.controller;
    if (!m) return {"-", "-"};
    return {std::string(m->name()), m->model()};
  }
  std::string instructor_model() const override {
    std::lock_guard lock(models_mutex_);
    // An instructor without a model of its own is reported with the controller's, and a dash means
    // neither is set.
    const auto& m = s_->models.instructor ? s_->models.instructor : s_->models.controller;
    return m ? m->model() : std::string("-");
  }
  bool apply_voice_setting(SettingKey key, std::string_view value) override {
    return s_->pipeline->apply_voice_setting(key, value);
  }
  void set_wait_tone(bool on) override {
    // The setting lives in both the shared flag and the player. Both are written so that
    // wait_tone, which asks the player first, gives the same answer from either.
    if (s_->radio.wait_tone) s_->radio.wait_tone->store(on);
    if (s_->radio.player) s_->radio.player->set_wait_tone(on);
  }
  bool wait_tone() const override {
    if (s_->radio.player) return s_->radio.player->wait_tone();
    return s_->radio.wait_tone && s_->radio.wait_tone->load();
  }
  void stop_waiting_cues() override {
    if (const auto* radio = player_handle()) {
      radio->counters()->bump_all();
      return;
    }
    // Without a player handle the counters kept here move instead, so that turn numbers still
    // advance.
    for (auto& t : turns_) t.fetch_add(1);
  }
  std::uint64_t bump_turn(ipc::PttChannel channel) override {
    // fetch_add returns the value before the addition, so a counter at 4 gives ticket 5. Adding to
    // that result, instead of reading the counter again, gives two simultaneous callers different
    // tickets.
    if (const auto* radio = player_handle()) return radio->counters()->of(channel).fetch_add(1) + 1;
    return turns_[services_channel_index(channel)].fetch_add(1) + 1;
  }
  void start_wait_cue(ipc::PttChannel channel) override {
    // The counter moves either way: the turn's cue is the one still wanted.
    const auto* radio = player_handle();
    // With the tone off, or no player handle, only the turn counter moves and no cue is started.
    if (radio != nullptr && radio->counters()->wait_tone.load()) {
      radio->start_wait_cue(channel);
      return;
    }
    (void)bump_turn(channel);
  }
  void start_waiting_cue_task(ipc::PttChannel channel, std::uint64_t ticket) override {
    const auto* radio = player_handle();
    if (radio == nullptr) return;
    auto ex = s_->radio.player->executor();
    // A player without an executor has nowhere to run the cue, so the request is dropped.
    if (!ex) return;
    const audio::CueKind kind =
        channel == ipc::PttChannel::Interphone ? audio::CueKind::IntercomWait : audio::CueKind::RadioWait;
    runtime::spawn(ex, audio::radio::waiting_cue_task(channel, kind, ticket, radio->counters(),
                                                      radio->controller_sender(), radio->shared()->clock()));
  }
  std::uint64_t turn_count() const override { return s_->pipeline->turn_count(); }
  std::expected<void, std::string> switch_language_models() override {
    if (!s_->choose_models) return std::unexpected(std::string("the language models cannot be chosen again in this run."));
    // The choice is made before anything is changed, so a failure leaves the present models in
    // use.
    auto chosen = s_->choose_models();
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    s_->pipeline->set_model(chosen->controller);
    s_->pipeline->set_instructor_model(chosen->instructor);
    // The lock covers only the replacement, so status readers do not wait while models are chosen.
    // The move comes last because the pipeline calls above still read from chosen.
    std::lock_guard lock(models_mutex_);
    s_->models = std::move(*chosen);
    return {};
  }
  std::optional<std::vector<std::string>> local_models() const override {
    if (!s_->local_models) return std::nullopt;
    auto names = s_->local_models->copy();
    // An empty list is reported like a missing one, so callers have a single case for no local
    // models.
    if (names.empty()) return std::nullopt;
    return names;
  }

  void end_instructor_exchange_on_com1() override {
    if (s_->instructor) s_->instructor->end_exchange_on_com1();
  }
  std::uint64_t last_warm_up_ms() const override { return last_warm_up_.load(); }
  asio::awaitable<void> warm_up() override {
    // Records when the warm-up was started, not when it finished. As with any Asio awaitable, the
    // body runs only once the result is awaited.
    last_warm_up_.store(common::system_clock().unix_ms());
    s_->pipeline->start_warm_up();
    co_return;
  }
  void quiet_after_pilot(double zulu_time_sec) override {
    if (s_->proactive) s_->proactive->quiet_after_pilot(zulu_time_sec);
  }
  void count_press(ipc::PttChannel channel) override { s_->pipeline->count_press(channel); }
  void start_turn(TurnRequest request) override { s_->pipeline->start_turn(std::move(request)); }
  void start_interphone(std::vector<float> samples) override {
    if (s_->instructor) s_->instructor->hear_intercom(std::move(samples));
  }

  // The responder's radio directory as the sample worker's aerodrome list.
  // The directory changes only when it is rebuilt, so its list is made once
  // per directory and shared until the next one.
  std::shared_ptr<const std::vector<samples::AerodromeRecord>> aerodromes_in_range() const override {
    const auto r = s_->controller ? s_->controller->responder() : nullptr;
    if (!r) return nullptr;
    const auto directory = responder::last_radio_directory(*r);
    // Covers both no answer and an answer holding a null directory.
    if (!directory || *directory == nullptr) return nullptr;
    std::lock_guard lock(aerodromes_mutex_);
    // Compares identity, not contents. If the old directory is gone the lock gives null, which
    // cannot equal the non-null one here, so a new directory at a reused address still causes a
    // rebuild.
    if (aerodromes_from_.lock() != *directory) {
      auto records = std::make_shared<std::vector<samples::AerodromeRecord>>();
      records->reserve((*directory)->entries.size());
      for (const auto& e : (*directory)->entries) {
        records->push_back({e.ident, samples::GeoPoint{e.lat, e.lon}});
      }
      // A new list replaces the old one instead of changing it, so a worker still holding the
      // earlier list reads it undisturbed.
      aerodromes_ = std::move(records);
      aerodromes_from_ = *directory;
    }
    return aerodromes_;
  }
  void follow_sim_state(const samples::FlightPicture& picture) override {
    const auto r = s_->controller ? s_->controller->responder() : nullptr;
    if (r) responder::follow_sim_state(*r, voice::flight_snapshot_of(picture));
  }
  void ambient_on_sample(const ipc::SimState& state) override {
    if (s_->proactive) s_->proactive->on_sample(state);
  }
  void instructor_on_sample(const ipc::SimState& state) override {
    if (s_->instructor) s_->instructor->on_sample(state);
  }
  void atis_on_sample(const ipc::SimState& state) override {
    if (s_->atis) atis::on_sample(s_->atis, state);
  }
  bool has_live_link() const override { return s_->efb_link != nullptr && s_->efb_link->live != nullptr; }
  void live_record_state(const ipc::SimState& state) override {
    if (has_live_link()) efb_live::record_state(*s_->efb_link->live, state);
  }
  void live_sample_state(const ipc::SimState& state) override {
    // Transit is tested on its own: it does not depend on the live part of the link.
    if (s_->efb_link && s_->efb_link->transit) {
      efb_live::sample_state(*s_->efb_link->transit, state, s_->efb_link->clock().unix_ms());
    }
  }

  std::optional<std::string> weather_line(const std::optional<std::string>& airport) const override {
    if (!s_->weather) return std::nullopt;
    // Milliseconds become whole seconds by integer division, so 1999 gives 1.
    return status::weather_line(*s_->weather, airport, common::system_clock().unix_ms() / 1000);
  }
  std::optional<std::string> drill_status() const override {
    return s_->instructor ? s_->instructor->drill_status() : std::nullopt;
  }
  void run_instructor_command(std::string_view command) override {
    if (s_->instructor) s_->instructor->run_command(command);
  }

  void write_session_end(std::uint64_t at_ms, std::uint32_t turns) override {
    if (s_->recorder) avrel::session::record::write_record(*s_->recorder, avrel::session::SessionEnd{at_ms, turns});
  }
  bool has_efb_link() const override { return s_->efb_link != nullptr; }
  void signal_session_end() override {
    // The flag is set before the live link is stopped, so whatever reacts to the stop already
    // finds the session marked as ending.
    if (s_->efb_link) s_->efb_link->session_ending.store(true);
    if (has_live_link()) efb_live::stop(*s_->efb_link->live);
  }
  void queue_session_summary(bool final) override {
    if (s_->efb_link) (void)efb::queue_session_summary(*s_->efb_link, final);
  }
  asio::awaitable<void> flush_session_queue() override {
    if (!s_->efb_link) co_return;
    // A named local, for the same reason as the awaitables in the accept loop.
    auto flush = efb::flush_session_queue(s_->efb_link);
    (void)co_await std::move(flush);
  }
  void end_record_feed() override {
    // Clearing the mirror detaches the feed only; the recorder itself stays in place.
    if (s_->recorder) avrel::session::record::set_mirror(*s_->recorder, nullptr);
  }
  // Without an EFB link the flight's AI usage is only logged.
  void summarise_ai_usage(bool final_summary) override {
    (void)efb::summarise_ai_usage(efb::LinkServices{}, final_summary);
  }

 private:
  // Null when there is no player or the player has no handle, so callers test it each time. The
  // pointer is borrowed from the player, which s_ keeps alive.
  const audio::RadioHandle* player_handle() const noexcept {
    return s_->radio.player ? s_->radio.player->handle() : nullptr;
  }

  std::shared_ptr<AssembledServices> s_;
  mutable std::mutex models_mutex_;
  mutable std::mutex aerodromes_mutex_;
  // Weak, so that the cached list does not keep a replaced directory in memory. This and the list
  // change together under aerodromes_mutex_.
  mutable std::weak_ptr<const responder::directory::RadioDirectory> aerodromes_from_;
  mutable std::shared_ptr<const std::vector<samples::AerodromeRecord>> aerodromes_;
  // Used only while there is no player handle; these counts are separate from the radio's own
  // counters.
  std::array<std::atomic<std::uint64_t>, 3> turns_{};
  std::atomic<std::uint64_t> last_warm_up_{0};
};

}  // namespace

// The argument must not be null, because the constructor reads the warm-up time from it.
std::shared_ptr<CoreServices> core_services(std::shared_ptr<AssembledServices> assembled) {
  return std::make_shared<AssembledCoreServices>(std::move(assembled));
}

}  // namespace avrel::core::main
