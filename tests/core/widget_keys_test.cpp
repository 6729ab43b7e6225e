// The editor's key commands: the table's order and matching rule, what each command does to
// the text and the caret range, and the Alt+click rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widget_harness.h"

namespace {

using namespace widget_test;

// One key press and its expected result. `before` and `after` use the caret marks, with "|" for
// the caret and "^" for the anchor of a selection. `carets` holds only the extra carets, so an
// empty list demands that the key leaves none behind.
struct KeyCase {
  const char* name;
  std::string before;
  SDL_Scancode key;
  Modifiers mods;
  std::string after;
  std::vector<std::size_t> carets;
};

// Gives each case its own Host, so no text, caret or popup state carries over from the case
// before. The mismatches are EXPECTs labelled with the case name, so one failing case does not
// stop the rest.
void run_cases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    Host host;
    host.start(c.before);
    host.key(c.key, c.mods);
    // The marked string covers text, caret and anchor in one comparison. A missing "^" in `after`
    // means that the selection must have collapsed onto the caret.
    EXPECT_EQ(host.marked(), c.after) << c.name;
    EXPECT_EQ(host.editor.carets, c.carets) << c.name;
    // The caret range is in the field from the next frame on.
    host.frame();
    EXPECT_EQ(host.shown.response.selection,
              (text_field::Selection{host.editor.caret, host.editor.anchor}))
        << c.name;
  }
}

// The caret must stay beside the same character while spaces come and go in front of it. Ctrl+Tab
// on six spaces removes four, taking the caret from 8 to 4. Enter copies the two leading spaces to
// the new line, so the caret goes from 4 to 7. Neither Tab nor Enter replaces selected text, but
// both drop the selection.
TEST(EditorKeys, LineEdits) {
  const Modifiers shift{.shift = true};
  const Modifiers ctrl{.ctrl = true};
  const Modifiers ctrl_shift{.ctrl = true, .shift = true};
  run_cases({
      {"Tab indents the whole line", "ab|c\nx", SDL_SCANCODE_TAB, {}, "    ab|c\nx", {}},
      {"Shift+Tab indents like Tab", "ab|c", SDL_SCANCODE_TAB, shift, "    ab|c", {}},
      {"Tab with a selection indents at the caret", "^ab|c", SDL_SCANCODE_TAB, {}, "    ab|c", {}},
      {"Ctrl+Tab dedents", "      ab|c", SDL_SCANCODE_TAB, ctrl, "  ab|c", {}},
      {"Ctrl+Shift+Tab dedents like Ctrl+Tab", "    a|", SDL_SCANCODE_TAB, ctrl_shift, "a|", {}},
      {"Enter keeps the indentation", "  ab|c", SDL_SCANCODE_RETURN, {}, "  ab\n  |c", {}},
      {"Enter keeps a selection", "  ^abc|", SDL_SCANCODE_RETURN, {}, "  abc\n  |", {}},
  });
}

// A move carries caret and anchor along with the text. In the backward selection case "three\n"
// lands in front, so caret 0 and anchor 6 become 6 and 12. A line, paragraph or word with no
// neighbour in that direction stays put, and the blank line between paragraphs remains the
// separator after the swap.
TEST(EditorKeys, MovesAndSwaps) {
  const Modifiers alt{.alt = true};
  const Modifiers alt_shift{.shift = true, .alt = true};
  const Modifiers ctrl_alt{.ctrl = true, .alt = true};
  run_cases({
      {"Alt+Down moves the line", "a|\nb\nc", SDL_SCANCODE_DOWN, alt, "b\na|\nc", {}},
      {"Alt+Up moves the line", "a\nb|b\nc", SDL_SCANCODE_UP, alt, "b|b\na\nc", {}},
      {"Alt+Down on the last line", "a\nb|", SDL_SCANCODE_DOWN, alt, "a\nb|", {}},
      {"Alt+Up on the first line", "a|\nb", SDL_SCANCODE_UP, alt, "a|\nb", {}},
      {"Alt+Right on the last word", "one tw|o", SDL_SCANCODE_RIGHT, alt, "one tw|o", {}},
      {"Alt+Down with a backward selection",
       "|one\ntw^o\nthree",
       SDL_SCANCODE_DOWN,
       alt,
       "three\n|one\ntw^o",
       {}},
      {"Alt+Down with a forward selection",
       "^one\ntw|o\nthree",
       SDL_SCANCODE_DOWN,
       alt,
       "three\n^one\ntw|o",
       {}},
      {"Alt+Shift+Up moves the paragraph",
       "a\n\nb|\nc",
       SDL_SCANCODE_UP,
       alt_shift,
       "b|\nc\n\na",
       {}},
      {"Ctrl+Alt+Up moves the section",
       "# A\nx\n# B\ny|",
       SDL_SCANCODE_UP,
       ctrl_alt,
       "# B\ny|\n# A\nx",
       {}},
      {"Alt+Left swaps with the previous word", "one two|", SDL_SCANCODE_LEFT, alt, "two| one", {}},
      {"Alt+Right swaps with the next word", "o|ne two", SDL_SCANCODE_RIGHT, alt, "two o|ne", {}},
  });
}

// The new caret takes the same column on the neighbouring line while the main caret stays. From
// "a|b\ncd" the caret is in column 1 and the second line starts at 3, which gives 4.
TEST(EditorKeys, AddingCarets) {
  run_cases({
      {"Ctrl+Shift+Down adds a caret below",
       "a|b\ncd",
       SDL_SCANCODE_DOWN,
       Modifiers{.ctrl = true, .shift = true},
       "a|b\ncd",
       {4}},
      {"Ctrl+Shift+Up adds a caret above",
       "ab\ncd|",
       SDL_SCANCODE_UP,
       Modifiers{.ctrl = true, .shift = true},
       "ab\ncd|",
       {2}},
      // Rows 6 and 7 come before the moves and ignore the extra Alt.
      {"Ctrl+Alt+Shift+Up adds a caret above",
       "ab\ncd|",
       SDL_SCANCODE_UP,
       Modifiers{.ctrl = true, .shift = true, .alt = true},
       "ab\ncd|",
       {2}},
      {"on the first line there is none above",
       "a|b\ncd",
       SDL_SCANCODE_UP,
       Modifiers{.ctrl = true, .shift = true},
       "a|b\ncd",
       {}},
  });
}

// Esc closes the suggestions first and leaves the carets alone; only the next press removes them.
TEST(EditorKeys, EscRemovesExtraCaretsAfterThePopup) {
  Host host;
  host.start("apple applet applesauce\n|\n");
  // The text is 25 characters long with the main caret at 24, so this extra caret sits at its very
  // end. Typing "ap" at both places shifts it by its own two characters and the two inserted
  // before it, to 29.
  host.editor.carets = {25};
  host.frame();
  host.type("ap");
  ASSERT_EQ(host.text, "apple applet applesauce\nap\nap");
  ASSERT_TRUE(host.editor.suggest.shown);
  ASSERT_EQ(host.editor.carets, (std::vector<std::size_t>{29}));
  host.key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(host.editor.suggest.shown);
  EXPECT_EQ(host.editor.carets, (std::vector<std::size_t>{29}));
  host.key(SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(host.editor.carets.empty());
  // Without a popup the first Esc removes them.
  host.editor.carets = {1, 2};
  host.key(SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(host.editor.carets.empty());
}

TEST(EditorKeys, FindShortcutsTakeTheSelection) {
  Host host;
  host.start("say ^foo| and foo");
  host.key(SDL_SCANCODE_F, Modifiers{.ctrl = true, .shift = true});
  EXPECT_TRUE(host.editor.search.open);
  EXPECT_FALSE(host.editor.search.replace_mode);
  EXPECT_EQ(host.editor.search.find, "foo");
}

TEST(EditorKeys, FindShortcutsWithoutASelectionKeepTheSearchText) {
  Host host;
  // Set to something other than the text at the caret, so that a shortcut overwriting it without a
  // selection would show.
  host.editor.search.find = "and";
  host.start("say foo| and foo");
  host.key(SDL_SCANCODE_H, Modifiers{.ctrl = true, .shift = true});
  EXPECT_TRUE(host.editor.search.open);
  EXPECT_TRUE(host.editor.search.replace_mode);
  EXPECT_EQ(host.editor.search.find, "and");
  // With the bar open the other shortcut switches the mode, wherever the focus is.
  host.frame();
  // Confirms that the focus has left the editor, without which the next key press would not test
  // the shortcut from elsewhere.
  ASSERT_FALSE(host.editor.has_focus());
  host.key(SDL_SCANCODE_F, Modifiers{.ctrl = true});
  EXPECT_TRUE(host.editor.search.open);
  EXPECT_FALSE(host.editor.search.replace_mode);
}

TEST(EditorKeys, ApplicationShortcutsOpenTheBarWithoutTheSelection) {
  Host host;
  // As the top bar does: its Ctrl+F requires Shift up and opens the bar through open_find.
  host.before = [&host] {
    // Runs before the editor is shown in the same frame, so the key is consumed before the editor
    // can handle it.
    if (toolkit::consume_key_exact(toolkit::Mods{.ctrl = true}, toolkit::Key::F)) {
      host.editor.open_find(false);
    }
  };
  host.start("say ^foo| and");
  // "foo" is selected, so finding "old" still in place proves that this route ignores the
  // selection.
  host.editor.search.find = "old";
  host.key(SDL_SCANCODE_F, Modifiers{.ctrl = true});
  EXPECT_TRUE(host.editor.search.open);
  EXPECT_EQ(host.editor.search.find, "old");
}

// The matches start at 0, 8 and 16. From caret 12 the search goes to 16, then wraps to 0, and
// backwards from there wraps to 16 again. Each match is selected with the caret at its start, and
// no frame may report a change to the text.
TEST(EditorKeys, RepeatLastSearchWraps) {
  Host host;
  host.start("foo bar foo |baz foo");
  host.editor.set_search_terms("foo", "");
  host.key(SDL_SCANCODE_G, Modifiers{.ctrl = true});
  EXPECT_EQ(host.marked(), "foo bar foo baz |foo^");
  host.key(SDL_SCANCODE_G, Modifiers{.ctrl = true});
  EXPECT_EQ(host.marked(), "|foo^ bar foo baz foo");
  host.key(SDL_SCANCODE_G, Modifiers{.ctrl = true, .shift = true});
  EXPECT_EQ(host.marked(), "foo bar foo baz |foo^");
  EXPECT_EQ(host.changed_frames, 0);
}

TEST(EditorKeys, AltClickAddsTheOldCaret) {
  Host host;
  host.start("one two three|");
  // The click lands two pixels into the eight pixel cell, so the caret goes before the character
  // at 4. The old caret at 13 becomes the extra one.
  host.click(4, Modifiers{.alt = true});
  EXPECT_EQ(host.marked(), "one |two three");
  EXPECT_EQ(host.editor.carets, (std::vector<std::size_t>{13}));
  // A click without Alt moves the caret and keeps the extra carets where they are.
  host.click(1);
  EXPECT_EQ(host.marked(), "o|ne two three");
  EXPECT_EQ(host.editor.carets, (std::vector<std::size_t>{13}));
  // Typing shows that the kept caret is live: the letter goes in at 1 and at the end.
  host.type("X");
  EXPECT_EQ(host.text, "oXne two threeX");
}

TEST(EditorKeys, KeysTakenByTheEditorNeverReachTheField) {
  Host host;
  host.start("ab|c");
  // The field alone would insert a tab and a line feed.
  host.key(SDL_SCANCODE_TAB);
  // The caret follows the four spaces from Tab, so Enter splits the line before "c" and repeats
  // that indentation. A second handling of either key by the field would add characters to this
  // exact text.
  host.key(SDL_SCANCODE_RETURN);
  EXPECT_EQ(host.text, "    ab\n    c");
  EXPECT_EQ(host.text.find('\t'), std::string::npos);
}

}  // namespace
