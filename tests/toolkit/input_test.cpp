// The frame input: SDL events handed out frame by frame without loss, with the
// modifiers of each event, and key presses that handlers take away from
// everything drawn after them, ImGui's widgets included.
#include "toolkit/input.h"

#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support/headless.h"

namespace toolkit {
namespace {

using test_support::Headless;

SDL_Event key_event(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod = 0,
                    bool repeat = false) {
  // Zeroing the event gives the fields not set below a defined value.
  SDL_Event event{};
  event.key.type = type;
  // SDL repeats the direction of the key in the state field, so it is derived from the type to
  // keep the two in agreement.
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event text_event(Uint32 type, const char* text, int start = 0, int length = 0) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_TEXTINPUT) {
    // Copies at most one byte less than the buffer holds. The zeroed last byte then ends the
    // string, and longer text is cut off.
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
  } else {
    std::strncpy(event.edit.text, text, sizeof event.edit.text - 1);
    // Only composition events have a cursor and a selection length; for typed text both arguments
    // are ignored.
    event.edit.start = start;
    event.edit.length = length;
  }
  return event;
}

// A key typed the way SDL reports it: press, the text it types (if any), release.
void tap(Headless& gui, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod,
         const char* text = nullptr) {
  gui.push(key_event(SDL_KEYDOWN, scancode, keycode, mod));
  // Keys such as Return and Tab bring no text event, so they pass null. Text goes between press
  // and release, where it can be matched to its press.
  if (text != nullptr) {
    gui.push(text_event(SDL_TEXTINPUT, text));
  }
  gui.push(key_event(SDL_KEYUP, scancode, keycode, mod));
}

// Writes a press as text that can be compared, with the modifiers always in the order Ctrl, Alt,
// Shift, Command and the key as its number. A held key adds " (repeat)".
std::string describe(const KeyPress& press) {
  std::string text;
  text += press.mods.ctrl ? "Ctrl+" : "";
  text += press.mods.alt ? "Alt+" : "";
  text += press.mods.shift ? "Shift+" : "";
  text += press.mods.command ? "Command+" : "";
  return text + std::to_string(static_cast<int>(press.key)) + (press.repeat ? " (repeat)" : "");
}

// A window at a fixed place with a multi-line field.
struct Field {
  std::string text;
  // Holds zeros until the first draw and is refreshed by each one after it.
  test_support::Rect rect{};

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Panel");
    // The flag lets Tab type a tab character. Without it ImGui would use Tab to move the focus,
    // and the Tab case below could not tell a consumed press from one left alone.
    ImGui::InputTextMultiline("##field", &text, ImVec2(300, 200),
                              ImGuiInputTextFlags_AllowTabInput);
    rect = test_support::last_item_rect();
    ImGui::End();
  }

  // Draws once and clicks into the field so it has keyboard focus.
  void focus(Headless& gui) {
    // The field must be drawn once before its centre is known. Settling after the click uses up
    // the queued pointer events, so a test's own input starts with an empty queue.
    gui.frame([this] { draw(); });
    gui.click(rect.center());
    gui.settle([this] { draw(); });
  }
};

TEST(Input, PressAndReleaseInOneBurstAreBothSeen) {
  Headless gui;
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN));
  struct Seen {
    std::size_t presses;
    bool imgui_pressed, imgui_released;
  };
  std::vector<Seen> seen;
  // ImGui compares key states between frames. If press and release were both applied before one
  // frame, the key would be up on both sides of it and the press would be lost, so the release has
  // to wait for the second frame.
  gui.settle([&] {
    seen.push_back({key_presses().size(), ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false),
                    ImGui::IsKeyReleased(SDL_SCANCODE_RETURN)});
  });
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].presses, 1U);
  EXPECT_TRUE(seen[0].imgui_pressed);
  EXPECT_FALSE(seen[0].imgui_released);
  EXPECT_EQ(seen[1].presses, 0U);
  EXPECT_FALSE(seen[1].imgui_pressed);
  EXPECT_TRUE(seen[1].imgui_released);
}

TEST(Input, TenReturnsQueuedAtOnceAllArrive) {
  Headless gui;
  Field field;
  field.focus(gui);
  // All thirty events, a press and a release for each Return and nothing for its text, are queued
  // before any frame runs...
  for (int i = 0; i < 10; ++i) {
    tap(gui, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE);
  }
  int listed = 0;
  int imgui_pressed = 0;
  const int frames = gui.settle([&] {
    for (const KeyPress& press : key_presses()) {
      listed += press.key == Key::Enter ? 1 : 0;
    }
    // Counts what ImGui sees beside what the press list holds, since the field works from ImGui's
    // state and handlers from the list.
    imgui_pressed += ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false) ? 1 : 0;
    field.draw();
  });
  EXPECT_EQ(listed, 10);
  EXPECT_EQ(imgui_pressed, 10);
  EXPECT_EQ(field.text, std::string(10, '\n'));
  // Each press ends its frame, and its release waits for the next.
  EXPECT_EQ(frames, 20);
}

TEST(Input, TypedKeysShareAFrameAndKeepTheirOwnModifiers) {
  Headless gui;
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_NONE));
  gui.push(text_event(SDL_TEXTINPUT, "a"));
  // The Shift and Ctrl presses change the modifiers of what follows but are not listed as presses
  // themselves.
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT));
  gui.push(text_event(SDL_TEXTINPUT, "B"));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LSHIFT | KMOD_LCTRL));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_S, SDLK_s, KMOD_LSHIFT | KMOD_LCTRL));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3, KMOD_LSHIFT | KMOD_LCTRL));
  std::vector<std::vector<std::string>> presses;
  std::vector<std::string> typed;
  std::vector<Mods> mods;
  std::vector<bool> imgui_shift;
  gui.settle([&] {
    // Adds one list per frame, even an empty one, so that the index in each vector is the number
    // of the frame.
    presses.emplace_back();
    for (const KeyPress& press : key_presses()) {
      presses.back().push_back(describe(press));
    }
    typed.push_back(typed_text());
    mods.push_back(current_mods());
    imgui_shift.push_back(ImGui::GetIO().KeyShift);
  });
  // Gives the same number that describe writes for a key, so that the expected strings can be
  // built from it.
  const auto name = [](Key key) { return std::to_string(static_cast<int>(key)); };
  // The shortcut waits for a frame after the text typed before it.
  ASSERT_EQ(presses.size(), 3U);
  // The A was pressed before Shift went down and the B after, and each press keeps the modifiers
  // of its own event although they share a frame.
  EXPECT_EQ(presses[0], (std::vector<std::string>{name(Key::A), "Shift+" + name(Key::B)}));
  EXPECT_EQ(presses[1], (std::vector<std::string>{"Ctrl+Shift+" + name(Key::S)}));
  // F3 follows S without any text between them and still gets a frame of its own.
  EXPECT_EQ(presses[2], (std::vector<std::string>{"Ctrl+Shift+" + name(Key::F3)}));
  EXPECT_EQ(typed, (std::vector<std::string>{"aB", "", ""}));
  // The frame's modifiers are those after its last event, so they include Shift although the A was
  // typed without it. Ctrl is not among them yet, as its press waits for the next frame.
  EXPECT_EQ(mods[0], (Mods{.shift = true}));
  EXPECT_EQ(mods[1], (Mods{.ctrl = true, .shift = true}));
  EXPECT_TRUE(imgui_shift[0]);
}

TEST(Input, ConsumedPressIsHiddenFromLaterImGuiWidgets) {
  struct Case {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    Uint16 mod;
    const char* text;
    Mods binding;
    Key key;
    const char* typed_when_left;
  };
  const Case cases[] = {
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, nullptr, {}, Key::Tab, "\t"},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, nullptr, {}, Key::Enter, "\n"},
      {"Alt+H and its h", SDL_SCANCODE_H, SDLK_h, KMOD_LALT, "h", {.alt = true}, Key::H, "h"},
      {"Space and its blank", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, " ", {}, Key::Space, " "},
  };
  for (const Case& c : cases) {
    // Each key is tried twice. The run that leaves the press alone proves that it would have
    // reached the field, which gives the empty field of the other run its meaning.
    for (const bool consume : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (consume ? ", consumed" : ", left"));
      Headless gui;
      Field field;
      field.focus(gui);
      tap(gui, c.scancode, c.keycode, c.mod, c.text);
      bool taken = false;
      bool imgui_saw_press = false;
      gui.settle([&] {
        if (consume) {
          // The call stands left of the || so that it runs in each frame; the other way round, it
          // would be skipped once a press had been taken.
          taken = consume_key(c.binding, c.key) || taken;
        }
        imgui_saw_press = ImGui::IsKeyPressed(c.scancode) || imgui_saw_press;
        // The field is drawn after the handler, because consuming hides a press only from what
        // runs later in the frame.
        field.draw();
      });
      EXPECT_EQ(taken, consume);
      EXPECT_EQ(imgui_saw_press, !consume);
      // Taking a press also takes the text it typed. Otherwise Alt+H would run its shortcut and
      // still leave an h in the field.
      EXPECT_EQ(field.text, consume ? "" : c.typed_when_left);
    }
  }
}

TEST(Input, ConsumingAPressLeavesTheRestOfTheFrame) {
  Headless gui;
  Field field;
  field.focus(gui);
  tap(gui, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a");
  // Rolled over: b goes down before a comes up, so both are in one frame.
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a));
  gui.push(text_event(SDL_TEXTINPUT, "a"));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b));
  gui.push(text_event(SDL_TEXTINPUT, "b"));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_B, SDLK_b));
  std::vector<std::string> typed_after;
  gui.settle([&] {
    if (consume_key({}, Key::A)) {
      // Read right after consuming, so this is what remains for the field in the same frame.
      typed_after.push_back(typed_text());
    }
    field.draw();
  });
  // In the first frame the a is the only text, so nothing is left. In the rolled-over frame both
  // letters were typed, and taking the a must leave the b.
  EXPECT_EQ(typed_after, (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(field.text, "b");
}

TEST(Input, MatchingRules) {
  struct Case {
    const char* name;
    Mods held;
    Key pressed;
    Mods binding;
    Key key;
    // The general test overlooks an extra Shift but insists on one that the binding names:
    // Ctrl+Shift+S matches a binding of Ctrl+S, while Ctrl+S does not match Ctrl+Shift+S. The
    // exact test needs Shift to agree both ways.
    bool general;
    bool exact_shift;
  };
  const Mods none{};
  const Mods ctrl{.ctrl = true};
  const Mods ctrl_shift{.ctrl = true, .shift = true};
  const Mods shift{.shift = true};
  const Mods alt{.alt = true};
  // Extra modifiers other than Shift are not all treated alike. An extra Ctrl spoils Alt+Up and an
  // extra Command spoils a plain S, but an extra Alt still lets Ctrl+Shift+Down match, even in the
  // exact test.
  const Case cases[] = {
      {"Ctrl+S for Ctrl+S", ctrl, Key::S, ctrl, Key::S, true, true},
      {"Ctrl+Shift+S for Ctrl+S", ctrl_shift, Key::S, ctrl, Key::S, true, false},
      {"Ctrl+Shift+S for Ctrl+Shift+S", ctrl_shift, Key::S, ctrl_shift, Key::S, true, true},
      {"Ctrl+S for Ctrl+Shift+S", ctrl, Key::S, ctrl_shift, Key::S, false, false},
      {"S for Ctrl+S", none, Key::S, ctrl, Key::S, false, false},
      {"Ctrl+S for S", ctrl, Key::S, none, Key::S, false, false},
      {"Ctrl+T for Ctrl+S", ctrl, Key::T, ctrl, Key::S, false, false},
      {"Shift+Tab for Tab", shift, Key::Tab, none, Key::Tab, true, false},
      {"Ctrl+Tab for Tab", ctrl, Key::Tab, none, Key::Tab, false, false},
      {"Alt+Shift+Up for Alt+Up", {.shift = true, .alt = true}, Key::Up, alt, Key::Up, true, false},
      {"Up for Alt+Up", none, Key::Up, alt, Key::Up, false, false},
      {"Ctrl+Alt+Up for Alt+Up", {.ctrl = true, .alt = true}, Key::Up, alt, Key::Up, false, false},
      {"Ctrl+Alt+Shift+Down for Ctrl+Shift+Down",
       {.ctrl = true, .shift = true, .alt = true},
       Key::Down,
       ctrl_shift,
       Key::Down,
       true,
       true},
      {"Alt+H for Alt+H", alt, Key::H, alt, Key::H, true, true},
      {"Super+S for S", {.command = true}, Key::S, none, Key::S, false, false},
      {"Super+S for Super+S", {.command = true}, Key::S, {.command = true}, Key::S, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The press is built by hand, so the rules are tested without a queue, a frame or a context.
    const KeyPress press{c.pressed, c.held, SDL_SCANCODE_UNKNOWN, false};
    EXPECT_EQ(matches(press, c.binding, c.key), c.general);
    EXPECT_EQ(matches_exact_shift(press, c.binding, c.key), c.exact_shift);
  }
}

// The top bar tests Ctrl+S before Ctrl+Shift+S; only the exact test keeps the
// first from taking the second's press.
TEST(Input, ExactShiftTellsCtrlSFromCtrlShiftS) {
  struct Case {
    const char* name;
    Uint16 mod;
    std::vector<std::string> exact, general;
  };
  const Case cases[] = {
      {"Ctrl+S", KMOD_LCTRL, {"save"}, {"save"}},
      {"Ctrl+Shift+S", KMOD_LCTRL | KMOD_LSHIFT, {"save as"}, {"save"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless gui;
    tap(gui, SDL_SCANCODE_S, SDLK_s, c.mod);
    std::vector<std::string> exact;
    std::vector<std::string> general;
    gui.settle([&] {
      // Asked first, as the shorter binding. With Ctrl+Shift+S held it must refuse the press, so
      // that the call below still finds it.
      if (consume_key_exact({.ctrl = true}, Key::S)) {
        exact.emplace_back("save");
      }
      if (consume_key_exact({.ctrl = true, .shift = true}, Key::S)) {
        exact.emplace_back("save as");
      }
    });
    // Consuming uses a press up, so the general test needs a fresh harness fed with the same
    // input.
    Headless again;
    tap(again, SDL_SCANCODE_S, SDLK_s, c.mod);
    again.settle([&] {
      if (consume_key({.ctrl = true}, Key::S)) {
        general.emplace_back("save");
      }
      // For Ctrl+Shift+S this finds nothing: the general test above overlooked the Shift and has
      // already taken the press, which is why "save" is expected in both cases.
      if (consume_key({.ctrl = true, .shift = true}, Key::S)) {
        general.emplace_back("save as");
      }
    });
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(general, c.general);
  }
}

TEST(Input, KeyPressedDoesNotConsume) {
  Headless gui;
  tap(gui, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LCTRL);
  std::vector<bool> seen;
  // All the questions are asked in one frame, so each answer depends on what the calls before it
  // did to the same press.
  gui.frame([&] {
    seen.push_back(key_pressed({}, Key::Escape));
    seen.push_back(key_pressed_with_any_mods(Key::Escape));
    seen.push_back(key_pressed({.ctrl = true}, Key::Escape));
    seen.push_back(key_pressed({.ctrl = true}, Key::Escape));
    seen.push_back(ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE));
    seen.push_back(consume_key({.ctrl = true}, Key::Escape));
    seen.push_back(key_pressed({.ctrl = true}, Key::Escape));
    seen.push_back(key_pressed_with_any_mods(Key::Escape));
    seen.push_back(consume_key({.ctrl = true}, Key::Escape));
  });
  // The first is false because Ctrl is held and the binding has none. The next four see the press
  // without using it up, the sixth consumes it, and the last three find nothing, even when the
  // modifiers are ignored.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, true, true, true, false, false, false}));
}

TEST(Input, KeysFollowTheLayout) {
  struct Case {
    const char* name;
    SDL_Keycode keycode;
    SDL_Scancode scancode;
    Key key;
  };
  // The symbol decides when it names a known key, so a z counts as Z wherever it sits. Otherwise
  // the position does: 0x044B is no key of the list, so scancode S gives Key::S, and & on the 1
  // key gives Num1. A key known by neither is Unknown.
  const Case cases[] = {
      {"US z", SDLK_z, SDL_SCANCODE_Z, Key::Z},
      {"German z on the US y key", SDLK_z, SDL_SCANCODE_Y, Key::Z},
      {"French a on the US q key", SDLK_a, SDL_SCANCODE_Q, Key::A},
      {"Cyrillic letter on the US s key", 0x044B, SDL_SCANCODE_S, Key::S},
      {"French & on the US 1 key", SDLK_AMPERSAND, SDL_SCANCODE_1, Key::Num1},
      {"digit", SDLK_7, SDL_SCANCODE_7, Key::Num7},
      {"F12", SDLK_F12, SDL_SCANCODE_F12, Key::F12},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Key::Enter},
      {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, Key::Enter},
      {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, Key::Delete},
      {"Page Down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, Key::PageDown},
      {"slash", SDLK_SLASH, SDL_SCANCODE_SLASH, Key::Slash},
      {"grave", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, Key::Backquote},
      {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, Key::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_from_sdl(c.keycode, c.scancode), c.key);
  }
}

// Input tools type a character the layout lacks on a key code with no known position, which
// SDL reports with no scancode: such a press still counts, by its symbol, and owns its text.
TEST(Input, PressesAtNoKnownPositionCountByTheirSymbol) {
  Headless gui;
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN, SDLK_s, KMOD_LCTRL));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_UNKNOWN, SDLK_s, KMOD_LCTRL));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE));
  // The sigma is never released, and the next key also has no scancode. The two must still count
  // as separate presses, each with its own text.
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN, 0x03C3, KMOD_NONE));
  gui.push(text_event(SDL_TEXTINPUT, "\u03C3"));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN, 0x00E9, KMOD_NONE));
  gui.push(text_event(SDL_TEXTINPUT, "\u00E9"));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_UNKNOWN, 0x00E9, KMOD_NONE));
  tap(gui, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a");
  bool saved = false;
  bool sigma_taken = false;
  std::string typed;
  gui.settle([&] {
    saved = consume_key(Mods{.ctrl = true}, Key::S) || saved;
    // Taking the press of the sigma takes its text with it.
    for (const FrameEvent& event : frame_events()) {
      const auto* typed_now = std::get_if<TextInput>(&event.event);
      // A text event may name the press that typed it. Only the sigma's press is wanted, and once
      // it has been taken the search stops.
      if (!sigma_taken && typed_now != nullptr && typed_now->text == "\u03C3" &&
          typed_now->press.has_value()) {
        sigma_taken = consume_event(*typed_now->press);
      }
    }
    // Collected after the sigma was taken, so its text is already gone from what the frame reports
    // as typed.
    typed += typed_text();
  });
  EXPECT_TRUE(saved);
  EXPECT_TRUE(sigma_taken);
  // The other key without a position keeps its text, and so does the ordinary key after it.
  EXPECT_EQ(typed, "\u00E9a");
}

// Shortcut handlers run before the field takes the frame's text: a shortcut pressed right after
// typing, before the typed key's release, must still find the text in the field.
TEST(Input, AShortcutActsAfterTheTextTypedBeforeIt) {
  struct Case {
    const char* name;
    SDL_Scancode scancode;  // of the typed key and of the S of Ctrl+S
  };
  const Case cases[] = {{"known keys", SDL_SCANCODE_S},
                        {"keys at no known position", SDL_SCANCODE_UNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless gui;
    Field field;
    field.focus(gui);
    gui.push(key_event(SDL_KEYDOWN, c.scancode, SDLK_s));
    gui.push(text_event(SDL_TEXTINPUT, "s"));
    gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
    // The typed key is never released. With a known position S is therefore still down, and the
    // shortcut is Ctrl+F5; without a position S itself is pressed a second time.
    gui.push(key_event(SDL_KEYDOWN,
                       c.scancode == SDL_SCANCODE_UNKNOWN ? c.scancode : SDL_SCANCODE_F5,
                       c.scancode == SDL_SCANCODE_UNKNOWN ? SDLK_s : SDLK_F5, KMOD_LCTRL));
    std::vector<std::string> saved;
    gui.settle([&] {
      if (consume_key(Mods{.ctrl = true}, Key::S) || consume_key(Mods{.ctrl = true}, Key::F5)) {
        // Stores what a save would write at this moment. If the shortcut shared a frame with the
        // typed s, the field would not have taken the text yet and this would be empty.
        saved.push_back(field.text);
      }
      field.draw();
    });
    // Exactly one entry is expected, so the shortcut must also fire only once.
    EXPECT_EQ(saved, std::vector<std::string>{"s"});
  }
}

TEST(Input, PointerEventsComeInOrderOnePerButtonChange) {
  Headless gui;
  gui.move_pointer(ImVec2(10, 20));
  gui.pointer_down(test_support::Button::Left, {.shift = true});
  gui.pointer_up(test_support::Button::Left, {.shift = true});
  gui.move_pointer(ImVec2(50, 60));
  gui.wheel(-1);
  gui.wheel(-2);
  std::vector<std::string> frames;
  gui.settle([&] {
    std::string seen;
    // Events are written down in list order, followed by what ImGui reports for the same frame, so
    // one string shows both views.
    for (const FrameEvent& event : frame_events()) {
      if (const auto* move = std::get_if<PointerMove>(&event.event)) {
        seen += "move " + std::to_string(static_cast<int>(move->position.x)) + "," +
                std::to_string(static_cast<int>(move->position.y)) + "; ";
      } else if (const auto* button = std::get_if<PointerButton>(&event.event)) {
        seen += std::string(button->down ? "press " : "release ") + std::to_string(button->button) +
                (button->mods.shift ? " shift" : "") + "; ";
      } else if (const auto* wheel = std::get_if<Wheel>(&event.event)) {
        seen += "wheel " + std::to_string(static_cast<int>(wheel->delta.y)) + "; ";
      }
    }
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      seen += "imgui click at " + std::to_string(static_cast<int>(ImGui::GetIO().MousePos.x));
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
      seen += "imgui release";
    }
    if (ImGui::GetIO().MouseWheel != 0) {
      seen += "imgui wheel " + std::to_string(static_cast<int>(ImGui::GetIO().MouseWheel));
    }
    frames.push_back(seen);
  });
  // A button change ends its frame, so the click is seen at the position moved to just before it.
  // Wheel steps may share a frame: they stay separate events, while ImGui gets their sum, -1 + -2
  // = -3.
  EXPECT_EQ(frames, (std::vector<std::string>{
                        "move 10,20; press 0 shift; imgui click at 10",
                        "release 0 shift; imgui release",
                        "move 50,60; wheel -1; wheel -2; imgui wheel -3",
                    }));
}

TEST(Input, CompositionIsListedButNotTyped) {
  Headless gui;
  // The text is two characters long and the cursor stands at 2, after both of them.
  gui.push(text_event(SDL_TEXTEDITING, "\u306B\u307B", 2, 0));
  std::vector<std::string> composing;
  std::vector<std::string> typed;
  const auto draw = [&] {
    for (const FrameEvent& event : frame_events()) {
      if (const auto* editing = std::get_if<TextEditing>(&event.event)) {
        composing.push_back(editing->text + "@" + std::to_string(editing->start));
      }
    }
    typed.push_back(typed_text());
  };
  // Runs one frame for each stage, so the unfinished text is seen on its own before the final text
  // is queued.
  gui.frame(draw);
  // The composition is cleared by an empty editing event before the finished text arrives as
  // ordinary input. The empty event is listed too, which gives the "@0" below, so a field knows to
  // remove its preview.
  gui.push(text_event(SDL_TEXTEDITING, "", 0, 0));
  gui.push(text_event(SDL_TEXTINPUT, "\u65E5\u672C"));
  gui.frame(draw);
  EXPECT_EQ(composing, (std::vector<std::string>{"\u306B\u307B@2", "@0"}));
  // The first frame has typed nothing: text still being composed must not be inserted, or it would
  // appear again when it is committed.
  EXPECT_EQ(typed, (std::vector<std::string>{"", "\u65E5\u672C"}));
}

TEST(Input, RepeatsArePressesOfTheirOwn) {
  Headless gui;
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, true));
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, true));
  gui.push(key_event(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  std::vector<std::string> presses;
  gui.settle([&] {
    // Collects the presses of all frames in one list, so the test fixes their order and number but
    // not how they are spread over frames.
    for (const KeyPress& press : key_presses()) {
      presses.push_back(describe(press));
    }
  });
  const std::string backspace = std::to_string(static_cast<int>(Key::Backspace));
  EXPECT_EQ(presses, (std::vector<std::string>{backspace, backspace + " (repeat)",
                                               backspace + " (repeat)"}));
}

TEST(Input, LosingFocusLetsGoOfTheModifiers) {
  Headless gui;
  gui.push(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
  Mods before;
  gui.frame([&] { before = current_mods(); });
  // The release of Ctrl is never queued, as happens when another window gets it. The loss of focus
  // alone has to clear the modifier, or every later key would act as a shortcut.
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  gui.push(lost);
  // Starts with the opposite of what is expected, so the checks fail if the frame never fills
  // these in.
  Mods after{.ctrl = true};
  bool imgui_ctrl = true;
  gui.frame([&] {
    after = current_mods();
    imgui_ctrl = ImGui::GetIO().KeyCtrl;
  });
  EXPECT_TRUE(before.ctrl);
  EXPECT_TRUE(after.none());
  EXPECT_FALSE(imgui_ctrl);
}

TEST(Input, EachContextHasItsOwnFrameInput) {
  Headless first;
  Headless second;
  tap(first, SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL);
  tap(second, SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL);
  bool first_took = false;
  bool second_saw = false;
  bool first_saw_again = true;
  // Consuming in one context must leave the equal press in the other, which is asked only
  // afterwards.
  first.frame([&] { first_took = consume_key({.ctrl = true}, Key::S); });
  second.frame([&] { second_saw = key_pressed({.ctrl = true}, Key::S); });
  // A press lasts for one frame, so the first context must not report it again. The flag starts as
  // true so that the check depends on this call.
  first.frame([&] { first_saw_again = key_pressed({.ctrl = true}, Key::S); });
  EXPECT_TRUE(first_took);
  EXPECT_TRUE(second_saw);
  EXPECT_FALSE(first_saw_again);
  // A context whose frames get no input from a queue has none.
  toolkit::Context bare;
  bare.make_current();
  // NewFrame needs a display size and a built font atlas. Asking for the texture data builds the
  // atlas; the pixels themselves are not used.
  ImGui::GetIO().DisplaySize = ImVec2(100, 100);
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  ImGui::NewFrame();
  EXPECT_TRUE(frame_events().empty());
  // With no presses listed, consuming must report false and not fail.
  EXPECT_FALSE(consume_key({.ctrl = true}, Key::S));
  ImGui::EndFrame();
}

TEST(Input, KeysReadAsWritten) {
  struct Case {
    Mods mods;
    Key key;
    const char* text;
  };
  const Case cases[] = {
      {Mods{.ctrl = true, .shift = true}, Key::D, "Ctrl+Shift+D"},
      {Mods{.alt = true}, Key::Z, "Alt+Z"},
      {Mods{.ctrl = true}, Key::PageUp, "Ctrl+PageUp"},
      {Mods{.ctrl = true, .shift = true}, Key::PageDown, "Ctrl+Shift+PageDown"},
      {Mods{.ctrl = true, .shift = true, .alt = true, .command = true}, Key::Up,
       "Ctrl+Alt+Shift+Super+Up"},
      {Mods{.ctrl = true}, Key::Num0, "Ctrl+0"},
      {Mods{.ctrl = true}, Key::Num9, "Ctrl+9"},
      {Mods{}, Key::F1, "F1"},
      {Mods{}, Key::F12, "F12"},
      {Mods{.ctrl = true}, Key::A, "Ctrl+A"},
      {Mods{}, Key::Escape, "Esc"},
      {Mods{.ctrl = true}, Key::Tab, "Ctrl+Tab"},
      {Mods{.ctrl = true}, Key::RightBracket, "Ctrl+]"},
      {Mods{.ctrl = true}, Key::Backquote, "Ctrl+`"},
      {Mods{}, Key::Unknown, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_text(c.mods, c.key), c.text);
  }
}

}  // namespace
}  // namespace toolkit
