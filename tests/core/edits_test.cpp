#include "oxel_core/edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "test_support/marked_text.h"
#include "test_support/ropes.h"
#include "textbuf/edit.h"

namespace {

namespace edits = oxel_core::edits;
using base::utf8::count_chars;

using Marked = test_support::MarkedText;

// Splits "ab|c" into the text "abc" and the caret 2 (in characters).
Marked parse_marked(std::string_view marked) {
  Marked out = test_support::parse_marked(marked, {.caret = '|', .anchor = '\0'});
  // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void; a
  // table row without a caret is reported and the test goes on.
  EXPECT_TRUE(out.has_caret) << marked;
  return out;
}

// The inverse of `parse_marked`, so that failures show the caret in place.
std::string marked(const edits::Edited& edited) {
  const std::size_t byte = base::utf8::byte_of_char(edited.text, edited.caret);
  return edited.text.substr(0, byte) + "|" + edited.text.substr(byte);
}

std::u32string decode_all(std::string_view text) {
  std::u32string out;
  // No increment here: `decode` takes `byte` by reference and moves it past the character it read.
  for (std::size_t byte = 0; byte < text.size();) {
    out.push_back(base::utf8::decode(text, byte));
  }
  return out;
}

std::string encode_all(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) {
    base::utf8::append(out, c);
  }
  return out;
}

TEST(CharToByte, CharactersOfEveryLength) {
  const std::string text = "a\u00e9\u20ac\U0001F600";
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1},  {2, 3},
                                                       {3, 6}, {4, 10}, {99, 10}};
  for (const auto& [index, byte] : cases) {
    EXPECT_EQ(base::utf8::byte_of_char(text, index), byte) << index;
  }
}

TEST(Insert, Table) {
  struct Case {
    const char* before;
    const char* s;
    const char* after;
  };
  const Case cases[] = {
      {"ab|c", "\u00e9\U0001F600", "ab\u00e9\U0001F600|c"},
      {"|", "x", "x|"},
      {"a|b", "", "a|b"},
      {"a\n|b", "\n", "a\n\n|b"},
      {"\u20ac|\u20ac", "x\ny", "\u20acx\ny|\u20ac"},
  };
  // The caret ends up behind the inserted text: in the first row it goes from 2 to 4, one step per
  // character although six bytes went in.
  for (const Case& c : cases) {
    const Marked in = parse_marked(c.before);
    EXPECT_EQ(marked(edits::insert(in.text, in.caret, c.s)), c.after) << c.before;
  }
}

// The spaces go in at the start of the caret's line, not at the caret, which moves right by the
// width to stay beside the same character: "ab|c" with width 3 takes it from 2 to 5.
TEST(IndentLine, Table) {
  struct Case {
    const char* before;
    std::size_t width;
    const char* after;
  };
  const Case cases[] = {
      {"x\n  |y", 2, "x\n    |y"},
      {"x\n  |y", 0, "x\n  |y"},
      {"ab|c", 3, "   ab|c"},
      // A caret right after a line feed belongs to the following line.
      {"a\n|b", 1, "a\n |b"},
      {"\u00e9\n\U0001F600|x", 1, "\u00e9\n \U0001F600|x"},
      {"|", 2, "  |"},
      {"a\n|", 2, "a\n  |"},
      {"ab|\ncd", 1, " ab|\ncd"},
      {"\tx|", 4, "    \tx|"},
  };
  for (const Case& c : cases) {
    const Marked in = parse_marked(c.before);
    EXPECT_EQ(marked(edits::indent_line(in.text, in.caret, c.width)), c.after) << c.before;
  }
}

// At most `width` leading spaces go. A caret behind them moves left by the number removed; one
// among them goes to the line start.
TEST(DedentLine, Table) {
  struct Case {
    const char* before;
    std::size_t width;
    const char* after;
  };
  const Case cases[] = {
      // Fewer spaces than the width; the caret stood inside them and lands on the line start.
      {"x\n |  y", 4, "x\n|y"},
      // A tab stops the count, so nothing changes.
      {"\t |y", 4, "\t |y"},
      {"    ab|c", 2, "  ab|c"},
      {" |  x", 2, "| x"},
      {"  |  x", 2, "|  x"},
      {"ab|c", 2, "ab|c"},
      {"  x|y", 0, "  x|y"},
      {"a\n  b\n|  c", 4, "a\n  b\n|c"},
      {"  a|\n  b", 1, " a|\n  b"},
      {" \t x|", 4, "\t x|"},
      {"  \u00e9|", 4, "\u00e9|"},
      {"|", 4, "|"},
      {"a\n|", 4, "a\n|"},
  };
  for (const Case& c : cases) {
    const Marked in = parse_marked(c.before);
    EXPECT_EQ(marked(edits::dedent_line(in.text, in.caret, c.width)), c.after) << c.before;
  }
}

TEST(NewlineIndent, Table) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"  a|b", "  a\n  |b"},
      // The whole leading run is copied although the caret stands inside it.
      {"\t| x", "\t\n\t | x"},
      {"|", "\n|"},
      {"ab|", "ab\n|"},
      {"x\n    y|", "x\n    y\n    |"},
      // Blanks before the caret stay where they are.
      {"  |", "  \n  |"},
      {"a\n\t b|c", "a\n\t b\n\t |c"},
      // No extra indentation after any particular character.
      {"a {|}", "a {\n|}"},
      {"  \u00e9|\u00e9", "  \u00e9\n  |\u00e9"},
      // A line ending in a carriage return and line feed gets the same line break.
      {"  a|b\r\nc", "  a\r\n  |b\r\nc"},
      {"ab|\r\n", "ab\r\n|\r\n"},
      {"a\r\n\tb|", "a\r\n\tb\r\n\t|"},
      {"a\r\nb\n\tc|", "a\r\nb\n\tc\n\t|"},
      {"a\rb|\nc", "a\rb\n|\nc"},
  };
  for (const Case& c : cases) {
    const Marked in = parse_marked(c.before);
    EXPECT_EQ(marked(edits::newline_indent(in.text, in.caret)), c.after) << c.before;
  }
}

TEST(LineEnds, Table) {
  struct Case {
    const char* text;
    std::size_t caret;
    std::size_t end;
    std::size_t start;
  };
  const Case cases[] = {
      {"ab\ncd", 0, 2, 0},
      {"ab\ncd", 2, 2, 0},
      {"ab\ncd", 3, 5, 3},
      {"ab\ncd", 4, 5, 3},
      {"ab\ncd", 5, 5, 3},
      {"ab\ncd", 99, 5, 3},
      {"\u00e9\U0001F600\nx", 1, 2, 0},
      {"\u00e9\n\U0001F600x", 3, 4, 2},
      {"", 0, 0, 0},
      {"a\n", 2, 2, 2},
      {"\n\n", 1, 1, 1},
      {"\n\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edits::line_end_char(c.text, c.caret), c.end) << c.text << " @" << c.caret;
    EXPECT_EQ(edits::line_start_char(c.text, c.caret), c.start) << c.text << " @" << c.caret;
  }
}

TEST(LineEdits, CaretPastTheEndCountsAsTheEnd) {
  const std::string text = "a\n  \u00e9";
  EXPECT_EQ(marked(edits::insert(text, 99, "x")), "a\n  \u00e9x|");
  EXPECT_EQ(marked(edits::indent_line(text, 99, 1)), "a\n   \u00e9|");
  EXPECT_EQ(marked(edits::dedent_line(text, 99, 1)), "a\n \u00e9|");
  EXPECT_EQ(marked(edits::newline_indent(text, 99)), "a\n  \u00e9\n  |");
}

TEST(ChangedRange, Table) {
  struct Case {
    const char* old_text;
    const char* new_text;
    std::size_t start;
    std::size_t end;
  };
  const Case cases[] = {
      {"hello world", "hello brave world", 6, 12},
      {"aaa", "aa", 2, 2},
      {"", "xyz", 0, 3},
      {"abc", "", 0, 0},
      {"abc", "abXc", 2, 3},
      {"aXbc", "abc", 1, 1},
      {"ab", "abab", 2, 4},
      {"abab", "ab", 2, 2},
      {"abc", "abc", 3, 3},
      // Characters sharing their first or last byte still differ as wholes.
      {"\u00e9", "\u00ea", 0, 1},
      {"\u00e9", "\u0169", 0, 1},
      {"x\u00e9y", "x\u00eay", 1, 2},
      {"\U0001F600\U0001F600", "\U0001F600", 1, 1},
      {"a\U0001F600b", "a\U0001F600\U0001F600b", 2, 3},
      {"the quick brown fox jumps", "the quick br\u00f8wn fox jumps", 12, 13},
      {"0123456789abcdef0123456789", "0123456789abcdef!0123456789", 16, 17},
  };
  for (const Case& c : cases) {
    const textbuf::CharRange range = edits::changed_range(c.old_text, c.new_text);
    EXPECT_EQ(range.start, c.start) << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(range.end, c.end) << c.old_text << " -> " << c.new_text;
  }
}

// The range computed character by character, as plainly as it can be stated.
textbuf::CharRange naive_changed_range(std::string_view old_text, std::string_view new_text) {
  const std::u32string a = decode_all(old_text);
  const std::u32string b = decode_all(new_text);
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) {
    ++p;
  }
  std::size_t q = 0;
  while (!a.empty() && q < a.size() && q < b.size() && a[a.size() - 1 - q] == b[b.size() - 1 - q]) {
    ++q;
  }
  q = std::min(q, std::min(a.size(), b.size()) - p);
  return {p, b.size() - q};
}

// Texts from a small alphabet of characters of every length, so that prefixes and suffixes
// often repeat and characters often share bytes.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : rng_(seed) {}

  std::u32string chars(std::size_t max_length) {
    static constexpr char32_t alphabet[] = {U'a',      U'b',      U' ',         U'\t',
                                            U'\n',     U'\r',     U'\u00e9',    U'\u00ea',
                                            U'\u0169', U'\u20ac', U'\U0001F600'};
    // `pick` excludes its bound, so the + 1 lets the length reach `max_length`; 0 is possible too.
    std::u32string out(pick(max_length + 1), U'a');
    for (char32_t& c : out) {
      c = alphabet[pick(std::size(alphabet))];
    }
    return out;
  }

  std::size_t pick(std::size_t bound) {
    // `bound` must be at least 1, since 0 - 1 wraps around to the largest value. The standard
    // fixes the numbers of `mt19937` but not how the distribution maps them, so one seed may give
    // other texts with another standard library.
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_);
  }

 private:
  // Each draw advances this state, so adding or reordering draws changes the texts that follow.
  std::mt19937 rng_;
};

// A version of `text` with a few stretches replaced, as an outside change would make.
std::u32string edited(RandomText& random, std::u32string text) {
  const std::size_t edits_made = 1 + random.pick(3);
  for (std::size_t i = 0; i < edits_made; ++i) {
    // The + 1 allows a position at the very end, where nothing can be removed and the replacement
    // is appended.
    const std::size_t at = random.pick(text.size() + 1);
    // Removes up to 5 characters, fewer near the end: with 2 left the bound is 3 and the result 0
    // to 2.
    const std::size_t removed = random.pick(std::min<std::size_t>(text.size() - at, 5) + 1);
    text.replace(at, removed, random.chars(4));
  }
  return text;
}

TEST(ChangedRange, MatchesCharacterOracleOnRandomTexts) {
  RandomText random(20240611);
  for (int round = 0; round < 4000; ++round) {
    const std::u32string old_chars = random.chars(round % 4 == 0 ? 8 : 120);
    const std::u32string new_chars = round % 5 == 0 ? random.chars(120) : edited(random, old_chars);
    const std::string old_text = encode_all(old_chars);
    const std::string new_text = encode_all(new_chars);
    const textbuf::CharRange expected = naive_changed_range(old_text, new_text);
    const textbuf::CharRange range = edits::changed_range(old_text, new_text);
    ASSERT_EQ(range.start, expected.start) << old_text << " -> " << new_text;
    ASSERT_EQ(range.end, expected.end) << old_text << " -> " << new_text;
  }
}

TEST(ChangedRange, MatchesCharacterOracleOnLongTexts) {
  // Long enough to pass through the block-wise comparison on both ends.
  RandomText random(7);
  for (int round = 0; round < 20; ++round) {
    const std::u32string old_chars = random.chars(20000);
    const std::u32string new_chars = edited(random, old_chars);
    const std::string old_text = encode_all(old_chars);
    const std::string new_text = encode_all(new_chars);
    const textbuf::CharRange expected = naive_changed_range(old_text, new_text);
    const textbuf::CharRange range = edits::changed_range(old_text, new_text);
    ASSERT_EQ(range.start, expected.start) << round;
    ASSERT_EQ(range.end, expected.end) << round;
  }
}

// The line edits restated over a character array, clamping the caret to the text.
struct CharOracle {
  std::u32string text;
  // Must not exceed `text.size()`, or `insert` throws. The struct does not check this itself; the
  // random test clamps the caret when building it.
  std::size_t caret;

  std::size_t line_start() const {
    // The search starts one before the caret, so a feed at the caret is not taken for the one
    // before the line. Caret 0 has no such position and is settled in the return: in "\n\n" the
    // search would find the feed at 0 and wrongly give 1.
    const std::size_t feed = text.rfind(U'\n', caret == 0 ? 0 : caret - 1);
    return caret == 0 || feed == std::u32string::npos ? 0 : feed + 1;
  }
  // Without a further feed `find` returns `npos`, the largest value, and `min` turns it into the
  // text's end.
  std::size_t line_end() const { return std::min(text.find(U'\n', caret), text.size()); }
  edits::Edited result() const { return {encode_all(text), caret}; }

  edits::Edited insert(std::u32string_view s) const {
    // Works on a copy, so one oracle can serve each edit of a round.
    CharOracle out = *this;
    out.text.insert(caret, s);
    out.caret += s.size();
    return out.result();
  }
  edits::Edited indent(std::size_t width) const {
    CharOracle out = *this;
    out.text.insert(line_start(), width, U' ');
    out.caret += width;
    return out.result();
  }
  edits::Edited dedent(std::size_t width) const {
    const std::size_t s = line_start();
    std::size_t k = 0;
    while (k < width && s + k < text.size() && text[s + k] == U' ') {
      ++k;
    }
    CharOracle out = *this;
    out.text.erase(s, k);
    // With " |  x" and width 2, k is 2 and the caret 1 lies inside the removed spaces, so it goes
    // to s = 0. A caret at s + k or beyond moves left by k.
    out.caret = caret < s + k ? s : caret - k;
    return out.result();
  }
  edits::Edited newline() const {
    // Runs on past the caret if blanks follow it, so the whole indentation is copied.
    std::size_t e = line_start();
    while (e < text.size() && (text[e] == U' ' || text[e] == U'\t')) {
      ++e;
    }
    // The line break of the caret's line, or on the last line that of the line before it.
    const std::size_t feed = text.find(U'\n', caret);
    // `feed > caret` keeps `feed - 1` from wrapping at 0 and leaves out a carriage return that
    // stands before a caret on the feed itself. On the last line `line_start() - 1` is the
    // previous feed and `- 2` the character before it: "a\r\n\tb" has line start 3, and index 1
    // holds the carriage return.
    const bool crlf = feed != std::u32string::npos
                          ? feed > caret && text[feed - 1] == U'\r'
                          : line_start() > 1 && text[line_start() - 2] == U'\r';
    return insert((crlf ? U"\r\n" : U"\n") + text.substr(line_start(), e - line_start()));
  }
};

TEST(LineEdits, MatchCharacterOracleOnRandomTexts) {
  RandomText random(99);
  for (int round = 0; round < 3000; ++round) {
    const std::u32string chars = random.chars(round % 3 == 0 ? 6 : 60);
    const std::string text = encode_all(chars);
    // Reaches up to two past the end, so clamping is tested too; the oracle gets the clamped
    // caret.
    const std::size_t caret = random.pick(chars.size() + 3);
    const CharOracle oracle{chars, std::min(caret, chars.size())};
    const std::size_t width = random.pick(5);
    const std::u32string s = random.chars(3);
    SCOPED_TRACE(text + " @" + std::to_string(caret));
    EXPECT_EQ(marked(edits::insert(text, caret, encode_all(s))), marked(oracle.insert(s)));
    EXPECT_EQ(marked(edits::indent_line(text, caret, width)), marked(oracle.indent(width)));
    EXPECT_EQ(marked(edits::newline_indent(text, caret)), marked(oracle.newline()));
    if (oracle.dedent(width).text != text) {
      EXPECT_EQ(marked(edits::dedent_line(text, caret, width)), marked(oracle.dedent(width)));
    } else {
      // Nothing removed: the caret comes back as it was given.
      const edits::Edited same = edits::dedent_line(text, caret, width);
      EXPECT_EQ(same.text, text);
      // Compared directly, because `marked` would draw a caret past the end at the end and hide a
      // difference.
      EXPECT_EQ(same.caret, caret);
    }
    EXPECT_EQ(edits::line_end_char(text, caret), oracle.line_end());
    EXPECT_EQ(edits::line_start_char(text, caret), oracle.line_start());
  }
}

// Over a rope the line commands give edit lists that, applied to the rope, make what the string
// forms make; runs broken everywhere, so the caret's line is read across many of them.
TEST(LineEdits, EditListsOverARopeMatchTheStringForms) {
  RandomText random(1705);
  std::mt19937 rng(1705);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = encode_all(random.chars(round % 3 == 0 ? 6 : 60));
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng, 4);
    const std::size_t caret = random.pick(count_chars(bytes) + 1);
    const std::size_t width = random.pick(5);
    SCOPED_TRACE(bytes + " @" + std::to_string(caret));
    const auto check = [&](const edits::EditList& list, const edits::Edited& expected) {
      textbuf::Text edited = text;
      textbuf::apply(edited, list.edits);
      EXPECT_EQ(marked({edited.to_string(), list.caret}), marked(expected));
    };
    check(edits::indent_line(text, caret, width), edits::indent_line(bytes, caret, width));
    check(edits::dedent_line(text, caret, width), edits::dedent_line(bytes, caret, width));
    check(edits::newline_indent(text, caret), edits::newline_indent(bytes, caret));
    check(edits::insert(text, caret, "x\u00e9"), edits::insert(bytes, caret, "x\u00e9"));
    EXPECT_EQ(edits::line_end_char(text, caret), edits::line_end_char(bytes, caret));
    EXPECT_EQ(edits::line_start_char(text, caret), edits::line_start_char(bytes, caret));
  }
}

// The extent of an edit list leaves the bytes before and after it as they were, and its sizes
// are those of the stretch it covers before and after the edits.
TEST(ExtentOf, CoversTheWholeListAndNothingElse) {
  std::mt19937 rng(1806);
  EXPECT_EQ(edits::extent_of({}), textbuf::Extent{});
  for (int round = 0; round < 2000; ++round) {
    const std::string before(rng() % 40, 'x');
    std::vector<textbuf::ByteEdit> list;
    for (std::size_t byte = rng() % 5; byte <= before.size(); byte += 1 + rng() % 6) {
      const std::size_t removed = std::min<std::size_t>(rng() % 3, before.size() - byte);
      list.push_back({byte, removed, std::string(rng() % 3, 'y')});
      byte += removed;
    }
    std::string after = before;
    textbuf::apply(after, list);
    const textbuf::Extent extent = edits::extent_of(list);
    if (list.empty()) continue;
    EXPECT_EQ(extent.byte, list.front().byte);
    EXPECT_EQ(extent.byte + extent.removed, list.back().byte + list.back().removed);
    ASSERT_EQ(after.size(), before.size() - extent.removed + extent.inserted);
    EXPECT_EQ(after.substr(0, extent.byte), before.substr(0, extent.byte));
    EXPECT_EQ(after.substr(extent.byte + extent.inserted),
              before.substr(extent.byte + extent.removed));
  }
}

}  // namespace
