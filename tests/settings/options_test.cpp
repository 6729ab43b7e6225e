/*
 * Tests the options from text to disk: parsing and serialising on plain strings, the choice of
 * path on given environment values, and loading and saving on real files in a temporary directory.
 * The environment comes in as an Env holding a config home and a home, so the cases do not depend
 * on the variables of the test process. Loading has no error result, so a bad line or file shows
 * up as default values, 4 and true. Saving returns an optional message instead, where nullopt
 * means success.
 */
#include "oxel_core/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "oxel_core/settings_file.h"
#include "test_support/temp_dir.h"

namespace {

using oxel_core::options::Env;
using oxel_core::options::Options;
using test_support::read_file;
using test_support::TempDir;

// The expected fields are the state after the whole content is read, so a case that sets only one
// of them lists the default for the other.
struct ParseCase {
  const char* name;
  std::string content;
  unsigned tab_width;
  bool wrap;
};

// Numbers outside 1 to 16 are clamped, but text that is not a number leaves the earlier value. So
// 18446744073709551615 still fits 64 bits and becomes 16, while one more overflows and leaves 4.
// For wrap, a value other than exactly "true" means false, and a missing value changes nothing.
// Invalid UTF-8 discards the whole content, including the good lines before it.
TEST(OptionsParse, AppliesEachLineOverTheDefaults) {
  const ParseCase cases[] = {
      {"empty file", "", 4, true},
      {"zero width", "tab-width 0\n", 1, true},
      {"wide width", "tab-width 99\n", 16, true},
      {"plus sign", "tab-width +8\n", 8, true},
      {"minus sign", "tab-width -2\n", 4, true},
      {"word", "tab-width eight\n", 4, true},
      {"no value", "tab-width\n", 4, true},
      {"sign alone", "tab-width +\n", 4, true},
      {"two signs", "tab-width ++3\n", 4, true},
      {"digit then letter", "tab-width 3x\n", 4, true},
      {"bounds", "tab-width 16\n", 16, true},
      {"largest 64-bit number", "tab-width 18446744073709551615\n", 16, true},
      {"overflow", "tab-width 18446744073709551616\n", 4, true},
      {"leading zeros", "tab-width 0003\n", 3, true},
      {"wrap false", "wrap false\n", 4, false},
      {"wrap yes", "wrap yes\n", 4, false},
      {"wrap True", "wrap True\n", 4, false},
      {"wrap true", "wrap false\nwrap true\n", 4, true},
      {"wrap without value", "wrap\n", 4, true},
      {"wrap with blanks only", "wrap   \t \n", 4, true},
      {"Windows line ends", "wrap false\r\ntab-width 2\r\n", 2, false},
      {"no final line feed", "wrap false\ntab-width 7", 7, false},
      {"blanks and third field", "   tab-width    2   extra fields\n", 2, true},
      {"tabs between fields", "\ttab-width\t\t5\n", 5, true},
      {"Unicode white space", "tab-width\u00a06\u2003x\n", 6, true},
      {"last valid line wins", "tab-width 3\ntab-width 9\ntab-width nine\n", 9, true},
      {"key is case-sensitive", "Tab-Width 3\nWRAP false\n", 4, true},
      {"unknown key and comment", "# tab-width 3\ncolour red\n", 4, true},
      {"key glued to value", "tab-width=3\n", 4, true},
      {"blank lines", "\n\n\r\nwrap false\n\n", 4, false},
      {"invalid UTF-8 gives defaults", "tab-width 8\nwrap false\n\xff\n", 4, true},
  };
  for (const auto& c : cases) {
    const Options options = Options::parse(c.content);
    EXPECT_EQ(options.tab_width, c.tab_width) << c.name;
    EXPECT_EQ(options.wrap, c.wrap) << c.name;
  }
}

TEST(OptionsParse, CarriageReturnOnlyCountsBeforeALineFeed) {
  // A lone carriage return is white space inside a line, not a line end: what follows it is a
  // further field of the same line and is ignored.
  EXPECT_EQ(Options::parse("wrap true\rtab-width 2\n"), (Options{4, true}));
  EXPECT_EQ(Options::parse("tab-width 8\rwrap false\n"), (Options{8, true}));
  // The rejected number costs the whole line, so the "wrap false" after the carriage return is not
  // picked up either.
  EXPECT_EQ(Options::parse("tab-width 8x\rwrap false\n"), (Options{4, true}));
}

TEST(OptionsSerialise, WritesTheTwoLinesInOrder) {
  EXPECT_EQ(Options{}.serialise(), "wrap true\ntab-width 4\n");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((Options{16, false}.serialise()), "wrap false\ntab-width 16\n");
  // Covers exactly the widths that parsing leaves alone; 0 would come back as 1 and 17 as 16, so
  // the round trip holds only inside this range.
  for (unsigned width = 1; width <= 16; ++width) {
    for (const bool wrap : {false, true}) {
      const Options options{width, wrap};
      EXPECT_EQ(Options::parse(options.serialise()), options);
    }
  }
}

// An unset variable is nullopt, which differs from an empty string: an empty home still yields a
// relative path, an unset one yields no path.
struct PathCase {
  const char* name;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

TEST(OptionsPath, PrefersAnAbsoluteConfigHomeThenHome) {
  const PathCase cases[] = {
      {"config home", "/cfg", "/home/u", "/cfg/oxel/options.conf"},
      {"config home without home", "/cfg", std::nullopt, "/cfg/oxel/options.conf"},
      {"relative config home", "cfg", "/home/u", "/home/u/.config/oxel/options.conf"},
      {"empty config home", "", "/home/u", "/home/u/.config/oxel/options.conf"},
      {"home only", std::nullopt, "/home/u", "/home/u/.config/oxel/options.conf"},
      {"empty home used unchanged", std::nullopt, "", ".config/oxel/options.conf"},
      {"relative home used unchanged", std::nullopt, "u", "u/.config/oxel/options.conf"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
      {"relative config home, no home", "cfg", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = Options::path(Env{c.xdg_config_home, c.home});
    // Stops the test when only one side has a value, so the dereference of the expected path below
    // is valid.
    ASSERT_EQ(path.has_value(), c.expected.has_value()) << c.name;
    if (path) {
      EXPECT_EQ(path->string(), *c.expected) << c.name;
    }
  }
}

// Leaves the config home unset, so the path is derived from the home, which is the temporary
// directory. dir_ has to stay the first member, because the initialisers of the other two call it
// and members are built in declaration order.
class OptionsFile : public ::testing::Test {
 protected:
  TempDir dir_;
  Env env_{std::nullopt, dir_.path().string()};
  std::filesystem::path file_ = dir_.path() / ".config" / "oxel" / "options.conf";
};

TEST_F(OptionsFile, MissingDirectoryOrFileGivesTheDefaults) {
  EXPECT_EQ(Options::load(env_), Options{});
  // Creates only the parent, which separates a missing file from the missing directory tested
  // above.
  std::filesystem::create_directories(file_.parent_path());
  EXPECT_EQ(Options::load(env_), Options{});
  EXPECT_EQ(Options::load(Env{}), Options{});
}

TEST_F(OptionsFile, LoadReadsTheFileEveryTime) {
  dir_.write(".config/oxel/options.conf", "tab-width 2\nwrap false\n");
  EXPECT_EQ(Options::load(env_), (Options{2, false}));
  dir_.write(".config/oxel/options.conf", "tab-width 8\n");
  // wrap is true again because the new content does not mention it; a value carried over from the
  // first load would show as false.
  EXPECT_EQ(Options::load(env_), (Options{8, true}));
}

TEST_F(OptionsFile, UnreadableOrInvalidFileGivesTheDefaults) {
  // The byte c3 opens a two-byte sequence and 28 cannot continue it, so the valid width of 2 on
  // the line before is lost too.
  dir_.write(".config/oxel/options.conf", "tab-width 2\n\xc3\x28\n");
  EXPECT_EQ(Options::load(env_), Options{});
  // The name must be free before a directory can take it.
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);  // a directory cannot be read as a file
  EXPECT_EQ(Options::load(env_), Options{});
}

TEST_F(OptionsFile, RelativeConfigHomeLooksUnderHome) {
  dir_.write(".config/oxel/options.conf", "tab-width 5\n");
  const Env env{"relative/cfg", dir_.path().string()};
  EXPECT_EQ(Options::load(env).tab_width, 5u);
}

TEST_F(OptionsFile, AbsoluteConfigHomeWins) {
  dir_.write(".config/oxel/options.conf", "tab-width 5\n");
  // The two files hold different widths, so the result tells which one was read.
  dir_.write("cfg/oxel/options.conf", "tab-width 6\n");
  const Env env{(dir_.path() / "cfg").string(), dir_.path().string()};
  EXPECT_EQ(Options::load(env).tab_width, 6u);
}

TEST_F(OptionsFile, SaveCreatesTheDirectoriesAndWritesTwoLines) {
  const Options options{3, false};
  // An assertion rather than an expectation, since the checks below need the saved file.
  ASSERT_EQ(options.save(env_), std::nullopt);
  EXPECT_EQ(read_file(file_), "wrap false\ntab-width 3\n");
  EXPECT_EQ(Options::load(env_), options);
}

TEST_F(OptionsFile, SaveAfterAHandEditKeepsOnlyTheTwoLines) {
  // The old content is longer than the two lines written later, so a save that failed to truncate
  // would leave a visible tail.
  dir_.write(".config/oxel/options.conf",
             "# my settings\ncolour red\ntab-width 2\nwrap false\nmore text that is long\n");
  Options options = Options::load(env_);
  options.tab_width = 12;
  ASSERT_EQ(options.save(env_), std::nullopt);
  EXPECT_EQ(read_file(file_), "wrap false\ntab-width 12\n");
}

TEST_F(OptionsFile, SaveGivesNewDirectoriesTheUmaskMode) {
  // The mask belongs to the whole process, so it is put back before the assertion, which could
  // leave the test early. New directories get 0777 without the bits of 027, which is 0750.
  const mode_t old_mask = ::umask(027);
  const auto error = Options{}.save(env_);
  ::umask(old_mask);
  ASSERT_EQ(error, std::nullopt);
  const auto perms = std::filesystem::status(file_.parent_path()).permissions();
  EXPECT_EQ(perms, static_cast<std::filesystem::perms>(0750));
}

TEST(OptionsSave, ReportsNoConfigDirectory) {
  EXPECT_EQ(Options{}.save(Env{}), "no config directory");
  EXPECT_EQ(Options{}.save(Env{"relative", std::nullopt}), "no config directory");
}

TEST(OptionsSave, ReportsTheSystemErrorOfTheDirectoryOrTheWrite) {
  TempDir dir;
  // A regular file where a directory should go: the directory cannot be created.
  dir.write("blocked", "x");
  // The config home is itself a regular file here, so the oxel directory cannot be made beneath
  // it.
  EXPECT_EQ(Options{}.save(Env{(dir.path() / "blocked").string(), std::nullopt}),
            "Not a directory (os error 20)");
  // A directory where the file should go: the write cannot happen.
  std::filesystem::create_directories(dir.path() / "cfg" / "oxel" / "options.conf");
  EXPECT_EQ(Options{}.save(Env{(dir.path() / "cfg").string(), std::nullopt}),
            "Is a directory (os error 21)");
}

}  // namespace
