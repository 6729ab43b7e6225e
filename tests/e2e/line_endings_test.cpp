// Files with carriage return and line feed pairs edited through the real program: the caret
// treats each pair as the line's end, and the file is saved byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

TEST(LineEndings, CarriageReturnLineFeedFilesEditCleanly) {
  Woxel woxel;
  const auto file = woxel.files().write("dos.txt", "one\r\ntwo\r\n  three\r\nfour");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("dos.txt")));
  // End stops before the carriage return; so does Down into a shorter line.
  ASSERT_TRUE(woxel.key({"End"}));
  ASSERT_TRUE(woxel.type("A"));
  ASSERT_TRUE(woxel.key({"Down"}));
  ASSERT_TRUE(woxel.type("B"));
  // Enter on such a line adds another pair, with the indentation.
  ASSERT_TRUE(woxel.key({"Down", "End", "Return"}));
  ASSERT_TRUE(woxel.type("C"));
  // Backspace at a line start and Delete at a line end take the whole pair.
  ASSERT_TRUE(woxel.key({"Down", "Home", "BackSpace"}));
  ASSERT_TRUE(woxel.key({"ctrl+Home", "End", "Delete"}));
  // A click far past the end of the first line types before its carriage return.
  const auto geometry = woxel.geometry();
  ASSERT_TRUE(geometry.has_value());
  ASSERT_TRUE(woxel.click(geometry->width / 2, first_line_y));
  ASSERT_TRUE(woxel.type("D"));
  EXPECT_TRUE(woxel.save(file, "oneAtwoBD\r\n  three\r\n  Cfour"));
  EXPECT_EQ(woxel.errors(), "");
}

}  // namespace
}  // namespace woxel_e2e
