/*
 * Wraps two X-Plane calls, drawing a string and creating a window, so that callers pass plain
 * values instead of filling the host's structures. create_window puts the do-nothing handlers from
 * detail wherever the host expects a callback and the caller gives none or cannot choose one.
 * Nothing here keeps state.
 */
#pragma once
// Small drawing helpers the windows share.

#include <avrel/plugin/windows.hpp>

#include "xplm/xplm.hpp"

namespace avrel::plugin::ui {

struct Box {
  int left, top, right, bottom;
};

// wrap 0: one line.
inline void draw_text(Rgb colour, int x, int y, const char* text, int wrap, int font) {
  float rgb[3] = {colour.r, colour.g, colour.b};
  // The host takes the width through a non-const pointer, so it gets the address of a local copy.
  int width = wrap;
  XPLMDrawString(rgb, x, y, text, wrap > 0 ? &width : nullptr, font);
}

namespace detail {
// Returning 0 tells X-Plane that the click was not consumed.
inline int ignore_click(XPLMWindowID, int, int, int, void*) { return 0; }
inline void ignore_key(XPLMWindowID, char, int, char, void*, int) {}
inline int default_cursor(XPLMWindowID, int, int, void*) { return xplm_CursorDefault; }
inline int ignore_wheel(XPLMWindowID, int, int, int, int, void*) { return 0; }
}  // namespace detail

// A window in the floating-windows layer; handlers not given do nothing.
inline XPLMWindowID create_window(Box box, bool visible, int decoration, XPLMDrawWindow_f draw,
                                  XPLMHandleMouseClick_f click, XPLMHandleKey_f key, void* ref) {
  XPLMCreateWindow_t params{};
  params.structSize = static_cast<int>(sizeof params);
  params.left = box.left;
  params.top = box.top;
  params.right = box.right;
  params.bottom = box.bottom;
  params.visible = visible ? 1 : 0;
  // Passed on as given; only click and key are replaced when null.
  params.drawWindowFunc = draw;
  params.handleMouseClickFunc = click != nullptr ? click : &detail::ignore_click;
  params.handleKeyFunc = key != nullptr ? key : &detail::ignore_key;
  params.handleCursorFunc = &detail::default_cursor;
  params.handleMouseWheelFunc = &detail::ignore_wheel;
  params.refcon = ref;
  params.decorateAsFloatingWindow = decoration;
  params.layer = xplm_WindowLayerFloatingWindows;
  params.handleRightClickFunc = &detail::ignore_click;
  return XPLMCreateWindowEx(&params);
}

}  // namespace avrel::plugin::ui
