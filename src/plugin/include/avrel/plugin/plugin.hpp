/*
 * Holds in one object what X-Plane's callbacks share from one call to the next, and reaches the
 * link, core process, audio and windows through the interfaces in Ports. X-Plane calls start,
 * enable, disable and stop in that order, and enable and disable may repeat in between. The
 * members have no lock or atomic, so they belong to the thread X-Plane calls on.
 */
#pragma once
// The plug-in's spine: the five entry points' work, the objects that live as
// long as the plug-in is loaded, the flight loops, the menu and the glue
// between the push-to-talk commands, radio audio and the link.

#include <avrel/plugin/injector.hpp>
#include <avrel/plugin/ports.hpp>
#include <avrel/plugin/radio_owner.hpp>
#include <avrel/plugin/simdata.hpp>
#include <avrel/plugin/status.hpp>
#include <avrel/plugin/supervisor.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace avrel::plugin {

inline constexpr const char* PLUGIN_NAME = "Avrel ATC AI";
inline constexpr const char* PLUGIN_SIGNATURE = "ai.avrelatc.plugin";
inline constexpr const char* PLUGIN_VERSION = "2.41 beta";
inline constexpr const char* PLUGIN_DESCRIPTION = "AI air traffic control and virtual instructor.";
inline constexpr float FRAME_BUDGET_MS = 1.0F;

// Plain pointers without initialisers: set all four, with the detached classes standing in for
// absent services.
struct Ports {
  SidecarPort* sidecar;
  LinkPort* link;
  RadioAudioPort* audio;
  UiPort* ui;
};

class Plugin {
 public:
  explicit Plugin(Ports ports);
  ~Plugin();
  // A copy would hold the same menu and flight-loop handles as the original.
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  int start(char* out_name, char* out_signature, char* out_description);
  int enable();
  void disable();
  void stop();
  // What param holds depends on the message: a pointer for some, a plain number cast to one for
  // others.
  void receive_message(int from, int message, void* param);

  void on_menu_item(int item);
  void on_ptt(PttChannel channel, bool pressed, std::uint32_t held_ms);
  void update_radio_ownership();
  void rescan_radio_clients();
  const char* radio_status_text();

  // By X-Plane's rule a positive result is seconds until the next call, a negative one counts
  // frames (-1 is the next frame), and 0 stops the loop.
  float sample_flight_loop(float elapsed_s);
  float navigator_flight_loop(float elapsed_s);
  float injector_flight_loop();
  float supervisor_flight_loop();

  // Read-only views for the panel and for tests.
  float worst_ms() const { return worst_ms_; }
  bool degraded() const { return degraded_; }
  std::uint64_t frames() const { return frames_; }
  const simdata::SimSample& last_sample() const { return sample_; }
  const status::StatusValues& status_values() const { return status_; }
  const radio_owner::RadioOwner& radio() const { return owner_; }
  const radio_owner::PttCommands& ptt_commands() const { return ptt_; }
  radio_owner::Ownership ownership() const { return ownership_; }
  // Callers can change this one, including the saved values that a restore writes back.
  injector::Injector& injector() { return injector_; }
  const Supervisor& supervisor() const { return supervisor_; }

  // PanelCallbacks and StartedFn are plain function pointers that carry no object, so such
  // functions need a static way here.
  static Plugin* current();

 private:
  void start_ipc_client();
  void build_menu();
  void destroy_menu();
  void write_diagnostics();

  Ports ports_;
  simdata::SimSampler sampler_;
  injector::Injector injector_;
  radio_owner::RadioOwner owner_;
  radio_owner::NetworkClientWatch watch_;
  radio_owner::PttCommands ptt_;
  status::StatusValues status_;
  simdata::NavigatorReader navigator_;
  simdata::SimSample sample_;
  // take_sim_work appends, so items left in here from an earlier call would be met again.
  std::vector<SimWorkItem> work_;
  Supervisor supervisor_;

  void* plugins_menu_ = nullptr;
  void* menu_ = nullptr;
  int menu_item_ = -1;
  int update_item_ = -1;
  bool update_item_enabled_ = false;

  void* sample_loop_ = nullptr;
  void* navigator_loop_ = nullptr;
  void* injector_loop_ = nullptr;
  void* supervisor_loop_ = nullptr;

  std::uint64_t frames_ = 0;
  float accumulated_s_ = 0;
  float window_worst_ms_ = 0;
  float worst_ms_ = 0;
  int over_budget_streak_ = 0;
  bool degraded_ = false;
  std::uint32_t last_com1_hz_ = 0, last_com2_hz_ = 0;
  bool rx_override_held_ = false;
  PttChannel rx_override_channel_ = PttChannel::com1;
  bool update_notice_shown_ = false;
  bool plan_sent_ = false;
  float since_plan_s_ = 0;
  simdata::NavigatorPlanRecord last_plan_;
  radio_owner::Ownership ownership_ = radio_owner::Ownership::none;
  bool voice_side_ = false;
  // Room for 127 characters and the closing zero.
  char radio_text_[128] = {};
};

}  // namespace avrel::plugin
