// Editing files with the real program: start it on a file, press the editing keys, save, and
// read back what reached the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

using test_support::read_file;

TEST(Editing, SavingWritesTheTextKeepsThePreviousVersionAndClearsTheMark) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "old line\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  ASSERT_TRUE(woxel.type("new "));
  EXPECT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  EXPECT_EQ(read_file(file), "old line\n");
  ASSERT_TRUE(woxel.save(file, "new old line\n"));
  EXPECT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  woxel.screenshot("dark-theme-with-a-file");
  EXPECT_EQ(read_file(woxel.backup(file, 1)), "old line\n");
  EXPECT_FALSE(std::filesystem::exists(woxel.backup(file, 2)));
  EXPECT_EQ(woxel.errors(), "");
}

TEST(Editing, AMissingFileOpensEmptyUnderItsNameAndSavingCreatesIt) {
  Woxel woxel;
  const auto file = woxel.files().path() / "fresh.txt";
  ASSERT_TRUE(woxel.start({file.string()}, window_title("fresh.txt")));
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(woxel.type("first"));
  EXPECT_TRUE(woxel.wait_for_title(window_title("fresh.txt", true)));
  // A save dialog would leave the file unwritten: the save goes straight to the named file.
  ASSERT_TRUE(woxel.save(file, "first"));
  EXPECT_TRUE(woxel.wait_for_title(window_title("fresh.txt")));
  // There was nothing on disk to keep.
  EXPECT_FALSE(std::filesystem::exists(woxel.backup(file, 1)));
  EXPECT_EQ(woxel.errors(), "");
}

// Each frame that changed the text is one step: the saves between the letters put each letter
// in a frame of its own. Ctrl+Z undoes one step, Ctrl+Y and Ctrl+Shift+Z redo one, Ctrl+Shift+Y
// undoes one.
TEST(Editing, UndoAndRedoGoOneFrameOfTypingAtATime) {
  Woxel woxel;
  const auto file = woxel.files().write("steps.txt", "");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("steps.txt")));
  for (const std::string typed : {"a", "ab", "abc"}) {
    ASSERT_TRUE(woxel.type(typed.substr(typed.size() - 1)));
    ASSERT_TRUE(woxel.save(file, typed));
  }
  const struct {
    const char* key;
    const char* saved;
  } steps[] = {{"ctrl+z", "ab"},        {"ctrl+z", "a"},        {"ctrl+y", "ab"},
               {"ctrl+shift+z", "abc"}, {"ctrl+shift+y", "ab"}, {"ctrl+z", "a"},
               {"ctrl+z", ""},          {"ctrl+z", ""},         {"ctrl+shift+z", "a"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    ASSERT_TRUE(woxel.key({step.key}));
    ASSERT_TRUE(woxel.save(file, step.saved));
  }
  // The redo selected the letter it brought back, so typing replaces it; and typing drops the
  // steps ahead, so there is nothing left to redo.
  ASSERT_TRUE(woxel.type("z"));
  ASSERT_TRUE(woxel.save(file, "z"));
  ASSERT_TRUE(woxel.key({"ctrl+y"}));
  ASSERT_TRUE(woxel.save(file, "z"));
  ASSERT_TRUE(woxel.key({"ctrl+z"}));
  ASSERT_TRUE(woxel.save(file, "a"));
  EXPECT_EQ(woxel.errors(), "");
}

// A duplicated view edits the same text: what is typed in one view is there in the other.
TEST(Editing, ADuplicatedViewSharesTheText) {
  Woxel woxel;
  const auto file = woxel.files().write("shared.txt", "text\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("shared.txt")));
  ASSERT_TRUE(woxel.key({"ctrl+shift+d"}));
  ASSERT_TRUE(woxel.type("X"));
  ASSERT_TRUE(woxel.save(file, "Xtext\n"));
  woxel.screenshot("duplicated-view");
  ASSERT_TRUE(woxel.key({"ctrl+Prior"}));
  ASSERT_TRUE(woxel.type("Y"));
  ASSERT_TRUE(woxel.save(file, "YXtext\n"));
  woxel.screenshot("duplicated-view-first");
  EXPECT_EQ(woxel.errors(), "");
}

// A tab dragged onto the right half of the pane makes a second row beside the first, and the
// dragged view keeps the keyboard; a click into either row puts the caret into that row's view.
TEST(Editing, ATabDraggedAsideMakesTwoRowsSideBySide) {
  Woxel woxel;
  const auto file = woxel.files().write("rows.txt", "text\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("rows.txt")));
  ASSERT_TRUE(woxel.key({"ctrl+shift+d"}));
  // The second view's caret goes to the end of the line; the first view's stays at the start.
  ASSERT_TRUE(woxel.key({"End"}));
  const auto geometry = woxel.geometry();
  ASSERT_TRUE(geometry.has_value());
  ASSERT_TRUE(woxel.drag(second_tab_x, tab_y, geometry->width * 3 / 4, geometry->height / 2));
  woxel.screenshot("split-rows");
  // The dropped view has the keyboard, with its caret at the end of the line.
  ASSERT_TRUE(woxel.type("Z"));
  EXPECT_TRUE(woxel.save(file, "textZ\n"));
  const std::string typed = read_file(file);
  // The first cell of each row: the left row starts at the window's left edge and the right one
  // half way across. A click that ends over another row moves the keyboard to it a few frames
  // later.
  ASSERT_TRUE(woxel.click(first_cell_x, first_line_y));
  woxel.wait_until_still();
  ASSERT_TRUE(woxel.type("L"));
  EXPECT_TRUE(woxel.save(file, "L" + typed));
  ASSERT_TRUE(woxel.click(geometry->width / 2 + first_cell_x, first_line_y));
  woxel.wait_until_still();
  ASSERT_TRUE(woxel.type("R"));
  EXPECT_TRUE(woxel.save(file, "RL" + typed));
  woxel.screenshot("split-rows-typed");
  EXPECT_EQ(woxel.errors(), "");
}

// One step of a case:
//   "type TEXT"        types TEXT
//   "key K..."         presses keys as xdotool names them ("alt+Down", "Return")
//   "click X Y"        clicks at a point of the window's client area
//   "seen X Y W H"     waits until a rectangle of the client area shows more than one colour
//   "plain X Y W H"    waits until it shows one colour only, on two captures in a row
//   "shot NAME"        keeps a screenshot as an artifact
// A negative X counts from the right edge. A pop-up window closing hands the keyboard back to
// the editor a frame or two later; "seen" then "plain" over the pop-up's place waits for that
// (each capture lasts several frames).
struct Case {
  const char* name;
  const char* content;
  std::vector<std::string> steps;
  const char* saved;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Where the find bar stands (the top right of the view) and where the go-to-line window does
// (the top centre), in the client area of the 1000 points wide window the window manager gives.
const std::string find_bar = "-440 60 420 100";
const std::string go_to_line = "435 52 130 34";
// The find bar's replacement field.
const std::string replacement_field = "-400 109";

// The caret starts at the start of the file, since no position was remembered for it.
const Case cases[] = {
    // The caret travels with its line and keeps its column.
    {"alt_down_moves_the_line",
     "one\ntwo\nthree\n",
     {"key alt+Down", "type X"},
     "two\nXone\nthree\n"},
    {"alt_shift_down_moves_the_paragraph",
     "a\nb\n\nc\n",
     {"key alt+shift+Down", "type X"},
     "c\n\nXa\nb\n"},
    {"ctrl_alt_down_moves_the_markdown_section",
     "# A\nx\n# B\ny",
     {"key ctrl+alt+Down", "type X"},
     "# B\ny\nX# A\nx"},
    // The caret stays at the start of "foo", which now stands after "bar".
    {"alt_right_swaps_words", "foo bar baz\n", {"key alt+Right", "type X"}, "bar Xfoo baz\n"},
    {"tab_indents_the_line", "ab\n", {"key End", "key Tab", "type X"}, "    abX\n"},
    // The caret stood in the removed spaces and lands at the line's start.
    {"ctrl_tab_dedents_the_line", "      ab\n", {"key ctrl+Tab", "type X"}, "X  ab\n"},
    {"enter_keeps_the_indentation",
     "    ab\n",
     {"key End", "key Return", "type cd"},
     "    ab\n    cd\n"},
    {"ctrl_shift_down_types_at_two_carets",
     "one\ntwo\n",
     {"key ctrl+shift+Down", "type X"},
     "Xone\nXtwo\n"},
    // The search field has the focus after Ctrl+H; the replacement field takes it by a click.
    {"ctrl_h_replaces_all",
     "cat dog cat\n",
     {"key ctrl+h", "type cat", "seen " + find_bar, "click " + replacement_field, "type cow",
      "shot replace-row", "key ctrl+Return"},
     "cow dog cow\n"},
    // Enter in the search field selects the first match and closes the bar; Ctrl+G selects the
    // next one, which typing replaces.
    {"ctrl_g_repeats_the_last_search",
     "ab foo cd foo\n",
     {"key ctrl+f", "type foo", "seen " + find_bar, "shot find-bar", "key Return",
      "plain " + find_bar, "key ctrl+g", "type X"},
     "ab foo cd X\n"},
    {"ctrl_i_goes_to_a_line",
     "l1\nl2\nl3\n",
     {"key ctrl+i", "seen " + go_to_line, "type 3", "shot go-to-line", "key Return",
      "plain " + go_to_line, "type X"},
     "l1\nl2\nXl3\n"},
    // "hello" is offered for "he"; Tab takes it instead of indenting.
    {"tab_completes_a_word",
     "hello world\n",
     {"key End", "type  he", "key Tab"},
     "hello world hello\n"},
};

class EditingKeys : public testing::TestWithParam<Case> {};

// The rectangle of "X Y W H" in screen pixels, a negative X counting from the right edge.
std::optional<test_support::PixelRect> screen_rect(const Woxel& woxel, std::istream& words) {
  test_support::PixelRect rect;
  words >> rect.x >> rect.y >> rect.width >> rect.height;
  const auto geometry = woxel.geometry();
  if (!words || !geometry) {
    return std::nullopt;
  }
  rect.x += geometry->x + (rect.x < 0 ? geometry->width : 0);
  rect.y += geometry->y;
  return rect;
}

// Waits until the rectangle shows more than one colour (`busy`) or exactly one.
testing::AssertionResult wait_for_look(const Woxel& woxel, std::istream& words, bool busy) {
  const auto rect = screen_rect(woxel, words);
  if (!rect) {
    return testing::AssertionFailure() << "no rectangle";
  }
  int in_a_row = 0;
  const auto looks = [&](const test_support::Image& image) {
    const bool plain = test_support::distinct_colours(image, *rect) == 1;
    in_a_row = plain != busy ? in_a_row + 1 : 0;
    return in_a_row >= (busy ? 1 : 2);
  };
  if (woxel.capture_until(looks)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << (busy ? "nothing shown" : "still shown") << " at " << rect->x << "," << rect->y;
}

testing::AssertionResult perform(Woxel& woxel, const std::string& step) {
  std::istringstream words(step);
  std::string verb;
  words >> verb;
  if (verb == "type") {
    return woxel.type(step.substr(verb.size() + 1));
  }
  if (verb == "key") {
    std::vector<std::string> keys;
    for (std::string key; words >> key;) {
      keys.push_back(key);
    }
    return woxel.key(keys);
  }
  if (verb == "click") {
    int x = 0;
    int y = 0;
    words >> x >> y;
    const auto geometry = woxel.geometry();
    if (!geometry) {
      return testing::AssertionFailure() << "no window geometry";
    }
    return woxel.click(x < 0 ? geometry->width + x : x, y);
  }
  if (verb == "seen" || verb == "plain") {
    return wait_for_look(woxel, words, verb == "seen");
  }
  if (verb == "shot") {
    std::string name;
    words >> name;
    return woxel.screenshot(name) ? testing::AssertionSuccess()
                                  : testing::AssertionFailure() << "no screenshot " << name;
  }
  return testing::AssertionFailure() << "unknown step " << step;
}

TEST_P(EditingKeys, TheSavedFileShowsTheEdit) {
  const Case& c = GetParam();
  Woxel woxel;
  const auto file = woxel.files().write("notes.md", c.content);
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.md")));
  for (const std::string& step : c.steps) {
    ASSERT_TRUE(perform(woxel, step));
  }
  EXPECT_TRUE(woxel.save(file, c.saved));
  EXPECT_EQ(woxel.errors(), "");
}

std::string case_name(const testing::TestParamInfo<Case>& tested) { return tested.param.name; }

INSTANTIATE_TEST_SUITE_P(Editing, EditingKeys, testing::ValuesIn(cases), case_name);

}  // namespace
}  // namespace woxel_e2e
