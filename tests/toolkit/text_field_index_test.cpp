// The code text field's line and wrap indexes: built from a text, and followed through edits
// exactly as a rebuild would make them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support/fixed_glyphs.h"
#include "textbuf/text.h"
#include "toolkit/text_field.h"

namespace toolkit::text_field {
namespace {

using test_support::FixedGlyphs;
using test_support::Wide;

std::size_t chars_of(const std::string& text) {
  std::size_t count = 0;
  for (const char byte : text) {
    // UTF-8 continuation bytes have 10 as their top two bits. Counting the other bytes counts
    // characters, so "é€" gives 2 for its five bytes.
    count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return count;
}

std::size_t byte_at(const std::string& text, std::size_t position) {
  std::size_t byte = 0;
  for (; byte < text.size(); ++byte) {
    // The position is counted down at character starts alone, because && skips the decrement on
    // continuation bytes. In "é€", position 1 drops to 0 at byte 0, byte 1 is skipped and byte 2
    // is returned. A position at or past the end gives text.size().
    if ((static_cast<unsigned char>(text[byte]) & 0xC0U) != 0x80U && position-- == 0) {
      return byte;
    }
  }
  return byte;
}

// Tiny blocks and leaves, so that lines, line breaks and characters are split between leaves.
constexpr textbuf::Shape small_leaves{64, 16};

// Where every line of a plain string starts, in bytes and characters: the oracle.
struct Starts {
  std::vector<std::size_t> bytes{0};
  std::vector<std::size_t> chars{0};
};

Starts starts_of(const std::string& text) {
  Starts starts;
  std::size_t chars = 0;
  for (std::size_t byte = 0; byte < text.size(); ++byte) {
    chars += (static_cast<unsigned char>(text[byte]) & 0xC0U) != 0x80U ? 1 : 0;
    if (text[byte] == '\n') {
      starts.bytes.push_back(byte + 1);
      starts.chars.push_back(chars);
    }
  }
  return starts;
}

TEST(LineIndex, CountsLinesBytesAndCharacters) {
  LineIndex index;
  index.build(textbuf::Text("ab\nçd€\n\n😀x", small_leaves));
  ASSERT_EQ(index.lines(), 4U);
  EXPECT_EQ(index.bytes(), 16U);
  EXPECT_EQ(index.chars(), 10U);
  EXPECT_EQ((std::vector<std::size_t>{index.start_char(0), index.start_char(1), index.start_char(2),
                                      index.start_char(3)}),
            (std::vector<std::size_t>{0, 3, 7, 8}));
  EXPECT_EQ(index.start_byte(3), 11U);
  EXPECT_EQ(index.end_char(1), 6U);
  EXPECT_EQ(index.end_byte(1), 9U);
  EXPECT_EQ(index.end_char(3), 10U);
  EXPECT_EQ(index.line_of_char(2), 0U);
  EXPECT_EQ(index.line_of_char(3), 1U);
  EXPECT_EQ(index.line_of_char(7), 2U);
  EXPECT_EQ(index.line_of_char(99), 3U);
  EXPECT_EQ(index.line_of_byte(10), 2U);
  EXPECT_EQ(index.line_of_byte(12), 3U);

  LineIndex empty;
  empty.build(textbuf::Text());
  EXPECT_EQ(empty.lines(), 1U);
  EXPECT_EQ(empty.end_char(0), 0U);
}

// Random edits of a rope of small leaves with line feeds, carriage returns and multi-byte
// characters: after each one the index that followed the edit answers as a plain string of the
// same text says, and its change names the lines that differ.
TEST(LineIndex, FollowsEditsAsThePlainTextSays) {
  const std::vector<std::string> pieces{"a", "bc",   "\n", "\n\n", "é",  "€",
                                        "😀", "日本", " ",  "\r\n", "\r", ""};
  std::mt19937 random(20241216);
  std::string text = "first line\r\nsecond é line\n\nlast 😀";
  textbuf::Text rope(text, small_leaves);
  LineIndex index;
  index.build(rope);
  std::size_t typing_at = 0;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t chars = chars_of(text);
    // Every other edit follows the one before it, as typing does; the others jump anywhere.
    const std::size_t start =
        step % 2 == 1 && typing_at <= chars ? typing_at : random() % (chars + 1);
    const std::size_t removed = random() % (std::min<std::size_t>(chars - start, 6) + 1);
    std::string inserted;
    for (std::size_t n = random() % 4; n > 0; --n) {
      inserted += pieces[random() % pieces.size()];
    }
    const std::size_t begin = byte_at(text, start);
    const std::size_t end = byte_at(text, start + removed);
    const LineIndex before = index;
    const Starts old_starts = starts_of(text);
    text.replace(begin, end - begin, inserted);
    rope.replace({begin, end}, inserted);
    const LineChange change = index.follow(rope, {begin, end - begin, inserted.size()});
    const Starts starts = starts_of(text);
    ASSERT_EQ(index.lines(), starts.bytes.size()) << "step " << step;
    ASSERT_EQ(index.bytes(), text.size());
    ASSERT_EQ(index.chars(), chars_of(text));
    for (std::size_t line = 0; line < index.lines(); ++line) {
      ASSERT_EQ(index.start_byte(line), starts.bytes[line]) << "step " << step << " line " << line;
      ASSERT_EQ(index.start_char(line), starts.chars[line]) << "step " << step << " line " << line;
      const std::size_t end_byte =
          line + 1 < index.lines() ? starts.bytes[line + 1] - 1 : text.size();
      const bool crlf =
          line + 1 < index.lines() && end_byte > starts.bytes[line] && text[end_byte - 1] == '\r';
      ASSERT_EQ(index.end_byte(line), end_byte);
      ASSERT_EQ(index.content_end_byte(line), end_byte - (crlf ? 1 : 0)) << "step " << step;
      ASSERT_EQ(index.splits_break(index.end_char(line)), crlf) << "step " << step;
    }
    typing_at = start + chars_of(inserted);
    const std::size_t probe_byte = random() % (text.size() + 2);
    const std::size_t probe_char = random() % (chars_of(text) + 2);
    const auto last_at_most = [](const std::vector<std::size_t>& values, std::size_t value) {
      return static_cast<std::size_t>(std::upper_bound(values.begin() + 1, values.end(), value) -
                                      values.begin() - 1);
    };
    ASSERT_EQ(index.line_of_byte(probe_byte), last_at_most(starts.bytes, probe_byte)) << step;
    ASSERT_EQ(index.line_of_char(probe_char), last_at_most(starts.chars, probe_char)) << step;
    // The change names the lines that differ: those before it are untouched and those after
    // it only moved.
    ASSERT_EQ(before.lines() - change.old_count, index.lines() - change.new_count);
    ASSERT_EQ(change.first, last_at_most(old_starts.bytes, begin));
    const std::size_t after = change.first + change.new_count;
    if (after < index.lines()) {
      ASSERT_EQ(index.end_byte(after) - index.start_byte(after),
                before.end_byte(change.first + change.old_count) -
                    before.start_byte(change.first + change.old_count));
    }
  }
}

std::vector<std::string> rows_of(std::string_view line, const RowMetrics& metrics) {
  const auto starts = row_starts(line, metrics);
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A row ends where the next one starts, and the last row ends with the line, so blanks at a
    // break stay in the row before it.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].byte : line.size();
    rows.emplace_back(line.substr(starts[i].byte, end - starts[i].byte));
  }
  return rows;
}

TEST(RowStarts, BreakAfterBlanksOrBeforeWhatDoesNotFit) {
  const FixedGlyphs glyphs{Wide::EastAsianAndEmoji};  // two cells for kana, ideographs, emoji
  struct Case {
    std::string line;
    int columns;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"short", 10, {"short"}},
      {"exactly10!", 10, {"exactly10!"}},
      {"", 4, {""}},
      {"one two three", 8, {"one two ", "three"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab cdefghij", 4, {"ab ", "cdef", "ghij"}},
      {"日本語です", 5, {"日本", "語で", "す"}},
      {"a😀b😀", 3, {"a😀", "b😀"}},
      {"a\tb", 4, {"a\t", "b"}},
      {"\t\tx", 8, {"\t\t", "x"}},
      {"x日", 1, {"x", "日"}},
      {"aé€😀", 2, {"aé", "€", "😀"}},
      {"long line here", 4, {"long ", "line ", "here"}},
      {"abcd ", 4, {"abcd "}},
      {"abc  d", 3, {"abc ", " d"}},
  };
  for (const Case& c : cases) {
    const RowMetrics metrics{c.columns, 4, &glyphs};
    EXPECT_EQ(rows_of(c.line, metrics), c.rows) << c.line << " at " << c.columns;
  }
  EXPECT_EQ(rows_of("no wrap at all here", RowMetrics{0, 4, &glyphs}).size(), 1U);
}

TEST(RowStarts, CountCharactersAsWellAsBytes) {
  const FixedGlyphs glyphs{Wide::EastAsianAndEmoji};
  const auto starts = row_starts("éé éé éé", RowMetrics{3, 4, &glyphs});
  ASSERT_EQ(starts.size(), 3U);
  EXPECT_EQ(starts[1], (RowStart{5, 3}));
  EXPECT_EQ(starts[2], (RowStart{10, 6}));
}

TEST(CharColumns, TabsReachTheNextStopAndWideCharactersTakeTwo) {
  const FixedGlyphs glyphs{Wide::EastAsianAndEmoji};
  const RowMetrics metrics{0, 4, &glyphs};
  EXPECT_EQ(char_columns('\t', 0, metrics), 4);
  EXPECT_EQ(char_columns('\t', 5, metrics), 3);
  EXPECT_EQ(char_columns(U'日', 0, metrics), 2);
  EXPECT_EQ(char_columns(U'😀', 0, metrics), 2);
  EXPECT_EQ(char_columns(U'é', 0, metrics), 1);
  EXPECT_EQ(char_columns(U'日', 0, RowMetrics{0, 4, nullptr}), 1);
}

TEST(WrapIndex, MapsRowsToLines) {
  const FixedGlyphs glyphs{Wide::EastAsianAndEmoji};
  const std::string text = "abcdefghij\nxy\n\nlong line here";  // 3 + 1 + 1 + 3 rows
  LineIndex lines;
  lines.build(textbuf::Text(text, small_leaves));
  WrapIndex wraps;
  wraps.build(lines, RowMetrics{4, 4, &glyphs});
  EXPECT_EQ(wraps.rows(), 8U);
  EXPECT_EQ(wraps.first_row(1), 3U);
  EXPECT_EQ(wraps.rows_of(3), 3U);
  EXPECT_EQ(wraps.line_of_row(2), 0U);
  EXPECT_EQ(wraps.line_of_row(3), 1U);
  EXPECT_EQ(wraps.line_of_row(5), 3U);
  EXPECT_EQ(wraps.line_of_row(100), 3U);

  WrapIndex unwrapped;
  unwrapped.build(lines, RowMetrics{0, 4, &glyphs});
  EXPECT_EQ(unwrapped.rows(), 4U);
  EXPECT_EQ(unwrapped.line_of_row(2), 2U);
}

// Checks every query of `wraps` against the rows of each line counted one by one.
void expect_rows_as_counted(const WrapIndex& wraps, std::string_view text, const LineIndex& lines,
                            const RowMetrics& metrics) {
  std::uint64_t row = 0;
  std::size_t wrapped = 0;
  for (std::size_t line = 0; line < lines.lines(); ++line) {
    const std::size_t begin = lines.start_byte(line);
    const std::uint64_t rows =
        row_starts(text.substr(begin, lines.content_end_byte(line) - begin), metrics).size();
    wrapped += rows > 1 ? 1 : 0;
    ASSERT_EQ(wraps.first_row(line), row) << "line " << line;
    ASSERT_EQ(wraps.rows_of(line), rows) << "line " << line;
    for (std::uint64_t i = 0; i < rows; ++i) {
      ASSERT_EQ(wraps.line_of_row(row + i), line) << "row " << row + i;
    }
    row += rows;
  }
  EXPECT_EQ(wraps.rows(), row);
  EXPECT_EQ(wraps.line_of_row(row), lines.lines() - 1);
  EXPECT_EQ(wraps.wrapped_lines(), wrapped);
}

// The wrap index follows the line changes of random edits and matches a rebuild.
TEST(WrapIndex, FollowsEditsAsARebuildWould) {
  const FixedGlyphs glyphs{Wide::EastAsianAndEmoji};
  const RowMetrics metrics{7, 4, &glyphs};
  // With tabs and without: a text without a tab measures only its lines of more bytes than a
  // row has cells.
  for (const bool tabs : {true, false}) {
    std::vector<std::string> pieces{"word ", "x", "\n", "日本", "longerword", "😀", " "};
    std::string text = "a line that wraps\nshort\n\nindented text that wraps too";
    if (tabs) {
      pieces.emplace_back("\t");
      text.insert(text.rfind('\n') + 1, "\t");
    }
    std::mt19937 random(tabs ? 77 : 78);
    textbuf::Text rope(text, small_leaves);
    LineIndex lines;
    lines.build(rope);
    WrapIndex wraps;
    wraps.build(lines, metrics);
    for (int step = 0; step < 2000; ++step) {
      const std::size_t chars = chars_of(text);
      const std::size_t start = random() % (chars + 1);
      const std::size_t removed = random() % (std::min<std::size_t>(chars - start, 10) + 1);
      std::string inserted;
      for (std::size_t n = random() % 3; n > 0; --n) {
        inserted += pieces[random() % pieces.size()];
      }
      const std::size_t begin = byte_at(text, start);
      const std::size_t end = byte_at(text, start + removed);
      text.replace(begin, end - begin, inserted);
      rope.replace({begin, end}, inserted);
      wraps.update(lines, lines.follow(rope, {begin, end - begin, inserted.size()}));
      WrapIndex rebuilt;
      rebuilt.build(lines, metrics);
      ASSERT_EQ(wraps, rebuilt) << "step " << step;
      expect_rows_as_counted(wraps, text, lines, metrics);
    }
    // Built again at other widths, as when the view is resized.
    for (const int columns : {1, 3, 12, 40}) {
      const RowMetrics other{columns, 4, &glyphs};
      WrapIndex resized;
      resized.build(lines, other);
      expect_rows_as_counted(resized, text, lines, other);
    }
  }
}

// Breaking a line again around an edit gives the rows of breaking it whole, for edits of every
// size anywhere in lines of words, blanks, tabs and wide characters.
TEST(RowStarts, RewrapAroundAnEditMatchesBreakingTheWholeLine) {
  const FixedGlyphs glyphs{Wide::EastAsianAndEmoji};
  const std::vector<std::string> pieces{"word ", "x", "日本", "\t", "longerword", "😀", " ", "  "};
  for (const int columns : {1, 3, 7, 16}) {
    const RowMetrics metrics{columns, 4, &glyphs};
    std::mt19937 random(static_cast<unsigned>(columns));
    std::string line;
    for (int i = 0; i < 200; ++i) {
      line += pieces[random() % pieces.size()];
    }
    std::vector<RowStart> rows = row_starts(line, metrics);
    for (int step = 0; step < 400; ++step) {
      const std::size_t chars = chars_of(line);
      const std::size_t start = random() % (chars + 1);
      const std::size_t removed = random() % (std::min<std::size_t>(chars - start, 12) + 1);
      std::string inserted;
      for (std::size_t n = random() % 3; n > 0; --n) {
        inserted += pieces[random() % pieces.size()];
      }
      const std::size_t begin = byte_at(line, start);
      const std::size_t end = byte_at(line, start + removed);
      line.replace(begin, end - begin, inserted);
      const LineEdit edit{begin, start, end - begin, removed, inserted.size(), chars_of(inserted)};
      rows = rewrap(line, rows, edit, metrics);
      ASSERT_EQ(rows, row_starts(line, metrics)) << "columns " << columns << " step " << step;
    }
  }
}

}  // namespace
}  // namespace toolkit::text_field
