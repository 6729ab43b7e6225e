// The OpenGL texture of a glyph cache's atlas: made on first use and kept in
// step with the atlas, so the cache itself never touches the GPU.
#pragma once

#include "toolkit/glyph_cache.h"

namespace woxel {

// - Every call needs a current OpenGL context; the texture lives in that
//   context's share group, so every window sharing it can draw with it.
// - One GlyphTexture per cache. Destroy it while a context of the group is
//   current (the texture is deleted then).
class GlyphTexture {
 public:
  GlyphTexture() = default;
  ~GlyphTexture();
  GlyphTexture(const GlyphTexture&) = delete;
  GlyphTexture& operator=(const GlyphTexture&) = delete;

  // Makes the texture when there is none and hands it to the cache, sizes it
  // anew when the atlas was resized, and sends the atlas rows that changed.
  // Call it once before the first frame draws (so the frame already has the
  // texture) and then every frame before the draw data is rendered.
  void upload(toolkit::GlyphCache& cache);
  // The GL texture name; 0 before the first upload.
  unsigned int name() const { return name_; }

 private:
  unsigned int name_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace woxel
