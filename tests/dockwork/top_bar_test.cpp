// The top bar: shortcuts that take only their own key presses, menus that open
// on press and pick on release, one open menu per bar, the Settings menu that
// stays open and restyles at once, tool buttons, and the shortcut list.
#include "dockwork/top_bar.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/headless.h"
#include "toolkit/fonts.h"
#include "toolkit/input.h"

namespace dockwork::top_bar {
namespace {

using test_support::Headless;
using test_support::Modifiers;
using test_support::Rect;
using toolkit::fonts::icon;

enum class Cmd {
  Open,
  Reload,
  CloseWindow,
  Save,
  SaveAs,
  Undo,
  Redo,
  NewTab,
  CloseTab,
  Reopen,
  OneRow,
  Find,
  FindReplace,
  Duplicate,
  NewWindow,
  Wrap,
  Width4,
  List,
};

// The bar's commands with their usual keys and labels, as a caller binds them.
std::vector<Shortcut<Cmd>> usual_shortcuts() {
  using toolkit::Key;
  const toolkit::Mods ctrl{.ctrl = true};
  const toolkit::Mods ctrl_shift{.ctrl = true, .shift = true};
  return {{ctrl, Key::O, Cmd::Open, "Open..."},
          {ctrl_shift, Key::O, Cmd::Reload, "Reload"},
          {ctrl, Key::S, Cmd::Save, "Save"},
          {ctrl_shift, Key::S, Cmd::SaveAs, "Save as..."},
          {ctrl, Key::Z, Cmd::Undo, "Undo"},
          {ctrl, Key::Y, Cmd::Redo, "Redo"},
          {ctrl, Key::T, Cmd::NewTab, "New tab"},
          {ctrl, Key::W, Cmd::CloseTab, "Close tab"},
          {ctrl_shift, Key::T, Cmd::Reopen, "Reopen closed tab"},
          {ctrl, Key::F, Cmd::Find, "Find..."},
          {ctrl, Key::H, Cmd::FindReplace, "Find and replace..."},
          {toolkit::Mods{.alt = true}, Key::H, Cmd::List, "Shortcuts"}};
}

// The bar with no optional group, keys bound as usual.
TopBar<Cmd> bare_bar() {
  TopBar<Cmd> bar{Cmd::Open, Cmd::Reload, Cmd::CloseWindow};
  bar.shortcuts = usual_shortcuts();
  bar.shortcut_list = Cmd::List;
  return bar;
}

TopBar<Cmd> full_bar(bool can_undo = true, bool can_redo = true) {
  TopBar<Cmd> bar = bare_bar();
  bar.document_commands = DocumentCommands<Cmd>{
      Cmd::Save, Cmd::SaveAs, UndoRedo<Cmd>{Cmd::Undo, Cmd::Redo, can_undo, can_redo}};
  bar.tab_commands = TabCommands<Cmd>{Cmd::NewTab,
                                      Cmd::CloseTab,
                                      Cmd::Reopen,
                                      Cmd::OneRow,
                                      {{Cmd::NewWindow, "New window", "Ctrl+N", {}}}};
  bar.search_commands = SearchCommands<Cmd>{Cmd::Find, Cmd::FindReplace};
  bar.file_entries = {{Cmd::Duplicate, "Duplicate view", "Ctrl+Shift+D", {}}};
  bar.settings_entries = {{Cmd::Wrap, "Wrap lines", "Alt+Z", false},
                          {Cmd::Width4, "Tab width 4", "", true}};
  return bar;
}

// The fonts of the program, found once: the icons must be real glyphs for the
// tests to find the buttons that show them.
const toolkit::fonts::FontFiles& system_fonts() {
  // A function-local static runs the discovery on the first call and hands the same result to
  // later calls. Each Screen still builds its own atlas from these files.
  static const toolkit::fonts::FontFiles files = [] {
    const toolkit::fonts::Finder finder;
    return toolkit::fonts::discover(finder);
  }();
  return files;
}

// A glyph drawn in the last frame: where, and the pen positions around it.
struct Placed {
  // Zero marks a separator, which carries no position of its own. The other fields mean something
  // only when this is not zero.
  char32_t code_point = 0;
  ImRect rect;
  // Pen positions, unlike the edges of the ink, meet exactly between neighbouring letters of a
  // word. That is what makes a gap recognisable whatever the shapes of the letters.
  float pen_left = 0;
  float pen_right = 0;
};

// The glyphs of each draw list in drawing order, with a separator (code point
// 0) wherever a gap or a new row lies between two glyphs.
std::vector<std::vector<Placed>> placed_glyphs(const ImDrawData& data, const ImFontAtlas& atlas) {
  // Invisible glyphs such as the space are left out because ImGui emits no vertices for them. A
  // space in the drawn text therefore shows up as a gap between two quads, not as a glyph.
  std::vector<const ImFontGlyph*> index;
  for (const ImFont* font : atlas.Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible != 0) {
        index.push_back(&glyph);
      }
    }
  }
  std::vector<std::vector<Placed>> lists;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImVector<ImDrawVert>& vertices = data.CmdLists[n]->VtxBuffer;
    std::vector<Placed> glyphs;
    // Four vertices are needed for a quad, so the loop stops when fewer remain. An empty buffer
    // gives an empty list of glyphs.
    for (int i = 0; i + 3 < vertices.Size; ++i) {
      // A glyph is recognised by the texture coordinates of its top left and bottom right corners.
      // Exact float comparison works because ImGui copies them unchanged from the glyph into the
      // vertices. A quad that ImGui trimmed at a clip edge has other coordinates and is not
      // recognised.
      const auto found = std::find_if(index.begin(), index.end(), [&](const ImFontGlyph* glyph) {
        return glyph->U0 == vertices[i].uv.x && glyph->V0 == vertices[i].uv.y &&
               glyph->U1 == vertices[i + 2].uv.x && glyph->V1 == vertices[i + 2].uv.y;
      });
      if (found == index.end()) {
        // The search moves on by one vertex, not four: lines, frames and rounded shapes share the
        // buffer with the text, so a glyph's quad can begin at any index.
        continue;
      }
      const ImRect rect(vertices[i].pos, vertices[i + 2].pos);
      // X0 is the glyph's offset from the pen, so this recovers the pen position. With X0 = 1 and
      // AdvanceX = 8, a quad starting at 101 gives a pen from 100 to 108. The next letter of the
      // word then starts at 108, but after a space 4 wide it starts at 112, a gap of 4. The
      // metrics are unscaled, so the text has to be drawn at the font's own size.
      const float left = rect.Min.x - (*found)->X0;
      if (!glyphs.empty()) {
        const Placed& previous = glyphs.back();
        // Letters on one line differ in height, so their centres differ a little. Up to 4 pixels
        // still counts as the same row.
        const bool new_row = std::abs(rect.GetCenter().y - previous.rect.GetCenter().y) > 4;
        // The absolute value also catches a jump to the left, as when the next text starts further
        // back. Differences under one pixel are rounding.
        const bool gap = std::abs(left - previous.pen_right) >= 1;
        if (new_row || gap) {
          // Both flags are worked out before this call, since growing the vector may invalidate
          // the reference `previous`. A real glyph is pushed right after it, so a separator is
          // never first, last or next to another one.
          glyphs.push_back(Placed{});
        }
      }
      glyphs.push_back(Placed{(*found)->Codepoint, rect, left, left + (*found)->AdvanceX});
      // Together with the loop's own increment this skips the four vertices of the quad just read.
      i += 3;
    }
    // Each draw list keeps its own entry, even an empty one, so a text can't be matched across the
    // end of one list and the start of the next.
    lists.push_back(std::move(glyphs));
  }
  return lists;
}

// Spaces become code point 0 to equal the separators of placed_glyphs. One space stands for a gap
// of any width, so "Save Ctrl+S" matches a label and a shortcut in separate columns, whereas two
// spaces in a row would match nothing.
std::u32string decode(std::string_view text) {
  std::u32string out;
  for (const char* p = text.data(); p < text.data() + text.size();) {
    unsigned int c = 0;
    // Returns the number of bytes read, which moves the loop to the next character. The end is
    // passed because a string_view need not be followed by a zero byte.
    p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
    out += c == ' ' ? U'\0' : static_cast<char32_t>(c);
  }
  return out;
}

// Where the last frame drew `text` as a whole (words separated by gaps),
// searched in drawing order.
std::optional<Rect> find_text(const Headless& gui, std::string_view text) {
  const std::u32string wanted = decode(text);
  for (const std::vector<Placed>& glyphs : placed_glyphs(*gui.draw_data(), *gui.io().Fonts)) {
    // Adding to `start` instead of subtracting from the size avoids unsigned wrap-around when a
    // list is shorter than the wanted text.
    for (std::size_t start = 0; start + wanted.size() <= glyphs.size(); ++start) {
      // Matches begin and end at word borders but need not cover a whole label: "Wrap lines" is
      // found within "Wrap lines Alt+Z", while "Wrap line" is not. The first match wins, so a text
      // that can occur twice needs more words to be told apart.
      const bool starts_word = start == 0 || glyphs[start - 1].code_point == 0;
      const std::size_t end = start + wanted.size();
      const bool ends_word = end == glyphs.size() || glyphs[end].code_point == 0;
      bool same = starts_word && ends_word;
      for (std::size_t i = 0; same && i < wanted.size(); ++i) {
        same = glyphs[start + i].code_point == wanted[i];
      }
      if (same) {
        return Rect{glyphs[start].rect.Min, glyphs[end - 1].rect.Max};
      }
    }
  }
  return std::nullopt;
}

// Looks at the vertices of the last frame and not at pixels, so text behind another window still
// counts as drawn.
bool drawn(const Headless& gui, std::string_view text) { return find_text(gui, text).has_value(); }

// A missing text fails the test but does not stop it. The point returned then lies far off the
// screen, so a click that follows hits none of the widgets.
ImVec2 centre_of(const Headless& gui, std::string_view text) {
  const auto found = find_text(gui, text);
  EXPECT_TRUE(found.has_value()) << "not drawn: " << text;
  return found ? found->center() : ImVec2(-1000, -1000);
}

// A window filling the screen with the bar at its top and, after it, a
// handler that looks at what key presses are left.
struct Screen {
  Headless gui;
  TopBar<Cmd> bar = full_bar();
  Appearance appearance;
  View view;
  // One element per drawn frame, empty where the bar returned no command. A test that must know
  // what a particular frame returned reads this directly instead of using settle().
  std::vector<std::optional<Cmd>> results;
  // Called inside the same window after the bar, so it sees just the key presses the bar did not
  // take.
  std::function<void()> later;

  // The atlas is built here because ImGui needs its fonts before the first frame starts. Some
  // tests compute positions from the default size of 900 by 600.
  explicit Screen(ImVec2 size = ImVec2(900, 600)) : gui(size) {
    toolkit::fonts::build_atlas(*gui.io().Fonts, system_fonts());
  }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(gui.io().DisplaySize);
    // The window covers the screen, so it must not come to the front when clicked, or it would
    // hide the shortcut list.
    ImGui::Begin("Main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
    results.push_back(top_bar::draw(bar, current_area(), appearance, view));
    if (later) {
      later();
    }
    ImGui::End();
  }
  void frame() {
    gui.frame([this] { draw(); });
  }
  // Runs the queued input; the commands returned on the way, in order.
  std::vector<Cmd> settle() {
    // Clearing first limits the answer to the input queued since the last step. Commands returned
    // by a plain frame() before this call are dropped.
    results.clear();
    gui.settle([this] { draw(); });
    // Results of this extra frame are collected too, so a command that arrives one frame late, or
    // is returned twice, changes the list the test compares.
    frame();
    std::vector<Cmd> picked;
    for (const auto& result : results) {
      if (result) {
        picked.push_back(*result);
      }
    }
    return picked;
  }
  // Queues the input without running a frame. The text is looked up in the last frame drawn, so at
  // least one frame must have run, and for a menu item the menu must already be open.
  void press_on(std::string_view text) {
    gui.move_pointer(centre_of(gui, text));
    gui.pointer_down();
  }
  void click_on(std::string_view text) { gui.click(centre_of(gui, text)); }
  // Whether the File menu is open, by one of its items.
  bool file_menu_open() const { return drawn(gui, "Reload Ctrl+Shift+O"); }
  bool settings_menu_open() const { return drawn(gui, "Vividness"); }
};

TEST(TopBar, ShortcutsTakeOnlyTheirOwnKeys) {
  struct Case {
    const char* name;
    SDL_Scancode key;
    Modifiers modifiers;
    bool can_undo;
    std::vector<Cmd> picked;
    bool left_for_later;
  };
  const Modifiers ctrl{.ctrl = true};
  const Modifiers ctrl_shift{.ctrl = true, .shift = true};
  const Case cases[] = {
      {"Ctrl+O", SDL_SCANCODE_O, ctrl, true, {Cmd::Open}, false},
      {"Ctrl+Shift+O", SDL_SCANCODE_O, ctrl_shift, true, {Cmd::Reload}, false},
      {"Ctrl+S", SDL_SCANCODE_S, ctrl, true, {Cmd::Save}, false},
      {"Ctrl+Shift+S is never Save", SDL_SCANCODE_S, ctrl_shift, true, {Cmd::SaveAs}, false},
      {"Ctrl+Z", SDL_SCANCODE_Z, ctrl, true, {Cmd::Undo}, false},
      {"Ctrl+Z without undo", SDL_SCANCODE_Z, ctrl, false, {}, true},
      {"Ctrl+Y", SDL_SCANCODE_Y, ctrl, true, {Cmd::Redo}, false},
      {"Ctrl+T", SDL_SCANCODE_T, ctrl, true, {Cmd::NewTab}, false},
      {"Ctrl+Shift+T", SDL_SCANCODE_T, ctrl_shift, true, {Cmd::Reopen}, false},
      {"Ctrl+W", SDL_SCANCODE_W, ctrl, true, {Cmd::CloseTab}, false},
      {"Ctrl+Shift+W is nothing", SDL_SCANCODE_W, ctrl_shift, true, {}, true},
      {"Ctrl+F", SDL_SCANCODE_F, ctrl, true, {Cmd::Find}, false},
      {"Ctrl+H", SDL_SCANCODE_H, ctrl, true, {Cmd::FindReplace}, false},
      {"S alone", SDL_SCANCODE_S, {}, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.bar = full_bar(c.can_undo);
    // Settling runs several frames and the press exists in just one of them, so the callback
    // accumulates with || instead of keeping the last value.
    bool left_in_frame = false;
    bool imgui_saw_it = false;
    screen.later = [&] {
      // The press is visible in two places, the toolkit's list and ImGui's key state. A shortcut
      // that is taken has to vanish from both, and one that isn't, such as Ctrl+Z with undo
      // disabled, has to remain in both.
      left_in_frame = left_in_frame || !toolkit::key_presses().empty();
      imgui_saw_it = imgui_saw_it || ImGui::IsKeyPressed(c.key, false);
    };
    screen.gui.key(c.key, c.modifiers);
    EXPECT_EQ(screen.settle(), c.picked);
    EXPECT_EQ(left_in_frame, c.left_for_later);
    EXPECT_EQ(imgui_saw_it, c.left_for_later);
  }
}

TEST(TopBar, ShortcutsOfMissingGroupsAreLeftForLater) {
  struct Case {
    const char* name;
    SDL_Scancode key;
    Modifiers modifiers;
  };
  const Case cases[] = {
      {"Ctrl+S without a document", SDL_SCANCODE_S, {.ctrl = true}},
      {"Ctrl+Z without a document", SDL_SCANCODE_Z, {.ctrl = true}},
      {"Ctrl+T without tabs", SDL_SCANCODE_T, {.ctrl = true}},
      {"Ctrl+F without search", SDL_SCANCODE_F, {.ctrl = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.bar = bare_bar();
    bool left = false;
    screen.later = [&] { left = left || !toolkit::key_presses().empty(); };
    screen.gui.key(c.key, c.modifiers);
    EXPECT_EQ(screen.settle(), std::vector<Cmd>{});
    EXPECT_TRUE(left);
  }
}

TEST(TopBar, AltHTogglesTheShortcutListWhichStaysAcrossFrames) {
  Screen screen;
  // This frame has no input, which shows that the list starts closed.
  screen.frame();
  EXPECT_FALSE(screen.gui.window_rect("Shortcuts").has_value());
  screen.gui.key(SDL_SCANCODE_H, {.alt = true});
  EXPECT_EQ(screen.settle(), std::vector<Cmd>{});
  // Idle frames show that one press toggles once: the list neither flips back nor depends on the
  // key staying down.
  for (int i = 0; i < 5; ++i) {
    screen.frame();
  }
  EXPECT_TRUE(drawn(screen.gui, "Shortcuts"));
  EXPECT_TRUE(drawn(screen.gui, "Undo Ctrl+Z"));
  // Shift is not looked at.
  screen.gui.key(SDL_SCANCODE_H, {.shift = true, .alt = true});
  screen.settle();
  EXPECT_FALSE(drawn(screen.gui, "Undo Ctrl+Z"));
  // The "?" tool button opens it, the window's close button closes it.
  screen.click_on("?");
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, "Undo Ctrl+Z"));
  const ImGuiWindow* window = ImGui::FindWindowByName("Shortcuts");
  ASSERT_NE(window, nullptr);
  const ImRect title = window->TitleBarRect();
  // The close button sits at the right end of the title bar, set in by the frame padding. Five
  // more pixels to the left land on the button itself.
  screen.gui.click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - 5, title.GetCenter().y));
  screen.settle();
  EXPECT_FALSE(drawn(screen.gui, "Undo Ctrl+Z"));
}

TEST(TopBar, TheShortcutListIsCentredFixedAndScrolls) {
  Screen screen;
  // A title the bar does not know is placed after the built-in sections, so this row is the very
  // bottom of the list and falls below the cut.
  screen.bar.shortcut_groups = {{"Last section", {{"Last row", "F12"}}}};
  screen.gui.key(SDL_SCANCODE_H, {.alt = true});
  screen.settle();
  const auto rect = screen.gui.window_rect("Shortcuts");
  ASSERT_TRUE(rect.has_value());
  // Half of the default 900 by 600 screen. With a height of 480 the list spans y from 60 to 540.
  EXPECT_NEAR(rect->center().x, 450, 1);
  EXPECT_NEAR(rect->center().y, 300, 1);
  // Longer than 0.8 of the screen: cut there, and the rest scrolls into view.
  EXPECT_NEAR(rect->max.y - rect->min.y, 0.8F * 600, 1);
  EXPECT_FALSE(drawn(screen.gui, "Last row F12"));
  // The wheel scrolls the window under the pointer, so the pointer goes there first. Twenty
  // notches are meant to overshoot, as ImGui stops at the end of the content.
  screen.gui.move_pointer(rect->center());
  for (int i = 0; i < 20; ++i) {
    screen.gui.wheel(-1);
  }
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, "Last row F12"));
  // Dragging the title bar does not move it.
  screen.gui.move_pointer(ImVec2(rect->min.x + 20, rect->min.y + 5));
  screen.gui.pointer_down();
  // The drag is 100 pixels both ways, starting inside the title bar. The comparison below is exact
  // because the list must not move at all.
  screen.gui.move_pointer(ImVec2(rect->min.x + 120, rect->min.y + 105));
  screen.gui.pointer_up();
  screen.settle();
  const auto after = screen.gui.window_rect("Shortcuts");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->min.x, rect->min.x);
  EXPECT_EQ(after->min.y, rect->min.y);
}

TEST(TopBar, PressDragReleasePicksTheItemAndClosesTheMenu) {
  Screen screen;
  screen.frame();
  screen.press_on(icon(0x1F5C0));
  screen.settle();
  EXPECT_TRUE(screen.file_menu_open());
  // The item can be looked up now because the menu opened on the press, with the button still held
  // down.
  screen.gui.move_pointer(centre_of(screen.gui, "Save Ctrl+S"));
  screen.settle();
  // While the button is held the item under the pointer looks hovered.
  const ImU32 hovered = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
  const auto save = find_text(screen.gui, "Save Ctrl+S");
  ASSERT_TRUE(save.has_value());
  // ImGui normally gives no hover to other items while one is held, so the highlight is looked for
  // in the vertices: the hover colour within 12 pixels above or below the middle of the text. For
  // a centre at y = 100 that is 88 to 112; x is not checked.
  bool highlighted = false;
  for (int n = 0; n < screen.gui.draw_data()->CmdListsCount; ++n) {
    for (const ImDrawVert& vertex : screen.gui.draw_data()->CmdLists[n]->VtxBuffer) {
      highlighted =
          highlighted || (vertex.col == hovered && vertex.pos.y <= save->center().y + 12 &&
                          vertex.pos.y >= save->center().y - 12);
    }
  }
  EXPECT_TRUE(highlighted);
  screen.gui.pointer_up();
  EXPECT_EQ(screen.settle(), std::vector<Cmd>{Cmd::Save});
  EXPECT_FALSE(screen.file_menu_open());
}

TEST(TopBar, PressAndReleaseOnTheButtonLeavesTheMenuOpen) {
  Screen screen;
  screen.frame();
  screen.click_on(icon(0x1F5C0));
  EXPECT_EQ(screen.settle(), std::vector<Cmd>{});
  for (int i = 0; i < 3; ++i) {
    screen.frame();
  }
  EXPECT_TRUE(screen.file_menu_open());
  // A click on an item picks it and closes the menu.
  screen.click_on("Save as... Ctrl+Shift+S");
  EXPECT_EQ(screen.settle(), std::vector<Cmd>{Cmd::SaveAs});
  EXPECT_FALSE(screen.file_menu_open());
  // A second click on the button closes the menu again.
  screen.click_on(icon(0x1F5C0));
  screen.settle();
  EXPECT_TRUE(screen.file_menu_open());
  // The press lies outside the open popup and also on the button that opens it. A menu that closed
  // for the first reason and reopened for the second would fail here.
  screen.click_on(icon(0x1F5C0));
  screen.settle();
  EXPECT_FALSE(screen.file_menu_open());
}

TEST(TopBar, ExtraItemsOfTheFileAndTabsMenus) {
  struct Case {
    char32_t button;
    const char* item;
    Cmd picked;
  };
  const Case cases[] = {
      {0x1F5C0, "Duplicate view Ctrl+Shift+D", Cmd::Duplicate},
      {0x1F5C0, "Reload Ctrl+Shift+O", Cmd::Reload},
      {0x1F5D6, "Put every tab back in one row", Cmd::OneRow},
      {0x1F5D6, "New window Ctrl+N", Cmd::NewWindow},
      {0x1F50E, "Find and replace... Ctrl+H", Cmd::FindReplace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Screen screen;
    screen.frame();
    screen.click_on(icon(c.button));
    screen.settle();
    screen.click_on(c.item);
    EXPECT_EQ(screen.settle(), std::vector<Cmd>{c.picked});
    // The item's own text serves as the sign that its menu is open, so the same check works for
    // all three menus.
    EXPECT_FALSE(drawn(screen.gui, c.item));
  }
}

TEST(TopBar, OpeningOneMenuClosesTheOther) {
  Screen screen;
  screen.frame();
  screen.click_on(icon(0x1F5C0));
  screen.settle();
  EXPECT_TRUE(screen.file_menu_open());
  screen.click_on(icon(0x26ED));
  screen.settle();
  EXPECT_TRUE(screen.settings_menu_open());
  EXPECT_FALSE(screen.file_menu_open());
  screen.click_on(icon(0x1F5D6));
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, "Reopen closed tab Ctrl+Shift+T"));
  EXPECT_FALSE(screen.settings_menu_open());
  // The stack counts open popups including nested ones. One entry means that the new menu replaced
  // the old one and was not stacked on it.
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
}

TEST(TopBar, WhichClicksCloseAMenu) {
  struct Case {
    const char* name;
    char32_t button;
    const char* click_on;  // nullptr: a click on the empty area under the bar
    std::vector<Cmd> picked;
    bool stays_open;
  };
  const Case cases[] = {
      {"File, outside", 0x1F5C0, nullptr, {}, false},
      {"Settings, outside", 0x26ED, nullptr, {}, false},
      // Only the Settings menu keeps open for clicks inside it.
      {"File, a check item", 0x1F5C0, "Show hidden files", {Cmd::Wrap}, false},
      {"Settings, a check item", 0x26ED, "Wrap lines Alt+Z", {Cmd::Wrap}, true},
      {"Settings, a radio button", 0x26ED, "Dark", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // Gives the File menu a check item like those in Settings, with the same command, so the cases
    // differ in the menu and not in the kind of item.
    screen.bar.file_entries.push_back({Cmd::Wrap, "Show hidden files", "", true});
    screen.frame();
    screen.click_on(icon(c.button));
    screen.settle();
    // Confirms that the first click opened exactly one popup, so the count after the second click
    // is the effect of that click alone.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    if (c.click_on != nullptr) {
      screen.click_on(c.click_on);
    } else {
      screen.gui.click(ImVec2(700, 500));
    }
    // The radio button case expects no command: the bar changes the appearance itself and has
    // nothing to report to the caller.
    EXPECT_EQ(screen.settle(), c.picked);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, c.stays_open ? 1 : 0);
    EXPECT_EQ(screen.file_menu_open() || screen.settings_menu_open(), c.stays_open);
  }
}

TEST(TopBar, TheSettingsMenuStaysOpenAndRestylesAtOnce) {
  Screen screen;
  screen.frame();
  screen.click_on(icon(0x26ED));
  screen.settle();
  // A copy, since the style is changed in place and the old colour would be gone by the time of
  // the comparison.
  const ImVec4 dark_window = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  screen.click_on("Light");
  screen.settle();
  EXPECT_EQ(screen.appearance.base, accent::Base::Light);
  EXPECT_EQ(accent::theme(), accent::Base::Light);
  EXPECT_EQ(accent::style(accent::Base::Light), accent::dressed(accent::Base::Light, 1.0F));
  EXPECT_GT(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, dark_window.x + 0.5F);
  EXPECT_TRUE(screen.settings_menu_open());
  // A check item returns its command and leaves the menu open; its box
  // follows the caller's state, which this caller does not change.
  screen.click_on("Wrap lines");
  EXPECT_EQ(screen.settle(), std::vector<Cmd>{Cmd::Wrap});
  EXPECT_TRUE(screen.settings_menu_open());
  EXPECT_FALSE(screen.bar.settings_entries[0].ticked.value());
  screen.click_on("Dark");
  screen.settle();
  EXPECT_EQ(screen.appearance.base, accent::Base::Dark);
  EXPECT_EQ(accent::theme(), accent::Base::Dark);
  EXPECT_TRUE(screen.settings_menu_open());
}

TEST(TopBar, TheVividnessSliderRestylesWithTheNewValue) {
  Screen screen;
  screen.frame();
  screen.click_on(icon(0x26ED));
  screen.settle();
  const auto label = find_text(screen.gui, "Vividness");
  ASSERT_TRUE(label.has_value());
  // The slider lies left of its label; its left end is 0.
  screen.gui.click(ImVec2(label->min.x - ImGui::GetFontSize() * 10 + 1, label->center().y));
  screen.settle();
  EXPECT_EQ(screen.appearance.vividness, 0.0F);
  EXPECT_EQ(accent::style(accent::Base::Dark), accent::dressed(accent::Base::Dark, 0.0F));
  EXPECT_TRUE(screen.settings_menu_open());
}

TEST(TopBar, ToolButtons) {
  struct Case {
    const char* name;
    bool can_undo;
    std::string glyph;
    std::vector<Cmd> picked;
  };
  const Case cases[] = {
      {"save", true, icon(0x1F4BE), {Cmd::Save}},
      {"undo", true, icon(0x27F2), {Cmd::Undo}},
      {"undo disabled", false, icon(0x27F2), {}},
      {"redo", true, icon(0x27F3), {Cmd::Redo}},
      {"open", true, icon(0x1F4C2), {Cmd::Open}},
      {"close window", true, icon(0x2716), {Cmd::CloseWindow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.bar = full_bar(c.can_undo);
    screen.frame();
    // For the disabled undo the glyph must still be drawn, or the lookup itself would fail the
    // test; just the click has no effect.
    screen.click_on(c.glyph);
    EXPECT_EQ(screen.settle(), c.picked);
  }
}

TEST(TopBar, ToolButtonsNameTheirShortcutWhenHovered) {
  Screen screen;
  screen.bar.notice = "Read only";
  screen.frame();
  EXPECT_TRUE(drawn(screen.gui, "Read only"));
  screen.gui.move_pointer(centre_of(screen.gui, icon(0x1F4BE)));
  screen.settle();
  screen.frame();
  // The parentheses tell the tooltip apart from the menu item, which reads "Save Ctrl+S".
  EXPECT_TRUE(drawn(screen.gui, "Save (Ctrl+S)"));
}

TEST(TopBar, OnlyThePresentMenusAreShown) {
  Screen screen;
  screen.bar = bare_bar();
  screen.frame();
  EXPECT_TRUE(drawn(screen.gui, icon(0x1F5C0)));
  EXPECT_FALSE(drawn(screen.gui, icon(0x1F5D6)));
  EXPECT_FALSE(drawn(screen.gui, icon(0x1F50E)));
  EXPECT_FALSE(drawn(screen.gui, icon(0x1F5D7)));
  EXPECT_TRUE(drawn(screen.gui, icon(0x26ED)));
  EXPECT_FALSE(drawn(screen.gui, icon(0x1F4BE)));
  EXPECT_FALSE(drawn(screen.gui, icon(0x27F2)));
  EXPECT_TRUE(drawn(screen.gui, icon(0x1F4C2)));
  // The File menu then has no save items.
  screen.click_on(icon(0x1F5C0));
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, "Open... Ctrl+O"));
  EXPECT_FALSE(drawn(screen.gui, "Save Ctrl+S"));
}

TEST(TopBar, TheViewMenuRunsTheCallback) {
  Screen screen;
  int calls = 0;
  // Runs while the menu's contents are drawn, so it can be called once in each frame the menu is
  // open. The test therefore asks for more than zero calls and not for an exact number.
  screen.view = [&](const Area&) {
    ++calls;
    ImGui::TextUnformatted("Zoom");
  };
  screen.frame();
  screen.click_on(icon(0x1F5D7));
  screen.settle();
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(drawn(screen.gui, "Zoom"));
}

TEST(TopBar, SeveralCommandsInOneFrameResolveInOrder) {
  // A frame's input ends with a key press, so a release queued before the key
  // lands in the same frame as the shortcut.
  struct Case {
    const char* name;
    std::string press_on;  // pressed in an earlier frame
    std::string release_on;
    SDL_Scancode key;
    std::vector<Cmd> picked;
  };
  const Case cases[] = {
      {"the close button comes after shortcuts",
       icon(0x2716),
       icon(0x2716),
       SDL_SCANCODE_S,
       {Cmd::CloseWindow}},
      {"tool buttons are not drawn after a shortcut",
       icon(0x1F4C2),
       icon(0x1F4C2),
       SDL_SCANCODE_S,
       {Cmd::Save}},
      {"a menu body does not run after a shortcut",
       icon(0x1F5C0),
       "Save as... Ctrl+Shift+S",
       SDL_SCANCODE_O,
       {Cmd::Open}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.frame();
    // The press gets frames of its own, so that the later release completes a click, or picks a
    // menu item, in the very frame of the shortcut.
    screen.press_on(c.press_on);
    screen.settle();
    screen.gui.move_pointer(centre_of(screen.gui, c.release_on));
    screen.settle();
    screen.gui.pointer_up();
    // Queued straight after the release to share its frame. Both inputs ask for a command but one
    // is returned: Ctrl+S with a release on the close button gives CloseWindow, and with a release
    // on the open button gives Save.
    screen.gui.key(c.key, {.ctrl = true});
    EXPECT_EQ(screen.settle(), c.picked);
  }
}

TEST(TopBar, ToolButtonsAreNotDrawnInTheFrameAMenuItemIsPicked) {
  Screen screen;
  std::vector<bool> open_tool_drawn;
  screen.frame();
  screen.press_on(icon(0x1F5C0));
  screen.settle();
  screen.gui.move_pointer(centre_of(screen.gui, "Save Ctrl+S"));
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, icon(0x1F4C2)));
  screen.gui.pointer_up();
  screen.results.clear();
  // A single frame is run instead of settle(), because the missing tool button can be seen in this
  // frame alone and later frames would draw it again.
  screen.frame();
  EXPECT_EQ(screen.results, std::vector<std::optional<Cmd>>{Cmd::Save});
  EXPECT_FALSE(drawn(screen.gui, icon(0x1F4C2)));
  screen.frame();
  EXPECT_TRUE(drawn(screen.gui, icon(0x1F4C2)));
}

// The keys and labels are the caller's: a rebound command takes its new key
// alone, and its menu item, tooltip and row of the list show the new keys and
// label; a command without a shortcut has no key and keeps the bar's label.
TEST(TopBar, TheCallersShortcutsDecideKeysAndLabels) {
  Screen screen;
  for (Shortcut<Cmd>& shortcut : screen.bar.shortcuts) {
    if (shortcut.command == Cmd::Open) {
      shortcut = {toolkit::Mods{.ctrl = true}, toolkit::Key::P, Cmd::Open, "Open a file..."};
    }
    if (shortcut.command == Cmd::List) {
      shortcut.key = toolkit::Key::F1;
      shortcut.mods = {};
    }
  }
  std::erase_if(screen.bar.shortcuts,
                [](const Shortcut<Cmd>& shortcut) { return shortcut.command == Cmd::Save; });
  screen.gui.key(SDL_SCANCODE_P, {.ctrl = true});
  EXPECT_EQ(screen.settle(), std::vector<Cmd>{Cmd::Open});
  for (const SDL_Scancode key : {SDL_SCANCODE_O, SDL_SCANCODE_S}) {
    bool left = false;
    screen.later = [&] { left = left || !toolkit::key_presses().empty(); };
    screen.gui.key(key, {.ctrl = true});
    EXPECT_EQ(screen.settle(), std::vector<Cmd>{});
    EXPECT_TRUE(left) << key;
  }
  screen.later = {};
  screen.click_on(icon(0x1F5C0));
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, "Open a file... Ctrl+P"));
  EXPECT_TRUE(drawn(screen.gui, "Save"));
  EXPECT_FALSE(drawn(screen.gui, "Save Ctrl+S"));
  screen.click_on(icon(0x1F5C0));
  screen.settle();
  screen.gui.move_pointer(centre_of(screen.gui, icon(0x1F4C2)));
  screen.settle();
  screen.frame();
  EXPECT_TRUE(drawn(screen.gui, "Open (Ctrl+P)"));
  const auto file = sections(screen.bar).front();
  EXPECT_EQ(file.rows.front(), (ShortcutRow{"Open a file...", "Ctrl+P"}));
  EXPECT_EQ(file.rows[1], (ShortcutRow{"Save", ""}));
  // The shortcut list follows its key too.
  screen.gui.key(SDL_SCANCODE_H, {.alt = true});
  screen.settle();
  EXPECT_FALSE(screen.gui.window_rect("Shortcuts").has_value());
  screen.gui.key(SDL_SCANCODE_F1, {});
  screen.settle();
  EXPECT_TRUE(drawn(screen.gui, "Shortcuts F1"));
}

Section titled(std::string title, std::vector<ShortcutRow> rows,
               std::vector<ShortcutRow> entries = {}) {
  return Section{std::move(title), std::move(rows), std::move(entries)};
}

TEST(TopBar, ShortcutListSectionsMergeGroupsOfOneTitle) {
  TopBar<Cmd> bar = full_bar();
  // Groups repeat titles on purpose. "Print" must join the built-in File rows, the two "Edit"
  // groups must follow Undo and Redo in the order given, and "Several carets" must keep the place
  // of its first group, before "Zoom".
  bar.shortcut_groups = {
      {"Edit", {{"Select all", "Ctrl+A"}}},
      {"Several carets", {{"Add caret below", "Ctrl+Alt+Down"}}},
      {"File", {{"Print", "Ctrl+P"}}},
      {"Edit", {{"Delete line", "Ctrl+Shift+K"}}},
      {"Zoom", {{"Bigger", "Ctrl+="}}},
      {"Several carets", {{"Add caret above", "Ctrl+Alt+Up"}}},
  };
  // Rows and entries stay in separate lists, so "Print" is appended to the rows and does not
  // follow "Duplicate view". An entry without a shortcut, such as "Tab width 4", is still listed.
  const std::vector<Section> expected = {
      titled("File",
             {{"Open...", "Ctrl+O"},
              {"Save", "Ctrl+S"},
              {"Save as...", "Ctrl+Shift+S"},
              {"Reload", "Ctrl+Shift+O"},
              {"Print", "Ctrl+P"}},
             {{"Duplicate view", "Ctrl+Shift+D"}}),
      titled("Edit", {{"Undo", "Ctrl+Z"},
                      {"Redo", "Ctrl+Y"},
                      {"Select all", "Ctrl+A"},
                      {"Delete line", "Ctrl+Shift+K"}}),
      titled(
          "Tabs and windows",
          {{"New tab", "Ctrl+T"}, {"Close tab", "Ctrl+W"}, {"Reopen closed tab", "Ctrl+Shift+T"}},
          {{"New window", "Ctrl+N"}}),
      titled("Search", {{"Find...", "Ctrl+F"}, {"Find and replace...", "Ctrl+H"}}),
      titled("Settings", {{"Shortcuts", "Alt+H"}}, {{"Wrap lines", "Alt+Z"}, {"Tab width 4", ""}}),
      titled("Several carets",
             {{"Add caret below", "Ctrl+Alt+Down"}, {"Add caret above", "Ctrl+Alt+Up"}}),
      titled("Zoom", {{"Bigger", "Ctrl+="}}),
  };
  EXPECT_EQ(sections(bar), expected);
}

TEST(TopBar, ShortcutListTitlesOfMissingGroupsComeAfterSettings) {
  struct Case {
    const char* name;
    bool undo, tabs, search;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"everything",
       true,
       true,
       true,
       {"File", "Edit", "Tabs and windows", "Search", "Settings", "Extra"}},
      {"no undo",
       false,
       true,
       true,
       {"File", "Tabs and windows", "Search", "Settings", "Edit", "Extra"}},
      {"nothing optional",
       false,
       false,
       false,
       {"File", "Settings", "Search", "Edit", "Tabs and windows", "Extra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TopBar<Cmd> bar = bare_bar();
    bar.document_commands = DocumentCommands<Cmd>{Cmd::Save, Cmd::SaveAs, std::nullopt};
    if (c.undo) {
      bar.document_commands->undo_redo = UndoRedo<Cmd>{Cmd::Undo, Cmd::Redo, true, true};
    }
    if (c.tabs) {
      bar.tab_commands = TabCommands<Cmd>{Cmd::NewTab, Cmd::CloseTab, Cmd::Reopen, Cmd::OneRow, {}};
    }
    if (c.search) {
      bar.search_commands = SearchCommands<Cmd>{Cmd::Find, Cmd::FindReplace};
    }
    bar.shortcut_groups = {{"Search", {{"Next match", "F3"}}},
                           {"Edit", {{"Select all", "Ctrl+A"}}},
                           {"Tabs and windows", {{"Next tab", "Ctrl+Tab"}}},
                           {"Extra", {{"X", "Ctrl+X"}}},
                           {"Search", {{"Previous match", "Shift+F3"}}}};
    std::vector<std::string> titles;
    for (const Section& section : sections(bar)) {
      titles.push_back(section.title);
    }
    EXPECT_EQ(titles, c.titles);
  }
}

TEST(TopBar, TheShortcutListShowsEachSectionAsAGrid) {
  // The list is cut at 0.8 of the screen height, here 960 pixels instead of 480, to leave room for
  // all rows. Rows scrolled out of view would be missing from the drawn text.
  Screen screen(ImVec2(900, 1200));
  screen.bar.shortcut_groups = {{"Edit", {{"Select all", "Ctrl+A"}}},
                                {"Several carets", {{"Add caret below", "Ctrl+Alt+Down"}}}};
  screen.gui.key(SDL_SCANCODE_H, {.alt = true});
  screen.settle();
  screen.frame();
  const std::string text = screen.gui.drawn_text();
  const auto at = [&](std::string_view part) { return text.find(part); };
  EXPECT_NE(at("Edit\nUndo Ctrl+Z\nRedo Ctrl+Y\nSelect all Ctrl+A"), std::string::npos) << text;
  // The empty shortcut of "Tab width 4" adds nothing to its row, and the next section's title
  // follows directly on the next line.
  EXPECT_NE(at("Settings\nShortcuts Alt+H\nWrap lines Alt+Z\nTab width 4\nSeveral carets\n"
               "Add caret below Ctrl+Alt+Down"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace dockwork::top_bar
