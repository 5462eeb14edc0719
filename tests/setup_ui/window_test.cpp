// The real window paints a frame only when its picture changed: a picture
// that changed is never left unpainted, and a screenshot is always taken of a
// painted frame. The test runs itself again under Xvfb for the window.
#include <avrel/setup/ui/gui_window.hpp>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <GLFW/glfw3.h>
#include <imgui.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.hpp"

namespace {

using namespace avrel::setup::ui;

#ifndef _WIN32
constexpr const char* UNDER_XVFB = "AVREL_WINDOW_TEST_UNDER_XVFB";

// One label on the cleared page; `shot` asks for a screenshot of the frame.
void draw_label(GuiWindow& window, std::string_view text, bool shot = false) {
  window.frame(
      [&](Shell& shell) {
        PanelLayout panel;
        panel.fill = palette::PANEL;
        shell.begin_panel(panel);
        shell.label(text);
        shell.end_panel();
        if (shot) shell.request_screenshot();
      },
      false);
}

// Frames of `text` until one is not painted (the toolkit settles a new
// window's layout over its first frames); false when that never happens.
bool settle(GuiWindow& window, std::string_view text) {
  for (int i = 0; i < 10; ++i) {
    const auto before = window.frames_painted();
    draw_label(window, text);
    if (window.frames_painted() == before) return true;
  }
  return false;
}
#endif

TEST(WindowPainting, OnlyFramesWhosePictureChanged) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows window is taken under Wine by scripts/windows-setup-snapshots";
#else
  // The window is opened in a child under Xvfb: the system's GL and X
  // libraries keep allocations to the end, which a sanitized build is not
  // judged on, and this process never touches a display.
  if (std::getenv(UNDER_XVFB) == nullptr) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string run = std::string("timeout 120 xvfb-run -a env ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" ") +
                            UNDER_XVFB + "=1 '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                            "' --gtest_filter=WindowPainting.OnlyFramesWhosePictureChanged > /dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << "the test failed under Xvfb: " << run;
    return;
  }
  auto opened = GuiWindow::open(WindowOptions{.vsync = false});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  GuiWindow& window = **opened;

  ASSERT_TRUE(settle(window, "first")) << "the same picture was painted again and again";
  // A changed picture is painted at once, then not again while it stays.
  const auto before_change = window.frames_painted();
  draw_label(window, "second");
  EXPECT_EQ(window.frames_painted(), before_change + 1);
  ASSERT_TRUE(settle(window, "second"));
  const auto settled = window.frames_painted();
  draw_label(window, "second");
  draw_label(window, "second");
  EXPECT_EQ(window.frames_painted(), settled);
  // Back to a picture painted before: still a change from the one on screen.
  draw_label(window, "first");
  EXPECT_EQ(window.frames_painted(), settled + 1);
  ASSERT_TRUE(settle(window, "first"));

  // A screenshot of an unchanged picture paints it, and holds its pixels.
  const auto before_shot = window.frames_painted();
  draw_label(window, "first", true);
  EXPECT_EQ(window.frames_painted(), before_shot + 1);
  std::optional<Screenshot> shot;
  for (int i = 0; i < 3 && !shot; ++i) {
    window.frame([&](Shell& shell) { shot = shell.screenshot_event(); }, false);
  }
  ASSERT_TRUE(shot.has_value());
  ASSERT_FALSE(shot->rgba.empty());
  const std::uint8_t* p = shot->rgba.data();
  bool other_than_clear = false;
  for (std::size_t i = 0; i + 3 < shot->rgba.size(); i += 4) {
    other_than_clear = other_than_clear || p[i] != palette::PANEL.r || p[i + 1] != palette::PANEL.g ||
                       p[i + 2] != palette::PANEL.b;
  }
  EXPECT_TRUE(other_than_clear) << "the screenshot holds no label";
#endif
}

#ifndef _WIN32
// Runs the current test again in a child under Xvfb (see above); true when
// this process is that child.
bool under_xvfb(const char* test) {
  if (std::getenv(UNDER_XVFB) != nullptr) return true;
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) {
    ADD_FAILURE() << "xvfb-run is not installed";
    return false;
  }
  const std::string run = std::string("timeout 120 xvfb-run -a env ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" ") +
                          UNDER_XVFB + "=1 '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                          "' --gtest_filter=" + test + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0) << "the test failed under Xvfb: " << run;
  return false;
}

// Where two pictures first differ, for the failure message.
std::string first_difference(const Screenshot& a, const Screenshot& b) {
  if (a.width != b.width || a.height != b.height) {
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  }
  for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
    if (a.rgba[i] != b.rgba[i]) {
      const std::size_t pixel = i / 4;
      return "pixel x " + std::to_string(pixel % a.width) + ", y " + std::to_string(pixel / a.width);
    }
  }
  return "lengths";
}
#endif

class PartPainting : public avrel::setup::ui::testing::AppFixture {};

// A frame painted only where it changed shows, pixel for pixel, what the same
// frame painted whole shows, through a notice changing, the pointer over a
// button, a scroll, a resize and a page change.
TEST_F(PartPainting, ShowsWhatAWholePaintingShows) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows window swaps every picture whole";
#else
  if (!under_xvfb("PartPainting.ShowsWhatAWholePaintingShows")) return;
  auto opened = GuiWindow::open(WindowOptions{.vsync = false});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  GuiWindow& window = **opened;
  window.keep_shown_pixels(true);
  GLFWwindow* native = glfwGetCurrentContext();
  ASSERT_NE(native, nullptr);
  SetupApp& app = start();
  app.page = Page::settings;

  struct Step {
    const char* what;
    std::function<void()> act;
    bool in_part;  // some frame of it is painted only in part
  };
  const std::vector<Step> steps = {
      {"the settings page", [] {}, false},
      {"a notice appears", [&] { app.settings_notice = Notice{Notice::Kind::done, "Saved."}; }, true},
      {"the notice's text changes",
       [&] { app.settings_notice = Notice{Notice::Kind::error, "The value was refused."}; }, true},
      {"the pointer over a rail button", [&] { glfwSetCursorPos(native, 120, 100); }, true},
      {"the pointer over the page", [&] { glfwSetCursorPos(native, 600, 300); }, true},
      {"a scroll down the page", [] { ImGui::GetIO().MouseWheel -= 2.0F; }, true},
      {"the notice goes", [&] { app.settings_notice.reset(); }, true},
      {"a smaller window", [&] { glfwSetWindowSize(native, 900, 640); }, false},
      {"another page", [&] { app.page = Page::account; }, true},
  };
  Screenshot before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const auto in_part_before = window.frames_painted_in_part();
    bool settled = false;
    for (int i = 0; i < 30 && !settled; ++i) {
      const auto painted = window.frames_painted();
      window.frame([&](Shell& shell) { update_frame(app, shell); }, false);
      settled = window.frames_painted() == painted;
    }
    ASSERT_TRUE(settled) << "the picture never stopped changing";
    if (step.in_part) {
      EXPECT_GT(window.frames_painted_in_part(), in_part_before) << "nothing was painted in part";
    }
    const Screenshot shown = window.shown_pixels();
    ASSERT_FALSE(shown.rgba.empty()) << "the window's pixels could not be read";
    // The same frame painted whole, as when the system asks for the pixels.
    window.repaint_whole();
    const auto painted = window.frames_painted();
    window.frame([&](Shell& shell) { update_frame(app, shell); }, false);
    ASSERT_EQ(window.frames_painted(), painted + 1);
    const Screenshot& whole = window.shown_pixels();
    EXPECT_TRUE(shown.rgba == whole.rgba && shown.width == whole.width)
        << "painted in part, the picture differs from the whole one at " << first_difference(shown, whole);
    EXPECT_FALSE(whole.rgba == before.rgba) << "the step changed nothing on screen";
    before = whole;
  }
#endif
}

// A frame whose changes lie apart is painted and copied in parts apart, and
// shows what the same frame painted whole shows: a notice that comes or goes
// moves the page below it but not the lines above it, the pointer moving at
// the same time changes the rail beside it, and the notice's text changing
// in place repaints only the changed words.
TEST_F(PartPainting, PartsApartShowWhatAWholePaintingShows) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows window swaps every picture whole";
#else
  if (!under_xvfb("PartPainting.PartsApartShowWhatAWholePaintingShows")) return;
  auto opened = GuiWindow::open(WindowOptions{.vsync = false});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  GuiWindow& window = **opened;
  window.keep_shown_pixels(true);
  GLFWwindow* native = glfwGetCurrentContext();
  ASSERT_NE(native, nullptr);
  SetupApp& app = start();
  app.page = Page::settings;

  enum class Painted { whole, in_part, apart };
  struct Step {
    const char* what;
    std::function<void()> act;
    Painted painted;  // how some frame of it is painted at least
  };
  const std::vector<Step> steps = {
      {"the settings page", [] {}, Painted::whole},
      {"a notice appears", [&] { app.settings_notice = Notice{Notice::Kind::done, "Saved."}; }, Painted::in_part},
      {"the notice's last word changes", [&] { app.settings_notice = Notice{Notice::Kind::done, "Saved again."}; },
       Painted::in_part},
      {"the notice's first word changes", [&] { app.settings_notice = Notice{Notice::Kind::done, "Stored again."}; },
       Painted::in_part},
      {"the notice goes", [&] { app.settings_notice.reset(); }, Painted::in_part},
      {"a notice appears with the pointer over a rail button",
       [&] {
         app.settings_notice = Notice{Notice::Kind::error, "The value was refused."};
         glfwSetCursorPos(native, 120, 100);
       },
       Painted::apart},
      {"the notice goes with the pointer over the page",
       [&] {
         app.settings_notice.reset();
         glfwSetCursorPos(native, 600, 300);
       },
       Painted::apart},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const auto in_part_before = window.frames_painted_in_part();
    const auto apart_before = window.frames_painted_in_parts_apart();
    bool settled = false;
    for (int i = 0; i < 30 && !settled; ++i) {
      const auto painted = window.frames_painted();
      window.frame([&](Shell& shell) { update_frame(app, shell); }, false);
      settled = window.frames_painted() == painted;
    }
    ASSERT_TRUE(settled) << "the picture never stopped changing";
    if (step.painted != Painted::whole) {
      EXPECT_GT(window.frames_painted_in_part(), in_part_before) << "nothing was painted in part";
    }
    if (step.painted == Painted::apart) {
      EXPECT_GT(window.frames_painted_in_parts_apart(), apart_before) << "nothing was painted in parts apart";
    }
    const Screenshot shown = window.shown_pixels();
    ASSERT_FALSE(shown.rgba.empty()) << "the window's pixels could not be read";
    window.repaint_whole();
    window.frame([&](Shell& shell) { update_frame(app, shell); }, false);
    const Screenshot& whole = window.shown_pixels();
    EXPECT_TRUE(shown.rgba == whole.rgba && shown.width == whole.width)
        << "painted in part, the picture differs from the whole one at " << first_difference(shown, whole);
  }
#endif
}

// A picture shown before that comes back (a notice gone again, then back) is
// put back from the pixels kept of it rather than rasterised, and shows what
// the same frame painted whole shows; one that differs elsewhere as well (the
// pointer over a rail button) is painted.
TEST_F(PartPainting, PictureShownBeforeIsPutBack) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows window swaps every picture whole";
#else
  if (!under_xvfb("PartPainting.PictureShownBeforeIsPutBack")) return;
  auto opened = GuiWindow::open(WindowOptions{.vsync = false});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  GuiWindow& window = **opened;
  window.keep_shown_pixels(true);
  GLFWwindow* native = glfwGetCurrentContext();
  ASSERT_NE(native, nullptr);
  SetupApp& app = start();
  app.page = Page::settings;
  const auto saved = [&] { app.settings_notice = Notice{Notice::Kind::done, "Saved."}; };
  const auto gone = [&] { app.settings_notice.reset(); };

  struct Step {
    const char* what;
    std::function<void()> act;
    bool put_back;  // its frame is put back rather than rasterised
  };
  const std::vector<Step> steps = {
      {"the settings page", [] {}, false},
      {"a notice appears", saved, false},
      {"the notice goes", gone, true},
      {"the notice comes again", saved, true},
      {"the notice goes again", gone, true},
      {"the pointer over a rail button", [&] { glfwSetCursorPos(native, 120, 100); }, false},
      {"the notice comes with the pointer back over the page",
       [&] {
         saved();
         glfwSetCursorPos(native, 600, 300);
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const auto put_back_before = window.frames_put_back();
    bool settled = false;
    for (int i = 0; i < 30 && !settled; ++i) {
      const auto painted = window.frames_painted();
      window.frame([&](Shell& shell) { update_frame(app, shell); }, false);
      settled = window.frames_painted() == painted;
    }
    ASSERT_TRUE(settled) << "the picture never stopped changing";
    EXPECT_EQ(window.frames_put_back() > put_back_before, step.put_back);
    const Screenshot shown = window.shown_pixels();
    ASSERT_FALSE(shown.rgba.empty()) << "the window's pixels could not be read";
    window.repaint_whole();
    window.frame([&](Shell& shell) { update_frame(app, shell); }, false);
    const Screenshot& whole = window.shown_pixels();
    EXPECT_TRUE(shown.rgba == whole.rgba && shown.width == whole.width)
        << "shown in part, the picture differs from the whole one at " << first_difference(shown, whole);
  }
#endif
}

}  // namespace
