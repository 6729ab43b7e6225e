#include "woxel/key_mender.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace woxel {

namespace {

// Long enough for the witness's thread to be scheduled on a busy machine; it is waited for
// only for presses of keys SDL does not know, and only until the witness has read them.
constexpr std::chrono::milliseconds witness_patience{100};

bool is_control(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

SDL_Event key_down(std::uint32_t window, std::uint32_t keysym, unsigned int state) {
  SDL_Event event{};
  event.key.type = SDL_KEYDOWN;
  event.key.windowID = window;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
  event.key.keysym.sym = sdl_keycode_of(keysym);
  event.key.keysym.mod = sdl_mods_of(state);
  return event;
}

SDL_Event text_input(std::uint32_t window, std::string_view text) {
  SDL_Event event{};
  event.text.type = SDL_TEXTINPUT;
  event.text.windowID = window;
  const std::size_t size = std::min(text.size(), sizeof event.text.text - 1);
  std::memcpy(event.text.text, text.data(), size);
  return event;
}

// The X key press a system event reports, when it reports one that came from the keyboard.
std::optional<XKeyPress> key_press_of(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  const XEvent& event = message->msg.x11.event;
  // Events another program sends to the window directly are no key stroke the
  // witness could have seen; SDL's reading of them stands.
  if (event.type != KeyPress || event.xkey.send_event) {
    return std::nullopt;
  }
  return XKeyPress{event.xkey.keycode, event.xkey.time, event.xkey.state};
}

}  // namespace

std::uint32_t keysym_for(const KeySymbols& symbols, unsigned int state) {
  return (state & ShiftMask) != 0 ? symbols.shifted : symbols.plain;
}

SDL_Keycode sdl_keycode_of(std::uint32_t keysym) {
  return static_cast<SDL_Keycode>(xkb_keysym_to_utf32(xkb_keysym_to_lower(keysym)));
}

std::string text_of(std::uint32_t keysym) {
  const std::uint32_t code = xkb_keysym_to_utf32(keysym);
  std::string text;
  if (code != 0 && !is_control(code)) {
    base::utf8::append(text, static_cast<char32_t>(code));
  }
  return text;
}

Uint16 sdl_mods_of(unsigned int state) {
  Uint16 mods = KMOD_NONE;
  mods |= (state & ShiftMask) != 0 ? KMOD_LSHIFT : 0;
  mods |= (state & ControlMask) != 0 ? KMOD_LCTRL : 0;
  mods |= (state & Mod1Mask) != 0 ? KMOD_LALT : 0;
  mods |= (state & Mod4Mask) != 0 ? KMOD_LGUI : 0;
  mods |= (state & LockMask) != 0 ? KMOD_CAPS : 0;
  return mods;
}

KeyMender::KeyMender(Recall recall, Focus focus)
    : recall_(std::move(recall)), focus_(std::move(focus)) {}

KeyMender::Step KeyMender::pass(const SDL_Event& event) {
  Step step;
  if (event.type == SDL_SYSWMEVENT) {
    // Nothing else reads system events: they are asked for only to see key presses.
    step.before = settle();
    step.keep = false;
    open_ = key_press_of(event.syswm.msg);
    return step;
  }
  if (!open_) {
    return step;
  }
  if (event.type == SDL_KEYDOWN) {
    open_.reset();  // SDL knows the key: its own press and text stand
  } else if (event.type == SDL_TEXTINPUT) {
    step.before = made_for(*open_, event.text.text);
    step.keep = false;
    open_.reset();
  } else {
    step.before = settle();
  }
  return step;
}

std::vector<SDL_Event> KeyMender::settle() {
  std::vector<SDL_Event> made;
  if (open_) {
    made = made_for(*open_, nullptr);
    open_.reset();
  }
  return made;
}

std::vector<SDL_Event> KeyMender::made_for(const XKeyPress& press, const char* looked_up) const {
  const std::uint32_t window = focus_();
  if (window == 0) {
    return {};
  }
  const std::optional<KeySymbols> symbols = recall_(press);
  if (!symbols) {
    // Unseen, SDL's late reading is the best there is.
    if (looked_up != nullptr) {
      return {text_input(window, looked_up)};
    }
    return {};
  }
  const std::uint32_t keysym = keysym_for(*symbols, press.state);
  if (keysym == 0) {
    return {};
  }
  std::vector<SDL_Event> made{key_down(window, keysym, press.state)};
  // A character with Ctrl held is a shortcut, not typing.
  const std::string text = text_of(keysym);
  if (!text.empty() && (press.state & ControlMask) == 0) {
    made.push_back(text_input(window, text));
  }
  return made;
}

std::unique_ptr<KeyMending> KeyMending::start() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string_view(driver) != "x11") {
    return nullptr;
  }
  std::unique_ptr<KeyWitness> witness = KeyWitness::start();
  if (!witness) {
    return nullptr;
  }
  std::unique_ptr<KeyMending> mending(new KeyMending(std::move(witness)));
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetEventFilter(&KeyMending::filter, mending.get());
  return mending;
}

KeyMending::KeyMending(std::unique_ptr<KeyWitness> witness)
    : witness_(std::move(witness)),
      mender_([this](const XKeyPress& press) { return witness_->recall(press, witness_patience); },
              [] {
                SDL_Window* focus = SDL_GetKeyboardFocus();
                return focus != nullptr ? SDL_GetWindowID(focus) : 0;
              }) {}

KeyMending::~KeyMending() {
  SDL_SetEventFilter(nullptr, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

// SDL calls this on the thread that pumps events, for each event before it is queued, and
// queues the event when it returns 1. Events pushed from here come through again.
int KeyMending::filter(void* self, SDL_Event* event) {
  auto& mending = *static_cast<KeyMending*>(self);
  if (mending.pushing_) {
    return 1;
  }
  KeyMender::Step step = mending.mender_.pass(*event);
  mending.pushing_ = true;
  for (SDL_Event& made : step.before) {
    SDL_PushEvent(&made);
  }
  mending.pushing_ = false;
  return step.keep ? 1 : 0;
}

}  // namespace woxel
