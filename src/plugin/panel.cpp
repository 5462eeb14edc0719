// The panel: About, Settings, Instructor and Diagnostics. It shows the
// settings as the core last reported them; a click on a value moves it to the
// next allowed value and asks the core for it, and the panel shows the old
// value until the core's next Settings arrives.

#include <avrel/plugin/host.hpp>
#include <avrel/plugin/plugin.hpp>
#include <avrel/plugin/ui_text.hpp>
#include <avrel/plugin/windows.hpp>

#include "ui_draw.hpp"

#include <cstdio>
#include <cstring>

namespace avrel::plugin::ui {
namespace {

constexpr Rgb RED{1.0F, 0.5F, 0.4F};
constexpr Rgb GREEN{0.5F, 1.0F, 0.55F};
constexpr Rgb BLUE{0.4F, 0.9F, 1.0F};
constexpr Rgb GREY{0.78F, 0.8F, 0.84F};
constexpr Rgb WHITE{1.0F, 1.0F, 1.0F};
constexpr int FONT = xplmFont_Proportional;

constexpr int A_SET = -1, A_OPEN_SETUP = 10, A_STOP_DRILL = 11, A_EDIT_NAME = 13, A_ACCOUNT_NAME = 14,
              A_FIRST_DRILL = 20;

struct Row {
  int label;
  const char* key;
};

constexpr Row SETTING_ROWS[] = {
    {L_LANGUAGE, "language"},          {L_REGION, "region"},
    {L_VOICE, "voice"},                {L_SPEECH_RATE, "speech_rate"},
    {L_RADIO_EFFECT, "radio_effect"},  {L_ATIS_WEATHER, "atis_source"},
    {L_REAL_WEATHER, "network_weather"}, {L_TRAFFIC, "traffic"},
    {L_REAL_TRAFFIC, "real_traffic"},  {L_TYPE_OF_FLIGHT, "operator"},
    {L_LANGUAGE_MODEL, "llm_provider"}, {L_OLLAMA_MODEL, "ollama_model"},
    {L_CONTROLLER_MODEL, "llm_model"}, {L_VISUAL_DEBUG, "visual_debug"},
    {L_WORKING_TONE, "wait_tone"},     {L_DATA_SOURCE, "data_source"},
    {L_SESSION_REPORT, "efb_sync"},    {L_LIVE_LINK, "efb_live"},
};
static_assert(std::size(SETTING_ROWS) == 18);

constexpr Row INSTRUCTOR_ROWS[] = {
    {L_INSTRUCTOR, "instructor"},          {L_INSTRUCTOR_VOICE, "instructor_voice"},
    {L_INSTRUCTOR_MODEL, "instructor_model"}, {L_RADIO_CALLS, "instructor_radio"},
    {L_READS_EFB, "efb_messages"},         {L_REPEATED_GUIDANCE, "instructor_coaching"},
};

constexpr const char* DRILLS[] = {"steep-turn-left",    "steep-turn-right",     "orbit-left",
                                  "slow-flight",        "straight-and-level",   "turns-around-a-point",
                                  "course-reversal",    "holding"};

int width_of(const char* text) { return 7 * static_cast<int>(std::strlen(text)); }

void panel_draw_cb(XPLMWindowID, void* ref) { static_cast<SettingsPanel*>(ref)->draw(); }
int panel_click_cb(XPLMWindowID, int x, int y, int status, void* ref) {
  return static_cast<SettingsPanel*>(ref)->click(x, y, status);
}
void panel_key_cb(XPLMWindowID, char key, int flags, char virtual_key, void* ref, int losing_focus) {
  static_cast<SettingsPanel*>(ref)->key(key, flags, virtual_key, losing_focus);
}

bool is_on_off_key(std::string_view key) {
  return key == "radio_effect" || key == "network_weather" || key == "visual_debug" || key == "wait_tone" ||
         key == "efb_live" || key == "real_traffic" || key == "instructor_radio" || key == "efb_messages";
}

// Cuts at a character boundary, so a name taken from the settings never ends in half a character.
void copy_utf8(char* out, std::size_t room, const std::string& text) {
  std::size_t n = std::min(text.size(), room - 1);
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0U) == 0x80U) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

std::string shown_value(std::string_view key, std::string_view value, bool spanish) {
  auto l = [spanish](int index) { return std::string(label(spanish, index)); };
  if (is_on_off_key(key)) return l(value == "on" ? L_ON : L_OFF);
  if (key == "atis_source") return l(value == "real" ? L_REAL_METAR : L_SIMULATOR);
  if (key == "llm_model" || key == "instructor_model") return value == "auto" ? l(L_AUTOMATIC) : std::string(value);
  if (key == "operator") {
    if (value == "ga") return l(L_GENERAL_AVIATION);
    if (value == "airline") return l(L_AIRLINE);
    if (value == "military") return l(L_MILITARY);
    return l(L_AUTOMATIC);
  }
  if (key == "instructor") {
    if (value == "off") return l(L_OFF);
    if (value == "quiet") return l(L_QUIET);
    if (value == "proactive") return l(L_PROACTIVE);
    return l(L_ON);
  }
  if (key == "instructor_coaching") {
    if (value == "full") return l(L_FULL);
    if (value == "off") return l(L_FIRST_TIME_ONLY);
    return l(L_SUBTLE);
  }
  return std::string(value);
}

void SettingsPanel::create(LinkPort* link, const PanelCallbacks& callbacks) {
  if (window_ != nullptr) return;
  link_ = link;
  callbacks_ = callbacks;
  int left = 0, top = 0, right = 0, bottom = 0;
  XPLMGetScreenBoundsGlobal(&left, &top, &right, &bottom);
  window_ = create_window({left + 80, top - 80, left + 600, top - 532}, false, xplm_WindowDecorationRoundRectangle,
                          &panel_draw_cb, &panel_click_cb, &panel_key_cb, this);
  if (window_ == nullptr) {
    log_category(SYSTEM, "WARNING: could not create the settings window");
    return;
  }
  XPLMSetWindowTitle(window_, "Avrel ATC AI");
  XPLMSetWindowResizingLimits(window_, 420, 260, 900, 700);
  XPLMSetWindowPositioningMode(window_, xplm_WindowPositionFree, -1);
}

void SettingsPanel::show_tab(int tab) {
  if (window_ == nullptr) return;
  tab_ = tab;
  XPLMSetWindowIsVisible(window_, 1);
  XPLMBringWindowToFront(window_);
}

void SettingsPanel::end_entry() {
  editing_ = false;
  if (window_ != nullptr && XPLMHasKeyboardFocus(window_) != 0) XPLMTakeKeyboardFocus(nullptr);
}

void SettingsPanel::destroy() {
  if (window_ == nullptr) return;
  end_entry();
  XPLMDestroyWindow(window_);
  window_ = nullptr;
  region_count_ = 0;
}

void SettingsPanel::add_region(int left, int top, int right, int bottom, int action, std::string key,
                               std::string value) {
  if (region_count_ >= MAX_REGIONS) return;
  regions_[region_count_++] = {left, top, right, bottom, std::move(key), std::move(value), action};
}

void SettingsPanel::draw() {
  XPLMSetGraphicsState(0, 0, 0, 0, 1, 0, 0);
  int left = 0, top = 0, right = 0, bottom = 0;
  XPLMGetWindowGeometry(window_, &left, &top, &right, &bottom);
  const bool connected = link_ != nullptr && link_->state() == ConnectionState::connected;
  const bool spanish = link_ != nullptr && link_->setting_value("language", "en") == "es";
  region_count_ = 0;
  wrap_ = right - left - 24;

  int x = left + 12;
  for (int t = 0; t < 4; ++t) {
    const char* name = label(spanish, L_ABOUT + t);
    draw_text(t == tab_ ? BLUE : GREY, x, top - 28, name, 0, FONT);
    add_region(x - 4, top - 16, x + width_of(name) + 16, top - 32, t);
    x += width_of(name) + 16;
  }

  const int y0 = top - 50;
  if (!connected && (tab_ == 1 || tab_ == 2)) {
    draw_text(RED, left + 12, y0, label(spanish, L_DISCONNECTED), 0, FONT);
    return;
  }
  switch (tab_) {
    case 0: draw_about(left, y0, spanish); break;
    case 1: draw_settings(left, y0, spanish); break;
    case 2: draw_instructor(left, y0, spanish); break;
    default: draw_diagnostics(left, y0, spanish); break;
  }
}

void SettingsPanel::draw_about(int left, int y0, bool spanish) {
  draw_text(WHITE, left + 12, y0, label(spanish, L_TAGLINE), 0, FONT);
  char version[128];
  std::snprintf(version, sizeof version, "%s %s", PLUGIN_NAME, PLUGIN_VERSION);
  draw_text(GREY, left + 12, y0 - 16, version, 0, FONT);
  draw_text(WHITE, left + 12, y0 - 48, label(spanish, L_DESCRIPTION), wrap_, FONT);
  draw_text(WHITE, left + 12, y0 - 112, label(spanish, L_HOW_TO_TALK), wrap_, FONT);
  draw_text(BLUE, left + 12, y0 - 144, label(spanish, L_BIND_PTT), wrap_, FONT);
  draw_text(GREY, left + 12, y0 - 192, label(spanish, L_DISCLAIMER), wrap_, FONT);
}

void SettingsPanel::setting_row(int left, int y, const char* row_label, const char* key, bool spanish) {
  draw_text(GREY, left + 12, y, row_label, 0, FONT);
  const std::string current = link_->setting_value(key, "?");
  draw_text(BLUE, left + 182, y, shown_value(key, current, spanish).c_str(), 0, FONT);
  std::string next = link_->next_setting_value(key, current);
  if (next != current) add_region(left + 178, y + 12, left + 382, y - 4, A_SET, key, std::move(next));
}

void SettingsPanel::draw_settings(int left, int y0, bool spanish) {
  int y = y0;
  for (const Row& row : SETTING_ROWS) {
    setting_row(left, y, label(spanish, row.label), row.key, spanish);
    y -= 16;
  }
  const StatusSnapshot status = link_->core_status();
  int y1 = y0 - 312;
  if (status.efb_waiting != 0) {
    draw_text(GREY, left + 12, y1, label(spanish, L_EFB_SYNC), 0, FONT);
    char waiting[128];
    std::snprintf(waiting, sizeof waiting, label(spanish, status.efb_waiting == 1 ? L_SESSION_WAITING : L_SESSIONS_WAITING),
                  status.efb_waiting);
    draw_text(BLUE, left + 182, y1, waiting, 0, FONT);
    y1 -= 16;
  }
  draw_text(GREY, left + 12, y1, label(spanish, L_OPENAI_KEY), 0, FONT);
  if (status.api_key_present) {
    draw_text(GREEN, left + 182, y1, label(spanish, L_RECEIVED), 0, FONT);
  } else {
    const bool local = link_->setting_value("llm_provider", "openai") == "ollama";
    draw_text(local ? GREY : RED, left + 182, y1, label(spanish, L_KEY_MISSING), 0, FONT);
  }
  draw_text(BLUE, left + 182, y1 - 16, label(spanish, L_OPEN_SETUP), 0, FONT);
  add_region(left + 178, y1 - 4, left + 382, y1 - 20, A_OPEN_SETUP);
  if (!status.model.empty()) {
    char in_use[256];
    std::snprintf(in_use, sizeof in_use, "%s: %s", label(spanish, L_IN_USE), status.model.c_str());
    draw_text(GREY, left + 12, y1 - 32, in_use, 0, FONT);
  }
  draw_text(GREY, left + 12, y1 - 64, label(spanish, L_CLICK_TO_CHANGE), 0, FONT);
  draw_text(GREY, left + 12, y1 - 80, label(spanish, L_APPLY_NOTE), wrap_, FONT);
}

void SettingsPanel::draw_instructor(int left, int y0, bool spanish) {
  int y = y0;
  for (const Row& row : INSTRUCTOR_ROWS) {
    setting_row(left, y, label(spanish, row.label), row.key, spanish);
    y -= 16;
  }
  const StatusSnapshot status = link_->core_status();
  int yn = y0 - 96;
  draw_text(GREY, left + 12, yn, label(spanish, L_YOUR_NAME), 0, FONT);
  if (editing_) {
    char typed[EDIT_BYTES + 2];
    std::snprintf(typed, sizeof typed, "%s_", edit_);
    draw_text(WHITE, left + 182, yn, typed, 0, FONT);
    draw_text(GREY, left + 182, yn - 16, label(spanish, L_NAME_TYPING), 0, FONT);
    yn -= 16;
  } else {
    const std::string name = link_->setting_value("pilot_name", "");
    std::string shown;
    if (!name.empty()) {
      shown = name;
    } else if (!status.pilot_name.empty()) {
      shown = status.pilot_name + " " + label(spanish, L_FROM_EFB_ACCOUNT);
    } else {
      shown = label(spanish, L_NAME_NONE);
    }
    draw_text(BLUE, left + 182, yn, shown.c_str(), 0, FONT);
    add_region(left + 178, yn + 12, left + 402, yn - 4, A_EDIT_NAME);
    if (!name.empty()) {
      draw_text(GREY, left + 412, yn, label(spanish, L_USE_ACCOUNT_NAME), 0, FONT);
      add_region(left + 408, yn + 12, left + 572, yn - 4, A_ACCOUNT_NAME);
    }
  }
  draw_text(GREY, left + 12, yn - 24, label(spanish, L_NOW), 0, FONT);
  if (!status.instructor.empty()) {
    draw_text(GREEN, left + 182, yn - 24, status.instructor.c_str(), 0, FONT);
    draw_text(RED, left + 392, yn - 24, label(spanish, L_STOP), 0, FONT);
    add_region(left + 388, yn - 12, left + 472, yn - 28, A_STOP_DRILL);
  } else {
    draw_text(GREY, left + 182, yn - 24, label(spanish, L_LISTENING), 0, FONT);
  }
  draw_text(GREY, left + 12, yn - 56, label(spanish, L_START_DRILL), 0, FONT);
  int yd = yn - 72;
  for (int i = 0; i < static_cast<int>(std::size(DRILLS)); ++i) {
    draw_text(BLUE, left + 24, yd, label(spanish, L_DRILL_STEEP_LEFT + i), 0, FONT);
    add_region(left + 20, yd + 12, left + 272, yd - 4, A_FIRST_DRILL + i);
    yd -= 16;
  }
  draw_text(GREY, left + 12, yd + 16 - 24, label(spanish, L_DRILL_NOTE), wrap_, FONT);
}

void SettingsPanel::draw_diagnostics(int left, int y0, bool spanish) {
  const int vx = left + 162;
  int y = y0;
  auto row = [&](int row_label, Rgb colour, const char* value) {
    draw_text(GREY, left + 12, y, label(spanish, row_label), 0, FONT);
    draw_text(colour, vx, y, value, 0, FONT);
    y -= 16;
  };
  char text[256];
  if (link_ == nullptr) {
    row(L_SIDECAR, RED, "-");
  } else if (link_->state() == ConnectionState::connected) {
    std::snprintf(text, sizeof text, "connected  v%s", link_->core_version().c_str());
    row(L_SIDECAR, GREEN, text);
  } else {
    row(L_SIDECAR, RED, connection_state_name(link_->state()));
  }
  const StatusSnapshot status = link_ != nullptr ? link_->core_status() : StatusSnapshot{};
  if (!status.airport.empty()) {
    std::snprintf(text, sizeof text, "%s  %s  runway %s", status.airport.c_str(), status.station.c_str(),
                  status.runway.c_str());
    row(L_AIRPORT, WHITE, text);
  } else {
    row(L_AIRPORT, GREY, label(spanish, L_NOT_YET));
  }
  if (!status.weather.empty()) {
    row(L_WEATHER, BLUE, status.weather.c_str());
  } else {
    row(L_WEATHER, GREY, label(spanish, L_NOT_YET));
  }
  row(L_RADIO, WHITE, callbacks_.radio_status != nullptr ? callbacks_.radio_status() : "-");
  const bool degraded = callbacks_.degraded != nullptr && callbacks_.degraded();
  const float worst = callbacks_.worst_ms != nullptr ? callbacks_.worst_ms() : 0.0F;
  std::snprintf(text, sizeof text, "%.3f ms worst%s", static_cast<double>(worst), degraded ? "  DEGRADED" : "");
  row(L_FRAME_TIME, degraded ? RED : WHITE, text);
  if (status.last_perceived_ms != 0) {
    std::snprintf(text, sizeof text, "%u ms to first audio", status.last_perceived_ms);
    row(L_LAST_TURN, status.last_perceived_ms <= 1'500 ? GREEN : RED, text);
  } else {
    row(L_LAST_TURN, GREY, label(spanish, L_NOT_YET));
  }
  draw_text(GREY, left + 12, y0 - 112, label(spanish, L_FULL_DETAIL), wrap_, FONT);
}

int SettingsPanel::click(int x, int y, int status) {
  if (status != xplm_MouseDown) return 1;
  if (editing_) end_entry();
  const ClickRegion* hit = nullptr;
  for (int i = 0; i < region_count_; ++i) {
    const ClickRegion& r = regions_[i];
    if (r.left <= x && x <= r.right && r.bottom <= y && y <= r.top) {
      hit = &r;
      break;
    }
  }
  if (hit == nullptr) return 1;
  const int action = hit->action;
  if (action >= 0 && action <= 3) {
    tab_ = action;
  } else if (action == A_OPEN_SETUP) {
    log_category(SYSTEM, "settings: opening AvrelATC Setup");
    if (callbacks_.open_setup != nullptr) callbacks_.open_setup();
  } else if (action == A_STOP_DRILL) {
    if (link_ != nullptr) link_->queue_instructor_command("stop");
  } else if (action == A_EDIT_NAME) {
    begin_pilot_name_entry();
  } else if (action == A_ACCOUNT_NAME) {
    if (link_ != nullptr) {
      log("settings: pilot_name -> (account name)");
      link_->queue_set_setting("pilot_name", "");
    }
  } else if (action >= A_FIRST_DRILL && action < A_FIRST_DRILL + static_cast<int>(std::size(DRILLS))) {
    if (link_ != nullptr) {
      const std::string command = std::string("start:") + DRILLS[action - A_FIRST_DRILL];
      log_category(SYSTEM, "instructor: %s", command.c_str());
      link_->queue_instructor_command(command);
    }
  } else if (!hit->key.empty() && link_ != nullptr) {
    log_category(SYSTEM, "settings: %s -> %s", hit->key.c_str(), hit->value.c_str());
    link_->queue_set_setting(hit->key, hit->value);
  }
  return 1;
}

void SettingsPanel::begin_pilot_name_entry() {
  if (window_ == nullptr || link_ == nullptr) return;
  copy_utf8(edit_, EDIT_BYTES, link_->setting_value("pilot_name", ""));
  editing_ = true;
  XPLMTakeKeyboardFocus(window_);
}

void SettingsPanel::key(char character, int flags, char virtual_key, int losing_focus) {
  if (!editing_) return;
  if (losing_focus != 0) {
    editing_ = false;
    return;
  }
  if ((flags & xplm_UpFlag) != 0) return;  // the press and its repeats act, the release does not
  const auto vk = static_cast<unsigned char>(virtual_key);
  if (vk == 0x1B) {
    end_entry();
    return;
  }
  if (vk == 0x0D || vk == 0xBB) {
    if (link_ != nullptr) {
      log_category(SYSTEM, "settings: pilot_name changed");
      link_->queue_set_setting("pilot_name", edit_);
    }
    end_entry();
    return;
  }
  std::size_t n = std::strlen(edit_);
  if (vk == 0x08 || vk == 0x2E) {
    // A whole character goes: continuation bytes, then the byte that starts it.
    while (n > 0) {
      const auto byte = static_cast<unsigned char>(edit_[--n]);
      if ((byte & 0xC0U) != 0x80U) break;
    }
    edit_[n] = '\0';
    return;
  }
  const auto c = static_cast<unsigned char>(character);
  if (c >= 0x20 && c <= 0x7E && n <= 31 && n + 1 < EDIT_BYTES) {
    edit_[n] = static_cast<char>(c);
    edit_[n + 1] = '\0';
  }
}

}  // namespace avrel::plugin::ui

namespace avrel::plugin {

void Windows::show_panel(int tab) {
  panel_.create(link_, callbacks_);
  panel_.show_tab(tab);
}

void Windows::open_setup(bool for_update) {
  if (for_update) {
    host::open_setup_for_update();
  } else {
    host::open_setup();
  }
}

void Windows::destroy_windows() {
  overlay_.destroy();
  panel_.destroy();
  update_.destroy();
}

}  // namespace avrel::plugin
