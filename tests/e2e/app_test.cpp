// The real program on a display of its own: its windows, the hand-off to a
// running instance, and how it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/window_manager.h"
#include "test_support/x_session.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Waits until `window` has `title`.
bool wait_for_title(const XSession& session, WindowId window, const std::string& title,
                    Deadline deadline) {
  for (;;) {
    if (session.window_title(window) == title) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Waits until `window` is gone.
bool wait_until_closed(const XSession& session, WindowId window, Deadline deadline) {
  for (;;) {
    if (!session.window_title(window)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::filesystem::path socket_of(const XSession& session) {
  return session.directory() / "runtime" / "woxel.sock";
}

TEST(App, AWindowIsTitledAfterItsFileAndClosingTheLastEndsTheProcessQuietly) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(wait_for_window_manager(session));
  const TempDir files;
  const auto file = files.write("notes.txt", "hello\n");
  Process& woxel = session.launch({WOXEL_EXECUTABLE, file.string()});
  const auto window = session.wait_for_window("notes\\.txt", deadline_in(30s));
  ASSERT_TRUE(window.has_value()) << woxel.stderr_text();
  EXPECT_EQ(session.window_title(*window), "notes.txt \u2014 woxel");
  EXPECT_TRUE(std::filesystem::exists(socket_of(session)));

  ASSERT_TRUE(session.close_window(*window));
  EXPECT_EQ(woxel.wait_exit(deadline_in(10s)), 0);
  EXPECT_FALSE(std::filesystem::exists(socket_of(session)));
  EXPECT_EQ(woxel.stdout_text(), "");
  EXPECT_EQ(woxel.stderr_text(), "");
}

TEST(App, ASecondStartHandsItsFileToTheFirstAndEndsAtOnce) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(wait_for_window_manager(session));
  Process& first = session.launch({WOXEL_EXECUTABLE, "first.txt"});
  const auto window = session.wait_for_window("first\\.txt", deadline_in(30s));
  ASSERT_TRUE(window.has_value()) << first.stderr_text();

  // Without a display any GPU or window work would fail loudly: the second
  // start touches neither.
  Process& second = session.launch({WOXEL_EXECUTABLE, "other.txt"}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(second.wait_exit(deadline_in(1s)), 0);
  EXPECT_EQ(second.stderr_text(), "");
  EXPECT_EQ(second.stdout_text(), "");
  // The tab opens in the first process's window, after the active one.
  EXPECT_TRUE(wait_for_title(session, *window, "other.txt \u2014 woxel", deadline_in(10s)))
      << session.window_title(*window).value_or("no title");

  Process& third = session.launch({WOXEL_EXECUTABLE, "-n", "third.txt"});
  EXPECT_EQ(third.wait_exit(deadline_in(10s)), 0);
  const auto new_window = session.wait_for_window("third\\.txt", deadline_in(30s));
  ASSERT_TRUE(new_window.has_value()) << first.stderr_text();
  EXPECT_NE(*new_window, *window);
  EXPECT_EQ(session.window_title(*window), "other.txt \u2014 woxel");

  // Closing one of two windows leaves the process running.
  ASSERT_TRUE(session.close_window(*new_window));
  ASSERT_TRUE(wait_until_closed(session, *new_window, deadline_in(10s)));
  EXPECT_TRUE(first.running());
  ASSERT_TRUE(session.close_window(*window));
  EXPECT_EQ(first.wait_exit(deadline_in(10s)), 0);
  EXPECT_EQ(first.stderr_text(), "");
}

TEST(App, WithNoInstanceRunningTheNewWindowFlagOpensAnOrdinaryWindow) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(wait_for_window_manager(session));
  Process& woxel = session.launch({WOXEL_EXECUTABLE, "-n", "--embed", "-x"});
  // "-n" only shapes the hand-off; "--embed" took "-x" as an (invalid) id, so
  // there is no path and the window is an untitled one.
  const auto window = session.wait_for_window("^Untitled \u2014 woxel$", deadline_in(30s));
  ASSERT_TRUE(window.has_value()) << woxel.stderr_text();
  // An unknown option is a path.
  Process& second = session.launch({WOXEL_EXECUTABLE, "-x"});
  EXPECT_EQ(second.wait_exit(deadline_in(10s)), 0);
  EXPECT_TRUE(wait_for_title(session, *window, "-x \u2014 woxel", deadline_in(10s)));
}

}  // namespace
}  // namespace test_support
