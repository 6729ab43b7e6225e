/*
 * Checks how errors become text, how a buffer is written in full and how a file's content is
 * replaced in one step. The write_all test runs on a scripted fake write callback, so
 * interruptions and short writes need no real device. The write_atomic tests work on real files in
 * a TempDir and look at content, mode bits and the sorted directory listing, where a leftover
 * temporary file would show. The umask belongs to the whole process, so tests that depend on the
 * mode of a newly created file set it through UmaskGuard.
 */
#include "fileward/atomic.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "fileward/error.h"
#include "test_support/temp_dir.h"

namespace fileward {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// Sets the process umask for one test and puts the old one back.
class UmaskGuard {
 public:
  // umask() installs the new mask and returns the previous one, so one call both sets and saves.
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  // A copy would restore the old mask a second time, possibly over a mask set since then.
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

// The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, which the 04750
// case below needs. stat() follows links, so the mode is that of the target. If stat() fails, the
// test is marked failed and the zeroed struct gives mode 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The names in a directory, sorted, so a stray temporary file shows up in a comparison.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator yields entries in no particular order, so comparisons with a fixed list
  // need the sort.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ErrorText, AddsTheErrorNumberOnlyWhenThereIsOne) {
  EXPECT_EQ(to_text(from_errno(28)), "No space left on device (os error 28)");
  EXPECT_EQ(to_text(from_errno(13)), "Permission denied (os error 13)");
  EXPECT_EQ(to_text(from_errno(2)), "No such file or directory (os error 2)");
  // Code 0 means that the failure has no error number, so the message stands without the suffix.
  EXPECT_EQ(to_text(IoError{0, "failed to write whole buffer"}), "failed to write whole buffer");
}

// One answer of the fake write call: a byte count, or -1 with an error number.
struct Step {
  // May be larger than the bytes on offer; the fake then accepts just what it was offered.
  ssize_t result;
  int error = 0;
};

TEST(WriteAll, RetriesInterruptionsAndContinuesPartialWrites) {
  struct Case {
    const char* name;
    std::string bytes;
    std::deque<Step> steps;
    std::string written;
    std::optional<std::string> error;  // to_text of the failure
    // How often the callback must be called. This catches a retry that should not happen as well
    // as one that is left out.
    std::size_t calls;
  };
  // In "interrupted", EINTR takes nothing and is retried, 1 takes "a", the second EINTR is
  // retried, and 5 is cut to the 2 bytes left: four calls. A result of 0 counts as a failure,
  // since repeating it could go on forever. An empty buffer needs no call at all.
  const std::vector<Case> cases = {
      {"one call", "abcdef", {{100}}, "abcdef", std::nullopt, 1},
      {"partial writes", "abcdef", {{2}, {3}, {1}}, "abcdef", std::nullopt, 3},
      {"interrupted", "abc", {{-1, EINTR}, {1}, {-1, EINTR}, {5}}, "abc", std::nullopt, 4},
      {"zero bytes", "abc", {{1}, {0}}, "a", "failed to write whole buffer", 2},
      {"device error", "abc", {{-1, EIO}}, "", "Input/output error (os error 5)", 1},
      {"disk full", "abc", {{2}, {-1, ENOSPC}}, "ab", "No space left on device (os error 28)", 2},
      {"nothing to write", "", {}, "", std::nullopt, 0},
  };
  // Taken by value because the callback uses up the steps of its case, while the table is const.
  for (auto c : cases) {
    std::string written;
    std::size_t calls = 0;
    // Follows the convention of write(2): a byte count, or -1 with the reason in errno.
    const auto failure = write_all(c.bytes, [&](const char* data, std::size_t size) -> ssize_t {
      ++calls;
      // Calling again after the script has run out means that write_all went on past its success
      // or failure.
      if (c.steps.empty()) {
        ADD_FAILURE() << c.name << ": unexpected write call";
        return -1;
      }
      const Step step = c.steps.front();
      c.steps.pop_front();
      if (step.result < 0) {
        errno = step.error;
        return -1;
      }
      // A real write never reports more than it was given, so the scripted 100 becomes 6 for
      // "abcdef".
      const auto count = std::min(static_cast<std::size_t>(step.result), size);
      written.append(data, count);
      return static_cast<ssize_t>(count);
    });
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    // Both sides are optional text, so an unexpected failure, a missing one and a wrong message
    // are all caught by this comparison.
    EXPECT_EQ(failure ? std::optional(to_text(*failure)) : std::nullopt, c.error) << c.name;
  }
}

// A new file gets 0666 without the bits of the umask: 0666 with 022 gives 0644, and with 0277
// gives 0400. In that last case the file ends up without write permission for its owner, yet the
// save must still succeed.
TEST(WriteAtomic, NewFileGetsModeFromUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {0277, 0400}};
  for (const auto& c : cases) {
    const TempDir dir;
    // Comes after TempDir, so the directory is created under the ordinary umask and not under a
    // mask such as 0277, which would take away its owner's write permission.
    const UmaskGuard guard(c.umask);
    const fs::path file = dir.path() / "new.txt";
    ASSERT_EQ(write_atomic(file, "fresh\n"), std::nullopt);
    EXPECT_EQ(read_file(file), "fresh\n");
    EXPECT_EQ(mode_of(file), c.mode) << "umask " << std::oct << c.umask;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.txt"});
  }
}

// The old mode wins over the umask: 0666 stays 0666 although the mask is 022. Creating the
// replacement with the old mode is therefore not enough, because the mask would cut it to 0644.
// The 04750 case extends the rule to the setuid bit.
TEST(WriteAtomic, KeepsTheModeOfTheOldFile) {
  const UmaskGuard guard(022);
  for (const mode_t mode : {0600, 0640, 0755, 0604, 0666, 04750}) {
    const TempDir dir;
    const fs::path file = dir.write("f", "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_EQ(write_atomic(file, "new"), std::nullopt);
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
  }
}

TEST(WriteAtomic, ReplacesContentOfAnySize) {
  const TempDir dir;
  const fs::path file = dir.write("f", "some old text\n");
  // One file is saved over repeatedly, so the contents shrink as well as grow. The last string is
  // built with an explicit length because it starts with a NUL byte, where a plain C string would
  // end.
  for (const std::string& bytes :
       {std::string(), std::string("x"), std::string(3'000'000, 'q'), std::string("\0\xff", 2)}) {
    ASSERT_EQ(write_atomic(file, bytes), std::nullopt);
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_EQ(fs::file_size(file), bytes.size());
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
}

// Nothing tells a leftover of an interrupted save from a file someone keeps under the temporary
// name, so whatever is there stays as it was and the save goes through another name.
TEST(WriteAtomic, WhatIsAtTheTemporaryNameIsLeftAlone) {
  const struct {
    const char* name;
    void (*make)(const TempDir& dir);
    // What "f.new" must still be afterwards: its content, or for a link the text it points by.
    const char* content;
  } cases[] = {
      {"a file of the user", [](const TempDir& dir) { dir.write("f.new", "the user's own notes"); },
       "the user's own notes"},
      {"a read-only file",
       [](const TempDir& dir) {
         ::chmod(dir.write("f.new", std::string(10000, 'L')).c_str(), 0444);
       },
       nullptr},
      {"a link", [](const TempDir& dir) { fs::create_symlink("elsewhere", dir.path() / "f.new"); },
       "elsewhere"},
      {"a directory", [](const TempDir& dir) { dir.write("f.new/inside", "kept"); }, nullptr},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const fs::path file = dir.write("f", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    c.make(dir);
    const fs::path temp = dir.path() / "f.new";
    // symlink_status looks at the link itself, so the link to the absent "elsewhere" is reported
    // as a link and not as a missing file.
    const auto before = fs::symlink_status(temp);
    // A regular file is compared with what was read here before the save, which is why the
    // read-only case can leave its content null.
    const std::string held = fs::is_regular_file(before) ? read_file(temp) : "";
    ASSERT_EQ(write_atomic(file, "new"), std::nullopt) << c.name;
    EXPECT_EQ(read_file(file), "new") << c.name;
    EXPECT_EQ(mode_of(file), 0640u) << c.name;
    const auto after = fs::symlink_status(temp);
    EXPECT_EQ(after.type(), before.type()) << c.name;
    EXPECT_EQ(after.permissions(), before.permissions()) << c.name;
    if (fs::is_symlink(after)) {
      EXPECT_EQ(fs::read_symlink(temp), c.content) << c.name;
    } else if (fs::is_regular_file(after)) {
      EXPECT_EQ(read_file(temp), held) << c.name;
    } else {
      EXPECT_EQ(read_file(temp / "inside"), "kept") << c.name;
    }
    // Whatever other temporary name the save went through must be gone again.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f", "f.new"})) << c.name;
  }
}

// Replacing a file by rename asks for write permission on the directory but not on the file, so
// the refusal has to be a check of its own. The owner's write bit decides: 0464 is refused
// although the group may write.
TEST(WriteAtomic, FileItsOwnerMayNotWriteIsNotReplaced) {
  const struct {
    const char* name;
    mode_t mode;
    bool through_link;
  } cases[] = {
      {"read-only for everyone", 0444, false},      {"writable by the group only", 0464, false},
      {"owner may read and run", 0500, false},      {"owner may only read", 0400, false},
      {"read-only file behind a link", 0444, true},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const fs::path file = dir.write("f", "old");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    fs::path saved = file;
    // The permission that counts is that of the file behind the link, not that of the link.
    if (c.through_link) {
      saved = dir.path() / "link";
      fs::create_symlink("f", saved);
    }
    const auto failure = write_atomic(saved, "new");
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_EQ(to_text(*failure), "Permission denied (os error 13)") << c.name;
    EXPECT_EQ(read_file(file), "old") << c.name;
    EXPECT_EQ(mode_of(file), c.mode) << c.name;
    // With a link the directory holds "f" and "link", otherwise just "f"; one more name would be a
    // leftover temporary file.
    EXPECT_EQ(names_in(dir.path()).size(), c.through_link ? 2u : 1u) << c.name;
  }
}

// Saving does not create missing parent directories.
TEST(WriteAtomic, FailureInMissingDirectoryLeavesNothing) {
  const TempDir dir;
  const auto failure = write_atomic(dir.path() / "missing" / "f", "text");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(to_text(*failure), "No such file or directory (os error 2)");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WriteAtomic, TargetThatIsADirectoryFailsAndLeavesNoTemporaryFile) {
  const TempDir dir;
  fs::create_directory(dir.path() / "d");
  const auto failure = write_atomic(dir.path() / "d", "text");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, EISDIR);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"d"});
}

// The save must replace the file at the end of the links; renaming over the path as given would
// turn the link into a regular file and leave the target old. Link texts are relative to the
// directory of the link: in the chain, "sub/l3" holds "../real", which is "real" at the top.
TEST(WriteAtomic, SavingThroughASymbolicLinkUpdatesTheTargetAndKeepsTheLink) {
  struct Link {
    const char* path;
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
    const char* saved;   // the path the save is given
    const char* target;  // the file that must receive the text
    bool target_exists;
  };
  const std::vector<Case> cases = {
      {"relative link", {{"link", "real"}}, "link", "real", true},
      {"chain of links",
       {{"l1", "l2"}, {"l2", "sub/l3"}, {"sub/l3", "../real"}},
       "l1",
       "real",
       true},
      {"link into another directory", {{"a/link", "../b/real"}}, "a/link", "b/real", true},
      {"absolute link", {{"link", "@/b/real"}}, "link", "b/real", true},
      {"dangling link", {{"link", "b/fresh"}}, "link", "b/fresh", false},
  };
  const UmaskGuard guard(022);
  for (const auto& c : cases) {
    const TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "sub");
    if (c.target_exists) {
      dir.write(c.target, "old target");
      ASSERT_EQ(::chmod((dir.path() / c.target).c_str(), 0640), 0);
    } else {
      // The link may dangle, but the directory it points into has to exist, since a save makes
      // none.
      fs::create_directories(dir.path() / "b");
    }
    for (const auto& link : c.links) {
      // "@" stands for the temporary directory, which each case gets afresh.
      const std::string text =
          link.text[0] == '@' ? dir.path().string() + (link.text + 1) : std::string(link.text);
      fs::create_symlink(text, dir.path() / link.path);
    }
    ASSERT_EQ(write_atomic(dir.path() / c.saved, "through the link"), std::nullopt) << c.name;
    EXPECT_EQ(read_file(dir.path() / c.target), "through the link") << c.name;
    // An existing target keeps its mode; a new one gets 0666 less the umask.
    EXPECT_EQ(mode_of(dir.path() / c.target), c.target_exists ? 0640u : 0644u) << c.name;
    for (const auto& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.path() / link.path)) << c.name << ": " << link.path;
    }
    // The search covers the whole tree because a temporary file could be left beside the link or
    // beside its target.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().extension(), ".new") << c.name << ": " << entry.path();
    }
  }
}

// Following the links has to end with an error here rather than go round forever.
TEST(WriteAtomic, LinksInALoopFailWithoutWriting) {
  const TempDir dir;
  fs::create_symlink("l2", dir.path() / "l1");
  fs::create_symlink("l1", dir.path() / "l2");
  const auto failure = write_atomic(dir.path() / "l1", "text");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, ELOOP);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"l1", "l2"}));
}

// A save puts a new file under the name instead of writing into the old one, so another hard link
// goes on naming the old file.
TEST(WriteAtomic, HardLinkKeepsTheOldContent) {
  const TempDir dir;
  const fs::path file = dir.write("f", "old");
  fs::create_hard_link(file, dir.path() / "other-name");
  ASSERT_EQ(write_atomic(file, "new"), std::nullopt);
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(read_file(dir.path() / "other-name"), "old");
}

// A link in a directory part stays in the path as written, and a path that does not exist comes
// back unchanged. The text of a relative link is joined to the link's own directory without
// collapsing "..": "dir-link/up" gives "dir-link/../f". Collapsing it by text could name another
// file if the directory link led elsewhere.
TEST(SaveTarget, FollowsLinksOfTheFinalComponentOnly) {
  const TempDir dir;
  fs::create_directories(dir.path() / "real-dir");
  fs::create_directory_symlink("real-dir", dir.path() / "dir-link");
  fs::create_symlink("../f", dir.path() / "real-dir" / "up");
  EXPECT_EQ(save_target(dir.path() / "plain"), dir.path() / "plain");
  EXPECT_EQ(save_target(dir.path() / "dir-link" / "x"), dir.path() / "dir-link" / "x");
  EXPECT_EQ(save_target(dir.path() / "dir-link" / "up"), dir.path() / "dir-link" / "../f");
}

}  // namespace
}  // namespace fileward
