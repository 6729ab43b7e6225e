/*
 * Tests a store that remembers the caret of one file, the last one saved, as a single line of
 * text: line, column, path. The pure steps come first, namely choosing the state file, formatting
 * an entry, parsing it and comparing paths. The fixture tests then run remember and recall against
 * a temporary directory, where recall finds a position only if the stored path matches the
 * requested file. The last test joins this to the text functions, turning a caret into a line and
 * column and back after the text has changed.
 */
#include "oxel_core/positions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "oxel_core/lineops.h"
#include "test_support/temp_dir.h"

namespace {

namespace positions = oxel_core::positions;
using positions::Entry;
using positions::Env;
using positions::LineColumn;
using test_support::read_file;
using test_support::TempDir;

// As with other environment values here, nullopt stands for an unset variable and an empty string
// for one that is set but empty.
struct LocationCase {
  const char* name;
  std::optional<std::string> xdg_state_home;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

// A state home counts only if it is absolute; otherwise the home is used as it stands, even when
// empty, which gives a relative path. With neither usable there is no file at all.
TEST(PositionsFile, PrefersAnAbsoluteStateHomeThenHome) {
  const LocationCase cases[] = {
      {"state home", "/st", "/home/u", "/st/oxel/position"},
      {"state home without home", "/st", std::nullopt, "/st/oxel/position"},
      {"relative state home", "st", "/home/u", "/home/u/.local/state/oxel/position"},
      {"empty state home", "", "/home/u", "/home/u/.local/state/oxel/position"},
      {"home only", std::nullopt, "/home/u", "/home/u/.local/state/oxel/position"},
      {"empty home used unchanged", std::nullopt, "", ".local/state/oxel/position"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
      {"relative state home, no home", "st", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto file = positions::file(Env{c.xdg_state_home, c.home});
    // Ends the test on a mismatch, so the expected value can be dereferenced whenever a file was
    // returned.
    ASSERT_EQ(file.has_value(), c.expected.has_value()) << c.name;
    if (file) {
      EXPECT_EQ(file->string(), *c.expected) << c.name;
    }
  }
}

TEST(PositionsFormat, WritesLineColumnAndPath) {
  EXPECT_EQ(positions::format("/a/notes.txt", 10, 3), "10 3 /a/notes.txt\n");
  EXPECT_EQ(positions::format("/a b/c d.txt", 0, 0), "0 0 /a b/c d.txt\n");
  // Each invalid byte becomes its own U+FFFD, so the written line stays valid UTF-8, which the
  // parser requires; the valid two-byte é in the next case passes through unchanged.
  EXPECT_EQ(positions::format("/a/\xff\xfe.txt", 1, 2), "1 2 /a/\uFFFD\uFFFD.txt\n");
  EXPECT_EQ(positions::format("/a/caf\xc3\xa9", 1, 2), "1 2 /a/caf\xc3\xa9\n");
}

// Entry takes its path first and then the two numbers, whereas the text has the numbers first.
struct EntryCase {
  const char* name;
  std::string text;
  std::optional<Entry> expected;
};

// Exactly one space ends each number and everything after the second space is the path, so "1 2
// /x" gives " /x" but "1  2 /x" gives nothing. Trailing white space is dropped, which leaves "1 2
// " without a path. A number above 18446744073709551615 rejects the entry instead of being
// clamped.
TEST(PositionsEntry, ParsesOneLineOrNothing) {
  const EntryCase cases[] = {
      {"plain", "10 3 /a/notes.txt\n", Entry{"/a/notes.txt", 10, 3}},
      {"no line feed", "10 3 /a/notes.txt", Entry{"/a/notes.txt", 10, 3}},
      {"blanks in the path", "1 2 /a b/c  d.txt\n", Entry{"/a b/c  d.txt", 1, 2}},
      {"leading blank in the path", "1 2  /x\n", Entry{" /x", 1, 2}},
      {"plus signs", "+1 +2 /x\n", Entry{"/x", 1, 2}},
      {"largest numbers", "18446744073709551615 0 /x", Entry{"/x", 18446744073709551615u, 0}},
      {"trailing white space dropped", "1 2 /x \t\r\n\n  ", Entry{"/x", 1, 2}},
      {"Windows line end", "1 2 /x\r\n", Entry{"/x", 1, 2}},
      {"extra blank between numbers", "1  2 /x\n", std::nullopt},
      {"leading blank", " 1 2 /x\n", std::nullopt},
      {"negative line", "-1 2 /x\n", std::nullopt},
      {"negative column", "1 -2 /x\n", std::nullopt},
      {"no path", "1 2\n", std::nullopt},
      {"blank path", "1 2    \n", std::nullopt},
      {"numbers only with blank", "1 2 \n", std::nullopt},
      {"tab as separator", "1\t2 /x\n", std::nullopt},
      {"letter in number", "1a 2 /x\n", std::nullopt},
      {"sign alone", "+ 2 /x\n", std::nullopt},
      {"overflow", "18446744073709551616 0 /x\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"white space only", " \n", std::nullopt},
      {"invalid UTF-8", "1 2 /x\xff\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positions::entry(c.text), c.expected) << c.name;
  }
}

// The comparison works on the text alone. A "." in the middle is dropped but a leading one counts,
// and ".." is kept, since removing it could name another file when the directory before it is a
// link.
TEST(PositionsSameComponents, IgnoresDoubledAndTrailingSeparators) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},  {"/a//b", "/a/b", true},   {"//a/b", "/a/b", true},
      {"/a/b/", "/a/b", true}, {"/a/./b", "/a/b", true},  {"/a/b", "/a/c", false},
      {"/a/b", "a/b", false},  {"/a/b", "/a/b/c", false}, {"/a/../b", "/b", false},
      {"./a", "a", false},     {"/a b", "/a  b", false},
  };
  for (const auto& c : cases) {
    // These cases have no name, so a failure prints the two paths.
    EXPECT_EQ(positions::same_components(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

// Uses an absolute state home and no home, so the state file lies at a known place in the
// temporary directory. dir_ must be declared first, because env_ and state_file_ are initialised
// from it.
class PositionsState : public ::testing::Test {
 protected:
  TempDir dir_;
  Env env_{(dir_.path() / "state").string(), std::nullopt};
  std::filesystem::path state_file_ = dir_.path() / "state" / "oxel" / "position";

  // Stored paths are resolved, and the temporary directory may itself lie behind a link, so
  // expected text is built from the resolved path. The file must exist, or canonical throws.
  std::filesystem::path real(const std::filesystem::path& p) {
    return std::filesystem::canonical(p);
  }
};

TEST_F(PositionsState, RecallsWhatWasRemembered) {
  const auto notes = dir_.write("notes.txt", "text\n");
  ASSERT_EQ(positions::remember(env_, notes, 10, 3), std::nullopt);
  EXPECT_EQ(read_file(state_file_), "10 3 " + real(notes).string() + "\n");
  EXPECT_EQ(positions::recall(env_, notes), (LineColumn{10, 3}));
}

TEST_F(PositionsState, KeepsOnlyTheLastFile) {
  const auto a = dir_.write("a.txt", "a");
  const auto b = dir_.write("b.txt", "b");
  ASSERT_EQ(positions::remember(env_, a, 1, 1), std::nullopt);
  ASSERT_EQ(positions::remember(env_, b, 2, 2), std::nullopt);
  // Saving b replaced the entry for a rather than adding a second one.
  EXPECT_EQ(positions::recall(env_, a), std::nullopt);
  EXPECT_EQ(positions::recall(env_, b), (LineColumn{2, 2}));
}

TEST_F(PositionsState, PathsWithBlanksStayWhole) {
  const auto spaced = dir_.write("my notes  2.txt", "x");
  // This name equals the other one up to its first double blank, so a path cut at the blanks would
  // match it wrongly.
  const auto other = dir_.write("my notes", "x");
  ASSERT_EQ(positions::remember(env_, spaced, 4, 0), std::nullopt);
  EXPECT_EQ(positions::recall(env_, spaced), (LineColumn{4, 0}));
  EXPECT_EQ(positions::recall(env_, other), std::nullopt);
}

TEST_F(PositionsState, LinkAndRealPathFindTheSamePosition) {
  const auto target = dir_.write("real/notes.txt", "x");
  const auto link = dir_.path() / "link.txt";
  std::filesystem::create_symlink(target, link);
  const auto dir_link = dir_.path() / "dirlink";
  std::filesystem::create_directory_symlink(dir_.path() / "real", dir_link);

  // Saving through the link stores the target's path, which is why the target and the route
  // through the linked directory both find 5, 6.
  ASSERT_EQ(positions::remember(env_, link, 5, 6), std::nullopt);
  EXPECT_EQ(positions::recall(env_, target), (LineColumn{5, 6}));
  EXPECT_EQ(positions::recall(env_, dir_link / "notes.txt"), (LineColumn{5, 6}));
  // The other direction: saved by its real path, looked up through the link.
  ASSERT_EQ(positions::remember(env_, target, 7, 8), std::nullopt);
  EXPECT_EQ(positions::recall(env_, link), (LineColumn{7, 8}));
  EXPECT_EQ(positions::recall(env_, dir_.path() / "real//./notes.txt"), (LineColumn{7, 8}));
}

TEST_F(PositionsState, AFileThatCannotBeResolvedIsStoredAsGiven) {
  // The directory "gone" does not exist, so the path cannot be resolved, and the ".." has to reach
  // the state file unchanged.
  const std::filesystem::path missing = dir_.path() / "gone" / ".." / "never.txt";
  ASSERT_EQ(positions::remember(env_, missing, 1, 2), std::nullopt);
  EXPECT_EQ(read_file(state_file_), "1 2 " + missing.string() + "\n");
  EXPECT_EQ(positions::recall(env_, missing), (LineColumn{1, 2}));
  // The trailing separator does not count in the comparison, so the unresolved path still matches.
  EXPECT_EQ(positions::recall(env_, missing.string() + "/"), (LineColumn{1, 2}));
}

TEST_F(PositionsState, MalformedOrMissingStateFindsNothing) {
  const auto notes = dir_.write("notes.txt", "x");
  EXPECT_EQ(positions::recall(env_, notes), std::nullopt);
  // Except for "1 2", these lines name the right file, so a lookup that finds nothing is due to
  // the malformed line and not to a different path.
  const std::string texts[] = {
      "1  2 " + real(notes).string() + "\n",
      "-1 2 " + real(notes).string() + "\n",
      "1 2\n",
      "1 2 " + real(notes).string() + "\xff\n",
  };
  for (const auto& text : texts) {
    dir_.write("state/oxel/position", text);
    EXPECT_EQ(positions::recall(env_, notes), std::nullopt) << text;
  }
  // The last malformed file is removed first, because a directory cannot be created under a name
  // in use.
  std::filesystem::remove(state_file_);
  std::filesystem::create_directory(state_file_);  // unreadable as a file
  EXPECT_EQ(positions::recall(env_, notes), std::nullopt);
  EXPECT_EQ(positions::recall(Env{}, notes), std::nullopt);
}

TEST_F(PositionsState, RelativeStateHomeUsesHome) {
  const auto notes = dir_.write("notes.txt", "x");
  const Env env{"relative", dir_.path().string()};
  ASSERT_EQ(positions::remember(env, notes, 3, 4), std::nullopt);
  // The relative state home is ignored, so the file appears below the home.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".local" / "state" / "oxel" / "position"));
  EXPECT_EQ(positions::recall(env, notes), (LineColumn{3, 4}));
}

TEST_F(PositionsState, RememberReportsItsErrors) {
  const auto notes = dir_.write("notes.txt", "x");
  EXPECT_EQ(positions::remember(Env{}, notes, 0, 0), "no state directory");
  EXPECT_EQ(positions::remember(Env{"relative", std::nullopt}, notes, 0, 0), "no state directory");
  // notes.txt serves as the state home, so no oxel directory can be made inside it.
  const Env blocked{notes.string(), std::nullopt};  // a regular file where a directory should go
  EXPECT_EQ(positions::remember(blocked, notes, 0, 0), "Not a directory (os error 20)");
  // Creates a directory under the state file's own name: its parent is fine, and the failure comes
  // from the write.
  std::filesystem::create_directories(state_file_);
  EXPECT_EQ(positions::remember(env_, notes, 0, 0), "Is a directory (os error 21)");
}

TEST_F(PositionsState, CaretGoesBackThroughTheTextCore) {
  namespace lineops = oxel_core::lineops;
  const auto notes = dir_.write("notes.txt", "");
  const std::string text = "zero\none\ntwo\nthree: caf\xc3\xa9 here\nfour\n";
  const std::size_t caret = lineops::cursor_in(text, 3, 11);
  const auto closed = lineops::line_column(text, caret);
  ASSERT_EQ(positions::remember(env_, notes, closed.line, closed.column), std::nullopt);

  struct Case {
    const char* name;
    std::string text;
    std::size_t expected_caret;
  };
  const Case cases[] = {
      {"unchanged", text, caret},
      {"shortened to fewer lines: end of the last line", "zero\none", 8},
      {"shortened line: end of that line", "zero\none\ntwo\nthr\nfour\n", 16},
  };
  const auto recalled = positions::recall(env_, notes);
  // Needed before the dereferences below, which are undefined on an empty optional.
  ASSERT_TRUE(recalled.has_value());
  EXPECT_EQ(*recalled, (LineColumn{3, 11}));
  for (const auto& c : cases) {
    EXPECT_EQ(lineops::cursor_in(c.text, recalled->first, recalled->second), c.expected_caret)
        << c.name;
  }
}

}  // namespace
