// Drives the panel, the overlay and the update notice with texts from the
// input (as the core would report them) and a stream of clicks, keys and tab
// changes. Checks: nothing crashes, the name being typed stays a terminated
// text of at most 65 bytes, regions never exceed their table, and every drawn
// text is a terminated string.

#include <avrel/plugin/windows.hpp>

#include "xplm/xplm.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin {

// Gives every state but connected the same name, so failed also reads as "idle".
const char* connection_state_name(ConnectionState state) {
  return state == ConnectionState::connected ? "connected" : "idle";
}

namespace {

// A LinkPort without a thread or a stream. Its answers come from public fields, which the fuzz
// target fills first and partly changes while the windows are in use.
class FuzzLink final : public LinkPort {
 public:
  ConnectionState connection = ConnectionState::connected;
  // std::less<> lets find take a string_view directly, without building a std::string for each
  // lookup.
  std::map<std::string, std::string, std::less<>> settings, options;
  StatusSnapshot status;
  std::vector<ActivityLine> activity;

  void start(const std::string&, const std::string&, int, int) override {}
  bool stop() override { return false; }
  ConnectionState state() const override { return connection; }
  bool offer_state(const simdata::SimSample&, std::string_view, std::string_view) override { return true; }
  bool offer_plan(const simdata::NavigatorPlanRecord&) override { return true; }
  bool queue_ptt(const PttEvent&) override { return true; }
  bool take_sim_work(std::vector<SimWorkItem>&) override { return false; }
  bool update_available() const override { return true; }
  bool visual_debug() const override { return true; }
  // Returns the model text, so the version shown also carries input bytes.
  std::string core_version() const override { return status.model; }
  std::string last_error() const override { return {}; }
  std::uint64_t dropped_samples() const override { return 0; }
  std::uint64_t dropped_events() const override { return 0; }
  bool language_spanish() const override { return setting_value("language", "en") == "es"; }
  StatusSnapshot core_status() const override { return status; }
  // There is always an offer, so the update notice has input text to show.
  bool update_offer(StatusSnapshot& out) const override {
    out = status;
    return true;
  }
  std::string setting_value(std::string_view key, std::string_view fallback) const override {
    auto it = settings.find(key);
    return it != settings.end() ? it->second : std::string(fallback);
  }
  // A key without an entry returns the current value, which means there is no other choice to step
  // to.
  std::string next_setting_value(std::string_view key, std::string_view current) const override {
    auto it = options.find(key);
    return it != options.end() ? it->second : std::string(current);
  }
  std::vector<ActivityLine> activity_lines() const override { return activity; }
  // Nothing is stored, so settings keep their first values whatever is clicked. The result follows
  // the connection, which lets the input reach both the accepted and the refused outcome.
  bool queue_set_setting(std::string_view, std::string_view) override { return connection == ConnectionState::connected; }
  bool queue_instructor_command(std::string_view) override { return connection == ConnectionState::connected; }
};

struct Window {
  XPLMCreateWindow_t params{};
  bool visible = false;
};
// The address of a slot serves as the window's handle, so the slots must not move, and a fixed
// array guarantees that.
Window g_windows[8];
int g_used = 0;
XPLMWindowID g_focus = nullptr;

float worst() { return 0.5F; }
bool degraded() { return false; }
const char* radio() { return "engaged"; }

// Splits the next text off the input at a zero byte.
std::string take_text(const std::uint8_t*& data, std::size_t& size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - data) : size;
  std::string out(reinterpret_cast<const char*>(data), n);
  // Also skips the zero byte when there was one. The bytes 'e', 's', 0, 'x' give "es" and leave
  // one byte; without a zero the text takes everything, and later calls return empty texts.
  const std::size_t used = n < size ? n + 1 : n;
  data += used;
  size -= used;
  return out;
}

}  // namespace
}  // namespace avrel::plugin

using avrel::plugin::g_focus;
using avrel::plugin::g_used;
using avrel::plugin::g_windows;

extern "C" {

// From here on, these functions take the place of the X-Plane SDK's, so the windows run without
// the simulator.
void XPLMDebugString(const char*) {}
XPLMDataRef XPLMFindDataRef(const char*) { return nullptr; }
void* XPLMFindSymbol(const char*) { return nullptr; }
void XPLMGetVersions(int* x, int* xplm, XPLMHostApplicationID* host) {
  *x = 12040;
  *xplm = 411;
  *host = 1;
}
// Copies the parameters, so the caller's struct may be a local. A ninth window in one run gets a
// null handle.
XPLMWindowID XPLMCreateWindowEx(XPLMCreateWindow_t* params) {
  if (g_used >= 8) return nullptr;
  g_windows[g_used].params = *params;
  g_windows[g_used].visible = params->visible != 0;
  return &g_windows[g_used++];
}
// The slot is not given back, as g_used only grows during a run. Focus is cleared so that no
// destroyed window still holds it.
void XPLMDestroyWindow(XPLMWindowID window) {
  if (g_focus == window) g_focus = nullptr;
}
void XPLMSetWindowIsVisible(XPLMWindowID window, int visible) {
  static_cast<avrel::plugin::Window*>(window)->visible = visible != 0;
}
int XPLMGetWindowIsVisible(XPLMWindowID window) { return static_cast<avrel::plugin::Window*>(window)->visible ? 1 : 0; }
// A 1920 by 1080 screen with its origin at the bottom left, so top is larger than bottom.
void XPLMGetScreenBoundsGlobal(int* l, int* t, int* r, int* b) {
  *l = 0;
  *t = 1080;
  *r = 1920;
  *b = 0;
}
void XPLMSetGraphicsState(int, int, int, int, int, int, int) {}
void XPLMDrawString(float*, int, int, const char* text, int*, int) {
  volatile std::size_t n = std::strlen(text);  // an unterminated text is an ASan report
  (void)n;
}
void XPLMTakeKeyboardFocus(XPLMWindowID window) { g_focus = window; }
// Without the null test, a null window would match the null g_focus and appear to have focus.
int XPLMHasKeyboardFocus(XPLMWindowID window) { return window != nullptr && g_focus == window ? 1 : 0; }
// Reports the geometry given at creation, since nothing here moves or resizes a window.
void XPLMGetWindowGeometry(XPLMWindowID window, int* l, int* t, int* r, int* b) {
  const auto& p = static_cast<avrel::plugin::Window*>(window)->params;
  *l = p.left;
  *t = p.top;
  *r = p.right;
  *b = p.bottom;
}
void XPLMSetWindowTitle(XPLMWindowID, const char*) {}
void XPLMSetWindowResizingLimits(XPLMWindowID, int, int, int, int) {}
void XPLMSetWindowPositioningMode(XPLMWindowID, int, int) {}
void XPLMBringWindowToFront(XPLMWindowID) {}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::plugin;
  // The globals outlive a call in the same process. Resetting them frees all eight slots and makes
  // the run depend on its own input alone.
  g_used = 0;
  g_focus = nullptr;
  FuzzLink link;
  static constexpr const char* KEYS[] = {"language", "traffic", "operator", "instructor_coaching", "pilot_name",
                                         "llm_provider", "voice", "atis_source"};
  // Each key takes two texts, its value and then its next option, so sixteen texts are read before
  // the status fields.
  for (const char* key : KEYS) {
    link.settings[key] = take_text(data, size);
    link.options[key] = take_text(data, size);
  }
  link.status.model = take_text(data, size);
  link.status.instructor = take_text(data, size);
  link.status.pilot_name = take_text(data, size);
  link.status.airport = take_text(data, size);
  link.status.update_display = take_text(data, size);
  // The braces fix the order of evaluation from left to right, so the two takes fill the fields in
  // input order.
  for (int i = 0; i < 3; ++i) link.activity.push_back({0, take_text(data, size), take_text(data, size)});
  if (size > 0) {
    // Reads the byte without consuming it, so it is also the first operation's op. A byte of 255
    // gives 5100 ms.
    link.status.efb_waiting = data[0];
    link.status.last_perceived_ms = static_cast<std::uint32_t>(data[0]) * 20U;
  }

  {
    // The block destroys the windows before the link they were given a pointer to.
    Windows windows(&link);
    windows.set_panel_callbacks({&worst, &degraded, &radio, nullptr});
    windows.show_panel(1);
    windows.set_overlay_visible(true);
    windows.show_update_notice();
    windows.overlay().draw();
    windows.update_notice().draw();
    ui::SettingsPanel& panel = windows.panel();
    // Each operation uses four bytes, and a rest of one to three bytes is ignored.
    while (size >= 4) {
      const std::uint8_t op = data[0], a = data[1], b = data[2], c = data[3];
      data += 4;
      size -= 4;
      switch (op % 5) {
        case 0: panel.draw(); break;
        // Reaches x from 80 to 590 and y from 490 to 1000 in steps of two: a = 10 and b = 20 click
        // at 100, 960.
        case 1: panel.click(80 + a * 2, 1000 - b * 2, xplm_MouseDown); break;
        case 2: panel.key(static_cast<char>(a), b, static_cast<char>(c), 0); break;
        case 3: windows.show_panel(a % 4); break;
        default:
          // The low bit of a sets the connection and also shifts the click below: a = 1 means
          // connected and x = 1501.
          link.connection = (a & 1) != 0 ? ConnectionState::connected : ConnectionState::failed;
          windows.update_notice().click(1500 + a, 1000 - b, xplm_MouseDown);
          break;
      }
      const std::size_t typed = std::strlen(panel.edit_text());  // always terminated
      // EDIT_BYTES counts the closing zero, so the text itself must be at least one byte shorter.
      if (typed > ui::SettingsPanel::EDIT_BYTES - 1) std::abort();
      if (panel.region_count() > ui::SettingsPanel::MAX_REGIONS) std::abort();
    }
  }
  return 0;
}
