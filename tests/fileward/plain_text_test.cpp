#include "fileward/plain_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

using fileward::PlainText;
using fileward::Selection;
using fileward::TextChange;

TEST(Utf8, ValidPrefix) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t valid;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"two-byte", "h\xC3\xA9", 3},
      {"three-byte", "\xE2\x82\xAC", 3},
      {"four-byte", "\xF0\x9F\x98\x80", 4},
      {"byte-order mark is text", "\xEF\xBB\xBFx", 4},
      {"overlong two-byte", "\xC0\x80", 0},
      {"overlong three-byte", "\xE0\x80\x80", 0},
      {"overlong four-byte", "\xF0\x80\x80\x80", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte never used", "\xF5\x80\x80\x80", 0},
      {"lone continuation", "ab\x80", 2},
      {"cut short at the end", "ab\xE2\x82", 2},
      {"cut short by ASCII", "ab\xE2x", 2},
      {"long ASCII run before the fault", "0123456789abcdef0123\xFF", 20},
      {"fault inside the first eight bytes", "abc\xFFxyzxyzxyz", 3},
      {"last scalar value", "\xF4\x8F\xBF\xBF", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileward::valid_utf8_prefix(c.bytes), c.valid) << c.what;
  }
}

TEST(Utf8, LossyReplacesEachBrokenPartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"notes.txt", "notes.txt"},
      {"a\xFF\x62", "a\uFFFDb"},
      {"\xE2\x82", "\uFFFD"},
      {"\xE2\x82x", "\uFFFDx"},
      {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC3\xA9\xFF\xC3\xA9", "\u00E9\uFFFD\u00E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileward::lossy_utf8(c.bytes), c.text) << c.bytes;
  }
}

TEST(PlainText, ParseTakesValidBytesUnchanged) {
  const std::string bytes = "\xEF\xBB\xBFline\r\nnext\n";
  const auto parsed = PlainText::parse(bytes);
  ASSERT_TRUE(std::holds_alternative<PlainText>(parsed));
  EXPECT_EQ(std::get<PlainText>(parsed).text, bytes);
  EXPECT_FALSE(std::get<PlainText>(parsed).selection.has_value());
  EXPECT_EQ(std::get<PlainText>(parsed).serialise(), bytes);
}

TEST(PlainText, ParseRefusesInvalidBytes) {
  const auto parsed = PlainText::parse("ok\n\xC3(");
  ASSERT_TRUE(std::holds_alternative<fileward::Utf8Error>(parsed));
  EXPECT_EQ(std::get<fileward::Utf8Error>(parsed).valid_up_to, 3u);
}

TEST(PlainText, SerialiseLeavesTheSelectionOut) {
  const PlainText value{Selection{2, 1}, "abc"};
  EXPECT_EQ(value.serialise(), "abc");
}

TEST(PlainText, MergeHasNoSelection) {
  const auto merged = PlainText::merge("a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nD\n", "x.txt");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->text, "A\nb\nc\nD\n");
  EXPECT_FALSE(merged->selection.has_value());
  EXPECT_FALSE(PlainText::merge("a\n", "b\n", "c\n", "x.txt").has_value());
}

TEST(PlainText, DiffIsTheRangeBetweenCommonEnds) {
  struct Case {
    const char* what;
    std::string older;
    std::string newer;
    std::size_t start;
    std::string removed;
    std::string inserted;
  };
  const std::string left(10000, 'a');
  const std::string right(9000, 'b');
  const Case cases[] = {
      {"insertion", "abc", "abXc", 2, "", "X"},
      {"deletion", "abc", "ac", 1, "b", ""},
      {"growing a run stays at its end", "aaa", "aaaa", 3, "", "a"},
      {"from empty", "", "x", 0, "", "x"},
      {"to empty", "xy", "", 0, "xy", ""},
      {"everything replaced", "abc", "xyz", 0, "abc", "xyz"},
      {"multi-byte against ASCII", "h\u00E9llo", "hallo", 1, "\xC3\xA9", "a"},
      {"within one character", "\u00E9", "\u00E8", 1, "\xA9", "\xA8"},
      {"beyond whole blocks", left + "X" + right, left + right, 10000, "X", ""},
      {"change near the end of a long text", left + "Q", left + "R", 10000, "Q", "R"},
  };
  for (const Case& c : cases) {
    const PlainText older{Selection{0, 0}, c.older};
    const PlainText newer{Selection{1, 0}, c.newer};
    const auto change = PlainText::diff(older, newer);
    ASSERT_TRUE(change.has_value()) << c.what;
    EXPECT_EQ(change->start, c.start) << c.what;
    EXPECT_EQ(change->older, c.removed) << c.what;
    EXPECT_EQ(change->newer, c.inserted) << c.what;

    PlainText value = newer;
    PlainText::step_back(value, *change);
    EXPECT_EQ(value, older) << c.what;
    PlainText::step_forward(value, *change);
    EXPECT_EQ(value, newer) << c.what;
  }
}

TEST(PlainText, NoDiffWhenOnlyTheSelectionMoved) {
  const PlainText older{Selection{0, 0}, "same"};
  const PlainText newer{Selection{3, 1}, "same"};
  EXPECT_FALSE(PlainText::diff(older, newer).has_value());
  EXPECT_FALSE(PlainText::diff(PlainText{}, PlainText{}).has_value());
}

TEST(PlainText, DiffKeepsBothSelections) {
  const PlainText older{std::nullopt, "ab"};
  const PlainText newer{Selection{1, 1}, "a"};
  const auto change = PlainText::diff(older, newer);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->older_selection, std::nullopt);
  EXPECT_EQ(change->newer_selection, (Selection{1, 1}));
}

}  // namespace
