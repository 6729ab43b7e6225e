#include "fileward/plain_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "fileward/document.h"
#include "test_support/temp_dir.h"

namespace {

using fileward::PlainText;
using fileward::Selection;
using fileward::TextChange;

TEST(PlainText, ParseTakesValidBytesUnchanged) {
  const std::string bytes = "\xEF\xBB\xBFline\r\nnext\n";
  const auto parsed = PlainText::parse(bytes);
  ASSERT_TRUE(std::holds_alternative<PlainText>(parsed));
  EXPECT_EQ(std::get<PlainText>(parsed).text.to_string(), bytes);
  EXPECT_FALSE(std::get<PlainText>(parsed).selection.has_value());
  EXPECT_EQ(std::get<PlainText>(parsed).serialise(), bytes);
}

TEST(PlainText, ParseRefusesInvalidBytes) {
  const auto parsed = PlainText::parse("ok\n\xC3(");
  ASSERT_TRUE(std::holds_alternative<fileward::Utf8Error>(parsed));
  // Counts the bytes before the fault: "ok\n" is 3, and \xC3 opens a two-byte character that "("
  // cannot continue.
  EXPECT_EQ(std::get<fileward::Utf8Error>(parsed).valid_up_to, 3u);
}

// A file's text as loaded, taken, agrees with parsing its bytes: the same text, sharing the
// loaded blocks, or the same error.
TEST(PlainText, LoadedAndTakenAgreesWithParseAndKeepsTheBlocks) {
  const test_support::TempDir dir;
  for (const std::string bytes : {"", "\xEF\xBB\xBFline\r\nnext\n", "ok\n\xC3(", "\xFF"}) {
    SCOPED_TRACE(bytes);
    const std::string given = bytes + std::string(64, 'x');
    const auto parsed = PlainText::parse(given);
    const auto loaded = fileward::read_file_text(dir.write("given.txt", given));
    if (const auto* text = std::get_if<textbuf::Text>(&loaded)) {
      ASSERT_TRUE(std::holds_alternative<PlainText>(parsed));
      const auto taken = PlainText::take(*text);
      ASSERT_TRUE(std::holds_alternative<PlainText>(taken));
      EXPECT_EQ(std::get<PlainText>(taken).text, std::get<PlainText>(parsed).text);
      EXPECT_TRUE(std::get<PlainText>(taken).text.same_root(*text));
      EXPECT_FALSE(std::get<PlainText>(taken).selection.has_value());
    } else {
      ASSERT_TRUE(std::holds_alternative<textbuf::InvalidUtf8>(loaded));
      ASSERT_TRUE(std::holds_alternative<fileward::Utf8Error>(parsed));
      EXPECT_EQ(PlainText::not_utf8(std::get<textbuf::InvalidUtf8>(loaded)),
                std::get<fileward::Utf8Error>(parsed));
    }
  }
}

TEST(PlainText, SerialiseLeavesTheSelectionOut) {
  const PlainText value{Selection{2, 1}, "abc"};
  EXPECT_EQ(value.serialise(), "abc");
}

TEST(PlainText, MergeHasNoSelection) {
  using textbuf::Text;
  const auto merged =
      PlainText::merge(Text("a\nb\nc\nd\n"), Text("A\nb\nc\nd\n"), Text("a\nb\nc\nD\n"), "x.txt");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->text.to_string(), "A\nb\nc\nD\n");
  EXPECT_FALSE(merged->selection.has_value());
  EXPECT_FALSE(PlainText::merge(Text("a\n"), Text("b\n"), Text("c\n"), "x.txt").has_value());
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
    EXPECT_EQ(change->older.to_string(), c.removed) << c.what;
    EXPECT_EQ(change->newer.to_string(), c.inserted) << c.what;

    PlainText value = newer;
    PlainText::step_back(value, *change);
    EXPECT_EQ(value, older) << c.what;
    PlainText::step_forward(value, *change);
    EXPECT_EQ(value, newer) << c.what;
  }
}

// The text alone decides whether there is a change, so moving the selection makes no undo step by
// itself.
TEST(PlainText, NoDiffWhenOnlyTheSelectionMoved) {
  const PlainText older{Selection{0, 0}, "same"};
  const PlainText newer{Selection{3, 1}, "same"};
  EXPECT_FALSE(PlainText::diff(older, newer).has_value());
  EXPECT_FALSE(PlainText::diff(PlainText{}, PlainText{}).has_value());
}

TEST(PlainText, DiffKeepsBothSelections) {
  // One side has no selection at all, which the change must keep apart from a selection at 0.
  const PlainText older{std::nullopt, "ab"};
  const PlainText newer{Selection{1, 1}, "a"};
  const auto change = PlainText::diff(older, newer);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->older_selection, std::nullopt);
  EXPECT_EQ(change->newer_selection, (Selection{1, 1}));
}

}  // namespace
