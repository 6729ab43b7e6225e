// The tabs of one window: its document views in rows of tabs, the commands and
// shortcuts that act on them, and the requests it leaves for the window level.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dockwork/dock.h"
#include "dockwork/top_bar.h"
#include "oxel_core/files.h"
#include "oxel_core/options.h"
#include "woxel/command.h"
#include "woxel/document.h"

namespace woxel {

// A fresh pane id, unique across the windows of the process (the process-wide
// counter NEXT_ID: starts at 0, the value before the increment is the id).
PaneId next_pane_id();

// The file name of the view's path (U+FFFD for bytes that are not UTF-8), or
// "Untitled" without a path or without a file name in it.
std::string tab_title(const Document& document);

// The tab title of `pane` among `documents`, numbered "t (k)" in document order
// when several documents share the title t; "Untitled" for a pane with no document.
std::string numbered_title(const std::vector<Document>& documents, PaneId pane);

enum class WindowRequest { NewWindow, CloseWindow };

struct ToNewWindow {};
struct ToOtherWindow {};
// `position` in points, relative to the window's content area.
struct ToPointer {
  ImVec2 position;
};
using Detach = std::variant<ToNewWindow, ToOtherWindow, ToPointer>;

// The tab being dragged and where the pointer was last seen.
struct TabDrag {
  PaneId pane = 0;
  ImVec2 position;
};

// The find and replacement texts every find bar of the window shares.
struct SearchTerms {
  std::string find;
  std::string replacement;
};

using Dock = dockwork::dock::Dock<PaneId>;
using TopBar = dockwork::top_bar::TopBar<Command>;

// The workspace's pane provider for one drawing pass of the dock.
class Editors final : public dockwork::dock::Panes<PaneId> {
 public:
  Editors(std::vector<Document>& views, ViewServices& services)
      : documents(views), services_(services) {}

  // The view's own frame, then the active pane's outline when several panes show.
  void ui(const PaneId& pane, toolkit::tiles::Rect area) override;
  std::string title(const PaneId& pane) override;
  // A "+" button that asks for a new tab in this row.
  void bar_ui(toolkit::tiles::Rect area, toolkit::tiles::TileId row,
              const std::vector<PaneId>& panes) override;
  void on_close(const PaneId& pane) override { closed.push_back(pane); }

  std::optional<toolkit::tiles::TileId> new_tab_row;
  std::optional<PaneId> active;
  std::vector<PaneId> closed;
  std::vector<Document>& documents;
  bool several_visible = false;

 private:
  ViewServices& services_;
  // Every document's tab title, taken once per pass.
  std::optional<std::vector<std::pair<PaneId, std::string>>> titles_;
};

// The options a window starts with, and where the options file they are saved
// to lies.
struct WindowOptions {
  oxel_core::options::Options options;
  oxel_core::options::Env env;

  // The options in the file `env` locates (the defaults without one).
  static WindowOptions load(const oxel_core::options::Env& env);
};

// - Every operation tolerates an empty workspace; `active` is kept within
//   `documents` whenever the list is not empty.
// - The dock refers to documents by pane id only; `documents` follows the
//   dock's visual order after every frame.
class Workspace {
 public:
  // One view of `path` (untitled when absent), active, with no focus request.
  static Workspace create(const std::optional<std::string>& path, WindowOptions settings);
  // No documents.
  static Workspace empty(WindowOptions settings);
  // A new window's workspace holding a view moved from another window, which
  // takes the new window's options.
  static Workspace adopting(Document document, WindowOptions settings);

  // A new view of `path` (untitled when absent) after the active one.
  void open(const std::optional<std::string>& path);
  // A view from another window, given this window's options, after the active one.
  void adopt(Document document);
  // Next to the active view in its row and in `documents`; it becomes active
  // and gets the keyboard focus next frame.
  void insert_after_active(Document document);
  // Closes the view at `index` without asking; it goes to the reopen list
  // unless it is untitled and unmodified.
  void remove(std::size_t index);
  // Takes the active view out of the window without asking; nullopt when there is none.
  std::optional<Document> detach_active();
  // Starts closing the window; true when no view is left, false while a view asks.
  bool request_close();
  // Moves the active tab one place within its row and within `documents`.
  void move_tab(bool forward);
  // Activates the next or previous tab of the active tab's row, wrapping around.
  void step(bool forward);
  // Saves `options` to the file `options_env` locates (a failure is shown in
  // the active view, else printed) and gives them to every view.
  void apply_options();
  // Carries out one command of the top bar or of a shortcut.
  void execute(const Command& command, oxel_core::files::Dialog& dialog);
  // Whether closing the view at `index` must ask first: it is the only open
  // view of its stored document and that is modified.
  bool needs_asking(std::size_t index) const;

  // The window title: the active stored document's title with the suffix
  // "woxel", or "woxel" alone.
  std::string title() const;
  // The top bar with every command of the window, built anew each frame.
  TopBar top_bar() const;

  // One frame of the whole window.
  void ui(ViewServices& services);
  // The workspace's area: keys, top bar, shortcuts, focus, dock, search terms
  // and the closing sequence.
  void document_ui(ViewServices& services);
  // The dock with its panes, then the active document and focus settled after
  // the user's clicks, closes and drags.
  void draw_dock(ViewServices& services);
  // Decides what a finished tab drag does: the tab stays, or leaves the window.
  void drop_tab();

  Dock dock;
  std::vector<Document> documents;
  std::size_t active = 0;
  // The reopen list, most recently closed last.
  std::vector<Document> closed;
  std::optional<PaneId> focused;
  std::optional<PaneId> focus_request;
  std::optional<TabDrag> drag;
  SearchTerms search;
  dockwork::top_bar::Appearance appearance;
  oxel_core::options::Options options;
  // Where `apply_options` saves `options`.
  oxel_core::options::Env options_env;
  bool closing = false;
  std::optional<WindowRequest> window_request;
  std::optional<Detach> detach;

 private:
  explicit Workspace(WindowOptions settings);

  std::optional<std::size_t> index_of(PaneId pane) const;
  Document* active_document();
  void ask(std::size_t index);
  void continue_close();
  void bring_to_front(std::size_t index);
  void unite_rows();
  void act_on_active(const Command& command, oxel_core::files::Dialog& dialog);
  bool owns_keys();
  // Carries out the commands of the key bindings pressed this frame.
  void shortcuts(oxel_core::files::Dialog& dialog);
  void take_focus_request();
  void share_search_terms();
  void closing_step();
  void close_tabs(const std::vector<PaneId>& panes);
  void sort_documents();
  void settle_active(std::optional<PaneId> clicked_pane, std::optional<PaneId> was_active,
                     bool clicked);
  void new_tab_in(toolkit::tiles::TileId row);
  void keep_dock_consistent();
};

// The panes a layout of the dock shows as things stand: the active child of
// each tab row, every child of other containers, in tree order.
std::vector<PaneId> visible_panes(const Dock& dock);

}  // namespace woxel
