// WGL swaps a window's picture whole: there is no copy of a part.
#include "avrel/platform/window_copy.hpp"

namespace avrel::platform::window_copy {

std::unique_ptr<PartCopy> part_copy(GLFWwindow*) { return nullptr; }

}  // namespace avrel::platform::window_copy
