// The window the small demo programs of the end-to-end tests draw in: SDL's video subsystem, an
// OpenGL 3.2 core context and ImGui's SDL and OpenGL backends, each torn down in reverse.
#pragma once

#include <SDL.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <string>

namespace demo_host {

// SDL's video subsystem and a window with an OpenGL 3.2 core context; `title` is what the tests
// find the window by.
class Platform {
 public:
  Platform(const std::string& title, int width, int height) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      return;
    }
    video_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_OPENGL);
    if (window_ != nullptr) {
      gl_ = SDL_GL_CreateContext(window_);
    }
  }
  ~Platform() {
    if (gl_ != nullptr) {
      SDL_GL_DeleteContext(gl_);
    }
    if (window_ != nullptr) {
      SDL_DestroyWindow(window_);
    }
    if (video_) {
      SDL_Quit();
    }
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  bool ready() const { return gl_ != nullptr; }
  SDL_Window* window() const { return window_; }
  SDL_GLContext gl() const { return gl_; }

 private:
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
};

// ImGui's platform and renderer backends, bound to the current ImGui context, whose fonts must
// be built by then; that context must outlive them.
class Backends {
 public:
  explicit Backends(const Platform& platform) {
    sdl_ = ImGui_ImplSDL2_InitForOpenGL(platform.window(), platform.gl());
    opengl_ = sdl_ && ImGui_ImplOpenGL3_Init("#version 150");
  }
  ~Backends() {
    if (opengl_) {
      ImGui_ImplOpenGL3_Shutdown();
    }
    if (sdl_) {
      ImGui_ImplSDL2_Shutdown();
    }
  }
  Backends(const Backends&) = delete;
  Backends& operator=(const Backends&) = delete;

  bool ready() const { return opengl_; }

 private:
  bool sdl_ = false;
  bool opengl_ = false;
};

}  // namespace demo_host
