#pragma once
// What the plug-in's spine asks of the services around it: the link to the core
// (IpcClient), the core process (Sidecar), radio audio and the windows. Each is
// a small interface so the spine runs, and is tested, before or without them;
// the detached implementations below are what a build without them uses.

#include <avrel/plugin/radio_owner.hpp>
#include <avrel/plugin/simdata.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin {

enum class ConnectionState : std::uint8_t { idle, connecting, handshaking, connected, failed };
const char* connection_state_name(ConnectionState state);

struct PttEvent {
  bool pressed = false;
  PttChannel channel = PttChannel::com1;
  std::uint32_t held_ms = 0;
};

// One item of simulator work the core asked for.
struct SimWorkItem {
  enum class Kind : std::uint8_t { write, restore, transit_end };
  Kind kind = Kind::write;
  std::string dataref;  // write
  std::int32_t index = -1;
  std::int64_t value_milli = 0;
  std::vector<std::string> datarefs;  // restore
};

// One radio transmission the link assembled whole: every chunk, in order.
struct ReceivedTransmission {
  PttChannel channel = PttChannel::com1;
  std::uint32_t sample_rate_hz = 24'000;
  std::vector<std::int16_t> samples;
};

// One line of the core's recent activity, as the debug overlay lists it.
struct ActivityLine {
  std::uint64_t at_ms = 0;
  std::string kind;
  std::string text;
};

// The core's last reported status, as the panel and the update notice read it.
struct StatusSnapshot {
  std::string airport, station, runway;
  std::uint32_t last_perceived_ms = 0;
  std::string provider;
  bool api_key_present = false;
  std::uint32_t navdata_age_days = 0;
  std::string model, weather, instructor;
  std::string update_available, update_display, pilot_name;
  std::uint32_t efb_waiting = 0;
};

// The ATIS recording to loop, or (stop) the word to fall silent.
struct AtisRecording {
  bool stop = true;
  PttChannel channel = PttChannel::com1;
  std::uint32_t sample_rate_hz = 24'000;
  std::vector<std::int16_t> samples;
};

class LinkPort {
 public:
  virtual ~LinkPort() = default;
  virtual void start(const std::string& socket_path, const std::string& token, int xplane_version,
                     int xplm_version) = 0;
  virtual bool stop() = 0;  // whether Shutdown was sent
  virtual ConnectionState state() const = 0;
  // Non-blocking hand-offs from the main thread; false when the other side is busy.
  virtual bool offer_state(const simdata::SimSample& sample, std::string_view icao_type,
                           std::string_view tail_number) = 0;
  virtual bool offer_plan(const simdata::NavigatorPlanRecord& plan) = 0;
  virtual bool queue_ptt(const PttEvent& event) = 0;
  // Appends every queued item to `out` (which the caller reuses); false when none.
  virtual bool take_sim_work(std::vector<SimWorkItem>& out) = 0;
  virtual bool update_available() const = 0;
  virtual bool visual_debug() const = 0;
  virtual std::string core_version() const = 0;  // empty while unknown
  virtual std::string last_error() const = 0;    // empty when none
  virtual std::uint64_t dropped_samples() const = 0;
  virtual std::uint64_t dropped_events() const = 0;
  // Radio audio from the core: the flags are read without a lock every frame,
  // the takes are called only when their flag is set.
  virtual bool transmissions_ready() const { return false; }
  virtual std::vector<ReceivedTransmission> take_transmissions() { return {}; }
  virtual bool atis_changed() const { return false; }
  virtual AtisRecording take_atis_recording() { return {}; }
  // What the supervisor, the notices and the panel read and send.
  virtual bool connection_thread_finished() const { return true; }
  virtual bool language_spanish() const { return false; }
  virtual StatusSnapshot core_status() const { return {}; }
  virtual bool update_offer(StatusSnapshot&) const { return false; }  // try-lock: false when busy
  virtual std::string setting_value(std::string_view, std::string_view fallback) const {
    return std::string(fallback);
  }
  virtual std::string next_setting_value(std::string_view, std::string_view current) const {
    return std::string(current);
  }
  virtual std::vector<ActivityLine> activity_lines() const { return {}; }
  virtual bool queue_set_setting(std::string_view, std::string_view) { return false; }
  virtual bool queue_instructor_command(std::string_view) { return false; }
};

class SidecarPort {
 public:
  virtual ~SidecarPort() = default;
  virtual bool launch() = 0;    // searches for the core's program and starts it
  virtual bool relaunch() = 0;  // ends any core left, then starts the program found before (worker thread)
  virtual std::string last_error() const = 0;
  virtual bool running() const = 0;
  virtual std::string socket_path() const = 0;
  virtual std::string token() const = 0;
  virtual void stop(bool shutdown_sent) = 0;
};

class RadioAudioPort {
 public:
  virtual ~RadioAudioPort() = default;
  virtual bool init() = 0;
  using StartedFn = void (*)(PttChannel channel);
  // Plays every transmission the link assembled; calls `started` for each one that starts.
  virtual void play_received(LinkPort& link, StartedFn started) = 0;
  // Applies an ATIS change from the link; any new recording is refused while stood down.
  virtual void take_atis_change(LinkPort& link, bool stood_down) = 0;
  virtual bool any_playing() const = 0;
  virtual void stop_playing() = 0;
  virtual bool atis_playing() const = 0;
  virtual void stop_atis() = 0;
  virtual void play_tuning_noise(PttChannel channel) = 0;
  // X-Plane's sound bank (0 master, 1 radio) is about to go: every channel on
  // it is forgotten, none touched again. Loaded (again): what should still be
  // heard starts again.
  virtual void bank_unloading(int /*bank*/) {}
  virtual void bank_loaded(int /*bank*/) {}
};

// What the panel asks of the plug-in: its worst frame cost (ms), the degraded
// flag, the radio's status text and the way to open the setup program.
struct PanelCallbacks {
  float (*worst_ms)() = nullptr;
  bool (*degraded)() = nullptr;
  const char* (*radio_status)() = nullptr;
  void (*open_setup)() = nullptr;
};

class UiPort {
 public:
  virtual ~UiPort() = default;
  virtual void set_panel_callbacks(const PanelCallbacks&) {}
  virtual void show_panel(int tab) = 0;  // 0 About, 1 Settings, 2 Instructor, 3 Diagnostics
  virtual void set_overlay_visible(bool visible) = 0;
  virtual bool show_update_notice() = 0;  // whether it is showing
  virtual void open_setup(bool for_update) = 0;
  // Waits for the setup openers still running; at XPluginStop, after which the file may go.
  virtual void end_setup_openers() {}
  // kind 0: the core is being restarted; kind 1: it was given up after `count` restarts.
  virtual void show_voice_notice(int kind, bool spanish, int count) = 0;
  virtual void hide_voice_notice() = 0;
  virtual void destroy_voice_notice() = 0;
  virtual void destroy_windows() = 0;  // debug overlay, panel, update notice
};

// ---- what a build without those services uses ------------------------------

class DetachedLink final : public LinkPort {
 public:
  void start(const std::string&, const std::string&, int, int) override {}
  bool stop() override { return false; }
  ConnectionState state() const override { return ConnectionState::idle; }
  bool offer_state(const simdata::SimSample&, std::string_view, std::string_view) override { return true; }
  bool offer_plan(const simdata::NavigatorPlanRecord&) override { return true; }
  bool queue_ptt(const PttEvent&) override { return true; }
  bool take_sim_work(std::vector<SimWorkItem>&) override { return false; }
  bool update_available() const override { return false; }
  bool visual_debug() const override { return false; }
  std::string core_version() const override { return {}; }
  std::string last_error() const override { return {}; }
  std::uint64_t dropped_samples() const override { return 0; }
  std::uint64_t dropped_events() const override { return 0; }
};

class DetachedSidecar final : public SidecarPort {
 public:
  bool launch() override { return false; }
  bool relaunch() override { return false; }
  std::string last_error() const override { return "this build has no sidecar launcher"; }
  bool running() const override { return false; }
  std::string socket_path() const override { return {}; }
  std::string token() const override { return {}; }
  void stop(bool) override {}
};

class SilentRadioAudio final : public RadioAudioPort {
 public:
  bool init() override { return false; }
  void play_received(LinkPort&, StartedFn) override {}
  void take_atis_change(LinkPort&, bool) override {}
  bool any_playing() const override { return false; }
  void stop_playing() override {}
  bool atis_playing() const override { return false; }
  void stop_atis() override {}
  void play_tuning_noise(PttChannel) override {}
};

class NoWindows final : public UiPort {
 public:
  void show_panel(int) override {}
  void set_overlay_visible(bool) override {}
  bool show_update_notice() override { return false; }
  void open_setup(bool) override {}
  void show_voice_notice(int, bool, int) override {}
  void hide_voice_notice() override {}
  void destroy_voice_notice() override {}
  void destroy_windows() override {}
};

}  // namespace avrel::plugin
