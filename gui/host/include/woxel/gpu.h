// The GPU objects every window draws with: OpenGL 3.2 core through SDL, one
// context per window, all in the share group of a first context.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "framehost/runner.h"

namespace woxel {

// Asks SDL for OpenGL 3.2 core contexts with a double-buffered colour buffer
// and no depth buffer, for the windows and contexts made after the call.
void request_gl_attributes();

// The first OpenGL context, on a hidden window of its own, and the font atlas
// every window draws its text with.
// - Every window makes its own context in this one's share group (one
//   context switched between windows halves the frame rate), so textures,
//   buffers and shaders made in any of them are usable in all.
// - Holds SDL's video subsystem up while it lives.
class SharedGpu {
 public:
  // Nullptr when SDL's video cannot start, it shows no windows, or no OpenGL
  // 3.2 core context can be made.
  // - `meanwhile` runs on the thread that builds the fonts, once they are
  //   built, while the GL driver may still be loading: work the first window
  //   needs that touches neither SDL, GL nor ImGui. It has run by the time
  //   the SharedGpu is gone; `fonts` waits only for the fonts.
  static std::shared_ptr<SharedGpu> create(std::function<void()> meanwhile = {});
  ~SharedGpu();
  SharedGpu(const SharedGpu&) = delete;
  SharedGpu& operator=(const SharedGpu&) = delete;

  // Makes the first context current, so that a context made next shares its
  // objects; false when SDL refuses.
  bool make_current() const;

  // Built from the system's fonts; shared by every window's GUI context. Its
  // texture is made by a window's renderer (see App).
  // - The building starts on a thread of its own when `create` begins, so the
  //   fonts are rasterised while the GL driver loads; the first call waits
  //   for it. Only this call touches the atlas while no ImGui context exists
  //   yet, which is when the thread runs.
  ImFontAtlas& fonts();

 private:
  SharedGpu() = default;

  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  // The thread that builds the fonts and then runs `meanwhile`; joined when
  // the SharedGpu goes.
  std::future<void> helper_;
  std::future<std::unique_ptr<ImFontAtlas>> fonts_ready_;
  std::unique_ptr<ImFontAtlas> fonts_;
};

// A window's own OpenGL context in the shared group: the window's surface as
// the runner knows it.
class Surface {
 public:
  // Makes the context for `window` while the first context is current;
  // the error text from SDL when it cannot.
  static std::variant<Surface, std::string> create(std::shared_ptr<SharedGpu> gpu,
                                                   framehost::WindowHandle window);

  // Takes the configuration's present mode as the swap interval. The size is
  // taken from the configuration when a frame is drawn.
  void configure(const framehost::SurfaceConfig& config);
  // Makes this window's context current on this thread; false when SDL refuses.
  bool make_current() const;
  // Shows the frame drawn into the back buffer.
  void swap() const;
  SDL_GLContext context() const { return context_.get(); }

 private:
  struct ContextDeleter {
    void operator()(void* context) const { SDL_GL_DeleteContext(context); }
  };
  using Context = std::unique_ptr<void, ContextDeleter>;

  Surface(std::shared_ptr<SharedGpu> gpu, framehost::WindowHandle window, Context context)
      : gpu_(std::move(gpu)), window_(std::move(window)), context_(std::move(context)) {}

  // The context goes before the window it draws to, and both before the
  // first context's share group.
  std::shared_ptr<SharedGpu> gpu_;
  framehost::WindowHandle window_;
  Context context_;
};

}  // namespace woxel
