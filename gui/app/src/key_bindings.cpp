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

constexpr std::array bindings{
    // The top bar's.
    Binding{ctrl_shift, Key::O, Command::of(Kind::Reload), "Reload", true},
    Binding{ctrl, Key::O, Command::of(Kind::Open), "Open...", true},
    Binding{ctrl_shift, Key::S, Command::of(Kind::SaveAs), "Save as...", true},
    Binding{ctrl, Key::S, Command::of(Kind::Save), "Save", true},
    Binding{ctrl, Key::Z, Command::of(Kind::Undo), "Undo", true},
    Binding{ctrl, Key::Y, Command::of(Kind::Redo), "Redo", true},
    Binding{ctrl_shift, Key::T, Command::of(Kind::ReopenClosedTab), "Reopen closed tab", true},
    Binding{ctrl, Key::T, Command::of(Kind::NewTab), "New tab", true},
    Binding{ctrl, Key::W, Command::of(Kind::CloseTab), "Close tab", true},
    Binding{ctrl, Key::F, Command::of(Kind::Find), "Find...", true},
    Binding{ctrl, Key::H, Command::of(Kind::FindReplace), "Find and replace...", true},
    Binding{alt, Key::H, Command::of(Kind::ShortcutList), "Shortcuts", true},
    // The workspace's.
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

std::string keys_of(Command command) {
  const std::optional<Binding> binding = find(command);
  return binding ? keys_text(binding->mods, binding->key) : std::string();
}

dockwork::top_bar::Entry<Command> entry(Command command) {
  const std::optional<Binding> binding = find(command);
  return {command, binding ? binding->label : "", keys_of(command)};
}

std::vector<dockwork::top_bar::Shortcut<Command>> top_bar_shortcuts(
    std::span<const Binding> bindings) {
  std::vector<dockwork::top_bar::Shortcut<Command>> shortcuts;
  for (const Binding& binding : bindings) {
    if (binding.top_bar) {
      shortcuts.push_back({binding.mods, binding.key, binding.command, binding.label});
    }
  }
  return shortcuts;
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
