#pragma once
// A fake X-Plane for the plug-in's tests: it exports the XPLM functions the
// plug-in calls, loads the real AvrelATC.xpl with dlopen, and lets a test set
// datarefs, press commands, run flight loops frame by frame in virtual time,
// click menus, read what the plug-in published and what it logged.
//
// One host per process (FakeHost::get()); reset() gives a fresh one. Only the
// thread that drives the host calls into the plug-in.
//
// As strict as X-Plane: the thread that made the host (or last reset it) is
// X-Plane's main thread, and every XPLM function called from another thread,
// a window created or a sound started from a flight loop after the flight
// model, a channel used after its sound bank unloaded, a feature asked about
// that XPLMHasFeature denies and a dataref read or written as a type it does
// not have (X-Plane converts none: such a read gives 0, such a write is
// dropped) break the SDK's rules. Each breach prints one line naming the call
// and the thread ("fake-xplane: SDK rule broken: ...") and ends the process, so the test
// fails there, unless set_breaches_fatal(false) asked to collect them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace avrel::fake_xplane {

enum class Type : int { Int = 1, Float = 2, Double = 4, FloatArray = 8, IntArray = 16, Data = 32 };

// "full": every dataref the plug-in reads or writes on X-Plane 12;
// "missing names": a host without the newer and optional names;
// "no sim/atc": full, less every sim/atc/ dataref.
enum class Profile { full, missing_names, no_sim_atc };
std::optional<Profile> profile_from_name(std::string_view name);
// The names the "missing names" profile leaves out.
const std::vector<std::string>& missing_profile_names();

struct LogLine {
  std::string text;  // as passed to XPLMDebugString
  std::thread::id thread;
};

struct MenuItem {
  std::string name;  // empty for a separator
  bool separator = false;
  bool enabled = true;
};

struct PluginMessage {
  int from = 0;
  int message = 0;
  std::string text;  // the parameter read as a text (dataref announcements)
};

struct FmsEntry {
  int nav_type = 0;
  std::string ident;
  int altitude_ft = 0;
  float latitude = 0, longitude = 0;
};

struct DrawnText {
  std::string text;
  int x = 0, y = 0;
  float rgb[3] = {0, 0, 0};
  int wrap_width = 0;  // 0: not wrapped
  int font = 0;
};

struct WindowInfo {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool visible = false;
  int decoration = 0, layer = 0;
  std::string title;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  int positioning_mode = -1, monitor = 0;
  bool has_focus = false;
};

struct Playback {
  const void* buffer = nullptr;  // the caller's buffer, read until completion
  std::uint32_t size = 0;
  int format = 0, freq_hz = 0, channels = 0, bus = 0;
  bool loop = false;
  bool done = false;
  bool stopped = false;  // asked to stop, completion not yet reported
  bool freed = false;    // its sound bank unloaded under it
};

class FakeHost {
 public:
  static FakeHost& get();
  void reset(Profile profile = Profile::full);

  // ---- datarefs ---------------------------------------------------------------
  void define(const std::string& name, Type type, int elements = 1);
  void remove_dataref(const std::string& name);
  bool has_dataref(const std::string& name) const;
  void set_int(const std::string& name, int value);
  void set_float(const std::string& name, float value);
  void set_double(const std::string& name, double value);
  void set_floats(const std::string& name, const std::vector<float>& values);
  void set_ints(const std::string& name, const std::vector<int>& values);
  void set_bytes(const std::string& name, const std::string& bytes);
  // Reads go through a plug-in's accessors when it registered the name.
  int get_int(const std::string& name) const;
  float get_float(const std::string& name) const;
  double get_double(const std::string& name) const;
  std::vector<float> get_floats(const std::string& name) const;
  std::vector<int> get_ints(const std::string& name) const;
  std::string get_bytes(const std::string& name, int offset, int max) const;
  int bytes_size(const std::string& name) const;  // the data reader asked with no buffer
  bool is_registered(const std::string& name) const;  // published by the plug-in
  bool is_writable(const std::string& name) const;
  // X-Plane ignores the plug-in's writes to a read-only dataref; a test's own set_* always work.
  void set_writable(const std::string& name, bool writable);
  // The unit DataRefs.txt gives the name (empty where it gives none).
  std::string unit(const std::string& name) const;
  void set_unit(const std::string& name, const std::string& unit);
  std::uint64_t write_count(const std::string& name) const;
  // Makes a name belong to another plug-in, so registering it fails.
  void claim_dataref(const std::string& name);

  // ---- plug-ins ---------------------------------------------------------------
  int add_plugin(const std::string& signature, const std::string& name, bool enabled = true);
  std::vector<PluginMessage> messages_to(const std::string& signature) const;
  bool load(const std::string& path);  // dlopen and XPluginStart; false when either fails
  void enable();
  void disable();
  void stop();
  void unload();  // dlclose
  bool loaded() const;
  // What XPLMGetSystemPath gives (with its trailing separator, added when
  // missing) and the file
  // XPLMGetPluginInfo names for the plug-in (by default the path given to load()).
  void set_system_path(const std::string& path);
  void set_plugin_path(const std::string& path);
  void send_message(int message, std::intptr_t param);
  const std::string& plugin_name() const;
  const std::string& plugin_signature() const;
  const std::string& plugin_description() const;
  int start_result() const;

  // ---- commands ---------------------------------------------------------------
  void command_begin(const std::string& name);
  void command_continue(const std::string& name);
  void command_end(const std::string& name);
  bool has_command(const std::string& name) const;
  std::string command_description(const std::string& name) const;
  int handler_count(const std::string& name) const;

  // ---- time and flight loops ------------------------------------------------------
  void run_frames(int frames, float frame_s = 1.0F / 60.0F);
  void run_for(float seconds, float frame_s = 1.0F / 60.0F);
  void set_real_time(bool real);  // real: frames follow the steady clock and sleep
  std::int64_t now_ns() const;
  void advance_ns(std::int64_t ns);
  void set_read_cost_ns(std::int64_t ns);  // every dataref read costs this much virtual time
  std::size_t live_flight_loops() const;

  // ---- menus ------------------------------------------------------------------------
  std::vector<std::string> plugins_menu() const;
  std::vector<MenuItem> menu(const std::string& name) const;  // a submenu of the Plugins menu
  bool click_menu(const std::string& menu_name, const std::string& item);

  // ---- flight plans and symbols -------------------------------------------------------
  void set_flight_plan(const std::vector<FmsEntry>& entries, int destination);
  void grant_symbols(bool sound, bool flight_plan_41);
  std::uint64_t fms_entry_reads() const;

  // ---- host facts ---------------------------------------------------------------------
  void set_versions(int xplane, int xplm, int host_id);
  void set_features(bool native_paths, bool dataref_notifications);
  bool feature_enabled(const std::string& name) const;

  // ---- log ----------------------------------------------------------------------------
  std::vector<LogLine> log() const;
  std::vector<std::string> log_texts() const;  // without "[AvrelATC] " and the line feed
  void clear_log();
  // Runs on the thread that logs, with the text as the plug-in passed it,
  // before the line is recorded and outside the log's lock: a test may hold a
  // thread of the plug-in's there, inside the host, for as long as it likes.
  // A line of another thread than the main one reaches it as the plug-in
  // leaves it waiting for the main thread (a hook of the fake host's own,
  // found by name), and is recorded when the main thread writes it.
  // reset() clears it.
  using LogHook = std::function<void(const std::string& text)>;
  void set_log_hook(LogHook hook);

  // ---- windows --------------------------------------------------------------------------
  std::size_t window_count() const;  // windows that exist
  bool window_visible(std::size_t index) const;
  // Runs the window's draw callback (when visible) and returns the texts it drew.
  std::vector<DrawnText> draw_window(std::size_t index);
  // A left click (down, then up) at screen coordinates; whether the window took it.
  bool click_window(std::size_t index, int x, int y);
  // A key for the window that holds the keyboard focus; false when none does.
  bool type_key(char key);
  // One key event with its flags and virtual key, as X-Plane delivers it.
  bool key_event(char key, int flags, char virtual_key);
  WindowInfo window_info(std::size_t index) const;
  // One mouse event (status down, drag or up); the window's answer, or -1 when none took it.
  int mouse_event(std::size_t index, int x, int y, int status);

  // ---- sound --------------------------------------------------------------------------
  std::vector<Playback> playbacks() const;
  // Reads every playing buffer to its end (a freed one is caught by AddressSanitizer),
  // then reports completion to the plug-in. Safe to call from any thread.
  // only_stopped: just the sounds asked to stop (the others keep playing).
  void finish_sounds(bool only_stopped = false);
  // As a mixer plays: every sound that does not loop is read to its end and
  // reported complete; a looping one keeps playing until it is stopped (and
  // completes then).
  void finish_sounds_keeping_loops();
  // Off (the default): XPLMStopAudio reports completion at once. On: a stopped
  // sound keeps being read, and its completion comes with the next finish_sounds,
  // as a mixer that drains its buffer before it lets go.
  void set_stop_completes_later(bool later);
  std::uint64_t stop_calls() const;
  // X-Plane rebuilding its sound system (a headset changed, an aircraft
  // reloaded): bank 1 is the radio bank (buses 0-3 and 9), 0 the master bank.
  // Unloading sends XPLM_MSG_FMOD_BANK_UNLOADING (113) and then frees every
  // channel of the bank without a completion; a freed channel given back is a
  // breach, and no sound starts on the bank until load_sound_bank sends
  // XPLM_MSG_FMOD_BANK_LOADED (112). The messages go to a loaded plug-in; a
  // test of the plug-in's parts in process tells them itself.
  void unload_sound_bank(int bank);
  void load_sound_bank(int bank);

  // ---- the SDK's rules ----------------------------------------------------------------
  std::vector<std::string> breaches() const;  // each as printed
  void set_breaches_fatal(bool fatal);        // reset() makes them fatal again

  struct Impl;

 private:
  FakeHost();
  Impl* impl_;
};

}  // namespace avrel::fake_xplane
