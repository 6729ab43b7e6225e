/*
 * Checks two path helpers against tables of strings: one trims separators and single dots from the
 * end of a path, the other gives its last component or nothing. They are given text only, and no
 * file is created for them.
 */
#include "fileward/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Paths, TrailingSeparatorsAndDotsGo) {
  struct Case {
    std::string path;
    std::string trimmed;
  };
  // A path is not trimmed away to nothing: "//" keeps one separator and "./" its dot. Double dots
  // stay, since they name the parent directory, and so does a dot inside a path, as in "a/./b".
  const Case cases[] = {
      {"", ""},         {"/", "/"},       {"//", "/"},        {"/.", "/."},
      {"//.", "/"},     {".", "."},       {"./", "."},        {"./.", "."},
      {"..", ".."},     {"../", ".."},    {"a/..", "a/.."},   {"a/../", "a/.."},
      {"a", "a"},       {"/a", "/a"},     {"a/", "a"},        {"a//", "a"},
      {"a/.", "a"},     {"a/./", "a"},    {"a/b/.", "a/b"},   {"a/b//./.", "a/b"},
      {"a/.b", "a/.b"}, {"a/b.", "a/b."}, {"a/./b", "a/./b"}, {"/a/b/", "/a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileward::without_trailing_dots(c.path), c.trimmed) << '"' << c.path << '"';
  }
}

TEST(Paths, FinalComponentIgnoresTrailingSeparatorsAndDots) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // Ending in ".." counts as having no name, while "..." is an ordinary one. The last case shows
  // that names are plain bytes and need not be valid UTF-8.
  const Case cases[] = {
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"/.", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"a/../", std::nullopt},
      {"/a/b/../.", std::nullopt},
      {"a", "a"},
      {"/a", "a"},
      {"a//", "a"},
      {"a/b/.", "b"},
      {"a/b//./", "b"},
      {"./a", "a"},
      {"a/./b", "b"},
      {"a/...", "..."},
      {".hidden", ".hidden"},
      {"dir/name.txt", "name.txt"},
      {"a/\xFF", "\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileward::final_component(c.path), c.name) << '"' << c.path << '"';
  }
}

}  // namespace
