// The strip across the top of a window: menus that open on press and pick on
// release, tool buttons, a notice, the close button, the shortcuts of the
// commands it shows, and the "Shortcuts" window listing every shortcut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dockwork/accent.h"
#include "toolkit/input.h"

namespace dockwork::top_bar {

// The bar is generic over the caller's command type `C`: any small copyable
// value with `==`. It only stores, compares and returns commands, never looks
// inside.

// The key of one of the bar's own commands (those of the structs below), and
// the label its menu item and its row of the shortcut list show. The caller
// binds the keys, so one table of its key bindings can feed the bar.
template <class C>
struct Shortcut {
  toolkit::Mods mods;
  toolkit::Key key = toolkit::Key::Unknown;
  C command;
  std::string label;
};

// An extra menu item of the caller.
template <class C>
struct Entry {
  C command;
  std::string label;
  // Shown beside the label, for display only; empty shows nothing.
  std::string shortcut = {};
  // Present for a check item, whose box shows the value. Picking it returns the
  // command; the caller changes its state, and the box follows next frame.
  std::optional<bool> ticked = {};
};

struct ShortcutRow {
  std::string label;
  std::string shortcut;
  friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

// Extra rows of the shortcut list, for the section named `title`.
struct ShortcutGroup {
  std::string title;
  std::vector<ShortcutRow> rows;
};

template <class C>
struct UndoRedo {
  C undo;  // the undo tool button and Ctrl+Z
  C redo;  // the redo tool button and Ctrl+Y
  // Whether the tool buttons are enabled and the shortcuts taken.
  bool can_undo = false;
  bool can_redo = false;
};

template <class C>
struct DocumentCommands {
  C save;     // "Save", the save tool button and Ctrl+S
  C save_as;  // "Save as..." and Ctrl+Shift+S
  std::optional<UndoRedo<C>> undo_redo = {};
};

// Without it the "Tabs and windows" menu is not shown.
template <class C>
struct TabCommands {
  C new_tab;    // "New tab" and Ctrl+T
  C close_tab;  // "Close tab" and Ctrl+W
  C reopen;     // "Reopen closed tab" and Ctrl+Shift+T
  C one_row;    // "Put every tab back in one row"
  std::vector<Entry<C>> tab_entries = {};
};

// Without it the "Search" menu is not shown.
template <class C>
struct SearchCommands {
  C find;          // "Find..." and Ctrl+F
  C find_replace;  // "Find and replace..." and Ctrl+H
};

// Built anew by the caller every frame.
template <class C>
struct TopBar {
  C open;          // "Open...", the open tool button and Ctrl+O
  C reload;        // "Reload" and Ctrl+Shift+O
  C close_window;  // the close button at the right end
  std::optional<DocumentCommands<C>> document_commands = {};
  std::optional<TabCommands<C>> tab_commands = {};
  std::optional<SearchCommands<C>> search_commands = {};
  std::vector<Entry<C>> file_entries = {};
  // Below a separator at the end of the Settings menu.
  std::vector<Entry<C>> settings_entries = {};
  std::vector<ShortcutGroup> shortcut_groups = {};
  // Shown dimmed after the tool buttons.
  std::optional<std::string> notice = {};
  // The keys and labels of the commands above. Shortcuts of commands the bar
  // does not show are ignored; a command without one has no key, and its menu
  // item shows the bar's own label.
  std::vector<Shortcut<C>> shortcuts = {};
  // The command whose shortcut toggles the shortcut list; the bar carries it
  // out itself and never returns it.
  std::optional<C> shortcut_list = {};
};

// The caller's look, changed by the Settings menu.
struct Appearance {
  float vividness = 1;
  accent::Base base = accent::Base::Dark;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Fills the "View" menu, which is shown only when there is one.
using View = std::function<void(const Area& area)>;

// One section of the shortcut list: `rows` show their shortcut dimmed,
// `entries` (the menu's extra items) as it is, also when empty.
struct Section {
  std::string title;
  std::vector<ShortcutRow> rows;
  std::vector<ShortcutRow> entries;
  friend bool operator==(const Section&, const Section&) = default;
};

namespace detail {

// The drawing works on positions in a list of the caller's commands.
using Slot = std::size_t;

template <class C>
class Slots {
 public:
  // One slot per distinct command, so slots compare as their commands do.
  Slot add(const C& command) {
    const auto found = std::find(commands_.begin(), commands_.end(), command);
    if (found != commands_.end()) {
      return static_cast<Slot>(found - commands_.begin());
    }
    commands_.push_back(command);
    return commands_.size() - 1;
  }
  std::vector<Entry<Slot>> add(const std::vector<Entry<C>>& entries) {
    std::vector<Entry<Slot>> slots;
    for (const Entry<C>& entry : entries) {
      slots.push_back(Entry<Slot>{add(entry.command), entry.label, entry.shortcut, entry.ticked});
    }
    return slots;
  }
  std::vector<Shortcut<Slot>> add(const std::vector<Shortcut<C>>& shortcuts) {
    std::vector<Shortcut<Slot>> slots;
    for (const Shortcut<C>& shortcut : shortcuts) {
      slots.push_back(
          Shortcut<Slot>{shortcut.mods, shortcut.key, add(shortcut.command), shortcut.label});
    }
    return slots;
  }
  const C& operator[](Slot slot) const { return commands_[slot]; }

 private:
  std::vector<C> commands_;
};

template <class C>
TopBar<Slot> to_slots(const TopBar<C>& bar, Slots<C>& slots) {
  TopBar<Slot> out{slots.add(bar.open), slots.add(bar.reload), slots.add(bar.close_window)};
  if (const auto& document = bar.document_commands) {
    out.document_commands = DocumentCommands<Slot>{slots.add(document->save),
                                                   slots.add(document->save_as), std::nullopt};
    if (const auto& undo_redo = document->undo_redo) {
      out.document_commands->undo_redo =
          UndoRedo<Slot>{slots.add(undo_redo->undo), slots.add(undo_redo->redo),
                         undo_redo->can_undo, undo_redo->can_redo};
    }
  }
  if (const auto& tabs = bar.tab_commands) {
    out.tab_commands = TabCommands<Slot>{slots.add(tabs->new_tab), slots.add(tabs->close_tab),
                                         slots.add(tabs->reopen), slots.add(tabs->one_row),
                                         slots.add(tabs->tab_entries)};
  }
  if (const auto& search = bar.search_commands) {
    out.search_commands =
        SearchCommands<Slot>{slots.add(search->find), slots.add(search->find_replace)};
  }
  out.file_entries = slots.add(bar.file_entries);
  out.settings_entries = slots.add(bar.settings_entries);
  out.shortcut_groups = bar.shortcut_groups;
  out.notice = bar.notice;
  out.shortcuts = slots.add(bar.shortcuts);
  if (bar.shortcut_list) {
    out.shortcut_list = slots.add(*bar.shortcut_list);
  }
  return out;
}

std::optional<Slot> draw(const TopBar<Slot>& bar, const Area& area, Appearance& appearance,
                         const View& view);
std::vector<Section> sections(const TopBar<Slot>& bar);

}  // namespace detail

// Draws the bar at the cursor of `area`'s window (call it inside that window)
// and the "Shortcuts" window when it is open; returns the one command picked
// in this frame by shortcut, menu, tool button or close button, if any.
// - Shortcuts are taken from the frame's input before anything else draws;
//   one that does not apply (Ctrl+Z while `can_undo` is false) is left for
//   later handlers. A command's shortcut takes its key only with Shift held
//   exactly as named, so Ctrl+S never takes a Ctrl+Shift+S; the shortcut
//   list's looks at Shift only when it names it.
// - When several commands come in one frame the last wins, in the order
//   shortcuts, menus, tool buttons, close button.
// - The Settings menu changes `appearance` and restyles the context at once.
// - The open menu and whether the shortcut list shows are kept per context
//   under identifiers derived from `area`.
template <class C>
std::optional<C> draw(const TopBar<C>& bar, const Area& area, Appearance& appearance,
                      const View& view = {}) {
  detail::Slots<C> slots;
  const auto picked = detail::draw(detail::to_slots(bar, slots), area, appearance, view);
  if (!picked) {
    return std::nullopt;
  }
  return slots[*picked];
}

// The sections of the shortcut list, in order: "File", "Edit", "Tabs and
// windows", "Search" (each when its commands are present), "Settings", then one
// per further title of `shortcut_groups` in order of first appearance. Groups
// of one title are merged in list order after the section's own rows.
template <class C>
std::vector<Section> sections(const TopBar<C>& bar) {
  detail::Slots<C> slots;
  return detail::sections(detail::to_slots(bar, slots));
}

}  // namespace dockwork::top_bar
