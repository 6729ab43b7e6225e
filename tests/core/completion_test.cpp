#include "oxel_core/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "oxel_core/unicode.h"
#include "test_support/marked_text.h"
#include "test_support/ropes.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace {

using oxel_core::completion::collect_words;
using oxel_core::completion::current_word;
using oxel_core::completion::matches;
using oxel_core::completion::Suggest;
using oxel_core::completion::WordCount;
using oxel_core::completion::WordList;

using Marked = test_support::MarkedText;

// Splits "ab|c" into the text "abc" and the caret 2 (in characters).
Marked parse_marked(std::string_view marked) {
  Marked out = test_support::parse_marked(marked, {.caret = '|', .anchor = '\0'});
  EXPECT_TRUE(out.has_caret) << marked;
  return out;
}

std::string show(const WordList& words) {
  std::string out;
  for (const WordCount& entry : words) {
    out += "(" + entry.word + ", " + std::to_string(entry.count) + ") ";
  }
  return out;
}

std::vector<std::string> words_of(const WordList& list) {
  std::vector<std::string> out;
  for (const WordCount& entry : list) {
    out.push_back(entry.word);
  }
  return out;
}

TEST(CollectWords, Table) {
  struct Case {
    const char* text;
    WordList expected;
  };
  const Case cases[] = {
      {"the cat, the hat; a_b x1y the",
       {{"the", 3}, {"a_b", 1}, {"cat", 1}, {"hat", 1}, {"x1y", 1}}},
      {"Word word Word", {{"Word", 2}, {"word", 1}}},
      {"", {}},
      {"a ab ;; ,", {}},
      // Exactly three characters are enough; a prefix sorts before its extension.
      {"abcd abc", {{"abc", 1}, {"abcd", 1}}},
      // Byte order: upper case before lower case, ASCII before anything encoded in several bytes.
      {"ééé zzz Zed", {{"Zed", 1}, {"zzz", 1}, {"ééé", 1}}},
      // Length counts characters: «ét» has three bytes but two characters.
      {"ét été été", {{"été", 2}}},
      {"日本語 日本 日本語", {{"日本語", 2}}},
      // An emoji is no word character, so it splits the run.
      {"foo😀foo😀😀fo", {{"foo", 2}}},
      // Other digits and letter numbers belong to words; the no-break space does not.
      {"x٣٤ x٣٤ ⅫⅫⅫ\u00A0abc", {{"x٣٤", 2}, {"abc", 1}, {"ⅫⅫⅫ", 1}}},
      {"__init__\n__init__\ttab\r\n", {{"__init__", 2}, {"tab", 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(collect_words(c.text)), show(c.expected)) << c.text;
  }
}

// The plain reading of the rules: split at every non-word character, count the
// pieces of at least three characters, order by count and then by bytes.
WordList oracle_words(std::string_view text) {
  std::map<std::string, std::size_t> counts;
  std::string piece;
  std::size_t piece_chars = 0;
  auto flush = [&] {
    if (piece_chars >= 3) {
      ++counts[piece];
    }
    piece.clear();
    piece_chars = 0;
  };
  for (std::size_t byte = 0; byte < text.size();) {
    const std::size_t start = byte;
    const char32_t c = base::utf8::decode(text, byte);
    if (oxel_core::unicode::is_word_char(c)) {
      piece += text.substr(start, byte - start);
      ++piece_chars;
    } else {
      flush();
    }
  }
  flush();
  WordList out;
  for (const auto& [word, count] : counts) {
    out.push_back({word, count});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const WordCount& a, const WordCount& b) { return a.count > b.count; });
  return out;
}

// Random texts of three kinds: dense non-ASCII, mostly ASCII with rare non-ASCII
// characters, and ASCII with long words that span whole 64-byte blocks.
std::string random_text(std::mt19937& rng, int kind, std::size_t length) {
  static const std::vector<std::string> mixed_pieces = {
      "a", "b",  "c",  "Z", "_", "7", " ", " ", ",",      "\n", "é", "ß",
      "Я", "日", "本", "😀", "٣", "Ⅻ", "½", "—", "\u00A0", "\t", "'"};
  static const std::vector<std::string> ascii_pieces = {"a", "b", "c", "Z",  "_", "7", "x",
                                                        " ", " ", ",", "\n", "(", "-"};
  static const std::vector<std::string> rare_pieces = {"é", "日", "😀", "—", "٣", "\u00A0"};
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (kind == 0) {
      text += mixed_pieces[rng() % mixed_pieces.size()];
    } else if (kind == 1) {
      text += rng() % 150 == 0 ? rare_pieces[rng() % rare_pieces.size()]
                               : ascii_pieces[rng() % ascii_pieces.size()];
    } else {
      text += rng() % 60 == 0 ? ascii_pieces[7 + rng() % 6] : ascii_pieces[rng() % 7];
    }
  }
  return text;
}

TEST(CollectWords, MatchesOracleOnRandomTexts) {
  std::mt19937 rng(20240611);
  for (int iteration = 0; iteration < 900; ++iteration) {
    const int kind = iteration % 3;
    // A few long texts grow the vocabulary past the counter's first table size.
    const std::size_t length = iteration % 150 < 3 ? 60000 : rng() % 400;
    const std::string text = random_text(rng, kind, length);
    const WordList expected = oracle_words(text);
    const WordList actual = collect_words(text);
    ASSERT_EQ(show(actual), show(expected)) << "iteration " << iteration << ": " << text;
  }
}

// Over a rope the words come out the same, however its runs cut them: tiny blocks and leaves
// and broken runs put a boundary inside words, inside characters and between them.
TEST(CollectWords, OverRunsMatchesTheStringForm) {
  std::mt19937 rng(20270105);
  for (int iteration = 0; iteration < 600; ++iteration) {
    const int kind = iteration % 3;
    const std::size_t length = iteration % 100 < 2 ? 20000 : rng() % 400;
    const std::string bytes = random_text(rng, kind, length);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[iteration % 2], rng);
    ASSERT_EQ(show(collect_words(text)), show(collect_words(bytes)))
        << "iteration " << iteration << ": " << bytes;
  }
}

// Texts of scripts written without spaces give runs without an ASCII word break: the words
// still come out the same, whether other breaks cut them or one word fills the whole text.
TEST(CollectWords, OverRunsWithoutAsciiBreaksMatchesTheStringForm) {
  std::mt19937 rng(1807);
  const std::vector<std::string> pieces = {"日", "本", "語", "\u00e9", "\u3002", "\u3001"};
  for (int iteration = 0; iteration < 6; ++iteration) {
    std::string bytes;
    // The last texts hold no break at all: one word of some hundred thousand characters.
    const std::size_t kinds = iteration < 4 ? pieces.size() : 4;
    while (bytes.size() < 200000 + 50000 * static_cast<std::size_t>(iteration)) {
      bytes += pieces[rng() % kinds];
    }
    const textbuf::Text text(bytes,
                             textbuf::Shape{4096, 1000 + 7 * static_cast<std::size_t>(iteration)});
    textbuf::Text broken = test_support::broken_rope(bytes, textbuf::Shape{4096, 512}, rng, 4000);
    ASSERT_EQ(show(collect_words(text)), show(collect_words(bytes))) << "iteration " << iteration;
    ASSERT_EQ(show(collect_words(broken)), show(collect_words(bytes))) << "iteration " << iteration;
  }
}

// Over a rope the word at the caret, the offered items and the accepted word are those of the
// string forms; words of up to hundreds of characters make the window around the caret grow.
TEST(Suggest, OverARopeMatchesTheStringForms) {
  std::mt19937 rng(1804);
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const std::string bytes = random_text(rng, iteration % 3, rng() % 600);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[iteration % 2], rng);
    const std::size_t caret = rng() % (base::utf8::count_chars(bytes) + 2);
    ASSERT_EQ(current_word(text, caret), current_word(bytes, caret)) << bytes << " @" << caret;
    const WordList words = collect_words(bytes);
    Suggest expected;
    Suggest got;
    expected.refresh(bytes, caret, words);
    got.refresh(text, caret, words);
    ASSERT_EQ(got.shown, expected.shown) << bytes << " @" << caret;
    if (!expected.shown) continue;
    ASSERT_EQ(got.items, expected.items);
    expected.selected = got.selected = rng() % expected.items.size();
    std::string accepted = bytes;
    const auto expected_caret = expected.accept(accepted, caret);
    const auto list = got.accept(text, caret);
    ASSERT_TRUE(list && expected_caret);
    textbuf::Text edited = text;
    textbuf::apply(edited, list->edits);
    EXPECT_EQ(edited.to_string(), accepted);
    EXPECT_EQ(list->caret, *expected_caret);
    EXPECT_FALSE(got.shown);
  }
}

// Words that agree in their first 8, 16 or 24 bytes are ordered by the bytes after them,
// and a word before every longer word it begins.
TEST(CollectWords, TiesBeyondTheFirstBytes) {
  const std::string a24(24, 'a');
  struct Case {
    std::string text;
    WordList expected;
  };
  const Case cases[] = {
      {"abcdefghi abcdefgh abcdefgha", {{"abcdefgh", 1}, {"abcdefgha", 1}, {"abcdefghi", 1}}},
      {"abcdefghijklmnopz abcdefghijklmnop abcdefghijklmnopa abcdefghijklmnopz",
       {{"abcdefghijklmnopz", 2}, {"abcdefghijklmnop", 1}, {"abcdefghijklmnopa", 1}}},
      // Longer than 24 bytes: the bytes past them decide.
      {a24 + "b " + a24 + "ab " + a24 + " " + a24 + "a " + a24 + "aa " + a24 + "ab",
       {{a24 + "ab", 2}, {a24, 1}, {a24 + "a", 1}, {a24 + "aa", 1}, {a24 + "b", 1}}},
      {a24 + "zzzzzzzzzz2 " + a24 + "zzzzzzzzzz1 " + a24 + "zzzzzzzzzz10",
       {{a24 + "zzzzzzzzzz1", 1}, {a24 + "zzzzzzzzzz10", 1}, {a24 + "zzzzzzzzzz2", 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(collect_words(c.text)), show(c.expected)) << c.text;
  }
}

// Every prefix of a few texts, so that the last word ends at the text's end at every
// length and position: a text under 8 bytes, words loaded near the end, blocks of 64
// bytes cut anywhere, and characters of several bytes cut short (then invalid UTF-8).
TEST(CollectWords, EveryPrefixMatchesOracle) {
  const std::string texts[] = {
      "ab cde fghijklmnopqrstuvwxyzABCDEFGHIJ_0123456789 klm nop qrs tuv wxy zab cde fgh ijk",
      "été naïve straße 日本語 x٣٤ ⅫⅫⅫ\u00A0abc 😀😀 Ωmega ΣΟΦΙΑ привет café über ärger ok",
      "bad\xC3"
      "a stray\x80x \xFF\xFEyes\xE2\x82 \xF0\x9F\x98 tail\xC3\xA9\xC3",
  };
  for (const std::string& full : texts) {
    for (std::size_t size = 0; size <= full.size(); ++size) {
      const std::string text = full.substr(0, size);
      ASSERT_EQ(show(collect_words(text)), show(oracle_words(text))) << text;
    }
  }
}

// Vocabularies larger than any cache-sized table: thousands of distinct words of 4 to 50
// bytes sharing prefixes, a little non-ASCII, counts from 1 to thousands. The last round
// lists more distinct words than the text's size foresees before it repeats them, so that
// words counted before the counts are moved are counted again after.
TEST(CollectWords, LargeVocabularyMatchesOracle) {
  static const std::vector<std::string> syllable_list = {"ka",  "lo",  "mi",  "ten", "dra", "vel",
                                                         "Or",  "pi",  "zet", "_",   "7",   "é",
                                                         "qua", "rix", "日",  "wen"};
  struct Round {
    std::size_t vocabulary;
    std::size_t picks;
    bool skewed;  // A few words hundreds of times and most once or never, else all alike.
    bool listed_first;
  };
  const Round rounds[] = {{20000, 120000, true, false}, {40000, 40000, false, true}};
  std::mt19937 rng(31337);
  for (const Round& round : rounds) {
    std::vector<std::string> vocabulary;
    std::string text;
    for (std::size_t n = 0; n < round.vocabulary; ++n) {
      std::string word;
      const std::size_t syllables = 4 + rng() % (n % 10 == 0 ? 14 : 5);
      for (std::size_t s = 0; s < syllables; ++s) {
        word += syllable_list[rng() % syllable_list.size()];
      }
      if (round.listed_first) {
        text += word + " ";
      }
      vocabulary.push_back(word);
    }
    for (std::size_t n = 0; n < round.picks; ++n) {
      const double u = static_cast<double>(rng()) / static_cast<double>(rng.max());
      const double at = round.skewed ? u * u * u : u;
      text += vocabulary[std::min(static_cast<std::size_t>(at * round.vocabulary),
                                  round.vocabulary - 1)];
      text += rng() % 9 == 0 ? ", " : " ";
    }
    ASSERT_EQ(show(collect_words(text)), show(oracle_words(text))) << "words " << round.picks;
  }
}

TEST(CurrentWord, Table) {
  struct Case {
    const char* marked;
    std::size_t start;
    std::size_t end;
  };
  const Case cases[] = {
      {"foo b|ar", 4, 7},  {"foo| bar", 0, 3},  {"foo |bar", 4, 7}, {"foo | bar", 4, 4},
      {"|", 0, 0},         {"|foo", 0, 3},      {"hel|xyz", 0, 6},  {"x_1|", 0, 3},
      {"wö|rter ü", 0, 6}, {"日本|語。", 0, 3}, {"a😀|b", 2, 3},     {"a|😀b", 0, 1},
  };
  for (const Case& c : cases) {
    const Marked m = parse_marked(c.marked);
    const auto range = current_word(m.text, m.caret);
    EXPECT_EQ(range.start, c.start) << c.marked;
    EXPECT_EQ(range.end, c.end) << c.marked;
  }
}

TEST(CurrentWord, ClampsCaretPastTheEnd) {
  struct Case {
    const char* text;
    std::size_t caret;
    std::size_t start;
    std::size_t end;
  };
  const Case cases[] = {
      {"foo bar", 100, 4, 7},
      {"foo ", 5, 4, 4},
      {"süß", 9, 0, 3},
      {"", 3, 0, 0},
  };
  for (const Case& c : cases) {
    const auto range = current_word(c.text, c.caret);
    EXPECT_EQ(range.start, c.start) << c.text;
    EXPECT_EQ(range.end, c.end) << c.text;
  }
}

TEST(Matches, Table) {
  const WordList words = {{"hello", 3}, {"help", 2}, {"hel", 1}, {"Hello", 1}, {"world", 1}};
  struct Case {
    const char* prefix;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"h", {"hello", "help", "hel"}},
      // The word equal to the prefix occurs once: it is the one being typed.
      {"hel", {"hello", "help"}},
      // Equal to the prefix but also elsewhere in the text: still offered.
      {"help", {"help"}},
      {"hello", {"hello"}},
      {"H", {"Hello"}},
      {"Hello", {}},
      {"x", {}},
      {"helpe", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words_of(matches(words, c.prefix)), c.expected) << c.prefix;
  }
  // Each entry keeps its count.
  const WordList found = matches(words, "help");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].count, 2u);
}

TEST(Suggest, InitialState) {
  const Suggest suggest;
  EXPECT_TRUE(suggest.items.empty());
  EXPECT_EQ(suggest.selected, 0u);
  EXPECT_FALSE(suggest.shown);
  EXPECT_FALSE(suggest.dismissed);
}

// Types a new word letter by letter at the end of «hello hello help», refreshing
// after each letter with the word list of the whole text, as the editor does.
TEST(Suggest, TypingSequence) {
  struct Step {
    const char* typed;
    bool shown;
    std::vector<std::string> items;  // Kept from the step before when the popup hides.
  };
  const Step steps[] = {
      {"h", true, {"hello", "help"}},   {"he", true, {"hello", "help"}},
      {"hel", true, {"hello", "help"}}, {"help", true, {"help"}},
      {"helpx", false, {"help"}},       {"helpxy", false, {"help"}},
  };
  Suggest suggest;
  for (const Step& step : steps) {
    const std::string text = std::string("hello hello help ") + step.typed;
    const std::size_t caret = base::utf8::count_chars(text);
    suggest.refresh(text, caret, collect_words(text));
    EXPECT_EQ(suggest.shown, step.shown) << step.typed;
    EXPECT_EQ(suggest.items, step.items) << step.typed;
    EXPECT_EQ(suggest.selected, 0u) << step.typed;
  }
}

TEST(Suggest, RefreshTable) {
  struct Case {
    const char* name;
    const char* marked;
    bool was_shown;
    bool was_dismissed;
    std::size_t was_selected;
    bool shown;
    std::vector<std::string> items;
    std::size_t selected;
  };
  const std::vector<std::string> old = {"old1", "old2", "old3"};
  // Word list of a text holding «apple apply apt ab ab ab» and the word being typed.
  const WordList words = {{"apple", 2}, {"apply", 2}, {"apt", 1}, {"apzzz", 1}};
  const Case cases[] = {
      {"opening from hidden selects the first",
       "x ap|",
       false,
       false,
       2,
       true,
       {"apple", "apply", "apt", "apzzz"},
       0},
      {"shown keeps the selection",
       "x ap|",
       true,
       false,
       2,
       true,
       {"apple", "apply", "apt", "apzzz"},
       2},
      {"shown clamps the selection", "x appl|", true, false, 2, true, {"apple", "apply"}, 1},
      {"the whole word is the prefix", "x ap|pl", true, false, 1, true, {"apple", "apply"}, 1},
      {"dismissed stays hidden", "x ap|", true, true, 1, false, old, 1},
      {"no word at the caret hides", "x ap |", true, false, 1, false, old, 1},
      {"no candidate hides", "x zz|", true, false, 1, false, old, 1},
      {"only the typed word", "x apzzz|", true, false, 1, false, old, 1},
      {"short words are never offered",
       "a|",
       false,
       false,
       0,
       true,
       {"apple", "apply", "apt", "apzzz"},
       0},
  };
  for (const Case& c : cases) {
    Suggest suggest;
    suggest.items = old;
    suggest.shown = c.was_shown;
    suggest.dismissed = c.was_dismissed;
    suggest.selected = c.was_selected;
    const Marked m = parse_marked(c.marked);
    suggest.refresh(m.text, m.caret, words);
    EXPECT_EQ(suggest.shown, c.shown) << c.name;
    EXPECT_EQ(suggest.items, c.items) << c.name;
    EXPECT_EQ(suggest.selected, c.selected) << c.name;
    EXPECT_EQ(suggest.dismissed, c.was_dismissed) << c.name;
  }
}

TEST(Suggest, ShortWordsOfTheTextAreNeverOffered) {
  const std::string text = "ab ab ab ab abc ab a";
  Suggest suggest;
  suggest.refresh(text, base::utf8::count_chars(text), collect_words(text));
  EXPECT_TRUE(suggest.shown);
  EXPECT_EQ(suggest.items, std::vector<std::string>{"abc"});
}

TEST(Suggest, AcceptTable) {
  struct Case {
    const char* marked;
    std::vector<std::string> items;
    std::size_t selected;
    const char* expected_text;
    std::size_t expected_caret;
  };
  const Case cases[] = {
      {"hel|xyz", {"hello"}, 0, "hello", 5},
      {"say hel|xyz now", {"help", "hello"}, 1, "say hello now", 9},
      {"say hel| now", {"hello"}, 0, "say hello now", 9},
      {"|hel", {"hello"}, 0, "hello", 5},
      {"ü wö|r!", {"wörter"}, 0, "ü wörter!", 8},
      {"日本|", {"日本語"}, 0, "日本語", 3},
      // With no word at the caret the suggestion is inserted there.
      {"foo |", {"hello"}, 0, "foo hello", 9},
  };
  for (const Case& c : cases) {
    const Marked m = parse_marked(c.marked);
    Suggest suggest;
    suggest.items = c.items;
    suggest.selected = c.selected;
    suggest.shown = true;
    std::string text = m.text;
    const auto caret = suggest.accept(text, m.caret);
    ASSERT_TRUE(caret.has_value()) << c.marked;
    EXPECT_EQ(*caret, c.expected_caret) << c.marked;
    EXPECT_EQ(text, c.expected_text) << c.marked;
    EXPECT_FALSE(suggest.shown) << c.marked;
  }
}

TEST(Suggest, AcceptWithSelectionOutsideTheListDoesNothing) {
  struct Case {
    std::vector<std::string> items;
    std::size_t selected;
  };
  const Case cases[] = {{{}, 0}, {{"hello", "help"}, 2}, {{"hello"}, 7}};
  for (const Case& c : cases) {
    Suggest suggest;
    suggest.items = c.items;
    suggest.selected = c.selected;
    suggest.shown = true;
    std::string text = "say hel";
    EXPECT_FALSE(suggest.accept(text, 7).has_value()) << c.selected;
    EXPECT_EQ(text, "say hel");
    EXPECT_TRUE(suggest.shown);
  }
}

TEST(Suggest, DismissHidesAndMarks) {
  Suggest suggest;
  const std::string text = "hello hello he";
  const WordList words = collect_words(text);
  suggest.refresh(text, 14, words);
  ASSERT_TRUE(suggest.shown);
  suggest.dismiss();
  EXPECT_FALSE(suggest.shown);
  EXPECT_TRUE(suggest.dismissed);
  suggest.refresh(text, 14, words);
  EXPECT_FALSE(suggest.shown);
  // Typed text clears the mark in the widget; the next refresh opens the popup again.
  suggest.dismissed = false;
  suggest.refresh(text, 14, words);
  EXPECT_TRUE(suggest.shown);
  EXPECT_EQ(suggest.items, std::vector<std::string>{"hello"});
}

}  // namespace
