// Dear ImGui on one window: its own ImGui context, input queue, SDL2 and
// OpenGL 3 backends, and redrawing only the tiles of a frame that changed.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/context.h"
#include "toolkit/input.h"
#include "woxel/sub_buffer.h"

namespace woxel {

// Whether a window has the keyboard focus after `event`, when it had it
// (`focused`) before.
bool window_focus_after(bool focused, const SDL_Event& event);

// A frame's pixels in square tiles, row by row: where two frames of one size
// hash a tile equally, they show it with equal pixels.
struct TileHashes {
  static constexpr int tile_size = 32;
  int width = 0;
  int height = 0;
  int columns = 0;
  std::vector<std::uint64_t> hashes;
};

// Nullopt for a frame that is not drawn at one pixel per unit from the
// origin, or that runs callbacks, whose drawing nothing here can see.
std::optional<TileHashes> tile_hashes(const ImDrawData& draw_data);
// Rectangles covering every tile that differs between two frames of one
// size: each tile row's runs of changed tiles, a run joined to the one above
// it when both span the same columns.
std::vector<PixelRect> changed_rects(const TileHashes& before, const TileHashes& after);
// Whether a triangle (positions in pixels, one per unit from the origin, rows
// from the top) may cover a pixel centre inside `rect`; one that cannot is left
// out when only `rect` is drawn again.
bool triangle_reaches(ImVec2 a, ImVec2 b, ImVec2 c, const PixelRect& rect);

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
  void push(const SDL_Event& event) {
    input_.push(event);
    window_focused_ = window_focus_after(window_focused_, event);
  }

  // Whether input waits for frames to come and take it.
  bool input_waiting() const { return !input_.idle(); }

  // Runs one frame: the queued input the frame takes, `content`, and the
  // draw lists. The draw data stays valid until the next frame.
  ImDrawData* frame(const std::function<void()>& content);
  // Draws `draw_data` over a framebuffer of `width` × `height` pixels cleared
  // to opaque black. True when the frame is then on the window; false when
  // the caller shows it by swapping the window's buffers.
  // - Where a SubBufferCopier serves, the back buffer keeps the last frame
  //   drawn here, so only the tiles that changed since then are drawn and
  //   copied to the window. A frame drawn `whole` (a texture changed, or the
  //   window's pixels or size may be lost) is left to the swap.
  bool render(ImDrawData* draw_data, int width, int height, bool whole);
  // Deletes this renderer's font texture and makes it again from the atlas,
  // which then names it.
  void recreate_font_texture() const;

 private:
  ImguiHost(SDL_Window* window, SDL_GLContext gl_context, ImFontAtlas* shared_fonts)
      : context_(shared_fonts), window_(window), gl_context_(gl_context) {}
  void make_current() const;
  void draw_within(ImDrawData& draw_data, const PixelRect& rect, int height) const;

  // The context is made first and goes last: both backends live in it.
  toolkit::Context context_;
  toolkit::InputQueue input_;
  SDL_Window* window_;
  SDL_GLContext gl_context_;
  // Carets blink only while this is set: a window without the keyboard focus
  // then has nothing to redraw while it is left alone.
  bool window_focused_ = false;
  std::optional<SubBufferCopier> copier_;
  // The tiles of the frame the back buffer holds, when a copier serves.
  std::optional<TileHashes> drawn_;
  bool platform_started_ = false;
  bool renderer_started_ = false;
};

// A hash of everything that decides the pixels a draw data gives: display
// rectangle and scale, and every list's vertices, indices and commands
// (clip rectangles, textures, offsets, counts). Equal draw data hash equally.
std::uint64_t draw_data_hash(const ImDrawData& draw_data);

}  // namespace woxel
