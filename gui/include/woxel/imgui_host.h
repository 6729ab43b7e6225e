// Dear ImGui on a runner's window: the window's ImGui context with the SDL2
// and OpenGL 3 backends, and the start and end of each frame.
#pragma once

#include <SDL.h>

#include <memory>

#include "toolkit/context.h"

namespace woxel {

class ImguiHost {
 public:
  // Sets up the backends for `window` and its current GL context; nullptr
  // when the GL side cannot start.
  static std::unique_ptr<ImguiHost> start(SDL_Window* window, SDL_GLContext gl_context);
  ~ImguiHost();
  ImguiHost(const ImguiHost&) = delete;
  ImguiHost& operator=(const ImguiHost&) = delete;

  void process(const SDL_Event& event) const;
  void begin_frame() const;
  // Renders the frame's draw lists over a cleared framebuffer.
  void end_frame() const;

 private:
  ImguiHost() = default;

  toolkit::Context context_;
  SDL_Window* window_ = nullptr;
  bool platform_started_ = false;
  bool renderer_started_ = false;
};

}  // namespace woxel
