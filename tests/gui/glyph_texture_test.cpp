/*
 * Checks that woxel::GlyphTexture keeps a GPU texture equal to the atlas of a toolkit::GlyphCache.
 * The test opens a hidden GL window on its own X session, asks the cache for glyphs step by step
 * and uploads after each step. It then reads the texture back and compares it texel by texel with
 * the atlas. The GL calls need the window's context, so the window comes up first and outlives the
 * texture. When the atlas grows, the texture may lag behind until the next upload, and the
 * comparison allows for that.
 */
#include "woxel/glyph_texture.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/x_session.h"

namespace {

// A hidden SDL window with an OpenGL 3.2 core context, on a display of the
// test's own.
class GlWindow {
 public:
  explicit GlWindow(const test_support::XSession& session) {
    // Runs before SDL_Init, which picks the display from the environment. A change without a value
    // removes the variable. The changes stay in the process after the window is gone.
    for (const test_support::EnvChange& change : session.environment()) {
      if (change.value) {
        setenv(change.name.c_str(), change.value->c_str(), 1);
      } else {
        unsetenv(change.name.c_str());
      }
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    window_ =
        SDL_CreateWindow("glyph texture", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    context_ = window_ != nullptr ? SDL_GL_CreateContext(window_) : nullptr;
  }
  // The context goes before its window and both before SDL_Quit. Either can be null when the
  // constructor stopped early.
  ~GlWindow() {
    if (context_ != nullptr) {
      SDL_GL_DeleteContext(context_);
    }
    if (window_ != nullptr) {
      SDL_DestroyWindow(window_);
    }
    SDL_Quit();
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  bool ready() const { return context_ != nullptr; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

struct Texels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The texture as the GPU holds it.
Texels read_back(unsigned int texture) {
  Texels texels;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texels.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texels.height);
  // The buffer needs its full size before glGetTexImage writes into it. The filler is not zero, so
  // a read-back that wrote nothing cannot pass for transparent texels.
  texels.pixels.assign(static_cast<std::size_t>(texels.width) * texels.height, 0xDEADBEEF);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

// Where the GPU copy first differs from the atlas, -1 when it matches: the
// copy may lack rows the atlas has grown since, which are transparent.
long first_difference(const Texels& texels, const toolkit::GlyphCache& cache) {
  const std::vector<std::uint32_t>& atlas = cache.pixels();
  // Index 0 also stands for a size that does not fit, so it need not mean that the first texel
  // differs.
  if (texels.width != cache.atlas_width() || texels.height > cache.atlas_height()) {
    return 0;
  }
  for (std::size_t i = 0; i < atlas.size(); ++i) {
    // With a 128 × 32 texture, index 4096 is the first without a GPU texel; from there on the
    // atlas must hold 0.
    const std::uint32_t expected = i < texels.pixels.size() ? texels.pixels[i] : 0;
    if (atlas[i] != expected) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

void glyphs(toolkit::GlyphCache& cache, std::u32string_view text) {
  for (char32_t c : text) {
    cache.glyph(c);
  }
}

TEST(GlyphTexture, KeepsTheGpuCopyOfTheAtlasInStep) {
  test_support::XSession session;
  ASSERT_EQ(session.error(), "");
  GlWindow window(session);
  ASSERT_TRUE(window.ready()) << SDL_GetError();

  toolkit::GlyphCacheOptions options;
  options.atlas_width = 128;
  options.atlas_height = 32;
  toolkit::GlyphCache cache(options);
  {
    woxel::GlyphTexture texture;
    // The first upload, before any glyph: the texture exists for the frame.
    texture.upload(cache);
    ASSERT_NE(texture.name(), 0U);
    EXPECT_EQ(cache.texture(),
              reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.name())));
    EXPECT_FALSE(cache.pending_change().has_value());

    struct Step {
      std::u32string_view text;
      const char* what;
    };
    const Step steps[] = {
        {U"AB", "rows of the first shelf"},
        {U"Жé", "more rows, no resize"},
        {U"CDEFGHIJKLMNOPQRSTUVWXYZ漢字\U0001F600", "the atlas grows"},
        {U"AB", "nothing new"},
    };
    GLuint other = 0;
    glGenTextures(1, &other);
    for (const Step& step : steps) {
      glyphs(cache, step.text);
      // Bound anew each round because read_back leaves texture 0 bound. A name other than 0 also
      // tells restoring the binding from merely clearing it.
      glBindTexture(GL_TEXTURE_2D, other);
      const unsigned int name = texture.name();
      texture.upload(cache);
      GLint bound = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      EXPECT_EQ(static_cast<GLuint>(bound), other) << step.what << ": binding restored";
      EXPECT_EQ(texture.name(), name) << step.what;
      // Only the growth the upload made room with may wait for the next one.
      EXPECT_TRUE(!cache.pending_change() || cache.pending_change()->resized) << step.what;
      EXPECT_EQ(first_difference(read_back(texture.name()), cache), -1) << step.what;
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << step.what;
    }
    // Shows that a step outgrew the initial 32 rows; without that the resize would go untested.
    EXPECT_GT(cache.atlas_height(), 32);
    texture.upload(cache);
    const Texels last = read_back(texture.name());
    EXPECT_EQ(last.height, cache.atlas_height()) << "sized anew by the next upload";
    EXPECT_EQ(first_difference(last, cache), -1);
    glDeleteTextures(1, &other);
  }
}

}  // namespace
