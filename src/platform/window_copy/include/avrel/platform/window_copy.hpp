#pragma once
// Part of a window's new picture shown on its own: a rectangle of an OpenGL
// window's back buffer copied onto the window, everything else the window
// shows left as it is. The back buffer's other pixels are never shown.
#include <cstdint>
#include <memory>
#include <vector>

struct GLFWwindow;

namespace avrel::platform::window_copy {

class PartCopy {
 public:
  virtual ~PartCopy() = default;
  // A rectangle counted from the bottom left, as OpenGL counts; flushes the
  // drawing before it.
  virtual void copy(int x, int y, int width, int height) = 0;
  // What the window shows now, rows from the top, 4 bytes a pixel (red,
  // green, blue, 255); empty when it cannot be read.
  virtual std::vector<std::uint8_t> shown(int width, int height) = 0;
};

// The copy for a window whose OpenGL context is current, or none when the
// system offers it not (every picture is then swapped whole).
std::unique_ptr<PartCopy> part_copy(GLFWwindow* window);

}  // namespace avrel::platform::window_copy
