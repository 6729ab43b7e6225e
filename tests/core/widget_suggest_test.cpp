// The completion popup in the editor: key sequences, accepting with Tab and Enter, and where
// and how the list is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxel_core/widget/suggest.h"
#include "widget_harness.h"

namespace {

using namespace widget_test;
using oxel_core::widget::suggest::window_name;

// Types into an editor hosted by Host and follows the completion popup through `editor.suggest`,
// the marked text and the drawn window. Most tests begin with start_fruit(), which leaves the
// popup open with its first item selected; keys then move, accept or close it. An open popup takes
// the arrows, Tab and Enter, and once it is closed they act on the text again.
const std::vector<std::string> fruit_items = {"apple", "applesauce", "applet"};

// "ap" typed on the second line: three suggestions, the first selected.
void start_fruit(Host& host) {
  // The list comes in alphabetical order, not in the order of the first line. A failing ASSERT
  // here leaves only this helper, and the calling test runs on.
  host.start("apple applet applesauce\n|");
  host.type("ap");
  ASSERT_TRUE(host.editor.suggest.shown);
  ASSERT_EQ(host.editor.suggest.items, fruit_items);
  ASSERT_EQ(host.editor.suggest.selected, 0U);
}

TEST(Suggest, UpOnTheFirstItemClosesThenMovesTheCaret) {
  Host host;
  start_fruit(host);
  // This press is used up by closing the popup, so the caret stays behind "ap" on the second line.
  // Only the next Up reaches the text and moves to column 2 of the first line.
  host.key(SDL_SCANCODE_UP);
  EXPECT_FALSE(host.editor.suggest.shown);
  EXPECT_TRUE(host.editor.suggest.dismissed);
  EXPECT_EQ(host.marked(), "apple applet applesauce\nap|");
  host.key(SDL_SCANCODE_UP);
  EXPECT_EQ(host.marked(), "ap|ple applet applesauce\nap");
}

TEST(Suggest, DownReachesTheLastItemThenCloses) {
  Host host;
  start_fruit(host);
  // Two presses go from item 0 to 2, the last. A third closes the popup instead of wrapping to the
  // top.
  host.key(SDL_SCANCODE_DOWN);
  host.key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(host.editor.suggest.selected, 2U);
  EXPECT_TRUE(host.editor.suggest.shown);
  host.key(SDL_SCANCODE_DOWN);
  EXPECT_FALSE(host.editor.suggest.shown);
  EXPECT_EQ(host.marked(), "apple applet applesauce\nap|");
  // Up from the middle moves the selection back.
  Host other;
  start_fruit(other);
  other.key(SDL_SCANCODE_DOWN);
  other.key(SDL_SCANCODE_UP);
  EXPECT_TRUE(other.editor.suggest.shown);
  EXPECT_EQ(other.editor.suggest.selected, 0U);
}

TEST(Suggest, ShiftedArrowsMoveButStayInsideTheList) {
  Host host;
  start_fruit(host);
  const Modifiers shift{.shift = true};
  host.key(SDL_SCANCODE_UP, shift);
  EXPECT_TRUE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.suggest.selected, 0U);
  // Four presses are more than the three items allow: with Shift the selection stops at 2 and the
  // popup stays open, where a plain Down would close it. The text gets no selection either.
  for (int i = 0; i < 4; ++i) {
    host.key(SDL_SCANCODE_DOWN, shift);
  }
  EXPECT_TRUE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.suggest.selected, 2U);
  EXPECT_EQ(host.marked(), "apple applet applesauce\nap|");
}

TEST(Suggest, EscClosesAndTheNextLetterReopens) {
  Host host;
  start_fruit(host);
  host.key(SDL_SCANCODE_DOWN);
  host.key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(host.editor.suggest.shown);
  // "app" still fits all three words, so the list is the same, but a reopened popup starts again
  // at the first item, not at the one selected before Esc.
  host.type("p");
  EXPECT_TRUE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.suggest.selected, 0U);
  EXPECT_EQ(host.editor.suggest.items, fruit_items);
}

TEST(Suggest, RefreshKeepsTheSelectionOfAShownPopup) {
  Host host;
  start_fruit(host);
  host.key(SDL_SCANCODE_DOWN);
  // The same letter without Esc in between: the popup was never closed, so item 1 stays selected.
  host.type("p");
  EXPECT_TRUE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.suggest.selected, 1U);
}

TEST(Suggest, TabAndEnterAcceptOnlyWhileThePopupIsActive) {
  struct Case {
    const char* name;
    std::vector<SDL_Scancode> keys;
    std::string after;
  };
  const Case cases[] = {
      {"Tab accepts", {SDL_SCANCODE_TAB}, "apple applet applesauce\napple|"},
      {"Enter accepts the selected item",
       {SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN},
       "apple applet applesauce\napplesauce|"},
      {"Tab indents once the popup is closed",
       {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_TAB},
       "apple applet applesauce\n    ap|"},
      {"Enter starts a line once the popup is closed",
       {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN},
       "apple applet applesauce\nap\n|"},
  };
  for (const Case& c : cases) {
    Host host;
    start_fruit(host);
    for (const SDL_Scancode key : c.keys) {
      host.key(key);
    }
    EXPECT_EQ(host.marked(), c.after) << c.name;
    EXPECT_FALSE(host.editor.suggest.shown) << c.name;
  }
}

TEST(Suggest, ListIsDrawnBelowTheCaretWithTheSelectionMarked) {
  Host host;
  start_fruit(host);
  host.key(SDL_SCANCODE_DOWN);
  const std::string drawn = host.gui.drawn_text();
  EXPECT_NE(drawn.find("apple\napplesauce\napplet"), std::string::npos) << drawn;
  const auto popup = host.gui.window_rect(window_name(host.editor.id).c_str());
  ASSERT_TRUE(popup.has_value());
  // The popup hangs from the caret's lower left corner: its left edge is the caret's left, its top
  // the caret's bottom.
  const ImRect caret = host.shown.response.laid_out.screen_rect(host.editor.caret);
  EXPECT_FLOAT_EQ(popup->min.x, caret.Min.x);
  EXPECT_FLOAT_EQ(popup->min.y, caret.Max.y);
  // The selected (second) item lies on the selection colour.
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name(host.editor.id).c_str());
  ASSERT_NE(window, nullptr);
  const ImU32 selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // Rows start below the window's padding. With `top` at 100 and rows 17 high, the second row
  // spans 117 to 134, and vertices from 116.5 to 134.5 pass, half a pixel being left for rounding.
  const float top = window->Pos.y + ImGui::GetStyle().WindowPadding.y;
  bool marked = false;
  for (const ImDrawVert& vertex : window->DrawList->VtxBuffer) {
    if (vertex.col == selection) {
      EXPECT_GE(vertex.pos.y, top + row - 0.5F);
      EXPECT_LE(vertex.pos.y, top + 2 * row + 0.5F);
      marked = true;
    }
  }
  // Without this the loop would also pass if nothing at all were drawn in the selection colour.
  EXPECT_TRUE(marked);
  // Closed, it draws nothing.
  host.key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(host.gui.drawn_text().find("applesauce"), std::string::npos);
}

TEST(Suggest, EachViewHasItsOwnPopup) {
  EXPECT_NE(window_name(1), window_name(2));
  // The name must be the same on each call, since the popup's window is looked up by it.
  EXPECT_EQ(window_name(3), window_name(3));
}

}  // namespace
