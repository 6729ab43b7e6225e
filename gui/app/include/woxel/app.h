// The application the runner drives: what it does with every window event,
// how it draws a window's frame, and the requests that reach it from its
// windows' workspaces and from later starts.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framehost/runner.h"
#include "oxel_core/options.h"
#include "woxel/gpu.h"
#include "woxel/idle_pacing.h"
#include "woxel/ipc.h"
#include "woxel/window.h"

namespace woxel {

using Windows = framehost::Windows<Surface, WindowState>;

struct App {
  // Window ids, the most recently focused last. Closed windows stay in it.
  std::vector<framehost::WindowId> focus_order;
  // Absent when embedding or when the socket could not be set up.
  std::optional<ipc::Listener> listener;
  std::shared_ptr<SharedGpu> gpu;
  IdlePacing idle_pacing;
  // Where every new window reads its options from and saves them to.
  oxel_core::options::Env options_env;

  // - A close request closes the window once its workspace agrees; the last
  //   window closed ends the loop.
  // - A redraw request first carries out the requests of later starts, then
  //   builds the window's frame and carries out what its workspace asked.
  // - Every event of an open window goes to its input queue.
  void input(framehost::WindowId id, const SDL_Event& event, framehost::EventLoop& loop,
             Windows& windows);
  // Draws the frame `input` built and shows it, unless the window shows
  // exactly that frame already (same draw data, same textures, same size).
  void present(WindowState& state, WindowData& data);
  // The runner's gap between redraw passes while nothing happens: zero while
  // things change, `IdlePacing::idle_interval` once they have not for a
  // while. Every event but a redraw request is a change, and so is every frame
  // `present` draws while things change (see `IdlePacing::note_drawn`).
  framehost::Clock::duration quiet_interval(framehost::Clock::time_point now) {
    return idle_pacing.interval(now);
  }

 private:
  void carry_out(const ipc::Request& request, framehost::WindowId drawing,
                 framehost::EventLoop& loop, Windows& windows);
  void build_frame(framehost::WindowId id, framehost::EventLoop& loop, Windows& windows);
  void move_document(framehost::WindowId from, const Detach& detach, Document document,
                     framehost::EventLoop& loop, Windows& windows);
  std::optional<framehost::WindowId> other_window(framehost::WindowId from, Windows& windows) const;
  void open_window(const std::optional<std::string>& path, framehost::EventLoop& loop,
                   Windows& windows);
};

// Makes the listener push an event of a type of its own when a later start
// connects, which ends the runner's wait for events at once: a hand-off is
// then carried out by the next frame instead of the next resting pass. False
// when SDL has no event type left or the listener's thread cannot start.
bool wake_loop_on_hand_off(ipc::Listener& listener);

// Removes a window, then gives the windows left a font texture again (the
// removed window's renderer deleted the one they shared); ends the loop when
// none is left.
void remove_window(framehost::WindowId id, framehost::EventLoop& loop, Windows& windows);

// Moves `id` to the end of `focus_order`.
void note_focus(std::vector<framehost::WindowId>& focus_order, framehost::WindowId id);

// A float in points scaled to pixels as a 32-bit integer: truncated towards
// zero, saturated at the ends, 0 for not-a-number.
std::int32_t saturating_pixels(float value);

// Where on the screen a window's content area is, when the windowing system says.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
bool contains(const ScreenRect& rect, std::int64_t x, std::int64_t y);
// Nullopt where windows do not know their place (Wayland).
std::optional<ScreenRect> inner_rect(SDL_Window* window);

}  // namespace woxel
