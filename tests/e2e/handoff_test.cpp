// Later starts of the real program hand their file to the running one: a relative name means the
// file in the folder of the start that named it, a name that is not UTF-8 is the file of exactly
// those bytes, and starts at the same moment end with one process that holds every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/window_manager.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

using test_support::Process;
using test_support::read_file;

// A later start, which must neither need nor touch the display.
Process& hand_off(Woxel& woxel, const std::vector<std::string>& argv) {
  return woxel.session().launch(argv, {{"DISPLAY", std::nullopt}});
}

TEST(HandOff, ARelativeNameOpensTheFileInTheFolderOfTheStartThatNamedIt) {
  Woxel woxel;
  const std::filesystem::path a = woxel.files().path() / "a";
  const std::filesystem::path b = woxel.files().path() / "b";
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  woxel.files().write("a/first.txt", "first\n");
  woxel.files().write("b/notes.txt", "from b\n");
  ASSERT_TRUE(woxel.start_in(a, {"first.txt"}, window_title("first.txt")));

  Process& second = hand_off(woxel, {"env", "-C", b.string(), WOXEL_EXECUTABLE, "notes.txt"});
  ASSERT_EQ(second.wait_exit(deadline_in(10s)), 0) << second.stderr_text();
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt")));
  ASSERT_TRUE(woxel.type("x"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("notes.txt", true)));
  EXPECT_TRUE(woxel.save(b / "notes.txt", "xfrom b\n"));
  EXPECT_FALSE(std::filesystem::exists(a / "notes.txt"));

  // The first start's own relative name still means its own folder's file.
  ASSERT_TRUE(woxel.key({"ctrl+Page_Up"}));
  ASSERT_TRUE(woxel.wait_for_title(window_title("first.txt")));
  ASSERT_TRUE(woxel.type("y"));
  EXPECT_TRUE(woxel.save(a / "first.txt", "yfirst\n"));
  EXPECT_FALSE(std::filesystem::exists(b / "first.txt"));
  EXPECT_EQ(woxel.errors(), "");
}

TEST(HandOff, ANameThatIsNotUtf8IsThatVeryFileAndALaterStartWithOneSaysItCannotHandItOver) {
  Woxel woxel;
  const auto file = woxel.files().write("caf\xFF.txt", "bytes\n");
  // The title is display only: it shows the name with a replacement character.
  ASSERT_TRUE(woxel.start({file.string()}, window_title("caf\uFFFD.txt")));
  ASSERT_TRUE(woxel.type("x"));
  EXPECT_TRUE(woxel.save(file, "xbytes\n"));
  EXPECT_FALSE(std::filesystem::exists(woxel.files().path() / "caf\uFFFD.txt"));

  const auto other = woxel.files().write("other\xFE.txt", "other\n");
  Process& refused = hand_off(woxel, {WOXEL_EXECUTABLE, other.string()});
  EXPECT_EQ(refused.wait_exit(deadline_in(10s)), 1);
  EXPECT_EQ(refused.stderr_text(), "woxel: cannot hand \"" + woxel.files().path().string() +
                                       "/other\uFFFD.txt\" to the running instance: the file "
                                       "name is not valid UTF-8\n");

  // No tab came of it: the next start's tab stands right after the first one, and there are two.
  const auto after = woxel.files().write("after.txt", "after\n");
  Process& next = hand_off(woxel, {WOXEL_EXECUTABLE, after.string()});
  EXPECT_EQ(next.wait_exit(deadline_in(10s)), 0) << next.stderr_text();
  ASSERT_TRUE(woxel.wait_for_title(window_title("after.txt")));
  for (const char* title : {"caf\uFFFD.txt", "after.txt"}) {
    ASSERT_TRUE(woxel.key({"ctrl+Page_Up"}));
    EXPECT_TRUE(woxel.wait_for_title(window_title(title)));
  }
  EXPECT_EQ(read_file(other), "other\n");
  EXPECT_EQ(woxel.errors(), "");
}

// How many visible windows have a title that ends in the program's name. Titles are read one by
// one: xdotool's own name search cannot read titles outside Latin-1.
std::optional<std::size_t> woxel_windows(const test_support::XSession& session) {
  const auto found = session.run({"xdotool", "search", "--onlyvisible", "--class", "."});
  if (!found || found->status != 0) {
    return std::nullopt;
  }
  const std::string suffix = std::string(dash) + "woxel";
  std::istringstream lines(found->out);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto title = line.empty() ? std::nullopt : session.window_title(std::stoul(line));
    count += title && title->ends_with(suffix) ? 1 : 0;
  }
  return count;
}

// How many processes wait for a lock on `file`, as /proc/locks lists them ("->" before a waiter,
// the file as major:minor:inode).
int waiting_for_lock(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    return -1;
  }
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  int count = 0;
  for (std::string line; std::getline(locks, line);) {
    count += line.find("->") != std::string::npos && line.find(inode) != std::string::npos;
  }
  return count;
}

TEST(HandOff, EightStartsAtOnceEndWithOneProcessHoldingEveryFile) {
  constexpr int start_count = 8;
  Woxel woxel;
  test_support::XSession& session = woxel.session();
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(test_support::wait_for_window_manager(session));
  std::vector<std::filesystem::path> files;
  std::set<std::string> titles;
  for (int i = 0; i < start_count; ++i) {
    const std::string name = "file-" + std::to_string(i) + ".txt";
    files.push_back(woxel.files().write(name, name + "\n"));
    titles.insert(window_title(name));
  }
  // As a file manager does it: every start at once, none of them running before. Each start
  // waits for a shared lock on a gate that this test holds, and all go when it lets go.
  const std::filesystem::path gate = woxel.files().write("gate", "");
  const int held = ::open(gate.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::vector<Process*> starts;
  for (const auto& file : files) {
    starts.push_back(
        &session.launch({"flock", "--shared", gate.string(), WOXEL_EXECUTABLE, file.string()}));
  }
  const bool all_waiting =
      poll_until([&] { return waiting_for_lock(gate) == start_count; }, deadline_in(10s));
  ::close(held);
  ASSERT_TRUE(all_waiting) << waiting_for_lock(gate) << " starts waited at the gate";

  const auto still_running = [&] {
    std::vector<Process*> running;
    for (Process* start : starts) {
      if (start->running()) {
        running.push_back(start);
      }
    }
    return running;
  };
  ASSERT_TRUE(poll_until([&] { return still_running().size() <= 1; }, deadline_in(30s)))
      << still_running().size() << " processes are still running";
  const std::vector<Process*> primary = still_running();
  ASSERT_EQ(primary.size(), 1u) << "no process was left";
  for (Process* start : starts) {
    if (start != primary[0]) {
      EXPECT_EQ(start->wait_exit(deadline_in(1s)), 0) << start->stderr_text();
      EXPECT_EQ(start->stderr_text(), "");
    }
  }

  const auto window =
      session.wait_for_window("^file-[0-9]\\.txt" + std::string(dash) + "woxel$", deadline_in(30s));
  ASSERT_TRUE(window.has_value()) << primary[0]->stderr_text();
  // Every hand-off was carried out once the window comes to rest.
  woxel.wait_until_still();
  EXPECT_EQ(woxel_windows(session), 1u);
  ASSERT_TRUE(session.activate(*window));
  // The runner holds key presses back for 50 ms after a focus change.
  std::this_thread::sleep_for(150ms);

  // The window title follows the active tab; stepping through the tabs shows each document once
  // and comes back to the first after eight steps.
  const std::string first = session.window_title(*window).value_or("");
  std::set<std::string> seen{first};
  std::string last = first;
  for (int step = 0; step < start_count; ++step) {
    ASSERT_TRUE(session.key({"ctrl+Page_Down"}));
    ASSERT_TRUE(poll_until([&] { return session.window_title(*window) != last; }, deadline_in(10s)))
        << "the title stayed " << last << " after step " << step + 1;
    last = session.window_title(*window).value_or("");
    seen.insert(last);
  }
  EXPECT_EQ(last, first);
  EXPECT_EQ(seen, titles);
  EXPECT_EQ(primary[0]->stderr_text(), "");
}

}  // namespace
}  // namespace woxel_e2e
