/*
 * Checks the common prefix and suffix lengths of two byte strings against loops that compare one
 * byte at a time. Random strings cover long inputs and a table covers short ones. The suffix
 * search is tried both with and without a limit.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::size_t plain_prefix(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}

std::size_t plain_suffix(const std::string& a, const std::string& b, std::size_t limit) {
  std::size_t i = 0;
  while (i < limit && i < a.size() && i < b.size() && a[a.size() - 1 - i] == b[b.size() - 1 - i]) {
    ++i;
  }
  return i;
}

TEST(Bytes, CommonEndsAgreeWithAByteLoop) {
  std::mt19937 random(7);
  // Lengths around the word and block sizes, differences anywhere (or nowhere).
  std::uniform_int_distribution<std::size_t> length(0, 9000);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 400; ++round) {
    std::string a(length(random), '\0');
    for (char& ch : a) {
      // The first string holds only the values 0 to 3 and the edits below write 4 to 7, so an
      // edited position is certain to differ from the original.
      ch = static_cast<char>(byte(random) % 4);
    }
    std::string b = a;
    std::uniform_int_distribution<int> edits(0, 3);
    for (int n = edits(random); n > 0 && !b.empty(); --n) {
      std::uniform_int_distribution<std::size_t> at(0, b.size() - 1);
      b[at(random)] = static_cast<char>(4 + byte(random) % 4);
    }
    // Cutting the second string shifts its end against the first, so the suffix comparison no
    // longer reads equal offsets.
    if (round % 3 == 0) {
      b.resize(std::uniform_int_distribution<std::size_t>(0, b.size())(random));
    }
    ASSERT_EQ(base::bytes::common_prefix(a, b), plain_prefix(a, b)) << round;
    const std::size_t most = std::min(a.size(), b.size());
    ASSERT_EQ(base::bytes::common_suffix(a, b), plain_suffix(a, b, most)) << round;
    // Half the shorter length makes the limit decide the result when the strings agree for longer
    // than that.
    const std::size_t limit = most / 2;
    ASSERT_EQ(base::bytes::common_suffix(a, b, limit), plain_suffix(a, b, limit)) << round;
  }
}

TEST(Bytes, CommonEndsOfSmallTexts) {
  struct Case {
    std::string a;
    std::string b;
    std::size_t prefix;
    std::size_t suffix;
  };
  // Prefix and suffix are measured independently and may overlap: "abc" against itself gives 3 for
  // both.
  const Case cases[] = {
      {"", "", 0, 0},         {"abc", "", 0, 0},           {"abc", "abc", 3, 3},
      {"abXc", "abYc", 2, 1}, {"abcdefghij", "abc", 3, 0}, {"xabcdefghij", "ghij", 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::bytes::common_prefix(c.a, c.b), c.prefix) << c.a << "/" << c.b;
    EXPECT_EQ(base::bytes::common_suffix(c.a, c.b), c.suffix) << c.a << "/" << c.b;
  }
}

}  // namespace
