// SDL's keys as toolkit keys: by the keycode the keyboard layout gives a key, and by the key's
// position where the layout's symbol is none of ours; and the keys' names as a person reads them.
#include <SDL_keycode.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/input.h"

namespace toolkit {

namespace {

// Matches only single symbols that Key names; anything else, such as an accented or Cyrillic
// letter, gives nullopt so that key_from_sdl can go on to the key's position.
std::optional<Key> key_from_character(SDL_Keycode keycode) {
  // The offset works only while Key lists A to Z in a row: SDLK_c is 2 past SDLK_a, so it becomes
  // Key::A + 2. Num0 to Num9 and F1 to F12 below depend on the same order.
  if (keycode >= SDLK_a && keycode <= SDLK_z) {
    return static_cast<Key>(static_cast<int>(Key::A) + (keycode - SDLK_a));
  }
  if (keycode >= SDLK_0 && keycode <= SDLK_9) {
    return static_cast<Key>(static_cast<int>(Key::Num0) + (keycode - SDLK_0));
  }
  switch (keycode) {
    case SDLK_RETURN:
      return Key::Enter;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_MINUS:
      return Key::Minus;
    case SDLK_EQUALS:
      return Key::Equals;
    case SDLK_COMMA:
      return Key::Comma;
    case SDLK_PERIOD:
      return Key::Period;
    case SDLK_SLASH:
      return Key::Slash;
    case SDLK_SEMICOLON:
      return Key::Semicolon;
    case SDLK_QUOTE:
      return Key::Apostrophe;
    case SDLK_BACKSLASH:
      return Key::Backslash;
    case SDLK_LEFTBRACKET:
      return Key::LeftBracket;
    case SDLK_RIGHTBRACKET:
      return Key::RightBracket;
    case SDLK_BACKQUOTE:
      return Key::Backquote;
    default:
      return std::nullopt;
  }
}

// Keys that are no character: SDL gives them keycodes made from their scancode.
std::optional<Key> key_from_position(SDL_Scancode scancode) {
  // SDL numbers F1 to F12 without a gap, but F13 and later sit elsewhere, so those end as
  // Key::Unknown.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<Key>(static_cast<int>(Key::F1) + (scancode - SDL_SCANCODE_F1));
  }
  switch (scancode) {
    case SDL_SCANCODE_UP:
      return Key::Up;
    case SDL_SCANCODE_DOWN:
      return Key::Down;
    case SDL_SCANCODE_LEFT:
      return Key::Left;
    case SDL_SCANCODE_RIGHT:
      return Key::Right;
    case SDL_SCANCODE_HOME:
      return Key::Home;
    case SDL_SCANCODE_END:
      return Key::End;
    case SDL_SCANCODE_PAGEUP:
      return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::PageDown;
    case SDL_SCANCODE_INSERT:
      return Key::Insert;
    // Both Enter keys become one Key, so a shortcut on Enter answers to either; only the scancode
    // still tells them apart.
    case SDL_SCANCODE_KP_ENTER:
      return Key::Enter;
    default:
      return std::nullopt;
  }
}

}  // namespace

SDL_Keycode us_keycode(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return SDLK_a + (scancode - SDL_SCANCODE_A);
  }
  // Scancodes run 1 to 9 and then 0, unlike characters, so 0 can't join this range and has its own
  // row in the table.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return SDLK_1 + (scancode - SDL_SCANCODE_1);
  }
  static constexpr std::array<std::pair<SDL_Scancode, SDL_Keycode>, 18> symbols{{
      {SDL_SCANCODE_0, SDLK_0},
      {SDL_SCANCODE_RETURN, SDLK_RETURN},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE},
      {SDL_SCANCODE_TAB, SDLK_TAB},
      {SDL_SCANCODE_SPACE, SDLK_SPACE},
      {SDL_SCANCODE_DELETE, SDLK_DELETE},
      {SDL_SCANCODE_MINUS, SDLK_MINUS},
      {SDL_SCANCODE_EQUALS, SDLK_EQUALS},
      {SDL_SCANCODE_COMMA, SDLK_COMMA},
      {SDL_SCANCODE_PERIOD, SDLK_PERIOD},
      {SDL_SCANCODE_SLASH, SDLK_SLASH},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON},
      {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE},
      {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET},
      {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE},
  }};
  for (const auto& [code, symbol] : symbols) {
    if (code == scancode) {
      return symbol;
    }
  }
  // The result carries SDLK_SCANCODE_MASK, which no case in key_from_character matches, so keypad
  // digits, for example, end as Key::Unknown.
  return SDL_SCANCODE_TO_KEYCODE(scancode);
}

// The layout's symbol goes first: on a French AZERTY keyboard the key at the US Q position gives
// SDLK_a and so Key::A, not Key::Q. With SDL_SCANCODE_UNKNOWN only this first step can find a key.
Key key_from_sdl(SDL_Keycode keycode, SDL_Scancode scancode) {
  if ((keycode & SDLK_SCANCODE_MASK) == 0) {
    if (const auto key = key_from_character(keycode)) {
      return *key;
    }
  }
  if (const auto key = key_from_position(scancode)) {
    return *key;
  }
  // Keeps shortcuts working on layouts without Latin letters: a Russian layout gives the C
  // position a Cyrillic symbol, both steps above fail, and us_keycode turns the scancode into
  // SDLK_c, hence Key::C.
  return key_from_character(us_keycode(scancode)).value_or(Key::Unknown);
}

namespace {

// Names of the keys that are not a letter, a digit or a function key, in the
// order of Key from Up on.
constexpr std::array<const char*, 25> named_keys{
    "Up",    "Down", "Left",      "Right",  "Home",   "End",   "PageUp", "PageDown", "Tab",
    "Enter", "Esc",  "Backspace", "Delete", "Insert", "Space", "-",      "=",        ",",
    ".",     "/",    ";",         "'",      "\\",     "[",     "]"};

std::string key_name(Key key) {
  const auto index = static_cast<int>(key);
  if (key <= Key::Z) {
    return std::string(1, static_cast<char>('A' + index));
  }
  if (key <= Key::Num9) {
    return std::string(1, static_cast<char>('0' + index - static_cast<int>(Key::Num0)));
  }
  if (key <= Key::F12) {
    return "F" + std::to_string(index - static_cast<int>(Key::F1) + 1);
  }
  if (key == Key::Backquote) {
    return "`";
  }
  const auto named = static_cast<std::size_t>(index - static_cast<int>(Key::Up));
  return named < named_keys.size() ? named_keys[named] : "?";
}

}  // namespace

std::string keys_text(Mods mods, Key key) {
  std::string text;
  for (const auto& [held, name] :
       {std::pair{mods.ctrl, "Ctrl+"}, std::pair{mods.alt, "Alt+"}, std::pair{mods.shift, "Shift+"},
        std::pair{mods.command, "Super+"}}) {
    if (held) {
      text += name;
    }
  }
  return text + key_name(key);
}

}  // namespace toolkit
