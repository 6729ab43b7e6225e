// The editor widget on a real display: a small program hosts one editor over a file, xdotool
// types, clicks and drags, and the bytes the program saves on Ctrl+S must be exactly what the
// keystrokes make of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/image.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/x_session.h"

namespace {

using namespace std::chrono_literals;
using test_support::Deadline;
using test_support::deadline_in;
using test_support::Image;
using test_support::PixelRect;
using test_support::XSession;

// Where the program drew the text: the first character's top left and a cell's size, in
// screen pixels.
struct Grid {
  float x = 0;
  float y = 0;
  float cell_width = 0;
  float cell_height = 0;
};

// Polls the program's output until `line_start` begins a line, or the program ends, or the
// deadline passes; returns the rest of that line.
std::optional<std::string> wait_for_line(test_support::Process& program,
                                         const std::string& line_start, std::size_t occurrence,
                                         Deadline deadline) {
  for (;;) {
    std::istringstream lines(program.stdout_text());
    std::size_t seen = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(line_start, 0) == 0 && ++seen == occurrence) {
        return line.substr(line_start.size());
      }
    }
    if (!program.running() || std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// The editor demo on a display of its own, over one file.
class EditorDemo {
 public:
  explicit EditorDemo(const std::string& content) : file_(files_.write("notes.txt", content)) {}

  // Starts the program and waits until its window has the focus and the text is laid out.
  testing::AssertionResult start() {
    if (!session_.error().empty()) {
      return testing::AssertionFailure() << "no X session: " << session_.error();
    }
    program_ = &session_.launch({EDITOR_DEMO, file_.string()});
    window_ = session_.wait_for_window("^editor demo", deadline_in(30s));
    if (!window_) {
      return testing::AssertionFailure() << "no window; " << program_->stderr_text();
    }
    const auto ready = wait_for_line(*program_, "ready ", 1, deadline_in(30s));
    if (!ready) {
      return testing::AssertionFailure() << "no layout report; " << program_->stderr_text();
    }
    std::istringstream numbers(*ready);
    numbers >> in_window_.x >> in_window_.y >> in_window_.cell_width >> in_window_.cell_height;
    if (!numbers || in_window_.cell_width <= 0 || in_window_.cell_height <= 0) {
      return testing::AssertionFailure() << "bad layout report: " << *ready;
    }
    if (!session_.activate(*window_)) {
      return testing::AssertionFailure() << "the window did not take the focus";
    }
    return testing::AssertionSuccess();
  }

  // The grid on the screen where the window is now: the window manager moves a new window
  // when it frames it.
  std::optional<Grid> grid() const {
    const auto geometry = session_.window_geometry(*window_);
    if (!geometry) {
      return std::nullopt;
    }
    Grid grid = in_window_;
    grid.x += static_cast<float>(geometry->x);
    grid.y += static_cast<float>(geometry->y);
    return grid;
  }

  // Runs one step of a case:
  //   "type TEXT"               types TEXT
  //   "key K..."                presses keys as xdotool names them ("ctrl+c", "Return")
  //   "click LINE COLUMN"       clicks just inside the left edge of a cell of the grid
  //   "drag LINE COLUMN LINE COLUMN"  drags from one cell's left edge to another's
  testing::AssertionResult perform(const std::string& step) {
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    bool done = false;
    if (verb == "type") {
      done = session_.type(step.substr(verb.size() + 1));
    } else if (verb == "key") {
      std::vector<std::string> keys;
      for (std::string key; words >> key;) {
        keys.push_back(key);
      }
      done = session_.key(keys);
    } else if (verb == "click" || verb == "drag") {
      const auto on_screen = grid();
      int line = 0, column = 0, to_line = 0, to_column = 0;
      words >> line >> column >> to_line >> to_column;
      if (!on_screen) {
        done = false;
      } else if (verb == "click") {
        const Point at = point(*on_screen, line, column);
        done = session_.click(at.x, at.y);
      } else {
        done = drag(point(*on_screen, line, column), point(*on_screen, to_line, to_column));
      }
    }
    return done ? testing::AssertionSuccess() : testing::AssertionFailure() << "failed: " << step;
  }

  // Presses Ctrl+S and returns the file's bytes once the program has written them.
  std::optional<std::string> save() {
    ++saves_;
    if (!session_.key({"ctrl+s"}) ||
        !wait_for_line(*program_, "saved ", saves_, deadline_in(20s))) {
      return std::nullopt;
    }
    return test_support::read_file(file_);
  }

  // Ctrl+Q ends the program; its exit status.
  std::optional<int> quit() {
    session_.key({"ctrl+q"});
    return program_->wait_exit(deadline_in(10s));
  }

  const XSession& session() const { return session_; }
  std::string errors() const { return program_->stderr_text(); }

 private:
  struct Point {
    int x = 0;
    int y = 0;
  };

  // A quarter into the cell, so the nearest caret position is the cell's left edge.
  static Point point(const Grid& grid, int line, int column) {
    return Point{static_cast<int>(std::lround(grid.x + (column + 0.25F) * grid.cell_width)),
                 static_cast<int>(std::lround(grid.y + (line + 0.5F) * grid.cell_height))};
  }

  // Press, a move half way, the move to the end, release.
  bool drag(Point from, Point to) const {
    const auto text = [](int value) { return std::to_string(value); };
    const auto result =
        session_.run({"xdotool", "mousemove", text(from.x), text(from.y), "mousedown", "1",
                      "mousemove", text((from.x + to.x) / 2), text((from.y + to.y) / 2),
                      "mousemove", text(to.x), text(to.y), "mouseup", "1"});
    return result && result->status == 0;
  }

  test_support::TempDir files_;
  std::filesystem::path file_;
  XSession session_;
  test_support::Process* program_ = nullptr;
  std::optional<test_support::WindowId> window_;
  // The grid in window coordinates, as the program reported it.
  Grid in_window_;
  int saves_ = 0;
};

struct Case {
  const char* name;
  const char* content;
  std::vector<std::string> steps;
  const char* saved;
};

// The caret starts at the start of the file. The program hands its events to the editor in the
// order they came, one frame after another, so steps need no pauses between them.
const Case cases[] = {
    // Typing at xdotool's own speed, Return keeping the line's indentation, Backspace.
    {"typing",
     "    tail\n",
     {"key End", "type  end", "key Return", "type nexx", "key BackSpace", "type t"},
     "    tail end\n    next\n"},
    // A word selected by dragging over it goes through the clipboard to the end of the line.
    {"mouse_selection_copy_paste",
     "alpha beta gamma\n",
     {"drag 0 6 0 10", "key ctrl+c", "key End", "type  ", "key ctrl+v"},
     "alpha beta gamma beta\n"},
    // Cutting and pasting elsewhere moves the word.
    {"cut_and_paste",
     "one two three\n",
     {"drag 0 4 0 8", "key ctrl+x", "key End", "type  ", "key ctrl+v"},
     "one three two \n"},
    // Two carets added below the caret at the end of "one" land at the same column (or their
    // line's end); typing and Backspace act at all three, and after Esc only at the caret.
    {"several_carets",
     "one\ntwo\nthree\n",
     {"key End", "key ctrl+shift+Down ctrl+shift+Down", "type !x", "key BackSpace", "key Escape",
      "type ?"},
     "one!?\ntwo!\nthr!ee\n"},
    // Typing right before and right after an emoji, which takes two cells of the grid: the
    // emoji's four bytes stay exactly as they were.
    {"next_to_an_emoji_by_keys",
     "a\xF0\x9F\x98\x80z\n",
     {"key Right", "type [", "key Right", "type ]"},
     "a[\xF0\x9F\x98\x80]z\n"},
    {"next_to_an_emoji_by_clicks",
     "a\xF0\x9F\x98\x80z\n",
     // "a" is cell 0, the emoji cells 1 and 2, "z" cell 3; after the first typed character
     // everything after it moves one cell right.
     {"click 0 1", "type [", "click 0 4", "type ]"},
     "a[\xF0\x9F\x98\x80]z\n"},
    // A sequence joined by zero-width joiners: each of its characters is a caret position, and
    // text typed after the whole sequence leaves every byte of it in place.
    {"after_a_joined_emoji_sequence",
     "x\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBBy\n",
     {"key End", "key Left", "type -", "key Home", "key Right", "type +"},
     "x+\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB-y\n"},
};

class EditorEndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EditorEndToEnd, SavedBytesAreWhatTheKeystrokesMade) {
  const Case& c = GetParam();
  EditorDemo demo(c.content);
  ASSERT_TRUE(demo.start());
  for (const std::string& step : c.steps) {
    ASSERT_TRUE(demo.perform(step));
  }
  EXPECT_EQ(demo.save(), std::optional<std::string>(c.saved)) << demo.errors();
  EXPECT_EQ(demo.quit(), 0) << demo.errors();
}

std::string case_name(const testing::TestParamInfo<Case>& tested) { return tested.param.name; }

INSTANTIATE_TEST_SUITE_P(Editor, EditorEndToEnd, testing::ValuesIn(cases), case_name);

// Pixels of `area` whose channels differ by more than a grey's would: only a colour glyph has
// them on the dark theme's grey text and background.
std::size_t coloured_pixels(const Image& image, PixelRect area) {
  std::size_t count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const test_support::Rgb p = image.pixel(x, y);
      const int high = std::max({p.r, p.g, p.b});
      const int low = std::min({p.r, p.g, p.b});
      count += high - low > 80 ? 1 : 0;
    }
  }
  return count;
}

// Pixels of `area` brighter than the dark theme's background could be: ink of text.
std::size_t bright_pixels(const Image& image, PixelRect area) {
  std::size_t count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const test_support::Rgb p = image.pixel(x, y);
      count += p.r + p.g + p.b > 3 * 150 ? 1 : 0;
    }
  }
  return count;
}

// The cells [first, first + count) of a line on the screen.
PixelRect cells(const Grid& grid, int line, int first, int count) {
  return PixelRect{static_cast<int>(grid.x + first * grid.cell_width),
                   static_cast<int>(grid.y + line * grid.cell_height),
                   static_cast<int>(count * grid.cell_width), static_cast<int>(grid.cell_height)};
}

// Latin text draws as bright glyphs in its cells, and an emoji as a colour glyph in its two.
TEST(EditorScreen, TextAndEmojiDrawAsGlyphs) {
  EditorDemo demo("Hello \xF0\x9F\x98\x80 ok\n");
  ASSERT_TRUE(demo.start());
  const auto grid = demo.grid();
  ASSERT_TRUE(grid.has_value());
  const PixelRect hello = cells(*grid, 0, 0, 5);
  const PixelRect emoji = cells(*grid, 0, 6, 2);
  const PixelRect blank = cells(*grid, 2, 0, 8);
  std::optional<Image> image;
  const Deadline deadline = deadline_in(20s);
  do {
    image = demo.session().capture();
  } while ((!image || coloured_pixels(*image, emoji) == 0) &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(image.has_value());
  EXPECT_GT(coloured_pixels(*image, emoji),
            static_cast<std::size_t>(emoji.width * emoji.height / 8));
  EXPECT_GT(bright_pixels(*image, hello),
            static_cast<std::size_t>(hello.width * hello.height / 20));
  EXPECT_EQ(coloured_pixels(*image, hello), 0U);
  EXPECT_EQ(bright_pixels(*image, blank), 0U);
}

}  // namespace
