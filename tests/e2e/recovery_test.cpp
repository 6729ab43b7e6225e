// Unsaved work survives a killed process: woxel keeps a journal of every modified document, and
// the next start brings the documents back as they were, without touching their files.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fileward/journal.h"
#include "test_support/temp_dir.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

namespace journal = fileward::journal;

// The documents the journals in `folder` describe: path (empty for an untitled one) -> text.
std::map<std::string, std::string> journaled(const std::filesystem::path& folder) {
  std::map<std::string, std::string> texts;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".journal") {
      continue;
    }
    const std::string bytes = test_support::read_file(entry.path());
    const auto found = journal::read(bytes);
    if (!found) {
      texts["(unreadable) " + entry.path().filename().string()] = "";
      continue;
    }
    std::string base;
    std::string path;
    if (found->header.base) {
      path = found->header.base->path;
      base = found->header.base_copy.value_or(test_support::read_file(path));
    }
    texts[path] = journal::replay(base, found->records).text;
  }
  return texts;
}

std::filesystem::path journals(const Woxel& woxel) {
  return woxel.home() / ".local" / "state" / "oxel" / "recovery";
}

testing::AssertionResult journals_hold(const Woxel& woxel,
                                       const std::map<std::string, std::string>& wanted) {
  std::map<std::string, std::string> last;
  if (poll_until(
          [&] {
            last = journaled(journals(woxel));
            return last == wanted;
          },
          deadline_in(10s))) {
    return testing::AssertionSuccess();
  }
  testing::AssertionResult failure = testing::AssertionFailure() << "the journals hold:";
  for (const auto& [path, text] : last) {
    failure << " [" << path << "] \"" << text << "\"";
  }
  return failure << "; " << woxel.errors();
}

// Ends the program the way a crash does: no destructor, no flush.
void crash(Woxel& woxel) {
  ::kill(woxel.program().pid(), SIGKILL);
  woxel.program().wait_exit(deadline_in(10s));
}

TEST(Recovery, TypedTextComesBackAfterAKillAndCleanExitLeavesNoJournal) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "line one\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  ASSERT_TRUE(woxel.key({"ctrl+Home"}));
  ASSERT_TRUE(woxel.type("typed "));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  ASSERT_TRUE(woxel.key({"ctrl+t"}));
  ASSERT_TRUE(woxel.type("scratch"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("Untitled", true)));
  ASSERT_TRUE(journals_hold(woxel, {{file.string(), "typed line one\n"}, {"", "scratch"}}));
  crash(woxel);
  EXPECT_EQ(test_support::read_file(file), "line one\n");

  // Started again without a file: an empty untitled tab, and both documents back after it.
  ASSERT_TRUE(woxel.start({}, window_title("Untitled", true)));
  EXPECT_EQ(test_support::read_file(file), "line one\n") << "recovery wrote to the file";
  ASSERT_TRUE(journals_hold(woxel, {{file.string(), "typed line one\n"}, {"", "scratch"}}));
  EXPECT_TRUE(woxel.screenshot("recovered_untitled"));
  EXPECT_EQ(woxel.errors(), "");
  ASSERT_TRUE(woxel.key({"ctrl+Prior"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  ASSERT_TRUE(woxel.save(file, "typed line one\n"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  ASSERT_TRUE(journals_hold(woxel, {{"", "scratch"}}));

  // Closing asks about the untitled text; discarding it leaves no journal behind.
  const auto window = woxel.window();
  ASSERT_TRUE(woxel.session().close_window(window));
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(woxel.key({"d"}));
  EXPECT_EQ(woxel.program().wait_exit(deadline_in(10s)), 0) << woxel.errors();
  EXPECT_TRUE(journaled(journals(woxel)).empty());
  EXPECT_EQ(test_support::read_file(file), "typed line one\n");
}

TEST(Recovery, AFileChangedOnDiskAfterTheCrashAsksAndMerges) {
  Woxel woxel;
  const auto file = woxel.files().write("list.txt", "alpha\nbeta\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("list.txt")));
  ASSERT_TRUE(woxel.key({"ctrl+Home"}));
  ASSERT_TRUE(woxel.type("1"));
  ASSERT_TRUE(journals_hold(woxel, {{file.string(), "1alpha\nbeta\n"}}));
  crash(woxel);
  // Another program changes another line while woxel is not running.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "alpha\nbeta\ngamma\n";

  ASSERT_TRUE(woxel.start({file.string()}, window_title("list.txt", true)));
  // The prompt takes answers after half a second; M merges both changes.
  std::this_thread::sleep_for(900ms);
  ASSERT_TRUE(woxel.key({"m"}));
  EXPECT_TRUE(journals_hold(woxel, {{file.string(), "1alpha\nbeta\ngamma\n"}}));
  EXPECT_EQ(test_support::read_file(file), "alpha\nbeta\ngamma\n");
  ASSERT_TRUE(woxel.save(file, "1alpha\nbeta\ngamma\n"));
  EXPECT_TRUE(journals_hold(woxel, {}));
}

}  // namespace
}  // namespace woxel_e2e
