// The program under a Wayland compositor: weston nested in the test's X
// display, with SDL told to use Wayland.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "test_support/process.h"
#include "test_support/window_manager.h"
#include "test_support/x_session.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Pixels that changed to a colour other than black: a window that was never
// drawn into shows black.
std::size_t painted_pixels(const Image& before, const Image& after) {
  const Rgb black{0, 0, 0};
  std::size_t painted = 0;
  for (std::size_t i = 0; i < before.pixels.size() && i < after.pixels.size(); ++i) {
    painted += before.pixels[i] != after.pixels[i] && after.pixels[i] != black ? 1 : 0;
  }
  return painted;
}

// A capture once `done` holds for it; nullopt at the deadline.
template <typename Done>
std::optional<Image> capture_when(const XSession& session, Deadline deadline, Done done) {
  for (;;) {
    auto image = session.capture();
    if (image && done(*image)) {
      return image;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(50ms);
  }
}

TEST(Wayland, AWindowDrawsUnderWestonAndASecondStartHandsOver) {
  XSession session;
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(wait_for_window_manager(session));
  const std::string socket = "wayland-woxel";
  Process& weston = session.launch(
      {"weston", "--backend=x11-backend.so", "--socket=" + socket, "--width=1200", "--height=760"});
  const auto output = session.wait_for_window("Weston Compositor", deadline_in(30s));
  ASSERT_TRUE(output.has_value()) << weston.stderr_text();
  const auto geometry = session.window_geometry(*output);
  ASSERT_TRUE(geometry.has_value());
  const PixelRect area{geometry->x, geometry->y, geometry->width, geometry->height};
  // The desktop once weston has painted its background and panel.
  const auto desktop = capture_when(session, deadline_in(20s), [&](const Image& image) {
    return distinct_colours(image, area) > 16;
  });
  ASSERT_TRUE(desktop.has_value());

  const Environment wayland = {{"WAYLAND_DISPLAY", socket}, {"SDL_VIDEODRIVER", "wayland"}};
  Process& woxel = session.launch({WOXEL_EXECUTABLE, "notes.txt"}, wayland);
  // A window of 1000 × 700 pixels changes most of that many.
  const auto shown = capture_when(session, deadline_in(30s), [&](const Image& image) {
    return painted_pixels(*desktop, image) > 500'000 || !woxel.running();
  });
  EXPECT_TRUE(shown.has_value());
  ASSERT_TRUE(woxel.running()) << woxel.stderr_text();

  Process& second = session.launch({WOXEL_EXECUTABLE, "other.txt"}, wayland);
  EXPECT_EQ(second.wait_exit(deadline_in(10s)), 0);
  EXPECT_EQ(second.stderr_text(), "");
  EXPECT_TRUE(woxel.running());
  EXPECT_EQ(woxel.stderr_text(), "");
  EXPECT_EQ(woxel.stdout_text(), "");
}

}  // namespace
}  // namespace test_support
