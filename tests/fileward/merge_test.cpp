#include "fileward/merge.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace {

using fileward::merge_text;

// `merged` is absent where the merge must be refused, so one equality check covers both outcomes.
struct Case {
  const char* what;
  std::string base;
  std::string ours;
  std::string theirs;
  std::optional<std::string> merged;
};

TEST(MergeText, CleanMergesAndRefusals) {
  // Edits combine only when they touch separate places. Ours adding f after e and theirs dropping
  // a give b to f, but two different insertions into an empty base have nothing to order them by
  // and are refused.
  const Case cases[] = {
      {"different lines", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
       "A\nb\nc\nd\nE\n"},
      {"insert here, delete there", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\ne\nf\n", "b\nc\nd\ne\n",
       "b\nc\nd\ne\nf\n"},
      {"same line changed both ways", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n", std::nullopt},
      {"both insert at the same place", "", "x\n", "y\n", std::nullopt},
      {"same change on both sides", "a\nb\n", "a\nX\n", "a\nX\n", "a\nX\n"},
      {"only theirs changed", "a\nb\n", "a\nb\n", "a\nb\nc", "a\nb\nc"},
      {"only ours changed", "a\nb\n", "", "a\nb\n", ""},
      {"all empty", "", "", "", ""},
      {"characters beyond ASCII", "\u00e4\nb\nc\nd\n\u20ac\n", "\u00c4\nb\nc\nd\n\u20ac\n",
       "\u00e4\nb\nc\nd\n\U0001F600\n", "\u00c4\nb\nc\nd\n\U0001F600\n"},
      {"marker-like text of the user is kept", "<<<<<<< x\nb\nc\nd\n", "<<<<<<< x\nb\nc\nd\ne\n",
       "<<<<<<< y\nb\nc\nd\n", "<<<<<<< y\nb\nc\nd\ne\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_text(c.base, c.ours, c.theirs), c.merged) << c.what;
  }
}

TEST(MergeText, RefusedMergeLeavesNoMarkers) {
  // A conflict next to a clean change: the clean part must not be applied on its own either.
  EXPECT_EQ(merge_text("a\nb\nc\nd\ne\n", "X\nb\nc\nd\nE\n", "Y\nb\nc\nd\ne\n"), std::nullopt);
}

TEST(MergeText, InvalidUtf8AnywhereIsRefused) {
  const std::string valid = "a\nb\n";
  const std::string changed = "a\nc\n";
  const char* const invalid[] = {
      "\xff\n",              // never a UTF-8 byte
      "\xc0\x80\n",          // overlong NUL
      "\xe0\x80\x80\n",      // overlong three-byte form
      "\xed\xa0\x80\n",      // surrogate
      "\xf4\x90\x80\x80\n",  // above U+10FFFF
      "a\xe2\x82",           // cut short at the end
      "\x80\n",              // lone continuation byte
  };
  // Without the bad bytes each of these would merge cleanly.
  ASSERT_EQ(merge_text(valid, valid, changed), changed);
  for (const char* bad : invalid) {
    // The bad bytes follow two valid lines, so a check that stops at the start of the text would
    // not find them.
    const std::string text = valid + bad;
    EXPECT_EQ(merge_text(text, valid, changed), std::nullopt) << "base " << text;
    // Only ours differs from the base here, so a shortcut that returned the one changed side
    // without validating it would fail.
    EXPECT_EQ(merge_text(valid, text, valid), std::nullopt) << "ours " << text;
    EXPECT_EQ(merge_text(valid, valid, text), std::nullopt) << "theirs " << text;
  }
  // The counterpart of the refusals: U+1F600, U+10FFFF and U+FFFF are valid, the second being the
  // highest code point there is, just below the refused f4 90 80 80.
  const std::string widest = valid + "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\xef\xbf\xbf\n";
  EXPECT_EQ(merge_text(valid, valid, widest), widest);
}

// The reference three-way merge: the command-line tool run on files, isolated from any
// configuration. Absent when it reports conflicts.
std::optional<std::string> reference_merge(const test_support::TempDir& dir,
                                           const std::string& base, const std::string& ours,
                                           const std::string& theirs) {
  dir.write("base", base);
  dir.write("ours", ours);
  dir.write("theirs", theirs);
  // The path stands in single quotes for the shell and so must not contain one. With -p the result
  // goes to standard output instead of overwriting `ours`, and the file order is ours, base,
  // theirs.
  const std::string command = "cd '" + dir.path().string() +
                              "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null "
                              "git merge-file -p ours base theirs 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run git merge-file";
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  // Appends by count rather than as a C string, so output longer than the buffer arrives piece by
  // piece until a read gives 0.
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  const int status = pclose(pipe);
  // git merge-file exits with 0 for a clean merge, with the number of conflicts up to 127, and
  // with a higher value on an error. An error must fail the test, since its empty result would
  // otherwise pass for a refusal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 128) {
    ADD_FAILURE() << "git merge-file failed, status " << status;
    return std::nullopt;
  }
  if (WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return out;
}

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string base() {
    // Gives 0 to 8 lines, so an empty base occurs too.
    std::vector<std::string> lines(below(9));
    for (std::string& line : lines) {
      line = word();
    }
    return join(lines);
  }

  // A few random line replacements, insertions and deletions of `text`.
  std::string edit(const std::string& text) {
    std::vector<std::string> lines = split(text);
    // Makes 0 to 3 edits, so a side can also stay as the base was.
    for (std::size_t edits = below(4); edits > 0; --edits) {
      const std::size_t at = below(lines.size() + 1);
      const std::size_t kind = below(3);
      // Without lines the edit must be an insertion, which also keeps the modulo below from
      // dividing by zero.
      if (kind == 0 || lines.empty()) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), word());
      } else if (kind == 1) {
        lines[at % lines.size()] = word();
      } else {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at % lines.size()));
      }
    }
    return join(lines);
  }

 private:
  // Draws from 0 to n - 1. `n` must be at least 1, because n - 1 would wrap around at 0.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string word() {
    static const char* const words[] = {"a", "b", "c", "d", "\u00e9", "x\u20acy", ""};
    return words[below(std::size(words))];
  }

  // Lines end in a line feed, except now and then the last one.
  std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\n";
    }
    if (!text.empty() && below(8) == 0) {
      text.pop_back();
    }
    return text;
  }

  // Drops the line feeds and does not record whether the last one was there: "a\nb" and "a\nb\n"
  // both give a and b. The following join decides that anew, so even zero edits can change the end
  // of the text.
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  // Every draw advances this one state, so the order of the calls, not just the seed, determines
  // the cases.
  std::mt19937 random_;
};

TEST(MergeText, AgreesWithTheReferenceMergeOnGeneratedCases) {
  const test_support::TempDir dir;
  Generator generate(20240601);
  int clean = 0;
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string base = generate.base();
    const std::string ours = generate.edit(base);
    const std::string theirs = generate.edit(base);
    const std::optional<std::string> expected = reference_merge(dir, base, ours, theirs);
    const std::string shown = "\nbase:\n" + base + "\nours:\n" + ours + "\ntheirs:\n" + theirs;
    // Stops at the first mismatch and prints all three texts, which is enough to repeat the case
    // by hand.
    ASSERT_EQ(merge_text(base, ours, theirs), expected) << "case " << i << shown;
    ++(expected ? clean : refused);
  }
  // Both outcomes must be well represented, or the comparison proves little.
  EXPECT_GT(clean, 60);
  EXPECT_GT(refused, 60);
}

// `text` as an edit of `base`: one replacement of what lies between their common ends, so that
// the two share the rope's blocks and subtrees outside it, as a document's content and its
// base do.
textbuf::Text edited_from(const textbuf::Text& base, const std::string& text) {
  const std::string old = base.to_string();
  std::size_t head = 0;
  while (head < old.size() && head < text.size() && old[head] == text[head]) {
    ++head;
  }
  std::size_t tail = 0;
  while (tail < old.size() - head && tail < text.size() - head &&
         old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) {
    ++tail;
  }
  textbuf::Text result = base;
  result.replace({head, old.size() - tail}, text.substr(head, text.size() - head - tail));
  return result;
}

// The merge of texts sets aside the lines common to all three at both ends and merges the rest:
// whatever the leaves, and whether the sides share the base's blocks or not, it agrees with the
// merge of the whole bytes, here with long common ends around the generated middles.
TEST(MergeText, TextsAgreeWithTheWholeMerge) {
  const textbuf::Shape shapes[] = {{7, 5}, {64, 16}, {}};
  Generator generate(20240602);
  std::string head;
  std::string tail;
  for (int i = 0; i < 40; ++i) {
    head += "head " + std::to_string(i) + "\n";
    tail += "tail \u00e9 " + std::to_string(i) + "\n";
  }
  for (int i = 0; i < 300; ++i) {
    const bool framed = i % 3 != 0;
    std::string base = generate.base();
    std::string ours = generate.edit(base);
    std::string theirs = generate.edit(base);
    if (framed) {
      // The tail goes after a last line that may lack its line feed: it then joins that line.
      base = head + base + tail;
      ours = head + ours + tail;
      theirs = head + theirs + tail;
    }
    const textbuf::Shape& shape = shapes[static_cast<std::size_t>(i) % std::size(shapes)];
    const textbuf::Text base_text(base, shape);
    const bool shared = i % 2 == 0;
    const textbuf::Text ours_text =
        shared ? edited_from(base_text, ours) : textbuf::Text(ours, shape);
    const textbuf::Text theirs_text =
        shared ? edited_from(base_text, theirs) : textbuf::Text(theirs, shape);
    const auto merged = merge_text(base_text, ours_text, theirs_text);
    const std::optional<std::string> expected = merge_text(base, ours, theirs);
    const std::string shown = "\nbase:\n" + base + "\nours:\n" + ours + "\ntheirs:\n" + theirs;
    ASSERT_EQ(merged.has_value(), expected.has_value()) << "case " << i << shown;
    if (merged) {
      ASSERT_EQ(merged->to_string(), *expected) << "case " << i << shown;
    }
  }
}

TEST(MergeText, TextsMergeAsTheTableSays) {
  const Case cases[] = {
      {"changes in the first and the last line", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n",
       "a\nb\nc\nd\nE\n", "A\nb\nc\nd\nE\n"},
      {"a common end inside the last line", "a\nb\nc\nxyz", "a\nB\nc\nxyz", "a\nb\nc\nwyz",
       "a\nB\nc\nwyz"},
      {"same line changed both ways", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n", std::nullopt},
      {"the changes touch the common ends' lines", "a\nb\n", "ab\nb\n", "a\nb\nc", "ab\nb\nc"},
      {"both append without a line feed", "a\n", "a\nx", "a\ny", std::nullopt},
      {"only theirs changed", "a\nb\n", "a\nb\n", "a\nb\nc", "a\nb\nc"},
      {"all empty", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const auto merged =
        merge_text(textbuf::Text(c.base), textbuf::Text(c.ours), textbuf::Text(c.theirs));
    EXPECT_EQ(merged ? std::optional<std::string>(merged->to_string()) : std::nullopt, c.merged)
        << c.what;
    EXPECT_EQ(merge_text(c.base, c.ours, c.theirs), c.merged) << c.what;
  }
}

}  // namespace
