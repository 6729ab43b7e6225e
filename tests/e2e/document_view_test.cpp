// The document view with the real program: prompts that answer only the keys of their own pane,
// a reload that undo takes back, and a failed save that shows in the window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "screen_reading.h"
#include "test_support/temp_dir.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

using test_support::read_file;

// What another program does: writes a new file beside the old one and renames it over it.
void write_as_other_program(const std::filesystem::path& file, std::string_view content) {
  const std::filesystem::path temporary = file.string() + ".other";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << content;
  std::filesystem::rename(temporary, file);
}

// The rows of the second and third lines of text in a pane at the window's left edge, where a
// one-line file has no ink.
PixelRect lower_lines(const WindowGeometry& window) { return in_window(window, 0, 70, 400, 40); }

// The accent's fill on the dark theme: a strong amber, which nothing else of an unselected text
// view shows.
bool amber_fill(Rgb p) { return p.r >= 150 && p.r - p.b >= 80 && p.g >= p.b + 30; }

// The lower right corner of a pane reaching the window's right and bottom edges, where the view
// draws its notice.
PixelRect notice_corner(const WindowGeometry& window) {
  return in_window(window, window.width / 2, window.height - 60, window.width / 2, 60);
}

// A notice stands in the corner: a bar of the accent's fill with text on it.
bool notice_shows(const Image& image, const WindowGeometry& window) {
  const PixelRect corner = notice_corner(window);
  const std::size_t fill = count_where(image, corner, amber_fill);
  const std::size_t ink = count_where(
      image, corner, [](Rgb p) { return p.r + p.g + p.b < 3 * 60 || p.r + p.g + p.b > 3 * 230; });
  return fill > 2000 && ink > 50;
}

// A failed save is printed and shown in the view, in the accent's colours, with the document
// still modified. The notice stays for eight seconds even without input and after them until
// the next key press in the view; that press lets it go.
TEST(DocumentView, AFailedSaveShowsInTheViewUntilAKeyPressAfterEightSeconds) {
  Woxel woxel;
  const auto folder = woxel.files().path() / "folder";
  std::filesystem::create_directories(folder);
  const auto file = woxel.files().write("folder/notes.txt", "text\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  const auto window = woxel.geometry();
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(woxel.type("x"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  const auto before = woxel.session().capture();
  ASSERT_TRUE(before.has_value());
  ASSERT_FALSE(notice_shows(*before, *window));

  // Saving into a folder that is gone fails for every user, root included.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(woxel.key({"ctrl+s"}));
  const auto shown =
      woxel.capture_until([&](const Image& image) { return notice_shows(image, *window); });
  const auto seen = std::chrono::steady_clock::now();
  woxel.screenshot("failed-save-notice");
  ASSERT_TRUE(shown.has_value()) << "no notice; " << woxel.errors();
  EXPECT_TRUE(woxel.errors().starts_with("failed to save: ")) << woxel.errors();
  EXPECT_EQ(woxel.title_now(), window_title("notes.txt", true));
  EXPECT_FALSE(std::filesystem::exists(file));

  // Waiting is what is tested here: the notice holds its place for a while.
  std::this_thread::sleep_until(seen + 1s);
  auto now = woxel.session().capture();
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(notice_shows(*now, *window)) << "gone after a second";
  std::this_thread::sleep_until(seen + 8500ms);
  now = woxel.session().capture();
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(notice_shows(*now, *window)) << "gone after eight seconds without a key press";

  ASSERT_TRUE(woxel.key({"End"}));
  EXPECT_TRUE(woxel.capture_until([&](const Image& image) {
    return !notice_shows(image, *window);
  })) << "still there after a key press";
  EXPECT_EQ(woxel.title_now(), window_title("notes.txt", true));
}

// How the reload comes about.
struct ReloadCase {
  const char* name;
  const char* typed;  // before the other program writes: nothing, or the unsaved edit
};

void PrintTo(const ReloadCase& c, std::ostream* out) { *out << c.name; }

class ReloadStep : public testing::TestWithParam<ReloadCase> {};

// A reload is one step of the history: Ctrl+Z brings back the text from before it, unsaved edit
// included, marked modified; Ctrl+Y goes forward to the file's text, unmodified.
TEST_P(ReloadStep, UndoBringsBackTheTextBeforeIt) {
  const ReloadCase& c = GetParam();
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "first\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  const auto window = woxel.geometry();
  ASSERT_TRUE(window.has_value());
  const std::string before = c.typed + std::string("first\n");
  if (*c.typed != '\0') {
    ASSERT_TRUE(woxel.type(c.typed));
    ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  }
  const auto one_line = woxel.session().capture();
  ASSERT_TRUE(one_line.has_value());
  ASSERT_EQ(bright_pixels(*one_line, lower_lines(*window)), 0U);

  const std::string theirs = "first\nsecond line\nthird line\n";
  write_as_other_program(file, theirs);
  if (*c.typed != '\0') {
    ASSERT_TRUE(woxel.capture_until([&](const Image& image) {
      return prompt_shows(*one_line, image, *window);
    })) << "no prompt";
    // The prompt takes answers once it has stood for half a second.
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(woxel.key({"r"}));
  }
  const auto three_lines = [&](const Image& image) {
    return bright_pixels(image, lower_lines(*window)) > 50;
  };
  ASSERT_TRUE(woxel.capture_until(three_lines)) << "the new lines never showed";
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt")));

  ASSERT_TRUE(woxel.key({"ctrl+z"}));
  EXPECT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  EXPECT_TRUE(woxel.capture_until([&](const Image& image) { return !three_lines(image); }))
      << "the text before the reload never came back";
  ASSERT_TRUE(woxel.key({"ctrl+y"}));
  EXPECT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  EXPECT_TRUE(woxel.capture_until(three_lines));
  EXPECT_EQ(read_file(file), theirs);

  // Undone once more and saved, the text before the reload is on disk, byte for byte.
  ASSERT_TRUE(woxel.key({"ctrl+z"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  EXPECT_TRUE(woxel.save(file, before));
  EXPECT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  EXPECT_EQ(woxel.errors(), "");
}

const ReloadCase reload_cases[] = {
    {"taken_over_while_unmodified", ""},
    {"reloaded_from_the_prompt", "X"},
};

std::string reload_name(const testing::TestParamInfo<ReloadCase>& tested) {
  return tested.param.name;
}

INSTANTIATE_TEST_SUITE_P(DocumentView, ReloadStep, testing::ValuesIn(reload_cases), reload_name);

// With two files side by side, keys typed into the right one never answer the prompt of the left
// one: its text and its file stay as they were and the prompt keeps waiting, until the keys go to
// its own view again.
TEST(DocumentView, APromptTakesOnlyTheKeysOfItsOwnPane) {
  Woxel woxel;
  const auto left = woxel.files().write("left.txt", "one\n");
  const auto right = woxel.files().write("right.txt", "two\n");
  ASSERT_TRUE(woxel.start({left.string()}, window_title("left.txt")));
  const auto window = woxel.geometry();
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(hand_off(woxel.session(), {right.string()}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("right.txt")));
  // The tab row, without its "+" button: right.txt's tab is the active one.
  const PixelRect tabs = in_window(*window, 0, 27, window->width - 40, 18);
  std::optional<std::pair<int, int>> tab;
  ASSERT_TRUE(woxel.capture_until([&](const Image& image) {
    tab = active_tab(image, tabs);
    return tab && tab->first > window->x + 60;
  })) << "no second tab";
  ASSERT_TRUE(woxel.drag(tab->first - window->x, tab->second - window->y, window->width * 3 / 4,
                         window->height / 2));
  woxel.wait_until_still();

  // The left view gets an edit, then the other program's version of its file.
  ASSERT_TRUE(woxel.click(first_cell_x, first_line_y));
  woxel.wait_until_still();
  ASSERT_TRUE(woxel.type("1"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("left.txt", true)));
  const auto before = woxel.session().capture();
  ASSERT_TRUE(before.has_value());
  // The middle of the left pane, where its prompt stands.
  const PixelRect left_middle =
      in_window(*window, window->width / 4 - 100, window->height / 2 - 30, 200, 80);
  const auto prompt_there = [&](const Image& image) {
    return changed_pixels(*before, image, left_middle) > 200 * 80 / 3;
  };
  write_as_other_program(left, "theirs\n");
  ASSERT_TRUE(woxel.capture_until(prompt_there)) << "no prompt over the left pane";
  // Past the prompt's guard, so that an answer would be taken.
  std::this_thread::sleep_for(700ms);

  ASSERT_TRUE(woxel.click(window->width / 2 + first_cell_x, first_line_y));
  woxel.wait_until_still();
  ASSERT_TRUE(woxel.type("ro"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("right.txt", true)));
  ASSERT_TRUE(woxel.save(right, "rotwo\n"));
  woxel.screenshot("prompt-beside-typing");
  const auto after = woxel.session().capture();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(prompt_there(*after)) << "the left prompt is gone";
  EXPECT_EQ(read_file(left), "theirs\n");

  // Keys for the left view answer its prompt: R reloads the other program's version.
  ASSERT_TRUE(woxel.click(first_cell_x, first_line_y + 40));
  woxel.wait_until_still();
  ASSERT_TRUE(woxel.key({"r"}));
  EXPECT_TRUE(woxel.wait_for_title(window_title("left.txt")));
  EXPECT_TRUE(woxel.capture_until([&](const Image& image) { return !prompt_there(image); }));
  EXPECT_EQ(read_file(left), "theirs\n");
  EXPECT_EQ(read_file(right), "rotwo\n");
  EXPECT_EQ(woxel.errors(), "");
}

}  // namespace
}  // namespace woxel_e2e
