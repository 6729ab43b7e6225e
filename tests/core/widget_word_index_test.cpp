// The editor's word counts: edit by edit they stay equal to collect_words of the whole text,
// and the prefix lists are the part of the word list that matching looks at.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "oxel_core/completion.h"
#include "oxel_core/widget/word_index.h"
#include "textbuf/text.h"

namespace {

using oxel_core::completion::collect_words;
using oxel_core::completion::matches;
using oxel_core::completion::WordCount;
using oxel_core::completion::WordList;
using oxel_core::widget::word_index::for_each_word;
using oxel_core::widget::word_index::WordIndex;

std::string show(const WordList& words) {
  std::string out;
  for (const WordCount& entry : words) {
    out += entry.word + "=" + std::to_string(entry.count) + " ";
  }
  return out;
}

TEST(WordIndex, VisitsTheWordsCollectWordsCounts) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"ab abc", {"abc"}},
      {"foo_bar, baz9 x1y", {"foo_bar", "baz9", "x1y"}},
      {"Straße σοφία 日本語", {"Straße", "σοφία", "日本語"}},
      {"привет-мир", {"привет", "мир"}},
      {"abc\ndef", {"abc", "def"}},
      {"🙂🙂🙂 ab🙂cde", {"cde"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    for_each_word(c.text, [&](std::string_view word) { seen.emplace_back(word); });
    EXPECT_EQ(seen, c.words) << c.text;
  }
}

TEST(WordIndex, BuildGivesTheWordList) {
  const std::string text = "the cat and the hat; the end, and then";
  WordIndex index;
  index.build(text);
  EXPECT_EQ(show(index.list()), show(collect_words(text)));
  EXPECT_EQ(index.count("the"), 3U);
  EXPECT_EQ(index.count("an"), 0U);
}

TEST(WordIndex, ReplacementsRecountTheWordsTheyTouch) {
  struct Case {
    std::string before;
    std::size_t byte;
    std::size_t removed;
    std::string inserted;
  };
  const Case cases[] = {
      {"foo bar", 3, 0, "d"},        // extends a word: foo goes, food comes
      {"foo bar", 3, 1, ""},         // joins two words
      {"foobar", 3, 0, " "},         // splits one
      {"ab cd", 2, 0, "c"},          // makes a word long enough
      {"abc abc abc", 4, 3, "xyz"},  // one of several goes
      {"σοφία x", 2, 2, "οο"},       // inside a multi-byte word
      {"one two three", 0, 13, ""},  // everything
      {"", 0, 0, "new words here"},  // into an empty text
  };
  for (const Case& c : cases) {
    WordIndex index;
    index.build(c.before);
    std::string after = c.before;
    const std::string removed = after.substr(c.byte, c.removed);
    after.replace(c.byte, c.removed, c.inserted);
    index.replace(after, c.byte, removed, c.inserted.size());
    EXPECT_EQ(show(index.list()), show(collect_words(after))) << c.before << " -> " << after;
  }
}

TEST(WordIndex, PrefixListsAreWhatMatchingLooksAt) {
  const std::string text = "sun sunny sunset sun summer Sun süß süßer sunny zeta";
  WordIndex index;
  index.build(text);
  const WordList all = collect_words(text);
  for (const std::string prefix : {"s", "su", "sun", "sunn", "S", "sü", "süß", "z", "q"}) {
    EXPECT_EQ(show(matches(index.starting_with(prefix), prefix)), show(matches(all, prefix)))
        << prefix;
  }
  // The sub-list keeps the word list's order: counts first, then bytes.
  EXPECT_EQ(show(index.starting_with("sun")), "sun=2 sunny=2 sunset=1 ");
}

// Random words from a small alphabet with multi-byte letters, so that edits often join,
// split and touch words, and land next to non-ASCII characters.
std::string random_piece(std::mt19937_64& rng, std::size_t length) {
  static const std::vector<std::string> pieces = {"a", "b", "c", "_",  "1",    " ",  " ",  "\n",
                                                  ".", "é", "ω", "日", "🙂", "ab", "abc"};
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += pieces[rng() % pieces.size()];
  }
  return out;
}

// A character boundary at or before `byte`.
std::size_t boundary(const std::string& text, std::size_t byte) {
  while (byte > 0 && byte < text.size() &&
         (static_cast<unsigned char>(text[byte]) & 0xC0U) == 0x80U) {
    --byte;
  }
  return byte;
}

TEST(WordIndex, RandomEditsMatchAFullCount) {
  std::mt19937_64 rng(20240517);
  std::string text = random_piece(rng, 400);
  WordIndex index;
  index.build(text);
  for (int step = 0; step < 2000; ++step) {
    const std::size_t start = boundary(text, rng() % (text.size() + 1));
    const std::size_t end = boundary(text, std::min(text.size(), start + rng() % 12));
    const std::string removed = text.substr(start, end - start);
    const std::string inserted = random_piece(rng, rng() % 6);
    text.replace(start, end - start, inserted);
    index.replace(text, start, removed, inserted.size());
    if (step % 50 == 0 || step == 1999) {
      const WordList all = collect_words(text);
      ASSERT_EQ(show(index.list()), show(all)) << "step " << step;
      // The prefix lists stay in list order as counts rise and fall, also in a copy.
      const WordIndex copy = index;
      for (const std::string prefix : {"a", "ab", "abc", "b", "é", "éa", "1", "_a", "日"}) {
        std::vector<WordCount> expected;
        for (const WordCount& entry : all) {
          if (entry.word.starts_with(prefix)) {
            expected.push_back(entry);
          }
        }
        ASSERT_EQ(show(index.starting_with(prefix)), show(expected))
            << "step " << step << " prefix " << prefix;
        ASSERT_EQ(show(copy.starting_with(prefix)), show(expected))
            << "step " << step << " prefix " << prefix;
      }
    }
    ASSERT_EQ(index.size(), collect_words(text).size()) << "step " << step;
  }
}

// Over a rope of tiny leaves: the count of a whole rope, and replacements that read a window
// around them, widened past long words at either end.
TEST(WordIndex, RopeEditsMatchAFullCount) {
  std::mt19937_64 rng(77);
  std::string text = random_piece(rng, 400) + " " + std::string(700, 'w') + "é" +
                     random_piece(rng, 200) + std::string(900, 'z');
  textbuf::Text rope(text, textbuf::Shape{64, 16});
  WordIndex index;
  index.build(rope);
  ASSERT_EQ(show(index.list()), show(collect_words(text)));
  for (int step = 0; step < 600; ++step) {
    const std::size_t start = boundary(text, rng() % (text.size() + 1));
    const std::size_t end = boundary(text, std::min(text.size(), start + rng() % 12));
    const std::string removed = text.substr(start, end - start);
    const std::string inserted = random_piece(rng, rng() % 6);
    text.replace(start, end - start, inserted);
    rope.replace({start, end}, inserted);
    index.replace(rope, start, removed, inserted.size());
    ASSERT_EQ(show(index.list()), show(collect_words(text))) << "step " << step;
  }
}

}  // namespace
