/*
 * Checks when IdlePacing answers with the normal interval and when with the idle one, and how
 * HeldInput tracks what is pressed. Small builders make SDL events, and run_steps plays a list of
 * them into one tracker, asking for the interval after each step. Times are offsets passed to
 * interval(), so nothing sleeps and a list can span a minute. State carries over from step to
 * step, so the lists run in ascending time and each expectation depends on the steps before it.
 */
#include "woxel/idle_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace woxel {
namespace {

using namespace std::chrono_literals;
using framehost::Clock;

constexpr Clock::duration normal = Clock::duration::zero();
constexpr Clock::duration idle = IdlePacing::idle_interval;

SDL_Event key(Uint32 type, SDL_Scancode scancode, bool repeat = false) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = scancode;
  event.key.repeat = repeat ? 1 : 0;
  return event;
}

SDL_Event button(Uint32 type, Uint8 which) {
  SDL_Event event{};
  event.type = type;
  event.button.button = which;
  return event;
}

SDL_Event window(SDL_WindowEventID kind) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = kind;
  return event;
}

SDL_Event of_type(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

// One thing that happens at `at` (after the start), then what the tracker
// says at that moment.
struct Step {
  const char* what;
  std::chrono::milliseconds at;
  // Ask feeds the tracker nothing and only reads the interval. `event` is used by Event and
  // RedrawRequest alone; the other kinds leave it zeroed.
  enum Kind { Ask, Event, RedrawRequest, Drawn, InputWaiting } kind = Ask;
  SDL_Event event{};
  Clock::duration expected = normal;
};

void run_steps(const std::vector<Step>& steps) {
  const Clock::time_point t0 = Clock::now();
  IdlePacing tracker;
  // Asking at t0 comes first, so the busy time of the start runs from offset 0: still normal at 99
  // ms, idle at 100 ms.
  EXPECT_EQ(tracker.interval(t0), normal) << "the start is a change";
  for (const Step& step : steps) {
    if (step.kind == Step::Event || step.kind == Step::RedrawRequest) {
      tracker.notice(step.event, step.kind == Step::RedrawRequest);
    } else if (step.kind == Step::Drawn) {
      tracker.note_drawn();
    } else if (step.kind == Step::InputWaiting) {
      tracker.note_change();
    }
    // The calls above carry no time; the tracker learns the moment of a step only here. A change
    // therefore shows as the normal interval at its own step.
    EXPECT_EQ(tracker.interval(t0 + step.at), step.expected) << step.what << " at " << step.at;
  }
}

TEST(IdlePacing, IsIdleOnceNothingChangedForAWhile) {
  // A frame drawn within the busy time prolongs it: text at 450 ms and a frame at 500 ms keep it
  // busy at 599 ms, idle from 600 ms. A frame drawn while already idle buys one normal interval
  // only, so 700 ms is normal and 701 ms idle again. Without that difference a blinking caret
  // would keep the loop busy.
  run_steps({
      {"just after the start", 99ms},
      {"idle since the start", 100ms, Step::Ask, {}, idle},
      {"a redraw request is no change", 150ms, Step::RedrawRequest, of_type(SDL_USEREVENT), idle},
      {"input waiting", 200ms, Step::InputWaiting},
      {"still within the busy time", 299ms},
      {"idle again", 300ms, Step::Ask, {}, idle},
      {"pointer moves", 400ms, Step::Event, of_type(SDL_MOUSEMOTION)},
      {"typed text", 450ms, Step::Event, of_type(SDL_TEXTINPUT)},
      {"a frame with new pixels within the busy time", 500ms, Step::Drawn},
      {"the busy time counts from the last change", 599ms},
      {"idle", 600ms, Step::Ask, {}, idle},
      {"the caret blinks while idle: one frame more at once", 700ms, Step::Drawn},
      {"which draws nothing new: still idle", 701ms, Step::Ask, {}, idle},
      {"a reload while idle", 800ms, Step::Drawn},
      {"whose next frame lays out more", 801ms, Step::Drawn},
      {"and settles", 802ms, Step::Ask, {}, idle},
      {"a window event", 900ms, Step::Event, window(SDL_WINDOWEVENT_EXPOSED)},
      {"wheel", 950ms, Step::Event, of_type(SDL_MOUSEWHEEL)},
      {"idle after the wheel", 1'050ms, Step::Ask, {}, idle},
      {"long after", 60'000ms, Step::Ask, {}, idle},
  });
}

TEST(IdlePacing, NeverIdleWhileAKeyOrButtonIsHeld) {
  // Holding outlasts the 100 ms without further events, and one release does not end it while
  // another key or button is down. The last release is itself a change: B goes up at 9,100 ms, so
  // idle starts at 9,200 ms. A release without a press also counts as a change, but must leave
  // nothing held.
  run_steps({
      {"A pressed", 0ms, Step::Event, key(SDL_KEYDOWN, SDL_SCANCODE_A)},
      {"A held", 5'000ms},
      {"its repeat", 5'100ms, Step::Event, key(SDL_KEYDOWN, SDL_SCANCODE_A, true)},
      {"B pressed", 5'200ms, Step::Event, key(SDL_KEYDOWN, SDL_SCANCODE_B)},
      {"A let go, B held", 5'300ms, Step::Event, key(SDL_KEYUP, SDL_SCANCODE_A)},
      {"B still held", 9'000ms},
      {"B let go", 9'100ms, Step::Event, key(SDL_KEYUP, SDL_SCANCODE_B)},
      {"idle after the release", 9'200ms, Step::Ask, {}, idle},
      {"left button down", 10'000ms, Step::Event, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT)},
      {"right button down", 10'001ms, Step::Event, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT)},
      {"left up, right held", 10'002ms, Step::Event, button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT)},
      {"dragging", 20'000ms},
      {"right up", 20'001ms, Step::Event, button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT)},
      {"idle", 20'101ms, Step::Ask, {}, idle},
      {"a release never pressed", 21'000ms, Step::Event, key(SDL_KEYUP, SDL_SCANCODE_C)},
      {"holds nothing", 21'100ms, Step::Ask, {}, idle},
  });
}

TEST(IdlePacing, AFocusLossLetsGoOfEveryKey) {
  // Neither key gets a release event here; the focus loss at 20 ms clears both and counts as a
  // change, hence idle at 120 ms. The mouse button survives its focus loss at 300 ms and is still
  // held 700 ms later.
  run_steps({
      {"Ctrl pressed", 0ms, Step::Event, key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL)},
      {"Tab pressed", 10ms, Step::Event, key(SDL_KEYDOWN, SDL_SCANCODE_TAB)},
      {"the window lost the focus", 20ms, Step::Event, window(SDL_WINDOWEVENT_FOCUS_LOST)},
      {"held no more", 120ms, Step::Ask, {}, idle},
      {"button down", 200ms, Step::Event, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT)},
      {"a focus loss keeps the pointer's buttons", 300ms, Step::Event,
       window(SDL_WINDOWEVENT_FOCUS_LOST)},
      {"still held", 1'000ms},
  });
}

TEST(IdlePacing, HeldInputKeepsEachKeyAndButtonApart) {
  HeldInput held;
  EXPECT_FALSE(held.any());
  // SDL_SCANCODE_UNKNOWN is 0, so a tracker that took 0 for "no key" would miss it.
  held.notice(key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN));
  EXPECT_TRUE(held.any()) << "a key SDL does not know is still a key";
  held.notice(key(SDL_KEYUP, SDL_SCANCODE_UNKNOWN));
  // 255 is the largest button number the Uint8 field can carry. Releasing its neighbour 254 must
  // not release it.
  held.notice(button(SDL_MOUSEBUTTONDOWN, 255));
  EXPECT_TRUE(held.any());
  held.notice(button(SDL_MOUSEBUTTONUP, 254));
  EXPECT_TRUE(held.any());
  held.notice(button(SDL_MOUSEBUTTONUP, 255));
  EXPECT_FALSE(held.any());
  held.notice(of_type(SDL_MOUSEMOTION));
  held.notice(of_type(SDL_TEXTINPUT));
  EXPECT_FALSE(held.any());
}

}  // namespace
}  // namespace woxel
