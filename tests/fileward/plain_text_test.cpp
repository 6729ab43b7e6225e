/*
 * Exercises PlainText, a text with an optional selection, from reading bytes to undoing a change.
 * Two ways of reading must accept and refuse the same input, merging and serialising must carry no
 * selection, and a diff must be one byte range that leads from either text to the other. The diff
 * cases are applied backwards and then forwards on one value, which ties the recorded change to
 * the functions that replay it.
 */
#include "fileward/plain_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

using fileward::PlainText;
using fileward::Selection;
using fileward::TextChange;

TEST(PlainText, ParseTakesValidBytesUnchanged) {
  // A byte order mark and a CRLF line end must both survive, as neither is stripped or converted.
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
  // Counts the bytes before the fault: "ok\n" is 3, and \xC3 opens a two-byte character that "("
  // cannot continue.
  EXPECT_EQ(std::get<fileward::Utf8Error>(parsed).valid_up_to, 3u);
}

TEST(PlainText, TakeAgreesWithParseAndKeepsTheBuffer) {
  for (const std::string bytes : {"", "\xEF\xBB\xBFline\r\nnext\n", "ok\n\xC3(", "\xFF"}) {
    SCOPED_TRACE(bytes);
    std::string given = bytes + std::string(64, 'x');  // long enough to live on the heap
    // Noted before the move, so that the address can show below that `take` adopted the buffer
    // instead of copying it. A short string kept inside its object would change address when
    // moved.
    const char* buffer = given.data();
    const auto parsed = PlainText::parse(given);
    const auto taken = PlainText::take(std::move(given));
    // Equal indices mean that both gave a text or both an error, which makes the std::get calls on
    // `parsed` below valid.
    ASSERT_EQ(parsed.index(), taken.index());
    if (const auto* text = std::get_if<PlainText>(&taken)) {
      EXPECT_EQ(text->text, std::get<PlainText>(parsed).text);
      EXPECT_EQ(text->text.data(), buffer);
      EXPECT_FALSE(text->selection.has_value());
    } else {
      EXPECT_EQ(std::get<fileward::Utf8Error>(taken), std::get<fileward::Utf8Error>(parsed));
    }
  }
}

TEST(PlainText, SerialiseLeavesTheSelectionOut) {
  const PlainText value{Selection{2, 1}, "abc"};
  EXPECT_EQ(value.serialise(), "abc");
}

TEST(PlainText, MergeHasNoSelection) {
  // Two unchanged lines lie between the edits, so both apply; in the second merge both sides
  // change the only line.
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
  // Neither length is a multiple of 32, so a comparison in blocks of that size or a larger power
  // of two has to finish inside a block.
  const std::string left(10000, 'a');
  const std::string right(9000, 'b');
  // The common start is matched first, which puts the growth of "aaa" at 3 and not at 0. Offsets
  // and pieces are bytes: the two accented letters share their first byte, so the range starts at
  // 1, inside a character.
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
    // The two selections differ, so the round trip below also checks that each step restores the
    // right one.
    const PlainText older{Selection{0, 0}, c.older};
    const PlainText newer{Selection{1, 0}, c.newer};
    const auto change = PlainText::diff(older, newer);
    ASSERT_TRUE(change.has_value()) << c.what;
    EXPECT_EQ(change->start, c.start) << c.what;
    EXPECT_EQ(change->older, c.removed) << c.what;
    EXPECT_EQ(change->newer, c.inserted) << c.what;

    PlainText value = newer;
    // The change is applied to the state it leads to; stepping forward afterwards needs the older
    // state this leaves.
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
