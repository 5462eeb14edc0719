// The real window paints a frame only when its picture changed: a picture
// that changed is never left unpainted, and a screenshot is always taken of a
// painted frame. The test runs itself again under Xvfb for the window.
#include <avrel/setup/ui/gui_window.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace
