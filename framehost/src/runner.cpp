#include "framehost/runner.h"

#include <string_view>

namespace framehost {

namespace {

void request_gl_3_2_core() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// SDL falls back to drivers that show nothing (offscreen, dummy) when no
// display answers; a window nobody can see or close counts as no window, unless
// that driver was asked for by name.
bool shows_windows() {
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (driver != "offscreen" && driver != "dummy") {
    return true;
  }
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  return requested != nullptr && driver == requested;
}

}  // namespace

Runner::Video::~Video() {
  if (started_) {
    SDL_Quit();
  }
}

Runner::Runner(Video video, Window window, Context context)
    : video_(std::move(video)), window_(std::move(window)), context_(std::move(context)) {}

std::optional<Runner> Runner::start(const WindowSpec& spec) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return std::nullopt;
  }
  Video video;
  if (!shows_windows()) {
    return std::nullopt;
  }
  request_gl_3_2_core();
  const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  Window window(SDL_CreateWindow(spec.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                 SDL_WINDOWPOS_UNDEFINED, spec.width, spec.height, flags));
  if (!window) {
    return std::nullopt;
  }
  Context context(SDL_GL_CreateContext(window.get()));
  if (!context) {
    return std::nullopt;
  }
  SDL_GL_MakeCurrent(window.get(), context.get());
  // Swapping in step with the display avoids tearing where the server supports
  // it; where it does not block, run() paces the frames itself.
  SDL_GL_SetSwapInterval(1);
  return Runner(std::move(video), std::move(window), std::move(context));
}

void Runner::run(const std::function<Flow(const SDL_Event&)>& on_event,
                 const std::function<void()>& on_frame) const {
  auto next_frame = std::chrono::steady_clock::now();
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (on_event(event) == Flow::Stop) {
        return;
      }
    }
    SDL_GL_MakeCurrent(window_.get(), context_.get());
    on_frame();
    SDL_GL_SwapWindow(window_.get());
    next_frame += frame_interval;
    const auto now = std::chrono::steady_clock::now();
    // After a long stall start afresh rather than rushing through missed frames.
    if (next_frame < now) {
      next_frame = now;
    }
    wait_until(next_frame);
  }
}

void wait_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  if (milliseconds > 0) {
    SDL_Delay(static_cast<Uint32>(milliseconds));
  }
}

}  // namespace framehost
