// Typing on other keyboard layouts with the real program: letters beyond ASCII, dead keys,
// characters xdotool types on a spare key code, layouts switched while the program runs, and
// shortcuts that follow the letters a layout puts on its keys. Every step ends in a save, and
// the file's bytes are compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

// Sets the keyboard layout of the test's own display (each test has a server of its own).
testing::AssertionResult use_layout(Woxel& woxel, const std::string& layout) {
  const auto result = woxel.session().run({"setxkbmap", layout});
  if (!result || result->status != 0) {
    return testing::AssertionFailure() << "setxkbmap " << layout << " failed";
  }
  return testing::AssertionSuccess();
}

// One thing done at the keyboard: text typed with xdotool, or keys pressed by their names.
struct Action {
  enum Kind { Type, Keys } kind;
  std::string what;
};

testing::AssertionResult act(const Woxel& woxel, const Action& action) {
  return action.kind == Action::Type ? woxel.type(action.what) : woxel.key({action.what});
}

// Each layout's own letters, a dead key or two where the layout has them, and letters after
// them that must not be lost. The first layout is set before the program starts, the others
// while it runs; on the Greek and Russian layouts xdotool has no "s" for Ctrl+S and types it on
// a spare key code.
TEST(KeyboardLayouts, EachLayoutTypesItsOwnLettersAndSaves) {
  const struct Step {
    const char* layout;
    std::vector<Action> actions;
    const char* typed;
  } steps[] = {
      {"fr",
       {{Action::Type, "\u00E9a\u00E0\u00E7\u00F9"},
        {Action::Keys, "dead_circumflex"},
        {Action::Keys, "e"},
        {Action::Keys, "dead_diaeresis"},
        {Action::Keys, "i"},
        {Action::Type, "a"}},
       "\u00E9a\u00E0\u00E7\u00F9\u00EA\u00EFa"},
      {"de",
       {{Action::Type, "\u00E4\u00F6\u00FC\u00DFzy"},
        {Action::Keys, "dead_acute"},
        {Action::Keys, "e"},
        {Action::Type, "\u00C4b"}},
       "\u00E4\u00F6\u00FC\u00DFzy\u00E9\u00C4b"},
      {"gr",
       {{Action::Type, "\u03C3\u03B1 \u03BA\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 s"}},
       "\u03C3\u03B1 \u03BA\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 s"},
      {"ru",
       {{Action::Type, "\u043F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440 b"}},
       "\u043F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440 b"},
  };
  Woxel woxel;
  const auto file = woxel.files().write("layouts.txt", "");
  ASSERT_TRUE(use_layout(woxel, steps[0].layout));
  ASSERT_TRUE(woxel.start({file.string()}, window_title("layouts.txt")));
  std::string expected;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.layout);
    ASSERT_TRUE(use_layout(woxel, step.layout));
    for (const Action& action : step.actions) {
      ASSERT_TRUE(act(woxel, action));
    }
    expected += step.typed;
    ASSERT_TRUE(woxel.save(file, expected));
  }
  EXPECT_EQ(woxel.errors(), "");
}

// On the US layout xdotool types every character it finds on no key by giving a spare key code
// that character for the moment of the press; each must arrive once and in its place.
TEST(KeyboardLayouts, CharactersOnASpareKeyArriveOnceInOrder) {
  Woxel woxel;
  const auto file = woxel.files().write("spare.txt", "");
  ASSERT_TRUE(use_layout(woxel, "us"));
  ASSERT_TRUE(woxel.start({file.string()}, window_title("spare.txt")));
  const std::string burst = "a\u00E9\u03C3\u0441b\u6F22\u5B57\u00FC\u00C9c";
  std::string expected;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(woxel.type(burst));
    expected += burst;
  }
  // A Cyrillic letter named by its keysym, as a person's key binding would send it.
  ASSERT_TRUE(woxel.key({"Cyrillic_es"}));
  expected += "\u0441";
  ASSERT_TRUE(woxel.save(file, expected));
  EXPECT_EQ(woxel.errors(), "");
}

// French AZERTY moves A, Q, W and Z: a shortcut follows the letter the layout puts on the key,
// so Ctrl+Z undoes and Ctrl+W closes the tab, not the other way round.
TEST(KeyboardLayouts, ShortcutsFollowTheLettersOfAzerty) {
  Woxel woxel;
  const auto file = woxel.files().write("azerty.txt", "abc");
  ASSERT_TRUE(use_layout(woxel, "fr"));
  ASSERT_TRUE(woxel.start({file.string()}, window_title("azerty.txt")));
  ASSERT_TRUE(woxel.type("xy"));
  ASSERT_TRUE(woxel.save(file, "xyabc"));
  ASSERT_TRUE(woxel.key({"ctrl+a"}));
  ASSERT_TRUE(woxel.type("z"));
  ASSERT_TRUE(woxel.save(file, "z"));
  ASSERT_TRUE(woxel.key({"ctrl+z"}));
  ASSERT_TRUE(woxel.save(file, "xyabc"));
  EXPECT_TRUE(woxel.wait_for_title(window_title("azerty.txt")));
  // The only tab closes, and with it the window and the program.
  ASSERT_TRUE(woxel.key({"ctrl+w"}));
  EXPECT_EQ(woxel.program().wait_exit(deadline_in(10s)), 0);
  EXPECT_EQ(test_support::read_file(file), "xyabc");
}

}  // namespace
}  // namespace woxel_e2e
