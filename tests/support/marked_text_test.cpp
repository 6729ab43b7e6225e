/*
 * Checks how parse_marked() takes caret and anchor markers out of a string, with a table of inputs
 * and expected results that a single loop runs through.
 */
#include "test_support/marked_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_support::Markers;
using test_support::parse_marked;

TEST(MarkedText, SplitsTextAndPositionsInCharacters) {
  struct Case {
    const char* marked;
    Markers markers;
    const char* text;
    std::size_t caret;
    std::size_t anchor;
    std::vector<std::size_t> extra;
    bool has_caret;
  };
  // Markers take up no position: in "a^bc|d" the anchor is 1 and the caret 3, counted in "abcd".
  // Without an anchor marker the anchor equals the caret, and without a caret both are 0.
  const Case cases[] = {
      {"ab|c", {}, "abc", 2, 2, {}, true},
      {"|", {}, "", 0, 0, {}, true},
      {"abc", {}, "abc", 0, 0, {}, false},
      // Positions count characters, not bytes.
      {"äö|ü", {}, "äöü", 2, 2, {}, true},
      {"a^bc|d", {}, "abcd", 3, 1, {}, true},
      {"a|bc^d", {}, "abcd", 1, 3, {}, true},
      // A marker turned off is text.
      {"a^b|c", {'|', '\0', '\0'}, "a^bc", 3, 3, {}, true},
      // Another syntax: the anchor as '~' and further carets as '^'.
      {"^ä~b|c^", {'|', '~', '^'}, "äbc", 2, 1, {0, 3}, true},
      {"x^y^", {'|', '~', '^'}, "xy", 0, 0, {1, 2}, false},
  };
  for (const Case& c : cases) {
    const auto got = parse_marked(c.marked, c.markers);
    // The marked string is added to each message because all rows share these lines.
    EXPECT_EQ(got.text, c.text) << c.marked;
    EXPECT_EQ(got.caret, c.caret) << c.marked;
    EXPECT_EQ(got.anchor, c.anchor) << c.marked;
    EXPECT_EQ(got.extra, c.extra) << c.marked;
    EXPECT_EQ(got.has_caret, c.has_caret) << c.marked;
  }
}

}  // namespace
