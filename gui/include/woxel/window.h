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
#include "woxel/gpu.h"
#include "woxel/imgui_host.h"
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

struct GuiState {
  // Input, platform output, renderer and the window's own ImGui context.
  std::unique_ptr<ImguiHost> host;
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
};

// Makes a window titled after its workspace (one tab for `path`), 1000 × 700
// pixels, with its own OpenGL context and GUI state. With `embed` the window
// is embedded into that X11 window before it is shown. Prints why and returns
// nullopt when the window, its surface or its renderer cannot be made.
std::optional<std::pair<WindowData, WindowState>> make_window(
    const std::shared_ptr<SharedGpu>& gpu, framehost::EventLoop& loop,
    const std::optional<std::string>& path, std::optional<std::uint32_t> embed);

}  // namespace woxel
