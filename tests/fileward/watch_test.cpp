#include "fileward/watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fileward::Watcher;
using namespace std::chrono_literals;

// Waits until the watcher reports a change, or gives up after a generous deadline.
bool changed_soon(Watcher& watcher) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (watcher.take_changed()) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  // One last look catches a change that arrived during the final sleep, when the loop ends without
  // asking again.
  return watcher.take_changed();
}

// Returns once every event caused so far has been handed out: all watchers share one event
// queue read in order, so once a fresh change to a sentinel file is seen, everything queued
// before it has been dispatched too.
void settle(const fs::path& dir) {
  const fs::path sentinel = dir / ".sentinel";
  // The watcher must exist before the append below, or the change could pass unseen. The directory
  // must exist too, since Watcher::create gives nothing for a missing parent.
  std::optional<Watcher> watcher = Watcher::create(sentinel);
  // A failed assertion returns from this helper only, so the calling test goes on running.
  ASSERT_TRUE(watcher);
  std::ofstream(sentinel, std::ios::app) << "x";
  ASSERT_TRUE(changed_soon(*watcher)) << "sentinel change not seen";
}

// The temporary stream is closed at the end of the statement, so the text has reached the file
// before the caller goes on. A failure to open is silent.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
void append(const fs::path& file) { std::ofstream(file, std::ios::app) << "more\n"; }

// Entries of /proc/self/fd that are inotify instances.
int inotify_instances() {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    // With an error code, an entry that vanishes between listing and reading yields an empty path
    // and is not counted, instead of throwing.
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify") {
      ++count;
    }
  }
  return count;
}

std::ptrdiff_t threads() {
  return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

// A joining thread may still be listed for a moment after join returns.
bool threads_drop_to(std::ptrdiff_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (threads() != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return threads() == expected;
}

struct OutsideChange {
  const char* what;
  bool exists_before;
  void (*change)(const fs::path& file);
};

TEST(Watcher, OutsideChangesSetTheFlag) {
  const OutsideChange changes[] = {
      {"append in place", true, [](const fs::path& f) { append(f); }},
      {"write to a temporary file and rename it over", true,
       [](const fs::path& f) {
         write(fs::path(f) += ".tmp", "new\n");
         // The watched name now belongs to a different inode, so a watch on the old file alone
         // would miss what happens to the new one.
         fs::rename(fs::path(f) += ".tmp", f);
       }},
      {"rename away", true, [](const fs::path& f) { fs::rename(f, fs::path(f) += ".old"); }},
      {"create", false, [](const fs::path& f) { write(f, "created\n"); }},
      {"change of permissions", true,
       [](const fs::path& f) {
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
       }},
  };
  for (const OutsideChange& c : changes) {
    const test_support::TempDir dir;
    const fs::path file = dir.path() / "notes.txt";
    if (c.exists_before) {
      write(file, "old\n");
    }
    std::optional<Watcher> watcher = Watcher::create(file);
    ASSERT_TRUE(watcher) << c.what;
    EXPECT_FALSE(watcher->take_changed()) << c.what;
    c.change(file);
    EXPECT_TRUE(changed_soon(*watcher)) << c.what;
  }
}

TEST(Watcher, RecreationAfterDeletionIsNoticed) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("notes.txt", "old\n");
  std::optional<Watcher> watcher = Watcher::create(file);
  ASSERT_TRUE(watcher);
  fs::remove(file);
  // The removal's events must all be in before the flag is taken; a late one would satisfy the
  // last check even if the new file went unnoticed.
  settle(dir.path());
  watcher->take_changed();  // whatever the removal itself reported
  write(file, "new\n");
  EXPECT_TRUE(changed_soon(*watcher));
}

TEST(Watcher, OtherFilesInTheDirectorySetNothing) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("notes.txt", "old\n");
  std::optional<Watcher> watcher = Watcher::create(file);
  ASSERT_TRUE(watcher);
  const fs::path d = dir.path();
  // Near misses of notes.txt: a longer name, a shorter one and one with a prefix, which a
  // comparison of only part of the name would let through.
  write(d / "notes.txt.bak", "x");
  write(d / "notes", "x");
  write(d / "xnotes.txt", "x");
  append(d / "xnotes.txt");
  fs::rename(d / "xnotes.txt", d / "notes.tx");
  fs::permissions(d / "notes", fs::perms::owner_read);
  fs::create_directory(d / "sub");
  write(d / "sub" / "notes.txt", "x");  // same name one level down: not watched
  fs::remove(d / "notes.txt.bak");
  settle(d);
  EXPECT_FALSE(watcher->take_changed());
  // Shows that the silence above did not come from a watcher that had stopped working.
  append(file);
  EXPECT_TRUE(changed_soon(*watcher));
}

TEST(Watcher, TwoWatchersOfOneFileEachGetTheirFlag) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("notes.txt", "old\n");
  std::optional<Watcher> first = Watcher::create(file);
  std::optional<Watcher> second = Watcher::create(file);
  ASSERT_TRUE(first && second);
  append(file);
  // One append makes several events (modify, close): all of them must be handed out before the
  // flags are taken, or a late one sets the second flag again after it was taken.
  settle(dir.path());
  EXPECT_TRUE(first->take_changed());
  EXPECT_TRUE(second->take_changed());
  first.reset();
  settle(dir.path());
  EXPECT_FALSE(second->take_changed());
  append(file);
  EXPECT_TRUE(changed_soon(*second));
}

TEST(Watcher, WatchersOfOneDirectoryStayApart) {
  const test_support::TempDir dir;
  const fs::path a = dir.write("a.txt", "a\n");
  const fs::path b = dir.write("b.txt", "b\n");
  std::optional<Watcher> watch_a = Watcher::create(a);
  std::optional<Watcher> watch_b = Watcher::create(b);
  ASSERT_TRUE(watch_a && watch_b);
  append(a);
  EXPECT_TRUE(changed_soon(*watch_a));
  settle(dir.path());
  EXPECT_FALSE(watch_b->take_changed());
  // Dropping one must not take down the directory's shared kernel watch.
  watch_a.reset();
  settle(dir.path());
  EXPECT_FALSE(watch_b->take_changed());
  append(b);
  EXPECT_TRUE(changed_soon(*watch_b));
}

TEST(Watcher, AllWatchersShareOneInstanceThatEndsWithTheLast) {
  ASSERT_EQ(inotify_instances(), 0) << "a watcher of an earlier test is still alive";
  // ThreadSanitizer starts a thread of its own with the first thread: let that happen first.
  std::thread([] {}).join();
  const std::ptrdiff_t threads_before = threads();
  const test_support::TempDir one;
  const test_support::TempDir two;
  {
    std::optional<Watcher> a = Watcher::create(one.write("a", ""));
    std::optional<Watcher> b = Watcher::create(one.write("b", ""));
    std::optional<Watcher> c = Watcher::create(two.write("c", ""));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(inotify_instances(), 1);
    EXPECT_EQ(threads(), threads_before + 1);
  }
  // Checked without waiting: the instance must be closed by the time the last watcher's destructor
  // returns, whereas the thread may linger in the listing.
  EXPECT_EQ(inotify_instances(), 0);
  EXPECT_TRUE(threads_drop_to(threads_before));
  // A new watcher after the last one ended starts afresh.
  std::optional<Watcher> again = Watcher::create(one.path() / "a");
  ASSERT_TRUE(again);
  append(one.path() / "a");
  EXPECT_TRUE(changed_soon(*again));
}

// Far more watchers than the usual per-user limit of 128 inotify instances.
TEST(Watcher, TwoHundredFilesInTwoHundredDirectories) {
  const test_support::TempDir dir;
  constexpr int edit_count = 200;
  std::vector<fs::path> files;
  std::vector<Watcher> watchers;
  for (int i = 0; i < edit_count; ++i) {
    files.push_back(dir.write("d" + std::to_string(i) + "/notes.txt", "old\n"));
    std::optional<Watcher> watcher = Watcher::create(files.back());
    ASSERT_TRUE(watcher) << i;
    watchers.push_back(std::move(*watcher));
  }
  EXPECT_EQ(inotify_instances(), 1);
  for (int i = 0; i < edit_count; i += 2) {
    append(files[i]);
  }
  settle(dir.path() / "d199");
  for (int i = 0; i < edit_count; ++i) {
    EXPECT_EQ(watchers[i].take_changed(), i % 2 == 0) << i;
  }
  for (int i = 1; i < edit_count; i += 2) {
    append(files[i]);
  }
  for (int i = 1; i < edit_count; i += 2) {
    EXPECT_TRUE(changed_soon(watchers[i])) << i;
  }
}

TEST(Watcher, RearmSetsTheFlagOnce) {
  const test_support::TempDir dir;
  std::optional<Watcher> watcher = Watcher::create(dir.write("notes.txt", ""));
  ASSERT_TRUE(watcher);
  EXPECT_FALSE(watcher->take_changed());
  watcher->rearm();
  // No waiting here: rearm must set the flag before it returns, with no file event involved.
  EXPECT_TRUE(watcher->take_changed());
  EXPECT_FALSE(watcher->take_changed());
}

TEST(Watcher, UnwatchablePathsGiveNone) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("file", "");
  // Paths such as / and .. name no entry inside a parent directory to look for. The last two do,
  // but their parent is missing or is a regular file.
  const fs::path paths[] = {
      "",
      "/",
      ".",
      "..",
      dir.path() / "..",
      dir.path() / "missing" / "notes.txt",
      file / "notes.txt",  // the parent is not a directory
  };
  for (const fs::path& p : paths) {
    EXPECT_FALSE(Watcher::create(p)) << p;
  }
}

TEST(Watcher, TrailingSeparatorOrDotNamesTheSameFile) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("notes.txt", "");
  // Resolved as written, these paths fail because notes.txt is not a directory, so the ending must
  // be dropped before the name is used. The append goes through the plain path.
  for (const std::string suffix : {"/", "/.", "//./"}) {
    std::optional<Watcher> watcher = Watcher::create(file.string() + suffix);
    ASSERT_TRUE(watcher) << suffix;
    append(file);
    EXPECT_TRUE(changed_soon(*watcher)) << suffix;
  }
}

TEST(Watcher, BareNameWatchesTheCurrentDirectory) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("notes.txt", "");
  const fs::path previous = fs::current_path();
  // The working directory is switched only while the watcher is created, so the append further
  // down shows that the bare name was bound to the directory of that moment.
  fs::current_path(dir.path());
  std::optional<Watcher> watcher = Watcher::create("notes.txt");
  // Restored before the assertion, whose early return would otherwise leave later tests running in
  // the temporary directory.
  fs::current_path(previous);
  ASSERT_TRUE(watcher);
  append(file);
  EXPECT_TRUE(changed_soon(*watcher));
}

TEST(Watcher, RemovingTheWatchedDirectorySetsTheFlag) {
  const test_support::TempDir dir;
  fs::create_directory(dir.path() / "sub");
  // The file itself never exists, so only the directory's own going away can be reported.
  std::optional<Watcher> watcher = Watcher::create(dir.path() / "sub" / "notes.txt");
  ASSERT_TRUE(watcher);
  fs::remove(dir.path() / "sub");
  EXPECT_TRUE(changed_soon(*watcher));
}

// Layouts of links in a temporary directory; "@" in a link text stands for that directory.
struct Link {
  const char* path;
  const char* text;
};

void make_links(const fs::path& root, const std::vector<Link>& links) {
  for (const Link& link : links) {
    // With root /tmp/x, "@/b/real" becomes "/tmp/x/b/real"; text without the mark is stored as it
    // is, and a relative one is resolved from the directory that holds the link.
    const std::string text =
        link.text[0] == '@' ? root.string() + (link.text + 1) : std::string(link.text);
    fs::create_directories((root / link.path).parent_path());
    fs::create_symlink(text, root / link.path);
  }
}

TEST(Watcher, ChangesBehindASymbolicLinkAreReported) {
  const struct {
    const char* name;
    std::vector<Link> links;
    const char* watched;
    const char* behind;  // the file the bytes live in
    bool behind_exists;
  } cases[] = {
      {"relative link into another directory", {{"a/link", "../b/real"}}, "a/link", "b/real", true},
      {"absolute link", {{"a/link", "@/b/real"}}, "a/link", "b/real", true},
      {"chain through a third directory",
       {{"a/link", "../c/hop"}, {"c/hop", "../b/real"}},
       "a/link",
       "b/real",
       true},
      {"dangling link into a directory made later",
       {{"a/link", "../b/later/real"}},
       "a/link",
       "b/later/real",
       false},
  };
  for (const auto& c : cases) {
    const test_support::TempDir dir;
    const fs::path behind = dir.path() / c.behind;
    fs::create_directories(dir.path() / "b");
    if (c.behind_exists) {
      write(behind, "old\n");
    }
    make_links(dir.path(), c.links);
    std::optional<Watcher> watcher = Watcher::create(dir.path() / c.watched);
    ASSERT_TRUE(watcher) << c.name;
    if (!c.behind_exists) {
      fs::create_directories(behind.parent_path());
      settle(dir.path());
      watcher->take_changed();  // the directory's appearance itself
      // The directory did not exist when the watcher was created, so this write is seen only if
      // the watch was extended to it once it appeared.
      write(behind, "created\n");
      EXPECT_TRUE(changed_soon(*watcher)) << c.name;
    }
    settle(dir.path());
    watcher->take_changed();  // the rest of what making the file reported
    // A neighbour of the real file must stay silent: in the target's directory only the target's
    // name counts.
    write(behind.parent_path() / "other", "x");
    settle(dir.path());
    EXPECT_FALSE(watcher->take_changed()) << c.name;
    append(behind);
    EXPECT_TRUE(changed_soon(*watcher)) << c.name;
    write(fs::path(behind) += ".tmp", "replaced\n");
    fs::rename(fs::path(behind) += ".tmp", behind);
    EXPECT_TRUE(changed_soon(*watcher)) << c.name;
  }
}

TEST(Watcher, ALinkPointedElsewhereIsFollowedToItsNewTarget) {
  const test_support::TempDir dir;
  const fs::path first = dir.write("one/first", "first\n");
  const fs::path second = dir.write("two/second", "second\n");
  make_links(dir.path(), {{"a/link", "../one/first"}});
  std::optional<Watcher> watcher = Watcher::create(dir.path() / "a" / "link");
  ASSERT_TRUE(watcher);
  // Pointed elsewhere the way a careful program does it: a new link renamed over the old one.
  make_links(dir.path(), {{"a/link.tmp", "../two/second"}});
  fs::rename(dir.path() / "a" / "link.tmp", dir.path() / "a" / "link");
  EXPECT_TRUE(changed_soon(*watcher));
  settle(dir.path());
  watcher->take_changed();
  append(first);
  settle(dir.path());
  EXPECT_FALSE(watcher->take_changed());
  append(second);
  EXPECT_TRUE(changed_soon(*watcher));
}

TEST(Watcher, ADirectoryThatGoesAndComesBackIsWatchedAgain) {
  const struct {
    const char* name;
    const char* watched;
    void (*away)(const fs::path& root);
    const char* back;  // the directory made again
  } cases[] = {
      {"removed", "d/notes.txt", [](const fs::path& root) { fs::remove_all(root / "d"); }, "d"},
      {"renamed away", "d/notes.txt",
       [](const fs::path& root) { fs::rename(root / "d", root / "d.old"); }, "d"},
      {"removed with its parent", "p/q/notes.txt",
       [](const fs::path& root) { fs::remove_all(root / "p"); }, "p/q"},
  };
  for (const auto& c : cases) {
    const test_support::TempDir dir;
    const fs::path file = dir.write(c.watched, "old\n");
    std::optional<Watcher> watcher = Watcher::create(file);
    ASSERT_TRUE(watcher) << c.name;
    c.away(dir.path());
    EXPECT_TRUE(changed_soon(*watcher)) << c.name;
    settle(dir.path());
    watcher->take_changed();
    // Only the directory returns here, not the file; for p/q both levels have to be made and
    // noticed.
    fs::create_directories(dir.path() / c.back);
    // Once watched again the flag is set, for a file that came back with its directory.
    EXPECT_TRUE(changed_soon(*watcher)) << c.name;
    settle(dir.path());
    watcher->take_changed();
    write(file, "new\n");
    EXPECT_TRUE(changed_soon(*watcher)) << c.name;
    // True only for the renamed case. A kernel watch stays with the directory through a rename, so
    // a file called notes.txt in d.old could still set the flag unless that watch was given up.
    if (fs::exists(dir.path() / "d.old")) {
      settle(dir.path());
      watcher->take_changed();
      append(dir.path() / "d.old" / "notes.txt");
      settle(dir.path());
      EXPECT_FALSE(watcher->take_changed()) << c.name << ": the renamed directory";
    }
    append(file);
    EXPECT_TRUE(changed_soon(*watcher)) << c.name;
  }
}

TEST(Watcher, MovedFromWatcherIsInert) {
  const test_support::TempDir dir;
  const fs::path a = dir.write("a", "");
  const fs::path b = dir.write("b", "");
  std::optional<Watcher> watch_a = Watcher::create(a);
  std::optional<Watcher> watch_b = Watcher::create(b);
  ASSERT_TRUE(watch_a && watch_b);
  Watcher moved = std::move(*watch_a);
  // Neither call on the moved-from object may crash or report a change; its registration now
  // belongs to moved.
  watch_a->rearm();
  EXPECT_FALSE(watch_a->take_changed());
  append(a);
  EXPECT_TRUE(changed_soon(moved));
  // Assigning over a watcher drops its own registration.
  moved = std::move(*watch_b);
  append(a);
  settle(dir.path());
  EXPECT_FALSE(moved.take_changed());
  append(b);
  EXPECT_TRUE(changed_soon(moved));
  EXPECT_FALSE(watch_b->take_changed());
}

// Watchers come and go on two threads while another keeps changing, renaming and removing
// files and a directory under them: nothing may crash or hang.
TEST(Watcher, WatchersDroppedWhileEventsArriveStopCleanly) {
  const test_support::TempDir dir;
  const fs::path d = dir.path();
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    // The overloads taking an error code keep expected failures from throwing, since an exception
    // leaving a thread's function ends the program.
    std::error_code ignored;
    for (int i = 0; !stop.load(); ++i) {
      const fs::path file = d / ("f" + std::to_string(i % 4));
      append(file);
      write(d / "tmp", "t");
      fs::rename(d / "tmp", file, ignored);
      fs::create_directory(d / "sub", ignored);
      write(d / "sub" / "f0", "s");
      fs::remove_all(d / "sub", ignored);
    }
  });
  auto churn = [&](int seed) {
    for (int i = 0; i < 300; ++i) {
      std::vector<Watcher> alive;
      // The number of attempts runs from one to three by round: with seed 0, round 2 makes three,
      // on f2, f3 and sub/f0. Seed 1 puts the other thread one step ahead.
      for (int k = 0; k <= (i + seed) % 3; ++k) {
        const fs::path p = (k == 2 ? d / "sub" : d) / ("f" + std::to_string((i + k) % 4));
        // Creation may fail while sub is missing, which is accepted here; the watchers that were
        // made are dropped together when the round ends.
        if (std::optional<Watcher> watcher = Watcher::create(p)) {
          watcher->take_changed();
          alive.push_back(std::move(*watcher));
        }
      }
    }
  };
  std::thread other(churn, 1);
  churn(0);
  other.join();
  // Set only after both churning threads are done, so that changes keep coming while watchers are
  // dropped. The joins must be reached, since destroying a joinable thread ends the program.
  stop = true;
  writer.join();
  std::optional<Watcher> watcher = Watcher::create(d / "f0");
  ASSERT_TRUE(watcher);
  append(d / "f0");
  EXPECT_TRUE(changed_soon(*watcher));
}

}  // namespace
