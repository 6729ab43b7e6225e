// The code text field as a single-line field: one row, Enter and Tab left to others, no line
// break from typing or pasting, sideways scrolling and texts changed from outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "toolkit/input.h"
#include "toolkit/text_field.h"

namespace toolkit::text_field {
namespace {

using test_support::Headless;
using test_support::Modifiers;

const ImVec2 cell_size = test_support::glyph_cell;

// One single-line field, 120 points wide, in a window; the version never changes, as a
// single-line field does not need it to.
struct Line {
  Headless gui;
  // Two cells for emoji; every glyph a quad filling one cell.
  test_support::FixedGlyphs glyphs{test_support::Wide::Emoji, test_support::Ink::Cell};
  std::string text;
  Options options;
  Result result;
  ImGuiID id = 0;
  // Keys still in the frame's input after the field.
  bool enter_left = false;
  bool tab_left = false;

  Line() {
    options.single_line = true;
    options.size = ImVec2(120, 0);
  }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    id = ImGui::GetID("line");
    result = show(id, text, glyphs, options);
    enter_left = enter_left || key_pressed(Mods{}, Key::Enter);
    tab_left = tab_left || key_pressed(Mods{}, Key::Tab);
    ImGui::End();
  }
  void settle() {
    gui.settle([this] { draw(); });
  }
  // Shows `initial` with the focus in the field and the caret at `caret`.
  void start(std::string_view initial, std::size_t caret) {
    text = initial;
    settle();
    set_selection(id, Selection{caret, caret});
    request_focus(id);
    settle();
    ASSERT_TRUE(result.focused);
  }
  void key(SDL_Scancode scancode, Modifiers modifiers = {}) {
    gui.key(scancode, modifiers);
    settle();
  }
  void type(std::string_view typed) {
    gui.type(typed);
    settle();
  }
};

TEST(SingleLineField, IsOneRowHighWhateverItsSize) {
  Line line;
  line.options.size = ImVec2(120, 300);
  line.start("ab", 0);
  const float padding = ImGui::GetStyle().FramePadding.y;
  EXPECT_FLOAT_EQ(line.result.frame.GetHeight(), cell_size.y + 2 * padding);
  EXPECT_FLOAT_EQ(line.result.frame.GetWidth(), 120);
}

TEST(SingleLineField, LeavesEnterAndTabToOthers) {
  Line line;
  line.start("ab", 1);
  line.key(SDL_SCANCODE_RETURN);
  line.key(SDL_SCANCODE_TAB);
  EXPECT_TRUE(line.enter_left);
  EXPECT_TRUE(line.tab_left);
  EXPECT_EQ(line.text, "ab");
  EXPECT_TRUE(line.result.focused);
  // The multi-line field takes both.
  line.options.single_line = false;
  line.enter_left = line.tab_left = false;
  line.key(SDL_SCANCODE_RETURN);
  line.key(SDL_SCANCODE_TAB);
  EXPECT_FALSE(line.enter_left);
  EXPECT_FALSE(line.tab_left);
  EXPECT_EQ(line.text, "a\n\tb");
}

TEST(SingleLineField, TypedAndPastedTextEndsAtItsFirstLineFeed) {
  struct Case {
    const char* name;
    const char* inserted;
    const char* after;
  };
  const Case cases[] = {
      {"two lines", "x\ny", "axb"},
      {"carriage return and line feed", "x\r\ny\r\n", "axb"},
      {"a line with its line feed", "xy\n", "axyb"},
      {"an empty first line inserts nothing", "\nxy", "ab"},
      {"one line", "xy", "axyb"},
      {"a lone carriage return stays", "x\ry", "ax\ryb"},
      {"an emoji", "\U0001F600\n", "a\U0001F600b"},
  };
  for (const bool paste : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (paste ? " (pasted)" : " (typed)"));
      Line line;
      line.start("ab", 1);
      if (paste) {
        ImGui::SetClipboardText(c.inserted);
        line.key(SDL_SCANCODE_V, Modifiers{.ctrl = true});
      } else {
        line.type(c.inserted);
      }
      EXPECT_EQ(line.text, c.after);
    }
  }
}

TEST(SingleLineField, PastingAnEmptyFirstLineKeepsTheSelection) {
  Line line;
  line.start("abc", 0);
  line.key(SDL_SCANCODE_A, Modifiers{.ctrl = true});
  ImGui::SetClipboardText("\nx");
  line.key(SDL_SCANCODE_V, Modifiers{.ctrl = true});
  EXPECT_EQ(line.text, "abc");
  EXPECT_EQ(line.result.selection, (Selection{3, 0}));
}

TEST(SingleLineField, ScrollsSidewaysToKeepTheCaretInView) {
  Line line;
  line.start(std::string(60, 'x'), 0);
  const ImRect area = line.result.text_area;
  line.key(SDL_SCANCODE_END);
  EXPECT_GE(line.result.caret.Min.x, area.Min.x);
  EXPECT_LE(line.result.caret.Max.x, area.Max.x);
  EXPECT_FLOAT_EQ(line.result.caret.Min.y, area.Min.y);
  // The text's start is scrolled out to the left, on the same row.
  const ImRect start = line.result.laid_out.screen_rect(0);
  EXPECT_LT(start.Min.x, area.Min.x);
  EXPECT_FLOAT_EQ(start.Min.y, area.Min.y);
  line.key(SDL_SCANCODE_HOME);
  EXPECT_FLOAT_EQ(line.result.caret.Min.x, area.Min.x);
}

TEST(SingleLineField, TheWheelDoesNotScrollIt) {
  Line line;
  line.start("a\nb\nc", 0);
  const ImRect area = line.result.text_area;
  line.gui.move_pointer(area.GetCenter());
  line.gui.wheel(-1);
  line.settle();
  EXPECT_FLOAT_EQ(line.result.laid_out.screen_rect(0).Min.y, area.Min.y);
}

TEST(SingleLineField, ShowsTheCaretsLineOfATextWithLineFeeds) {
  Line line;
  line.start("ab\ncd", 0);
  line.key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(line.result.selection, (Selection{3, 3}));
  EXPECT_FLOAT_EQ(line.result.caret.Min.y, line.result.text_area.Min.y);
}

// The field compares its text with the one it showed, so a change from outside is seen even
// with the same version and the same number of bytes.
TEST(SingleLineField, FollowsATextChangedFromOutside) {
  Line line;
  line.start("abcd", 4);
  line.text = "\xC3\xA9\xC3\xA9";  // "éé": four bytes, two characters
  line.settle();
  EXPECT_EQ(line.result.selection, (Selection{2, 2}));
  line.type("x");
  EXPECT_EQ(line.text, "\xC3\xA9\xC3\xA9x");
  line.key(SDL_SCANCODE_BACKSPACE);
  line.key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(line.text, "\xC3\xA9");
}

}  // namespace
}  // namespace toolkit::text_field
