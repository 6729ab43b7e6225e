// Key presses on X key codes SDL knows no position for, put right before they reach the queue:
// the press and its text come from what the key meant when it was pressed.
#pragma once

#include <SDL_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "woxel/key_witness.h"

namespace woxel {

// The keysym a press of a key with `symbols` means with the X modifier `state`.
std::uint32_t keysym_for(const KeySymbols& symbols, unsigned int state);
// SDL's key code for an X keysym: the character it stands for, letters in lower case;
// 0 for a keysym that is no character.
SDL_Keycode sdl_keycode_of(std::uint32_t keysym);
// The UTF-8 text a keysym types: empty for none and for control characters.
std::string text_of(std::uint32_t keysym);
// SDL's modifiers for an X modifier state.
Uint16 sdl_mods_of(unsigned int state);

// For each X key press SDL sends its system event first, then a key press when it knows the
// key's position, then the text it looked up for the key (SDL_TEXTINPUT). A key code SDL knows
// no position for (the spare key codes input tools give a symbol for a moment) gets no key
// press, and its text was looked up late, from whatever the key code means by then: nothing,
// or the next character. The mender follows SDL's events in the order SDL queues them and,
// for such a press, replaces what SDL made with a key press and the text of the symbol the key
// had when it was pressed. Presses of known keys (and so dead keys and input methods) pass
// untouched.
class KeyMender {
 public:
  // What the key of a press meant when it was pressed, when known.
  using Recall = std::function<std::optional<KeySymbols>(const XKeyPress&)>;
  // The SDL id of the window that has the keyboard focus, 0 for none.
  using Focus = std::function<std::uint32_t()>;

  KeyMender(Recall recall, Focus focus);

  // What becomes of `event`, which SDL is about to queue: the events to queue before it, and
  // whether it is queued itself.
  struct Step {
    std::vector<SDL_Event> before;
    bool keep = true;
  };
  Step pass(const SDL_Event& event);

 private:
  std::vector<SDL_Event> made_for(const XKeyPress& press, const char* looked_up) const;
  std::vector<SDL_Event> settle();

  Recall recall_;
  Focus focus_;
  // The X press whose SDL events are going by, until SDL shows whether it knows the key.
  std::optional<XKeyPress> open_;
};

// A mender fed by a witness, between SDL's X11 events and SDL's queue while it lives.
class KeyMending {
 public:
  // Nullptr outside X11 or when no witness can watch the display.
  static std::unique_ptr<KeyMending> start();
  ~KeyMending();
  KeyMending(const KeyMending&) = delete;
  KeyMending& operator=(const KeyMending&) = delete;

 private:
  explicit KeyMending(std::unique_ptr<KeyWitness> witness);
  static int filter(void* self, SDL_Event* event);

  std::unique_ptr<KeyWitness> witness_;
  KeyMender mender_;
  bool pushing_ = false;
};

}  // namespace woxel
