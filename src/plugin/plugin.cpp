/*
 * Connects X-Plane's callbacks to one Plugin object and, through its ports, to the core, the link,
 * the audio and the windows. start sets up the host and publishes the status datarefs; enable
 * builds the menu, settles who owns the radio, creates the flight loops and launches the core;
 * disable takes that down and stop withdraws the datarefs. In between, four loops do the work:
 * sampling and radio upkeep, the navigator's plan, writes into the simulator, and watching the
 * core. ownership_ decides whether the plug-in holds the radio or stands down.
 */
#include <avrel/plugin/plugin.hpp>

#include <avrel/plugin/host.hpp>

#include "xplm/xplm.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace avrel::plugin {
namespace {

// The SDK calls plain functions, which find the object here. The constructor sets it and the
// destructor clears it; while it is null the loop callbacks return 0, which tells X-Plane to stop
// calling them.
Plugin* g_current = nullptr;

constexpr const char* VERSION_TEXT = PLUGIN_VERSION;
constexpr const char* FEATURE_NATIVE_PATHS = "XPLM_USE_NATIVE_PATHS";
constexpr const char* FEATURE_DATAREF_NOTIFICATIONS = "XPLM_WANTS_DATAREF_NOTIFICATIONS";

float sample_cb(float since_last_call, float, int, void*) {
  return g_current != nullptr ? g_current->sample_flight_loop(since_last_call) : 0.0F;
}
float navigator_cb(float since_last_call, float, int, void*) {
  return g_current != nullptr ? g_current->navigator_flight_loop(since_last_call) : 0.0F;
}
float injector_cb(float, float, int, void*) { return g_current != nullptr ? g_current->injector_flight_loop() : 0.0F; }

float supervisor_cb(float, float, int, void*) { return g_current != nullptr ? g_current->supervisor_flight_loop() : 0.0F; }

// Seconds as a double, the time base that supervisor_.begin and supervisor_.tick share.
double now_s() { return static_cast<double>(host::now_ns()) / 1e9; }

float panel_worst_ms() { return g_current != nullptr ? g_current->worst_ms() : 0.0F; }
bool panel_degraded() { return g_current != nullptr && g_current->degraded(); }
const char* panel_radio_status() { return g_current != nullptr ? g_current->radio_status_text() : "-"; }
// Takes the path of the menu's setup entry (item 5), so that both ways of opening it do the same.
void panel_open_setup() {
  if (g_current != nullptr) g_current->on_menu_item(5);
}

void menu_cb(void*, void* item_ref) {
  if (g_current != nullptr) {
    // The item's number travels in the pointer's own value, as item_ref packed it; there is
    // nothing behind it to read.
    g_current->on_menu_item(static_cast<int>(reinterpret_cast<std::intptr_t>(item_ref)));
  }
}

void ptt_sink(PttChannel channel, bool pressed, std::uint32_t held_ms) {
  if (g_current != nullptr) {
    g_current->on_ptt(channel, pressed, held_ms);
  }
}

// Every loop runs before the flight model: the sampler starts sounds and
// creates windows, and the SDK keeps resource creation out of the phase after it.
void* create_loop(XPLMFlightLoop_f callback, float first_call) {
  XPLMCreateFlightLoop_t params{static_cast<int>(sizeof(XPLMCreateFlightLoop_t)),
                                xplm_FlightLoop_Phase_BeforeFlightModel, callback, nullptr};
  void* loop = XPLMCreateFlightLoop(&params);
  if (loop != nullptr) {
    // The SDK reads a positive interval as seconds and a negative one as frames: 0.2 is a fifth of
    // a second, -1 the next frame. The final 1 counts from now.
    XPLMScheduleFlightLoop(loop, first_call, 1);
  }
  return loop;
}

// Takes the handle by reference and nulls it, so a loop that was not created or is already gone is
// skipped.
void destroy_loop(void*& loop) {
  if (loop != nullptr) {
    XPLMDestroyFlightLoop(loop);
    loop = nullptr;
  }
}

void* item_ref(int n) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(n)); }

const char* or_question(const std::string& s) { return s.empty() ? "?" : s.c_str(); }

// X-Plane learns the structure's layout from its size field. Two 4-byte ints and two 8-byte
// pointers make 24; a declaration that differs stops the build here.
static_assert(sizeof(XPLMCreateFlightLoop_t) == 24);

}  // namespace

const char* connection_state_name(ConnectionState state) {
  switch (state) {
    case ConnectionState::idle: return "idle";
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::handshaking: return "handshaking";
    case ConnectionState::connected: return "connected";
    case ConnectionState::failed: return "failed";
  }
  // Reached by a value outside the enumerators.
  return "idle";
}

// The supervisor's three callbacks capture this, so the object must stay at its address for as
// long as they may be called. They read ownership_ and watch_ at the time of the call.
Plugin::Plugin(Ports ports)
    : ports_(ports),
      injector_(injector::build_allow_list()),
      supervisor_(SupervisorEnv{ports.sidecar, ports.link, ports.ui,
                                [this] { return ownership_ == radio_owner::Ownership::active; },
                                [this] { return radio_owner::client_name(watch_); },
                                [this] { start_ipc_client(); }}) {
  // Room for 64 items before the injector loop's vector has to grow.
  work_.reserve(64);
  g_current = this;
}

Plugin::~Plugin() {
  // If a newer object has taken the slot, its pointer must survive this one's end.
  if (g_current == this) {
    g_current = nullptr;
  }
}

Plugin* Plugin::current() { return g_current; }

// The SDK provides buffers of 256 characters; snprintf cuts longer text and still terminates it.
// The 1 returned tells X-Plane that the plug-in may stay loaded.
int Plugin::start(char* out_name, char* out_signature, char* out_description) {
  std::snprintf(out_name, 256, "%s", PLUGIN_NAME);
  std::snprintf(out_signature, 256, "%s", PLUGIN_SIGNATURE);
  std::snprintf(out_description, 256, "%s", PLUGIN_DESCRIPTION);
  host::adopt_main_thread();
  host::select_clock();
  bool enabled[2] = {false, false};
  int k = 0;
  for (const char* feature : {FEATURE_NATIVE_PATHS, FEATURE_DATAREF_NOTIFICATIONS}) {
    // A feature the host lacks is never asked about again (the SDK's rule).
    if (XPLMHasFeature(feature) != 0) {
      XPLMEnableFeature(feature, 1);
      // Read back, so that the log line below tells what the host did and not what was asked of
      // it.
      enabled[k] = XPLMIsFeatureEnabled(feature) != 0;
    } else {
      log("WARNING: host does not support %s", feature);
    }
    ++k;
  }
  host::probe_host();
  log("starting — version %s", VERSION_TEXT);
  log("native paths %s, dataref notifications %s", enabled[0] ? "on" : "OFF", enabled[1] ? "on" : "off");
  log("host: %s", host::host_line());
  // A warning and no more: start still returns 1. What holds the voice side back is the XPLMSound
  // check in enable.
  if (host::xplane_version() < 12000) {
    log("WARNING: host is older than X-Plane 12. AvrelATC needs X-Plane 12.4 or later; the voice side will not "
        "start.");
  }
  // At start, so that other plug-ins find them when they resolve theirs in their own enable.
  simdata::publish_status_datarefs(status_);
  return 1;
}

void Plugin::build_menu() {
  plugins_menu_ = XPLMFindPluginsMenu();
  menu_item_ = XPLMAppendMenuItem(plugins_menu_, PLUGIN_NAME, nullptr, 0);
  menu_ = XPLMCreateMenu(PLUGIN_NAME, plugins_menu_, menu_item_, &menu_cb, nullptr);
  if (menu_ == nullptr) {
    return;
  }
  // The number is what on_menu_item receives and has nothing to do with the position: the Log.txt
  // entry is 4 and comes last.
  XPLMAppendMenuItem(menu_, "About", item_ref(0), 0);
  XPLMAppendMenuItem(menu_, "Settings", item_ref(1), 0);
  XPLMAppendMenuItem(menu_, "Instructor", item_ref(2), 0);
  XPLMAppendMenuItem(menu_, "Diagnostics", item_ref(3), 0);
  XPLMAppendMenuSeparator(menu_);
  XPLMAppendMenuItem(menu_, "Open AvrelATC Setup...", item_ref(5), 0);
  // XPLMEnableMenuItem wants the item's index, not its reference, so the index is kept for the
  // sampling loop.
  update_item_ = XPLMAppendMenuItem(menu_, "Update AvrelATC...", item_ref(6), 0);
  XPLMAppendMenuItem(menu_, "Write diagnostics to Log.txt", item_ref(4), 0);
  // Remembered, so that the sampling loop calls the SDK once, when an update turns up later.
  update_item_enabled_ = ports_.link->update_available();
  XPLMEnableMenuItem(menu_, update_item_, update_item_enabled_ ? 1 : 0);
}

void Plugin::destroy_menu() {
  // The submenu goes before the entry in the Plugins menu that carries it. The null pointer and
  // the index of -1 mark what is already gone, so a repeated call removes nothing.
  if (menu_ != nullptr) {
    XPLMDestroyMenu(menu_);
  }
  menu_ = nullptr;
  update_item_enabled_ = false;
  update_item_ = -1;
  if (plugins_menu_ != nullptr && menu_item_ >= 0) {
    XPLMRemoveMenuItem(plugins_menu_, menu_item_);
  }
  menu_item_ = -1;
}

// Asks for the socket path and the token anew on each call. The supervisor calls this too, and the
// link must get the values that hold at that moment.
void Plugin::start_ipc_client() {
  ports_.link->start(ports_.sidecar->socket_path(), ports_.sidecar->token(), host::xplane_version(),
                     host::xplm_version());
}

// The order counts: datarefs are resolved before the aircraft is read through them, ownership is
// settled before the loops rely on it, and the core is launched before the link connects to it. A
// part that fails is logged and the rest goes on; 1 is returned even then, so the menu and its
// diagnostics stay within reach.
int Plugin::enable() {
  build_menu();

  const std::size_t resolved = simdata::resolve_datarefs(sampler_);
  const std::size_t missing = simdata::count_missing_datarefs(sampler_);
  log("datarefs resolved %zu, missing %zu", resolved, missing);
  if (missing > 0) {
    for (const std::string& name : simdata::list_missing_datarefs(sampler_)) {
      log("  MISSING dataref: %s", name.c_str());
    }
  }
  simdata::read_aircraft_data(sampler_);

  radio_owner::attach_sampler(owner_, sampler_);
  // Asked before the overrides are touched: with a network client already online, engaging them
  // even briefly would disturb it.
  ownership_ = radio_owner::detect_network_clients(watch_);
  status_.ints[status::conflict] = static_cast<std::int32_t>(ownership_);
  // Registered in both cases, since the radio may be taken back later without another enable.
  radio_owner::register_ptt_commands(ptt_, &ptt_sink);
  if (ownership_ == radio_owner::Ownership::active) {
    radio_owner::set_conflict(ptt_, true);
    log_category(SIM, "radio: standing down at startup — %s is connected to a network",
                 radio_owner::client_name(watch_));
  } else if (!radio_owner::engage_overrides(owner_)) {
    log_category(SIM, "radio: overrides unavailable on this host — the native ATC may talk over us");
  }
  status_.ints[status::radio_engaged] = owner_.engaged ? 1 : 0;

  sample_loop_ = create_loop(&sample_cb, -1.0F);
  if (sample_loop_ == nullptr) {
    log("WARNING: could not create the flight loop — no state will be sampled");
  }
  simdata::select_plan_source(navigator_);
  // Makes the first plan after an enable go out even when it equals last_plan_, as the core has
  // been started afresh.
  plan_sent_ = false;
  since_plan_s_ = 0;
  navigator_loop_ = create_loop(&navigator_cb, 0.2F);
  if (navigator_loop_ == nullptr) {
    log("WARNING: could not create the navigator loop — the controller will not know the route in the navigator");
  }
  log("injector: %zu writable datarefs resolved", injector::resolve_allow_list(injector_));
  injector_loop_ = create_loop(&injector_cb, 0.5F);
  if (injector_loop_ == nullptr) {
    log("WARNING: could not create the injector loop - a transit session's emergencies will not be written");
  }

  voice_side_ = false;
  // Without XPLMSound, or when the launch fails, voice_side_ stays false and no supervisor loop is
  // created, so the supervisor does not try the launch again. Once the core runs, audio is
  // optional: if init fails, the link and the supervisor start all the same.
  if (!host::has_xplm_sound()) {
    log("NOT STARTING: this X-Plane has no XPLMSound (it arrived in X-Plane 12.04; AvrelATC supports 12.4 and "
        "later) — %s",
        host::host_line());
    log("the plugin remains loaded but inert; update X-Plane to use AvrelATC");
  } else if (!ports_.sidecar->launch()) {
    log("WARNING: sidecar did not start — %s", ports_.sidecar->last_error().c_str());
    log("the plugin remains loaded but inert; voice features are unavailable");
  } else {
    voice_side_ = true;
    if (!ports_.audio->init()) {
      log("continuing without radio audio — the controller will be silent");
    }
    start_ipc_client();
    supervisor_.begin(now_s());
    supervisor_loop_ = create_loop(&supervisor_cb, 1.0F);
    if (supervisor_loop_ == nullptr) {
      // begin has already run; without a loop to call tick it is taken back.
      supervisor_.end();
      log("WARNING: could not create the supervisor loop - a sidecar that stops will not be restarted");
    }
  }
  log("enabled");
  return 1;
}

// The loops go before the things they use, so none of them runs into a half-dismantled state.
// Their handles may be null here, where a creation failed in enable.
void Plugin::disable() {
  destroy_loop(sample_loop_);
  destroy_loop(navigator_loop_);
  destroy_loop(injector_loop_);
  // With the injector loop gone, nothing from the link can be written after this restore.
  injector::restore_all(injector_, true);
  destroy_loop(supervisor_loop_);
  // Ends before the sidecar is stopped below; a supervisor still at work could take the planned
  // stop for a failure and start the core again.
  supervisor_.end();
  ports_.ui->destroy_voice_notice();
  log("frame time: worst %.3f ms over %llu frames (budget %.1f ms)%s", static_cast<double>(worst_ms_),
      static_cast<unsigned long long>(frames_), 0.3, degraded_ ? " — DEGRADED" : "");
  // The commands go before the overrides, since a press arriving after the release would set the
  // transmit override again through on_ptt.
  radio_owner::unregister_ptt_commands(ptt_);
  radio_owner::release_overrides(owner_);
  ports_.audio->stop_playing();
  ports_.audio->stop_atis();
  // The link stops first, while the core is still there to receive a shutdown request. Whether one
  // went out is handed to the sidecar's stop.
  const bool shutdown_sent = ports_.link->stop();
  ports_.sidecar->stop(shutdown_sent);
  ownership_ = radio_owner::Ownership::none;
  // 0 stands for no frequency seen yet, so the first sample after the next enable plays no tuning
  // noise for a change made in between.
  last_com1_hz_ = 0;
  last_com2_hz_ = 0;
  ports_.ui->destroy_windows();
  destroy_menu();
  voice_side_ = false;
  log("disabled");
}

void Plugin::stop() {
  // The counterpart of the publishing in start, not of enable: the status datarefs last through a
  // disable and a new enable, so other plug-ins can keep what they resolved.
  simdata::unpublish_status_datarefs(status_);
  log("stopped");
  ports_.ui->end_setup_openers();
  host::flush_log_queue();  // what the openers said before they ended
}

void Plugin::receive_message(int /*from*/, int message, void* param) {
  switch (message) {
    case XPLM_MSG_PLANE_LOADED:
      if (reinterpret_cast<std::intptr_t>(param) != 0) {
        return;  // another aircraft than the user's
      }
      log("message: aircraft loaded");
      rescan_radio_clients();
      simdata::read_aircraft_data(sampler_);
      log("aircraft: %s (%s)", sampler_.aircraft.icao_type.c_str(), sampler_.aircraft.tail_number.c_str());
      return;
    case XPLM_MSG_AIRPORT_LOADED: log("message: airport loaded"); return;
    case XPLM_MSG_SCENERY_LOADED:
      log("message: scenery loaded");
      rescan_radio_clients();
      return;
    case XPLM_MSG_DATAREFS_ADDED:
      log("message: datarefs added — re-resolving");
      // Picks up datarefs that other plug-ins register after enable. X-Plane sends this message
      // only to plug-ins that switched on the notification feature, as start does.
      simdata::resolve_datarefs(sampler_);
      return;
    case XPLM_MSG_FMOD_BANK_UNLOADING:
      log_category(AUDIO, "message: sound bank %d unloading", static_cast<int>(reinterpret_cast<std::intptr_t>(param)));
      // The SDK sends this just before the bank goes, so the audio side can still let go of what
      // depends on it. The bank's number is the pointer's own value.
      ports_.audio->bank_unloading(static_cast<int>(reinterpret_cast<std::intptr_t>(param)));
      return;
    case XPLM_MSG_FMOD_BANK_LOADED:
      log_category(AUDIO, "message: sound bank %d loaded", static_cast<int>(reinterpret_cast<std::intptr_t>(param)));
      ports_.audio->bank_loaded(static_cast<int>(reinterpret_cast<std::intptr_t>(param)));
      return;
    default: return;
  }
}

// 0 to 3 go to show_panel as they are, 5 and 6 both open the setup, with true for the update
// entry, and 4 writes to the log. Other numbers, such as one without an entry, do nothing.
void Plugin::on_menu_item(int item) {
  switch (item) {
    case 0:
    case 1:
    case 2:
    case 3:
      ports_.ui->set_panel_callbacks({&panel_worst_ms, &panel_degraded, &panel_radio_status, &panel_open_setup});
      ports_.ui->show_panel(item);
      return;
    case 4: write_diagnostics(); return;
    case 5: ports_.ui->open_setup(false); return;
    case 6: ports_.ui->open_setup(true); return;
    default: return;
  }
}

// Writes the current state to the log without changing it. The phase, the frame time and the
// aircraft come from the last sample or read, so they may be older than the link's state and
// counters, which are asked for here.
void Plugin::write_diagnostics() {
  LinkPort& link = *ports_.link;
  log("menu: About — %s", host::host_line());
  const std::string version = link.core_version();
  log("menu: sidecar %s, IPC %s%s%s", ports_.sidecar->running() ? "running" : "not running",
      connection_state_name(link.state()), version.empty() ? "" : " v", version.c_str());
  log("menu: aircraft %s (%s), phase %s", or_question(sampler_.aircraft.icao_type),
      or_question(sampler_.aircraft.tail_number), simdata::phase_name(sample_.phase));
  log("menu: frame %.3f ms in the last window, worst %.3f ms over %llu frames%s, %llu samples dropped",
      static_cast<double>(sample_.frame_ms), static_cast<double>(worst_ms_), static_cast<unsigned long long>(frames_),
      degraded_ ? " (DEGRADED)" : "", static_cast<unsigned long long>(link.dropped_samples()));
  log("menu: radio %s, conflict %s (%s), PTT %s — %llu presses, %llu refused, %llu events dropped",
      owner_.engaged ? "engaged" : "released", radio_owner::ownership_name(ownership_),
      radio_owner::client_name(watch_), radio_owner::any_ptt_held(ptt_) ? "DOWN" : "up",
      static_cast<unsigned long long>(ptt_.presses), static_cast<unsigned long long>(ptt_.refused),
      static_cast<unsigned long long>(link.dropped_events()));
  const std::string error = link.last_error();
  if (!error.empty()) {
    log("menu: last IPC error — %s", error.c_str());
  }
}

// Writes into a buffer of the object and returns it, so the text holds until the next call; a
// client name too long for it is cut.
const char* Plugin::radio_status_text() {
  if (ownership_ == radio_owner::Ownership::active) {
    std::snprintf(radio_text_, sizeof radio_text_, "stood down for %s", radio_owner::client_name(watch_));
  } else {
    std::snprintf(radio_text_, sizeof radio_text_, "%s", owner_.engaged ? "engaged" : "released");
  }
  return radio_text_;
}

void Plugin::update_radio_ownership() {
  const radio_owner::Ownership now = radio_owner::poll_network_client(watch_);
  // Acts on a change and otherwise returns at once, so the sampling loop can call this with each
  // sample.
  if (now == ownership_) {
    return;
  }
  const radio_owner::Ownership old = ownership_;
  ownership_ = now;
  status_.ints[status::conflict] = static_cast<std::int32_t>(now);
  if (now == radio_owner::Ownership::active) {
    log_category(SIM,
                 "radio: %s is CONNECTED to a network — standing down. Avrel ATC will not key the radio or answer "
                 "while it is online.",
                 radio_owner::client_name(watch_));
    // The conflict is set before the overrides are let go, so the PTT side already knows of it
    // when the radio is free.
    radio_owner::set_conflict(ptt_, true);
    radio_owner::release_overrides(owner_);
    ports_.audio->stop_atis();
  } else {
    // A move between two states other than active lands here as well: the overrides are engaged
    // again, but no disconnect is reported.
    if (old == radio_owner::Ownership::active) {
      log_category(SIM, "radio: %s disconnected — taking the radio back", radio_owner::client_name(watch_));
    }
    radio_owner::set_conflict(ptt_, false);
    radio_owner::engage_overrides(owner_);
  }
  // Taken from owner_ and not from the branch above, because engage_overrides can fail.
  status_.ints[status::radio_engaged] = owner_.engaged ? 1 : 0;
}

// detect_network_clients renews watch_, and its return value is left aside: update_radio_ownership
// polls the renewed watch_, compares it with ownership_ and carries out the change in one place.
// The line logged here covers the case where nothing changed.
void Plugin::rescan_radio_clients() {
  const radio_owner::Ownership before = ownership_;
  radio_owner::detect_network_clients(watch_);
  update_radio_ownership();
  if (ownership_ == before) {
    log_category(SIM, "radio: rescanned — still %s (%s)", radio_owner::ownership_name(ownership_),
                 radio_owner::client_name(watch_));
  }
}

// On a press the transmit override goes on before the event is queued; on a release the event is
// queued before the override goes off. The override thus spans the whole transmission. An event
// that cannot be queued is logged and dropped, and the overrides are switched regardless.
void Plugin::on_ptt(PttChannel channel, bool pressed, std::uint32_t held_ms) {
  if (pressed) {
    radio_owner::set_tx_override(owner_, channel, true);
    if (ports_.audio->any_playing()) {
      ports_.audio->stop_playing();
      // Lets go of the receive override together with the sound; otherwise it would stay on until
      // the sampling loop next finds nothing playing.
      if (rx_override_held_) {
        radio_owner::set_rx_override(owner_, rx_override_channel_, false);
        rx_override_held_ = false;
      }
      log_category(AUDIO, "ptt: cut the transmission that was playing");
    }
    if (!ports_.link->queue_ptt({true, channel, 0})) {
      log_category(PILOT, "WARNING: dropped a PTT %s on %s — sidecar unreachable", "press", ptt_channel_name(channel));
    }
  } else {
    if (!ports_.link->queue_ptt({false, channel, held_ms})) {
      log_category(PILOT, "WARNING: dropped a PTT %s on %s — sidecar unreachable", "release",
                   ptt_channel_name(channel));
    }
    radio_owner::set_tx_override(owner_, channel, false);
  }
  const bool held = radio_owner::any_ptt_held(ptt_);
  status_.ints[status::ptt] = held ? 1 : 0;
  // The channel's number plus 1, so that 0 can mean that no PTT is held: a channel numbered 0
  // shows as 1.
  status_.ints[status::ptt_channel] = held ? static_cast<std::int32_t>(channel) + 1 : 0;
}

// Runs each frame. The audio upkeep is done on every call, the sampling block once 0.2 s have
// added up, or 0.5 s in degraded mode: at 50 frames a second about every tenth frame, then about
// every 25th. The call times itself, and that cost drives both the diagnostics and the switch to
// degraded mode.
float Plugin::sample_flight_loop(float elapsed_s) {
  host::flush_log_queue();
  // Taken after the flush, so writing queued log lines does not count against the frame budget.
  const std::int64_t t0 = host::now_ns();
  ++frames_;
  LinkPort& link = *ports_.link;
  RadioAudioPort& audio = *ports_.audio;
  const bool stood_down = ownership_ == radio_owner::Ownership::active;

  // The callback captures nothing and so goes through g_current. It notes the channel, because the
  // override has to be released later on the same one.
  audio.play_received(link, [](PttChannel channel) {
    if (g_current != nullptr) {
      g_current->rx_override_held_ = true;
      g_current->rx_override_channel_ = channel;
      radio_owner::set_rx_override(g_current->owner_, channel, true);
    }
  });
  if (rx_override_held_ && !audio.any_playing()) {
    radio_owner::set_rx_override(owner_, rx_override_channel_, false);
    rx_override_held_ = false;
  }
  audio.take_atis_change(link, stood_down);
  // With the link down no change could arrive to end the ATIS, so it is ended here.
  if (audio.atis_playing() && link.state() != ConnectionState::connected) {
    audio.stop_atis();
  }

  accumulated_s_ += elapsed_s;
  if (accumulated_s_ >= (degraded_ ? 0.5F : 0.2F)) {
    // The sampler gets the time covered and the worst cost within it, and both start again from 0.
    // This call's own cost is added further down, so it counts towards the next window, while
    // worst_ms_ keeps the highest value across windows.
    simdata::sample_state(sampler_, accumulated_s_, window_worst_ms_, sample_);
    accumulated_s_ = 0;
    window_worst_ms_ = 0;

    const auto com1 = static_cast<std::uint32_t>(sample_.radios.com1_hz);
    const auto com2 = static_cast<std::uint32_t>(sample_.radios.com2_hz);
    // Noise needs a change between two known frequencies: 118100000 to 121500000 plays it, 0 to
    // 118100000 does not.
    if (last_com1_hz_ != 0 && com1 != 0 && com1 != last_com1_hz_ && !stood_down) {
      audio.play_tuning_noise(PttChannel::com1);
    }
    // COM2 must also be selected for listening, or the pilot would hear a radio that is switched
    // off.
    if (last_com2_hz_ != 0 && com2 != 0 && com2 != last_com2_hz_ && !stood_down && sample_.radios.audio_com2) {
      audio.play_tuning_noise(PttChannel::com2);
    }
    // Kept up to date while stood down too, so taking the radio back plays no noise for a change
    // made before.
    last_com1_hz_ = com1;
    last_com2_hz_ = com2;

    link.offer_state(sample_, sampler_.aircraft.icao_type, sampler_.aircraft.tail_number);
    update_radio_ownership();
    ports_.ui->set_overlay_visible(link.visual_debug());
    if (link.update_available()) {
      if (!update_item_enabled_ && menu_ != nullptr && update_item_ >= 0) {
        XPLMEnableMenuItem(menu_, update_item_, 1);
        update_item_enabled_ = true;
      }
      const auto phase = sample_.phase;
      // The notice waits for a calm moment on the ground. It counts as shown once
      // show_update_notice returns true, so a showing that failed is tried again with the next
      // sample.
      const bool quiet = phase == simdata::FlightPhase::unknown || phase == simdata::FlightPhase::parked ||
                         phase == simdata::FlightPhase::taxi;
      if (!update_notice_shown_ && quiet && sample_.aircraft.on_ground && ports_.ui->show_update_notice()) {
        update_notice_shown_ = true;
      }
    }
    status_.ints[status::sidecar_connected] = link.state() == ConnectionState::connected ? 1 : 0;
    status_.ints[status::radio_engaged] = owner_.engaged ? 1 : 0;
    status_.ints[status::flight_phase] = static_cast<std::int32_t>(sample_.phase);
    status_.ints[status::degraded] = degraded_ ? 1 : 0;
    status_.frame_ms = sample_.frame_ms;
  }

  const float cost_ms = static_cast<float>(host::now_ns() - t0) / 1'000'000.0F;
  worst_ms_ = std::max(worst_ms_, cost_ms);
  window_worst_ms_ = std::max(window_worst_ms_, cost_ms);
  if (cost_ms > FRAME_BUDGET_MS) {
    // Three calls in a row over the budget bring on degraded mode: the count passes 2 on the
    // third. A call within the budget sets it back to 0, but nothing in this loop ends degraded
    // mode once it is on.
    ++over_budget_streak_;
    if (over_budget_streak_ > 2 && !degraded_) {
      degraded_ = true;
      log("WARNING: frame time exceeded %.1f ms %d times — entering degraded mode (sampling slowed)",
          static_cast<double>(FRAME_BUDGET_MS), 3);
    }
  } else {
    over_budget_streak_ = 0;
  }
  return -1.0F;
}

float Plugin::supervisor_flight_loop() {
  // An exception must not pass into X-Plane, which called this through a C interface.
  try {
    supervisor_.tick(now_s());
  } catch (...) {
    // One bad call must never remove the loop.
  }
  return 1.0F;
}

float Plugin::navigator_flight_loop(float elapsed_s) {
  since_plan_s_ += elapsed_s;
  if (simdata::read_navigator_plan(navigator_)) {
    const auto& plan = navigator_.completed;
    // A plan goes out when it is the first, when it differs from the last one accepted, or when 30
    // s have passed since then, which repeats an unchanged plan. The three fields change after
    // offer_plan has accepted it, so a refused plan is offered again the next time the reader
    // returns true.
    if (!plan_sent_ || !simdata::same_plan(plan, last_plan_) || since_plan_s_ >= 30.0F) {
      if (ports_.link->offer_plan(plan)) {
        last_plan_ = plan;
        plan_sent_ = true;
        since_plan_s_ = 0;
      }
    }
  }
  return 0.2F;
}

// Twice a second takes the waiting work from the link and applies it, then looks whether the link
// still stands. Writes, restores and run ends are counted so that a whole batch makes one log
// line.
float Plugin::injector_flight_loop() {
  try {
    injector::tick_weather_trigger(injector_);
    // The vector is a member and is emptied rather than made anew, so its storage is used again.
    work_.clear();
    if (ports_.link->take_sim_work(work_)) {
      int written = 0, refused = 0, restores = 0, run_ends = 0;
      // Applied in the order given: a restore undoes the writes before it and not those that
      // follow.
      for (const SimWorkItem& item : work_) {
        switch (item.kind) {
          case SimWorkItem::Kind::transit_end:
            injector::restore_all(injector_, false);
            ++run_ends;
            break;
          case SimWorkItem::Kind::restore:
            injector::restore_datarefs(injector_, item.datarefs, false);
            ++restores;
            break;
          case SimWorkItem::Kind::write:
            // Values arrive in thousandths, so 1500 is written as 1.5. A refused write is counted
            // and the batch goes on.
            if (injector::write_dataref(injector_, item.dataref, item.index,
                                        static_cast<double>(item.value_milli) / 1000.0)) {
              ++written;
            } else {
              ++refused;
            }
            break;
        }
      }
      work_.clear();
      log("injector: %d written, %d refused, %d restores, %d run ends", written, refused, restores, run_ends);
    }
    // Checked after the batch, so that writes just taken from a link that has since dropped are
    // put back as well. Without a connection the core can no longer ask for the restore itself.
    if (injector::has_written(injector_) && ports_.link->state() != ConnectionState::connected) {
      log("injector: the sidecar is gone - restoring everything it wrote");
      injector::restore_all(injector_, false);
    }
  } catch (...) {
    // One bad call must never remove the loop.
  }
  return 0.5F;
}

}  // namespace avrel::plugin
