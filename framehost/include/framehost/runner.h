// The window runner: one SDL2 window with an OpenGL 3.2 core context, its event
// loop, and the pacing that holds it at 60 frames per second.
#pragma once

#include <SDL.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace framehost {

struct WindowSpec {
  std::string title;
  int width = 1024;
  int height = 700;
};

// What an event handler wants the loop to do next.
enum class Flow { Continue, Stop };

// Owns SDL's video subsystem, one window and its GL context; everything is
// released in reverse order of creation when the runner goes.
class Runner {
 public:
  // Starts SDL and opens the window; nullopt when SDL, the window or the GL
  // context cannot be made (no display, no OpenGL 3.2).
  static std::optional<Runner> start(const WindowSpec& spec);

  SDL_Window* window() const { return window_.get(); }
  SDL_GLContext gl_context() const { return context_.get(); }

  // Runs frames until `on_event` answers Stop: every frame first hands each
  // pending event to `on_event`, then calls `on_frame` to draw, swaps, and
  // waits out the rest of the frame interval.
  void run(const std::function<Flow(const SDL_Event&)>& on_event,
           const std::function<void()>& on_frame) const;

  static constexpr std::chrono::microseconds frame_interval{16'667};

 private:
  // Holds SDL's video subsystem up; moving hands the duty to quit it on.
  class Video {
   public:
    Video() = default;
    Video(Video&& other) noexcept : started_(std::exchange(other.started_, false)) {}
    Video& operator=(Video&&) = delete;
    ~Video();

   private:
    bool started_ = true;
  };
  struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  };
  struct ContextDeleter {
    void operator()(void* context) const { SDL_GL_DeleteContext(context); }
  };
  using Window = std::unique_ptr<SDL_Window, WindowDeleter>;
  using Context = std::unique_ptr<void, ContextDeleter>;

  Runner(Video video, Window window, Context context);

  // Declared in the order of creation so destruction runs in reverse.
  Video video_;
  Window window_;
  Context context_;
};

// Sleeps until `deadline`, to the millisecond. Swap intervals do not block
// under every server (Xvfb), so this is what paces the frames.
void wait_until(std::chrono::steady_clock::time_point deadline);

}  // namespace framehost
