#include "sample_text.h"

#include <array>
#include <string_view>

namespace woxel_bench {
namespace {

// splitmix64: tiny, and unlike the standard distributions it gives the same numbers everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  // The state advances by an odd constant and wraps modulo 2^64, which unsigned arithmetic
  // defines, so every state is visited before one repeats. The shifts and multiplications only
  // scramble the returned copy.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // True with a probability of `per_million` in a million.
  bool chance(unsigned per_million) { return below(1000000) < per_million; }
  // An index below n skewed towards 0, roughly like word frequencies.
  std::size_t skewed(std::size_t n) {
    // The shift keeps 53 bits, as many as a double holds exactly, and dividing by 2^53 gives 0 <=
    // u < 1. Squaring pulls the index down: with n = 150, u = 0.5 gives 37 rather than 75, and the
    // result stays below n.
    const double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return static_cast<std::size_t>(u * u * static_cast<double>(n));
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 150> common = {
    "the",    "of",     "and",    "to",      "a",       "in",    "is",      "it",      "that",
    "for",    "was",    "on",     "with",    "as",      "be",    "at",      "by",      "this",
    "from",   "or",     "have",   "an",      "they",    "which", "one",     "you",     "were",
    "her",    "all",    "she",    "there",   "would",   "their", "we",      "him",     "been",
    "has",    "when",   "who",    "will",    "more",    "no",    "if",      "out",     "so",
    "said",   "what",   "up",     "its",     "about",   "into",  "than",    "them",    "can",
    "only",   "other",  "new",    "some",    "could",   "time",  "these",   "two",     "may",
    "then",   "do",     "first",  "any",     "my",      "now",   "such",    "like",    "our",
    "over",   "man",    "me",     "even",    "most",    "made",  "after",   "also",    "did",
    "many",   "before", "must",   "through", "back",    "years", "where",   "much",    "your",
    "way",    "well",   "down",   "should",  "because", "each",  "just",    "those",   "people",
    "how",    "too",    "little", "state",   "good",    "very",  "make",    "world",   "still",
    "own",    "see",    "men",    "work",    "long",    "get",   "here",    "between", "both",
    "life",   "being",  "under",  "never",   "day",     "same",  "another", "know",    "while",
    "last",   "might",  "great",  "old",     "year",    "off",   "come",    "since",   "against",
    "buffer", "window", "editor", "file",    "line",    "caret", "text",    "search",  "value",
    "count",  "index",  "result", "error",   "config",  "kernel"};

constexpr std::array<std::string_view, 18> non_ascii = {
    "Straße", "straße", "Ωmega", "ωmega", "ΩMEGA",    "σοφία", "ΣΟΦΙΑ", "Σοφία",  "привет",
    "Привет", "ПРИВЕТ", "naïve", "café",  "İstanbul", "über",  "Ärger", "日本語", "🙂"};

constexpr std::array<std::string_view, 24> syllable_list = {
    "ka", "lo",  "mi",  "ten", "dra", "vel", "sun", "or", "pi",  "zet", "qua", "ri",
    "no", "bex", "tal", "us",  "fi",  "gor", "han", "el", "wen", "jo",  "cru", "ix"};

constexpr std::array<std::string_view, 8> types = {"int",    "String", "Vec",  "Map",
                                                   "double", "bool",   "Span", "Buffer"};

// Half the numbers are below 100 and half below 100000; one in ten gets a fraction without zero
// padding, so 5 gives ".5".
std::string number(Random& rng) {
  std::string out = std::to_string(rng.below(rng.chance(500000) ? 100 : 100000));
  if (rng.chance(100000)) {
    out += '.';
    out += std::to_string(rng.below(1000));
  }
  return out;
}

std::string invented_word(Random& rng) {
  std::string out;
  const std::size_t syllables = 2 + rng.below(3);
  for (std::size_t i = 0; i < syllables; ++i) {
    out += syllable_list[rng.below(syllable_list.size())];
  }
  return out;
}

std::string word(Random& rng) {
  if (rng.chance(12)) {
    return rng.chance(500000) ? "quixotic" : "Quixotic";
  }
  if (rng.chance(10000)) {
    // A temperature written with the Kelvin sign, whose lowercase form is the ASCII «k».
    return rng.chance(300000) ? number(rng) + "\u212A"
                              : std::string(non_ascii[rng.below(non_ascii.size())]);
  }
  if (rng.chance(20000)) {
    return number(rng);
  }
  if (rng.chance(220000)) {
    return invented_word(rng);
  }
  return std::string(common[rng.skewed(common.size())]);
}

// Changes only an ASCII first letter: "straße" becomes "Straße", while "ωmega" and "300" come back
// as they were.
std::string capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') {
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
  }
  return w;
}

// Joins one to three words, as in "count_of_line" or "countOfLine". The camel draw is made even
// when no part follows.
std::string identifier(Random& rng) {
  std::string out = word(rng);
  const std::size_t parts = rng.below(3);
  const bool camel = rng.chance(300000);
  for (std::size_t i = 0; i < parts; ++i) {
    if (!camel) {
      out += '_';
    }
    out += camel ? capitalised(word(rng)) : word(rng);
  }
  if (rng.chance(100000)) {
    out += std::to_string(rng.below(10));
  }
  return out;
}

std::string words(Random& rng, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      out += rng.chance(80000) ? ", " : " ";
    }
    out += word(rng);
  }
  return out;
}

// A sentence of 11 to 28 words, followed in 30% of the cases by a shorter one of 4 to 9.
std::string prose(Random& rng) {
  std::string out = capitalised(word(rng));
  out += ' ';
  out += words(rng, 10 + rng.below(18));
  out += rng.chance(100000) ? "?" : ".";
  if (rng.chance(300000)) {
    out += ' ';
    out += capitalised(word(rng));
    out += ' ';
    out += words(rng, 3 + rng.below(6));
    out += '.';
  }
  return out;
}

std::string heading(Random& rng) {
  std::string out(1 + rng.below(3), '#');
  const std::size_t count = 2 + rng.below(5);
  for (std::size_t i = 0; i < count; ++i) {
    out += ' ';
    out += capitalised(word(rng));
  }
  return out;
}

// Code-like lines: '@' stands for an identifier, '#' for a number, '$' for a type name and '~'
// for a few words. The pieces are drawn strictly left to right so the text is the same whatever
// order a compiler would evaluate an expression in.
constexpr std::array<std::string_view, 10> code_lines = {"let @ = @(@, #);",
                                                         "if (@ > #) {",
                                                         "return @;",
                                                         "}",
                                                         "// ~",
                                                         "fn @(@: $) -> $ {",
                                                         "@.@ = \"~\";",
                                                         "/* ~ */",
                                                         "for @ in 0..# {",
                                                         "@ += # * 0x1F;"};

std::string code(Random& rng) {
  std::string out(4 * rng.below(4), ' ');
  for (const char c : code_lines[rng.below(code_lines.size())]) {
    switch (c) {
      case '@':
        out += identifier(rng);
        break;
      case '#':
        out += number(rng);
        break;
      case '$':
        out += types[rng.below(types.size())];
        break;
      case '~':
        out += words(rng, 2 + rng.below(10));
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// The limits are cumulative over 0 to 99: 2% headings, 6% blank lines, 5% list items, 47% prose
// and 40% code.
std::string line(Random& rng) {
  const std::size_t kind = rng.below(100);
  if (kind < 2) {
    return heading(rng);
  }
  if (kind < 8) {
    return "";
  }
  if (kind < 13) {
    std::string item = rng.chance(500000) ? "- " : "1. ";
    return item += prose(rng);
  }
  if (kind < 60) {
    return prose(rng);
  }
  return code(rng);
}

}  // namespace

std::string sample_text(std::size_t bytes, std::uint64_t seed) {
  Random rng(seed);
  std::string out;
  // The loop stops after the line that reaches `bytes`, so the text can run over by part of a
  // line; the extra room usually spares a reallocation there.
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    out += line(rng);
    out += '\n';
  }
  return out;
}

}  // namespace woxel_bench
