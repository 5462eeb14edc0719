// GLX's copy of a back buffer's rectangle onto the window (Mesa's
// GLX_MESA_copy_sub_buffer), where the display offers it.
#include "avrel/platform/window_copy.hpp"

#include <GLFW/glfw3.h>
#include <GL/glx.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string_view>

// The window's X display and GLX drawable, as GLFW gives them; declared here
// because glfw3native.h pulls in X extension headers this build need not have.
extern "C" Display* glfwGetX11Display(void);
extern "C" GLXWindow glfwGetGLXWindow(GLFWwindow* window);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace avrel::platform::window_copy {
namespace {

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

// Borrows the display, drawable and window without freeing them, so the object must not be used
// after its window is gone.
class GlxPartCopy final : public PartCopy {
 public:
  GlxPartCopy(Display* display, GLXDrawable drawable, Window window, CopySubBuffer copy_sub_buffer)
      : display_(display), drawable_(drawable), window_(window), copy_(copy_sub_buffer) {}
  void copy(int x, int y, int width, int height) override { copy_(display_, drawable_, x, y, width, height); }

  std::vector<std::uint8_t> shown(int width, int height) override {
    std::vector<std::uint8_t> rgba;
    if (width <= 0 || height <= 0) return rgba;
    // glFinish waits for the OpenGL drawing and XSync for the X requests already sent; without
    // them the read could catch an older picture. The window's context must be current here.
    glFinish();
    XSync(display_, False);
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return rgba;
    // The channel shifts below hold for this pixel layout alone. With another one the result stays
    // empty, yet the image is still freed.
    if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
        image->blue_mask == 0xFF) {
      rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          // Rows are packed without padding: in a picture 100 wide, x 3 and y 2 start at byte (200
          // + 3) * 4 = 812.
          std::uint8_t* out = rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x)) * 4;
          // A pixel of 0x112233 becomes the bytes 0x11, 0x22, 0x33, 255; each cast keeps the low
          // eight bits.
          out[0] = static_cast<std::uint8_t>(pixel >> 16);
          out[1] = static_cast<std::uint8_t>(pixel >> 8);
          out[2] = static_cast<std::uint8_t>(pixel);
          out[3] = 255;
        }
      }
    }
    XDestroyImage(image);
    return rgba;
  }

 private:
  Display* display_;
  // Copies go to the GLX drawable, while shown() reads the X window; the two identifiers are not
  // interchangeable.
  GLXDrawable drawable_;
  Window window_;
  CopySubBuffer copy_;
};

// Compares whole space-separated words, because a plain substring search would also accept a
// longer extension name that merely contains this one.
bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

std::unique_ptr<PartCopy> part_copy(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (display == nullptr || window == nullptr) return nullptr;
  const GLXWindow drawable = glfwGetGLXWindow(window);
  if (drawable == 0) return nullptr;
  // The extension list is asked first because glXGetProcAddress may return a non-null pointer even
  // for a function the display does not support.
  if (!has_extension(glXQueryExtensionsString(display, XDefaultScreen(display)), "GLX_MESA_copy_sub_buffer")) {
    return nullptr;
  }
  const auto* name = reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA");
  auto copy = reinterpret_cast<CopySubBuffer>(glXGetProcAddress(name));
  if (copy == nullptr) return nullptr;
  return std::make_unique<GlxPartCopy>(display, drawable, glfwGetX11Window(window), copy);
}

}  // namespace avrel::platform::window_copy
