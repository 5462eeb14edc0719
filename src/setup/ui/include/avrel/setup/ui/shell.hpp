#pragma once
// What the setup window needs of its GUI toolkit, as one small interface:
// panels, cards, rows, grids, labels, buttons, lists, text fields, a modal
// dialog and the window commands. The pages draw only through it, so a fake
// shell can drive them in tests without a display; the Dear ImGui shell is
// the one that draws.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::setup::ui {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace palette {
inline constexpr Rgb DARKEST{12, 17, 24};
inline constexpr Rgb PANEL{18, 24, 34};
inline constexpr Rgb CARD{26, 35, 48};
inline constexpr Rgb BANNER{42, 36, 18};
inline constexpr Rgb AMBER{242, 179, 61};
inline constexpr Rgb SELECTION{107, 78, 18};
inline constexpr Rgb GREEN{92, 200, 122};
inline constexpr Rgb RED{232, 106, 94};
inline constexpr Rgb DISABLED_TEXT{160, 160, 160};
}  // namespace palette

enum class TextStyle : std::uint8_t { body, weak, strong, heading, small, mono };

struct TextOptions {
  TextStyle style = TextStyle::body;
  float size = 0;  // 0: the style's own size
  std::optional<Rgb> colour = std::nullopt;
  float wrap_width = 0;  // 0: wrap at the available width
};

struct ButtonOptions {
  bool enabled = true;
  std::optional<Rgb> fill = std::nullopt;
  std::optional<Rgb> text_colour = std::nullopt;
  bool strong = false;
  float size = 0;
  float min_width = 0;
  float min_height = 0;
};

struct FieldOptions {
  float width = 200;
  std::string_view hint = {};
  std::size_t max_chars = 0;  // 0: no limit
  bool password = false;
};

enum class PanelSide : std::uint8_t { top, bottom, left, central };

struct PanelLayout {
  std::string_view id = {};  // empty for the central panel
  PanelSide side = PanelSide::central;
  float width = 0;      // left panel only
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  Rgb fill = {};
};

struct FrameStyle {
  float margin_x = 14;
  float margin_y = 14;
  float radius = 8;
  Rgb fill = palette::CARD;
  std::optional<Rgb> border = std::nullopt;  // 1 point wide
};

inline constexpr FrameStyle PAGE_CARD{14, 14, 8, palette::CARD, std::nullopt};
inline constexpr FrameStyle NOTICE_CARD{12, 8, 6, palette::BANNER, palette::AMBER};

// A screenshot the window took: RGBA, rows from the top.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual void begin_panel(const PanelLayout& panel) = 0;
  virtual void end_panel() = 0;
  virtual void begin_scroll(std::string_view id) = 0;
  virtual void end_scroll() = 0;
  virtual void begin_frame(const FrameStyle& frame) = 0;
  virtual void end_frame() = 0;
  virtual void begin_row() = 0;  // left to right
  virtual void end_row() = 0;
  virtual void begin_right_to_left() = 0;  // fills the rest of the row from its right edge
  virtual void end_right_to_left() = 0;
  virtual void begin_group(float width) = 0;  // vertical; 0: natural width
  virtual void end_group() = 0;
  virtual void begin_grid(std::string_view id, float column_spacing, float row_spacing, float min_column_width) = 0;
  virtual void end_grid_row() = 0;
  virtual void end_grid() = 0;
  virtual void space(float points) = 0;

  virtual void label(std::string_view text, const TextOptions& options = {}) = 0;
  virtual bool button(std::string_view text, const ButtonOptions& options = {}) = 0;
  virtual bool selectable(std::string_view text, bool selected, float width = 0, float height = 0) = 0;
  // True in the frame the user changed the value.
  virtual bool checkbox(std::string_view text, bool& value) = 0;
  // The entry picked this frame, if any.
  virtual std::optional<std::size_t> combo(std::string_view id, std::string_view face,
                                           std::span<const std::string> entries, std::optional<std::size_t> selected,
                                           float width) = 0;
  // True in the frame the field lost the keyboard focus.
  virtual bool text_field(std::string_view id, std::string& buffer, const FieldOptions& options) = 0;
  virtual void spinner() = 0;
  virtual void progress_bar(float fraction, std::string_view text) = 0;

  // A modal dialog over a dimmed backdrop; gives true when the shell asks it
  // to close (a click on the backdrop, or Escape).
  virtual bool begin_modal(std::string_view id, float width) = 0;
  virtual void end_modal() = 0;

  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
  virtual void close_window() = 0;
  virtual void request_screenshot() = 0;
  // The screenshot delivered with this frame's input, if any.
  virtual std::optional<Screenshot> screenshot_event() = 0;
  // The native pick-one-folder dialog; blocks; none when cancelled.
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
};

}  // namespace avrel::setup::ui
