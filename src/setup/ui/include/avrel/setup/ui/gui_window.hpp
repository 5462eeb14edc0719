#pragma once
// The one native window: GLFW with an OpenGL 3 painter and Dear ImGui behind
// the Shell interface. Only this part of the program touches the display.
#include <avrel/setup/ui/jobs.hpp>
#include <avrel/setup/ui/shell.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace avrel::setup::ui {

struct WindowOptions {
  std::string title = "AvrelATC Setup";
  int width = 980;
  int height = 700;
  int min_width = 820;
  int min_height = 580;
  bool vsync = true;
};

// DejaVu Sans: the system's copy here; on Windows the copy in the folder
// "fonts" beside the program, which comes with it.
inline constexpr std::string_view FONT_FOLDER = "/usr/share/fonts/truetype/dejavu";
inline constexpr std::string_view FONT_FOLDER_BESIDE_PROGRAM = "fonts";

class GuiWindow {
 public:
  virtual ~GuiWindow() = default;
  // Opens the window, or gives the reason as a sentence without a final period.
  static std::expected<std::unique_ptr<GuiWindow>, std::string> open(const WindowOptions& options);

  virtual Shell& shell() = 0;
  // Safe from any thread, also after the window closed.
  virtual RepaintFn repaint_request() = 0;
  virtual bool should_close() const = 0;
  // Waits for input, a repaint request or the requested delay (unless `wait`
  // is false), then lays out one frame with `draw`; it is painted only when
  // its picture differs from the one on screen (or a screenshot is wanted, or
  // the window's pixels were lost), and then only where it differs: the
  // picture is kept between frames and the rest of it left as it was.
  virtual void frame(const std::function<void(Shell&)>& draw, bool wait = true) = 0;
  // How many frames were painted (cleared, rasterised and swapped) so far,
  // how many of those only in part, and how many of those in parts apart.
  virtual std::uint64_t frames_painted() const = 0;
  virtual std::uint64_t frames_painted_in_part() const = 0;
  virtual std::uint64_t frames_painted_in_parts_apart() const = 0;
  // How many of the frames painted in part were not rasterised: they showed
  // a picture shown before, whose pixels where it differs were kept.
  virtual std::uint64_t frames_put_back() const = 0;
  // The next frame is painted whole, as when the system asks for the pixels.
  virtual void repaint_whole() = 0;
  // While on, what the window shows after every painted frame is kept (rows
  // from the top, empty where the system cannot read it back).
  virtual void keep_shown_pixels(bool on) = 0;
  virtual const Screenshot& shown_pixels() const = 0;
};

}  // namespace avrel::setup::ui
