// The debug overlay, the voice-engine notice and the update notice.

#include <avrel/plugin/host.hpp>
#include <avrel/plugin/ui_text.hpp>
#include <avrel/plugin/windows.hpp>

#include "ui_draw.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace avrel::plugin::ui {
namespace {

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t system_wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Atomic, so the clock can be swapped while another thread reads it.
std::atomic<WallClockFn> g_wall_clock{&system_wall_ms};

constexpr Rgb TITLE_GREY{0.55F, 0.58F, 0.62F};
constexpr Rgb STALE_GREY{0.42F, 0.44F, 0.48F};
constexpr Rgb NOTICE_WHITE{1.0F, 1.0F, 1.0F};
constexpr Rgb NOTICE_BLUE{0.4F, 0.9F, 1.0F};
constexpr Rgb LATER_GREY{0.78F, 0.8F, 0.84F};

// The callbacks get back the `this` pointer given to create_window, so the object must outlive its
// window.
void overlay_draw_cb(XPLMWindowID, void* ref) { static_cast<DebugOverlay*>(ref)->draw(); }
// Returning 0 lets clicks on the overlay through to whatever lies behind it.
int pass_click_cb(XPLMWindowID, int, int, int, void*) { return 0; }
void voice_draw_cb(XPLMWindowID, void* ref) { static_cast<VoiceEngineNotice*>(ref)->draw(); }
int voice_click_cb(XPLMWindowID, int x, int y, int status, void* ref) {
  return static_cast<VoiceEngineNotice*>(ref)->click(x, y, status);
}
void update_draw_cb(XPLMWindowID, void* ref) { static_cast<UpdateNotice*>(ref)->draw(); }
int update_click_cb(XPLMWindowID, int x, int y, int status, void* ref) {
  return static_cast<UpdateNotice*>(ref)->click(x, y, status);
}

// An estimate of 7 pixels per byte, used to size the click boxes. A letter that takes two bytes in
// UTF-8 counts as 14.
int text_width(const char* text) { return 7 * static_cast<int>(std::strlen(text)); }

}  // namespace

// Null restores the system clock, so the draw code can call the stored pointer unchecked.
void set_wall_clock(WallClockFn clock) { g_wall_clock.store(clock != nullptr ? clock : &system_wall_ms); }

Rgb activity_colour(const ActivityLine& line, std::uint64_t now_ms) {
  // A line dated in the future counts as fresh.
  if (now_ms > line.at_ms && now_ms - line.at_ms > 6'000) return STALE_GREY;
  const std::string& k = line.kind;
  if (k == "pilot") return {0.45F, 1.0F, 0.5F};
  if (k == "audio") return {0.8F, 0.55F, 0.95F};
  if (k == "atc") return {0.4F, 0.9F, 1.0F};
  if (k == "llm") return {0.95F, 0.55F, 1.0F};
  if (k == "net") return {1.0F, 0.85F, 0.35F};
  if (k == "nav") return {0.55F, 0.7F, 1.0F};
  return {0.85F, 0.85F, 0.85F};
}

// ---- debug overlay ------------------------------------------------------------------

void DebugOverlay::set_visible(bool visible) {
  // The window pointer is itself the on/off state, so a repeated request does nothing, and a
  // failed creation leaves the overlay off and free to be retried.
  if (visible == (window_ != nullptr)) return;
  if (!visible) {
    destroy();
    log("visual debug overlay off");
    return;
  }
  int left = 0, top = 0, right = 0, bottom = 0;
  XPLMGetScreenBoundsGlobal(&left, &top, &right, &bottom);
  // The rectangle is given as left, top, right, bottom with y growing upwards: 380 wide and 184
  // high, near the top left corner.
  window_ = create_window({left + 20, top - 60, left + 400, top - 244}, true, xplm_WindowDecorationNone,
                          &overlay_draw_cb, &pass_click_cb, nullptr, this);
  if (window_ == nullptr) {
    log("WARNING: could not create the visual debug overlay");
    return;
  }
  XPLMSetWindowPositioningMode(window_, xplm_WindowPositionFree, -1);
  log("visual debug overlay on — the log and the session file are unchanged");
}

void DebugOverlay::destroy() {
  if (window_ != nullptr) XPLMDestroyWindow(window_);
  // Cleared so a second destroy does nothing and set_visible sees the overlay as off.
  window_ = nullptr;
}

void DebugOverlay::draw() {
  int left = 0, top = 0, right = 0, bottom = 0;
  XPLMGetWindowGeometry(window_, &left, &top, &right, &bottom);
  // Only alpha blending is switched on; the simulator does not promise any particular state on
  // entry to a draw callback.
  XPLMSetGraphicsState(0, 0, 0, 0, 1, 0, 0);
  draw_text(TITLE_GREY, left + 8, top - 22, "AVREL ATC — visual debug", 0, xplmFont_Basic);
  // Having no link is treated like having no lines yet, so the waiting text covers both.
  const std::vector<ActivityLine> lines = link_ != nullptr ? link_->activity_lines() : std::vector<ActivityLine>{};
  if (lines.empty()) {
    draw_text(STALE_GREY, left + 8, top - 36, "waiting for the core…", 0, xplmFont_Basic);
    return;
  }
  // Read once per draw so all lines are aged against the same instant.
  const std::uint64_t now = g_wall_clock.load()();
  int y = top - 36;
  // Walks the list backwards, so its last line is drawn at the top and the earliest ones drop out
  // when space ends.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    char text[160];
    // The kind is padded or cut to six characters to keep the texts aligned, and the whole line is
    // cut to fit the buffer.
    std::snprintf(text, sizeof text, "%-6.6s %s", it->kind.c_str(), it->text.c_str());
    draw_text(activity_colour(*it, now), left + 8, y, text, 0, xplmFont_Basic);
    y -= 14;
    // `y` is already the next baseline. At the initial height of 184 the eleventh line sits at top
    // - 176, and the next would be at top - 190, so drawing stops there.
    if (bottom + 7 >= y) break;
  }
}

// ---- voice-engine notice ---------------------------------------------------------

void VoiceEngineNotice::show(int kind, bool spanish, int count) {
  // Stored before the window is handled because draw() reads them each time; calling show() on a
  // visible notice therefore changes its text.
  kind_ = kind;
  spanish_ = spanish;
  count_ = count;
  // Created on first use, then only hidden and shown again. If creation fails the pointer stays
  // null and the next show() tries again.
  if (window_ == nullptr) {
    int left = 0, top = 0, right = 0, bottom = 0;
    XPLMGetScreenBoundsGlobal(&left, &top, &right, &bottom);
    window_ = create_window({right - 440, top - 180, right - 60, top - 304}, false,
                            xplm_WindowDecorationRoundRectangle, &voice_draw_cb, &voice_click_cb, nullptr, this);
    if (window_ == nullptr) {
      log("WARNING: could not create the voice engine notice");
      return;
    }
    XPLMSetWindowTitle(window_, "Avrel ATC AI");
    XPLMSetWindowPositioningMode(window_, xplm_WindowPositionFree, -1);
  }
  XPLMSetWindowIsVisible(window_, 1);
}

// Keeps the window alive, so it reappears where the pilot left it.
void VoiceEngineNotice::hide() {
  if (window_ != nullptr) XPLMSetWindowIsVisible(window_, 0);
}

void VoiceEngineNotice::destroy() {
  if (window_ != nullptr) XPLMDestroyWindow(window_);
  window_ = nullptr;
}

void VoiceEngineNotice::draw() {
  int left = 0, top = 0, right = 0, bottom = 0;
  XPLMGetWindowGeometry(window_, &left, &top, &right, &bottom);
  XPLMSetGraphicsState(0, 0, 0, 0, 1, 0, 0);
  char message[320];
  if (kind_ == 1) {
    // The label is the format string, so its text in each language must take exactly one int.
    std::snprintf(message, sizeof message, label(spanish_, L_VOICE_GAVE_UP), count_);
  } else {
    std::snprintf(message, sizeof message, "%s", label(spanish_, L_VOICE_RESTARTING));
  }
  draw_text(NOTICE_WHITE, left + 12, top - 28, message, right - left - 24, xplmFont_Proportional);
  const char* close = label(spanish_, L_CLOSE);
  draw_text(NOTICE_BLUE, left + 12, bottom + 12, close, 0, xplmFont_Proportional);
  // The click box is stored as left, right, top, bottom and recomputed on each draw, so it follows
  // the window when it is moved and the label when the language changes.
  close_[0] = left + 8;
  close_[1] = left + 12 + text_width(close) + 8;
  close_[2] = bottom + 24;
  close_[3] = bottom + 8;
}

// Returns 1 for clicks outside the box too, so they do not reach what lies behind the notice. The
// top edge is the larger y.
int VoiceEngineNotice::click(int x, int y, int status) {
  if (status == xplm_MouseDown && x >= close_[0] && x <= close_[1] && y <= close_[2] && y >= close_[3]) hide();
  return 1;
}

// ---- update notice ---------------------------------------------------------------

bool UpdateNotice::show(LinkPort* link, Action update) {
  link_ = link;
  update_ = update;
  StatusSnapshot offer;
  // False tells the caller there is no offer to show. The link and action are already stored by
  // then, and a window that is already open is left as it is.
  if (link_ == nullptr || !link_->update_offer(offer)) return false;
  // The display form of the version is preferred, with the plain one as fallback.
  version_ = !offer.update_display.empty() ? offer.update_display : offer.update_available;
  spanish_ = link_->language_spanish();
  if (window_ == nullptr) {
    int left = 0, top = 0, right = 0, bottom = 0;
    XPLMGetScreenBoundsGlobal(&left, &top, &right, &bottom);
    window_ = create_window({right - 420, top - 80, right - 60, top - 164}, false,
                            xplm_WindowDecorationRoundRectangle, &update_draw_cb, &update_click_cb, nullptr, this);
    if (window_ == nullptr) {
      log("WARNING: could not create the update notice");
      // Still true, because the result reports that an offer exists, not that a window opened.
      return true;
    }
    XPLMSetWindowTitle(window_, "Avrel ATC AI");
    XPLMSetWindowPositioningMode(window_, xplm_WindowPositionFree, -1);
  }
  XPLMSetWindowIsVisible(window_, 1);
  log_category(SYSTEM, "update: AvrelATC %s is available - notice shown", version_.c_str());
  return true;
}

void UpdateNotice::destroy() {
  if (window_ != nullptr) XPLMDestroyWindow(window_);
  window_ = nullptr;
}

void UpdateNotice::draw() {
  int left = 0, top = 0, right = 0, bottom = 0;
  XPLMGetWindowGeometry(window_, &left, &top, &right, &bottom);
  XPLMSetGraphicsState(0, 0, 0, 0, 1, 0, 0);
  char heading[160];
  // Here the label is a format that must take one string.
  std::snprintf(heading, sizeof heading, label(spanish_, L_UPDATE_AVAILABLE), version_.c_str());
  draw_text(NOTICE_WHITE, left + 12, top - 28, heading, 0, xplmFont_Proportional);
  const char* update = label(spanish_, L_UPDATE);
  const char* later = label(spanish_, L_LATER);
  const int u = text_width(update), l = text_width(later);
  draw_text(NOTICE_BLUE, left + 12, top - 60, update, 0, xplmFont_Proportional);
  draw_text(LATER_GREY, left + u + 48, top - 60, later, 0, xplmFont_Proportional);
  // Both boxes follow from the label widths. With an estimated width of 42, the update box spans
  // left + 8 to left + 62 and the later box starts at left + 86, so they cannot overlap.
  update_box_[0] = left + 8;
  update_box_[1] = left + u + 20;
  later_box_[0] = left + u + 44;
  later_box_[1] = left + u + l + 52;
  // Both choices share one vertical band, from 12 above the text baseline to 4 below it; click()
  // relies on the upper edge coming first.
  band_[0] = top - 48;
  band_[1] = top - 64;
}

int UpdateNotice::click(int x, int y, int status) {
  // Tests the shared band first, so only x is left to decide below. Clicks that miss are still
  // consumed.
  if (status != xplm_MouseDown || y > band_[0] || y < band_[1]) return 1;
  if (x >= update_box_[0] && x <= update_box_[1]) {
    log_category(SYSTEM, "update: the pilot chose to update - opening AvrelATC Setup");
    // The action runs before the notice is hidden, and window_ is tested only afterwards, so an
    // action that destroys the window leaves nothing to hide.
    if (update_ != nullptr) update_();
    if (window_ != nullptr) XPLMSetWindowIsVisible(window_, 0);
  } else if (x >= later_box_[0] && x <= later_box_[1]) {
    log_category(SYSTEM, "update: later - Plugins > Avrel ATC AI > Update AvrelATC...");
    // Only hides the window, so a later show() can bring the offer back.
    if (window_ != nullptr) XPLMSetWindowIsVisible(window_, 0);
  }
  return 1;
}

}  // namespace avrel::plugin::ui
