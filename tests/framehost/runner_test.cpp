/*
 * Checks how the runner routes SDL events to windows, blocks keys after a focus gain and paces
 * redraws. Several tests drive an AppState by hand, passing a chosen time with each call, so
 * timing rules are checked without sleeping. Others call run() on the real clock, where the input
 * callback has to ask the loop to exit. The fake surface and application write their calls into
 * one shared Log, so the order between them can be compared. The fixture holds the loop, the log
 * and the window ids, and must outlive the states that point into it.
 */
#include "framehost/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace framehost {

// Found by GoogleTest through the argument's namespace.
void PrintTo(const NextPass& pass, std::ostream* out) {
  *out << std::chrono::duration_cast<std::chrono::microseconds>(pass.delay).count() << " us"
       << (pass.ends_on_event ? " or an event" : " asleep");
}

namespace {

using namespace std::chrono_literals;

// One flat list for surface and application alike, so a test can see that a configure came before
// the input of the same event.
struct Log {
  std::vector<std::string> calls;  // "input 3", "present 3", "configure 3 1x600"
};

// Carries its own window id because configure() is told only the size.
struct FakeSurface {
  Log* log = nullptr;
  WindowId id = 0;
  void configure(const SurfaceConfig& config) {
    log->calls.push_back("configure " + std::to_string(id) + " " + std::to_string(config.width) +
                         "x" + std::to_string(config.height));
  }
};

// The factory numbers windows from 0 in the order it makes them.
struct State {
  int number = 0;
};

using Map = Windows<FakeSurface, State>;

// Logs a call and then hands it to the test's callback, if there is one. It has no quiet_interval,
// so the runner keeps the normal pace for it.
struct FakeApp {
  Log* log = nullptr;
  std::function<void(WindowId, const SDL_Event&, EventLoop&, Map&)> on_input;

  void input(WindowId id, const SDL_Event& event, EventLoop& loop, Map& windows) {
    // Logged before the callback runs, so the call is on record even when the callback erases the
    // window or exits the loop.
    log->calls.push_back("input " + std::to_string(id));
    if (on_input) {
      on_input(id, event, loop, windows);
    }
  }
  void present(State& /*state*/, WindowData<FakeSurface>& data) {
    log->calls.push_back("present " + std::to_string(data.id()));
  }
};

// Compile-time checks that the fakes select the intended paths: FakeApp has the input and present
// hooks but not the quiet one, which QuietApp adds.
static_assert(WindowInput<FakeApp, Map> && Present<FakeApp, Map>);
static_assert(!Quiet<FakeApp>);

// An application that lets its windows rest: it asks for `quiet` between two
// redraw passes and keeps the times it was asked at.
struct QuietApp : FakeApp {
  Clock::duration quiet{};
  std::vector<Clock::time_point> asked;
  // Runs on the loop's thread while the runner is still working out the next pass, so before the
  // wait itself begins.
  std::function<void()> on_asked;

  Clock::duration quiet_interval(Clock::time_point now) {
    asked.push_back(now);
    if (on_asked) {
      on_asked();
    }
    return quiet;
  }
};

static_assert(Quiet<QuietApp>);

// An event of no window that the runner does not know (its redraw requests
// may be SDL's first user event type).
SDL_Event other_event() {
  SDL_Event event{};
  event.type = SDL_CLIPBOARDUPDATE;
  return event;
}

// For a size change, data1 is the width and data2 the height.
SDL_Event window_event(WindowId id, SDL_WindowEventID kind, int data1 = 0, int data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = id;
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  return event;
}

SDL_Event key_event(WindowId id, Uint32 type = SDL_KEYDOWN) {
  SDL_Event event{};
  event.type = type;
  event.key.windowID = id;
  event.key.keysym.scancode = SDL_SCANCODE_A;
  event.key.keysym.sym = SDLK_a;
  return event;
}

// SDL_Event is a union, so the id is written through the member that belongs to the kind. Types
// other than the two text kinds are treated as mouse buttons; add a branch before passing another
// kind.
SDL_Event typed_event(WindowId id, Uint32 type) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_TEXTINPUT) {
    event.text.windowID = id;
  } else if (type == SDL_TEXTEDITING) {
    event.edit.windowID = id;
  } else {
    event.button.windowID = id;
  }
  return event;
}

// SDL's dummy video driver: real windows and a real event queue, no display.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL chooses its video driver when video starts, so this comes before the loop is created.
    // The flush then drops events left in the queue, which is global to the process.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto made = EventLoop::create();
    ASSERT_TRUE(made.has_value()) << SDL_GetError();
    loop_.emplace(std::move(*made));
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

  // The window is hidden, and the surface gets the id SDL gave the window, so the log lines match
  // the ids the tests hold.
  WindowData<FakeSurface> make_data() {
    WindowHandle window = share_window(SDL_CreateWindow("test", 0, 0, 320, 200, SDL_WINDOW_HIDDEN));
    EXPECT_TRUE(window != nullptr) << SDL_GetError();
    const WindowId id = SDL_GetWindowID(window.get());
    return WindowData<FakeSurface>{window, FakeSurface{&log_, id}, SurfaceConfig{320, 200}};
  }

  // A factory that makes `count` windows and keeps their ids.
  AppState<FakeApp, Map>::Factory factory(int count) {
    // Captures the fixture by pointer. Ids are appended as windows are inserted, so ids_[0] is the
    // window with State number 0. Calls are counted to show that a second resume makes no windows.
    return [this, count](EventLoop&) {
      ++factory_calls_;
      Map windows;
      for (int i = 0; i < count; ++i) {
        ids_.push_back(windows.insert(make_data(), State{i}));
      }
      return windows;
    };
  }

  // Resumes at the same time the state is created, so the first frame is measured from `now`. The
  // log is cleared so that a test sees its own calls alone.
  AppState<FakeApp, Map> started(int count, Clock::time_point now) {
    AppState<FakeApp, Map> state(FakeApp{&log_, nullptr}, 60, factory(count), now);
    state.resumed(*loop_, now);
    log_.calls.clear();
    return state;
  }

  std::string input_of(WindowId id) const { return "input " + std::to_string(id); }

  std::optional<EventLoop> loop_;
  Log log_;
  std::vector<WindowId> ids_;
  int factory_calls_ = 0;
};

TEST_F(Runner, EventsAreRoutedByTheirWindow) {
  struct Case {
    Uint32 type;
    // Empty for the kinds that belong to no window.
    std::optional<WindowId> window;
  };
  const Case cases[] = {
      {SDL_KEYDOWN, 3},
      {SDL_KEYUP, 3},
      {SDL_TEXTINPUT, 3},
      {SDL_TEXTEDITING, 3},
      {SDL_MOUSEMOTION, 3},
      {SDL_MOUSEBUTTONDOWN, 3},
      {SDL_MOUSEBUTTONUP, 3},
      {SDL_MOUSEWHEEL, 3},
      {SDL_WINDOWEVENT, 3},
      {SDL_DROPFILE, 3},
      {SDL_DROPCOMPLETE, 3},
      {SDL_QUIT, std::nullopt},
      {SDL_CLIPBOARDUPDATE, std::nullopt},
  };
  for (const Case& c : cases) {
    SDL_Event event{};
    event.type = c.type;
    // Each event kind keeps its window id in its own member, at the same place for these kinds.
    switch (c.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        event.key.windowID = 3;
        break;
      case SDL_TEXTINPUT:
        event.text.windowID = 3;
        break;
      case SDL_TEXTEDITING:
        event.edit.windowID = 3;
        break;
      case SDL_MOUSEMOTION:
        event.motion.windowID = 3;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        event.button.windowID = 3;
        break;
      case SDL_MOUSEWHEEL:
        event.wheel.windowID = 3;
        break;
      case SDL_WINDOWEVENT:
        event.window.windowID = 3;
        break;
      case SDL_DROPFILE:
      case SDL_DROPCOMPLETE:
        event.drop.windowID = 3;
        break;
      default:
        break;
    }
    EXPECT_EQ(event_window(event, *loop_), c.window) << c.type;
  }
  // A redraw request is the loop's own event, and it must lead back to the window it was made for.
  EXPECT_EQ(event_window(loop_->redraw_request(7), *loop_), WindowId{7});
}

TEST_F(Runner, EventsBeforeTheFirstResumeAreDroppedAndOnlyTheFirstResumeMakesWindows) {
  const Clock::time_point t0 = Clock::now();
  AppState<FakeApp, Map> state(FakeApp{&log_, nullptr}, 60, factory(1), t0);
  // No window exists yet, so neither a key nor a redraw request may reach the application, and
  // windows() is still null.
  state.window_event(1, key_event(1), *loop_, t0);
  state.window_event(1, loop_->redraw_request(1), *loop_, t0);
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(state.windows(), nullptr);

  state.resumed(*loop_, t0);
  // The second resume must leave the first window in place: one factory call, one entry.
  state.resumed(*loop_, t0);
  EXPECT_EQ(factory_calls_, 1);
  ASSERT_NE(state.windows(), nullptr);
  EXPECT_EQ(state.windows()->size(), 1U);
}

// Each dimension is raised to 1 on its own: 0 by 600 becomes 1x600, and 640 by 0 becomes 640x1.
// The stored config has to hold the raised values too, not those of the event.
TEST_F(Runner, AResizeConfiguresTheSurfaceWithEachDimensionAtLeastOne) {
  struct Case {
    int width, height;
    const char* configured;
  };
  const Case cases[] = {
      {800, 600, "800x600"}, {0, 600, "1x600"}, {640, 0, "640x1"}, {0, 0, "1x1"}, {1, 1, "1x1"},
  };
  const Clock::time_point t0 = Clock::now();
  auto state = started(1, t0);
  const WindowId id = ids_[0];
  for (const Case& c : cases) {
    log_.calls.clear();
    state.window_event(id, window_event(id, SDL_WINDOWEVENT_SIZE_CHANGED, c.width, c.height),
                       *loop_, t0);
    const std::string configure = "configure " + std::to_string(id) + " " + c.configured;
    // The configure comes first, so the application handles the event with the surface already at
    // its new size.
    EXPECT_EQ(log_.calls, (std::vector<std::string>{configure, input_of(id)})) << c.configured;
    const SurfaceConfig& config = state.windows()->find(id)->first.config;
    EXPECT_EQ(std::to_string(config.width) + "x" + std::to_string(config.height), c.configured);
  }
  // A window that is not in the map has no surface to configure, but the
  // application still hears of the event.
  log_.calls.clear();
  state.window_event(id + 100, window_event(id + 100, SDL_WINDOWEVENT_SIZE_CHANGED, 5, 5), *loop_,
                     t0);
  EXPECT_EQ(log_.calls, std::vector<std::string>{input_of(id + 100)});
}

// The block ends exactly at 50 ms: a key at 49 ms is dropped and one at 50 ms is delivered. It
// covers key down, key up and typed text in every window, not just the focused one, while
// composition, pointer and window events pass.
TEST_F(Runner, KeysAreDroppedFor50MillisecondsAfterAFocusGain) {
  struct Case {
    const char* what;
    SDL_Event event;
    std::chrono::milliseconds after_focus;
    bool delivered;
  };
  const Clock::time_point t0 = Clock::now();
  auto state = started(2, t0);
  const WindowId id = ids_[0];
  const WindowId other = ids_[1];
  const Case cases[] = {
      {"key down at once", key_event(id), 0ms, false},
      {"key up at 49 ms", key_event(id, SDL_KEYUP), 49ms, false},
      {"its text at 49 ms", typed_event(id, SDL_TEXTINPUT), 49ms, false},
      {"a key of another window", key_event(other), 10ms, false},
      {"composition", typed_event(id, SDL_TEXTEDITING), 10ms, true},
      {"pointer button", typed_event(id, SDL_MOUSEBUTTONDOWN), 10ms, true},
      {"window event", window_event(id, SDL_WINDOWEVENT_MOVED), 10ms, true},
      {"key at 50 ms", key_event(id), 50ms, true},
      {"key later", key_event(id), 900ms, true},
  };
  for (const Case& c : cases) {
    // Gaining the focus again at t0 sets the block back to t0 + 50 ms, so the cases do not depend
    // on each other.
    state.window_event(id, window_event(id, SDL_WINDOWEVENT_FOCUS_GAINED), *loop_, t0);
    EXPECT_EQ(state.keys_blocked_until(), t0 + 50ms);
    log_.calls.clear();
    // Only key-down cases may name the other window; the rest are built for the first one.
    const WindowId target = c.event.type == SDL_KEYDOWN ? c.event.key.windowID : id;
    state.window_event(target, c.event, *loop_, t0 + c.after_focus);
    EXPECT_EQ(!log_.calls.empty(), c.delivered) << c.what;
  }
}

TEST_F(Runner, AFocusLossClearsTheKeyBlockAtOnce) {
  const Clock::time_point t0 = Clock::now();
  auto state = started(2, t0);
  state.window_event(ids_[0], window_event(ids_[0], SDL_WINDOWEVENT_FOCUS_GAINED), *loop_, t0);
  state.window_event(ids_[0], window_event(ids_[0], SDL_WINDOWEVENT_FOCUS_LOST), *loop_, t0 + 1ms);
  EXPECT_EQ(state.keys_blocked_until(), std::nullopt);
  log_.calls.clear();
  // At 2 ms the block would still have 48 ms to run, so this key arrives only because the loss
  // cleared it.
  state.window_event(ids_[1], key_event(ids_[1]), *loop_, t0 + 2ms);
  EXPECT_EQ(log_.calls, std::vector<std::string>{input_of(ids_[1])});
}

TEST_F(Runner, ARedrawGoesToInputThenPresentUnlessInputRemovedTheWindow) {
  const Clock::time_point t0 = Clock::now();
  auto state = started(2, t0);
  const WindowId kept = ids_[0];
  const WindowId removed = ids_[1];
  // Erases the window while its own redraw is being handled. The runner must therefore not present
  // from an entry it looked up before calling input.
  state.app().on_input = [&](WindowId id, const SDL_Event&, EventLoop&, Map& windows) {
    if (id == removed) {
      windows.erase(id);
    }
  };
  state.window_event(kept, loop_->redraw_request(kept), *loop_, t0);
  state.window_event(removed, loop_->redraw_request(removed), *loop_, t0);
  // Only a redraw request is presented.
  state.window_event(kept, window_event(kept, SDL_WINDOWEVENT_EXPOSED), *loop_, t0);
  // The removed window logs its input but no present, and the exposed event adds an input alone.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{input_of(kept), "present " + std::to_string(kept),
                                                  input_of(removed), input_of(kept)}));
  EXPECT_EQ(state.windows()->size(), 1U);
}

TEST_F(Runner, TheFrameIntervalIsOneSecondDividedByTheRate) {
  // One second over 60 is 16,666,666.67 ns, cut to whole nanoseconds. A rate of 0 counts as 1,
  // which avoids a division by zero.
  EXPECT_EQ(frame_interval(60), 16'666'666ns);
  EXPECT_EQ(frame_interval(1), 1s);
  EXPECT_EQ(frame_interval(1000), 1ms);
  EXPECT_EQ(frame_interval(0), 1s);
}

TEST_F(Runner, ThePacingPassSleepsOutTheFrameThenAsksEveryWindowToRedraw) {
  const Clock::time_point t0 = Clock::now();
  // The delay is what is left of the frame: 16 - 5 = 11 ms. Once the frame is over it is 0, never
  // negative.
  EXPECT_EQ(pacing_delay(t0, t0 + 5ms, 16ms), 11ms);
  EXPECT_EQ(pacing_delay(t0, t0 + 16ms, 16ms), 0ms);
  EXPECT_EQ(pacing_delay(t0, t0 + 40ms, 16ms), 0ms);

  auto state = started(3, t0);
  EXPECT_EQ(state.wait_before_redraw(t0 + 4ms), 16'666'666ns - 4ms);
  const Clock::time_point t1 = t0 + 30ms;
  EXPECT_EQ(state.wait_before_redraw(t1), 0ns);
  // Requesting redraws also starts a new frame at t1, so the wait goes from 0 back to a full
  // interval.
  state.request_redraws(*loop_, t1);
  EXPECT_EQ(state.wait_before_redraw(t1), 16'666'666ns);

  std::vector<WindowId> asked;
  SDL_Event event;
  // Pumping and peeking empties the queue without waiting. Other events, such as those from
  // creating the windows, are skipped.
  SDL_PumpEvents();
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    if (loop_->is_redraw_request(event)) {
      asked.push_back(*event_window(event, *loop_));
    }
  }
  // The order of the requests is not part of the rule, so both lists are sorted. A window asked
  // twice would still show as an extra id.
  std::sort(asked.begin(), asked.end());
  std::vector<WindowId> expected = ids_;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
}

// The delay is the longer of what is left of the frame and what is left of the gap. With 30 ms
// gone of a 100 ms gap it is 70 ms; with 5 ms gone of a 3 ms gap the 16 ms frame still needs 11
// ms. Any gap above zero makes the wait end on an event, even when the delay is 0; a zero or
// negative gap gives a plain sleep.
TEST_F(Runner, AQuietGapWaitsForAnEventUntilItHasPassedSinceTheLastFrame) {
  struct Case {
    const char* what;
    std::chrono::milliseconds since_last_frame;
    std::chrono::milliseconds quiet;
    NextPass next;
  };
  const Case cases[] = {
      {"no gap: the rest of the frame is slept", 5ms, 0ms, {11ms, false}},
      {"no gap, frame over", 40ms, 0ms, {0ms, false}},
      {"a negative gap counts as none", 5ms, -100ms, {11ms, false}},
      {"gap: waits out the rest of it", 30ms, 100ms, {70ms, true}},
      {"gap just over", 100ms, 100ms, {0ms, true}},
      {"gap long over", 250ms, 100ms, {0ms, true}},
      {"a gap never shortens the frame", 5ms, 3ms, {11ms, true}},
      {"at once after a frame", 0ms, 100ms, {100ms, true}},
  };
  const Clock::time_point t0 = Clock::now();
  for (const Case& c : cases) {
    EXPECT_EQ(next_pass(t0, t0 + c.since_last_frame, 16ms, c.quiet), c.next) << c.what;
  }
}

TEST_F(Runner, AnApplicationWithoutTheHookKeepsTheNormalPace) {
  const Clock::time_point t0 = Clock::now();
  auto state = started(1, t0);
  // 4 ms into the frame 12,666,666 ns are left, and after a full second none are. Neither wait
  // ends on an event.
  EXPECT_EQ(state.next_pass(t0 + 4ms), (NextPass{16'666'666ns - 4ms, false}));
  EXPECT_EQ(state.next_pass(t0 + 1s), (NextPass{0ns, false}));
}

TEST_F(Runner, AnyEventButARedrawRequestKeepsTheNormalPaceForOnePass) {
  const Clock::time_point t0 = Clock::now();
  QuietApp app{{&log_, nullptr}, 100ms, {}, nullptr};
  AppState<QuietApp, Map> state(std::move(app), 60, factory(1), t0);
  state.resumed(*loop_, t0);
  const WindowId id = ids_[0];
  // 10 ms after the start, 90 ms of the 100 ms gap are left, against 6,666,666 ns of a normal
  // frame.
  const NextPass resting{90ms, true};
  const NextPass normal{16'666'666ns - 10ms, false};
  EXPECT_EQ(state.next_pass(t0 + 10ms), resting);
  EXPECT_EQ(state.app().asked, std::vector<Clock::time_point>{t0 + 10ms});

  // The runner sends this event itself on every pass. If it counted as activity, the application
  // would never rest.
  state.dispatch(loop_->redraw_request(id), *loop_, t0);
  EXPECT_EQ(state.next_pass(t0 + 10ms), resting) << "a redraw request";
  const SDL_Event events[] = {key_event(id), window_event(id, SDL_WINDOWEVENT_MOVED),
                              other_event()};
  for (const SDL_Event& event : events) {
    // Goes through dispatch because the last of these events has no window to be routed by.
    state.dispatch(event, *loop_, t0);
    EXPECT_EQ(state.next_pass(t0 + 10ms), normal) << "event type " << event.type;
    // Ends the pass that the event kept at normal pace and restarts the frame at t0, so the gap
    // again has 90 ms left.
    state.request_redraws(*loop_, t0);
    EXPECT_EQ(state.next_pass(t0 + 10ms), resting) << "after the pass, event type " << event.type;
  }
  // The application was not asked while the pace was kept.
  EXPECT_EQ(state.app().asked.size(), 5U);
}

TEST_F(Runner, RunRedrawsAQuietApplicationOncePerGapWhileNothingHappens) {
  constexpr auto gap = 30ms;
  int presents = 0;
  QuietApp app{{&log_,
                [&](WindowId, const SDL_Event& event, EventLoop& loop, Map&) {
                  // Redraws are counted in input, and the third asks to exit; other events must
                  // not count.
                  if (loop.is_redraw_request(event) && ++presents == 3) {
                    loop.exit();
                  }
                }},
               gap,
               {},
               nullptr};
  const Clock::time_point start = Clock::now();
  run(std::move(app), *loop_, 1000, factory(1));
  // Each pass waited for the gap since the one before, the first since the
  // start; at 1000 frames a second without the gap this takes 3 ms.
  EXPECT_GE(Clock::now() - start, 3 * gap);
  EXPECT_EQ(presents, 3);
}

// The gap is a minute, so finishing in under 30 seconds shows that the pushed event ended the
// wait.
TEST_F(Runner, RunEndsTheQuietWaitAtOnceWhenAnEventComes) {
  constexpr auto gap = 60s;
  std::atomic<bool> waiting = false;
  QuietApp app{{&log_,
                [&](WindowId, const SDL_Event& event, EventLoop& loop, Map&) {
                  if (loop.is_redraw_request(event)) {
                    loop.exit();
                  }
                }},
               gap,
               {},
               [&] { waiting = true; }};
  // As a thread that wakes the loop would: it pushes an event of no window.
  std::thread waker([&] {
    const Clock::time_point deadline = Clock::now() + 20s;
    while (!waiting && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    SDL_Event event = other_event();
    SDL_PushEvent(&event);
  });
  const Clock::time_point start = Clock::now();
  run(std::move(app), *loop_, 60, factory(1));
  const auto took = Clock::now() - start;
  // Joined before the checks, as destroying a thread that is still joinable would terminate the
  // program.
  waker.join();
  EXPECT_LT(took, gap / 2) << "the redraw waited for the gap instead of the event";
  // The exit was asked for in input, yet the present of that same redraw still ran.
  EXPECT_EQ(log_.calls.back(), "present " + std::to_string(ids_[0]));
}

TEST_F(Runner, InsertingUnderATakenIdReplacesTheEntry) {
  Map windows;
  WindowData<FakeSurface> data = make_data();
  // A copy shares the window handle, so both inserts are for the same SDL window and so the same
  // id.
  WindowData<FakeSurface> again = data;
  const WindowId id = windows.insert(std::move(data), State{1});
  // The second insert returns the same id and leaves one entry, whose state number is now 2
  // instead of 1.
  EXPECT_EQ(windows.insert(std::move(again), State{2}), id);
  EXPECT_EQ(windows.size(), 1U);
  EXPECT_EQ(windows.find(id)->second.number, 2);
  EXPECT_TRUE(windows.erase(id));
  EXPECT_FALSE(windows.erase(id));
  EXPECT_EQ(windows.find(id), nullptr);
}

TEST_F(Runner, RunDrawsEveryWindowUntilTheApplicationAsksToExit) {
  int presents = 0;
  FakeApp app{&log_, [&](WindowId, const SDL_Event& event, EventLoop& loop, Map&) {
                // Counts redraws over both windows together, so six is three rounds of two.
                if (loop.is_redraw_request(event) && ++presents == 6) {
                  loop.exit();
                }
              }};
  run(std::move(app), *loop_, 1000, factory(2));
  ASSERT_EQ(factory_calls_, 1);
  // Each redraw was presented right after its input, and both windows drew.
  int drawn[2] = {0, 0};
  // Compares neighbouring calls, so nothing may come between a redraw's input and its present.
  // Writing the bound as i + 1 keeps an empty log from wrapping the unsigned size.
  for (std::size_t i = 0; i + 1 < log_.calls.size(); ++i) {
    for (int w = 0; w < 2; ++w) {
      if (log_.calls[i] == input_of(ids_[w]) &&
          log_.calls[i + 1] == "present " + std::to_string(ids_[w])) {
        ++drawn[w];
      }
    }
  }
  // At least two each rather than exactly three, which leaves room for the redraws to be shared
  // unevenly.
  EXPECT_GE(drawn[0], 2);
  EXPECT_GE(drawn[1], 2);
  // The sixth asked the loop to exit; its own redraw still drew.
  EXPECT_EQ(drawn[0] + drawn[1], 6);
}

}  // namespace
}  // namespace framehost
