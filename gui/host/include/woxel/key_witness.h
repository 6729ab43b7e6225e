// Follows the X display's key presses in step with the changes of its key map, so the symbol a
// key had at a press is known even when it means something else by the time SDL reads the press.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace woxel {

// A key press as the X server sent it.
struct XKeyPress {
  unsigned int keycode = 0;
  unsigned long time = 0;  // the server's time in milliseconds
  unsigned int state = 0;  // X modifier mask at the press
};

// The symbols a key had at a moment: without and with Shift, as X keysyms (0 for none).
struct KeySymbols {
  std::uint32_t plain = 0;
  std::uint32_t shifted = 0;
  friend bool operator==(const KeySymbols&, const KeySymbols&) = default;
};

// The pair a key's list of keysyms in the core keyboard mapping stands for. A lone symbol
// types itself, and its capital with Shift: the core protocol would make a lone capital
// type its small letter, but a tool that gives a spare key "É" for a moment means "É".
KeySymbols symbols_of(std::uint32_t first, std::uint32_t second);

// Input tools (xdotool, on-screen keyboards) type a character the layout lacks by giving a
// spare key code that character just for the moment of the press. The window's own
// connection looks a key's symbol up only when its event loop reads the press, a frame or
// more later, by which time the spare key means something else or nothing: the character
// is lost or another one typed. Asking the server again as soon as possible only narrows
// that race. The witness instead records, through the server's RECORD extension, every
// change of the core key map together with every key press, in the order the server carried
// them out, and so knows what each key meant at each press, however late it reads them. It
// keeps only the presses of keys a client gave symbols of its own (the spare keys), never
// what is typed on the layout's keys.
class KeyWitness {
 public:
  // Connects to the display named by DISPLAY; nullptr when there is none or the server
  // lacks the RECORD or keyboard extension.
  static std::unique_ptr<KeyWitness> start();
  ~KeyWitness();
  KeyWitness(const KeyWitness&) = delete;
  KeyWitness& operator=(const KeyWitness&) = delete;

  // The symbols `press`'s key had when it was pressed. The witness may not have read the
  // press yet: this waits up to `patience` for it. Nullopt when it never saw the press
  // (events another program sends to the window directly are no key stroke).
  std::optional<KeySymbols> recall(const XKeyPress& press,
                                   std::chrono::milliseconds patience) const;

 private:
  struct State;
  explicit KeyWitness(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace woxel
