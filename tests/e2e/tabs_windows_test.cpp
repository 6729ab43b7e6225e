// Tabs and windows of the real program: closing with the unsaved-changes question, reopening a
// closed tab, closing a window, moving tabs between windows by key and by dragging, the hand-off
// of a second start, and the light theme.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screen_reading.h"
#include "test_support/temp_dir.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

using test_support::read_file;

// Waits for a prompt in the middle of the window, compared with the screen before it.
testing::AssertionResult prompt_appears(Woxel& woxel, const Image& before) {
  const auto window = woxel.geometry();
  if (!window) {
    return testing::AssertionFailure() << "no window geometry";
  }
  const auto now =
      woxel.capture_until([&](const Image& image) { return prompt_shows(before, image, *window); });
  if (!now) {
    return testing::AssertionFailure() << "no prompt; " << woxel.errors();
  }
  return testing::AssertionSuccess();
}

TEST(TabsAndWindows, CtrlWOnAModifiedFileAsksAndDiscardLeavesTheFileAsItWas) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "kept\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  ASSERT_TRUE(woxel.type("lost "));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  const auto before = woxel.session().capture();
  ASSERT_TRUE(before.has_value());

  ASSERT_TRUE(woxel.key({"ctrl+w"}));
  ASSERT_TRUE(prompt_appears(woxel, *before));
  woxel.screenshot("unsaved-changes-prompt");
  EXPECT_TRUE(woxel.program().running());

  // Its only tab gone, the window closes, and with it the program.
  ASSERT_TRUE(woxel.key({"d"}));
  EXPECT_EQ(woxel.program().wait_exit(deadline_in(10s)), 0);
  EXPECT_EQ(read_file(file), "kept\n");
  EXPECT_EQ(woxel.errors(), "");
}

TEST(TabsAndWindows, ReopeningAClosedTabBringsBackItsHistory) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "base\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  // A second tab keeps the window open when the first closes.
  ASSERT_TRUE(woxel.key({"ctrl+t"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("Untitled")));
  ASSERT_TRUE(woxel.key({"ctrl+Page_Up"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  ASSERT_TRUE(woxel.type("X"));
  ASSERT_TRUE(woxel.save(file, "Xbase\n"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt")));

  // Saved, it closes without asking.
  ASSERT_TRUE(woxel.key({"ctrl+w"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("Untitled")));
  ASSERT_TRUE(woxel.key({"ctrl+shift+t"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  // The edit made before closing is still there to undo.
  ASSERT_TRUE(woxel.key({"ctrl+z"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  EXPECT_TRUE(woxel.save(file, "base\n"));
  EXPECT_EQ(woxel.errors(), "");
}

// The window close asks the first document that needs asking and stops there: the documents
// before it are closed, the one asking and those after it stay when the user cancels.
TEST(TabsAndWindows, ClosingAWindowAsksForAModifiedSecondDocumentAndCancelKeepsTheWindow) {
  Woxel woxel;
  const auto first = woxel.files().write("first.txt", "1\n");
  const auto second = woxel.files().write("second.txt", "2\n");
  const auto third = woxel.files().write("third.txt", "3\n");
  ASSERT_TRUE(woxel.start({first.string()}, window_title("first.txt")));
  ASSERT_TRUE(hand_off(woxel.session(), {second.string()}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("second.txt")));
  ASSERT_TRUE(focus(woxel.session(), woxel.window()));
  // One key: the title's mark then shows that all typing reached this tab, and none is left
  // to land in the tab opened next.
  ASSERT_TRUE(woxel.type("Y"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("second.txt", true)));
  ASSERT_TRUE(hand_off(woxel.session(), {third.string()}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("third.txt")));
  ASSERT_TRUE(focus(woxel.session(), woxel.window()));
  const auto before = woxel.session().capture();
  ASSERT_TRUE(before.has_value());

  ASSERT_TRUE(woxel.session().close_window(woxel.window()));
  ASSERT_TRUE(woxel.wait_for_title(window_title("second.txt", true)));
  ASSERT_TRUE(prompt_appears(woxel, *before));
  woxel.screenshot("close-window-prompt");

  ASSERT_TRUE(woxel.key({"Escape"}));
  // The window stays with the second and third documents only: stepping through the row
  // goes from one to the other and back.
  ASSERT_TRUE(woxel.key({"ctrl+Page_Down"}));
  EXPECT_TRUE(woxel.wait_for_title(window_title("third.txt")));
  ASSERT_TRUE(woxel.key({"ctrl+Page_Down"}));
  EXPECT_TRUE(woxel.wait_for_title(window_title("second.txt", true)));
  EXPECT_TRUE(woxel.program().running());
  EXPECT_EQ(read_file(second), "2\n");
  EXPECT_EQ(woxel.errors(), "");
}

// woxel on a.txt in window A, and b.txt opened by a later start in a new window B; A has the
// focus again.
struct TwoWindows {
  std::filesystem::path a;
  std::filesystem::path b;
  WindowId window_a = 0;
  WindowId window_b = 0;
};

testing::AssertionResult open_two_windows(Woxel& woxel, TwoWindows& two) {
  two.a = woxel.files().write("a.txt", "aaa\n");
  two.b = woxel.files().write("b.txt", "bbb\n");
  if (auto started = woxel.start({two.a.string()}, window_title("a.txt")); !started) {
    return started;
  }
  two.window_a = woxel.window();
  if (auto handed = hand_off(woxel.session(), {"-n", two.b.string()}); !handed) {
    return handed;
  }
  const auto windows =
      wait_for_windows(woxel.session(), {window_title("a.txt"), window_title("b.txt")});
  if (!windows) {
    return testing::AssertionFailure() << "windows " << listed(woxel_windows(woxel.session()));
  }
  two.window_b = *titled(*windows, window_title("b.txt"));
  return focus(woxel.session(), two.window_a);
}

// A window's title, polled until it is `title`.
testing::AssertionResult title_becomes(const XSession& session, WindowId window,
                                       const std::string& title) {
  if (poll_until([&] { return session.window_title(window) == title; }, deadline_in(10s))) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "window " << window << " is titled " << session.window_title(window).value_or("(none)")
         << ", not " << title;
}

TEST(TabsAndWindows, ASecondStartOpensItsFileInTheLastFocusedWindow) {
  Woxel woxel;
  TwoWindows two;
  ASSERT_TRUE(open_two_windows(woxel, two));
  const auto c = woxel.files().write("c.txt", "ccc\n");
  const auto d = woxel.files().write("d.txt", "ddd\n");

  // B was opened last, but A has had the focus since.
  ASSERT_TRUE(hand_off(woxel.session(), {c.string()}));
  EXPECT_TRUE(title_becomes(woxel.session(), two.window_a, window_title("c.txt")));
  EXPECT_EQ(woxel.session().window_title(two.window_b), window_title("b.txt"));

  ASSERT_TRUE(focus(woxel.session(), two.window_b));
  ASSERT_TRUE(hand_off(woxel.session(), {d.string()}));
  EXPECT_TRUE(title_becomes(woxel.session(), two.window_b, window_title("d.txt")));
  EXPECT_EQ(woxel.session().window_title(two.window_a), window_title("c.txt"));
  EXPECT_EQ(woxel.errors(), "");
}

TEST(TabsAndWindows, CtrlShiftMMovesTheActiveTabWithItsChangesToTheOtherWindow) {
  Woxel woxel;
  TwoWindows two;
  ASSERT_TRUE(open_two_windows(woxel, two));
  const auto c = woxel.files().write("c.txt", "ccc\n");
  ASSERT_TRUE(hand_off(woxel.session(), {c.string()}));
  ASSERT_TRUE(title_becomes(woxel.session(), two.window_a, window_title("c.txt")));
  ASSERT_TRUE(focus(woxel.session(), two.window_a));
  ASSERT_TRUE(woxel.type("Q"));
  ASSERT_TRUE(title_becomes(woxel.session(), two.window_a, window_title("c.txt", true)));

  ASSERT_TRUE(woxel.key({"ctrl+shift+m"}));
  EXPECT_TRUE(title_becomes(woxel.session(), two.window_b, window_title("c.txt", true)));
  EXPECT_TRUE(title_becomes(woxel.session(), two.window_a, window_title("a.txt")));
  // The view itself moved, unsaved change and all.
  ASSERT_TRUE(focus(woxel.session(), two.window_b));
  ASSERT_TRUE(woxel.key({"ctrl+s"}));
  EXPECT_TRUE(woxel.wait_for_file(c, "Qccc\n"));
  EXPECT_EQ(woxel.errors(), "");
}

// A key that makes a new window, from a window showing a.txt (and b.txt after it, active, when
// the case hands it over first).
struct NewWindowCase {
  const char* name;
  bool second_tab;
  const char* key;
  const char* old_title;  // the first window's title afterwards
  const char* new_title;  // the new window's
};

void PrintTo(const NewWindowCase& c, std::ostream* out) { *out << c.name; }

const NewWindowCase new_window_cases[] = {
    {"ctrl_shift_n_moves_the_tab", true, "ctrl+shift+n", "a.txt", "b.txt"},
    {"ctrl_n_opens_an_untitled_window", false, "ctrl+n", "a.txt", "Untitled"},
    // With no other window to go to, the tab goes to a new one.
    {"ctrl_shift_m_alone_makes_a_window", true, "ctrl+shift+m", "a.txt", "b.txt"},
};

class NewWindow : public testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindow, OpensBesideTheFirst) {
  const NewWindowCase& c = GetParam();
  Woxel woxel;
  const auto a = woxel.files().write("a.txt", "aaa\n");
  const auto b = woxel.files().write("b.txt", "bbb\n");
  ASSERT_TRUE(woxel.start({a.string()}, window_title("a.txt")));
  if (c.second_tab) {
    ASSERT_TRUE(hand_off(woxel.session(), {b.string()}));
    ASSERT_TRUE(woxel.wait_for_title(window_title("b.txt")));
    ASSERT_TRUE(focus(woxel.session(), woxel.window()));
  }
  ASSERT_TRUE(woxel.key({c.key}));
  const auto windows =
      wait_for_windows(woxel.session(), {window_title(c.old_title), window_title(c.new_title)});
  ASSERT_TRUE(windows.has_value()) << listed(woxel_windows(woxel.session()));
  EXPECT_EQ(titled(*windows, window_title(c.old_title)), woxel.window());
  EXPECT_EQ(woxel.errors(), "");
}

std::string new_window_name(const testing::TestParamInfo<NewWindowCase>& tested) {
  return tested.param.name;
}

INSTANTIATE_TEST_SUITE_P(TabsAndWindows, NewWindow, testing::ValuesIn(new_window_cases),
                         new_window_name);

// Moves `window` so that its frame's left edge is at the screen's `x` and its top at 0, and
// waits until it is there. Windows keep their size: a test that resized them would test the
// resize as well.
testing::AssertionResult place(const XSession& session, WindowId window, int x) {
  session.run({"xdotool", "windowmove", std::to_string(window), std::to_string(x), "0"});
  const auto placed = [&] {
    const auto geometry = session.window_geometry(window);
    return geometry && geometry->x >= x && geometry->x < x + 20 && geometry->y < 40;
  };
  if (!poll_until(placed, deadline_in(10s))) {
    return testing::AssertionFailure() << "window " << window << " did not move to " << x;
  }
  return testing::AssertionSuccess();
}

// The tab row of a window, without the "+" button at its right end.
PixelRect tab_row(const WindowGeometry& window) {
  return in_window(window, 0, 27, window.width - 40, 18);
}

// Presses on `from`, moves as a hand would, a little at first and then in even steps to `to`,
// and releases there.
testing::AssertionResult drag(const XSession& session, std::pair<int, int> from,
                              std::pair<int, int> to) {
  std::vector<std::string> argv{"xdotool",
                                "mousemove",
                                std::to_string(from.first),
                                std::to_string(from.second),
                                "sleep",
                                "0.1",
                                "mousedown",
                                "1"};
  const auto move = [&](int x, int y) {
    argv.insert(argv.end(), {"sleep", "0.04", "mousemove", std::to_string(x), std::to_string(y)});
  };
  for (int nudge = 4; nudge <= 16; nudge += 4) {
    move(from.first + nudge, from.second);
  }
  constexpr int step_count = 12;
  for (int step = 1; step <= step_count; ++step) {
    move(from.first + 16 + (to.first - from.first - 16) * step / step_count,
         from.second + (to.second - from.second) * step / step_count);
  }
  argv.insert(argv.end(), {"sleep", "0.2", "mouseup", "1"});
  const auto result = session.run(argv);
  if (!result || result->status != 0) {
    return testing::AssertionFailure() << "xdotool failed to drag";
  }
  return testing::AssertionSuccess();
}

// Where a tab dragged out of window A is released.
enum class Drop { OverOtherWindow, OverDesktop };

struct DragCase {
  const char* name;
  Drop drop;
};

void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

const DragCase drag_cases[] = {
    {"over_the_other_window", Drop::OverOtherWindow},
    {"over_the_desktop", Drop::OverDesktop},
};

class TabDrag : public testing::TestWithParam<DragCase> {};

TEST_P(TabDrag, MovesTheTabWhereItIsReleased) {
  Woxel woxel;
  TwoWindows two;
  ASSERT_TRUE(open_two_windows(woxel, two));
  ASSERT_TRUE(place(woxel.session(), two.window_a, 0));
  ASSERT_TRUE(place(woxel.session(), two.window_b, 660));
  const auto window_a = woxel.session().window_geometry(two.window_a);
  const auto window_b = woxel.session().window_geometry(two.window_b);
  ASSERT_TRUE(window_a && window_b);
  const auto alone = woxel.capture_until(
      [&](const Image& image) { return active_tab(image, tab_row(*window_a)).has_value(); });
  ASSERT_TRUE(alone.has_value()) << "no active tab found in window A";
  const int first_tab = active_tab(*alone, tab_row(*window_a))->first;

  const auto c = woxel.files().write("c.txt", "ccc\n");
  ASSERT_TRUE(hand_off(woxel.session(), {c.string()}));
  ASSERT_TRUE(title_becomes(woxel.session(), two.window_a, window_title("c.txt")));
  // The new tab stands after a.txt's and is the active one.
  std::optional<std::pair<int, int>> tab;
  ASSERT_TRUE(woxel.capture_until([&](const Image& image) {
    tab = active_tab(image, tab_row(*window_a));
    return tab && tab->first > first_tab + 20;
  })) << "c.txt's tab never showed as active after a.txt's";
  // B covers the right part of A and reaches past the screen's edge; below both lies a strip
  // of bare desktop.
  const int a_right = window_a->x + window_a->width;
  const std::pair<int, int> target =
      GetParam().drop == Drop::OverOtherWindow
          ? std::pair{(a_right + alone->width) / 2, window_b->y + window_b->height / 2}
          : std::pair{window_a->x + window_a->width / 2,
                      (window_a->y + window_a->height + alone->height) / 2 + 4};
  ASSERT_TRUE(drag(woxel.session(), *tab, target));

  std::vector<std::string> titles{window_title("a.txt"), window_title("c.txt")};
  if (GetParam().drop == Drop::OverDesktop) {
    titles.push_back(window_title("b.txt"));
  }
  const auto windows = wait_for_windows(woxel.session(), titles);
  woxel.screenshot(std::string("tab-dropped-") + GetParam().name);
  ASSERT_TRUE(windows.has_value()) << listed(woxel_windows(woxel.session()));
  EXPECT_EQ(titled(*windows, window_title("a.txt")), two.window_a);
  const auto holder = titled(*windows, window_title("c.txt"));
  if (GetParam().drop == Drop::OverOtherWindow) {
    EXPECT_EQ(holder, two.window_b);
  } else {
    EXPECT_NE(holder, two.window_a);
    EXPECT_NE(holder, two.window_b);
  }
  EXPECT_EQ(woxel.errors(), "");
}

std::string drag_name(const testing::TestParamInfo<DragCase>& tested) { return tested.param.name; }

INSTANTIATE_TEST_SUITE_P(TabsAndWindows, TabDrag, testing::ValuesIn(drag_cases), drag_name);

// The Settings menu sits under the fourth button of the top bar; its "Light" choice is the
// second line of the menu. Points in the window's client area, as the bar lays them out.
constexpr std::pair<int, int> settings_button{95, 10};
constexpr std::pair<int, int> light_choice{103, 54};
// Just inside the first character cell of the text.
constexpr std::pair<int, int> text_start{8, 59};

// The text sheet's colour, read well inside the editor.
Rgb sheet_colour(const Image& image, const WindowGeometry& window) {
  return image.pixel(window.x + window.width / 2, window.y + window.height * 2 / 3);
}

// Moves the pointer to a point of the client area, lets a frame see it there, and clicks, as a
// hand does: a press counts on a widget the pointer already hovers.
testing::AssertionResult point_and_click(Woxel& woxel, std::pair<int, int> point) {
  const auto window = woxel.geometry();
  if (!window) {
    return testing::AssertionFailure() << "no window geometry";
  }
  const auto result =
      woxel.session().run({"xdotool", "mousemove", std::to_string(window->x + point.first),
                           std::to_string(window->y + point.second), "sleep", "0.1", "click", "1"});
  if (!result || result->status != 0) {
    return testing::AssertionFailure() << "xdotool failed to click";
  }
  return testing::AssertionSuccess();
}

bool light(Rgb colour) { return colour.r > 200 && colour.g > 200 && colour.b > 180; }

// Fails while the editor takes the keyboard focus whenever no widget holds it, pop-ups open or
// not: taking it focuses the editor's window, which closes the Settings menu before "Light" can
// be picked.
TEST(Theme, TheSettingsMenuSwitchesTheWindowToTheLightTheme) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "int main() {\n  return 0;\n}\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  const auto window = woxel.geometry();
  ASSERT_TRUE(window.has_value());
  const auto before = woxel.session().capture();
  ASSERT_TRUE(before.has_value());
  ASSERT_FALSE(light(sheet_colour(*before, *window)));

  ASSERT_TRUE(point_and_click(woxel, settings_button));
  // The menu covers the start of the tab row and of the text below the button.
  const PixelRect menu = in_window(*window, 110, 40, 100, 60);
  const auto opened = woxel.capture_until(
      [&](const Image& image) { return changed_pixels(*before, image, menu) > 3000; });
  ASSERT_TRUE(opened.has_value()) << "no Settings menu";
  woxel.screenshot("settings-menu");

  ASSERT_TRUE(point_and_click(woxel, light_choice));
  const auto lit =
      woxel.capture_until([&](const Image& image) { return light(sheet_colour(image, *window)); });
  if (!lit) {
    woxel.screenshot("light-theme");
    const auto now = woxel.session().capture();
    const Rgb sheet = now ? sheet_colour(*now, *window) : Rgb{};
    FAIL() << "the text sheet stayed " << int{sheet.r} << "," << int{sheet.g} << "," << int{sheet.b}
           << " after Light was picked";
  }
  // Editing goes on in the new look: a click at the start of the text closes the menu.
  ASSERT_TRUE(point_and_click(woxel, text_start));
  ASSERT_TRUE(woxel.type("// "));
  EXPECT_TRUE(woxel.save(file, "// int main() {\n  return 0;\n}\n"));
  woxel.screenshot("light-theme");
  EXPECT_EQ(woxel.errors(), "");
}

}  // namespace
}  // namespace woxel_e2e
