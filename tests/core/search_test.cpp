#include "oxel_core/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "oxel_core/unicode.h"
#include "test_support/ropes.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace {

using oxel_core::search::find_matches;
using oxel_core::search::find_matches_in;
using oxel_core::search::replace_all;
using oxel_core::search::replace_range;
using Positions = std::vector<std::size_t>;

// ---- Reference: the plain character-by-character comparison, one lowercase call per character.

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  // The loop has no step of its own: decode moves byte past the character it reads.
  for (std::size_t byte = 0; byte < text.size();) {
    out.push_back(base::utf8::decode(text, byte));
  }
  return out;
}

// Encodes the half-open range [from, to) of characters, so equal bounds give an empty string.
std::string utf8_of(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    base::utf8::append(out, chars[i]);
  }
  return out;
}

// Compares the full lowercase forms, which may hold several characters. "Σ" and "σ" agree because
// both give "σ", while "İ" gives two characters and so cannot equal a plain "i".
bool same_char(char32_t a, char32_t b) {
  return a == b || oxel_core::unicode::lowercase(a) == oxel_core::unicode::lowercase(b);
}

Positions reference_find(std::string_view text, std::string_view pattern) {
  const std::vector<char32_t> t = chars_of(text);
  const std::vector<char32_t> p = chars_of(pattern);
  Positions out;
  // Without this check an empty pattern would match at each position, since the inner loop would
  // finish at once with j equal to the size 0.
  if (p.empty() || p.size() > t.size()) {
    return out;
  }
  // Advances by one even after a match, so overlapping matches are all reported: "aa" in "aaaa"
  // gives 0, 1 and 2.
  for (std::size_t i = 0; i + p.size() <= t.size(); ++i) {
    std::size_t j = 0;
    while (j < p.size() && same_char(t[i + j], p[j])) {
      ++j;
    }
    if (j == p.size()) {
      out.push_back(i);
    }
  }
  return out;
}

// Replaces from left to right without overlap; f is the first character not yet copied or
// replaced. For "aaa" with "aa" replaced by "b", the match at 0 sets f to 2, the match at 1 is
// skipped, and the remaining "a" gives "ba".
oxel_core::search::Replaced reference_replace_all(std::string_view text, std::string_view pattern,
                                                  std::string_view replacement) {
  const std::vector<char32_t> t = chars_of(text);
  // Measured in characters, like f and g. A match has as many characters as the pattern but
  // perhaps not as many bytes: "k" takes one, the Kelvin sign three.
  const std::size_t m = chars_of(pattern).size();
  oxel_core::search::Replaced out;
  std::size_t f = 0;
  for (const std::size_t g : reference_find(text, pattern)) {
    if (g < f) {
      continue;
    }
    out.text += utf8_of(t, f, g);
    out.text += replacement;
    f = g + m;
    ++out.count;
  }
  // Copies the tail, or the whole text when nothing matched and f is still 0.
  out.text += utf8_of(t, f, t.size());
  return out;
}

// ---- Fixed cases.

TEST(FindMatches, Cases) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    Positions expected;
  };
  const Case cases[] = {
      {"Straße STRASSE", "strasse", {7}},  // «ß» never stands for two characters
      {"Straße STRASSE", "STRAẞE", {0}},   // capital sharp s lowercases to «ß»
      {"abc", "ABC", {0}},
      {"abc", "", {}},
      {"", "a", {}},
      {"ab", "abc", {}},
      {"aaaa", "aa", {0, 1, 2}},
      {"5\u212A 5k 5K", "5k", {0, 3, 6}},  // the Kelvin sign lowercases to «k»
      {"5\u212A 5k 5K", "5\u212A", {0, 3, 6}},
      {"i\u0307 İ I ı i", "İ", {3}},  // «İ» lowercases to two characters: only itself has them
      {"i\u0307 İ I ı i", "i", {0, 5, 9}},
      {"i\u0307 İ I ı i", "ı", {7}},
      {"σΣς", "σ", {0, 1}},
      {"σΣς", "Σ", {0, 1}},
      {"σΣς", "ς", {2}},               // final sigma is its own lowercase
      {"\u2126 ω Ω", "ω", {0, 2, 4}},  // the ohm sign lowercases to omega
      {"日本 abc ABC", "b", {4, 8}},
      {"🙂a🙂A🙂\n", "a🙂", {1, 3}},
      {"Привет, ПРИВЕТ!", "привет", {0, 8}},
      {"x\ny\n", "\n", {1, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_matches(c.text, c.pattern), c.expected)
        << "«" << c.text << "» for «" << c.pattern << "»";
  }
}

// Asks whether the pattern matches exactly at start, without looking further on: "hE" is in
// "Hello" at 0 but not at 1. A start at or beyond the end and an empty pattern both give false.
TEST(FindMatchesIn, Cases) {
  struct Case {
    std::string_view text;
    std::size_t start;
    std::string_view pattern;
    bool expected;
  };
  const Case cases[] = {
      {"Hello", 0, "hE", true},  {"Hello", 1, "hE", false}, {"Hello", 3, "LO", true},
      {"Hello", 4, "ox", false}, {"Hello", 5, "o", false},  {"Hello", 9, "o", false},
      {"Hello", 0, "", false},   {"日本語", 2, "語", true}, {"Straße", 4, "ss", false},
      {"5\u212A", 1, "K", true}, {"İ", 0, "i", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_matches_in(c.text, c.start, c.pattern), c.expected)
        << "«" << c.text << "» at " << c.start << " for «" << c.pattern << "»";
  }
}

// The replacement goes in as written, whatever the case of the match. Matches do not overlap, and
// an empty pattern leaves the text alone with a count of 0.
TEST(ReplaceAll, Cases) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    std::string_view replacement;
    std::string_view expected;
    std::size_t count;
  };
  const Case cases[] = {
      {"Cat cat CAT", "cat", "dog", "dog dog dog", 3},
      {"Cat cat CAT", "cow", "dog", "Cat cat CAT", 0},
      {"aaaa", "aa", "b", "bb", 2},
      {"aaa", "aa", "b", "ba", 1},
      {"abc", "", "x", "abc", 0},
      {"Straße and STRASSE", "STRAßE", "Road", "Road and STRASSE", 1},
      {"日本 and 日本", "日本", "", " and ", 2},
      {"x", "X", "yy", "yy", 1},
  };
  for (const Case& c : cases) {
    const oxel_core::search::Replaced result = replace_all(c.text, c.pattern, c.replacement);
    EXPECT_EQ(result.text, c.expected) << "«" << c.text << "» for «" << c.pattern << "»";
    EXPECT_EQ(result.count, c.count) << "«" << c.text << "» for «" << c.pattern << "»";
  }
}

// Start and length count characters, and both are cut at the end of the text: from 2, a length of
// 10 in "abc" replaces just the "c", and a start of 5 appends. Length 0 inserts without removing.
TEST(ReplaceRange, Cases) {
  struct Case {
    std::string_view text;
    std::size_t start;
    std::size_t length;
    std::string_view replacement;
    std::string_view expected;
  };
  const Case cases[] = {
      {"hello world", 6, 5, "there", "hello there"},
      {"日本語", 1, 1, "x", "日x語"},
      {"abc", 0, 0, "_", "_abc"},
      {"abc", 2, 10, "Z", "abZ"},
      {"abc", 5, 1, "Z", "abcZ"},
      {"a🙂b", 1, 1, "", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_range(c.text, c.start, c.length, c.replacement), c.expected)
        << "«" << c.text << "» at " << c.start << "+" << c.length;
  }
}

// Long runs of multi-byte characters with nothing to find: the characters before a later match
// are still counted exactly.
TEST(FindMatches, CountsLongNonAsciiRunsExactly) {
  struct Case {
    std::string_view filler;
    std::size_t repeat;
  };
  const Case cases[] = {{"ж", 5000}, {"ж", 30000}, {"日本", 7000}, {"🙂a", 9000}, {"é", 100}};
  for (const Case& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.repeat; ++i) {
      text += c.filler;
    }
    const std::size_t before = base::utf8::count_chars(text);
    text += "xQz";
    // The "x" takes position before, so "Q" is at before + 1. For "日本" repeated 7000 times that is
    // 14001, although 42000 bytes come first.
    EXPECT_EQ(find_matches(text, "q"), Positions{before + 1}) << c.filler << " × " << c.repeat;
  }
}

// Every group of characters sharing a full lowercase mapping: any member as the pattern finds
// exactly the members, so no case variant is missed and nothing else is taken.
TEST(FindMatches, EveryCharacterFindsExactlyItsCaseVariants) {
  // Keyed by the full lowercase form, so characters fall together when same_char would call them
  // equal.
  std::map<std::u32string, std::vector<char32_t>> groups;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no valid UTF-8 encoding.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const std::u32string lower = oxel_core::unicode::lowercase(c);
    // A character that is its own lowercase is left out here; if others map to it, it joins their
    // group below.
    if (lower != std::u32string(1, c)) {
      groups[lower].push_back(c);
    }
  }
  // If lowercase returned its argument unchanged, there would be no groups and the loop below
  // would check nothing.
  ASSERT_GT(groups.size(), 1000u);
  for (auto& [lower, members] : groups) {
    // Adds the lowercase letter itself, as with "k" beside "K" and the Kelvin sign. A form of
    // several characters has no single character to add.
    if (lower.size() == 1 && oxel_core::unicode::lowercase(lower[0]) == lower) {
      members.push_back(lower[0]);
    }
    // Members apart, each followed by the characters of a lowercase form of several characters,
    // which a single pattern character must not match.
    std::vector<char32_t> text;
    Positions expected;
    for (const char32_t m : members) {
      // Taken before the character is appended, so the size is its position. For "İ" the text
      // becomes "İ", "|", "i" and the combining dot, and the one expected position is 0.
      expected.push_back(text.size());
      text.push_back(m);
      text.push_back(U'|');
      if (lower.size() > 1) {
        text.insert(text.end(), lower.begin(), lower.end());
      }
    }
    const std::string utf8 = utf8_of(text, 0, text.size());
    for (const char32_t m : members) {
      EXPECT_EQ(find_matches(utf8, utf8_of({m}, 0, 1)), expected)
          << "U+" << std::hex << static_cast<std::uint32_t>(m);
    }
  }
}

// ---- Seeded random comparisons with the reference.

constexpr std::array<std::string_view, 24> alphabet = {
    "a", "A", "k", "K", "\u212A", "ß", "ẞ", "s",  "S",    "σ", "Σ", "ς",
    "İ", "i", "I", "ı", "\u0307", "é", "É", "\n", "🙂", " ", "Ω", "\u2126"};

std::string random_text(std::mt19937& rng, std::size_t max_chars, std::size_t letters) {
  std::string out;
  const std::size_t n = rng() % (max_chars + 1);
  for (std::size_t i = 0; i < n; ++i) {
    out += alphabet[rng() % letters];
  }
  return out;
}

// A pattern that often occurs: a stretch of the text with some characters swapped for others.
std::string random_pattern(std::mt19937& rng, std::string_view text) {
  const std::vector<char32_t> chars = chars_of(text);
  if (chars.empty() || rng() % 4 == 0) {
    return random_text(rng, 4, alphabet.size());
  }
  const std::size_t start = rng() % chars.size();
  const std::size_t length = 1 + rng() % std::min<std::size_t>(5, chars.size() - start);
  std::string out;
  for (std::size_t i = start; i < start + length; ++i) {
    if (rng() % 3 == 0) {
      out += alphabet[rng() % alphabet.size()];
    } else {
      base::utf8::append(out, chars[i]);
    }
  }
  return out;
}

TEST(FindMatches, AgreesWithReferenceOnRandomTexts) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 3000; ++round) {
    // Small alphabets make long overlapping runs of matches; long texts cross many blocks.
    const std::size_t letters = 2 + rng() % (alphabet.size() - 1);
    const std::string text = random_text(rng, round % 10 == 0 ? 600 : 80, letters);
    const std::string pattern = random_pattern(rng, text);
    ASSERT_EQ(find_matches(text, pattern), reference_find(text, pattern))
        << "round " << round << ": «" << text << "» for «" << pattern << "»";
  }
}

// Texts of several kilobytes take the widest block scan the processor has.
TEST(FindMatches, AgreesWithReferenceOnLongRandomTexts) {
  std::mt19937 rng(31337);
  for (int round = 0; round < 40; ++round) {
    const std::size_t letters = 2 + rng() % (alphabet.size() - 1);
    std::string text;
    while (text.size() < 4096) {
      text += random_text(rng, 400, letters);
    }
    for (int i = 0; i < 5; ++i) {
      const std::string pattern = random_pattern(rng, text);
      ASSERT_EQ(find_matches(text, pattern), reference_find(text, pattern))
          << "round " << round << " for «" << pattern << "»";
    }
  }
}

TEST(FindMatches, AgreesWithReferenceInMostlyAsciiText) {
  std::mt19937 rng(7);
  const std::array<std::string_view, 8> words = {"kelvin ", "5\u212A ", "Straße ",  "strasse\n",
                                                 "ΣΟΦΙΑ ",  "of the ",  "Of THE\n", "İi "};
  // "5k" has to find the Kelvin sign in the words, "σοφια" the capitals, and "f t" a stretch
  // across a space.
  const std::array<std::string_view, 8> patterns = {"K",     "kelvin", "5k",  "STRAßE",
                                                    "σοφια", "of the", "f t", "i"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t n = rng() % (round % 10 == 0 ? 800 : 60);
    for (std::size_t i = 0; i < n; ++i) {
      text += words[rng() % words.size()];
    }
    for (const std::string_view pattern : patterns) {
      ASSERT_EQ(find_matches(text, pattern), reference_find(text, pattern))
          << "round " << round << ": «" << text << "» for «" << pattern << "»";
    }
  }
}

TEST(FindMatchesIn, AgreesWithReferenceOnRandomTexts) {
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = random_text(rng, 30, 2 + rng() % (alphabet.size() - 1));
    const std::string pattern = random_pattern(rng, text);
    const Positions matches = reference_find(text, pattern);
    const std::size_t start = rng() % (chars_of(text).size() + 2);
    const bool expected = std::find(matches.begin(), matches.end(), start) != matches.end();
    ASSERT_EQ(find_matches_in(text, start, pattern), expected)
        << "round " << round << ": «" << text << "» at " << start << " for «" << pattern << "»";
  }
}

// One prepared pattern searches many texts, as a long text's runs are searched one by one.
TEST(FindMatches, PreparedPatternAgreesOnManyTexts) {
  std::mt19937 rng(5150);
  const std::string first = random_text(rng, 200, alphabet.size());
  const std::string pattern = random_pattern(rng, first);
  const oxel_core::search::Pattern prepared(pattern);
  for (int round = 0; round < 500; ++round) {
    const std::size_t letters = 2 + rng() % (alphabet.size() - 1);
    const std::string text =
        round == 0 ? first
                   : random_text(rng, 60, letters) + pattern + random_text(rng, 60, letters);
    const Positions matches = reference_find(text, pattern);
    ASSERT_FALSE(matches.empty());
    ASSERT_EQ(find_matches(text, prepared), matches) << "round " << round;
    const std::size_t start = rng() % (chars_of(text).size() + 2);
    ASSERT_EQ(find_matches_in(text, start, prepared),
              std::find(matches.begin(), matches.end(), start) != matches.end());
  }
  EXPECT_TRUE(find_matches("abc", oxel_core::search::Pattern("")).empty());
  EXPECT_FALSE(find_matches_in("abc", 0, oxel_core::search::Pattern("")));
}

TEST(ReplaceAll, AgreesWithReferenceOnRandomTexts) {
  std::mt19937 rng(4321);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = random_text(rng, 60, 2 + rng() % (alphabet.size() - 1));
    const std::string pattern = random_pattern(rng, text);
    const std::string replacement = random_text(rng, 3, alphabet.size());
    const auto expected = reference_replace_all(text, pattern, replacement);
    const auto result = replace_all(text, pattern, replacement);
    ASSERT_EQ(result.text, expected.text) << "round " << round << ": «" << text << "»";
    ASSERT_EQ(result.count, expected.count) << "round " << round << ": «" << text << "»";
  }
}

}  // namespace

// ---- Over a rope: the same results as over one string, with runs broken everywhere.

namespace {

using oxel_core::search::Match;
using oxel_core::search::Pattern;

// The byte of every character start, and the text's size for the position past the end.
std::vector<std::size_t> char_bytes(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t byte = 0; byte < text.size(); ++byte) {
    if ((static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80) {
      out.push_back(byte);
    }
  }
  out.push_back(text.size());
  return out;
}

// The string form's matches as bytes and characters, with each match's end.
std::vector<Match> string_matches(std::string_view text, std::string_view pattern) {
  const std::vector<std::size_t> bytes = char_bytes(text);
  const std::size_t length = base::utf8::count_chars(pattern);
  std::vector<Match> out;
  for (const std::size_t position : find_matches(text, pattern)) {
    out.push_back(Match{bytes[position], bytes[position + length], position});
  }
  return out;
}

TEST(RopeSearch, FindsWhatTheStringFormFindsAcrossRuns) {
  std::mt19937 rng(1717);
  for (int round = 0; round < 1500; ++round) {
    const std::size_t letters = 2 + rng() % (alphabet.size() - 1);
    const std::string bytes = random_text(rng, round % 10 == 0 ? 900 : 120, letters);
    const std::string pattern = random_pattern(rng, bytes);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng);
    ASSERT_EQ(text.to_string(), bytes);
    const Pattern prepared(pattern);
    ASSERT_EQ(oxel_core::search::find_matches(text, prepared), find_matches(bytes, pattern))
        << "round " << round << ": «" << bytes << "» for «" << pattern << "»";
    std::vector<Match> visited;
    oxel_core::search::for_each_match(text, {0, text.size()}, prepared,
                                      [&visited](const Match& m) { visited.push_back(m); });
    ASSERT_EQ(visited, string_matches(bytes, pattern)) << "round " << round;
  }
}

TEST(RopeSearch, CountsAndJumpsInWindowsAsTheStringFormDoes) {
  std::mt19937 rng(2929);
  for (int round = 0; round < 1500; ++round) {
    const std::size_t letters = 2 + rng() % 8;
    const std::string bytes = random_text(rng, round % 10 == 0 ? 9000 : 150, letters);
    const std::string pattern = random_pattern(rng, bytes);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng);
    const Pattern prepared(pattern);
    const std::vector<Match> all = string_matches(bytes, pattern);
    const std::size_t begin = rng() % (bytes.size() + 1);
    const std::size_t end = begin + rng() % (bytes.size() - begin + 2);
    const auto in_window = std::count_if(
        all.begin(), all.end(), [&](const Match& m) { return m.byte >= begin && m.byte < end; });
    ASSERT_EQ(oxel_core::search::count_matches(text, {begin, end}, prepared),
              static_cast<std::size_t>(in_window))
        << "round " << round << ": [" << begin << ", " << end << ") «" << pattern << "»";
    const auto next =
        std::find_if(all.begin(), all.end(), [&](const Match& m) { return m.byte >= begin; });
    const auto previous =
        std::find_if(all.rbegin(), all.rend(), [&](const Match& m) { return m.byte < begin; });
    EXPECT_EQ(oxel_core::search::next_match(text, begin, prepared),
              next == all.end() ? std::nullopt : std::optional<Match>(*next))
        << "round " << round;
    EXPECT_EQ(oxel_core::search::previous_match(text, begin, prepared),
              previous == all.rend() ? std::nullopt : std::optional<Match>(*previous))
        << "round " << round;
  }
}

// The jump the find bar makes, restated over the list of every match.
std::optional<Match> listed_jump(const std::vector<Match>& all, std::size_t caret,
                                 std::size_t anchor, bool forward) {
  if (all.empty()) {
    return std::nullopt;
  }
  if (forward) {
    const auto next =
        std::find_if(all.begin(), all.end(), [&](const Match& m) { return m.position > caret; });
    return next == all.end() ? all.front() : *next;
  }
  const auto previous = std::find_if(all.rbegin(), all.rend(), [&](const Match& m) {
    return m.position < std::min(caret, anchor);
  });
  return previous == all.rend() ? all.back() : *previous;
}

TEST(RopeSearch, JumpsWrapAsOverTheListOfEveryMatch) {
  std::mt19937 rng(6161);
  const textbuf::Text plain("aaaa");
  // Overlapping matches are all stops, and the last wraps to the first.
  EXPECT_EQ(oxel_core::search::jump_to_match(plain, 2, 2, true, Pattern("aa"))->position, 0u);
  EXPECT_EQ(oxel_core::search::jump_to_match(plain, 0, 2, true, Pattern("aa"))->position, 1u);
  EXPECT_EQ(oxel_core::search::jump_to_match(plain, 0, 2, false, Pattern("aa"))->position, 2u);
  for (int round = 0; round < 1500; ++round) {
    const std::size_t letters = 2 + rng() % 8;
    const std::string bytes = random_text(rng, round % 10 == 0 ? 9000 : 150, letters);
    const std::string pattern = random_pattern(rng, bytes);
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng);
    const std::vector<Match> all = string_matches(bytes, pattern);
    const std::size_t chars = base::utf8::count_chars(bytes);
    const std::size_t caret = rng() % (chars + 1);
    const std::size_t anchor = rng() % 2 == 0 ? caret : rng() % (chars + 1);
    for (const bool forward : {true, false}) {
      ASSERT_EQ(oxel_core::search::jump_to_match(text, caret, anchor, forward, Pattern(pattern)),
                listed_jump(all, caret, anchor, forward))
          << "round " << round << ": «" << bytes << "» «" << pattern << "» " << caret << "/"
          << anchor << (forward ? " forward" : " backward");
    }
  }
}

TEST(RopeSearch, CountAfterAnEditScansOnlyItsWindowAndAgreesWithARecount) {
  std::mt19937 rng(4848);
  for (int round = 0; round < 600; ++round) {
    const std::size_t letters = 2 + rng() % 6;
    std::string bytes = random_text(rng, 200, letters);
    const std::string pattern = random_pattern(rng, bytes);
    const Pattern prepared(pattern);
    textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng);
    std::size_t count = find_matches(bytes, pattern).size();
    for (int step = 0; step < 8; ++step) {
      const std::vector<std::size_t> starts = char_bytes(bytes);
      const std::size_t byte = starts[rng() % starts.size()];
      const auto at = std::lower_bound(starts.begin(), starts.end(), byte);
      const std::size_t stop =
          *std::min(at + static_cast<std::ptrdiff_t>(rng() % 3), starts.end() - 1);
      const std::string inserted = random_text(rng, 3, letters);
      const textbuf::Text before = text;
      text.replace({byte, stop}, inserted);
      bytes.replace(byte, stop - byte, inserted);
      count = oxel_core::search::count_after_edit(
          count, before, text, textbuf::Extent{byte, stop - byte, inserted.size()}, prepared);
      ASSERT_EQ(count, find_matches(bytes, pattern).size())
          << "round " << round << " step " << step << ": «" << bytes << "» «" << pattern << "»";
    }
  }
}

TEST(RopeSearch, ReplacementsAsEditsMakeWhatTheStringFormsMake) {
  std::mt19937 rng(5353);
  for (int round = 0; round < 1500; ++round) {
    const std::size_t letters = 2 + rng() % (alphabet.size() - 1);
    const std::string bytes = random_text(rng, round % 10 == 0 ? 600 : 100, letters);
    const std::string pattern = random_pattern(rng, bytes);
    const std::string replacement = random_text(rng, 3, alphabet.size());
    const textbuf::Text text =
        test_support::broken_rope(bytes, test_support::tiny_shapes[round % 2], rng);
    const auto expected = replace_all(bytes, pattern, replacement);
    const std::vector<textbuf::ByteEdit> edits =
        oxel_core::search::replace_all(text, Pattern(pattern), replacement);
    textbuf::Text replaced = text;
    textbuf::apply(replaced, edits);
    ASSERT_EQ(replaced.to_string(), expected.text) << "round " << round << ": «" << bytes << "»";
    ASSERT_EQ(edits.size(), expected.count);
    const std::size_t chars = base::utf8::count_chars(bytes);
    const std::size_t start = rng() % (chars + 2);
    const std::size_t length = rng() % 5;
    textbuf::Text ranged = text;
    textbuf::apply(ranged, oxel_core::search::replace_range(text, start, length, replacement));
    ASSERT_EQ(ranged.to_string(), replace_range(bytes, start, length, replacement))
        << "round " << round << ": «" << bytes << "» " << start << "+" << length;
  }
}

}  // namespace
