// The window's own key bindings in one table: the workspace and the top bar take
// their shortcuts from it, and the menus and the shortcut list show its keys and labels.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dockwork/top_bar.h"
#include "toolkit/input.h"
#include "woxel/command.h"

namespace woxel::key_bindings {

struct Binding {
  toolkit::Mods mods;
  toolkit::Key key = toolkit::Key::Unknown;
  Command command;
  // What the menus and the shortcut list call the command; bindings that share
  // a label make one row of the list.
  const char* label = "";
  // Taken by the top bar, which knows when its command applies (Ctrl+Z only
  // while there is something to undo); the workspace leaves these alone.
  bool top_bar = false;
};

// Every binding of the window, in the order the workspace tests its own.
// - A pattern with Ctrl alone also matches its key with Shift held (see
//   toolkit::matches), so a binding never comes after one that would take its
//   presses: the Shift forms come first.
// - The editor's keys are not in it.
std::span<const Binding> table();

// The binding of `command`; nullopt when the command has no key.
std::optional<Binding> find(Command command);

// The keys as a person reads them: "Ctrl+Shift+D", "Alt+Z", "Ctrl+PageUp".
using toolkit::keys_text;

// The keys of `command`'s binding; empty when it has none.
std::string keys_of(Command command);

// A menu item for `command`, labelled and with the keys of its binding.
dockwork::top_bar::Entry<Command> entry(Command command);

// The top bar's shortcuts: the bindings of `bindings` that it takes.
std::vector<dockwork::top_bar::Shortcut<Command>> top_bar_shortcuts(
    std::span<const Binding> bindings = table());

// Rows of the shortcut list for `commands`, in the order given: one row per run
// of commands whose bindings share a label, their keys joined with " / ".
// Commands without a binding are left out.
std::vector<dockwork::top_bar::ShortcutRow> rows(std::initializer_list<Command> commands);

}  // namespace woxel::key_bindings
