// The frame input of a window: SDL events queued and handed out frame by frame
// so that no press is lost, and key presses that handlers take away (consume)
// before later handlers and ImGui's own widgets see them.
#pragma once

#include <SDL_events.h>
#include <imgui.h>

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace toolkit {

// Modifier keys held with an event. `command` is the platform's command key,
// the Super (logo) key here; the program's own shortcuts use Ctrl.
struct Mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool command = false;

  bool none() const { return !ctrl && !shift && !alt && !command; }
  friend bool operator==(const Mods&, const Mods&) = default;
};

// Keys by what they mean in the current keyboard layout (A is the key that
// types an a), so shortcuts follow the layout.
// clang-format off
enum class Key {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right, Home, End, PageUp, PageDown,
  Tab, Enter, Escape, Backspace, Delete, Insert, Space,
  Minus, Equals, Comma, Period, Slash, Semicolon, Apostrophe, Backslash,
  LeftBracket, RightBracket, Backquote,
  Unknown,
};
// clang-format on

// The key of an SDL key event: by its keycode (the layout's meaning), and by
// its position (scancode) when the layout's symbol is none of ours, so Ctrl+S
// still works on a non-Latin layout.
Key key_from_sdl(SDL_Keycode keycode, SDL_Scancode scancode);
// The symbol the US layout gives the key at `scancode`; for keys that type no
// character, the keycode SDL makes from the scancode.
SDL_Keycode us_keycode(SDL_Scancode scancode);
// The keys as a person reads them: "Ctrl+Shift+D", "Alt+Z", "Ctrl+PageUp".
std::string keys_text(Mods mods, Key key);

// A key press (or an auto-repeat of one) with the modifiers of its own event.
// Presses of modifier keys themselves are not listed.
struct KeyPress {
  Key key = Key::Unknown;
  Mods mods;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  bool repeat = false;
};

// Typed text. `press` is the event id of the key press that typed it, when
// there was one: consuming that press drops the text as well.
struct TextInput {
  std::string text;
  std::optional<std::size_t> press;
};

// Text being composed in an input method, not yet typed.
struct TextEditing {
  std::string text;
  int start = 0;
  int length = 0;
};

struct PointerMove {
  ImVec2 position;
};

// `button` as ImGui counts them: 0 primary, 1 secondary, 2 middle, 3 and 4 extra.
struct PointerButton {
  int button = 0;
  bool down = false;
  ImVec2 position;
  int clicks = 1;
  Mods mods;
};

// In ImGui's units: positive y scrolls up.
struct Wheel {
  ImVec2 delta;
};

using InputEvent =
    std::variant<KeyPress, TextInput, TextEditing, PointerMove, PointerButton, Wheel>;

// An event of this frame; `id` names it for `consume_event`.
struct FrameEvent {
  std::size_t id = 0;
  InputEvent event;
};

// Queues the SDL events of one window and hands them out to that window's
// ImGui context frame by frame:
// - every key press with the modifiers of its own event, typed text, input
//   method composition, pointer moves, presses, releases and wheel, in order;
// - a frame's input ends after a key press that types no text, and before an
//   event that would change a key or pointer button a second time, or move the
//   pointer after a button changed; the rest waits for the next frame, so a
//   press and its release are both seen and nothing is lost.
// Route each event to the queue of its window (see framehost's `event_window`), and give
// these events to this queue instead of the platform backend's ProcessEvent,
// which would hand ImGui the same input a second time, late.
class InputQueue {
 public:
  // Key, text, pointer and window events are kept; other events are ignored.
  void push(const SDL_Event& event);
  // Hands this frame's input to the current ImGui context: its IO (keys by
  // scancode as the SDL backend maps them, modifiers, pointer, wheel, typed
  // characters) and the frame's event list. Call once per frame after the
  // platform backend's NewFrame, if any, and before ImGui::NewFrame.
  void begin_frame();
  // True when no event waits for a frame.
  bool idle() const { return pending_.empty(); }

 private:
  struct Taken;
  bool fits(const SDL_Event& event, const Taken& taken) const;
  bool take(Taken& taken);
  void take_key(const SDL_KeyboardEvent& key, Taken& taken);
  void take_button(const SDL_MouseButtonEvent& button, Taken& taken);
  void take_window(const SDL_WindowEvent& window);
  void write_io() const;

  std::deque<SDL_Event> pending_;
  Mods mods_;
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  std::array<bool, 5> buttons_{};
};

// This frame's input of the current ImGui context. Everything below acts on
// the input `InputQueue::begin_frame` handed out for this frame; in a frame
// without it there is no input.

// The events not consumed yet, in order.
std::vector<FrameEvent> frame_events();
// The key presses not consumed yet, in order. A press that typed text is
// followed in `frame_events` by that TextInput.
std::vector<KeyPress> key_presses();
// The text typed in this frame and not consumed, in order.
std::string typed_text();
// The modifiers held after this frame's input.
Mods current_mods();

// Takes the event away from every later handler and returns true; false when
// it was taken already or does not exist.
// - A key press goes from ImGui too (IsKeyPressed and IsKeyDown are false for
//   the rest of the frame), with the text it typed.
// - Typed text goes from ImGui's character queue too, unless a widget has
//   read that queue already.
// - Pointer events only leave the list; ImGui keeps them.
// - ImGui's keyboard navigation, when enabled, reads keys inside NewFrame,
//   before any handler runs.
bool consume_event(std::size_t id);

// The general matching rule: Ctrl and command held exactly when named; Shift
// and Alt required when named and ignored otherwise.
bool matches(const KeyPress& press, Mods mods, Key key);
// As `matches`, with Shift held exactly when named as well.
bool matches_exact_shift(const KeyPress& press, Mods mods, Key key);

// Takes the first press that `matches`; true when there was one.
bool consume_key(Mods mods, Key key);
// Takes the first press that `matches_exact_shift`: the top bar's shortcut test,
// so Ctrl+S never takes a Ctrl+Shift+S.
bool consume_key_exact(Mods mods, Key key);
// Takes the first press of `key` made with no modifier held; true when there was one.
bool consume_key_alone(Key key);
// Whether a press `matches`, without taking it.
bool key_pressed(Mods mods, Key key);
// Whether `key` was pressed with whatever modifiers, without taking it.
bool key_pressed_with_any_mods(Key key);

}  // namespace toolkit
