// What the real program keeps in the user's folders: the options file, the caret of the file
// closed last, and the syntax definitions it colours text by.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/image.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

// Points of the client area, read off a screenshot of the dark theme: the Settings menu's
// button in the top bar (the fourth icon) and its entry "Tab width 2".
constexpr int settings_x = 95;
constexpr int settings_y = 10;
constexpr int tab_width2_x = 143;
constexpr int tab_width2_y = 110;

TEST(Files, AltZAndTheSettingsMenuWriteTheOptionsFile) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "text\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  EXPECT_FALSE(std::filesystem::exists(woxel.options_file()));
  ASSERT_TRUE(woxel.key({"alt+z"}));
  EXPECT_TRUE(woxel.wait_for_file(woxel.options_file(), "wrap false\ntab-width 4\n"));
  ASSERT_TRUE(woxel.click(settings_x, settings_y));
  woxel.screenshot("settings-menu");
  ASSERT_TRUE(woxel.click(tab_width2_x, tab_width2_y));
  EXPECT_TRUE(woxel.wait_for_file(woxel.options_file(), "wrap false\ntab-width 2\n"));
  // The open view indents by the new width at once.
  ASSERT_TRUE(woxel.click(first_cell_x, first_line_y));
  ASSERT_TRUE(woxel.key({"Tab"}));
  ASSERT_TRUE(woxel.type("X"));
  EXPECT_TRUE(woxel.save(file, "  Xtext\n"));
  EXPECT_EQ(woxel.errors(), "");
}

// Closing the window remembers where the caret was; the next start on the same file puts it
// back there.
TEST(Files, AReopenedFileGetsItsCaretBack) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "line one\nline two\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  ASSERT_TRUE(woxel.key({"Down", "End"}));
  EXPECT_EQ(woxel.close(), 0) << woxel.errors();
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  ASSERT_TRUE(woxel.type("X"));
  EXPECT_TRUE(woxel.save(file, "line one\nline twoX\n"));
  EXPECT_EQ(woxel.errors(), "");
}

std::size_t keyword_pixels(const test_support::Image& image,
                           const test_support::WindowGeometry& where) {
  return test_support::count_pixels(image, {where.x, where.y, where.width, where.height},
                                    test_support::Rgb{200, 140, 220});
}

// A definition in the user's syntax folder colours the keywords of files with its extension,
// and only of those.
TEST(Files, ASyntaxDefinitionColoursKeywords) {
  const struct {
    const char* name;
    bool coloured;
  } files[] = {{"prog.zz", true}, {"prog.txt", false}};
  for (const auto& tested : files) {
    SCOPED_TRACE(tested.name);
    Woxel woxel;
    const auto definitions = woxel.config() / "oxel" / "syntax";
    std::filesystem::create_directories(definitions);
    std::ofstream(definitions / "mine.oxel") << "extensions zz\nkeywords fn\n";
    const auto file = woxel.files().write(tested.name, "fn main fn\nfn\n");
    ASSERT_TRUE(woxel.start({file.string()}, window_title(tested.name)));
    const auto where = woxel.geometry();
    ASSERT_TRUE(where.has_value());
    if (tested.coloured) {
      EXPECT_TRUE(woxel.capture_until(
          [&](const test_support::Image& image) { return keyword_pixels(image, *where) > 0; }));
      woxel.screenshot("syntax-colours");
    } else {
      woxel.wait_until_still();
      const auto image = woxel.session().capture();
      ASSERT_TRUE(image.has_value());
      EXPECT_EQ(keyword_pixels(*image, *where), 0U);
    }
    EXPECT_EQ(woxel.errors(), "");
  }
}

}  // namespace
}  // namespace woxel_e2e
