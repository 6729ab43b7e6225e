// The end-to-end harness: the real binary on a display of the test's own,
// driven by xdotool, and nothing left running afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>

#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/x_session.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Captures the screen until `done` holds for the capture, since the program
// draws in its own time; nullopt if it never did by `deadline`.
template <typename Done>
std::optional<Image> poll_captures(const XSession& session, Deadline deadline, Done done) {
  for (;;) {
    auto image = session.capture();
    if (image && done(*image)) {
      return image;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
  }
}

TEST(E2eHarness, WindowShowsTheFileAndEndsWhenClosed) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  const TempDir files;
  const auto file = files.write("notes.txt", "hello\n");
  Process& woxel = session.launch({WOXEL_EXECUTABLE, file.string()});
  ASSERT_EQ(woxel.error(), "");

  const auto window = session.wait_for_window("notes\\.txt", deadline_in(30s));
  ASSERT_TRUE(window.has_value()) << woxel.stderr_text();
  EXPECT_EQ(session.window_title(*window), "notes.txt \u2014 woxel");

  const auto geometry = session.window_geometry(*window);
  ASSERT_TRUE(geometry.has_value());
  const PixelRect area{geometry->x, geometry->y, geometry->width, geometry->height};
  // The first frames may not have reached the screen when the window maps: wait until the
  // window shows more than its background (the top bar's fill, strokes and glyphs).
  const auto image = poll_captures(session, deadline_in(20s), [&](const Image& now) {
    return distinct_colours(now, area) >= 4U;
  });
  ASSERT_TRUE(image.has_value());

  // A close request from the window manager ends the program.
  ASSERT_TRUE(session.close_window(*window));
  EXPECT_EQ(woxel.wait_exit(deadline_in(10s)), 0) << woxel.stderr_text();
}

TEST(E2eHarness, ClickFocusesTheWindowUnderThePointer) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  Process& woxel = session.launch({WOXEL_EXECUTABLE, "first.txt"});
  const auto window = session.wait_for_window("first\\.txt", deadline_in(30s));
  ASSERT_TRUE(window.has_value()) << woxel.stderr_text();
  session.launch({"xmessage", "-geometry", "+0+0", "another window"});
  const auto other = session.wait_for_window("^xmessage$", deadline_in(30s));
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(session.activate(*other));

  // The bottom right corner of the editor's window, away from the message.
  const auto geometry = session.window_geometry(*window);
  ASSERT_TRUE(geometry.has_value());
  ASSERT_TRUE(
      session.click(geometry->x + geometry->width - 20, geometry->y + geometry->height - 20));
  EXPECT_TRUE(session.wait_for_active(*window));
}

TEST(E2eHarness, NothingStartedOutlivesTheSession) {
  std::vector<pid_t> pids;
  std::string display;
  {
    XSession session;
    ASSERT_EQ(session.error(), "");
    session.launch({WOXEL_EXECUTABLE});
    ASSERT_TRUE(session.wait_for_window("woxel", deadline_in(30s)).has_value());
    pids = session.pids();
    display = session.display();
    ASSERT_EQ(pids.size(), 3U);  // Xvfb, openbox, woxel
    for (const pid_t pid : pids) {
      EXPECT_TRUE(process_exists(pid)) << pid;
    }
  }
  for (const pid_t pid : pids) {
    EXPECT_FALSE(process_exists(pid)) << pid;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/.X" + display.substr(1) + "-lock"));
}

TEST(E2eHarness, WithoutADisplayWoxelSaysSoAndEnds) {
  const TempDir dir;
  Process woxel({.argv = {WOXEL_EXECUTABLE},
                 .environment = {{"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"SDL_VIDEODRIVER", std::nullopt},
                                 {"XDG_RUNTIME_DIR", dir.path().string()}},
                 .stderr_path = dir.path() / "err"});
  EXPECT_EQ(woxel.wait_exit(deadline_in(20s)), 0);
  EXPECT_NE(woxel.stderr_text().find("failed to initialise gpu\n"), std::string::npos)
      << woxel.stderr_text();
}

TEST(E2eHarness, ProcessIgnoringTerminationIsKilled) {
  Process stubborn({.argv = {"sh", "-c", "trap '' TERM; sleep 60"}});
  ASSERT_EQ(stubborn.error(), "");
  EXPECT_EQ(stubborn.wait_exit(deadline_in(50ms)), std::nullopt);
  EXPECT_EQ(stubborn.kill(200ms), 128 + SIGKILL);
  EXPECT_FALSE(process_exists(stubborn.pid()));
}

TEST(E2eHarness, CommandsReportStatusAndOutput) {
  const auto result =
      run_command({"sh", "-c", "echo out; echo err >&2; exit 3"}, {}, deadline_in(10s));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 3);
  EXPECT_EQ(result->out, "out\n");
  EXPECT_EQ(result->err, "err\n");
  EXPECT_EQ(run_command({"no-such-program-anywhere"}, {}, deadline_in(10s)), std::nullopt);
}

}  // namespace
}  // namespace test_support
