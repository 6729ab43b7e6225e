#include "dockwork/top_bar.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <span>

#include "toolkit/fonts.h"
#include "toolkit/input.h"
#include "toolkit/memory.h"

namespace dockwork::top_bar::detail {

namespace {

using toolkit::fonts::icon;

ImGuiID combine(ImGuiID id, const char* text) { return ImHashStr(text, 0, id); }

// What the pointer's buttons did in this frame, any button counting.
struct Pointer {
  bool pressed = false;
  bool released = false;
  bool down = false;
};

Pointer pointer() {
  const ImGuiIO& io = ImGui::GetIO();
  Pointer state;
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    state.pressed = state.pressed || io.MouseClicked[button];
    state.released = state.released || io.MouseReleased[button];
    state.down = state.down || io.MouseDown[button];
  }
  return state;
}

void toggle(ImGuiID id) {
  toolkit::memory::set<bool>(id, !toolkit::memory::get_or<bool>(id, false));
}

// ---- Shortcuts ----

const Shortcut<Slot>* shortcut_of(const TopBar<Slot>& bar, Slot command) {
  const auto found =
      std::find_if(bar.shortcuts.begin(), bar.shortcuts.end(),
                   [&](const Shortcut<Slot>& own) { return own.command == command; });
  return found == bar.shortcuts.end() ? nullptr : &*found;
}

// The keys of `command` as a person reads them; empty when it has none.
std::string keys_of(const TopBar<Slot>& bar, Slot command) {
  const Shortcut<Slot>* shortcut = shortcut_of(bar, command);
  return shortcut == nullptr ? std::string() : toolkit::keys_text(shortcut->mods, shortcut->key);
}

// The caller's label of `command`, else the bar's own.
std::string label_of(const TopBar<Slot>& bar, Slot command, const char* own) {
  const Shortcut<Slot>* shortcut = shortcut_of(bar, command);
  return shortcut == nullptr || shortcut->label.empty() ? own : shortcut->label;
}

std::optional<Slot> shortcuts(const TopBar<Slot>& bar) {
  std::optional<Slot> result;
  const auto test = [&](Slot command) {
    const Shortcut<Slot>* shortcut = shortcut_of(bar, command);
    if (shortcut != nullptr && toolkit::consume_key_exact(shortcut->mods, shortcut->key)) {
      result = command;
    }
  };
  test(bar.open);
  test(bar.reload);
  if (const auto& document = bar.document_commands) {
    test(document->save);
    test(document->save_as);
    // A test that does not apply leaves the key to the text editor.
    if (const auto& undo_redo = document->undo_redo) {
      if (undo_redo->can_undo) {
        test(undo_redo->undo);
      }
      if (undo_redo->can_redo) {
        test(undo_redo->redo);
      }
    }
  }
  if (const auto& tabs = bar.tab_commands) {
    test(tabs->new_tab);
    test(tabs->close_tab);
    test(tabs->reopen);
  }
  if (const auto& search = bar.search_commands) {
    test(search->find);
    test(search->find_replace);
  }
  return result;
}

// Whether the shortcut list's key was pressed; the press is taken.
bool shortcut_list_pressed(const TopBar<Slot>& bar) {
  const Shortcut<Slot>* shortcut =
      bar.shortcut_list ? shortcut_of(bar, *bar.shortcut_list) : nullptr;
  return shortcut != nullptr && toolkit::consume_key(shortcut->mods, shortcut->key);
}

// ---- Menu items ----

// What a menu item did: ImGui's click, and where it was drawn.
struct Response {
  bool clicked = false;
  ImRect rect;
};

bool pointer_over(const ImRect& rect) { return ImGui::IsMouseHoveringRect(rect.Min, rect.Max); }

// A release over an item picks it even when the press was elsewhere (on the
// menu's button), which makes press-drag-release pick the item under the release.
bool picked(const Response& response) {
  return response.clicked || (pointer_over(response.rect) && pointer().released);
}

// A release over the item that did not complete a click on it.
bool released_on(const Response& response) {
  return !response.clicked && pointer_over(response.rect) && pointer().released;
}

// Where an item was drawn in the last frame.
struct LastRect {
  ImRect rect;
};

// While a button is held after a press elsewhere, the pressed widget may keep
// ImGui from showing any hover; the item under the pointer is drawn hovered
// anyway, so a drag over a menu shows what a release would pick.
class HoverCarry {
 public:
  explicit HoverCarry(ImGuiID id) : id_(id) {
    const LastRect* last = toolkit::memory::find<LastRect>(id);
    carried_ = pointer().down && last != nullptr && pointer_over(last->rect);
    if (carried_) {
      ImGui::PushStyleColor(ImGuiCol_Header, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
      ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBgHovered));
    }
  }
  HoverCarry(const HoverCarry&) = delete;
  HoverCarry& operator=(const HoverCarry&) = delete;
  ~HoverCarry() {
    if (carried_) {
      ImGui::PopStyleColor(2);
    }
  }

  bool carried() const { return carried_; }

  // Call right after the item: remembers its rectangle for the next frame.
  Response respond(bool clicked) const {
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    toolkit::memory::set(id_, LastRect{rect});
    return Response{clicked, rect};
  }

 private:
  ImGuiID id_;
  bool carried_ = false;
};

// A menu button: the label, and the shortcut dimmed at the right end.
Response menu_button(const char* label, const std::string& shortcut) {
  const HoverCarry carry(ImGui::GetID(label));
  const float gap = ImGui::GetStyle().ItemSpacing.x * 3;
  const float shortcut_width = shortcut.empty() ? 0 : gap + ImGui::CalcTextSize(shortcut.c_str()).x;
  const ImVec2 size(ImGui::CalcTextSize(label, nullptr, true).x + shortcut_width, 0);
  // Spanning the pop-up's width, so the shortcuts line up at its right edge.
  const ImGuiSelectableFlags flags =
      ImGuiSelectableFlags_DontClosePopups | static_cast<int>(ImGuiSelectableFlags_SpanAvailWidth);
  const bool clicked = ImGui::Selectable(label, carry.carried(), flags, size);
  const Response response = carry.respond(clicked);
  if (!shortcut.empty()) {
    const ImVec2 text = ImGui::CalcTextSize(shortcut.c_str());
    const ImVec2 at(response.rect.Max.x - text.x - ImGui::GetStyle().ItemSpacing.x / 2,
                    response.rect.GetCenter().y - text.y / 2);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        shortcut.c_str());
  }
  return response;
}

// A check item. The box shows `value`; the caller's state changes only
// through the command it returns, so the local copy the box flips is dropped.
Response ticked(const char* label, const std::string& shortcut, bool value) {
  const HoverCarry carry(ImGui::GetID(label));
  bool copy = value;
  const Response response = carry.respond(ImGui::Checkbox(label, &copy));
  if (!shortcut.empty()) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", shortcut.c_str());
  }
  return response;
}

struct Item {
  std::string label;
  std::string shortcut;
  Slot command;
};

// The menu item of `command`, with the caller's label and keys.
Item item(const TopBar<Slot>& bar, Slot command, const char* own_label) {
  return Item{label_of(bar, command, own_label), keys_of(bar, command), command};
}

// The built-in items of a menu; every item is drawn, the last picked wins.
std::optional<Slot> entries(std::span<const Item> items) {
  std::optional<Slot> result;
  for (const Item& item : items) {
    if (picked(menu_button(item.label.c_str(), item.shortcut))) {
      result = item.command;
      ImGui::CloseCurrentPopup();
    }
  }
  return result;
}

// The caller's items of a menu. A check item leaves the menu open, so several
// can be toggled in a row.
std::optional<Slot> added(const std::vector<Entry<Slot>>& extra) {
  std::optional<Slot> result;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const Entry<Slot>& entry = extra[i];
    ImGui::PushID(static_cast<int>(i));
    if (!entry.ticked) {
      if (picked(menu_button(entry.label.c_str(), entry.shortcut))) {
        result = entry.command;
        ImGui::CloseCurrentPopup();
      }
    } else if (picked(ticked(entry.label.c_str(), entry.shortcut, *entry.ticked))) {
      result = entry.command;
    }
    ImGui::PopID();
  }
  return result;
}

// ---- Menu bodies ----

std::optional<Slot> file_menu(const TopBar<Slot>& bar) {
  std::vector<Item> items{item(bar, bar.open, "Open...")};
  if (const auto& document = bar.document_commands) {
    items.push_back(item(bar, document->save, "Save"));
    items.push_back(item(bar, document->save_as, "Save as..."));
  }
  items.push_back(item(bar, bar.reload, "Reload"));
  if (auto result = entries(items)) {
    return result;
  }
  return added(bar.file_entries);
}

std::optional<Slot> tabs_menu(const TopBar<Slot>& bar, const TabCommands<Slot>& tabs) {
  const Item items[] = {item(bar, tabs.new_tab, "New tab"), item(bar, tabs.close_tab, "Close tab"),
                        item(bar, tabs.reopen, "Reopen closed tab"),
                        item(bar, tabs.one_row, "Put every tab back in one row")};
  if (auto result = entries(items)) {
    return result;
  }
  return added(tabs.tab_entries);
}

std::optional<Slot> search_menu(const TopBar<Slot>& bar, const SearchCommands<Slot>& search) {
  const Item items[] = {item(bar, search.find, "Find..."),
                        item(bar, search.find_replace, "Find and replace...")};
  return entries(items);
}

// A radio button for `value`, bound to `base`; a release on it after a press
// elsewhere selects it too.
void radio(const char* label, accent::Base value, accent::Base& base) {
  const HoverCarry carry(ImGui::GetID(label));
  const Response response = carry.respond(ImGui::RadioButton(label, base == value));
  if (response.clicked || released_on(response)) {
    base = value;
  }
}

std::optional<Slot> settings_menu(const TopBar<Slot>& bar, Appearance& appearance) {
  accent::Base base = appearance.base;
  radio("Dark", accent::Base::Dark, base);
  radio("Light", accent::Base::Light, base);
  float vividness = appearance.vividness;
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10);
  ImGui::SliderFloat("Vividness", &vividness, 0.0F, 1.0F);
  if (base != appearance.base || std::abs(vividness - appearance.vividness) > FLT_EPSILON) {
    appearance = Appearance{vividness, base};
    accent::set_theme(base);
    accent::dress(*ImGui::GetCurrentContext(), vividness);
  }
  if (bar.settings_entries.empty()) {
    return std::nullopt;
  }
  ImGui::Separator();
  return added(bar.settings_entries);
}

// ---- Menus ----

using Body = std::function<std::optional<Slot>()>;

// The pop-up closes on a press outside it (not on its own button, which
// toggles it), and when it does not keep open also on a click inside it. A
// release after a drag from the button is no click and keeps it open.
bool closes_on_click(bool keep_open, bool over_button) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImRect inside = ImGui::GetCurrentWindow()->Rect();
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (io.MouseClicked[button] && !over_button && !inside.Contains(io.MouseClickedPos[button])) {
      return true;
    }
    if (!keep_open && io.MouseReleased[button] && inside.Contains(io.MouseClickedPos[button]) &&
        inside.Contains(io.MousePos)) {
      return true;
    }
  }
  return false;
}

void close_popup(ImGuiID popup) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
    if (g.OpenPopupStack[level].PopupId == popup) {
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
  }
}

// The size a pop-up had when its body last ran.
struct PopupSize {
  ImVec2 size;
};

// Shows the pop-up of the menu button `button` while `open`; returns whether
// it is still open afterwards. The body runs only while nothing has been
// picked in this frame; otherwise the pop-up keeps its size for the frame.
bool popup(ImGuiID button, const ImRect& rect, bool open, bool keep_open, bool over_button,
           std::optional<Slot>& result, const Body& body) {
  const ImGuiID id = combine(button, "popup");
  if (!open) {
    close_popup(id);
    return false;
  }
  if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
    ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
  }
  ImGui::SetNextWindowPos(ImVec2(rect.Min.x, rect.Max.y));
  if (result) {
    ImGui::SetNextWindowSize(toolkit::memory::get_or<PopupSize>(id, {}).size);
  }
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  if (!ImGui::BeginPopupEx(id, flags)) {
    return false;
  }
  if (!result) {
    result = body();
    toolkit::memory::set(id, PopupSize{ImGui::GetWindowSize()});
  }
  if (closes_on_click(keep_open, over_button)) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
}

// A button of the bar: frameless until hovered, as in a menu bar.
bool bar_button(const std::string& label) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopStyleColor();
  return clicked;
}

// One menu button and its pop-up. The bar remembers the one open menu; the
// button toggles on press, so a press, a drag onto an item and a release there
// picks the item, while a press and release on the button leaves it open.
void menu(ImGuiID bar, char32_t glyph, const char* title, bool keep_open,
          std::optional<Slot>& result, const Body& body) {
  const ImGuiID key = combine(bar, "open menu");
  const std::optional<ImGuiID> stored = toolkit::memory::get<ImGuiID>(key);
  bar_button(icon(glyph) + "##" + title);
  const ImGuiID id = ImGui::GetItemID();
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", title);
  }
  bool open = stored == id;
  bool released = false;
  const bool over = pointer_over(rect);
  if (over) {
    open = pointer().pressed ? !open : open;
    released = pointer().released;
  }
  const bool open_before = open;
  open = popup(id, rect, open, keep_open, over, result, body);
  if (open || (released && open_before)) {
    toolkit::memory::set<ImGuiID>(key, id);
  } else if (stored == id) {
    toolkit::memory::remove<ImGuiID>(key);
  }
}

// ---- Tool buttons ----

// The tooltip names the tool and its keys, when it has any.
bool tool(const std::string& glyph, const char* name, const std::string& shortcut, bool enabled) {
  ImGui::SameLine();
  ImGui::BeginDisabled(!enabled);
  const bool clicked = bar_button(glyph + "##" + name);
  ImGui::EndDisabled();
  if (enabled && ImGui::IsItemHovered()) {
    if (shortcut.empty()) {
      ImGui::SetTooltip("%s", name);
    } else {
      ImGui::SetTooltip("%s (%s)", name, shortcut.c_str());
    }
  }
  return clicked;
}

// The keys of the shortcut list; empty when it has none.
std::string shortcut_list_keys(const TopBar<Slot>& bar) {
  return bar.shortcut_list ? keys_of(bar, *bar.shortcut_list) : std::string();
}

// Drawn left to right; when several are clicked in one frame the last drawn
// wins: open over redo over undo over save.
std::optional<Slot> tools(const TopBar<Slot>& bar, ImGuiID shortcut_list) {
  std::optional<Slot> result;
  if (const auto& document = bar.document_commands) {
    if (tool(icon(0x1F4BE), "Save", keys_of(bar, document->save), true)) {
      result = document->save;
    }
    if (const auto& undo_redo = document->undo_redo) {
      if (tool(icon(0x27F2), "Undo", keys_of(bar, undo_redo->undo), undo_redo->can_undo)) {
        result = undo_redo->undo;
      }
      if (tool(icon(0x27F3), "Redo", keys_of(bar, undo_redo->redo), undo_redo->can_redo)) {
        result = undo_redo->redo;
      }
    }
  }
  if (tool(icon(0x1F4C2), "Open", keys_of(bar, bar.open), true)) {
    result = bar.open;
  }
  if (tool("?", "Shortcuts", shortcut_list_keys(bar), true)) {
    toggle(shortcut_list);
  }
  return result;
}

void vertical_separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

// The close button, at the right end of the row.
bool close_button() {
  const std::string label = icon(0x2716) + "##Close window";
  const float width =
      ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine();
  const float right = ImGui::GetContentRegionMax().x - width;
  if (right > ImGui::GetCursorPosX()) {
    ImGui::SetCursorPosX(right);
  }
  const bool clicked = bar_button(label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Close window");
  }
  return clicked;
}

// The row inside the bar's panel, left to right; `result` holds the
// shortcuts' command on entry.
void bar_row(const TopBar<Slot>& bar, Appearance& appearance, const View& view,
             ImGuiID shortcut_list, std::optional<Slot>& result) {
  const ImGuiID id = combine(current_area().id, "menu bar");
  menu(id, 0x1F5C0, "File", false, result, [&] { return file_menu(bar); });
  if (const auto& tabs = bar.tab_commands) {
    ImGui::SameLine();
    menu(id, 0x1F5D6, "Tabs and windows", false, result, [&] { return tabs_menu(bar, *tabs); });
  }
  if (const auto& search = bar.search_commands) {
    ImGui::SameLine();
    menu(id, 0x1F50E, "Search", false, result, [&] { return search_menu(bar, *search); });
  }
  if (view) {
    ImGui::SameLine();
    menu(id, 0x1F5D7, "View", false, result, [&] {
      view(current_area());
      return std::optional<Slot>();
    });
  }
  ImGui::SameLine();
  menu(id, 0x26ED, "Settings", true, result, [&] { return settings_menu(bar, appearance); });
  vertical_separator();
  if (!result) {
    result = tools(bar, shortcut_list);
  }
  if (bar.notice) {
    vertical_separator();
    ImGui::SameLine();
    ImGui::TextDisabled("%s", bar.notice->c_str());
  }
  if (close_button()) {
    result = bar.close_window;
  }
}

// ---- Shortcut list ----

void listed(const Section& section) {
  ImGui::PushFont(toolkit::fonts::font(toolkit::fonts::Role::Heading));
  ImGui::TextUnformatted(section.title.c_str());
  ImGui::PopFont();
  if (ImGui::BeginTable(section.title.c_str(), 2, ImGuiTableFlags_SizingFixedFit)) {
    for (const ShortcutRow& row : section.rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.label.c_str());
      ImGui::TableNextColumn();
      ImGui::TextDisabled("%s", row.shortcut.c_str());
    }
    for (const ShortcutRow& entry : section.entries) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(entry.label.c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(entry.shortcut.c_str());
    }
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, 4));
}

// Centred and fixed, at most 0.8 of the screen high, scrolling beyond; its
// close button clears the remembered flag.
void shortcut_window(const TopBar<Slot>& bar, ImGuiID flag) {
  bool shown = toolkit::memory::get_or<bool>(flag, false);
  if (!shown) {
    return;
  }
  const ImGuiViewport& screen = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(screen.WorkPos.x + screen.WorkSize.x / 2, screen.WorkPos.y + screen.WorkSize.y / 2),
      ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, screen.WorkSize.y * 0.8F));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("Shortcuts", &shown, flags)) {
    for (const Section& section : sections(bar)) {
      listed(section);
    }
  }
  ImGui::End();
  toolkit::memory::set(flag, shown);
}

std::vector<ShortcutRow> rows_titled(const TopBar<Slot>& bar, const std::string& title) {
  std::vector<ShortcutRow> rows;
  for (const ShortcutGroup& group : bar.shortcut_groups) {
    if (group.title == title) {
      rows.insert(rows.end(), group.rows.begin(), group.rows.end());
    }
  }
  return rows;
}

std::vector<ShortcutRow> rows_of(const std::vector<Entry<Slot>>& entries) {
  std::vector<ShortcutRow> rows;
  for (const Entry<Slot>& entry : entries) {
    rows.push_back(ShortcutRow{entry.label, entry.shortcut});
  }
  return rows;
}

// The row of one of the bar's own commands in the shortcut list.
ShortcutRow row(const TopBar<Slot>& bar, Slot command, const char* own_label) {
  return ShortcutRow{label_of(bar, command, own_label), keys_of(bar, command)};
}

// A section with its own rows first, then those of the groups of its title.
Section section(const TopBar<Slot>& bar, std::string title, std::vector<ShortcutRow> rows,
                std::vector<ShortcutRow> entries = {}) {
  const std::vector<ShortcutRow> added_rows = rows_titled(bar, title);
  rows.insert(rows.end(), added_rows.begin(), added_rows.end());
  return Section{std::move(title), std::move(rows), std::move(entries)};
}

}  // namespace

std::vector<Section> sections(const TopBar<Slot>& bar) {
  std::vector<Section> list;
  std::vector<std::string> shown{"File", "Settings"};
  std::vector<ShortcutRow> file{row(bar, bar.open, "Open...")};
  if (const auto& document = bar.document_commands) {
    file.push_back(row(bar, document->save, "Save"));
    file.push_back(row(bar, document->save_as, "Save as..."));
  }
  file.push_back(row(bar, bar.reload, "Reload"));
  list.push_back(section(bar, "File", std::move(file), rows_of(bar.file_entries)));
  if (bar.document_commands && bar.document_commands->undo_redo) {
    const UndoRedo<Slot>& undo_redo = *bar.document_commands->undo_redo;
    shown.emplace_back("Edit");
    list.push_back(
        section(bar, "Edit", {row(bar, undo_redo.undo, "Undo"), row(bar, undo_redo.redo, "Redo")}));
  }
  if (const auto& tabs = bar.tab_commands) {
    shown.emplace_back("Tabs and windows");
    list.push_back(
        section(bar, "Tabs and windows",
                {row(bar, tabs->new_tab, "New tab"), row(bar, tabs->close_tab, "Close tab"),
                 row(bar, tabs->reopen, "Reopen closed tab")},
                rows_of(tabs->tab_entries)));
  }
  if (const auto& search = bar.search_commands) {
    shown.emplace_back("Search");
    list.push_back(section(bar, "Search",
                           {row(bar, search->find, "Find..."),
                            row(bar, search->find_replace, "Find and replace...")}));
  }
  const ShortcutRow list_row =
      bar.shortcut_list ? row(bar, *bar.shortcut_list, "Shortcuts") : ShortcutRow{"Shortcuts", ""};
  list.push_back(section(bar, "Settings", {list_row}, rows_of(bar.settings_entries)));
  for (const ShortcutGroup& group : bar.shortcut_groups) {
    if (std::find(shown.begin(), shown.end(), group.title) == shown.end()) {
      shown.push_back(group.title);
      list.push_back(section(bar, group.title, {}));
    }
  }
  return list;
}

std::optional<Slot> draw(const TopBar<Slot>& bar, const Area& area, Appearance& appearance,
                         const View& view) {
  std::optional<Slot> result = shortcuts(bar);
  const ImGuiID shortcut_list = combine(area.id, "shortcut list");
  if (shortcut_list_pressed(bar)) {
    toggle(shortcut_list);
  }
  show(top(area, "dockwork bar"), [&] { bar_row(bar, appearance, view, shortcut_list, result); });
  shortcut_window(bar, shortcut_list);
  return result;
}

}  // namespace dockwork::top_bar::detail
