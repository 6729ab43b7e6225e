// A Dear ImGui context with no window and no renderer, fed synthetic input, so
// GUI code runs frame by frame inside a unit test.
#pragma once

#include <SDL_events.h>
#include <SDL_scancode.h>
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/context.h"
#include "toolkit/input.h"

namespace test_support {

// The modifier keys held during an input event.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

enum class Button { Left = 0, Right = 1, Middle = 2 };

struct Rect {
  ImVec2 min;
  ImVec2 max;
  ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// The rectangle of the item drawn last; call it inside a frame's callback.
Rect last_item_rect();

// Keys are SDL scancodes, as in the real program, with the symbols of a US
// layout; ImGui's key map is the SDL backend's, so
// ImGui::GetKeyIndex(ImGuiKey_Enter) == SDL_SCANCODE_RETURN.
//
// Input becomes SDL events handed to toolkit::InputQueue, the queue of the
// program's windows, so it reaches ImGui and the toolkit's frame input in the
// frames a real window would deliver it in:
// - a frame's input ends after a key press that types no text, so text typed
//   later and the next key come in the next frame, in order;
// - an event that would change a key or button a second time waits for the
//   next frame, so a press and its release are never lost in one frame;
// - a pointer move after a button change waits, so a press happens where the
//   pointer was.
// Each event sets the modifiers to its own: the harness presses or releases
// the left Ctrl, Shift, Alt and Super keys before it as needed, so a key
// tapped with `key` lets its modifiers go with its release. `type` sends text
// the way an input method commits it, without key presses.
class Headless {
 public:
  explicit Headless(ImVec2 display_size = ImVec2(1280, 800));
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  void key_down(SDL_Scancode key, Modifiers modifiers = {});
  void key_up(SDL_Scancode key, Modifiers modifiers = {});
  // Press and release.
  void key(SDL_Scancode key, Modifiers modifiers = {});
  void type(std::string_view utf8);
  // Positions are whole pixels, as SDL reports them: fractions are rounded.
  void move_pointer(ImVec2 position, Modifiers modifiers = {});
  void pointer_down(Button button = Button::Left, Modifiers modifiers = {});
  void pointer_up(Button button = Button::Left, Modifiers modifiers = {});
  // Move, press and release.
  void click(ImVec2 position, Button button = Button::Left, Modifiers modifiers = {});
  // In ImGui's units: positive `vertical` scrolls up, positive `horizontal` left.
  void wheel(float vertical, float horizontal = 0);

  // Queues an SDL event as the program's window would receive it.
  void push(const SDL_Event& event);

  // True when no queued input waits for a frame.
  bool idle() const { return input_.idle(); }

  // One frame: hands ImGui the queued input that fits in it, then NewFrame,
  // `draw`, Render.
  void frame(const std::function<void()>& draw);
  // Runs frames until all queued input is taken, at least one; returns how many.
  int settle(const std::function<void()>& draw);

  // The text the last frame drew, as test_support::drawn_text reads it.
  std::string drawn_text() const;
  // The last frame's draw lists; nullptr before the first frame.
  const ImDrawData* draw_data() const;
  // The rectangle of the ImGui window `name` as of the last frame.
  std::optional<Rect> window_rect(const char* name) const;

  ImGuiIO& io() const;
  const toolkit::Context& context() const { return context_; }

 private:
  // Presses and releases modifier keys until `modifiers` are held.
  void hold(Modifiers modifiers);
  void push_key(SDL_Scancode key, bool down);
  void push_button(Button button, bool down);

  toolkit::Context context_;
  toolkit::InputQueue input_;
  Modifiers held_;
  ImVec2 pointer_{0, 0};
};

}  // namespace test_support
