#include "oxel_core/lineops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "test_support/marked_text.h"
#include "test_support/ropes.h"
#include "textbuf/edit.h"

namespace {

namespace lineops = oxel_core::lineops;
using base::utf8::byte_of_char;
using base::utf8::count_chars;
using lineops::LineRange;
using lineops::SegmentKind;

using Marked = test_support::MarkedText;

// Splits "ab|c" into the text "abc" and the caret 2 (in characters).
Marked parse_marked(std::string_view marked) {
  Marked out = test_support::parse_marked(marked, {.caret = '|', .anchor = '\0'});
  // A non-fatal check, because ASSERT_TRUE returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(out.has_caret) << marked;
  return out;
}

std::string with_caret(const std::string& text, std::size_t caret) {
  const std::size_t byte = byte_of_char(text, caret);
  return text.substr(0, byte) + "|" + text.substr(byte);
}

// The text without its brackets, and the half-open selection they enclosed, counted in characters.
struct MarkedSelection {
  std::string text;
  std::size_t start;
  std::size_t end;
};

// Splits "a[b]c" into the text "abc" and the selection 1..2 (in characters).
MarkedSelection parse_selection(std::string_view marked) {
  // The first bracket of each sort is taken as a marker, so a test text cannot hold a literal '['
  // before its selection.
  const std::size_t open = marked.find('[');
  const std::size_t close = marked.find(']');
  EXPECT_TRUE(open != std::string_view::npos && close != std::string_view::npos && open < close)
      << marked;
  const std::string before(marked.substr(0, open));
  const std::string inside(marked.substr(open + 1, close - open - 1));
  // Counted in characters to match what move_segments takes: in "é[b]" the selection starts at 1,
  // although the bracket stands at byte 2.
  const std::size_t start = count_chars(before);
  return {before + inside + std::string(marked.substr(close + 1)), start,
          start + count_chars(inside)};
}

std::string with_selection(const std::string& text, std::size_t start, std::size_t end) {
  const std::size_t a = byte_of_char(text, start);
  const std::size_t b = byte_of_char(text, end);
  return text.substr(0, a) + "[" + text.substr(a, b - a) + "]" + text.substr(b);
}

// Taking an optional lets a plain LineRange be passed as well, by implicit conversion. The tests
// compare these strings rather than the ranges, so a mismatch reads as "[1, 5)" against "nothing".
std::string show(const std::optional<LineRange>& range) {
  return range ? "[" + std::to_string(range->start) + ", " + std::to_string(range->end) + ")"
               : "nothing";
}

std::string kind_name(SegmentKind kind) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (kind) {
    case SegmentKind::Line:
      return "line";
    case SegmentKind::Paragraph:
      return "paragraph";
    case SegmentKind::Section:
      return "section";
  }
  // Reached only by a value that is none of the enumerators above; it gives that path a return
  // value too.
  return "?";
}

TEST(LineColumn, Table) {
  struct Case {
    const char* text;
    std::size_t caret;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"ab\ncd", 3, 1, 0},  // right after a line feed: the next line
      {"ab\ncd", 2, 0, 2},
      {"ab\ncd", 99, 1, 2},
      {"", 0, 0, 0},
      {"", 5, 0, 0},
      {"\u00e9\U0001F600\n\nx", 2, 0, 2},
      {"\u00e9\U0001F600\n\nx", 3, 1, 0},
      {"\u00e9\U0001F600\n\nx", 4, 2, 0},
      {"a\r\nb", 2, 0, 2},
  };
  for (const Case& c : cases) {
    const lineops::LineColumn at = lineops::line_column(c.text, c.caret);
    EXPECT_EQ(at.line, c.line) << c.text << " @" << c.caret;
    EXPECT_EQ(at.column, c.column) << c.text << " @" << c.caret;
  }
}

// The way back from line and column to caret. A line past the last becomes the last one, then the
// column is cut to that line's length, so the caret cannot slip onto the next line. For
// "ab\ncdef", (0, 5) gives 2 and (1, 99) gives 3 + 4 = 7. In "ab\r\ncd\r\n", (1, 9) stops before
// the carriage return, at 4 + 2 = 6.
TEST(CursorIn, ClampsLineAndColumn) {
  struct Case {
    const char* text;
    std::size_t line;
    std::size_t column;
    std::size_t caret;
  };
  const Case cases[] = {
      {"ab\ncdef\n", 9, 9, 8},  // the last line is the empty one after the final line feed
      {"ab\ncdef", 1, 99, 7},
      {"ab\ncdef", 0, 1, 1},
      {"ab\ncdef", 0, 5, 2},
      {"\u00e9\n\U0001F600x", 1, 1, 3},
      {"", 5, 5, 0},
      {"\n\n", 1, 3, 1},
      // A carriage return before a line feed belongs to the line break; a lone one does not.
      {"ab\r\ncd", 0, 9, 2},
      {"ab\r\ncd\r\n", 1, 9, 6},
      {"ab\rc\nd", 0, 9, 4},
      {"ab\r", 0, 9, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineops::cursor_in(c.text, c.line, c.column), c.caret)
        << c.text << " (" << c.line << ", " << c.column << ")";
  }
}

TEST(CursorAt, ClampsNothingButTheLineCount) {
  const std::vector<std::string_view> lines = {"ab", "cdef"};
  EXPECT_EQ(lineops::cursor_at(lines, 1, 0), 3u);
  EXPECT_EQ(lineops::cursor_at(lines, 1, 2), 5u);
  EXPECT_EQ(lineops::cursor_at(lines, 0, 5), 5u);
  EXPECT_EQ(lineops::cursor_at(lines, 3, 0), 8u);
  const std::vector<std::string_view> wide = {"\u00e9", "\U0001F600x"};
  // 1 + 1 for the first line and its feed, plus column 1, is 3; counting bytes would give 4.
  EXPECT_EQ(lineops::cursor_at(wide, 1, 1), 3u);
}

// A text with n line feeds has n + 1 lines, so even an empty text has one, empty, line. Joining
// the lines with "\n" therefore gives the text back exactly, which the moves depend on. A carriage
// return stays at the end of its line.
TEST(SplitLines, KeepsTheTrailingEmptyLine) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"a\nb\n", {"a", "b", ""}},
      {"", {""}},
      {"\n", {"", ""}},
      {"x\r\ny", {"x\r", "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineops::split_lines(c.text), c.lines) << c.text;
  }
}

// The level is the number of leading '#' characters, with no upper limit: seven give level 7. An
// ordinary space must follow directly; a tab, a no-break space or the end of the line makes it no
// heading, as does anything before the first '#'. The title itself may be empty.
TEST(HeadingLevel, Table) {
  struct Case {
    const char* line;
    std::optional<std::size_t> level;
  };
  const Case cases[] = {
      {"## Title", 2}, {"# A", 1},    {"####### deep", 7}, {"# ", 1},
      {"##Title", {}}, {"##", {}},    {" # Title", {}},    {"#\tTitle", {}},
      {"", {}},        {"x # y", {}}, {"#\u00a0x", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineops::heading_level(c.line), c.level) << c.line;
  }
}

// A line index past the end gives nothing for a line or a paragraph. A paragraph is the run of
// lines around the index that are not blank, so a blank line has no paragraph of its own.
TEST(SegmentRange, Table) {
  struct Case {
    const char* text;
    std::size_t line;
    SegmentKind kind;
    std::optional<LineRange> range;
  };
  const char* sections = "x\n# A\ny\n## A1\nz\n# B\nw";
  const Case cases[] = {
      {"a\nb", 1, SegmentKind::Line, LineRange{1, 2}},
      {"a\nb", 2, SegmentKind::Line, {}},
      {"a\nb\n\nc", 0, SegmentKind::Paragraph, LineRange{0, 2}},
      {"a\nb\n\nc", 1, SegmentKind::Paragraph, LineRange{0, 2}},
      {"a\nb\n\nc", 2, SegmentKind::Paragraph, {}},
      {"a\nb\n\nc", 3, SegmentKind::Paragraph, LineRange{3, 4}},
      {"a\nb\n\nc", 4, SegmentKind::Paragraph, {}},
      // Lines of white space only, Unicode white space included, are blank.
      {"a\n \t\r\nb", 1, SegmentKind::Paragraph, {}},
      {"a\n\u00a0\u2003\nb", 0, SegmentKind::Paragraph, LineRange{0, 1}},
      {sections, 0, SegmentKind::Section, {}},
      {sections, 1, SegmentKind::Section, LineRange{1, 5}},
      {sections, 2, SegmentKind::Section, LineRange{1, 5}},
      {sections, 3, SegmentKind::Section, LineRange{3, 5}},
      {sections, 4, SegmentKind::Section, LineRange{3, 5}},
      {sections, 5, SegmentKind::Section, LineRange{5, 7}},
      {sections, 6, SegmentKind::Section, LineRange{5, 7}},
      {"## A\nx\n### B\n# C", 0, SegmentKind::Section, LineRange{0, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(lineops::segment_range(lineops::split_lines(c.text), c.line, c.kind)),
              show(c.range))
        << c.text << " line " << c.line << " as " << kind_name(c.kind);
  }
}

// The neighbour is the segment that a move trades places with. For paragraphs the blank lines
// between are skipped, however many: from [0, 2) in "p\np\n\n\nq" the next one down is [4, 5).
// Nothing comes back where only blank lines, or no lines, remain in that direction.
TEST(NeighbourRange, Table) {
  struct Case {
    const char* text;
    LineRange segment;
    SegmentKind kind;
    bool down;
    std::optional<LineRange> range;
  };
  const Case cases[] = {
      {"a\nb\nc", {1, 2}, SegmentKind::Line, true, LineRange{2, 3}},
      {"a\nb\nc", {1, 2}, SegmentKind::Line, false, LineRange{0, 1}},
      {"a\nb\nc", {2, 3}, SegmentKind::Line, true, {}},
      {"a\nb\nc", {0, 1}, SegmentKind::Line, false, {}},
      {"p\np\n\n\nq", {0, 2}, SegmentKind::Paragraph, true, LineRange{4, 5}},
      {"p\np\n\n\nq\nq", {4, 6}, SegmentKind::Paragraph, false, LineRange{0, 2}},
      {"p\n\n", {0, 1}, SegmentKind::Paragraph, true, {}},
      {"\n\np", {2, 3}, SegmentKind::Paragraph, false, {}},
      {"# A\nx\n# B\ny", {0, 2}, SegmentKind::Section, true, LineRange{2, 4}},
      {"# A\nx\n# B\ny", {2, 4}, SegmentKind::Section, false, LineRange{0, 2}},
      // Upwards a parent heading stops the move; a sibling is taken with its subsections.
      {"# A\n## A1\n# B", {1, 2}, SegmentKind::Section, false, {}},
      {"# A\n## A1\n# B", {2, 3}, SegmentKind::Section, false, LineRange{0, 2}},
      {"# A\n## A1\n# B", {0, 2}, SegmentKind::Section, true, LineRange{2, 3}},
      {"# A\n## A1\n## A2\n# B", {1, 2}, SegmentKind::Section, true, LineRange{2, 3}},
      {"# A\n## A1\n## A2\n# B", {2, 3}, SegmentKind::Section, false, LineRange{1, 2}},
      // Downwards the next heading must have exactly the same level.
      {"## A\n# B", {0, 1}, SegmentKind::Section, true, {}},
      {"# A\n## B", {0, 1}, SegmentKind::Section, true, {}},
      {"x\n# A", {1, 2}, SegmentKind::Section, false, {}},
      {"x\n# A", {0, 1}, SegmentKind::Section, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        show(lineops::neighbour_range(lineops::split_lines(c.text), c.segment, c.kind, c.down)),
        show(c.range))
        << c.text << " " << show(c.segment) << " as " << kind_name(c.kind)
        << (c.down ? " down" : " up");
  }
}

// The ranges may come in either order and need not touch; the lines between them keep their place.
// first_start is where the lines of the first argument begin afterwards: swapping [0, 1) with [3,
// 5) gives d e b c a, so it is 4 for "a", but 0 with the arguments exchanged. Ranges that overlap,
// run past the end or have start after end are refused.
TEST(SwapRanges, Table) {
  struct Case {
    LineRange first;
    LineRange second;
    std::optional<std::vector<std::string_view>> lines;
    std::size_t first_start;
  };
  const std::vector<std::string_view> lines = {"a", "b", "c", "d", "e"};
  const Case cases[] = {
      {{0, 1}, {3, 5}, std::vector<std::string_view>{"d", "e", "b", "c", "a"}, 4},
      {{3, 5}, {0, 1}, std::vector<std::string_view>{"d", "e", "b", "c", "a"}, 0},
      {{1, 2}, {2, 3}, std::vector<std::string_view>{"a", "c", "b", "d", "e"}, 2},
      {{1, 3}, {2, 4}, {}, 0},
      {{3, 9}, {0, 1}, {}, 0},
      {{2, 1}, {3, 4}, {}, 0},
  };
  for (const Case& c : cases) {
    const auto swapped = lineops::swap_ranges(lines, c.first, c.second);
    // Fatal, so that the code below does not dereference an empty expected value. For refused
    // ranges first_start in the table is a filler and is not compared.
    ASSERT_EQ(swapped.has_value(), c.lines.has_value()) << show(c.first) << show(c.second);
    if (swapped) {
      EXPECT_EQ(swapped->lines, *c.lines) << show(c.first) << show(c.second);
      EXPECT_EQ(swapped->first_start, c.first_start) << show(c.first) << show(c.second);
    }
  }
}

// The caret keeps its place within the moved segment, so its new offset depends on the lengths of
// the lines now above it. In "abc|\nx" it goes from 3 to 5: two characters for "x" and its line
// feed, plus column 3. Line feeds stay between lines while carriage returns travel with theirs,
// and blank lines between paragraphs are not carried along.
TEST(MoveSegment, Table) {
  struct Case {
    const char* before;
    SegmentKind kind;
    bool down;
    const char* after;  // nullptr: no move
  };
  const Case cases[] = {
      {"one\ntw|o\nthree", SegmentKind::Line, true, "one\nthree\ntw|o"},
      // The final line feed is not treated specially.
      {"a\nb|\n", SegmentKind::Line, true, "a\n\nb|"},
      {"on|e\ntwo", SegmentKind::Line, false, nullptr},
      {"one\ntw|o", SegmentKind::Line, true, nullptr},
      {"abc|\nx", SegmentKind::Line, true, "x\nabc|"},
      {"a\r\nb|\r\nc", SegmentKind::Line, false, "b|\r\na\r\nc"},
      {"\u00e9\n\U0001F600|x", SegmentKind::Line, false, "\U0001F600|x\n\u00e9"},
      // The blank lines stay between the blocks.
      {"p|1\np1\n\n\nq1", SegmentKind::Paragraph, true, "q1\n\n\np|1\np1"},
      {"a\nb\n\nc|\nd", SegmentKind::Paragraph, false, "c|\nd\n\na\nb"},
      {"a\n|\nb", SegmentKind::Paragraph, true, nullptr},
      {"a|\n\n", SegmentKind::Paragraph, true, nullptr},
      {"# A\n|x\n# B\ny", SegmentKind::Section, true, "# B\ny\n# A\n|x"},
      {"# A\nx\n# B|\ny", SegmentKind::Section, false, "# B|\ny\n# A\nx"},
      {"# A\n## A|1\n# B", SegmentKind::Section, false, nullptr},
      {"# A\n|x\n## A1\n# B\ny", SegmentKind::Section, true, "# B\ny\n# A\n|x\n## A1"},
      // Upwards past a sibling that ends with a subsection: the sibling moves whole.
      {"# A\n## A1\n# |B", SegmentKind::Section, false, "# |B\n# A\n## A1"},
      {"|x\n# A", SegmentKind::Section, true, nullptr},
      {"## A|\n# B", SegmentKind::Section, true, nullptr},
  };
  for (const Case& c : cases) {
    const Marked in = parse_marked(c.before);
    const auto moved = lineops::move_segment(in.text, in.caret, c.kind, c.down);
    const std::string label =
        std::string(c.before) + " as " + kind_name(c.kind) + (c.down ? " down" : " up");
    if (c.after == nullptr) {
      EXPECT_FALSE(moved.has_value()) << label;
    } else {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(moved.has_value()) << label;
      EXPECT_EQ(with_caret(moved->text, moved->caret), c.after) << label;
    }
  }
}

// The segments touched by the selection move as one block, with whatever lies between them: two
// selected paragraphs keep the blank line that parts them. An empty selection at column 0 still
// moves its line. In "[a\nb\n]c" moved down, shifting the end by two gives 4 + 2 = 6, but the text
// has five characters, so the end stops at 5.
TEST(MoveSegments, Table) {
  struct Case {
    const char* before;
    SegmentKind kind;
    bool down;
    const char* after;  // nullptr: no move
  };
  const Case cases[] = {
      // Whole lines with their final line feed: the line where the selection ends stays.
      {"[l0\nl1\n]l2\nl3", SegmentKind::Line, true, "l2\n[l0\nl1\n]l3"},
      {"l0\n[l1\nl2\n]l3", SegmentKind::Line, false, "[l1\nl2\n]l0\nl3"},
      {"a\nb[c]d\ne", SegmentKind::Line, false, "b[c]d\na\ne"},
      {"[a\nb]\nc", SegmentKind::Line, true, "c\n[a\nb]"},
      {"[a]\nb", SegmentKind::Line, false, nullptr},
      {"a\n[]b", SegmentKind::Line, false, "[]b\na"},
      // Moved to the bottom, the end stays after the block: at the end of the text.
      {"[a\nb\n]c", SegmentKind::Line, true, "c\n[a\nb]"},
      {"\t[\n]", SegmentKind::Line, true, "\n\t[]"},
      {"# [H\n]\nx", SegmentKind::Paragraph, true, "x\n\n# [H]"},
      // A selection starting on a blank line above the paragraph: its start lands on the
      // paragraph's first line.
      {"a\n\n[\nb]b\nbb\n\nc", SegmentKind::Paragraph, true, "a\n\n\nc\n\n[b]b\nbb"},
      {"a\n\nb[b\n\nc]c\n\nd", SegmentKind::Paragraph, true, "a\n\nd\n\nb[b\n\nc]c"},
      // Its column on a blank line of spaces does not carry over past the selection's end.
      {"a\n\n  [\nb]b\n\nc", SegmentKind::Paragraph, true, "a\n\n  \nc\n\n[b]b"},
      {"a\n[\n\n]\nb", SegmentKind::Paragraph, true, nullptr},
      {"# A\n[x\n# B\ny]\n# C\nz", SegmentKind::Section, true, "# C\nz\n# A\n[x\n# B\ny]"},
      {"# A\n[x\n## A1\n]# B", SegmentKind::Section, false, nullptr},
      {"[x\n# A]\ny", SegmentKind::Section, true, nullptr},
  };
  for (const Case& c : cases) {
    const MarkedSelection in = parse_selection(c.before);
    const std::string label =
        std::string(c.before) + " as " + kind_name(c.kind) + (c.down ? " down" : " up");
    // The order of the selection's ends does not matter.
    for (const bool reversed : {false, true}) {
      const auto moved = reversed
                             ? lineops::move_segments(in.text, in.end, in.start, c.kind, c.down)
                             : lineops::move_segments(in.text, in.start, in.end, c.kind, c.down);
      if (c.after == nullptr) {
        EXPECT_FALSE(moved.has_value()) << label;
      } else {
        ASSERT_TRUE(moved.has_value()) << label;
        EXPECT_EQ(with_selection(moved->text, moved->start, moved->end), c.after) << label;
      }
    }
  }
}

// Texts built from a few kinds of line: blank ones, headings of two levels, lines that only
// look like headings, and lines ending in a carriage return.
std::string random_text(std::mt19937& rng) {
  static constexpr const char* kinds[] = {"",    " ",  "a",   "b c",   "# H",         "## h",
                                          "x\r", "\t", "#no", "### d", "\u00e9\u20ac"};
  std::uniform_int_distribution<std::size_t> count(1, 12);
  // Both bounds of this distribution are inclusive, hence the - 1.
  std::uniform_int_distribution<std::size_t> kind(0, std::size(kinds) - 1);
  std::string text;
  const std::size_t lines = count(rng);
  for (std::size_t i = 0; i < lines; ++i) {
    // Line feeds go between the lines, so the text ends in one only if the last line drawn is the
    // empty one, and a single empty line gives an empty text. The std::string conversion is needed
    // because two C strings cannot be joined with +.
    text += (i > 0 ? "\n" : "") + std::string(kinds[kind(rng)]);
  }
  return text;
}

// Equal sorted lists mean that the same lines occur equally often, whatever their order, so a
// lost, doubled or altered line shows up. The views point into the argument, which must outlive
// the result.
std::vector<std::string_view> sorted_lines(std::string_view text) {
  std::vector<std::string_view> lines = lineops::split_lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A single line moved by swapping it with its neighbour in a plain array of lines.
std::optional<lineops::Moved> line_oracle(const std::string& text, std::size_t caret, bool down) {
  std::vector<std::string> lines;
  for (const std::string_view line : lineops::split_lines(text)) {
    lines.emplace_back(line);
  }
  // A caret past the end lands on the last line here, as the LineColumn table requires, so the
  // model accepts the same carets as move_segment.
  const lineops::LineColumn at = lineops::line_column(text, caret);
  // The last line cannot go down nor the first one up. Testing this first also keeps at.line - 1
  // below from wrapping around at 0.
  if (down ? at.line + 1 >= lines.size() : at.line == 0) {
    return std::nullopt;
  }
  const std::size_t other = down ? at.line + 1 : at.line - 1;
  std::swap(lines[at.line], lines[other]);
  std::string joined;
  std::size_t new_caret = at.column;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    joined += (i > 0 ? "\n" : "") + lines[i];
    // After the swap the moved line sits at index other, so the caret is its old column plus the
    // lines before that index, each with its line feed. For "abc\nx" with caret 3 moved down,
    // other is 1 and the result is 3 + 1 + 1 = 5.
    if (i < other) {
      new_caret += count_chars(lines[i]) + 1;
    }
  }
  return lineops::Moved{joined, new_caret};
}

constexpr SegmentKind all_kinds[] = {SegmentKind::Line, SegmentKind::Paragraph,
                                     SegmentKind::Section};

TEST(MoveSegment, RandomMovesKeepLinesAndUndoThemselves) {
  // The fixed seed makes failures repeatable. The standard fixes the numbers mt19937 yields but
  // not how the distributions use them, so another standard library may produce other texts.
  std::mt19937 rng(4242);
  int moves = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng);
    const std::size_t chars = count_chars(text);
    // Up to two past the end, so that carets which must be clamped are tried as well.
    const std::size_t caret = std::uniform_int_distribution<std::size_t>(0, chars + 2)(rng);
    for (const SegmentKind kind : all_kinds) {
      for (const bool down : {true, false}) {
        const std::string label =
            with_caret(text, caret) + " as " + kind_name(kind) + (down ? " down" : " up");
        const auto moved = lineops::move_segment(text, caret, kind, down);
        // The model knows single lines only. Paragraph and section moves are held to the checks
        // further down: the same lines, and a way back.
        if (kind == SegmentKind::Line) {
          const auto expected = line_oracle(text, caret, down);
          ASSERT_EQ(moved.has_value(), expected.has_value()) << label;
          if (moved) {
            EXPECT_EQ(with_caret(moved->text, moved->caret),
                      with_caret(expected->text, expected->caret))
                << label;
          }
        }
        if (!moved) {
          continue;
        }
        ++moves;
        EXPECT_EQ(sorted_lines(moved->text), sorted_lines(text)) << label;
        // Moving back the other way restores the text and the caret.
        const auto back = lineops::move_segment(moved->text, moved->caret, kind, !down);
        ASSERT_TRUE(back.has_value()) << label;
        // A caret that began past the end comes back at the end, so the original is clamped before
        // comparing.
        EXPECT_EQ(with_caret(back->text, back->caret), with_caret(text, std::min(caret, chars)))
            << label;
      }
    }
  }
  // The texts must be varied enough for most kinds of move to happen often.
  EXPECT_GT(moves, 6000);
}

// Restoring the selection by moving back cannot be demanded here, because its ends may be cut on
// the way, as the table above shows. What must hold is that the lines survive and that the
// selection stays ordered and within the text.
TEST(MoveSegments, RandomMovesKeepLines) {
  std::mt19937 rng(777);
  int moves = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng);
    const std::size_t chars = count_chars(text);
    std::uniform_int_distribution<std::size_t> position(0, chars);
    const std::size_t a = position(rng);
    const std::size_t b = position(rng);
    for (const SegmentKind kind : all_kinds) {
      for (const bool down : {true, false}) {
        // Sorted for the label only, since with_selection needs ordered ends; move_segments gets a
        // and b in the order drawn.
        const std::string label = with_selection(text, std::min(a, b), std::max(a, b)) + " as " +
                                  kind_name(kind) + (down ? " down" : " up");
        const auto moved = lineops::move_segments(text, a, b, kind, down);
        // A selection without extent moves exactly as a caret does.
        const auto single = lineops::move_segment(text, a, kind, down);
        const auto collapsed = lineops::move_segments(text, a, a, kind, down);
        // This runs before the skip below, so the caret and selection versions must also agree on
        // when nothing moves.
        ASSERT_EQ(collapsed.has_value(), single.has_value()) << label;
        if (single) {
          EXPECT_EQ(collapsed->text, single->text) << label;
          EXPECT_EQ(collapsed->start, single->caret) << label;
          EXPECT_EQ(collapsed->end, single->caret) << label;
        }
        if (!moved) {
          continue;
        }
        ++moves;
        EXPECT_EQ(sorted_lines(moved->text), sorted_lines(text)) << label;
        // Must hold even when a was drawn greater than b.
        EXPECT_LE(moved->start, moved->end) << label;
        // Reordering lines changes neither their characters nor the number of line feeds, so the
        // old length still bounds the new text.
        EXPECT_LE(moved->end, chars) << label;
      }
    }
  }
  // Out of 18000 attempts, more than a sixth must move.
  EXPECT_GT(moves, 3000);
}

// Texts of up to a hundred lines of the same kinds, so that the rope forms' first window of
// lines around the caret is often too small and must grow.
std::string long_random_text(std::mt19937& rng) {
  std::string text = random_text(rng);
  for (std::size_t parts = rng() % 9; parts > 0; --parts) {
    text += "\n" + random_text(rng);
  }
  return text;
}

std::string applied(const textbuf::Text& text, const std::vector<textbuf::ByteEdit>& edits) {
  textbuf::Text edited = text;
  textbuf::apply(edited, edits);
  return edited.to_string();
}

TEST(MoveSegment, EditListsOverARopeMatchTheStringForm) {
  std::mt19937 rng(1801);
  std::size_t moves = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::string bytes = long_random_text(rng);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng);
    const std::size_t chars = count_chars(bytes);
    const std::size_t a = rng() % (chars + 1);
    const std::size_t b = rng() % (chars + 1);
    for (const SegmentKind kind : all_kinds) {
      for (const bool down : {true, false}) {
        const std::string label = with_selection(bytes, std::min(a, b), std::max(a, b)) + " as " +
                                  kind_name(kind) + (down ? " down" : " up");
        const auto expected = lineops::move_segment(bytes, a, kind, down);
        const auto list = lineops::move_segment(text, a, kind, down);
        ASSERT_EQ(list.has_value(), expected.has_value()) << label;
        if (expected) {
          ++moves;
          EXPECT_EQ(applied(text, list->edits), expected->text) << label;
          EXPECT_EQ(list->caret, expected->caret) << label;
        }
        const auto expected_selection = lineops::move_segments(bytes, a, b, kind, down);
        const auto selection = lineops::move_segments(text, a, b, kind, down);
        ASSERT_EQ(selection.has_value(), expected_selection.has_value()) << label;
        if (expected_selection) {
          EXPECT_EQ(applied(text, selection->edits), expected_selection->text) << label;
          EXPECT_EQ(selection->start, expected_selection->start) << label;
          EXPECT_EQ(selection->end, expected_selection->end) << label;
        }
      }
    }
  }
  EXPECT_GT(moves, 3000);
}

}  // namespace
