#include "woxel/gpu.h"

#include <string_view>

#include "toolkit/fonts.h"

namespace woxel {

namespace {

// SDL falls back to drivers that show nothing (offscreen, dummy) when no
// display answers; a window nobody can see or close counts as no window,
// unless that driver was asked for by name.
bool shows_windows() {
  const char* current = SDL_GetCurrentVideoDriver();
  if (current == nullptr) {
    return false;
  }
  const std::string_view driver = current;
  if (driver != "offscreen" && driver != "dummy") {
    return true;
  }
  // With `SDL_VIDEODRIVER=dummy` the dummy driver counts; with the variable unset, the same driver
  // is a fallback and does not.
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  return requested != nullptr && driver == requested;
}

std::unique_ptr<ImFontAtlas> build_fonts() {
  auto atlas = std::make_unique<ImFontAtlas>();
  const toolkit::fonts::Finder finder;
  toolkit::fonts::build_atlas(*atlas, toolkit::fonts::discover(finder));
  return atlas;
}

}  // namespace

// SDL reads these when a window or context is created, so they must be set before either.
void request_gl_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
}

std::shared_ptr<SharedGpu> SharedGpu::create(std::function<void()> meanwhile) {
  std::shared_ptr<SharedGpu> gpu(new SharedGpu());
  // One thread beside the GL driver's loading: on two cores a third would
  // slow the driver down by more than it saves.
  std::promise<std::unique_ptr<ImFontAtlas>> built;
  gpu->fonts_ready_ = built.get_future();
  gpu->helper_ = std::async(std::launch::async,
                            [built = std::move(built), meanwhile = std::move(meanwhile)]() mutable {
                              try {
                                built.set_value(build_fonts());
                              } catch (...) {
                                built.set_exception(std::current_exception());
                              }
                              if (meanwhile) {
                                meanwhile();
                              }
                            });
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return nullptr;
  }
  gpu->video_started_ = true;
  if (!shows_windows()) {
    return nullptr;
  }
  request_gl_attributes();
  gpu->window_ = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (gpu->window_ == nullptr) {
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  gpu->context_ = SDL_GL_CreateContext(gpu->window_);
  if (gpu->context_ == nullptr) {
    return nullptr;
  }
  return gpu;
}

// Goes backwards through creation: the context is released and deleted before its window, and
// video is quit last.
SharedGpu::~SharedGpu() {
  if (context_ != nullptr) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context_);
  }
  if (window_ != nullptr) {
    SDL_DestroyWindow(window_);
  }
  if (video_started_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

bool SharedGpu::make_current() const { return SDL_GL_MakeCurrent(window_, context_) == 0; }

ImFontAtlas& SharedGpu::fonts() {
  if (!fonts_) {
    // `get` empties the future even when it throws, so a call after a failed build tries again on
    // the calling thread.
    fonts_ = fonts_ready_.valid() ? fonts_ready_.get() : build_fonts();
  }
  return *fonts_;
}

std::variant<Surface, std::string> Surface::create(std::shared_ptr<SharedGpu> gpu,
                                                   framehost::WindowHandle window) {
  // Sharing takes whichever context is current, so the shared one must be current before the new
  // one is made.
  if (!gpu->make_current()) {
    return std::string(SDL_GetError());
  }
  request_gl_attributes();
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  Context context(SDL_GL_CreateContext(window.get()));
  // The attribute is global to SDL: it is cleared before the check, so failure leaves it off as
  // well.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  if (!context) {
    return std::string(SDL_GetError());
  }
  return Surface(std::move(gpu), std::move(window), std::move(context));
}

void Surface::configure(const framehost::SurfaceConfig& config) {
  if (make_current()) {
    // The interval belongs to the current context; 1 waits for the display's refresh, 0 does not
    // wait.
    SDL_GL_SetSwapInterval(config.present_mode == framehost::PresentMode::Fifo ? 1 : 0);
  }
}

bool Surface::make_current() const {
  return SDL_GL_MakeCurrent(window_.get(), context_.get()) == 0;
}

void Surface::swap() const { SDL_GL_SwapWindow(window_.get()); }

}  // namespace woxel
