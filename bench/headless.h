// A Dear ImGui context with no window and no renderer for the GUI benchmarks: frames run with the
// input queued through the toolkit's frame input, as a real window's would.
#pragma once

#include <SDL_events.h>
#include <imgui.h>

#include <functional>
#include <string_view>

#include "toolkit/context.h"
#include "toolkit/input.h"

namespace woxel_bench {

class Headless {
 public:
  explicit Headless(ImVec2 display_size = ImVec2(1000, 1000));
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // Queues an SDL event for the next frames.
  void push(const SDL_Event& event) { input_.push(event); }
  // Queues text as an input method commits it, without key presses.
  void type(std::string_view utf8);
  // Queues a press of a key of the US layout with modifiers (KMOD_*), and its release with none.
  void key(SDL_Scancode scancode, Uint16 mods = KMOD_NONE);

  // One frame: the queued input that fits in it, NewFrame, `draw`, Render.
  void frame(const std::function<void()>& draw);
  bool idle() const { return input_.idle(); }

 private:
  toolkit::Context context_;
  toolkit::InputQueue input_;
};

}  // namespace woxel_bench
