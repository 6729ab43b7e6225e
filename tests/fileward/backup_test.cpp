/*
 * Checks where the backups of a file are kept and how the numbered copies rotate. A CacheEnv
 * selects the cache root, the hash of the normalised absolute path names a directory under it, and
 * the copies there are numbered from 1, the newest. rotate_backups is meant to run before a save,
 * so copy 1 receives the content about to be replaced. Path tests use made-up roots such as "/c",
 * while rotation tests place the cache inside a TempDir. The current directory and the environment
 * belong to the whole process, so guard objects put them back.
 */
#include "fileward/backup.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileward/atomic.h"
#include "test_support/child_process.h"
#include "test_support/special_files.h"
#include "test_support/temp_dir.h"

namespace fileward {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// Changes the current directory for one test and goes back afterwards.
class CurrentDirectory {
 public:
  // old_ is read before the change, as the initialiser list runs ahead of the body.
  explicit CurrentDirectory(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  ~CurrentDirectory() {
    // The overload with an error code does not throw, which matters in a destructor: if the old
    // directory has gone, the failure is ignored.
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }

 private:
  fs::path old_;
};

// Sets (or, with nullopt, removes) an environment variable for one test.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The value is copied into a string before the variable is changed, because the pointer from
    // getenv may not survive a later setenv or unsetenv.
    if (const char* old = ::getenv(name)) {
      old_ = old;
    }
    set(value);
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  ~EnvironmentVariable() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  // Held as a plain pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty optional means that the variable was not set, and the destructor then removes it. That
  // differs from a variable that was set to an empty string.
  std::optional<std::string> old_;
};

// Fills the XDG entry and leaves home and tmpdir unset. The directory should be absolute, because
// cache_dir passes over a relative XDG value.
CacheEnv cache_in(const fs::path& dir) {
  return CacheEnv{dir.string(), std::nullopt, std::nullopt};
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// An empty value counts as unset, and a relative XDG path is passed over. In the last case "rel"
// is relative, there is no home and the temporary directory is empty, so "/tmp" remains. Only the
// home directory gets ".cache" added; the other roots are used as they are.
TEST(CacheDir, PrefersAbsoluteXdgThenHomeThenTemporaryDirectory) {
  const struct {
    CacheEnv env;
    const char* expected;
  } cases[] = {
      {{"/x/cache", "/home/u", "/t"}, "/x/cache"},
      {{"relative/cache", "/home/u", "/t"}, "/home/u/.cache"},
      {{"", "/home/u", "/t"}, "/home/u/.cache"},
      {{std::nullopt, "/home/u", std::nullopt}, "/home/u/.cache"},
      {{std::nullopt, "", "/t"}, "/t"},
      {{std::nullopt, std::nullopt, "/t"}, "/t"},
      {{std::nullopt, std::nullopt, std::nullopt}, "/tmp"},
      {{"rel", std::nullopt, ""}, "/tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache_dir(c.env), fs::path(c.expected)) << c.expected;
  }
}

TEST(CacheEnv, ReadsTheEnvironmentAndFallsBackToThePasswordDatabase) {
  const EnvironmentVariable xdg("XDG_CACHE_HOME", "/x/cache");
  // Removed on purpose, so that a TMPDIR from the caller's environment cannot decide the result.
  const EnvironmentVariable tmpdir("TMPDIR", std::nullopt);
  {
    const EnvironmentVariable home("HOME", "/somewhere");
    const CacheEnv env = CacheEnv::from_process();
    EXPECT_EQ(env.xdg_cache_home, "/x/cache");
    EXPECT_EQ(env.home, "/somewhere");
    EXPECT_EQ(env.tmpdir, std::nullopt);
  }
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // HOME set to nothing and HOME not set at all must both lead to the password database.
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    const EnvironmentVariable variable("HOME", home);
    EXPECT_EQ(CacheEnv::from_process().home, std::string(entry->pw_dir));
  }
}

// Works on the text alone, so the paths need not exist. A ".." removes the name before it, but at
// the root it is kept: in "/a/../../b/.." the first ".." removes "a", the second stays, and the
// last removes "b", which leaves "/..". The empty path stays empty and does not become the current
// directory.
TEST(NormalisedAbsolute, DropsDotsLexically) {
  const std::string cwd = fs::current_path().string();
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b/", "/a/b"},
      {"//a//b", "/a/b"},
      {"/a/b/../../..", "/.."},
      {"/..", "/.."},
      {"/../a", "/../a"},
      {"/a/../../b/..", "/.."},
      {"", ""},
      {"x/y/../z", cwd + "/x/z"},
      {"./x", cwd + "/x"},
      {".", cwd},
      {"..", fs::current_path().parent_path().string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalised_absolute(c.path), fs::path(c.expected)) << '"' << c.path << '"';
  }
}

// The directory comes from the normalised path but the file name from the path as given.
// "/home/u/.." therefore hashes "/home" yet has no name to put before the number, and the copy is
// called just "3". A trailing "/." does not hide the name "notes.txt". Existing backups are found
// again through these hashes, so a change to the hash or the normalisation would orphan them.
TEST(BackupPath, HashesTheNormalisedAbsolutePath) {
  // The directory names are FNV-1a hashes worked out independently of this code.
  const CacheEnv env = cache_in("/c");
  const struct {
    std::string path;
    unsigned n;
    std::string expected;
  } cases[] = {
      {"/home/u/notes.txt", 1, "/c/fileward/696aa40a9865e2b5/notes.txt.1"},
      {"/home/u/notes.txt", 12, "/c/fileward/696aa40a9865e2b5/notes.txt.12"},
      {"/home/u/./x/../notes.txt", 2, "/c/fileward/696aa40a9865e2b5/notes.txt.2"},
      {"/home/u/notes.txt/.", 1, "/c/fileward/696aa40a9865e2b5/notes.txt.1"},
      {"/home/u/..", 3, "/c/fileward/b17eeef9480d2491/3"},
      {"/", 1, "/c/fileward/af63a24c860189fe/1"},
      {"/..", 4, "/c/fileward/eed0b317e71263ba/4"},
      {"", 1, "/c/fileward/cbf29ce484222325/1"},
      {"/srv/caf\xC3\xA9/n\xFF.txt", 1, "/c/fileward/267f6c91244d3a6a/n\uFFFD.txt.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup_path(env, c.path, c.n), fs::path(c.expected)) << c.path;
  }
  EXPECT_EQ(backup_path(CacheEnv{std::nullopt, "/home/u", std::nullopt}, "/d/x", 1),
            fs::path("/home/u/.cache/fileward/0ae86f9c9b01f071/x.1"));
}

// A broken sequence becomes one replacement as far as it was still valid: F0 9F 98 followed by "x"
// gives one. In E0 80 AF the 80 may not follow E0, so E0 ends there, and 80 and AF, which cannot
// start a sequence, are replaced one by one: three in all.
TEST(BackupPath, ReplacesEachInvalidUtf8StretchInTheName) {
  const std::string r = "\uFFFD";
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xC3", "a" + r},                   // truncated at the end
      {"\xF0\x9F\x98x", r + "x"},           // truncated in the middle: one replacement
      {"\xE0\x80\xAF", r + r + r},          // overlong form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xC0\xAF", r + r},                  // bytes that never start a sequence
      {"\x80\x80 x", r + r + " x"},
  };
  for (const auto& c : cases) {
    // The suffix ".7" is the copy number and comes after the repaired name.
    EXPECT_EQ(backup_path(cache_in("/c"), "/d/" + c.name, 7).filename().string(), c.expected + ".7")
        << c.expected;
  }
}

// Different spellings of one path must lead to the same copies. Since the paths are compared as
// text, without following links, a file reached through a link has separate backups.
TEST(BackupPath, EquivalentPathsShareADirectoryButALinkHasItsOwn) {
  const TempDir dir;
  const fs::path file = dir.write("sub/notes.txt", "text");
  fs::create_symlink(file, dir.path() / "link.txt");
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "sub-link");
  // Declared after the TempDir, so it is destroyed first and the process has left the directory
  // before that is cleaned up.
  const CurrentDirectory cwd(dir.path());
  const CacheEnv env = cache_in("/c");
  const fs::path expected = backup_path(env, file, 1).parent_path();
  // The directory "x" does not exist; the path still matches because "x/.." is dropped as text.
  for (const fs::path& same : {fs::path("sub/notes.txt"), fs::path("./sub/../sub/notes.txt"),
                               dir.path() / "x" / ".." / "sub" / "." / "notes.txt"}) {
    EXPECT_EQ(backup_path(env, same, 1).parent_path(), expected) << same;
  }
  for (const fs::path& other : {fs::path("link.txt"), fs::path("sub-link/notes.txt")}) {
    EXPECT_NE(backup_path(env, other, 1).parent_path(), expected) << other;
  }
}

// Directories are created with 0777 less the umask, so 022 gives 0755. The check covers the backup
// directory and "deep", a parent that was missing too.
TEST(EnsureBackupDir, CreatesMissingParentsWithModeLessUmask) {
  const TempDir dir;
  const mode_t old_mask = ::umask(022);
  const CacheEnv env = cache_in(dir.path() / "deep" / "cache");
  ensure_backup_dir(env, "/some/file.txt");
  ::umask(old_mask);
  const fs::path backups = backup_path(env, "/some/file.txt", 1).parent_path();
  EXPECT_TRUE(fs::is_directory(backups));
  EXPECT_EQ(mode_of(backups), 0755u);
  EXPECT_EQ(mode_of(dir.path() / "deep"), 0755u);
}

// Both calls must return before they create anything, which is why the cache directory itself may
// not appear.
TEST(RotateBackups, DoesNothingForCountZeroOrAMissingFile) {
  const TempDir dir;
  const CacheEnv env = cache_in(dir.path() / "cache");
  const fs::path file = dir.write("f", "text");
  rotate_backups(env, file, 0);
  rotate_backups(env, dir.path() / "missing", 1);
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));
}

TEST(RotateBackups, CopiesContentAndPermissionBits) {
  const TempDir dir;
  const CacheEnv env = cache_in(dir.path() / "cache");
  const fs::path file = dir.write("f", "first");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  rotate_backups(env, file, 1);
  EXPECT_EQ(read_file(backup_path(env, file, 1)), "first");
  EXPECT_EQ(mode_of(backup_path(env, file, 1)), 0640u);
  dir.write("f", "second");
  // With a count of 1 there is nowhere to shift to, so "second" replaces "first" in copy 1 and no
  // copy 2 appears.
  rotate_backups(env, file, 1);
  EXPECT_EQ(read_file(backup_path(env, file, 1)), "second");
  EXPECT_FALSE(fs::exists(backup_path(env, file, 2)));
  // The file is copied and not moved away, so it is still in place until the save replaces it.
  EXPECT_EQ(read_file(file), "second");
}

// Shifting has to start at the oldest copy, or copy 1 would overwrite copy 2 before that had moved
// on. With one, nothing, three there is no copy 2 to move, so "three" stays where it is, "one"
// becomes copy 2 and "now" becomes copy 1.
TEST(RotateBackups, ShiftsCopiesAndSkipsMissingOnes) {
  using Copies = std::vector<std::optional<std::string>>;  // copies 1, 2 and 3
  const struct {
    const char* name;
    Copies before;
    Copies after;
  } cases[] = {
      {"none yet", {{}, {}, {}}, {"now", {}, {}}},
      {"two copies", {"one", "two", {}}, {"now", "one", "two"}},
      {"full: the oldest goes", {"one", "two", "three"}, {"now", "one", "two"}},
      {"copy 1 missing", {{}, "two", {}}, {"now", {}, "two"}},
      {"copy 2 missing: copy 3 stays", {"one", {}, "three"}, {"now", "one", "three"}},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const CacheEnv env = cache_in(dir.path() / "cache");
    const fs::path file = dir.write("notes.txt", "now");
    ensure_backup_dir(env, file);
    for (unsigned n = 1; n <= 3; ++n) {
      if (c.before[n - 1]) {
        // dir.write takes names relative to the temporary directory, while backup_path returns an
        // absolute path.
        dir.write(fs::relative(backup_path(env, file, n), dir.path()).string(), *c.before[n - 1]);
      }
    }
    rotate_backups(env, file, 3);
    for (unsigned n = 1; n <= 3; ++n) {
      const fs::path copy = backup_path(env, file, n);
      const auto found = fs::exists(copy) ? std::optional(read_file(copy)) : std::nullopt;
      EXPECT_EQ(found, c.after[n - 1]) << c.name << ", copy " << n;
    }
    // The count is the upper limit, so the oldest copy is dropped and not pushed on to number 4.
    EXPECT_FALSE(fs::exists(backup_path(env, file, 4))) << c.name;
  }
}

TEST(RotateBackups, ReadOnlyFileIsBackedUpOnEverySave) {
  // Run as an ordinary user, for whom an earlier read-only copy cannot be opened for writing.
  const TempDir dir;
  // The other user must be able to pass through this directory to reach "home".
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path home = dir.path() / "home";
  fs::create_directory(home);
  test_support::give_to_child_user(home);
  const std::string result = test_support::as_ordinary_user([&home]() -> std::string {
    const CacheEnv env = cache_in(home / "cache");
    const fs::path file = home / "read-only.txt";
    // The first round finds no file and makes no copy. The second stores "v1" as a read-only copy,
    // and the third has to replace that copy with "v2". The file then holds "v3" and the backup
    // "v2".
    for (const char* text : {"v1", "v2", "v3"}) {
      rotate_backups(env, file, 1);
      // A read-only file is not saved over: its owner makes it writable for the moment.
      if ((fs::exists(file) && ::chmod(file.c_str(), 0644) != 0) || write_atomic(file, text) ||
          ::chmod(file.c_str(), 0444) != 0) {
        return std::string("save failed: ") + text;
      }
    }
    return read_file(backup_path(env, file, 1)) + " " +
           std::to_string(mode_of(backup_path(env, file, 1)));
  });
  // The mode is compared in decimal on both sides: octal 0444 is 292.
  EXPECT_EQ(result, "v2 " + std::to_string(0444));
}

// The new copy has to be complete before the old ones are shifted. If they were shifted first, a
// failed copy would already have cost the oldest backup and left a gap at number 1.
TEST(RotateBackups, ACopyThatCannotBeMadeLeavesTheExistingCopies) {
  const struct {
    const char* name;
    // Turns the saved file or the backup directory into one where the new copy fails.
    void (*spoil)(const CacheEnv& env, const fs::path& file);
  } ways[] = {
      {"the file is a FIFO",
       [](const CacheEnv&, const fs::path& file) {
         fs::remove(file);
         // ASSERT_TRUE returns from this lambda alone, and it compiles here because the lambda
         // returns nothing.
         ASSERT_TRUE(test_support::make_fifo(file));
       }},
      {"the new copy's name is taken by a directory",
       [](const CacheEnv& env, const fs::path& file) {
         // The new copy is first written under the name of copy 1 with ".new" added. A directory
         // with something in it blocks that name, and a simple remove would not clear it.
         const fs::path blocked = backup_path(env, file, 1).native() + ".new";
         fs::create_directories(blocked / "in the way");
       }},
  };
  for (const auto& way : ways) {
    // With 1 the new copy would directly replace the existing one; with 3 the older copies would
    // have to shift as well.
    for (const unsigned count : {1u, 3u}) {
      const TempDir dir;
      const CacheEnv env = cache_in(dir.path() / "cache");
      const fs::path file = dir.write("notes.txt", "now");
      ensure_backup_dir(env, file);
      const std::vector<std::string> copies = {"one", "two", "three"};
      for (unsigned n = 1; n <= count; ++n) {
        dir.write(fs::relative(backup_path(env, file, n), dir.path()).string(), copies[n - 1]);
      }
      way.spoil(env, file);
      rotate_backups(env, file, count);
      for (unsigned n = 1; n <= count; ++n) {
        EXPECT_EQ(read_file(backup_path(env, file, n)), copies[n - 1])
            << way.name << ", count " << count << ", copy " << n;
      }
      EXPECT_FALSE(fs::exists(backup_path(env, file, count + 1))) << way.name;
      // Asks for a regular file because in the second case the blocking directory is rightly still
      // there; what may not remain is a half-made copy.
      EXPECT_FALSE(fs::is_regular_file(backup_path(env, file, 1).native() + ".new")) << way.name;
    }
  }
}

}  // namespace
}  // namespace fileward
