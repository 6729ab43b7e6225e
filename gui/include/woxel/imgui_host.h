// Dear ImGui on one window: the window's own ImGui context, its input queue
// with the SDL2 platform backend, and the OpenGL 3 renderer backend.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "toolkit/context.h"
#include "toolkit/input.h"

namespace woxel {

// - Every call but `push` makes this window's OpenGL context and the host's
//   ImGui context current.
// - The destructor shuts the renderer down, which deletes the font texture
//   that a shared atlas may still name: the other windows sharing the atlas
//   must then `recreate_font_texture`.
class ImguiHost {
 public:
  // Sets up both backends for `window` and its OpenGL context, which must
  // outlive the host; the ImGui context draws text from `shared_fonts` when
  // given. Nullptr when the GL side cannot start.
  static std::unique_ptr<ImguiHost> start(SDL_Window* window, SDL_GLContext gl_context,
                                          ImFontAtlas* shared_fonts = nullptr);
  ~ImguiHost();
  ImguiHost(const ImguiHost&) = delete;
  ImguiHost& operator=(const ImguiHost&) = delete;

  ImGuiContext* context() const { return context_.get(); }
  // Keeps an input event of this window for the frames to come. Events of
  // other windows must not come here.
  void push(const SDL_Event& event) { input_.push(event); }

  // Runs one frame: the queued input the frame takes, `content`, and the
  // draw lists. The draw data stays valid until the next frame.
  ImDrawData* frame(const std::function<void()>& content);
  // Draws `draw_data` over a framebuffer of `width` × `height` pixels cleared
  // to opaque black.
  void render(ImDrawData* draw_data, int width, int height) const;
  // Deletes this renderer's font texture and makes it again from the atlas,
  // which then names it.
  void recreate_font_texture() const;

 private:
  ImguiHost(SDL_Window* window, SDL_GLContext gl_context, ImFontAtlas* shared_fonts)
      : context_(shared_fonts), window_(window), gl_context_(gl_context) {}
  void make_current() const;

  // The context is made first and goes last: both backends live in it.
  toolkit::Context context_;
  toolkit::InputQueue input_;
  SDL_Window* window_;
  SDL_GLContext gl_context_;
  bool platform_started_ = false;
  bool renderer_started_ = false;
};

// A hash of everything that decides the pixels a draw data gives: display
// rectangle and scale, and every list's vertices, indices and commands
// (clip rectangles, textures, offsets, counts). Equal draw data hash equally.
std::uint64_t draw_data_hash(const ImDrawData& draw_data);

}  // namespace woxel
