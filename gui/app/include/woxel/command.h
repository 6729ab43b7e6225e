// The application's command set: what the top bar, its menus and shortcuts
// hand to the workspace to execute.
#pragma once

namespace woxel {

struct Command {
  // In this order; `TabWidth` carries the width in `width`.
  enum class Kind {
    NewTab,
    ReopenClosedTab,
    NewWindow,
    Open,
    Save,
    SaveAs,
    Reload,
    CloseTab,
    CloseWindow,
    DuplicateView,
    Find,
    FindReplace,
    Undo,
    Redo,
    MoveTabToNewWindow,
    MoveTabToOtherWindow,
    UniteRows,
    ToggleWrap,
    TabWidth,
    // Tab stepping and moving, which have keys but no menu item.
    NextTab,
    PreviousTab,
    MoveTabForward,
    MoveTabBackward,
    // The shortcut list's key, which the top bar carries out itself.
    ShortcutList,
  };

  Kind kind = Kind::NewTab;
  // The tab width of a `TabWidth` command; 0 for every other command.
  int width = 0;

  static constexpr Command of(Kind kind) { return Command{kind, 0}; }
  static constexpr Command tab_width(int columns) { return Command{Kind::TabWidth, columns}; }

  friend constexpr bool operator==(const Command&, const Command&) = default;
};

static_assert(static_cast<int>(Command::Kind::TabWidth) == 18);

}  // namespace woxel
