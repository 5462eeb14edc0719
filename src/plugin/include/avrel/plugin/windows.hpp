#pragma once
// The plug-in's windows inside X-Plane, all drawn with X-Plane's string
// drawing on the main thread: the debug overlay listing the core's recent
// activity, the voice-engine notice, the update notice and the panel with its
// four tabs. Everything they know of the core comes from the link's locked
// copies; everything they send goes through its control queue.

#include <avrel/plugin/ports.hpp>

#include "xplm/xplm.hpp"

#include <cstdint>
#include <string>

namespace avrel::plugin {

namespace host {
// Opens the setup program named by the run folder's setup-path file, plainly
// or with --update, on a thread of its own; returns at once.
void open_setup();
void open_setup_for_update();
// The work of that thread (open for tests; it blocks only for the start of the program).
void open_setup_program(bool update);
// Waits for the openers still running, at XPluginStop: the file may be closed
// after it (on Windows each opener holds the file itself; nothing to wait for).
void end_setup_openers();
}  // namespace host

namespace ui {

// The wall clock in Unix milliseconds that dates activity lines; tests replace it.
using WallClockFn = std::uint64_t (*)();
void set_wall_clock(WallClockFn clock);  // nullptr: the system clock

struct Rgb {
  float r, g, b;
};
Rgb activity_colour(const ActivityLine& line, std::uint64_t now_ms);

class DebugOverlay {
 public:
  explicit DebugOverlay(LinkPort* link) : link_(link) {}
  ~DebugOverlay() { destroy(); }
  void set_visible(bool visible);
  void destroy();
  bool exists() const { return window_ != nullptr; }
  void draw();

 private:
  LinkPort* link_;
  XPLMWindowID window_ = nullptr;
};

class VoiceEngineNotice {
 public:
  ~VoiceEngineNotice() { destroy(); }
  void show(int kind, bool spanish, int count);
  void hide();
  void destroy();
  bool exists() const { return window_ != nullptr; }
  void draw();
  int click(int x, int y, int status);

 private:
  XPLMWindowID window_ = nullptr;
  int kind_ = 0;
  bool spanish_ = false;
  int count_ = 0;
  int close_[4] = {0, 0, 0, 0};  // left, right, top, bottom
};

class UpdateNotice {
 public:
  using Action = void (*)();
  ~UpdateNotice() { destroy(); }
  bool show(LinkPort* link, Action update);
  void destroy();
  bool exists() const { return window_ != nullptr; }
  void draw();
  int click(int x, int y, int status);

 private:
  XPLMWindowID window_ = nullptr;
  LinkPort* link_ = nullptr;
  Action update_ = nullptr;
  std::string version_;
  bool spanish_ = false;
  int update_box_[2] = {0, 0}, later_box_[2] = {0, 0}, band_[2] = {0, 0};  // x from-to; band: top, bottom
};

struct ClickRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string key, value;
  int action = 0;
};

class SettingsPanel {
 public:
  static constexpr int MAX_REGIONS = 32;
  static constexpr std::size_t EDIT_BYTES = 66;

  ~SettingsPanel() { destroy(); }
  void create(LinkPort* link, const PanelCallbacks& callbacks);
  void show_tab(int tab);
  void destroy();
  bool exists() const { return window_ != nullptr; }
  int tab() const { return tab_; }
  bool editing() const { return editing_; }
  const char* edit_text() const { return edit_; }
  int region_count() const { return region_count_; }
  const ClickRegion& region(int i) const { return regions_[i]; }

  void draw();
  int click(int x, int y, int status);
  void key(char character, int flags, char virtual_key, int losing_focus);
  void begin_pilot_name_entry();

 private:
  void add_region(int left, int top, int right, int bottom, int action, std::string key = {},
                  std::string value = {});
  void end_entry();
  void draw_about(int left, int y0, bool spanish);
  void draw_settings(int left, int y0, bool spanish);
  void draw_instructor(int left, int y0, bool spanish);
  void draw_diagnostics(int left, int y0, bool spanish);
  void setting_row(int left, int y, const char* label, const char* key, bool spanish);

  XPLMWindowID window_ = nullptr;
  LinkPort* link_ = nullptr;
  PanelCallbacks callbacks_{};
  int tab_ = 0;
  ClickRegion regions_[MAX_REGIONS];
  int region_count_ = 0;
  bool editing_ = false;
  char edit_[EDIT_BYTES] = {};
  int wrap_ = 0;
};

// The shown text of a setting's value on the panel.
std::string shown_value(std::string_view key, std::string_view value, bool spanish);

}  // namespace ui

// The windows as the plug-in's spine sees them.
class Windows final : public UiPort {
 public:
  explicit Windows(LinkPort* link) : link_(link), overlay_(link) {}
  void set_panel_callbacks(const PanelCallbacks& callbacks) override { callbacks_ = callbacks; }
  void show_panel(int tab) override;
  void set_overlay_visible(bool visible) override { overlay_.set_visible(visible); }
  bool show_update_notice() override { return update_.show(link_, &host::open_setup_for_update); }
  void open_setup(bool for_update) override;
  void end_setup_openers() override { host::end_setup_openers(); }
  void show_voice_notice(int kind, bool spanish, int count) override { voice_.show(kind, spanish, count); }
  void hide_voice_notice() override { voice_.hide(); }
  void destroy_voice_notice() override { voice_.destroy(); }
  void destroy_windows() override;

  ui::SettingsPanel& panel() { return panel_; }
  ui::DebugOverlay& overlay() { return overlay_; }
  ui::VoiceEngineNotice& voice_notice() { return voice_; }
  ui::UpdateNotice& update_notice() { return update_; }

 private:
  LinkPort* link_;
  PanelCallbacks callbacks_{};
  ui::DebugOverlay overlay_;
  ui::VoiceEngineNotice voice_;
  ui::UpdateNotice update_;
  ui::SettingsPanel panel_;
};

}  // namespace avrel::plugin
