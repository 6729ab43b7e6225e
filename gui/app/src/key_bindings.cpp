/*
 * Keeps one fixed table of key chords and derives from it the span that is walked when keys are
 * tested, the printed chord of a command, its menu entry and the rows of a shortcut list. Lookups
 * go from command to binding through find, so a chord changed in the table changes what is pressed
 * and what is shown together.
 */
#include "woxel/key_bindings.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace woxel::key_bindings {

namespace {

using toolkit::Key;
using toolkit::Mods;
using Kind = Command::Kind;

constexpr Mods ctrl{.ctrl = true};
constexpr Mods ctrl_shift{.ctrl = true, .shift = true};
constexpr Mods alt{.alt = true};

// Order counts: find returns the first row for a command, and where a key is bound twice its
// Ctrl+Shift row stands ahead of its Ctrl row, as with PageDown and N. A command without a row
// here has no chord.
constexpr std::array bindings{
    Binding{ctrl_shift, Key::PageDown, Command::of(Kind::MoveTabForward), "Move tab"},
    Binding{ctrl_shift, Key::PageUp, Command::of(Kind::MoveTabBackward), "Move tab"},
    Binding{ctrl, Key::PageDown, Command::of(Kind::NextTab), "Previous / next tab"},
    Binding{ctrl, Key::PageUp, Command::of(Kind::PreviousTab), "Previous / next tab"},
    Binding{ctrl_shift, Key::N, Command::of(Kind::MoveTabToNewWindow), "Move tab to new window"},
    Binding{ctrl, Key::N, Command::of(Kind::NewWindow), "New window"},
    Binding{ctrl_shift, Key::M, Command::of(Kind::MoveTabToOtherWindow),
            "Move tab to other window"},
    Binding{ctrl_shift, Key::D, Command::of(Kind::DuplicateView), "Duplicate view"},
    Binding{alt, Key::Z, Command::of(Kind::ToggleWrap), "Wrap lines"},
};

// Names of the keys that are not a letter, a digit or a function key, in the
// order of toolkit::Key from Up on.
constexpr std::array<const char*, 25> named_keys{
    "Up",    "Down", "Left",      "Right",  "Home",   "End",   "PageUp", "PageDown", "Tab",
    "Enter", "Esc",  "Backspace", "Delete", "Insert", "Space", "-",      "=",        ",",
    ".",     "/",    ";",         "'",      "\\",     "[",     "]"};

// The range tests need toolkit::Key to run letters, digits, function keys, with A at 0: index 2
// gives 'A' + 2, which is "C".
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
  // A key ahead of Up gives a negative difference, which the cast turns into a huge number, so the
  // single bound test below catches both ends and yields "?".
  const auto named = static_cast<std::size_t>(index - static_cast<int>(Key::Up));
  return named < named_keys.size() ? named_keys[named] : "?";
}

}  // namespace

std::span<const Binding> table() { return bindings; }

std::optional<Binding> find(Command command) {
  const auto found = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& binding) {
    return binding.command == command;
  });
  if (found == bindings.end()) {
    return std::nullopt;
  }
  return *found;
}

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

std::string keys_of(Command command) {
  const std::optional<Binding> binding = find(command);
  return binding ? keys_text(binding->mods, binding->key) : std::string();
}

dockwork::top_bar::Entry<Command> entry(Command command) {
  const std::optional<Binding> binding = find(command);
  return {command, binding ? binding->label : "", keys_of(command)};
}

std::vector<dockwork::top_bar::ShortcutRow> rows(std::initializer_list<Command> commands) {
  std::vector<dockwork::top_bar::ShortcutRow> list;
  for (const Command command : commands) {
    const std::optional<Binding> binding = find(command);
    if (!binding) {
      continue;
    }
    const std::string keys = keys_text(binding->mods, binding->key);
    // Just the last row is compared, so commands that share a label must be passed side by side to
    // merge: PreviousTab then NextTab give "Ctrl+PageUp / Ctrl+PageDown".
    if (!list.empty() && list.back().label == binding->label) {
      list.back().shortcut += " / " + keys;
    } else {
      list.push_back({binding->label, keys});
    }
  }
  return list;
}

}  // namespace woxel::key_bindings
