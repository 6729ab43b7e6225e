// Key presses on key codes SDL knows no position for: the mender turns them into a key press and
// the text of the symbol the key had when pressed, and leaves every other press as SDL made it.
#include "woxel/key_mender.h"

// GoogleTest first: Xlib's headers define macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <SDL_syswm.h>
#include <X11/keysym.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace woxel {
namespace {

constexpr std::uint32_t window_id = 7;

// One event of what SDL queues for a stretch of X events, written as a step of a case.
struct Input {
  // The three X kinds become SDL system events, the others the SDL events of the same name. XOther
  // stands for an X event that is no key press.
  enum Kind { XPress, XSentPress, XOther, KeyDown, Text, User } kind;
  unsigned int keycode = 0;  // XPress, XSentPress
  unsigned long time = 0;    // XPress, XSentPress
  unsigned int state = 0;    // XPress, XSentPress
  SDL_Keycode sym = 0;       // KeyDown
  const char* text = "";     // Text
};

// Code and time together are the key under which queued() looks up the witnessed symbols, so a
// case picks its symbol by the time it gives.
Input x_press(unsigned int keycode, unsigned long time, unsigned int state = 0) {
  return Input{Input::XPress, keycode, time, state};
}
Input key_down(SDL_Keycode sym) { return Input{.kind = Input::KeyDown, .sym = sym}; }
Input text(const char* typed) { return Input{.kind = Input::Text, .text = typed}; }

// The SDL events of the inputs; system events point into `messages`.
std::vector<SDL_Event> sdl_events(const std::vector<Input>& inputs,
                                  std::deque<SDL_SysWMmsg>& messages) {
  std::vector<SDL_Event> events;
  for (const Input& input : inputs) {
    SDL_Event event{};
    switch (input.kind) {
      case Input::XPress:
      case Input::XSentPress:
      case Input::XOther: {
        SDL_SysWMmsg& message = messages.emplace_back();
        std::memset(&message, 0, sizeof message);
        message.subsystem = SDL_SYSWM_X11;
        XEvent& x = message.msg.x11.event;
        x.type = input.kind == Input::XOther ? MappingNotify : KeyPress;
        if (input.kind != Input::XOther) {
          x.xkey.keycode = input.keycode;
          x.xkey.time = input.time;
          x.xkey.state = input.state;
          x.xkey.send_event = input.kind == Input::XSentPress;
        }
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &message;
        break;
      }
      case Input::KeyDown:
        event.key.type = SDL_KEYDOWN;
        event.key.windowID = window_id;
        event.key.keysym.scancode = SDL_SCANCODE_A;
        event.key.keysym.sym = input.sym;
        break;
      case Input::Text:
        event.text.type = SDL_TEXTINPUT;
        event.text.windowID = window_id;
        std::strncpy(event.text.text, input.text, sizeof event.text.text - 1);
        break;
      case Input::User:
        event.type = SDL_USEREVENT;
        break;
    }
    events.push_back(event);
  }
  return events;
}

// Turns an event into one comparable line. The key and the modifiers are in hexadecimal: 0xE9
// reads "key e9", left Shift reads "mods 1" and left Ctrl "mods 40".
std::string describe(const SDL_Event& event) {
  char line[128];
  switch (event.type) {
    case SDL_KEYDOWN:
      std::snprintf(line, sizeof line, "key %x%s mods %x in %u", event.key.keysym.sym,
                    event.key.keysym.scancode == SDL_SCANCODE_UNKNOWN ? " (no position)" : "",
                    event.key.keysym.mod, event.key.windowID);
      return line;
    case SDL_TEXTINPUT:
      return std::string("text ") + event.text.text + " in " + std::to_string(event.text.windowID);
    case SDL_SYSWMEVENT:
      return "system event";
    default:
      return "other";
  }
}

// What SDL's queue ends up holding when the events pass the mender, in order.
std::vector<std::string> queued(
    const std::vector<Input>& inputs,
    const std::map<std::pair<unsigned int, unsigned long>, KeySymbols>& witnessed,
    std::uint32_t focus = window_id) {
  KeyMender mender(
      [&](const XKeyPress& press) -> std::optional<KeySymbols> {
        const auto found = witnessed.find({press.keycode, press.time});
        return found != witnessed.end() ? std::optional(found->second) : std::nullopt;
      },
      [focus] { return focus; });
  std::deque<SDL_SysWMmsg> messages;
  std::vector<std::string> queue;
  for (const SDL_Event& event : sdl_events(inputs, messages)) {
    const KeyMender::Step step = mender.pass(event);
    for (const SDL_Event& made : step.before) {
      queue.push_back(describe(made));
    }
    if (step.keep) {
      queue.push_back(describe(event));
    }
  }
  return queue;
}

using Lines = std::vector<std::string>;

// All witnessed presses share code 8 and differ in time and symbol, so a mender that remembered
// one symbol for each code would fail.
TEST(KeyMender, PressesOfSpareKeysBecomeTheirSymbolAtThePress) {
  // Key code 8 is a spare key an input tool gives a symbol for a moment; 38 is a known key.
  const std::map<std::pair<unsigned int, unsigned long>, KeySymbols> witnessed{
      {{8, 100}, {XK_eacute, XK_Eacute}},
      {{8, 110}, {0x10003C3, 0x10003A3}},  // Greek sigma, as a Unicode keysym
      {{8, 120}, {XK_s, XK_S}},
      {{8, 130}, {0x1006F22, 0x1006F22}},  // a CJK ideograph
      {{8, 140}, {XK_Cyrillic_es, XK_Cyrillic_ES}},
      {{8, 150}, {0, 0}},
  };
  const struct Case {
    const char* name;
    std::vector<Input> inputs;
    Lines queue;
  } cases[] = {
      {"a known key passes as SDL made it",
       {x_press(38, 90), key_down(SDLK_a), text("a")},
       {"key 61 mods 0 in 7", "text a in 7"}},
      {"the text SDL looked up late is replaced by the symbol at the press",
       {x_press(8, 100), text("\u03C3")},
       {"key e9 (no position) mods 0 in 7", "text \u00E9 in 7"}},
      {"a spare key SDL found no text for still types, before the next key",
       {x_press(8, 110), x_press(38, 111), key_down(SDLK_a), text("a")},
       {"key 3c3 (no position) mods 0 in 7", "text \u03C3 in 7", "key 61 mods 0 in 7",
        "text a in 7"}},
      {"Shift picks the shifted symbol",
       {x_press(8, 100, ShiftMask), text("x")},
       {"key e9 (no position) mods 1 in 7", "text \u00C9 in 7"}},
      {"with Ctrl held the press is a shortcut and types nothing",
       {x_press(8, 120, ControlMask), {.kind = Input::User}},
       {"key 73 (no position) mods 40 in 7", "other"}},
      {"a CJK ideograph, and a Cyrillic letter by its legacy keysym",
       {x_press(8, 130), x_press(8, 140), {.kind = Input::XOther}},
       {"key 6f22 (no position) mods 0 in 7", "text \u6F22 in 7",
        "key 441 (no position) mods 0 in 7", "text \u0441 in 7"}},
      {"a key that meant nothing makes nothing, and SDL's late text goes",
       {x_press(8, 150), text("\u03C3")},
       {}},
      {"a press the witness never saw keeps SDL's reading",
       {x_press(8, 160), text("q")},
       {"text q in 7"}},
      {"a press another program sent to the window keeps SDL's reading",
       {{.kind = Input::XSentPress, .keycode = 8, .time = 100}, text("q")},
       {"text q in 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(queued(c.inputs, witnessed), c.queue);
  }
}

// Focus 0 means that no window has the keyboard. The press is a witnessed one, so only the missing
// window keeps it from being made, and SDL's text for it is dropped as well.
TEST(KeyMender, NothingIsMadeWithoutAWindowToTypeInto) {
  const std::map<std::pair<unsigned int, unsigned long>, KeySymbols> witnessed{
      {{8, 100}, {XK_eacute, XK_Eacute}}};
  EXPECT_EQ(queued({x_press(8, 100), text("x")}, witnessed, 0), Lines{});
}

// The SDL key is that of the unshifted letter while the text keeps its case: XK_S gives SDLK_s and
// "S". A Unicode keysym is 0x1000000 plus the code point, so 0x1006F22 gives 0x6F22. Return has a
// key but no text, and F5 gives neither here.
TEST(KeyMender, KeysymsTurnIntoSdlKeysAndText) {
  const struct Case {
    std::uint32_t keysym;
    SDL_Keycode sdl;
    const char* text;
  } cases[] = {
      {XK_a, SDLK_a, "a"},
      {XK_S, SDLK_s, "S"},
      {XK_eacute, 0xE9, "\u00E9"},
      {XK_Greek_sigma, 0x3C3, "\u03C3"},
      {0x1006F22, 0x6F22, "\u6F22"},
      {0x101F600, 0x1F600, "\U0001F600"},
      {XK_Return, SDLK_RETURN, ""},
      {XK_BackSpace, SDLK_BACKSPACE, ""},
      {XK_F5, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    EXPECT_EQ(sdl_keycode_of(c.keysym), c.sdl);
    EXPECT_EQ(text_of(c.keysym), c.text);
  }
}

// A second symbol of 0 means that none was given, and the capital of the first is filled in. A
// symbol without a capital, such as 1, repeats itself, while a given second symbol, such as the
// exclamation mark, is kept.
TEST(KeyMender, ALoneSymbolTypesItselfAndItsCapitalOnShift) {
  EXPECT_EQ(symbols_of(XK_eacute, 0), (KeySymbols{XK_eacute, XK_Eacute}));
  EXPECT_EQ(symbols_of(XK_Eacute, 0), (KeySymbols{XK_Eacute, XK_Eacute}));
  EXPECT_EQ(symbols_of(XK_1, 0), (KeySymbols{XK_1, XK_1}));
  EXPECT_EQ(symbols_of(XK_1, XK_exclam), (KeySymbols{XK_1, XK_exclam}));
  EXPECT_EQ(symbols_of(0, 0), (KeySymbols{0, 0}));
}

}  // namespace
}  // namespace woxel
