// Showing parts of a window's back buffer: with software OpenGL a frame that
// changes a few rows need not be drawn or copied to the window whole.
#pragma once

#include <optional>

namespace woxel {

// A rectangle of framebuffer pixels, measured from the top left corner.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Copies rectangles of the current GLX context's back buffer to its window
// (GLX_MESA_copy_sub_buffer). Unlike a swap, a copy leaves the back buffer
// as it was, so the next frame need only draw what changed.
class SubBufferCopier {
 public:
  // Only for a GLX context that renders in software and has the extension:
  // there every pixel drawn costs the processor, while a GPU's frames are
  // cheap and best shown by a swap in step with the display.
  static std::optional<SubBufferCopier> for_current_context();
  // `rect` of the current context's back buffer, `height` pixels high, onto
  // its window.
  void copy(const PixelRect& rect, int height) const;

 private:
  // glXCopySubBufferMESA, kept in a plain function type so that this header
  // needs none of X11's.
  using Function = void (*)();
  explicit SubBufferCopier(Function function) : copy_(function) {}

  Function copy_;
};

}  // namespace woxel
