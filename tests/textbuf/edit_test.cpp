#include "textbuf/edit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using textbuf::ByteEdit;
using textbuf::CharEdit;
using textbuf::Text;

// Conversions agree between the rope and the plain string, and a round trip gives the edit
// back, with multi-byte characters on both sides of every boundary.
TEST(Edit, CharAndByteEditsConvertBothWaysOverRopeAndString) {
  const std::string text = "aé€😀\nb";  // characters of 1, 2, 3 and 4 bytes
  const Text rope(text, {7, 5});
  struct Case {
    CharEdit chars;
    ByteEdit bytes;
  } cases[] = {
      {{0, 0, "x"}, {0, 0, "x"}},  {{1, 1, ""}, {1, 2, ""}},
      {{2, 2, "y"}, {3, 7, "y"}},  {{4, 2, "z"}, {10, 2, "z"}},
      {{6, 0, "!"}, {12, 0, "!"}}, {{9, 3, "past"}, {12, 0, "past"}},  // clamped to the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textbuf::to_bytes(rope, c.chars), c.bytes) << c.chars.start;
    EXPECT_EQ(textbuf::to_bytes(std::string_view(text), c.chars), c.bytes) << c.chars.start;
    const CharEdit back = textbuf::to_chars(rope, c.bytes);
    EXPECT_EQ(back, textbuf::to_chars(std::string_view(text), c.bytes));
    EXPECT_EQ(textbuf::to_bytes(rope, back), c.bytes);
  }
}

// Several edits placed in the text before any of them apply as one caret list does.
TEST(Edit, SortedEditsApplyAtTheirPlacesInTheTextBefore) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (std::size_t i = rng() % 40; i > 0; --i) {
      text += static_cast<char>('a' + rng() % 5);
    }
    std::vector<ByteEdit> edits;
    std::size_t at = 0;
    while (at <= text.size() && rng() % 4 != 0) {
      at += rng() % 6;
      if (at > text.size()) {
        break;
      }
      const std::size_t removed = std::min<std::size_t>(rng() % 3, text.size() - at);
      edits.push_back({at, removed, std::string(rng() % 3, 'X')});
      at += removed;
    }
    std::string expected;
    std::size_t from = 0;
    for (const ByteEdit& edit : edits) {
      expected += text.substr(from, edit.byte - from) + edit.inserted;
      from = edit.byte + edit.removed;
    }
    expected += text.substr(from);
    Text rope(text, {7, 5});
    textbuf::apply(rope, edits);
    std::string plain = text;
    textbuf::apply(plain, edits);
    ASSERT_EQ(rope.to_string(), expected) << "round " << round;
    ASSERT_EQ(plain, expected) << "round " << round;
  }
}

}  // namespace
