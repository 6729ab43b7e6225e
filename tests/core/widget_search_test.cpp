// The find and replace bar in a headless ImGui context: its keys, buttons, fields and commands.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oxel_core/search.h"
#include "oxel_core/widget/search.h"
#include "test_support/headless.h"
#include "test_support/marked_text.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"
#include "toolkit/input.h"
#include "widget_harness.h"

namespace oxel_core::widget {
namespace {

using Range = std::pair<std::size_t, std::size_t>;
using test_support::Modifiers;

constexpr std::uint64_t id = 7;

// A text with its selection written inline: `|` is the caret and `^` the anchor, which sits
// on the caret when it is left out. Positions are characters.
using Marked = test_support::MarkedText;

Marked parse(std::string_view marked) { return test_support::parse_marked(marked); }

// The text with the markers put back, `^` left out when nothing is selected.
std::string mark(std::string_view text, std::size_t caret, std::size_t anchor) {
  // Walks the bytes but counts characters: a UTF-8 continuation byte (10xxxxxx) is copied without
  // being counted, so a marker never splits a character. "äb ÄB" with caret 3 and anchor 5 gives
  // "äb |ÄB^", although ä and Ä take two bytes each.
  std::string out;
  std::size_t chars = 0;
  const auto markers = [&] {
    if (chars == caret) {
      out += '|';
    }
    if (chars == anchor && anchor != caret) {
      out += '^';
    }
  };
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
      markers();
      ++chars;
    }
    out += c;
  }
  // The loop sets markers only in front of a character, so a caret or anchor at the end of the
  // text, or in an empty text, needs this last call.
  markers();
  return out;
}

// One editor's side of the bar: it applies what the bar returns the way the editor does.
class Bar {
 public:
  // Opens the bar by setting the fields of Search directly, not by a key. The frames drawn here
  // already leave entries in `outcomes`, so a test that checks what one action returned calls
  // acted() beforehand to drop them.
  explicit Bar(std::string_view marked, std::string find = {}, bool replace_mode = false) {
    const Marked m = parse(marked);
    text = m.text;
    caret = m.caret;
    anchor = m.anchor;
    search.find = std::move(find);
    search.open = true;
    search.replace_mode = replace_mode;
    // A new window takes a frame to measure itself before its layout holds.
    settle();
    settle();
  }

  // The bar is drawn from inside the view's window, as the editor does.
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(900, 400));
    ImGui::Begin("View");
    textbuf::Text rope(text);
    SearchOutcome outcome =
        search.draw(glyphs, rope, caret, anchor, id, version,
                    [&](std::span<const textbuf::ByteEdit> edits) { textbuf::apply(rope, edits); });
    text = rope.to_string();
    ImGui::End();
    if (outcome.selection) {
      caret = outcome.selection->first;
      anchor = outcome.selection->second;
    }
    if (!outcome.carets.empty()) {
      caret = anchor = outcome.carets.front();
    }
    outcomes.push_back(std::move(outcome));
  }

  void settle() {
    gui.settle([this] { draw(); });
  }

  void press(SDL_Scancode key, Modifiers modifiers = {}) {
    gui.key(key, modifiers);
    settle();
  }

  void type(std::string_view utf8) {
    gui.type(utf8);
    settle();
  }

  void click(ImVec2 position) {
    gui.click(position);
    settle();
  }

  // Gives the search field the keyboard focus, as opening the bar from the editor does.
  void focus_search_field() {
    // Set before any frame runs, because the request is read while the bar draws. Settling twice
    // lets the focus arrive before a test sends keys.
    search.focus_request = true;
    settle();
    settle();
  }

  std::string marked() const { return mark(text, caret, anchor); }

  // The outcomes since the last call, taken together as the editor would see them.
  SearchOutcome acted() {
    // An action may take several frames, and its result shows up in just some of them. The latest
    // selection and the latest non-empty caret list win, while `changed` stays true once any frame
    // reported it. The queue is emptied, so a second call sees only what happened in between.
    SearchOutcome all;
    for (SearchOutcome& outcome : outcomes) {
      if (outcome.selection) {
        all.selection = outcome.selection;
      }
      if (!outcome.carets.empty()) {
        all.carets = outcome.carets;
      }
      all.changed = all.changed || outcome.changed;
    }
    outcomes.clear();
    return all;
  }

  ImGuiWindow* window() const {
    gui.context().make_current();
    return ImGui::FindWindowByName(search_window_name(id).c_str());
  }

  // The centre of a button of the bottom row, which holds small buttons laid out from the left
  // with the style's spacing: `before` are the labels left of it.
  ImVec2 button(const std::vector<const char*>& before, const char* label) const {
    // Adds up the row from the left: each label in `before` takes its text width, the frame
    // padding on both sides and one item spacing. With widths of 60 and 100 and a spacing of 8,
    // the third button starts 176 from the content's left edge. The labels must be those shown in
    // the current mode, in order, or the click lands on a neighbour.
    const ImGuiWindow* w = window();
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto width = [&](const char* l) {
      return ImGui::CalcTextSize(l).x + style.FramePadding.x * 2;
    };
    float x = w->DC.CursorStartPos.x;
    for (const char* l : before) {
      x += width(l) + style.ItemSpacing.x;
    }
    // Measured up from the bottom edge, so the same formula holds whether or not the replacement
    // row is shown above the buttons.
    const float y = w->Pos.y + w->Size.y - style.WindowPadding.y - ImGui::GetFontSize() / 2;
    return ImVec2(x + width(label) / 2, y);
  }

  // The mode toggle, first on the top row.
  ImVec2 toggle() const {
    const ImGuiWindow* w = window();
    return ImVec2(w->DC.CursorStartPos.x + 3, w->DC.CursorStartPos.y + ImGui::GetFontSize() / 2);
  }

  // A point inside the replacement field, first on the second row. The fields are one row of
  // glyph cells high, with the style's frame padding.
  ImVec2 replacement_field() const {
    const ImGuiWindow* w = window();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float field = widget_test::cell_size.y + style.FramePadding.y * 2;
    // The first row is as high as its tallest item, text or field. With a field 20 high, a smaller
    // font and a spacing of 4, the second row starts at 24 and the point lies at 34.
    const float row = std::max(ImGui::GetFontSize(), field) + style.ItemSpacing.y;
    return ImVec2(w->DC.CursorStartPos.x + 20, w->DC.CursorStartPos.y + row + field / 2);
  }

  test_support::Headless gui;
  widget_test::FixedGlyphs glyphs = widget_test::editor_glyphs();
  Search search;
  std::string text;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  std::uint64_t version = 1;
  std::vector<SearchOutcome> outcomes;
};

// The buttons of the bottom row in find-only mode, before "Close (Esc)".
const std::vector<const char*> find_only_row = {"Next (Tab)", "Previous (Shift+Tab)",
                                                "A caret on each (Ctrl+Enter)"};

// The count kept edit by edit equals a count of the whole text after each of many random
// edits, for patterns whose matches overlap, span the edit and change length with case.
TEST(SearchCount, FollowsEditsAsACountOfTheWholeText) {
  const std::vector<std::string> pieces{"a",      "A", "b",      "ab", "\n",
                                        "\u00df", "k", "\u212a", "x",  "aba"};
  for (const std::string find : {"ab", "aba", "k", "\u00dfa", "kkk"}) {
    std::mt19937 random(static_cast<unsigned>(find.size()) * 31U);
    std::string text = "abab Kk aba \u00dfA x";
    Search bar;
    bar.find = find;
    bar.counted = MatchCount{1, text.size(), find, search::find_matches(text, find).size()};
    for (std::uint64_t version = 1; version < 800; ++version) {
      // Edits fall on character boundaries, as the editor's do.
      std::size_t byte = random() % (text.size() + 1);
      while (byte > 0 && byte < text.size() &&
             (static_cast<unsigned char>(text[byte]) & 0xC0U) == 0x80U) {
        --byte;
      }
      std::size_t end = std::min(text.size(), byte + random() % 5);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        ++end;
      }
      std::string inserted;
      for (std::size_t n = random() % 3; n > 0; --n) {
        inserted += pieces[random() % pieces.size()];
      }
      const textbuf::Text before(text);
      text.replace(byte, end - byte, inserted);
      bar.follow(before, textbuf::Text(text), textbuf::Extent{byte, end - byte, inserted.size()},
                 version, version + 1);
      ASSERT_EQ(bar.counted->version, version + 1);
      ASSERT_EQ(bar.counted->count, search::find_matches(text, find).size())
          << "find " << find << " version " << version << " text " << text;
    }
  }
}

// An edit of another version than the one counted leaves the count to be made afresh.
TEST(SearchCount, IgnoresAnEditOfAnotherVersion) {
  Search bar;
  bar.find = "ab";
  bar.counted = MatchCount{5, 4, "ab", 2};
  bar.follow(textbuf::Text("ab ab"), textbuf::Text("ab ab ab"), textbuf::Extent{0, 0, 3}, 4, 6);
  EXPECT_EQ(bar.counted->version, 5U);
  EXPECT_EQ(bar.counted->count, 2U);
}

TEST(SearchJump, FindsTheNextOrPreviousMatchAndWraps) {
  struct Case {
    const char* name;
    const char* before;
    const char* last_search;
    bool forward;
    const char* after;
  };
  const Case cases[] = {
      {"caret on the only match wraps to it", "x |foo y", "foo", true, "x |foo^ y"},
      {"next starts after the caret", "|ab ab ab", "ab", true, "ab |ab^ ab"},
      {"from the last match wraps to the first", "ab ab |ab", "ab", true, "|ab^ ab ab"},
      {"previous from the first match wraps to the last", "|ab^ ab ab", "ab", false, "ab ab |ab^"},
      {"previous looks before the selection's start", "ab ^ab| ab", "ab", false, "|ab^ ab ab"},
      {"ignores case", "|x FOO", "foo", true, "x |FOO^"},
      {"counts characters", "|äb ÄB", "äb", true, "äb |ÄB^"},
      {"overlapping matches are all stops", "a|aaa", "aa", true, "aa|aa^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Marked before = parse(c.before);
    Search search;
    search.last_search = c.last_search;
    const auto range =
        search.jump_to_match(textbuf::Text(before.text), before.caret, before.anchor, c.forward);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(mark(before.text, range->first, range->second), c.after);
  }
}

TEST(SearchJump, FindsNothingWithoutALastSearchOrAMatch) {
  Search search;
  EXPECT_FALSE(search.jump_to_match(textbuf::Text("foo"), 0, 0, true));
  search.last_search = "bar";
  EXPECT_FALSE(search.jump_to_match(textbuf::Text("foo"), 0, 0, true));
  EXPECT_FALSE(search.jump_to_match(textbuf::Text("foo"), 0, 0, false));
  search.last_search = "";
  EXPECT_FALSE(search.jump_to_match(textbuf::Text("foo"), 0, 0, true));
}

TEST(SearchBar, NextVisitsOverlappingMatchesAndWraps) {
  // Each step begins one character after the last match's start, not after its end. So "aa" in
  // "aaaa" is found at 1, then at 2, and the third step wraps to 0.
  Bar bar("|aaaa", "aa");
  std::vector<std::string> visited;
  for (int i = 0; i < 3; ++i) {
    bar.press(SDL_SCANCODE_TAB);
    visited.push_back(bar.marked());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a|aa^a", "aa|aa^", "|aa^aa"}));
  EXPECT_EQ(bar.search.last_search, "aa");
  EXPECT_TRUE(bar.search.open);
}

TEST(SearchBar, PreviousWrapsFromTheFirstMatchToTheLast) {
  Bar bar("|ab^ ab ab", "ab");
  bar.press(SDL_SCANCODE_TAB, {.shift = true});
  EXPECT_EQ(bar.marked(), "ab ab |ab^");
  bar.press(SDL_SCANCODE_TAB, {.shift = true});
  EXPECT_EQ(bar.marked(), "ab |ab^ ab");
}

TEST(SearchBar, ButtonsAreCommandsLikeTheirKeys) {
  Bar bar("|ab ab ab", "ab");
  bar.click(bar.button({}, "Next (Tab)"));
  EXPECT_EQ(bar.marked(), "ab |ab^ ab");
  bar.click(bar.button({"Next (Tab)"}, "Previous (Shift+Tab)"));
  EXPECT_EQ(bar.marked(), "|ab^ ab ab");
  bar.click(bar.button(find_only_row, "Close (Esc)"));
  EXPECT_FALSE(bar.search.open);
  EXPECT_EQ(bar.marked(), "|ab^ ab ab");
}

TEST(SearchBar, ReplaceReplacesASelectedMatchAndSelectsTheNext) {
  struct Case {
    const char* name;
    const char* before;
    const char* find;
    const char* replacement;
    const char* after;
    bool changed;
  };
  // After a replacement the search goes on right behind the inserted text, and that position
  // counts: "|ab^abab" becomes "xabab" with the next match at 1. Without a replacement it starts
  // one character past the caret, as Next does, so "|foo foo" moves to 4. With no match left, the
  // caret ends behind the insertion: "a |foo^ b" gives "a xy| b", caret 4.
  const Case cases[] = {
      {"a selection that is no match only moves on", "a|bc^ foo foo", "foo", "x", "abc |foo^ foo",
       false},
      {"nothing selected only moves on", "|foo foo", "foo", "x", "foo |foo^", false},
      {"case-insensitive, inserted as typed", "x |Foo^ y foo", "foo", "BaR", "x BaR y |foo^", true},
      {"a backward selection", "x ^Foo| y foo", "foo", "bar", "x bar y |foo^", true},
      {"the last match leaves the caret after the insertion", "a |foo^ b", "foo", "xy", "a xy| b",
       true},
      {"the next match may follow the insertion directly", "|ab^abab", "ab", "x", "x|ab^ab", true},
      {"the inserted text is not searched again", "|a^ a", "a", "aa", "aa |a^", true},
      {"a match is looked for after the caret, wrapping", "foo |foo^", "foo", "é", "|foo^ é", true},
      {"no match anywhere changes nothing", "|abc^", "x", "y", "|abc^", false},
      {"an empty search text does nothing", "|abc^", "", "y", "|abc^", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar(c.before, c.find, true);
    bar.search.replacement = c.replacement;
    // Drops the outcomes of the opening frames, so `changed` below speaks for the click alone.
    bar.acted();
    bar.click(bar.button({"Next (Tab)", "Previous (Shift+Tab)"}, "Replace (Enter)"));
    EXPECT_EQ(bar.marked(), c.after);
    EXPECT_EQ(bar.acted().changed, c.changed);
    EXPECT_TRUE(bar.search.open);
  }
}

TEST(SearchBar, EnterInTheReplacementFieldReplaces) {
  Bar bar("|foo^ foo", "foo", true);
  bar.search.replacement = "x";
  // The click gives the field the keyboard focus, so Enter is pressed while a text field is being
  // edited. It must still replace the selected match and leave the field's own text alone.
  bar.click(bar.replacement_field());
  bar.press(SDL_SCANCODE_RETURN);
  EXPECT_EQ(bar.marked(), "x |foo^");
  EXPECT_TRUE(bar.search.open);
  EXPECT_EQ(bar.search.replacement, "x");
}

TEST(SearchBar, ReplaceAllReplacesEveryMatchAndCloses) {
  struct Case {
    const char* name;
    const char* before;
    const char* find;
    const char* after;
    bool changed;
  };
  // The caret is a plain position that is cut to the new length. At 4 in "Foo foo foo" it stays at
  // 4 in "x x x"; at 11, the old end, it becomes 5. Replace all closes the bar even if it found
  // nothing, and then reports no change.
  const Case cases[] = {
      {"the caret keeps its position", "Foo |foo foo", "foo", "x x |x", true},
      {"the caret is kept inside the shorter text", "foo foo foo|", "foo", "x x x|", true},
      {"no match leaves the text and closes", "ab|c", "x", "ab|c", false},
  };
  for (const bool by_key : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (by_key ? " (Ctrl+Enter)" : " (button)"));
      Bar bar(c.before, c.find, true);
      bar.search.replacement = "x";
      bar.acted();
      if (by_key) {
        // The same key puts a caret on each match in find-only mode; replace_mode decides which of
        // the two it does.
        bar.press(SDL_SCANCODE_RETURN, {.ctrl = true});
      } else {
        bar.click(bar.button({"Next (Tab)", "Previous (Shift+Tab)", "Replace (Enter)"},
                             "Replace all (Ctrl+Enter)"));
      }
      EXPECT_EQ(bar.marked(), c.after);
      EXPECT_EQ(bar.acted().changed, c.changed);
      EXPECT_FALSE(bar.search.open);
    }
  }
}

TEST(SearchBar, ACaretOnEachPutsCaretsAtTheEndsOfTheMatches) {
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "Ctrl+Enter" : "button");
    // The matches start at 0, 3 and 6, and the carets go to their ends: 2, 5 and 8. The bar
    // closes, and the search text becomes the last search, so later jumps can go on from it.
    Bar bar("|ab ab ab", "ab");
    bar.acted();
    if (by_key) {
      bar.press(SDL_SCANCODE_RETURN, {.ctrl = true});
    } else {
      bar.click(bar.button({"Next (Tab)", "Previous (Shift+Tab)"}, "A caret on each (Ctrl+Enter)"));
    }
    const SearchOutcome outcome = bar.acted();
    EXPECT_EQ(outcome.carets, (std::vector<std::size_t>{2, 5, 8}));
    EXPECT_FALSE(outcome.changed);
    EXPECT_FALSE(bar.search.open);
    EXPECT_EQ(bar.search.last_search, "ab");
  }
}

TEST(SearchBar, ACaretOnEachWithoutAMatchStaysOpen) {
  // Unlike Replace all, which closes without a match, this command keeps the bar open, so that the
  // search text can be corrected.
  Bar bar("ab|c", "x");
  bar.acted();
  bar.press(SDL_SCANCODE_RETURN, {.ctrl = true});
  const SearchOutcome outcome = bar.acted();
  EXPECT_TRUE(outcome.carets.empty());
  EXPECT_FALSE(outcome.selection);
  EXPECT_TRUE(bar.search.open);
}

TEST(SearchBar, EnterSelectsTheNextMatchAndClosesOnlyInFindOnlyMode) {
  struct Case {
    const char* name;
    bool replace_mode;
    const char* find;
    const char* after;
    bool open;
  };
  // The caret stands on the first "ab", so Enter selects the second one, 3 to 5. In find-only mode
  // it closes the bar even with an empty search text, which leaves caret and text untouched.
  const Case cases[] = {
      {"find-only mode closes", false, "ab", "ab |ab^", false},
      {"replace mode stays open", true, "ab", "ab |ab^", true},
      {"an empty search text selects nothing and still closes", false, "", "|ab ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar("|ab ab", c.find, c.replace_mode);
    bar.focus_search_field();
    bar.press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(bar.marked(), c.after);
    EXPECT_EQ(bar.search.open, c.open);
    EXPECT_EQ(bar.search.find, c.find);
  }
}

TEST(SearchBar, TypingInTheSearchFieldChangesWhatJumpsLookFor) {
  Bar bar("|ab cd ab cd", "ab");
  bar.search.last_search = "ab";
  bar.focus_search_field();
  bar.press(SDL_SCANCODE_BACKSPACE);
  bar.press(SDL_SCANCODE_BACKSPACE);
  bar.type("cd");
  EXPECT_EQ(bar.search.find, "cd");
  EXPECT_EQ(bar.search.last_search, "cd");
  const auto range = bar.search.jump_to_match(textbuf::Text(bar.text), 0, 0, true);
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, Range(3, 5));
  EXPECT_FALSE(bar.acted().selection);
}

TEST(SearchBar, TabAndShiftTabKeepTheFocusInTheSearchField) {
  for (const bool replace_mode : {false, true}) {
    SCOPED_TRACE(replace_mode ? "replace mode" : "find-only mode");
    Bar bar("|ab ab", "", replace_mode);
    bar.focus_search_field();
    bar.type("a");
    // In ImGui, Tab normally moves on to the next field. If it did here, "b" would end up
    // elsewhere; if the focus came back with the text selected, "b" would replace "a". Only an
    // unbroken focus gives "ab".
    bar.press(SDL_SCANCODE_TAB);
    bar.press(SDL_SCANCODE_TAB, {.shift = true});
    bar.type("b");
    EXPECT_EQ(bar.search.find, "ab");
    EXPECT_EQ(bar.search.replacement, "");
  }
}

TEST(SearchBar, TabAndEnterTypeNothingInTheReplacementField) {
  // "zz" occurs nowhere in the text, so the keys have nothing to select or replace, and the test
  // looks only at what reaches the fields. The replacement must read "ab", with no tab or line
  // feed between the letters.
  Bar bar("|ab ab", "zz", true);
  bar.click(bar.replacement_field());
  bar.type("a");
  bar.press(SDL_SCANCODE_TAB);
  bar.press(SDL_SCANCODE_RETURN);
  bar.press(SDL_SCANCODE_TAB, {.shift = true});
  bar.type("b");
  EXPECT_EQ(bar.search.replacement, "ab");
  EXPECT_EQ(bar.search.find, "zz");
  EXPECT_TRUE(bar.search.open);
}

TEST(SearchBar, TabAfterAButtonDoesNotMoveTheFocusIntoAField) {
  Bar bar("|ab ab", "ab");
  // The click selects the second match and Tab wraps to the first. The "x" typed afterwards must
  // go nowhere, which shows that Tab did not put the focus into the search field.
  bar.click(bar.button({}, "Next (Tab)"));
  bar.press(SDL_SCANCODE_TAB);
  bar.type("x");
  EXPECT_EQ(bar.search.find, "ab");
  EXPECT_EQ(bar.marked(), "|ab^ ab");
}

// U+1F600 and U+1F389, four bytes each in UTF-8: beyond what ImGui's 16-bit characters hold.
constexpr const char* grin_emoji = "\xF0\x9F\x98\x80";
constexpr const char* party_emoji = "\xF0\x9F\x8E\x89";

TEST(SearchBar, EmojiTypedIntoBothFieldsSurviveReplaceAll) {
  const std::string grin = grin_emoji;
  const std::string party = party_emoji;
  Bar bar("|a" + grin + "b " + grin + "\n" + grin, "", true);
  bar.focus_search_field();
  bar.type(grin);
  bar.click(bar.replacement_field());
  bar.type(party + "!");
  EXPECT_EQ(bar.search.find, grin);
  EXPECT_EQ(bar.search.replacement, party + "!");
  bar.acted();
  bar.press(SDL_SCANCODE_RETURN, {.ctrl = true});
  EXPECT_TRUE(bar.acted().changed);
  EXPECT_EQ(bar.text, "a" + party + "!b " + party + "!\n" + party + "!");
  EXPECT_FALSE(bar.search.open);
}

TEST(SearchBar, FocusingAFieldKeepsItsTextAndEditsNextToAnEmoji) {
  const std::string grin = grin_emoji;
  Bar bar("|x", grin);
  bar.focus_search_field();
  EXPECT_EQ(bar.search.find, grin);
  // The focus selects the text, so typing replaces it; then edits go between the emoji.
  bar.type(grin + grin);
  bar.press(SDL_SCANCODE_LEFT);
  bar.type("a");
  bar.press(SDL_SCANCODE_LEFT);
  bar.press(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(bar.search.find, "a" + grin);
  EXPECT_EQ(bar.search.last_search, "a" + grin);
}

// A paste keeps the text up to its first line feed, without a carriage return ending it.
TEST(SearchBar, PasteIntoAFieldTakesTheFirstLine) {
  struct Case {
    const char* name;
    const char* clipboard;
    const char* find;
  };
  const Case cases[] = {
      {"two lines", "a\nb", "xa"},
      {"a line of a text with carriage returns", "a\r\nb\r\n", "xa"},
      {"a whole line with its line feed", "ab cd\n", "xab cd"},
      {"an empty first line pastes nothing", "\nb", "x"},
      {"one line", "ab", "xab"},
      {"a lone carriage return stays", "a\rb", "xa\rb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar("|ab", "x");
    bar.focus_search_field();
    // End drops the selection made by the focus and puts the cursor behind "x". Without it the
    // paste would replace the "x" that each expected text begins with.
    bar.press(SDL_SCANCODE_END);
    ImGui::SetClipboardText(c.clipboard);
    bar.press(SDL_SCANCODE_V, {.ctrl = true});
    EXPECT_EQ(bar.search.find, c.find);
  }
}

TEST(SearchBar, CountsTheMatchesOfTheSearchText) {
  struct Case {
    const char* name;
    const char* find;
    const char* label;
  };
  // "b a" matches at 1 and, ignoring case, at 4 in "ab ab Ab", so a match may span a space. Zero
  // is shown as a count, while an empty search text shows no count at all.
  const Case cases[] = {
      {"three", "ab", "3 match(es)"},
      {"across words, ignoring case", "b a", "2 match(es)"},
      {"none", "zz", "0 match(es)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar("|ab ab Ab", c.find);
    EXPECT_NE(bar.gui.drawn_text().find(c.label), std::string::npos) << bar.gui.drawn_text();
  }
  Bar empty("|ab ab", "");
  EXPECT_EQ(empty.gui.drawn_text().find("match(es)"), std::string::npos);
}

TEST(SearchBar, TheCountFollowsTheTextVersionAndTheSearchText) {
  Bar bar("|ab ab", "ab");
  EXPECT_NE(bar.gui.drawn_text().find("2 match(es)"), std::string::npos);
  bar.text = "ab xx";
  // A changed text comes with a new version number, and "ab" is then counted once in "ab xx".
  // Afterwards the search text alone changes, with the version still 2, and the count must follow
  // that too: "x" occurs twice.
  bar.version = 2;
  bar.settle();
  EXPECT_NE(bar.gui.drawn_text().find("1 match(es)"), std::string::npos);
  bar.search.find = "x";
  bar.settle();
  EXPECT_NE(bar.gui.drawn_text().find("2 match(es)"), std::string::npos);
}

TEST(SearchBar, EscClosesWithAnEmptyOutcome) {
  Bar bar("|ab ab", "ab");
  bar.focus_search_field();
  // Empties the queue, so the outcome below belongs to Esc alone. It carries neither selection nor
  // carets, and the editor's caret therefore stays where it was.
  bar.acted();
  bar.press(SDL_SCANCODE_ESCAPE);
  const SearchOutcome outcome = bar.acted();
  EXPECT_FALSE(bar.search.open);
  EXPECT_FALSE(outcome.selection);
  EXPECT_TRUE(outcome.carets.empty());
  EXPECT_EQ(bar.gui.drawn_text().find("Find"), std::string::npos);
}

TEST(SearchBar, AClosedBarDrawsNothingAndLeavesTheKeys) {
  Bar bar("|ab ab", "ab");
  bar.search.open = false;
  bool tab_left = false;
  // Sent through `gui` and not press(), because the key has to be queried inside the frame, after
  // the bar had its chance to take it. The result is gathered over the frames, as a key counts as
  // pressed only in some of them.
  bar.gui.key(SDL_SCANCODE_TAB);
  bar.gui.settle([&] {
    bar.draw();
    tab_left = tab_left || toolkit::key_pressed(toolkit::Mods{}, toolkit::Key::Tab);
  });
  EXPECT_TRUE(tab_left);
  EXPECT_EQ(bar.marked(), "|ab ab");
  EXPECT_EQ(bar.gui.drawn_text().find("Find"), std::string::npos);
}

TEST(SearchBar, ShowsTheButtonsOfItsMode) {
  Bar bar("|ab", "ab");
  const std::string find_only = bar.gui.drawn_text();
  EXPECT_NE(find_only.find("Find"), std::string::npos);
  for (const char* label :
       {"Next (Tab)", "Previous (Shift+Tab)", "A caret on each (Ctrl+Enter)", "Close (Esc)"}) {
    EXPECT_NE(find_only.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(find_only.find("lace (Enter)"), std::string::npos);

  bar.search.replace_mode = true;
  // The window fits itself to the new row a frame later.
  bar.settle();
  bar.settle();
  const std::string replace = bar.gui.drawn_text();
  // The small buttons clip the descender of "p", so their labels read "Re lace".
  for (const char* label : {"lace (Enter)", "lace all (Ctrl+Enter)", "Close (Esc)"}) {
    EXPECT_NE(replace.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(replace.find("A caret on each"), std::string::npos);
}

TEST(SearchBar, TheToggleSwitchesModesAndSaysWhatItDoes) {
  Bar bar("|ab", "ab");
  // The pointer only rests on the toggle here, which brings up its tooltip. The tooltip names what
  // a click would do, so it offers "Replace as well" in find-only mode and "Find only" after the
  // switch.
  bar.gui.move_pointer(bar.toggle());
  bar.settle();
  bar.settle();
  EXPECT_NE(bar.gui.drawn_text().find("Replace as well (Ctrl+H)"), std::string::npos);
  bar.click(bar.toggle());
  EXPECT_TRUE(bar.search.replace_mode);
  bar.settle();
  bar.settle();
  EXPECT_NE(bar.gui.drawn_text().find("Find only (Ctrl+F)"), std::string::npos);
  bar.click(bar.toggle());
  EXPECT_FALSE(bar.search.replace_mode);
}

TEST(SearchBar, TheSearchFieldIs240PointsWide) {
  struct Case {
    const char* name;
    float x;
    const char* find;
  };
  // The two points lie on either side of 240. A click at 236 focuses the field and "z" is added to
  // "ab"; a click at 246 misses it, and the letter is lost.
  const Case cases[] = {
      {"inside its right edge", 236, "abz"},
      {"beyond it", 246, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar("|ab", "ab");
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 toggle = bar.toggle();
    const float left = bar.window()->DC.CursorStartPos.x + ImGui::CalcTextSize("⏵").x +
                       style.FramePadding.x * 2 + style.ItemSpacing.x;
    bar.click(ImVec2(left + c.x, toggle.y));
    bar.press(SDL_SCANCODE_END);
    bar.type("z");
    EXPECT_EQ(bar.search.find, c.find);
  }
}

// A view scrolled down, drawing the bar as the editor does.
class ScrolledView {
 public:
  ScrolledView() {
    search.open = true;
    // ImGui applies a scroll position in the next frame and limits it by the content size of the
    // frame before, so a single frame would still show the view unscrolled.
    for (int i = 0; i < 3; ++i) {
      gui.frame([this] { draw(); });
    }
  }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(900, 300));
    ImGui::Begin("View");
    ImGui::Dummy(ImVec2(10, 2000));
    ImGui::SetScrollY(500);
    textbuf::Text rope(text);
    search.draw(glyphs, rope, 0, 0, id, 1,
                [&](std::span<const textbuf::ByteEdit> edits) { textbuf::apply(rope, edits); });
    text = rope.to_string();
    view = ImGui::GetCurrentWindow();
    ImGui::End();
  }

  test_support::Headless gui;
  widget_test::FixedGlyphs glyphs = widget_test::editor_glyphs();
  Search search;
  std::string text = "ab";
  ImGuiWindow* view = nullptr;
};

TEST(SearchBar, SitsInTheTopRightCornerOfTheVisibleView) {
  ScrolledView v;
  const auto bar = v.gui.window_rect(search_window_name(id).c_str());
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->max.x, v.view->InnerRect.Max.x);
  EXPECT_FLOAT_EQ(bar->min.y, v.view->InnerRect.Min.y);
}

TEST(SearchBar, StaysInFrontOfItsViewWhenTheViewIsClicked) {
  ScrolledView v;
  v.gui.click(ImVec2(40, 250));
  v.gui.settle([&] { v.draw(); });
  v.gui.context().make_current();
  EXPECT_EQ(GImGui->NavWindow, v.view);
  EXPECT_TRUE(
      ImGui::IsWindowAbove(ImGui::FindWindowByName(search_window_name(id).c_str()), v.view));
}

TEST(SearchBar, EveryEditorHasItsOwnWindow) {
  // ImGui takes a window's identity from "###" onwards and shows only what stands before it. So
  // every bar is titled "Find", while the differing rest of the name keeps their windows apart.
  EXPECT_NE(search_window_name(1), search_window_name(2));
  EXPECT_EQ(search_window_name(1).rfind("Find###", 0), 0U);
}

}  // namespace
}  // namespace oxel_core::widget
