// One window of the application: its GPU surface, its GUI state and its
// workspace, and how a window is made.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framehost/runner.h"
#include "toolkit/glyph_cache.h"
#include "toolkit/text_field.h"
#include "woxel/glyph_texture.h"
#include "woxel/gpu.h"
#include "woxel/imgui_host.h"
#include "woxel/native_dialog.h"
#include "woxel/workspace.h"

namespace woxel {

using WindowData = framehost::WindowData<Surface>;

// The last frame's draw lists, ready for the renderer: owned by the window's
// ImGui context and valid until its next frame.
struct Primitives {
  ImDrawData* draw_data = nullptr;
  std::uint64_t hash = 0;
};

// What a window shows: the frame's hash and the size it was drawn at.
struct ShownFrame {
  std::uint64_t hash = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ShownFrame&, const ShownFrame&) = default;
};

// The glyphs a window's code text is drawn with: the cache and its texture in
// the window's OpenGL context, which must outlive them.
class TextGlyphs {
 public:
  TextGlyphs(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  // Makes the window's context current, so the texture goes with it.
  ~TextGlyphs();
  TextGlyphs(const TextGlyphs&) = delete;
  TextGlyphs& operator=(const TextGlyphs&) = delete;

  // Sends the glyphs new since the last call to the texture (making it on the
  // first call); true when pixels already drawn with it may have changed (the
  // texture was made, grown or cleared), false when glyphs were only added,
  // which changes nothing drawn before. Call it before the first frame and
  // after every frame, before that frame is rendered.
  bool upload();
  toolkit::text_field::Glyphs& glyphs() { return glyphs_; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  toolkit::GlyphCache cache_;
  GlyphTexture texture_;
  toolkit::text_field::GlyphsOf<toolkit::GlyphCache> glyphs_{cache_};
};

struct GuiState {
  // Input, platform output, renderer and the window's own ImGui context.
  std::unique_ptr<ImguiHost> host;
  std::unique_ptr<TextGlyphs> text_glyphs;
  NativeDialog dialog;
  std::optional<Primitives> primitives;
  // A texture the frames draw with changed since the window last showed one.
  bool textures = false;
  float pixels_per_point = 1;
  // Absent until a frame is shown, and again once the window's pixels may be
  // lost (exposed, resized, shown again).
  std::optional<ShownFrame> shown;
  // Frames still drawn even when they equal the one shown: a compositor may
  // drop the first frames of a window it is still setting up (Wayland) and
  // says nothing when it is done.
  int settling_frames = settle_after_change;

  static constexpr int settle_after_change = 30;
  // The window's pixels may be gone: draw the next frames whatever they are.
  void unsettle() {
    shown.reset();
    settling_frames = settle_after_change;
  }
};

struct WindowState {
  GuiState gui;
  Workspace workspace;
  std::string last_title;
  // The window was asked to close while input that came before was still to
  // be handed out: it closes once that input has reached the frames.
  bool close_after_input = false;
};

// Makes a window showing `workspace` and titled after it, 1000 × 700 pixels,
// with its own OpenGL context and GUI state. With `embed` the window is
// embedded into that X11 window before it is shown. Prints why and returns
// nullopt when the window, its surface or its renderer cannot be made.
std::optional<std::pair<WindowData, WindowState>> make_window(const std::shared_ptr<SharedGpu>& gpu,
                                                              framehost::EventLoop& loop,
                                                              Workspace workspace,
                                                              std::optional<std::uint32_t> embed);

}  // namespace woxel
