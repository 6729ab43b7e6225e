#include "oxel_core/wordops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "oxel_core/unicode.h"
#include "test_support/marked_text.h"
#include "test_support/ropes.h"
#include "textbuf/edit.h"

namespace {

using oxel_core::wordops::swap;
using oxel_core::wordops::Swapped;

// A text with the caret written as `|` and, for a selection, the anchor as `^`.
using Marked = test_support::MarkedText;

Marked parse(std::string_view marked) { return test_support::parse_marked(marked); }

// Walks the text character by character: chars is compared with the two positions, byte finds the
// place in the string. The marks are written before the end test, so a position equal to the
// text's length still shows, as in "bar foo|".
std::string render(const Swapped& swapped) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t byte = 0;; ++chars) {
    if (chars == swapped.anchor && swapped.anchor != swapped.caret) {
      out += '^';
    }
    if (chars == swapped.caret) {
      out += '|';
    }
    if (byte >= swapped.text.size()) {
      return out;
    }
    const std::size_t len =
        base::utf8::sequence_length(static_cast<unsigned char>(swapped.text[byte]));
    out.append(swapped.text, byte, len);
    byte += len;
  }
}

struct Case {
  const char* marked;
  bool right;
  const char* expected;  // nullptr: nothing to swap.
};

TEST(WordSwap, Table) {
  const Case cases[] = {
      {"foo| bar", true, "bar foo|"},
      {"fo|o, bar", true, "bar, fo|o"},
      {"foo |bar", false, "|bar foo"},
      {"foo |bar", true, nullptr},
      {"foo  |  bar", true, nullptr},
      {"foo  |  bar", false, nullptr},
      {"f|oo\n\nbar", true, "bar\n\nf|oo"},
      {"foo\n\nba|r", false, "ba|r\n\nfoo"},
      {"snake_|case x", true, "x snake_|case"},
      {"one ^two three| four", true, "one four ^two three|"},
      {"one |two three^ four", true, "one four ^two three|"},
      {"one two ^three four|", false, "one ^three four| two"},
      {"a|b", true, nullptr},
      {"a|b", false, nullptr},
      {"|foo bar", false, nullptr},
      {"foo| .", true, nullptr},
      {"x1| 2y", true, "2y x1|"},
      {"héllo| wörld", true, "wörld héllo|"},
      {"x, 日本|語", false, "日本|語, x"},
      {"a-b|", false, "b|-a"},
      // A selection ending inside a word swaps with the rest of that word.
      {"a^, |bc", true, "abc^, |"},
  };
  for (const Case& c : cases) {
    const Marked in = parse(c.marked);
    const auto got = swap(in.text, in.caret, in.anchor, c.right);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.marked << (c.right ? " right" : " left");
    } else {
      ASSERT_TRUE(got.has_value()) << c.marked << (c.right ? " right" : " left");
      EXPECT_EQ(render(*got), c.expected) << c.marked << (c.right ? " right" : " left");
    }
  }
}

// With 99 taken as 7, the caret touches bar, which moves to the front; the caret keeps its offset
// of 3 within the word. To the right nothing follows, and an empty text has no word to move.
TEST(WordSwap, PositionsPastTheEndCountAsTheEnd) {
  const auto got = swap("foo bar", 99, 99, false);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(render(*got), "bar| foo");
  EXPECT_FALSE(swap("foo bar", 99, 99, true).has_value());
  EXPECT_FALSE(swap("", 0, 0, true).has_value());
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  // The loop header has no step: decode moves byte past the character it reads.
  for (std::size_t byte = 0; byte < text.size();) {
    out.push_back(base::utf8::decode(text, byte));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    base::utf8::append(out, c);
  }
  return out;
}

// The swap spelled out on a character vector, position by position.
std::optional<Swapped> naive_swap(std::string_view text, std::size_t caret, std::size_t anchor,
                                  bool right) {
  const std::u32string t = to_u32(text);
  const std::size_t n = t.size();
  caret = std::min(caret, n);
  anchor = std::min(anchor, n);
  const std::size_t lo = std::min(caret, anchor);
  const std::size_t hi = std::max(caret, anchor);
  auto word = [&](std::size_t i) { return oxel_core::unicode::is_word_char(t[i]); };
  // [p, q) is the part that moves: the selection as it stands, or the word around a bare caret.
  std::size_t p = lo;
  std::size_t q = hi;
  if (lo == hi) {
    while (p > 0 && word(p - 1)) --p;
    while (q < n && word(q)) ++q;
    if (p == q) return std::nullopt;
  }
  if (right) {
    // [q, m) is the gap and [m, r) the next word. For "foo bar" with the caret at 1, p is 0, q 3,
    // m 4 and r 7; the result is "bar foo" and the caret becomes 7 - (3 - 1) = 5, still just after
    // the f.
    std::size_t m = q;
    while (m < n && !word(m)) ++m;
    if (m == n) return std::nullopt;
    std::size_t r = m;
    while (r < n && word(r)) ++r;
    const std::u32string out =
        t.substr(0, p) + t.substr(m, r - m) + t.substr(q, m - q) + t.substr(p, q - p) + t.substr(r);
    // A selection comes back with its anchor at the start and its caret at the end, whichever way
    // round it was given.
    if (lo < hi) return Swapped{to_utf8(out), r - (q - p), r};
    return Swapped{to_utf8(out), r - (q - caret), r - (q - caret)};
  }
  // The mirror image: [s, p) is the gap and [w, s) the word before. For "foo bar" with the caret
  // at 5, p is 4, s 3 and w 0, so the caret lands at 0 + (5 - 4) = 1.
  std::size_t s = p;
  while (s > 0 && !word(s - 1)) --s;
  if (s == 0) return std::nullopt;
  std::size_t w = s;
  while (w > 0 && word(w - 1)) --w;
  const std::u32string out =
      t.substr(0, w) + t.substr(p, q - p) + t.substr(s, p - s) + t.substr(w, s - w) + t.substr(q);
  if (lo < hi) return Swapped{to_utf8(out), w, w + (q - p)};
  return Swapped{to_utf8(out), w + (caret - p), w + (caret - p)};
}

std::string random_text(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {"a", "b", "z", "_",  "7", "é",  "日", "😀",
                                                  " ", " ", ",", "\n", "-", "\t", "ß",  "."};
  std::string out;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 20)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  }
  return out;
}

std::u32string sorted_chars(std::string_view text) {
  std::u32string chars = to_u32(text);
  std::sort(chars.begin(), chars.end());
  return chars;
}

// Whether the character before `position` is a word character (false outside the text).
bool word_before(std::string_view text, std::size_t position) {
  const std::u32string chars = to_u32(text);
  return position > 0 && position <= chars.size() &&
         oxel_core::unicode::is_word_char(chars[position - 1]);
}

TEST(WordSwap, RandomAgainstCharacterVector) {
  std::mt19937 rng(20240611);
  int swapped = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::string text = random_text(rng);
    const std::size_t n = base::utf8::count_chars(text);
    // Reaches two past the end, so clamping is exercised as well.
    std::uniform_int_distribution<std::size_t> position(0, n + 2);
    const std::size_t caret = position(rng);
    const std::size_t anchor = rng() % 2 == 0 ? caret : position(rng);
    const bool right = rng() % 2 == 0;
    const auto got = swap(text, caret, anchor, right);
    const auto expected = naive_swap(text, caret, anchor, right);
    ASSERT_EQ(got.has_value(), expected.has_value()) << text << " " << caret << " " << anchor;
    if (!got) continue;
    ++swapped;
    EXPECT_EQ(got->text, expected->text);
    EXPECT_EQ(got->caret, expected->caret);
    EXPECT_EQ(got->anchor, expected->anchor);
    // Holds independently of naive_swap: a swap reorders characters and neither adds nor drops
    // one.
    EXPECT_EQ(sorted_chars(got->text), sorted_chars(text));

    // Swapping back from where the first swap left the positions restores the text. A
    // selection with a word character just outside it would carry part of that word along,
    // so those are skipped.
    const std::size_t lo = std::min({caret, anchor, n});
    const std::size_t hi = std::min(std::max(caret, anchor), n);
    // Swapping the selected b of "ab c" to the right gives "ac b". Swapping back would take "ac"
    // as one word and give "b ac". For a left swap the character to look at is the one at hi,
    // hence hi + 1.
    if (caret != anchor && (right ? word_before(text, lo) : word_before(text, hi + 1))) continue;
    const auto back = swap(got->text, got->caret, got->anchor, !right);
    ASSERT_TRUE(back.has_value()) << text << " " << caret << " " << anchor;
    EXPECT_EQ(back->text, text);
    if (caret == anchor) {
      EXPECT_EQ(back->caret, lo);
    } else {
      EXPECT_EQ(back->anchor, lo);
      EXPECT_EQ(back->caret, hi);
    }
  }
  // Guards against a run where hardly any text could be swapped and the checks above rarely ran.
  EXPECT_GT(swapped, 2000);
}

// Words and blanks of up to two hundred characters, so that the rope form's first window around
// the piece is often too small and must grow.
std::string long_runs_text(std::mt19937& rng) {
  static const std::vector<std::string> word = {"a", "z", "_", "7", "é", "日", "😀", "ß"};
  static const std::vector<std::string> blank = {" ", ",", "\n", "-", "\t", "."};
  std::string out;
  for (std::size_t runs = rng() % 8; runs > 0; --runs) {
    const auto& pieces = runs % 2 == 0 ? word : blank;
    for (std::size_t n = rng() % (rng() % 3 == 0 ? 200 : 4); n > 0; --n) {
      out += pieces[rng() % pieces.size()];
    }
  }
  return out;
}

TEST(WordSwap, EditsOverARopeMatchTheStringForm) {
  std::mt19937 rng(1802);
  int swapped = 0;
  for (int iteration = 0; iteration < 6000; ++iteration) {
    const std::string bytes = iteration % 2 == 0 ? random_text(rng) : long_runs_text(rng);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[iteration % 2], rng);
    const std::size_t n = base::utf8::count_chars(bytes);
    const std::size_t caret = rng() % (n + 3);
    const std::size_t anchor = rng() % 2 == 0 ? caret : rng() % (n + 3);
    const bool right = rng() % 2 == 0;
    const auto expected = swap(bytes, caret, anchor, right);
    const auto got = swap(text, caret, anchor, right);
    ASSERT_EQ(got.has_value(), expected.has_value()) << bytes << " " << caret << " " << anchor;
    if (!got) continue;
    ++swapped;
    textbuf::Text edited = text;
    textbuf::apply(edited, got->edits);
    EXPECT_EQ(edited.to_string(), expected->text) << bytes << " " << caret << " " << anchor;
    EXPECT_EQ(got->caret, expected->caret);
    EXPECT_EQ(got->anchor, expected->anchor);
  }
  EXPECT_GT(swapped, 2000);
}

}  // namespace
