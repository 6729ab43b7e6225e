/*
 * Drives an ImGui context with made-up SDL events and runs its frames with no window and no
 * renderer. The input methods build an SDL_Event each and hand it to input_ through push();
 * frame() then begins the input's frame, runs the caller's drawing code and renders, after which
 * draw_data() and drawn_text() tell what was drawn. The modifiers held so far and the last pointer
 * position are kept between calls, since later key and button events are built from them. Methods
 * that use ImGui make this object's context current first.
 */
#include "test_support/headless.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "test_support/drawn_text.h"

namespace test_support {

namespace {

// Uses the left-hand flags because hold() presses the left-hand keys. Ctrl with Shift gives
// KMOD_LCTRL | KMOD_LSHIFT, and no modifier gives 0.
Uint16 sdl_mod(Modifiers modifiers) {
  return static_cast<Uint16>((modifiers.ctrl ? KMOD_LCTRL : 0) |
                             (modifiers.shift ? KMOD_LSHIFT : 0) | (modifiers.alt ? KMOD_LALT : 0) |
                             (modifiers.super ? KMOD_LGUI : 0));
}

Uint8 sdl_button(Button button) {
  switch (button) {
    case Button::Right:
      return SDL_BUTTON_RIGHT;
    case Button::Middle:
      return SDL_BUTTON_MIDDLE;
    case Button::Left:
    default:
      return SDL_BUTTON_LEFT;
  }
}

Sint32 pixel(float coordinate) { return static_cast<Sint32>(std::lround(coordinate)); }

// The length of the longest prefix of `utf8` that fits in `limit` bytes
// without splitting a character.
std::size_t whole_characters(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) {
    return utf8.size();
  }
  std::size_t length = limit;
  // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). With sixteen
  // two-byte characters and a limit of 31, byte 31 is the second half of the last one, so the
  // length drops to 30 and fifteen characters go first.
  while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  return length;
}

}  // namespace

// ImGui keeps this for the item submitted last, so call it inside the drawing code, right after
// the item in question.
Rect last_item_rect() { return Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

Headless::Headless(ImVec2 display_size) {
  context_.make_current();
  ImGuiIO& io = ImGui::GetIO();
  // Set again here: ImGui::CreateContext leaves another current context current,
  // so toolkit::Context may have cleared these on that one instead.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display_size;
  // A constant rather than measured time, so that it does not depend on how fast the test machine
  // runs.
  io.DeltaTime = 1.0F / 60.0F;
  // NewFrame needs a built font atlas; no renderer ever uploads it.
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

void Headless::key_down(SDL_Scancode key, Modifiers modifiers) {
  hold(modifiers);
  push_key(key, true);
}

void Headless::key_up(SDL_Scancode key, Modifiers modifiers) {
  hold(modifiers);
  push_key(key, false);
}

// The release goes out with key_up's default modifiers, not with `modifiers`, so hold() runs once
// more before the key itself goes up.
void Headless::key(SDL_Scancode key, Modifiers modifiers) {
  key_down(key, modifiers);
  key_up(key);
}

void Headless::type(std::string_view utf8) {
  // SDL hands text over in pieces of at most 31 bytes.
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // One byte of SDL's buffer is left for the terminating zero.
  const std::size_t limit = sizeof event.text.text - 1;
  while (!utf8.empty()) {
    const std::size_t length = whole_characters(utf8, limit);
    // The same event is reused for each piece, so the buffer is cleared to keep the end of a
    // longer piece from trailing a shorter one. It also supplies the terminating zero.
    std::fill(std::begin(event.text.text), std::end(event.text.text), '\0');
    std::memcpy(event.text.text, utf8.data(), length);
    push(event);
    utf8.remove_prefix(length);
  }
}

void Headless::move_pointer(ImVec2 position, Modifiers modifiers) {
  hold(modifiers);
  // Keeps the rounded position, so that later button events report the very pixel this motion
  // event did.
  pointer_ = ImVec2(static_cast<float>(pixel(position.x)), static_cast<float>(pixel(position.y)));
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = pixel(position.x);
  event.motion.y = pixel(position.y);
  push(event);
}

void Headless::pointer_down(Button button, Modifiers modifiers) {
  hold(modifiers);
  push_button(button, true);
}

void Headless::pointer_up(Button button, Modifiers modifiers) {
  hold(modifiers);
  push_button(button, false);
}

void Headless::click(ImVec2 position, Button button, Modifiers modifiers) {
  move_pointer(position, modifiers);
  pointer_down(button, modifiers);
  pointer_up(button, modifiers);
}

// The precise fields keep fractions while the whole-number ones cut them off: 0.5 gives preciseY
// 0.5 and y 0.
void Headless::wheel(float vertical, float horizontal) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  event.wheel.preciseY = vertical;
  event.wheel.preciseX = horizontal;
  event.wheel.y = static_cast<Sint32>(vertical);
  event.wheel.x = static_cast<Sint32>(horizontal);
  push(event);
}

void Headless::push(const SDL_Event& event) { input_.push(event); }

// Events must reach ImGui before NewFrame, which works out the input state that `draw` sees; hence
// begin_frame comes first.
void Headless::frame(const std::function<void()>& draw) {
  context_.make_current();
  input_.begin_frame();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
}

// Draws at least once, even when nothing was pending, and returns only when idle() holds. The
// result is the number of frames drawn.
int Headless::settle(const std::function<void()>& draw) {
  int frames = 0;
  do {
    frame(draw);
    ++frames;
  } while (!idle());
  return frames;
}

std::string Headless::drawn_text() const {
  const ImDrawData* data = draw_data();
  // ImGui has no draw data until a frame was rendered, which reads as empty text here. The
  // qualified name is needed because the member function hides the free one.
  return data == nullptr ? std::string() : test_support::drawn_text(*data, *io().Fonts);
}

const ImDrawData* Headless::draw_data() const {
  context_.make_current();
  return ImGui::GetDrawData();
}

// ImGui keeps a window's record after the window stops being drawn, so a rectangle does not prove
// that the last frame showed it.
std::optional<Rect> Headless::window_rect(const char* name) const {
  context_.make_current();
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr) {
    return std::nullopt;
  }
  return Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
}

ImGuiIO& Headless::io() const {
  context_.make_current();
  return ImGui::GetIO();
}

// Sends key events only for modifiers that differ from those held: going from Ctrl to Shift
// releases Ctrl, then presses Shift. `held` changes before push_key() so that the modifier's own
// event already carries the new state. type() and wheel() do not come through here and leave held
// modifiers as they are.
void Headless::hold(Modifiers modifiers) {
  const auto change = [this](bool& held, bool wanted, SDL_Scancode key) {
    if (held != wanted) {
      held = wanted;
      push_key(key, wanted);
    }
  };
  change(held_.ctrl, modifiers.ctrl, SDL_SCANCODE_LCTRL);
  change(held_.shift, modifiers.shift, SDL_SCANCODE_LSHIFT);
  change(held_.alt, modifiers.alt, SDL_SCANCODE_LALT);
  change(held_.super, modifiers.super, SDL_SCANCODE_LGUI);
}

void Headless::push_key(SDL_Scancode key, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = key;
  event.key.keysym.sym = toolkit::us_keycode(key);
  event.key.keysym.mod = sdl_mod(held_);
  push(event);
}

void Headless::push_button(Button button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = sdl_button(button);
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = pixel(pointer_.x);
  event.button.y = pixel(pointer_.y);
  push(event);
}

}  // namespace test_support
