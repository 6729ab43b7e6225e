/*
 * Checks the application's small window helpers: the focus order, the conversion of pointer
 * positions to whole pixels and the test for a point inside a window. A last test joins the
 * instance listener to SDL's event queue and shows that a second start wakes a waiting loop.
 */
#include "woxel/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include "test_support/temp_dir.h"

namespace woxel {
namespace {

// A repeated id moves to the end: 1, 2, 3 then 1 gives 2, 3, 1, the next 3 gives 2, 1, 3, and the
// last 3 changes nothing.
TEST(App, FocusOrderKeepsEachWindowOnceMostRecentLast) {
  std::vector<framehost::WindowId> order;
  for (const framehost::WindowId id : {1U, 2U, 3U, 1U, 3U, 3U}) {
    note_focus(order, id);
  }
  EXPECT_EQ(order, (std::vector<framehost::WindowId>{2, 1, 3}));
}

// Cuts toward zero, so -0.5 gives 0; values beyond the range stop at its ends and NaN gives 0.
// 2147483520 is the largest float below 2^31, so it must pass unchanged.
TEST(App, PointerPixelsTruncateAndSaturate) {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  struct Case {
    float value;
    std::int32_t pixels;
  };
  const Case cases[] = {
      {0, 0},       {12.9F, 12},      {-12.9F, -12},    {-0.5F, 0}, {3e9F, high},
      {-3e9F, low}, {INFINITY, high}, {-INFINITY, low}, {NAN, 0},   {2147483520.0F, 2147483520},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_pixels(c.value), c.pixels) << c.value;
  }
}

TEST(App, AWindowRectangleHoldsItsTopLeftButNotItsFarEdges) {
  // Left, top, width and height: x runs from 100 to 399 and y from 50 to 249.
  const ScreenRect rect{100, 50, 300, 200};
  struct Case {
    std::int64_t x, y;
    bool inside;
  };
  const Case cases[] = {
      {100, 50, true},  {399, 249, true}, {400, 100, false}, {200, 250, false},
      {99, 100, false}, {200, 49, false}, {250, 150, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contains(rect, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  const auto high = std::numeric_limits<std::int32_t>::max();
  // The right edge lies beyond 32 bits, so it has to be added up in 64. An empty rectangle, below,
  // holds no point, not even its corner.
  EXPECT_TRUE(contains(ScreenRect{high - 1, 0, high, 10}, std::int64_t{high} + 5, 0));
  EXPECT_FALSE(contains(ScreenRect{0, 0, 0, 10}, 0, 0));
}

TEST(App, AHandOffEndsAWaitForEventsAtOnce) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  const test_support::TempDir dir;
  ipc::Environment environment;
  environment.runtime_dir = dir.path().string();
  environment.user_id = ::geteuid();
  ipc::InstanceRole role = ipc::claim_instance("tab\n", environment);
  std::optional<ipc::Listener>& listener = std::get<ipc::Primary>(role).listener;
  ASSERT_TRUE(listener.has_value());
  ASSERT_TRUE(wake_loop_on_hand_off(*listener));
  // Clears the queue so that the event received below can come only from the hand-off.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  std::thread later_start([&] { ipc::claim_instance("tab\nnotes.txt", environment); });
  SDL_Event event{};
  // Far longer than any resting pass: only the hand-off can end it in time.
  const int got = SDL_WaitEventTimeout(&event, 20'000);
  later_start.join();
  ASSERT_EQ(got, 1);
  EXPECT_GE(event.type, SDL_USEREVENT);
  EXPECT_EQ(listener->poll(), (std::vector<ipc::Request>{{"notes.txt", false}}));
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace woxel
