// The Shell over Dear ImGui, GLFW and OpenGL, with the window's dark look.
#include "avrel/setup/ui/gui_window.hpp"

#include <avrel/common/saturating_cast.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/platform/window_copy.hpp>
#include <avrel/setup/path_text.hpp>

// GLFW first: on Windows it gives gl.h the calling-convention macros it needs.
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace avrel::setup::ui {
namespace {

ImU32 to_u32(Rgb c, float alpha = 1.0F) {
  return IM_COL32(c.r, c.g, c.b, static_cast<int>(alpha * 255.0F));
}
ImVec4 to_vec(Rgb c) { return ImVec4(c.r / 255.0F, c.g / 255.0F, c.b / 255.0F, 1.0F); }

constexpr Rgb WEAK_TEXT{150, 160, 175};
// What every frame is cleared to: the rail's and the page area's fill.
constexpr Rgb CLEAR = palette::PANEL;
// The pace of animated frames shown without a swap: a common display's.
constexpr double FRAME_PACE_S = 1.0 / 60.0;
constexpr float SIZES[] = {12.5F, 13.0F, 14.0F, 15.0F, 16.0F, 17.0F, 18.0F, 22.0F, 24.0F};

// Latin with its accents, punctuation (… › –), the multiplication sign and the check mark.
const ImWchar GLYPHS[] = {0x0020, 0x024F, 0x2010, 0x205E, 0x2190, 0x21FF, 0x2714, 0x2714, 0};

// The repaint request outlives the window: jobs may still call it.
struct RepaintLink {
  std::mutex mutex;
  bool alive = true;
};

struct Layout {
  enum class Kind { vertical, row, table, rtl } kind = Kind::vertical;
  bool first = true;
  bool row_ended = false;  // table: the next cell starts a new row
  ImVec2 start{};          // rtl: the row's right edge and top
  float right = 0;
  float bottom = 0;
  int rtl_id = 0;
  std::size_t rtl_index = 0;
};

struct Card {
  ImVec2 start;
  float width = 0;
  FrameStyle style;
  ImDrawListSplitter splitter;
};

// The inside of an opaque fill, cleared rather than shaded: under a software
// rasteriser every shaded pixel reads the font texture and blends, where a
// scissored clear only writes. Runs from the renderer, between draw commands;
// the next command sets its own scissor again.
void clear_inside(const ImDrawList*, const ImDrawCmd* cmd) {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 off = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  const int fb_height = static_cast<int>(data->DisplaySize.y * scale.y);
  // The renderer's own projection of a clip rectangle onto the framebuffer.
  const ImVec2 lo((cmd->ClipRect.x - off.x) * scale.x, (cmd->ClipRect.y - off.y) * scale.y);
  const ImVec2 hi((cmd->ClipRect.z - off.x) * scale.x, (cmd->ClipRect.w - off.y) * scale.y);
  if (hi.x <= lo.x || hi.y <= lo.y) return;
  glScissor(static_cast<int>(lo.x), static_cast<int>(static_cast<float>(fb_height) - hi.y),
            static_cast<int>(hi.x - lo.x), static_cast<int>(hi.y - lo.y));
  const Rgb& c = *static_cast<const Rgb*>(cmd->UserCallbackData);
  glClearColor(c.r / 255.0F, c.g / 255.0F, c.b / 255.0F, 1.0F);
  glClear(GL_COLOR_BUFFER_BIT);
  // What came before the fill goes to the rasteriser now: a software
  // rasteriser's threads paint it while the rest is still being sorted into
  // tiles, instead of waiting for the whole frame. The pixels are the same.
  glFlush();
}

// OpenGL 1.2 and 3.0 names; the Windows headers stop at 1.1.
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_FRAMEBUFFER
#define GL_FRAMEBUFFER 0x8D40
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#endif

bool whole(float v) { return std::floor(v) == v; }

int to_int(float v) { return common::saturating_cast<int>(static_cast<double>(v)); }

// A rectangle of framebuffer pixels, rows from the top, ends excluded.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelRect meet(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  PixelRect join(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  bool operator==(const PixelRect&) const = default;
};

// Pixels of the window's picture kept aside in a texture of the
// framebuffer's size, moved to and from the back buffer by exact blits
// (same size, nearest): the rasteriser copies them, it does not shade them.
class PixelStore {
 public:
  // False when the OpenGL 3 framebuffer calls are missing.
  bool load() {
    gen_ = reinterpret_cast<GenFn>(glfwGetProcAddress("glGenFramebuffers"));
    del_ = reinterpret_cast<GenFn>(glfwGetProcAddress("glDeleteFramebuffers"));
    bind_ = reinterpret_cast<BindFn>(glfwGetProcAddress("glBindFramebuffer"));
    attach_ = reinterpret_cast<AttachFn>(glfwGetProcAddress("glFramebufferTexture2D"));
    status_ = reinterpret_cast<StatusFn>(glfwGetProcAddress("glCheckFramebufferStatus"));
    blit_ = reinterpret_cast<BlitFn>(glfwGetProcAddress("glBlitFramebuffer"));
    return gen_ && del_ && bind_ && attach_ && status_ && blit_;
  }
  void release() {
    if (fbo_ != 0) del_(1, &fbo_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    fbo_ = 0;
    texture_ = 0;
  }
  // Copies the back buffer's pixels in `r` (rows from the top) into the
  // store, which takes the framebuffer's size first; false when it cannot.
  bool save(const PixelRect& r, int fw, int fh) {
    if (!ready(fw, fh)) return false;
    bind_(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    bind_(GL_DRAW_FRAMEBUFFER, fbo_);
    copy(r, fh, true);
    return true;
  }
  // Copies the store's pixels in `r` back into the back buffer.
  void restore(const PixelRect& r, int fh) {
    bind_(GL_READ_FRAMEBUFFER, fbo_);
    bind_(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    copy(r, fh, false);
  }
  void swap(PixelStore& other) noexcept {
    std::swap(texture_, other.texture_);
    std::swap(fbo_, other.fbo_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
  }

 private:
  using GenFn = void (*)(GLsizei, GLuint*);
  using BindFn = void (*)(GLenum, GLuint);
  using AttachFn = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
  using StatusFn = GLenum (*)(GLenum);
  using BlitFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

  bool ready(int fw, int fh) {
    if (fbo_ != 0 && width_ == fw && height_ == fh) return true;
    release();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, fw, fh, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gen_(1, &fbo_);
    bind_(GL_FRAMEBUFFER, fbo_);
    attach_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = status_(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    bind_(GL_FRAMEBUFFER, 0);
    if (!complete) {
      release();
      return false;
    }
    width_ = fw;
    height_ = fh;
    return true;
  }
  // The window's buffers hold their top row first, a texture its bottom row
  // first, so a blit between them that keeps the picture upright mirrors it
  // in memory, which the rasteriser draws with a shader. The store holds
  // its rows upside down instead, in the back buffer's order, and the blit
  // is a plain copy.
  void copy(const PixelRect& r, int fh, bool into_store) {
    glDisable(GL_SCISSOR_TEST);
    const int y0 = fh - r.y1;  // the back buffer's rows, from the bottom
    const int y1 = fh - r.y0;
    if (into_store) {
      blit_(r.x0, y0, r.x1, y1, r.x0, r.y1, r.x1, r.y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
      blit_(r.x0, r.y1, r.x1, r.y0, r.x0, y0, r.x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    bind_(GL_FRAMEBUFFER, 0);
  }

  GenFn gen_ = nullptr;
  GenFn del_ = nullptr;
  BindFn bind_ = nullptr;
  AttachFn attach_ = nullptr;
  StatusFn status_ = nullptr;
  BlitFn blit_ = nullptr;
  GLuint texture_ = 0;
  GLuint fbo_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// The pixels the renderer's scissor lets through for a clip rectangle: its
// own projection and truncation (as in clear_inside), as rows from the top.
PixelRect scissor_of(const ImVec4& clip, ImVec2 off, ImVec2 scale, int fb_height) {
  const ImVec2 lo((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
  const ImVec2 hi((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
  if (hi.x <= lo.x || hi.y <= lo.y) return {};
  const int x = to_int(lo.x);
  const int y = to_int(static_cast<float>(fb_height) - hi.y);
  const int w = to_int(hi.x - lo.x);
  const int h = to_int(hi.y - lo.y);
  // Far outside any framebuffer: clamped, so the sums below cannot overflow.
  const auto bound = [](int v) { return std::clamp(v, -(1 << 28), 1 << 28); };
  return {bound(x), bound(fb_height - y - h), bound(x) + bound(w), bound(fb_height - y)};
}

// What a frame's draw data paints, command by command: each command's bytes
// (its clip as the scissor gives it, texture or clear colour, the vertices
// its indices span and the indices) beside the pixels it can reach. Two
// frames are lined up by their commands: those alike at the start and at the
// end paint alike, so a pixel that no other command of either frame reaches
// is painted by the same commands in the same order in both and keeps its
// colour. Of the commands between, those drawn alike (same clip and texture)
// are paired from either end and lined up by their triangles in turn: the
// triangles alike at a pair's start and end are drawn alike, in the same
// place among the others, so only the rest reach changed pixels. The changed
// part is a few boxes around those pixels: one, unless apart they save
// enough pixels to be worth painting and copying each on its own (a
// scrollbar's grab beside the page below a notice, say).
class PictureChanges {
 public:
  // The boxes of pixels where `data` may paint otherwise than the last
  // call's data, apart from one another: none when it paints the same
  // picture, the full framebuffer when the framebuffer, its placement or
  // scale changed, or nothing was painted before. Either way `data` becomes
  // the one the next call compares with.
  const std::vector<PixelRect>& changed(const ImDrawData* data, int fb_width, int fb_height) {
    record(data, fb_width, fb_height);
    const PixelRect full{0, 0, fb_width, fb_height};
    parts_.clear();
    if (!have_last_ || !same_frame(last_, next_)) {
      parts_.push_back(full);
    } else {
      compare(last_, next_, full);
    }
    std::swap(last_, next_);
    have_last_ = true;
    reaches_.clear();
    for (const Op& op : last_.ops) reaches_.push_back(op.reach);
    return parts_;
  }
  // The pixels each command of the last call's data can reach, in the order
  // of its commands (the renderer's resets left out).
  const std::vector<PixelRect>& reaches() const { return reaches_; }
  // The next frame is painted full whatever it holds (the window's pixels
  // were lost). The kept picture stays: its pixels are not the window's.
  void forget() { have_last_ = false; }
  // The picture before the last call's is kept, to be told apart again
  // (returns_to_kept), in place of the one kept so far.
  void keep_previous() {
    std::swap(kept_, next_);
    have_kept_ = true;
  }
  // Where the last call's data may paint otherwise than the kept picture
  // (see changed); the full framebuffer when nothing comparable is kept.
  const std::vector<PixelRect>& changed_from_kept() {
    const PixelRect full{0, 0, last_.fb_width, last_.fb_height};
    parts_.clear();
    if (!have_kept_ || !have_last_ || !same_frame(kept_, last_)) {
      parts_.push_back(full);
    } else {
      compare(kept_, last_, full);
    }
    return parts_;
  }

 private:
  struct Op {
    std::size_t begin = 0;
    std::size_t end = 0;
    PixelRect reach;
    // A command drawing triangles: its state's bytes end at `header`, its
    // vertices start at `vertices` and its indices (counted from the first
    // vertex) at `indices`; `triangles` is 0 for any other command.
    std::size_t header = 0;
    std::size_t vertices = 0;
    std::size_t indices = 0;
    std::size_t triangles = 0;
    std::size_t elems = 0;
  };
  struct Frame {
    int fb_width = 0;
    int fb_height = 0;
    ImVec2 pos, size, scale;
    std::vector<unsigned char> bytes;
    std::vector<Op> ops;
  };

  static bool same_frame(const Frame& a, const Frame& b) {
    return a.fb_width == b.fb_width && a.fb_height == b.fb_height && a.pos.x == b.pos.x && a.pos.y == b.pos.y &&
           a.size.x == b.size.x && a.size.y == b.size.y && a.scale.x == b.scale.x && a.scale.y == b.scale.y;
  }
  // Fills parts_ with where `to` may paint otherwise than `from` (two
  // frames of one framebuffer).
  void compare(const Frame& from, const Frame& to, const PixelRect& full) {
    from_ = &from;
    to_ = &to;
    const std::size_t n = from.ops.size();
    const std::size_t m = to.ops.size();
    std::size_t head = 0;
    while (head < n && head < m && same_op(from, from.ops[head], to, to.ops[head])) ++head;
    std::size_t tail = 0;
    while (tail < n - head && tail < m - head && same_op(from, from.ops[n - 1 - tail], to, to.ops[m - 1 - tail])) {
      ++tail;
    }
    // Pairs from the front, then from the back, never crossing.
    std::size_t front = 0;
    while (head + front < n - tail && head + front < m - tail &&
           same_drawing(from.ops[head + front], to.ops[head + front])) {
      add_triangle_changes(from.ops[head + front], to.ops[head + front], full);
      ++front;
    }
    std::size_t back = 0;
    while (head + front + back < n - tail && head + front + back < m - tail &&
           same_drawing(from.ops[n - tail - 1 - back], to.ops[m - tail - 1 - back])) {
      add_triangle_changes(from.ops[n - tail - 1 - back], to.ops[m - tail - 1 - back], full);
      ++back;
    }
    for (std::size_t i = head + front; i < n - tail - back; ++i) add_part(from.ops[i].reach.meet(full));
    for (std::size_t i = head + front; i < m - tail - back; ++i) add_part(to.ops[i].reach.meet(full));
    merge_parts();
  }
  static bool same_op(const Frame& fa, const Op& a, const Frame& fb, const Op& b) {
    return a.end - a.begin == b.end - b.begin &&
           std::memcmp(fa.bytes.data() + a.begin, fb.bytes.data() + b.begin, a.end - a.begin) == 0;
  }

  // Both draw triangles with the same clip and texture.
  bool same_drawing(const Op& a, const Op& b) const {
    return a.triangles > 0 && b.triangles > 0 && a.header - a.begin == b.header - b.begin &&
           std::memcmp(from_->bytes.data() + a.begin, to_->bytes.data() + b.begin, a.header - a.begin) == 0;
  }

  static const unsigned char* corner(const Frame& f, const Op& op, std::size_t triangle, std::size_t k) {
    ImDrawIdx at = 0;
    std::memcpy(&at, f.bytes.data() + op.indices + (3 * triangle + k) * sizeof(ImDrawIdx), sizeof at);
    return f.bytes.data() + op.vertices + at * sizeof(ImDrawVert);
  }
  static bool same_triangle(const Frame& fa, const Op& a, std::size_t i, const Frame& fb, const Op& b,
                            std::size_t j) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::memcmp(corner(fa, a, i, k), corner(fb, b, j, k), sizeof(ImDrawVert)) != 0) return false;
    }
    return true;
  }
  // The box of triangles [from, to) of `op`, one pixel more on every side
  // as in triangles_reach, within the command's clip.
  PixelRect triangles_box(const Frame& f, const Op& op, std::size_t from, std::size_t to) const {
    if (from >= to) return {};
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool first = true;
    for (std::size_t t = from; t < to; ++t) {
      for (std::size_t k = 0; k < 3; ++k) {
        ImDrawVert v;
        std::memcpy(&v, corner(f, op, t, k), sizeof v);
        if (first) {
          min_x = max_x = v.pos.x;
          min_y = max_y = v.pos.y;
          first = false;
        }
        min_x = std::min(min_x, v.pos.x);
        max_x = std::max(max_x, v.pos.x);
        min_y = std::min(min_y, v.pos.y);
        max_y = std::max(max_y, v.pos.y);
      }
    }
    const PixelRect full{0, 0, f.fb_width, f.fb_height};
    if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) || !std::isfinite(max_y)) {
      return op.reach;
    }
    const ImVec2 off = f.pos;
    const ImVec2 scale = f.scale;
    return PixelRect{to_int(std::floor((min_x - off.x) * scale.x)) - 1, to_int(std::floor((min_y - off.y) * scale.y)) - 1,
                     to_int(std::ceil((max_x - off.x) * scale.x)) + 1, to_int(std::ceil((max_y - off.y) * scale.y)) + 1}
        .meet(op.reach)
        .meet(full);
  }
  // The reach of the triangles of a pair that are not drawn alike at its
  // start or end. A software rasteriser may draw two triangles that make a
  // rectangle as one, pairing them from the command's first index when its
  // count allows (llvmpipe does when the count is a multiple of six, and its
  // pixels may then differ in the last bit): the triangles are lined up only
  // when both counts pair them alike, and whole pairs at a time, so a
  // triangle taken as alike is drawn the same way in both frames.
  void add_triangle_changes(const Op& a, const Op& b, const PixelRect& full) {
    if (a.elems % 6 != b.elems % 6) {
      add_part(a.reach.meet(full));
      add_part(b.reach.meet(full));
      return;
    }
    const std::size_t shorter = std::min(a.triangles, b.triangles);
    std::size_t start = 0;
    while (start < shorter && same_triangle(*from_, a, start, *to_, b, start)) ++start;
    start -= start % 2;
    std::size_t end = 0;
    while (end < shorter - start &&
           same_triangle(*from_, a, a.triangles - 1 - end, *to_, b, b.triangles - 1 - end)) {
      ++end;
    }
    // The alike end starts on a pair's first triangle (the counts agree in
    // parity, so in both).
    if (end > 0 && (a.triangles - end) % 2 != 0) --end;
    add_part(triangles_box(*from_, a, start, a.triangles - end).meet(full));
    add_part(triangles_box(*to_, b, start, b.triangles - end).meet(full));
  }

  void add_part(const PixelRect& r) {
    if (!r.empty()) parts_.push_back(r);
  }
  static long long area(const PixelRect& r) {
    return r.empty() ? 0 : static_cast<long long>(r.x1 - r.x0) * static_cast<long long>(r.y1 - r.y0);
  }
  // Boxes whose box together covers few more pixels than they do become
  // that box, until no two are worth keeping apart and there are no more
  // than MAX_PARTS: each box apart costs its own copy onto the window.
  void merge_parts() {
    constexpr long long WORTH_APART = 16384;  // pixels a separate box must save
    constexpr std::size_t MAX_PARTS = 4;
    while (parts_.size() > 1) {
      std::size_t best_i = 0, best_j = 1;
      long long best = 0;
      for (std::size_t i = 0; i < parts_.size(); ++i) {
        for (std::size_t j = i + 1; j < parts_.size(); ++j) {
          const long long waste = area(parts_[i].join(parts_[j])) - area(parts_[i]) - area(parts_[j]);
          if ((i == 0 && j == 1) || waste < best) {
            best = waste;
            best_i = i;
            best_j = j;
          }
        }
      }
      if (best >= WORTH_APART && parts_.size() <= MAX_PARTS) return;
      parts_[best_i] = parts_[best_i].join(parts_[best_j]);
      parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(best_j));
    }
  }

  template <typename T>
  void add(const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    next_.bytes.insert(next_.bytes.end(), p, p + sizeof value);
  }

  void record(const ImDrawData* data, int fb_width, int fb_height) {
    next_.fb_width = fb_width;
    next_.fb_height = fb_height;
    next_.pos = data->DisplayPos;
    next_.size = data->DisplaySize;
    next_.scale = data->FramebufferScale;
    next_.bytes.clear();
    next_.ops.clear();
    const PixelRect full{0, 0, fb_width, fb_height};
    const ImVec2 off = data->DisplayPos;
    const ImVec2 scale = data->FramebufferScale;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // The renderer's reset between commands paints nothing.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
        Op op;
        op.begin = next_.bytes.size();
        const PixelRect scissor = scissor_of(cmd.ClipRect, off, scale, fb_height);
        add(cmd.UserCallback);
        add(scissor);
        if (cmd.UserCallback == clear_inside) {
          // The clear's colour lives in a list refilled every frame: its
          // value counts, not its place.
          add(*static_cast<const Rgb*>(cmd.UserCallbackData));
          op.reach = scissor.meet(full);
        } else if (cmd.UserCallback != nullptr) {
          add(cmd.UserCallbackData);
          op.reach = full;
        } else {
          add(cmd.TextureId);
          op.header = next_.bytes.size();
          add(cmd.ElemCount);
          op.reach = scissor.meet(triangles_reach(list, cmd, off, scale, full, op));
        }
        op.end = next_.bytes.size();
        next_.ops.push_back(op);
      }
    }
  }

  // Adds the vertices the command's indices span and the indices counted
  // from the first of them (the same bytes draw the same triangles wherever
  // they sit in the list); the pixels the triangles can cover (every covered
  // pixel centre lies inside the vertices' box).
  PixelRect triangles_reach(const ImDrawList* list, const ImDrawCmd& cmd, ImVec2 off, ImVec2 scale,
                            const PixelRect& full, Op& op) {
    const auto vertices = static_cast<unsigned>(list->VtxBuffer.Size);
    const auto indices = static_cast<unsigned>(list->IdxBuffer.Size);
    if (cmd.IdxOffset > indices || cmd.ElemCount > indices - cmd.IdxOffset) return full;
    if (cmd.ElemCount == 0) return {};
    const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
    unsigned low = idx[0], high = idx[0];
    for (unsigned e = 1; e < cmd.ElemCount; ++e) {
      low = std::min<unsigned>(low, idx[e]);
      high = std::max<unsigned>(high, idx[e]);
    }
    if (cmd.VtxOffset > vertices || high >= vertices - cmd.VtxOffset) return full;
    const ImDrawVert* span = list->VtxBuffer.Data + cmd.VtxOffset + low;
    const unsigned count = high - low + 1;
    add(count);
    const std::size_t at = next_.bytes.size();
    op.vertices = at;
    op.indices = at + count * sizeof(ImDrawVert);
    op.triangles = cmd.ElemCount / 3;
    op.elems = cmd.ElemCount;
    next_.bytes.resize(at + count * sizeof(ImDrawVert) + cmd.ElemCount * sizeof(ImDrawIdx));
    std::memcpy(next_.bytes.data() + at, span, count * sizeof(ImDrawVert));
    unsigned char* out = next_.bytes.data() + at + count * sizeof(ImDrawVert);
    for (unsigned e = 0; e < cmd.ElemCount; ++e) {
      const auto from_low = static_cast<ImDrawIdx>(idx[e] - low);
      std::memcpy(out, &from_low, sizeof from_low);
      out += sizeof from_low;
    }
    float min_x = span[0].pos.x, min_y = span[0].pos.y, max_x = span[0].pos.x, max_y = span[0].pos.y;
    for (unsigned v = 1; v < count; ++v) {
      min_x = std::min(min_x, span[v].pos.x);
      max_x = std::max(max_x, span[v].pos.x);
      min_y = std::min(min_y, span[v].pos.y);
      max_y = std::max(max_y, span[v].pos.y);
    }
    if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) || !std::isfinite(max_y)) return full;
    // One pixel more on every side: rounding never reaches past it.
    return PixelRect{to_int(std::floor((min_x - off.x) * scale.x)) - 1, to_int(std::floor((min_y - off.y) * scale.y)) - 1,
                     to_int(std::ceil((max_x - off.x) * scale.x)) + 1, to_int(std::ceil((max_y - off.y) * scale.y)) + 1}
        .meet(full);
  }

  Frame last_;
  Frame next_;
  Frame kept_;
  bool have_last_ = false;
  bool have_kept_ = false;
  const Frame* from_ = &last_;  // the frames compare() lines up
  const Frame* to_ = &next_;
  std::vector<PixelRect> parts_;
  std::vector<PixelRect> reaches_;
};

// Every command's clip narrowed to its pixels in `parts` of the framebuffer
// (`reaches`: the pixels each command can reach, in order), so the renderer
// paints every pixel inside them that a full painting would. Parts that do
// not overlap are painted apart: a command reaching several is drawn once in
// each, through that part's clip alone, and nothing is drawn outside them.
// Overlapping parts are painted as one box around them, and pixels of it
// between them may then be drawn (never shown); `apart` tells which was
// done. False (and nothing changed) when a clip cannot be written so that
// the renderer's own projection gives exactly that rectangle, or a command is
// of an unknown kind.
bool clip_to(ImDrawData* data, const std::vector<PixelRect>& parts, const std::vector<PixelRect>& reaches,
             int fb_height, std::vector<ImVec4>& clips, std::vector<std::size_t>& counts, std::vector<ImDrawCmd>& commands,
             bool& apart) {
  const ImVec2 off = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  apart = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) apart = apart && parts[i].meet(parts[j]).empty();
  }
  // Per command: its clips, then how many (none: it paints nothing).
  clips.clear();
  counts.clear();
  const auto add_clip = [&](const PixelRect& inside) {
    const ImVec4 clip(static_cast<float>(inside.x0) / scale.x + off.x, static_cast<float>(inside.y0) / scale.y + off.y,
                      static_cast<float>(inside.x1) / scale.x + off.x, static_cast<float>(inside.y1) / scale.y + off.y);
    if (!(scissor_of(clip, off, scale, fb_height) == inside)) return false;
    clips.push_back(clip);
    return true;
  };
  std::size_t op = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
        clips.push_back(cmd.ClipRect);
        counts.push_back(1);
        continue;
      }
      if (cmd.UserCallback != nullptr && cmd.UserCallback != clear_inside) return false;
      if (op >= reaches.size()) return false;
      const PixelRect scissor = scissor_of(cmd.ClipRect, off, scale, fb_height);
      const PixelRect reach = scissor.meet(reaches[op]);
      ++op;
      std::size_t count = 0;
      if (apart) {
        for (const PixelRect& part : parts) {
          const PixelRect inside = reach.meet(part);
          if (inside.empty()) continue;
          if (!add_clip(inside)) return false;
          ++count;
        }
      } else {
        PixelRect inside;
        for (const PixelRect& part : parts) inside = inside.join(reach.meet(part));
        if (!inside.empty()) {
          if (!add_clip(inside)) return false;
          ++count;
        }
      }
      counts.push_back(count);
    }
  }
  std::size_t at = 0;
  std::size_t clip = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    ImVector<ImDrawCmd>& buffer = data->CmdLists[l]->CmdBuffer;
    commands.clear();
    for (const ImDrawCmd& cmd : buffer) {
      for (std::size_t k = 0; k < counts[at]; ++k) {
        commands.push_back(cmd);
        commands.back().ClipRect = clips[clip++];
      }
      ++at;
    }
    buffer.resize(static_cast<int>(commands.size()));
    std::copy(commands.begin(), commands.end(), buffer.begin());
  }
  return true;
}

// The toolkit fills a convex shape (a rounded rectangle, say) as a fan from
// its first point: long thin triangles that all cross the shape, each costing
// a software rasteriser every block along its two long edges. Swept across
// the shape's long side instead, the same points make short triangles. The
// shape is one colour and one texel throughout, and the rasteriser covers
// each pixel centre of a polygon exactly once whichever way it is cut, so the
// pixels stay the same; a fan of any other kind is left as it is.
class FanSweeper {
 public:
  void sweep(ImDrawData* data) {
    for (int l = 0; l < data->CmdListsCount; ++l) {
      ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback == nullptr) sweep_command(list, cmd);
      }
    }
  }

 private:
  void sweep_command(ImDrawList* list, const ImDrawCmd& cmd) {
    ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
    const unsigned count = cmd.ElemCount;
    unsigned at = 0;
    while (at + 3 <= count) {
      // A fan: (b, b+s, b+2s), (b, b+2s, b+3s), ...; s is 2 when the
      // shape's anti-aliased fringe interleaves its own points.
      const unsigned base = idx[at];
      const unsigned step = static_cast<unsigned>(idx[at + 1]) - base;
      if ((step != 1 && step != 2) || idx[at + 2] != base + 2 * step) {
        at += 3;
        continue;
      }
      unsigned triangles = 1;
      while (at + 3 * (triangles + 1) <= count && idx[at + 3 * triangles] == base &&
             idx[at + 3 * triangles + 1] == base + step * (triangles + 1) &&
             idx[at + 3 * triangles + 2] == base + step * (triangles + 2)) {
        ++triangles;
      }
      // Three triangles or fewer gain nothing.
      if (triangles >= 4) rewrite(list->VtxBuffer.Data + cmd.VtxOffset, idx + at, base, step, triangles + 2);
      at += 3 * triangles;
    }
  }

  void rewrite(const ImDrawVert* vertices, ImDrawIdx* out, unsigned base, unsigned step, unsigned n) {
    points_.resize(n);
    const ImDrawVert& first = vertices[base];
    float min_x = first.pos.x, max_x = first.pos.x, min_y = first.pos.y, max_y = first.pos.y;
    for (unsigned j = 0; j < n; ++j) {
      points_[j] = static_cast<ImDrawIdx>(base + step * j);
      const ImDrawVert& v = vertices[points_[j]];
      if (v.col != first.col || v.uv.x != first.uv.x || v.uv.y != first.uv.y) return;
      min_x = std::min(min_x, v.pos.x);
      max_x = std::max(max_x, v.pos.x);
      min_y = std::min(min_y, v.pos.y);
      max_y = std::max(max_y, v.pos.y);
    }
    const bool wide = max_x - min_x >= max_y - min_y;
    auto along = [&](unsigned j) { return wide ? vertices[points_[j]].pos.x : vertices[points_[j]].pos.y; };
    unsigned start = 0;
    for (unsigned j = 1; j < n; ++j) {
      if (along(j) < along(start)) start = j;
    }
    // Two chains leave the first point along the long side; each triangle
    // advances the one whose next point comes first. Their chords never
    // cross, so a convex polygon is cut into n - 2 triangles.
    auto emit = [&](unsigned a, unsigned b, unsigned c) {
      out[0] = points_[a];
      out[1] = points_[b];
      out[2] = points_[c];
      out += 3;
    };
    unsigned ahead = (start + 1) % n;
    unsigned back = (start + n - 1) % n;
    emit(start, ahead, back);
    for (unsigned t = 1; t + 2 < n; ++t) {
      const unsigned next_ahead = (ahead + 1) % n;
      const unsigned next_back = (back + n - 1) % n;
      if (along(next_ahead) <= along(next_back)) {
        emit(ahead, next_ahead, back);
        ahead = next_ahead;
      } else {
        emit(ahead, next_back, back);
        back = next_back;
      }
    }
  }

  std::vector<ImDrawIdx> points_;
};

class ImGuiShell final : public Shell, public GuiWindow {
 public:
  ~ImGuiShell() override {
    {
      std::lock_guard lock(link_->mutex);
      link_->alive = false;
    }
    if (window_) {
      glfwMakeContextCurrent(window_);
      kept_pixels_.release();
      spare_pixels_.release();
    }
    if (imgui_ready_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
    }
    if (window_) glfwDestroyWindow(window_);
    if (glfw_ready_) glfwTerminate();
  }

  std::expected<void, std::string> init(const WindowOptions& options) {
    if (glfwInit() != GLFW_TRUE) return std::unexpected(last_glfw_error("the display could not be reached"));
    glfw_ready_ = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // The window draws with neither depth nor stencil test. Without those
    // buffers a software rasteriser also skips their per-tile upkeep and may
    // take its faster paths; the colour buffer, and so the picture, is the same.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!window_) return std::unexpected(last_glfw_error("no OpenGL 3 window could be created"));
    glfwSetWindowSizeLimits(window_, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    // Uncovered or damaged: the system asks for the pixels again.
    glfwSetWindowUserPointer(window_, this);
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) {
      static_cast<ImGuiShell*>(glfwGetWindowUserPointer(w))->picture_.forget();
    });
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(options.vsync ? 1 : 0);
    vsync_ = options.vsync;
    part_copy_ = platform::window_copy::part_copy(window_);
    stores_ready_ = part_copy_ && kept_pixels_.load() && spare_pixels_.load();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window keeps no state between runs
    if (auto fonts = load_fonts(); !fonts) return fonts;
    install_style();
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    imgui_ready_ = true;
    return {};
  }

  // GuiWindow
  Shell& shell() override { return *this; }
  RepaintFn repaint_request() override {
    return [link = link_] {
      std::lock_guard lock(link->mutex);
      if (link->alive) glfwPostEmptyEvent();
    };
  }
  bool should_close() const override { return glfwWindowShouldClose(window_) != 0; }
  std::uint64_t frames_painted() const override { return frames_painted_; }

  void frame(const std::function<void(Shell&)>& draw, bool wait) override {
    if (wait && !animate_ && !screenshot_wanted_ && next_wait_ > 0) {
      glfwWaitEventsTimeout(next_wait_);
    } else if (const double left = paced_until_ - glfwGetTime(); wait && left > 0) {
      // A part copied onto the window does not wait for the display as a
      // swap does: an animation keeps the display's pace all the same.
      glfwWaitEventsTimeout(left);
    } else {
      glfwPollEvents();
    }
    paced_until_ = 0;
    next_wait_ = 4.0;
    animate_ = false;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    rtl_counter_ = 0;
    inside_fills_.clear();
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    display_ = ImVec2(static_cast<float>(w), static_cast<float>(h));
    draw(*this);
    ImGui::Render();
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    ImDrawData* data = ImGui::GetDrawData();
    const PixelRect full{0, 0, fw, fh};
    // Where the picture on screen is no longer right; nothing is painted
    // when it all still is.
    parts_ = picture_.changed(data, fw, fh);
    if (screenshot_wanted_) parts_.assign(1, full);
    if (parts_.empty()) return;
    ++frames_painted_;
    glViewport(0, 0, fw, fh);
    PixelRect box;
    for (const PixelRect& part : parts_) box = box.join(part);
    // The picture kept aside may be nearer the frame than the one shown: its
    // pixels are put back, and only where it differs from the frame is painted.
    std::vector<PixelRect> shown_changes;
    if (!screenshot_wanted_ && put_back_kept(box, fw, fh)) {
      ++frames_put_back_;
      shown_changes = parts_;
      parts_ = kept_changes_;
    }
    // Only the parts are cleared, rasterised and copied onto the window; the
    // back buffer's other pixels are never shown. A screenshot reads the
    // whole back buffer, so it is painted whole and swapped.
    const bool whole = !part_copy_ || std::ranges::find(parts_, full) != parts_.end() ||
                       !clip_to(data, parts_, picture_.reaches(), fh, clips_, clip_counts_, commands_, apart_);
    if (whole) parts_.assign(1, full);
    if (!whole && shown_changes.empty()) keep_before_painting(box, fw, fh);
    if (!parts_.empty()) rasterise(data, whole, fh);
    if (!whole) {
      ++frames_painted_in_part_;
      parts_.insert(parts_.end(), shown_changes.begin(), shown_changes.end());
      if (parts_.size() > 1) ++frames_painted_in_parts_apart_;
      for (const PixelRect& part : parts_) {
        part_copy_->copy(part.x0, fh - part.y1, part.x1 - part.x0, part.y1 - part.y0);
      }
      if (vsync_) paced_until_ = glfwGetTime() + FRAME_PACE_S;
    } else {
      if (screenshot_wanted_ && fw > 0 && fh > 0) {
        screenshot_wanted_ = false;
        screenshot_ = read_back(fw, fh);
      }
      glfwSwapBuffers(window_);
    }
    if (keep_shown_ && part_copy_) {
      shown_.width = static_cast<std::uint32_t>(std::max(fw, 0));
      shown_.height = static_cast<std::uint32_t>(std::max(fh, 0));
      shown_.rgba = part_copy_->shown(fw, fh);
    }
  }
  std::uint64_t frames_painted_in_part() const override { return frames_painted_in_part_; }
  std::uint64_t frames_painted_in_parts_apart() const override { return frames_painted_in_parts_apart_; }
  std::uint64_t frames_put_back() const override { return frames_put_back_; }
  void repaint_whole() override { picture_.forget(); }
  void keep_shown_pixels(bool on) override { keep_shown_ = on; }
  const Screenshot& shown_pixels() const override { return shown_; }

  // Shell: panels
  void begin_panel(const PanelLayout& panel) override {
    ImVec2 pos, size;
    const float top = header_height_;
    const float bottom = footer_height_;
    switch (panel.side) {
      case PanelSide::top:
        pos = {0, 0};
        size = {display_.x, 0};
        break;
      case PanelSide::bottom:
        pos = {0, display_.y - bottom};
        size = {display_.x, 0};
        break;
      case PanelSide::left:
        pos = {0, top};
        size = {panel.width, std::max(1.0F, display_.y - top - bottom)};
        break;
      case PanelSide::central:
        pos = {left_width_, top};
        size = {std::max(1.0F, display_.x - left_width_), std::max(1.0F, display_.y - top - bottom)};
        break;
    }
    if (panel.side == PanelSide::left) left_width_ = panel.width;
    current_side_ = panel.side;
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(panel.margin_left, panel.margin_top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec(panel.fill));
    std::string id = panel.id.empty() ? std::string("central") : std::string(panel.id);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (panel.side != PanelSide::central) flags |= ImGuiWindowFlags_NoScrollbar;
    // A fill that equals the cleared frame is already there: painting it
    // again costs every pixel of the panel once more under a software
    // rasteriser, for the same picture.
    // Any other fill is laid once, by fill_once, where the window's own
    // background would have gone: first in its list, clipped to the display.
    flags |= ImGuiWindowFlags_NoBackground;
    ImGui::Begin(id.c_str(), nullptr, flags);
    if (panel.fill != CLEAR) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->PushClipRect(ImVec2(0, 0), display_, false);
      const ImVec2 at = ImGui::GetWindowPos();
      const ImVec2 extent = ImGui::GetWindowSize();
      fill_once(dl, at, ImVec2(at.x + extent.x, at.y + extent.y), panel.fill, 0);
      dl->PopClipRect();
    }
    layouts_.assign(1, Layout{});
  }
  void end_panel() override {
    float height = ImGui::GetWindowSize().y;
    if (current_side_ == PanelSide::top) header_height_ = height;
    if (current_side_ == PanelSide::bottom) footer_height_ = height;
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
  }
  void begin_scroll(std::string_view id) override {
    before_item();
    ImGui::BeginChild(std::string(id).c_str(), ImVec2(0, 0), false);
    layouts_.push_back(Layout{});
  }
  void end_scroll() override {
    layouts_.pop_back();
    ImGui::EndChild();
  }

  void begin_frame(const FrameStyle& frame_style) override {
    before_item();
    auto& card = cards_.emplace_back();
    card.style = frame_style;
    card.start = ImGui::GetCursorScreenPos();
    card.width = ImGui::GetContentRegionAvail().x;
    card.splitter.Split(ImGui::GetWindowDrawList(), 2);
    card.splitter.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    ImGui::SetCursorScreenPos(ImVec2(card.start.x + frame_style.margin_x, card.start.y + frame_style.margin_y));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card.width - 2 * frame_style.margin_x);
    layouts_.push_back(Layout{});
  }
  void end_frame() override {
    layouts_.pop_back();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    Card& card = cards_.back();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end(card.start.x + card.width, ImGui::GetItemRectMax().y + card.style.margin_y);
    card.splitter.SetCurrentChannel(dl, 0);
    fill_once(dl, card.start, end, card.style.fill, card.style.radius);
    if (card.style.border) dl->AddRect(card.start, end, to_u32(*card.style.border), card.style.radius, 0, 1.0F);
    card.splitter.Merge(dl);
    cards_.pop_back();
    ImGui::SetCursorScreenPos(card.start);
    ImGui::Dummy(ImVec2(card.width, end.y - card.start.y));
  }
  void begin_row() override {
    before_item();
    ImGui::BeginGroup();
    layouts_.push_back(Layout{.kind = Layout::Kind::row});
  }
  void end_row() override {
    layouts_.pop_back();
    ImGui::EndGroup();
  }
  void begin_right_to_left() override {
    before_item();
    Layout l{.kind = Layout::Kind::rtl};
    l.start = ImGui::GetCursorScreenPos();
    l.right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    l.bottom = l.start.y;
    l.rtl_id = rtl_counter_++;
    layouts_.push_back(l);
    ImGui::BeginGroup();
  }
  void end_right_to_left() override {
    Layout l = layouts_.back();
    layouts_.pop_back();
    ImGui::SetCursorScreenPos(ImVec2(l.start.x, l.start.y));
    ImGui::Dummy(ImVec2(std::max(0.0F, l.right - l.start.x), std::max(0.0F, l.bottom - l.start.y)));
    ImGui::EndGroup();
  }
  void begin_group(float width) override {
    before_item();
    ImGui::BeginGroup();
    Layout l;
    layouts_.push_back(l);
    if (width > 0) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
      group_wraps_.push_back(true);
    } else {
      group_wraps_.push_back(false);
    }
  }
  void end_group() override {
    if (group_wraps_.back()) ImGui::PopTextWrapPos();
    group_wraps_.pop_back();
    layouts_.pop_back();
    ImGui::EndGroup();
    after_item();
  }
  void begin_grid(std::string_view id, float column_spacing, float row_spacing, float) override {
    before_item();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(column_spacing / 2, row_spacing / 2));
    ImGui::BeginTable(std::string(id).c_str(), 2, ImGuiTableFlags_SizingFixedFit);
    layouts_.push_back(Layout{.kind = Layout::Kind::table});
  }
  void end_grid_row() override { layouts_.back().row_ended = true; }
  void end_grid() override {
    layouts_.pop_back();
    ImGui::EndTable();
    ImGui::PopStyleVar();
  }
  void space(float points) override {
    if (layouts_.back().kind == Layout::Kind::vertical) {
      ImGui::Dummy(ImVec2(0, std::max(0.0F, points - ImGui::GetStyle().ItemSpacing.y)));
      return;
    }
    before_item();
    ImGui::Dummy(ImVec2(points, 1));
    after_item();
  }

  // Shell: widgets
  void label(std::string_view text, const TextOptions& options) override {
    before_item();
    ImGui::PushFont(font(options.style, options.size));
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour(options));
    std::string s(text);
    const auto kind = layouts_.back().kind;
    if (kind == Layout::Kind::row || kind == Layout::Kind::rtl) {
      ImGui::TextUnformatted(s.c_str());
    } else if (options.wrap_width > 0) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + options.wrap_width);
      ImGui::TextUnformatted(s.c_str());
      ImGui::PopTextWrapPos();
    } else if (kind == Layout::Kind::table) {
      ImGui::PushTextWrapPos(0.0F);
      ImGui::TextUnformatted(s.c_str());
      ImGui::PopTextWrapPos();
    } else {
      // Wraps at the card's or the group's edge, else at the window's.
      bool pushed = cards_.empty() && group_wraps_.empty();
      if (pushed) ImGui::PushTextWrapPos(0.0F);
      ImGui::TextUnformatted(s.c_str());
      if (pushed) ImGui::PopTextWrapPos();
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    after_item();
  }
  bool button(std::string_view text, const ButtonOptions& options) override {
    before_item();
    ImGui::PushFont(font(options.strong ? TextStyle::strong : TextStyle::body, options.size));
    int colours = 0;
    if (options.fill) {
      ImGui::PushStyleColor(ImGuiCol_Button, to_vec(*options.fill));
      ImVec4 hover = to_vec(*options.fill);
      hover.x = std::min(1.0F, hover.x * 1.1F);
      hover.y = std::min(1.0F, hover.y * 1.1F);
      hover.z = std::min(1.0F, hover.z * 1.1F);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hover);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, hover);
      colours += 3;
    }
    if (options.text_colour) {
      ImGui::PushStyleColor(ImGuiCol_Text, to_vec(*options.text_colour));
      ++colours;
    }
    ImGui::BeginDisabled(!options.enabled);
    std::string s(text);
    ImVec2 natural = ImGui::CalcTextSize(s.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 size(std::max(options.min_width, natural.x + 2 * style.FramePadding.x),
                std::max(options.min_height, natural.y + 2 * style.FramePadding.y));
    bool clicked = ImGui::Button(s.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(colours);
    ImGui::PopFont();
    after_item();
    return clicked && options.enabled;
  }
  bool selectable(std::string_view text, bool selected, float width, float height) override {
    before_item();
    std::string s(text);
    ImVec2 natural = ImGui::CalcTextSize(s.c_str(), nullptr, true);
    float w = width < 0 ? ImGui::GetContentRegionAvail().x : width > 0 ? width : natural.x + 12;
    float h = height > 0 ? height : 0;
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(height > 0 ? 0.0F : 0.5F, 0.5F));
    bool clicked = ImGui::Selectable(s.c_str(), selected, 0, ImVec2(w, h));
    ImGui::PopStyleVar();
    after_item();
    return clicked;
  }
  bool checkbox(std::string_view text, bool& value) override {
    before_item();
    // The box stays visible on the darkest fill of the footer.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec(Rgb{44, 56, 74}));
    bool changed = ImGui::Checkbox(std::string(text).c_str(), &value);
    ImGui::PopStyleColor();
    after_item();
    return changed;
  }
  std::optional<std::size_t> combo(std::string_view id, std::string_view face, std::span<const std::string> entries,
                                   std::optional<std::size_t> selected, float width) override {
    before_item();
    std::optional<std::size_t> picked;
    ImGui::SetNextItemWidth(width);
    std::string label = "##" + std::string(id);
    if (ImGui::BeginCombo(label.c_str(), std::string(face).c_str())) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(entries[i].c_str(), selected == i)) picked = i;
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    after_item();
    return picked;
  }
  bool text_field(std::string_view id, std::string& buffer, const FieldOptions& options) override {
    before_item();
    ImGui::SetNextItemWidth(options.width);
    std::string label = "##" + std::string(id);
    ImGuiInputTextFlags flags = options.password ? ImGuiInputTextFlags_Password : 0;
    const ImGuiID field = ImGui::GetID(label.c_str());
    ImGui::InputTextWithHint(label.c_str(), std::string(options.hint).c_str(), &buffer, flags);
    if (options.max_chars > 0) truncate_chars(buffer, options.max_chars);
    bool lost = ImGui::IsItemDeactivated();
    if (options.password && !ImGui::IsItemActive()) wipe_edit_state(field);
    after_item();
    return lost;
  }
  void spinner() override {
    before_item();
    const float size = ImGui::GetFrameHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = size * 0.35F;
    ImVec2 c(p.x + size / 2, p.y + size / 2);
    auto t = static_cast<float>(ImGui::GetTime());
    dl->PathArcTo(c, r, t * 6.0F, t * 6.0F + 4.2F, 24);
    dl->PathStroke(to_u32(palette::AMBER), 0, 2.5F);
    animate_ = true;
    after_item();
  }
  void progress_bar(float fraction, std::string_view text) override {
    before_item();
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_vec(palette::AMBER));
    ImGui::ProgressBar(fraction, ImVec2(320, 0), std::string(text).c_str());
    ImGui::PopStyleColor();
    after_item();
  }
  bool begin_modal(std::string_view id, float width) override {
    // A dimmed window over everything takes the clicks beside the dialog.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display_);
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0.55F));
    ImGui::Begin("##backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    bool close = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
    ImGui::End();
    ImGui::PopStyleColor();
    close = close || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    ImGui::SetNextWindowPos(ImVec2(display_.x / 2, display_.y / 2), ImGuiCond_Always, ImVec2(0.5F, 0.5F));
    ImGui::SetNextWindowSize(ImVec2(width + 2 * 16, 0));
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::Begin(std::string(id).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    saved_layouts_ = layouts_;
    layouts_.assign(1, Layout{});
    return close;
  }
  void end_modal() override {
    ImGui::PopTextWrapPos();
    ImGui::End();
    ImGui::PopStyleVar(2);
    layouts_ = saved_layouts_;
  }

  // Shell: window commands
  void request_repaint_after(std::chrono::milliseconds delay) override {
    next_wait_ = std::min(next_wait_, static_cast<double>(delay.count()) / 1000.0);
  }
  void close_window() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void request_screenshot() override { screenshot_wanted_ = true; }
  std::optional<Screenshot> screenshot_event() override {
    auto s = std::move(screenshot_);
    screenshot_.reset();
    return s;
  }
  std::optional<std::filesystem::path> pick_folder() override { return platform::desktop::pick_folder(); }

 private:
  static std::string last_glfw_error(std::string_view fallback) {
    const char* text = nullptr;
    glfwGetError(&text);
    return text ? std::string(text) : std::string(fallback);
  }

  std::expected<void, std::string> load_fonts() {
    ImGuiIO& io = ImGui::GetIO();
#ifdef _WIN32
    const auto program = platform::desktop::own_program();
    const std::filesystem::path folder =
        program ? program->parent_path() / path_of_text(FONT_FOLDER_BESIDE_PROGRAM) : path_of_text(FONT_FOLDER_BESIDE_PROGRAM);
    constexpr std::string_view where = "it comes with the setup program";
#else
    const std::filesystem::path folder(FONT_FOLDER);
    constexpr std::string_view where = "Debian package fonts-dejavu-core";
#endif
    const std::filesystem::path files[] = {folder / "DejaVuSans.ttf", folder / "DejaVuSans-Bold.ttf",
                                           folder / "DejaVuSansMono.ttf"};
    for (const auto& f : files) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(f, ec)) {
        return std::unexpected("the font " + path_text(f) + " is missing (" + std::string(where) + ")");
      }
    }
    for (float size : SIZES) {
      // The toolkit opens files by UTF-8 name on both systems.
      regular_[size] = io.Fonts->AddFontFromFileTTF(path_text(files[0]).c_str(), size, nullptr, GLYPHS);
      bold_[size] = io.Fonts->AddFontFromFileTTF(path_text(files[1]).c_str(), size, nullptr, GLYPHS);
    }
    mono_ = io.Fonts->AddFontFromFileTTF(path_text(files[2]).c_str(), 14.0F, nullptr, GLYPHS);
    for (const auto& [size, f] : regular_) {
      if (!f || !bold_[size]) return std::unexpected("the fonts in " + path_text(folder) + " could not be read");
    }
    if (!mono_) return std::unexpected("the fonts in " + path_text(folder) + " could not be read");
    io.FontDefault = regular_[15.0F];
    return {};
  }

  // dl->AddRectFilled(min, max, fill, rounding), the same pixels, with each
  // covered once: the inside, 1 px clear of the anti-aliased edges and of the
  // rounded corners, by clear_inside; the rest by the fill itself, drawn
  // through four clip strips around the inside (a square-cornered fill on
  // whole pixels is all inside). The strips and the inside
  // split the pixels exactly only on whole framebuffer pixels, so a fill
  // under a fractional clip or scale, or too small to gain, is drawn as is.
  void fill_once(ImDrawList* dl, ImVec2 min, ImVec2 max, Rgb fill, float rounding) {
    const ImU32 colour = to_u32(fill);
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    const ImVec2 clip_min = dl->GetClipRectMin();
    const ImVec2 clip_max = dl->GetClipRectMax();
    // Wholly clipped, anti-aliased edge included: nothing of it would show.
    if (max.x + 1 <= clip_min.x || min.x - 1 >= clip_max.x || max.y + 1 <= clip_min.y || min.y - 1 >= clip_max.y) return;
    const float x0 = std::ceil(min.x) + 1;
    const float x1 = std::floor(max.x) - 1;
    const float y0 = std::ceil(min.y + rounding) + 1;
    const float y1 = std::floor(max.y - rounding) - 1;
    const bool aligned = whole(scale.x) && whole(scale.y) && whole(clip_min.x) && whole(clip_min.y) &&
                         whole(clip_max.x) && whole(clip_max.y);
    if (!aligned || x1 - x0 < 32 || y1 - y0 < 32) {
      dl->AddRectFilled(min, max, colour, rounding);
      return;
    }
    if (rounding <= 0 && whole(min.x) && whole(min.y) && whole(max.x) && whole(max.y)) {
      // Square corners have no anti-aliased edge: on whole pixels the fill
      // covers exactly the pixels from min up to max, so all of it is cleared.
      dl->PushClipRect(min, max, true);
      dl->AddCallback(&clear_inside, &inside_fills_.emplace_back(fill));
      dl->PopClipRect();
      return;
    }
    const float left = std::floor(min.x) - 1;
    const float right = std::ceil(max.x) + 1;
    const float top = std::floor(min.y) - 1;
    const float bottom = std::ceil(max.y) + 1;
    const ImVec4 strips[] = {{left, top, right, y0}, {left, y1, right, bottom}, {left, y0, x0, y1}, {x1, y0, right, y1}};
    for (const ImVec4& strip : strips) {
      dl->PushClipRect(ImVec2(strip.x, strip.y), ImVec2(strip.z, strip.w), true);
      dl->AddRectFilled(min, max, colour, rounding);
      dl->PopClipRect();
    }
    dl->PushClipRect(ImVec2(x0, y0), ImVec2(x1, y1), true);
    dl->AddCallback(&clear_inside, &inside_fills_.emplace_back(fill));
    dl->PopClipRect();
  }

  void install_style() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(10, 8);
    style.FramePadding = ImVec2(12, 6.5F);  // with 15-point text: widgets 28 high
    style.WindowBorderSize = 0;
    style.FrameRounding = 4;
    style.GrabRounding = 4;
    style.PopupRounding = 6;
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = to_vec(palette::CARD);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = to_vec(palette::CARD);
    c[ImGuiCol_FrameBg] = to_vec(palette::DARKEST);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.10F, 0.13F, 0.18F, 1);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.12F, 0.15F, 0.21F, 1);
    c[ImGuiCol_Header] = to_vec(palette::SELECTION);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.50F, 0.37F, 0.10F, 1);
    c[ImGuiCol_HeaderActive] = ImVec4(0.55F, 0.40F, 0.10F, 1);
    c[ImGuiCol_Button] = ImVec4(0.16F, 0.20F, 0.27F, 1);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.21F, 0.26F, 0.34F, 1);
    c[ImGuiCol_ButtonActive] = ImVec4(0.25F, 0.30F, 0.38F, 1);
    c[ImGuiCol_CheckMark] = to_vec(palette::AMBER);
    c[ImGuiCol_NavHighlight] = to_vec(palette::AMBER);
    c[ImGuiCol_TextSelectedBg] = to_vec(palette::SELECTION);
    c[ImGuiCol_Border] = to_vec(palette::AMBER);
  }

  ImFont* font(TextStyle style, float size) {
    if (style == TextStyle::mono) return mono_;
    float wanted = size > 0 ? size : style == TextStyle::heading ? 24.0F : style == TextStyle::small ? 12.5F : 15.0F;
    auto& table = (style == TextStyle::strong || style == TextStyle::heading) ? bold_ : regular_;
    auto it = table.lower_bound(wanted);
    if (it == table.end()) --it;
    return it->second;
  }

  static ImVec4 text_colour(const TextOptions& options) {
    if (options.colour) return to_vec(*options.colour);
    if (options.style == TextStyle::weak) return to_vec(WEAK_TEXT);
    if (options.style == TextStyle::strong || options.style == TextStyle::heading) return ImVec4(0.95F, 0.96F, 0.98F, 1);
    return ImVec4(0.85F, 0.87F, 0.90F, 1);
  }

  // The toolkit keeps its own copy of the last edited text, undo steps
  // included; a secret field's copy is overwritten once the field is left.
  static void wipe_edit_state(ImGuiID field) {
    ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    if (state.ID != field) return;
    auto zero = [](auto& v) {
      if (v.Data && v.Capacity > 0) std::memset(static_cast<void*>(v.Data), 0, static_cast<std::size_t>(v.Capacity) * sizeof(v.Data[0]));
    };
    zero(state.TextW);
    zero(state.TextA);
    zero(state.InitialTextA);
    std::memset(static_cast<void*>(&state.Stb), 0, sizeof state.Stb);
    state.CurLenW = state.CurLenA = 0;
    state.ID = 0;  // set up afresh when a field is next activated
  }

  static void truncate_chars(std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
        if (chars == max_chars) {
          text.resize(i);
          return;
        }
        ++chars;
      }
    }
  }

  // Places the next item by the layout it goes into.
  void before_item() {
    Layout& l = layouts_.back();
    switch (l.kind) {
      case Layout::Kind::vertical:
        break;
      case Layout::Kind::row:
        if (!l.first) ImGui::SameLine();
        break;
      case Layout::Kind::table:
        if (l.row_ended || l.first) {
          ImGui::TableNextRow();
          l.row_ended = false;
          ImGui::TableSetColumnIndex(0);
        } else {
          ImGui::TableNextColumn();
        }
        break;
      case Layout::Kind::rtl: {
        // From the right edge inwards, by the widths the items had last frame.
        float used = 0;
        auto& widths = rtl_widths_[l.rtl_id];
        for (std::size_t i = 0; i <= l.rtl_index && i < widths.size(); ++i) used += widths[i];
        used += static_cast<float>(l.rtl_index) * ImGui::GetStyle().ItemSpacing.x;
        ImGui::SetCursorScreenPos(ImVec2(std::max(l.start.x, l.right - used), l.start.y));
        break;
      }
    }
    l.first = false;
  }
  void after_item() {
    Layout& l = layouts_.back();
    if (l.kind != Layout::Kind::rtl) return;
    auto& widths = rtl_widths_[l.rtl_id];
    if (widths.size() <= l.rtl_index) widths.resize(l.rtl_index + 1, 0);
    widths[l.rtl_index] = ImGui::GetItemRectSize().x;
    l.bottom = std::max(l.bottom, ImGui::GetItemRectMax().y);
    ++l.rtl_index;
  }

  // Clears and rasterises the frame where parts_ say (all of it when `whole`).
  void rasterise(ImDrawData* data, bool whole, int fh) {
    glClearColor(CLEAR.r / 255.0F, CLEAR.g / 255.0F, CLEAR.b / 255.0F, 1.0F);
    if (whole) {
      glClear(GL_COLOR_BUFFER_BIT);
    } else {
      glEnable(GL_SCISSOR_TEST);
      for (const PixelRect& part : parts_) {
        glScissor(part.x0, fh - part.y1, part.x1 - part.x0, part.y1 - part.y0);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glDisable(GL_SCISSOR_TEST);
    }
    // The rasteriser clears while the draw data is handed over (as after
    // each fill's inside, in clear_inside).
    glFlush();
    fan_sweeper_.sweep(data);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    // Overlapping parts: a command reaching two of them also drew between
    // them, over pixels not cleared, so there the back buffer no longer
    // holds the picture shown.
    if (whole) {
      stale_ = {};
    } else if (!apart_) {
      for (const PixelRect& part : parts_) stale_ = stale_.join(part);
    } else if (!stale_.empty() && stale_.meet(parts_[0]) == stale_) {
      stale_ = {};
    }
  }

  // A picture shown before that comes back (a notice gone again, say) is not
  // rasterised again: the pixels it had where the picture since differs were
  // kept, and are put back. Before a large part is painted, the back buffer's
  // pixels there are kept with the picture they belong to; painting them
  // again costs more than the copy. The back buffer is read only where it
  // holds the picture shown.
  void keep_before_painting(const PixelRect& box, int fw, int fh) {
    constexpr long long KEEP_FROM = 65536;  // pixels: below, painting costs little
    const long long pixels = static_cast<long long>(box.x1 - box.x0) * static_cast<long long>(box.y1 - box.y0);
    if (!stores_ready_ || pixels < KEEP_FROM || !stale_.meet(box).empty()) return;
    if (!kept_pixels_.save(box, fw, fh)) return;
    kept_box_ = box;
    picture_.keep_previous();
  }
  // Puts the kept pixels back when the frame differs from the picture shown
  // only inside them and from the kept picture in far fewer pixels (what is
  // left is painted over them); the pixels shown there now are kept in their
  // place, with their picture.
  bool put_back_kept(const PixelRect& box, int fw, int fh) {
    if (!stores_ready_ || kept_box_.empty() || box.empty() || !(kept_box_.join(box) == kept_box_) ||
        !stale_.meet(kept_box_).empty()) {
      return false;
    }
    const auto area = [](const PixelRect& r) {
      return r.empty() ? 0LL : static_cast<long long>(r.x1 - r.x0) * static_cast<long long>(r.y1 - r.y0);
    };
    kept_changes_ = picture_.changed_from_kept();
    long long left = 0;
    for (const PixelRect& part : kept_changes_) left += area(part);
    if (4 * left > area(box)) return false;
    if (!spare_pixels_.save(kept_box_, fw, fh)) return false;
    kept_pixels_.restore(kept_box_, fh);
    kept_pixels_.swap(spare_pixels_);
    picture_.keep_previous();
    return true;
  }

  Screenshot read_back(int width, int height) {
    Screenshot shot;
    shot.width = static_cast<std::uint32_t>(width);
    shot.height = static_cast<std::uint32_t>(height);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    shot.rgba.resize(bottom_up.size());
    for (int y = 0; y < height; ++y) {
      std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y)), row,
                  shot.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
    }
    return shot;
  }

  GLFWwindow* window_ = nullptr;
  bool glfw_ready_ = false;
  bool imgui_ready_ = false;
  std::shared_ptr<RepaintLink> link_ = std::make_shared<RepaintLink>();
  std::map<float, ImFont*> regular_;
  std::map<float, ImFont*> bold_;
  ImFont* mono_ = nullptr;
  ImVec2 display_{980, 700};
  float header_height_ = 60;
  float footer_height_ = 110;
  float left_width_ = 250;
  PanelSide current_side_ = PanelSide::central;
  std::vector<Layout> layouts_{Layout{}};
  std::vector<Layout> saved_layouts_;
  std::vector<bool> group_wraps_;
  std::deque<Card> cards_;
  // The colours clear_inside reads this frame (a deque: their places stay put).
  std::deque<Rgb> inside_fills_;
  std::map<int, std::vector<float>> rtl_widths_;
  FanSweeper fan_sweeper_;
  PictureChanges picture_;
  std::unique_ptr<platform::window_copy::PartCopy> part_copy_;
  std::vector<ImVec4> clips_;
  std::vector<std::size_t> clip_counts_;
  std::vector<ImDrawCmd> commands_;
  bool apart_ = true;  // the parts were painted apart (clip_to)
  std::vector<PixelRect> parts_;
  // Where the back buffer may differ from the picture shown.
  PixelRect stale_;
  // Pixels of the picture kept in picture_, over kept_box_ (see keep_before_painting).
  PixelRect kept_box_;
  std::vector<PixelRect> kept_changes_;  // where the frame differs from the kept picture
  PixelStore kept_pixels_;
  PixelStore spare_pixels_;
  bool stores_ready_ = false;
  std::uint64_t frames_put_back_ = 0;
  std::uint64_t frames_painted_ = 0;
  std::uint64_t frames_painted_in_part_ = 0;
  std::uint64_t frames_painted_in_parts_apart_ = 0;
  bool keep_shown_ = false;
  Screenshot shown_;
  int rtl_counter_ = 0;
  double next_wait_ = 4.0;
  bool vsync_ = true;
  double paced_until_ = 0;
  bool animate_ = false;
  bool screenshot_wanted_ = false;
  std::optional<Screenshot> screenshot_;
};

}  // namespace

std::expected<std::unique_ptr<GuiWindow>, std::string> GuiWindow::open(const WindowOptions& options) {
  auto shell = std::make_unique<ImGuiShell>();
  if (auto ok = shell->init(options); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<GuiWindow>(std::move(shell));
}

}  // namespace avrel::setup::ui
