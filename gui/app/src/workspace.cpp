#include "woxel/workspace.h"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <iterator>
#include <utility>

#include "base/utf8.h"
#include "dockwork/accent.h"
#include "dockwork/panel.h"
#include "fileward/paths.h"
#include "toolkit/colour.h"
#include "toolkit/input.h"
#include "toolkit/memory.h"
#include "woxel/key_bindings.h"
#include "woxel/style.h"

namespace woxel {

namespace accent = dockwork::accent;
namespace tiles = toolkit::tiles;
using Kind = Command::Kind;

// The counter serves the whole process rather than one window, so a document that leaves by
// detach_active and enters another workspace by adopt keeps its id without meeting a duplicate.
PaneId next_pane_id() {
  static std::atomic<PaneId> next_id{0};
  return next_id.fetch_add(1);
}

std::string tab_title(const Document& document) {
  const auto& path = document.store->path();
  const auto name = path ? fileward::final_component(*path) : std::nullopt;
  return name ? base::utf8::lossy(*name) : "Untitled";
}

namespace {

using Titles = std::vector<std::pair<PaneId, std::string>>;

Titles titles_of(const std::vector<Document>& documents) {
  Titles titles;
  titles.reserve(documents.size());
  for (const Document& document : documents) {
    titles.emplace_back(document.id, tab_title(document));
  }
  return titles;
}

// Equal titles are counted in list order, so for a.txt, b.txt, a.txt the first and third become
// "a.txt (1)" and "a.txt (2)" while b.txt stays bare. A pane missing from the list is treated as
// "Untitled".
std::string numbered(const Titles& titles, PaneId pane) {
  const auto own = std::find_if(titles.begin(), titles.end(),
                                [&](const auto& entry) { return entry.first == pane; });
  const std::string title = own == titles.end() ? "Untitled" : own->second;
  std::size_t count = 0;
  std::size_t number = 0;
  for (const auto& [id, other] : titles) {
    if (other == title) {
      ++count;
      if (id == pane) {
        number = count;
      }
    }
  }
  if (count <= 1) {
    return title;
  }
  // The number is still 0 when the pane is not in the list but two or more others are untitled; it
  // then shows 1.
  return title + " (" + std::to_string(number == 0 ? 1 : number) + ")";
}

// Walks down from a tile and gathers the panes on screen. A tab container contributes one child,
// whereas other containers contribute all their children. The depth limit ends the recursion on a
// tree nested too deeply or looping back on itself.
void collect_visible(const Dock::Tree& tree, tiles::TileId tile, std::vector<PaneId>& panes,
                     int depth) {
  if (const PaneId* pane = tree.pane(tile)) {
    panes.push_back(*pane);
    return;
  }
  const tiles::Container* container = tree.tiles().container(tile);
  if (container == nullptr || depth > 256) {
    return;
  }
  const tiles::Tabs* tabs = container->tabs();
  if (tabs == nullptr) {
    for (tiles::TileId child : container->children()) {
      collect_visible(tree, child, panes, depth + 1);
    }
    return;
  }
  // As the layout does: the active child, else the first one that exists.
  const auto& children = tabs->children;
  if (tabs->active && tree.tiles().contains(*tabs->active) &&
      std::find(children.begin(), children.end(), *tabs->active) != children.end()) {
    collect_visible(tree, *tabs->active, panes, depth + 1);
    return;
  }
  // Reached when no child is marked active, or when the marked one has left the tree or this
  // container. Ids of tiles that no longer exist are passed over.
  const auto first = std::find_if(children.begin(), children.end(), [&](tiles::TileId child) {
    return tree.tiles().contains(child);
  });
  if (first != children.end()) {
    collect_visible(tree, *first, panes, depth + 1);
  }
}

// Every pane of the dock in its visual order (rows and tabs in tree order).
std::vector<PaneId> dock_order(const Dock& dock) {
  std::vector<PaneId> panes;
  if (const auto root = dock.tree.tiles().root()) {
    dockwork::dock::gather(dock.tree, *root, panes);
  }
  return panes;
}

bool contains(const std::vector<PaneId>& panes, PaneId pane) {
  return std::find(panes.begin(), panes.end(), pane) != panes.end();
}

Command command(Kind kind) { return Command::of(kind); }

// Just the last group comes from the key table; the chords in the others are literals and must be
// edited by hand when a key changes. The four tab commands give two rows, since neighbours with
// one label are merged.
std::vector<dockwork::top_bar::ShortcutGroup> shortcut_groups() {
  return {
      {"Edit",
       {{"Select all", "Ctrl+A"},
        {"Delete word backward", "Ctrl+Backspace"},
        {"Delete word forward", "Ctrl+Delete"},
        {"Move line", "Alt+Up/Down"},
        {"Move paragraph", "Alt+Shift+Up/Down"},
        {"Move markdown section", "Ctrl+Alt+Up/Down"},
        {"Swap word", "Alt+Left/Right"},
        {"Indent / dedent", "Tab / Ctrl+Tab"}}},
      {"Several carets",
       {{"Add a caret above / below", "Ctrl+Shift+Up/Down"},
        {"Add a caret where clicked", "Alt+Click"},
        {"Collapse back to one caret", "Esc"},
        {"A caret on every search match", "Ctrl+Enter"}}},
      {"Search", {{"Go to line...", "Ctrl+I"}, {"Repeat last search", "Ctrl+G / Ctrl+Shift+G"}}},
      {"Tabs and windows",
       key_bindings::rows({command(Kind::PreviousTab), command(Kind::NextTab),
                           command(Kind::MoveTabBackward), command(Kind::MoveTabForward)})},
  };
}

std::vector<dockwork::top_bar::Entry<Command>> settings_entries(
    const oxel_core::options::Options& options) {
  std::vector<dockwork::top_bar::Entry<Command>> entries{
      key_bindings::entry(command(Kind::ToggleWrap))};
  entries.back().ticked = options.wrap;
  // The options can hold other widths, as execute accepts 1 to 16; with a width of 3, none of
  // these entries is ticked.
  for (const unsigned width : {2U, 4U, 8U}) {
    entries.push_back({Command::tab_width(static_cast<int>(width)),
                       "Tab width " + std::to_string(width), "", options.tab_width == width});
  }
  return entries;
}

}  // namespace

std::string numbered_title(const std::vector<Document>& documents, PaneId pane) {
  return numbered(titles_of(documents), pane);
}

std::vector<PaneId> visible_panes(const Dock& dock) {
  std::vector<PaneId> panes;
  if (const auto root = dock.tree.tiles().root()) {
    collect_visible(dock.tree, *root, panes, 0);
  }
  return panes;
}

// ---------------------------------------------------------------------------
// Editors

void Editors::ui(const PaneId& pane, tiles::Rect area) {
  const auto found = std::find_if(documents.begin(), documents.end(),
                                  [&](const Document& document) { return document.id == pane; });
  // The dock can still hold a pane whose document is gone; it draws nothing here, and
  // keep_dock_consistent takes it out after drawing.
  if (found == documents.end()) {
    return;
  }
  // Only the active view takes a keyboard focus nobody holds: with several views drawn each
  // frame, the first drawn would otherwise win it over the one the workspace asked to focus.
  found->editor.take_focus = !active || *active == pane;
  found->document_ui(services_, !active || *active == pane);
  if (!several_visible || active != pane) {
    return;
  }
  // A child of its own, made after the view's, so the outline lies over the
  // view's content rather than under it.
  ImGui::SetCursorScreenPos(area.min);
  // NoInputs lets clicks and scrolling reach the view beneath, and NoBackground keeps that view
  // visible.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("active outline", area.size(), false, flags)) {
    constexpr float width = 2;
    const ImU32 colour =
        toolkit::to_imu32(accent::accent(accent::Tone::Amber, accent::current_base(), 1.0F));
    const float rounding = accent::visuals().widgets.active.corner_radius;
    // The stroke is centred on the rectangle's edge, so half its width is taken off each side: for
    // an area from 0 to 100 the edges lie at 1 and 99, and the line covers 0 to 2 and 98 to 100.
    const float inset = width / 2;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(area.min.x + inset, area.min.y + inset),
                                        ImVec2(area.max.x - inset, area.max.y - inset), colour,
                                        rounding, 0, width);
  }
  // ImGui wants EndChild even when BeginChild returned false.
  ImGui::EndChild();
}

// The titles are gathered once, on the first request, because numbering one tab needs the titles
// of its siblings. draw_dock makes a new Editors on each call, so a renamed document is picked up
// on the next frame.
std::string Editors::title(const PaneId& pane) {
  if (!titles_) {
    titles_ = titles_of(documents);
  }
  return numbered(*titles_, pane);
}

void Editors::bar_ui(tiles::Rect /*area*/, tiles::TileId row,
                     const std::vector<PaneId>& /*panes*/) {
  // Just the row is noted. draw_dock adds the tab after the dock has been drawn, so `documents`
  // does not grow while views are being drawn from it.
  if (ImGui::Button("+")) {
    new_tab_row = row;
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("New tab (Ctrl+T)");
  }
}

// ---------------------------------------------------------------------------
// Data and operations

WindowOptions WindowOptions::load(const oxel_core::options::Env& env) {
  return WindowOptions{oxel_core::options::Options::load(env), env};
}

Workspace::Workspace(WindowOptions settings)
    : dock(Dock::Tree("documents", tiles::Kind::Tabs, {})),
      options(std::move(settings.options)),
      options_env(std::move(settings.env)) {}

Workspace Workspace::empty(WindowOptions settings) { return Workspace(std::move(settings)); }

Workspace Workspace::create(const std::optional<std::string>& path, WindowOptions settings) {
  Workspace workspace(std::move(settings));
  Document document = Document::create(path, next_pane_id());
  workspace.dock.add(document.id);
  workspace.documents.push_back(std::move(document));
  return workspace;
}

Workspace Workspace::adopting(Document document, WindowOptions settings) {
  Workspace workspace(std::move(settings));
  // The document may come from a window with other settings, so it takes on this window's before
  // it is shown.
  document.set_options(workspace.options);
  workspace.insert_after_active(std::move(document));
  return workspace;
}

void Workspace::open(const std::optional<std::string>& path) {
  insert_after_active(Document::create(path, next_pane_id()));
}

void Workspace::adopt(Document document) {
  document.set_options(options);
  insert_after_active(std::move(document));
}

std::optional<std::size_t> Workspace::index_of(PaneId pane) const {
  const auto found = std::find_if(documents.begin(), documents.end(),
                                  [&](const Document& document) { return document.id == pane; });
  if (found == documents.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - documents.begin());
}

// The pointer leads into `documents`: inserting, erasing or sorting makes it stale, so callers
// that go on afterwards keep the id instead. It is null for an empty workspace.
Document* Workspace::active_document() {
  return active < documents.size() ? &documents[active] : nullptr;
}

// Places the new tab beside the active one in both the dock and the vector, then makes it active.
// With `active` at 1 of three documents, it lands at index 2 and the old third moves to 3. The
// dock falls back to a plain add when there is no active document or its pane cannot be found a
// neighbour.
void Workspace::insert_after_active(Document document) {
  const PaneId pane = document.id;
  const Document* current = active_document();
  if (current == nullptr || !dock.insert_next_to(pane, current->id)) {
    dock.add(pane);
  }
  // `current` is last used here, since the insertion below may move the vector's storage.
  const std::size_t at = current == nullptr ? 0 : active + 1;
  documents.insert(documents.begin() + static_cast<std::ptrdiff_t>(at), std::move(document));
  active = at;
  focus_request = pane;
}

// The index must be in range. The dock changes at once, while the keyboard focus waits in
// focus_request until take_focus_request next runs.
void Workspace::bring_to_front(std::size_t index) {
  const PaneId pane = documents[index].id;
  dock.focus_or_add(pane);
  focus_request = pane;
}

// Closes a view without asking; callers check needs_asking first where unsaved text matters. The
// next active view is the tab to the right in the same row, else the one to the left, else the
// first visible pane with a document, else whatever the clamped index names.
void Workspace::remove(std::size_t index) {
  if (index >= documents.size()) {
    return;
  }
  const PaneId pane = documents[index].id;
  // The row must be read before the pane leaves the dock. In a row A, B, C, closing B picks C and
  // closing C picks B.
  const std::vector<PaneId> row = dock.row_of(pane);
  std::optional<PaneId> neighbour;
  if (const auto at = std::find(row.begin(), row.end(), pane); at != row.end()) {
    if (std::next(at) != row.end()) {
      neighbour = *std::next(at);
    } else if (at != row.begin()) {
      neighbour = *std::prev(at);
    }
  }
  dock.remove(pane);
  Document document = std::move(documents[index]);
  documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
  document.remember_position();
  // An untitled view without changes has nothing worth reopening and is dropped.
  if (document.store->path() || document.store->is_modified()) {
    closed.push_back(std::move(document));
  }
  if (documents.empty()) {
    active = 0;
    focus_request.reset();
    return;
  }
  active = std::min(active, documents.size() - 1);
  // Looked up by id after the erase, because indexes behind the removed document have moved down
  // by one.
  std::optional<std::size_t> next = neighbour ? index_of(*neighbour) : std::nullopt;
  const std::vector<PaneId> visible = visible_panes(dock);
  for (auto shown = visible.begin(); !next && shown != visible.end(); ++shown) {
    next = index_of(*shown);
  }
  active = next.value_or(active);
  bring_to_front(active);
}

// Takes the active document out to be handed on, so unlike remove it neither records it in
// `closed` nor notes its position; unsaved text travels with it. The index stays where it was and
// so names the following document, or the last one: taking out index 2 of three leaves 1.
std::optional<Document> Workspace::detach_active() {
  if (documents.empty()) {
    return std::nullopt;
  }
  const std::size_t old = std::min(active, documents.size() - 1);
  dock.remove(documents[old].id);
  Document document = std::move(documents[old]);
  documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(old));
  active = documents.empty() ? 0 : std::min(old, documents.size() - 1);
  if (!documents.empty()) {
    dock.focus_or_add(documents[active].id);
  }
  return document;
}

// Asks only for modified text that no other open view holds. With two open views and one closed
// one on the same store, the use count of 3 less 1 gives 2, so one view may go unasked. Once it
// has gone to `closed`, 3 less 2 gives 1, and the last view asks. An index out of range throws.
bool Workspace::needs_asking(std::size_t index) const {
  const Document& document = documents.at(index);
  if (!document.store->is_modified()) {
    return false;
  }
  // Closed views in the reopen list still hold the stored document, but do not
  // keep the text open.
  long holders = document.store.use_count();
  for (const Document& kept : closed) {
    holders -= kept.store == document.store ? 1 : 0;
  }
  return holders <= 1;
}

// The view shows its unsaved-changes prompt, in front, until it is answered.
void Workspace::ask(std::size_t index) {
  documents[index].ask_before_closing();
  active = index;
  bring_to_front(index);
}

// Removes documents from the front until one needs an answer, so the loop index stays 0. After the
// prompt is answered, closing_step calls this again; on leaving, `active` is 0, which is either
// the asking document or an empty workspace.
void Workspace::continue_close() {
  while (!documents.empty()) {
    if (needs_asking(0)) {
      ask(0);
      break;
    }
    remove(0);
  }
  active = 0;
}

// True means that nothing had to be asked and the workspace is already empty. Otherwise `closing`
// stays set, and later frames carry the work on through closing_step.
bool Workspace::request_close() {
  closing = true;
  continue_close();
  return documents.empty();
}

void Workspace::move_tab(bool forward) {
  const std::size_t n = documents.size();
  if (n < 2 || active >= n) {
    return;
  }
  dock.shift(documents[active].id, forward);
  // Wraps at both ends, and adding n - 1 instead of subtracting 1 avoids unsigned underflow: of
  // three documents, 2 moves forward to 0 and 0 moves back to 2. The target also holds after the
  // erase, as it is the document's final index.
  const std::size_t to = forward ? (active + 1) % n : (active + n - 1) % n;
  Document document = std::move(documents[active]);
  documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(active));
  documents.insert(documents.begin() + static_cast<std::ptrdiff_t>(to), std::move(document));
  active = to;
}

void Workspace::step(bool forward) {
  const std::size_t n = documents.size();
  if (n == 0) {
    return;
  }
  active = std::min(active, n - 1);
  // Steps within the tab row of the active view and leaves other rows alone; a row with one tab
  // steps to itself. The order of `documents` is used just when the row gives no document.
  const std::vector<PaneId> row = dock.row_of(documents[active].id);
  std::optional<std::size_t> next;
  if (const auto at = std::find(row.begin(), row.end(), documents[active].id); at != row.end()) {
    const std::size_t m = row.size();
    const auto j = static_cast<std::size_t>(at - row.begin());
    next = index_of(row[forward ? (j + 1) % m : (j + m - 1) % m]);
  }
  active = next.value_or(forward ? (active + 1) % n : (active + n - 1) % n);
  bring_to_front(active);
}

// A failed save is reported, but the new options still take effect in the views for this session.
// Without an active document the message goes to standard error.
void Workspace::apply_options() {
  if (const auto error = options.save(options_env)) {
    const std::string message = "failed to save options: " + *error;
    if (Document* current = active_document()) {
      current->show_failure(message);
    } else {
      std::cerr << message << "\n";
    }
  }
  for (Document& document : documents) {
    document.set_options(options);
  }
  // A reopened view comes back with the window's options too.
  for (Document& document : closed) {
    document.set_options(options);
  }
}

// Builds a new dock with one row in the order of `documents`, discarding the splits. The new tree
// knows nothing of the former front tab, so the active one is raised again.
void Workspace::unite_rows() {
  std::vector<PaneId> panes;
  for (const Document& document : documents) {
    panes.push_back(document.id);
  }
  dock = Dock::from_tree(Dock::Tree("documents", tiles::Kind::Tabs, panes));
  if (const Document* current = active_document()) {
    dock.focus_or_add(current->id);
  }
}

// Handles what concerns the window or its set of tabs, and leaves the rest to act_on_active, which
// needs an active document.
void Workspace::execute(const Command& command, oxel_core::files::Dialog& dialog) {
  switch (command.kind) {
    case Kind::NewTab:
      insert_after_active(Document::create(std::nullopt, next_pane_id()));
      return;
    case Kind::ReopenClosedTab:
      if (!closed.empty()) {
        // `closed` works as a stack, so repeated use reopens views from the latest closed
        // backwards.
        Document document = std::move(closed.back());
        closed.pop_back();
        // Closed through its prompt, it would otherwise close again at once.
        document.close_now = false;
        insert_after_active(std::move(document));
      }
      return;
    case Kind::NewWindow:
      window_request = WindowRequest::NewWindow;
      return;
    case Kind::CloseWindow:
      window_request = WindowRequest::CloseWindow;
      return;
    case Kind::MoveTabToNewWindow:
      detach = ToNewWindow{};
      return;
    case Kind::MoveTabToOtherWindow:
      detach = ToOtherWindow{};
      return;
    case Kind::UniteRows:
      unite_rows();
      return;
    case Kind::ToggleWrap:
      options.wrap = !options.wrap;
      apply_options();
      return;
    case Kind::TabWidth:
      // Clamped while still signed, since a negative width would become a huge unsigned one: -1
      // gives 1 and 40 gives 16.
      options.tab_width = static_cast<unsigned>(std::clamp(command.width, 1, 16));
      apply_options();
      return;
    case Kind::NextTab:
    case Kind::PreviousTab:
      step(command.kind == Kind::NextTab);
      return;
    case Kind::MoveTabForward:
    case Kind::MoveTabBackward:
      move_tab(command.kind == Kind::MoveTabForward);
      return;
    default:
      act_on_active(command, dialog);
  }
}

void Workspace::act_on_active(const Command& command, oxel_core::files::Dialog& dialog) {
  Document* document = active_document();
  if (document == nullptr) {
    return;
  }
  switch (command.kind) {
    case Kind::Open:
      return document->open_dialog(dialog);
    case Kind::Save:
      return document->save_current(dialog);
    case Kind::SaveAs:
      return document->save_as(dialog);
    case Kind::Reload:
      return document->reload();
    case Kind::CloseTab:
      return needs_asking(active) ? ask(active) : remove(active);
    case Kind::DuplicateView:
      // The split is finished before the insertion starts, so `document` is not used after the
      // vector may have moved.
      return insert_after_active(document->split(next_pane_id()));
    case Kind::Find:
      return document->editor.open_find(false);
    case Kind::FindReplace:
      return document->editor.open_find(true);
    case Kind::Undo:
      return document->undo();
    case Kind::Redo:
      return document->redo();
    default:
      return;
  }
}

std::string Workspace::title() const {
  if (active >= documents.size()) {
    return "woxel";
  }
  return documents[active].store->title("woxel");
}

TopBar Workspace::top_bar() const {
  namespace bar = dockwork::top_bar;
  TopBar top{command(Kind::Open), command(Kind::Reload), command(Kind::CloseWindow)};
  const Document* current = active < documents.size() ? &documents[active] : nullptr;
  bool can_undo = false;
  bool can_redo = false;
  if (current != nullptr) {
    const auto& history = current->store->history();
    can_undo = history.cursor() > 0 || current->store->pending;
    can_redo = history.cursor() + 1 < history.size();
    if (current->notice) {
      top.notice = current->notice->text;
    }
  }
  top.document_commands = bar::DocumentCommands<Command>{
      command(Kind::Save), command(Kind::SaveAs),
      bar::UndoRedo<Command>{command(Kind::Undo), command(Kind::Redo), can_undo, can_redo}};
  top.tab_commands =
      bar::TabCommands<Command>{command(Kind::NewTab),
                                command(Kind::CloseTab),
                                command(Kind::ReopenClosedTab),
                                command(Kind::UniteRows),
                                {key_bindings::entry(command(Kind::NewWindow)),
                                 key_bindings::entry(command(Kind::MoveTabToNewWindow)),
                                 key_bindings::entry(command(Kind::MoveTabToOtherWindow))}};
  top.search_commands =
      bar::SearchCommands<Command>{command(Kind::Find), command(Kind::FindReplace)};
  top.file_entries = {key_bindings::entry(command(Kind::DuplicateView))};
  top.settings_entries = settings_entries(options);
  top.shortcut_groups = shortcut_groups();
  top.shortcuts = key_bindings::top_bar_shortcuts();
  top.shortcut_list = command(Kind::ShortcutList);
  return top;
}

// ---------------------------------------------------------------------------
// One frame

void Workspace::ui(ViewServices& services) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.WorkPos);
  ImGui::SetNextWindowSize(viewport.WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
  const bool shown = ImGui::Begin("##workspace", nullptr, flags);
  // The three variables are meant for the outer window alone and are popped at once, so that
  // nothing drawn inside inherits them. The count must match the pushes above.
  ImGui::PopStyleVar(3);
  if (shown) {
    const accent::Applied applied =
        accent::apply(dockwork::current_area(), accent::Tone::Amber, accent::current_base(), 1.0F);
    // The central panel: the panel fill, no border, a margin of 2 points.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit::to_imu32(accent::visuals().panel_fill));
    const bool open =
        ImGui::BeginChild("central panel", ImVec2(0, 0), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (open) {
      document_ui(services);
    }
    // EndChild and End run whatever their Begin calls returned, as ImGui requires.
    ImGui::EndChild();
  }
  ImGui::End();
}

void Workspace::document_ui(ViewServices& services) {
  // Read before the bar is drawn and before a picked command can change the workspace. A pick from
  // the bar is then carried out ahead of the shortcuts of the same frame.
  const bool keys = owns_keys();
  const auto before = appearance;
  const auto picked = dockwork::top_bar::draw(top_bar(), dockwork::current_area(), appearance);
  if (appearance.base != before.base || appearance.vividness != before.vividness) {
    // The settings restyle the window from the panels' reference styles; keep the
    // application's own spacing.
    apply_spacing();
  }
  if (picked) {
    execute(*picked, services.dialog);
  }
  if (keys) {
    shortcuts(services.dialog);
  }
  // Stands between commands and drawing, so a tab opened by a command gets the focus in this
  // frame. Requests made by draw_dock or closing_step wait for the next one.
  take_focus_request();
  draw_dock(services);
  share_search_terms();
  closing_step();
}

// The last mouse press decides: inside this area and window the keys belong to the workspace,
// elsewhere they do not. Between presses the stored answer is returned, and before the first press
// it is true. The area's id seeds the key, so areas with different ids keep separate answers.
bool Workspace::owns_keys() {
  const dockwork::Area area = dockwork::current_area();
  const ImGuiID mark = ImHashStr("owns_keys", 0, area.id);
  if (dockwork::any_button_pressed()) {
    const bool inside = ImRect(area.min, area.max).Contains(ImGui::GetIO().MousePos) &&
                        dockwork::pointer_on_current_window();
    toolkit::memory::set<bool>(mark, inside);
  }
  return toolkit::memory::get_or<bool>(mark, true);
}

void Workspace::shortcuts(oxel_core::files::Dialog& dialog) {
  // Every binding is tested, in the table's order, so several presses of one
  // frame are all carried out.
  for (const key_bindings::Binding& binding : key_bindings::table()) {
    if (!binding.top_bar && toolkit::consume_key(binding.mods, binding.key)) {
      execute(binding.command, dialog);
    }
  }
}

void Workspace::take_focus_request() {
  // Cleared even if the pane has since gone, so an old request cannot act later.
  const auto pane = std::exchange(focus_request, std::nullopt);
  const auto index = pane ? index_of(*pane) : std::nullopt;
  if (!index) {
    return;
  }
  documents[*index].editor.request_focus();
  dock.focus_or_add(*pane);
  // settle_active falls back on this while the editor has not yet reported the focus.
  focused = pane;
}

// Makes the search terms follow the user from view to view. The terms of the first open search bar
// are stored, the bars of inactive views are closed, and the terms are handed to the editors. The
// active view with an open bar is skipped, so its fields are left alone while they are being typed
// in.
void Workspace::share_search_terms() {
  const auto open = std::find_if(documents.begin(), documents.end(), [](const Document& document) {
    return document.editor.search.open;
  });
  if (open != documents.end()) {
    search = SearchTerms{open->editor.search.find, open->editor.search.replacement};
  }
  for (std::size_t i = 0; i < documents.size(); ++i) {
    oxel_core::widget::TextEditor& editor = documents[i].editor;
    if (i != active) {
      editor.search.open = false;
    } else if (editor.search.open) {
      continue;
    }
    editor.set_search_terms(search.find, search.replacement);
  }
}

void Workspace::closing_step() {
  Document* current = active_document();
  if (current != nullptr && current->close_now) {
    // `current` is stale from here on, hence the return. If the whole window is closing, the next
    // document that needs an answer is asked right away.
    remove(active);
    if (closing) {
      continue_close();
    }
    return;
  }
  // The prompt was cancelled, or the changed-on-disk prompt took its place.
  if (closing && current != nullptr &&
      (!current->close_prompt.has_value() || *current->close_prompt)) {
    // Views already removed stay closed; what stops is the closing of the rest.
    closing = false;
  }
}

// ---------------------------------------------------------------------------
// The dock

void Workspace::draw_dock(ViewServices& services) {
  Editors editors(documents, services);
  if (const Document* current = active_document()) {
    editors.active = current->id;
  }
  // Decides whether the active view gets an outline, which a lone view does not need.
  editors.several_visible = visible_panes(dock).size() >= 2;
  const ImVec2 from = ImGui::GetCursorScreenPos();
  const ImVec2 room = ImGui::GetContentRegionAvail();
  dock.show(editors, tiles::Rect{from, ImVec2(from.x + std::max(room.x, 1.0F),
                                              from.y + std::max(room.y, 1.0F))});

  const bool clicked = dockwork::click_ended() && dockwork::pointer_on_current_window();
  std::optional<PaneId> clicked_pane;
  if (clicked) {
    if (const auto row = dock.row_at(ImGui::GetIO().MousePos)) {
      clicked_pane = dock.active_in(*row);
    }
  }
  // The changes that the dock noted while drawing are applied from here on, and their order
  // matters. Closing comes first, the active id is saved before sorting moves the indexes, and a
  // new tab is added once the active view is settled. The dock is then matched to the documents
  // before a dropped tab is looked at.
  close_tabs(editors.closed);
  const Document* current = active_document();
  const std::optional<PaneId> was_active =
      current == nullptr ? std::nullopt : std::optional(current->id);
  sort_documents();
  settle_active(clicked_pane, was_active, clicked);
  if (editors.new_tab_row) {
    new_tab_in(*editors.new_tab_row);
  }
  keep_dock_consistent();
  drop_tab();
}

void Workspace::close_tabs(const std::vector<PaneId>& panes) {
  for (const PaneId pane : panes) {
    const auto index = index_of(pane);
    if (!index) {
      continue;
    }
    if (needs_asking(*index)) {
      documents[*index].ask_before_closing();
      // The view has to be in the dock for its prompt to be seen, so its pane is added again.
      dock.add(pane);
      active = *index;
      continue;
    }
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(*index));
    // Keeps `active` on the same document: closing index 0 with `active` at 2 gives 1. If the
    // active one itself goes, the index names its successor, and the clamp below covers the last
    // place.
    if (active > *index) {
      --active;
    }
  }
  active = std::min(active, documents.empty() ? 0 : documents.size() - 1);
}

// Brings `documents` into dock order, for instance after a tab was dragged. A document missing
// from the dock ranks past the end: with dock order 7, 3 the documents 3, 9, 7 become 7, 3, 9. The
// stable sort keeps several such documents in their former order.
void Workspace::sort_documents() {
  const std::vector<PaneId> order = dock_order(dock);
  const auto rank = [&](const Document& document) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), document.id) -
                                    order.begin());
  };
  std::stable_sort(documents.begin(), documents.end(),
                   [&](const Document& a, const Document& b) { return rank(a) < rank(b); });
}

void Workspace::settle_active(std::optional<PaneId> clicked_pane, std::optional<PaneId> was_active,
                              bool clicked) {
  const std::vector<PaneId> visible = visible_panes(dock);
  const auto shown = [&](const std::optional<PaneId>& pane) {
    return pane && contains(visible, *pane);
  };
  const auto has_focus = std::find_if(documents.begin(), documents.end(),
                                      [](const Document& d) { return d.editor.has_focus(); });
  const std::optional<PaneId> with_focus =
      has_focus == documents.end() ? std::nullopt : std::optional(has_focus->id);
  // Remembered so that a focus moving to something other than a visible editor does not change the
  // active view.
  if (shown(with_focus)) {
    focused = with_focus;
  }
  std::optional<PaneId> target;
  // The first case that applies wins: a lone visible view, the clicked row's front tab, the
  // focused editor, the last focused one, the previous active view, then the first visible. A
  // click therefore beats an editor that still holds the focus.
  if (visible.size() == 1) {
    target = visible.front();
  } else if (clicked_pane) {
    target = clicked_pane;
  } else if (shown(with_focus)) {
    target = with_focus;
  } else if (shown(focused)) {
    target = focused;
  } else if (shown(was_active)) {
    target = was_active;
  } else if (!visible.empty()) {
    target = visible.front();
  }
  const auto index = target ? index_of(*target) : std::nullopt;
  if (index) {
    active = *index;
    // The focus is moved to the target just when there was a click or an editor already had it;
    // otherwise it may belong to another widget and is left there.
    if ((clicked || with_focus) && target != with_focus) {
      focus_request = target;
    }
  } else if (const auto before = was_active ? index_of(*was_active) : std::nullopt) {
    // Sorting may have moved the previous document, so it is found by id.
    active = *before;
  }
  active = std::min(active, documents.empty() ? 0 : documents.size() - 1);
}

void Workspace::new_tab_in(tiles::TileId row) {
  if (const auto front = dock.active_in(row)) {
    // The front tab of that row becomes active first, because the insertion goes beside the active
    // document, which may be in another row.
    if (const auto index = index_of(*front)) {
      active = *index;
    }
  }
  insert_after_active(Document::create(std::nullopt, next_pane_id()));
}

void Workspace::keep_dock_consistent() {
  // dock_order returns its own list, so panes can be removed during the loop. The second loop
  // covers the opposite case, a document that has no pane.
  for (const PaneId pane : dock_order(dock)) {
    if (!index_of(pane)) {
      dock.remove(pane);
    }
  }
  for (const Document& document : documents) {
    if (!dock.tree.find(document.id)) {
      dock.add(document.id);
    }
  }
}

// Follows a dragged tab over several frames and acts once, when the drag is over. Until then the
// pane and the latest pointer position are stored, because the pointer may be unknown by the time
// the tab is released outside the window.
void Workspace::drop_tab() {
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const bool has_pointer = ImGui::IsMousePosValid(&pointer);
  if (const auto tile = dock.tree.tiles().dragged()) {
    if (const PaneId* pane = dock.tree.pane(*tile); pane != nullptr && has_pointer) {
      drag = TabDrag{*pane, pointer};
      return;
    }
  }
  // The exchange clears the record, so one drag is handled once.
  const auto ended = std::exchange(drag, std::nullopt);
  if (!ended) {
    return;
  }
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  const tiles::Rect content{
      viewport.Pos, ImVec2(viewport.Pos.x + viewport.Size.x, viewport.Pos.y + viewport.Size.y)};
  const auto index = index_of(ended->pane);
  // A tab released inside the window stays and gets the focus back. A missing pointer counts as
  // outside, even if the last stored position was inside.
  if (content.contains(ended->position) && has_pointer) {
    if (index) {
      focus_request = ended->pane;
    }
    return;
  }
  if (index) {
    // Set first because detach_active takes whichever document is active. The position is made
    // relative to the viewport: with its corner at (100, 50), a drop at (1200, 300) gives (1100,
    // 250).
    active = *index;
    detach =
        ToPointer{ImVec2(ended->position.x - viewport.Pos.x, ended->position.y - viewport.Pos.y)};
  }
}

}  // namespace woxel
