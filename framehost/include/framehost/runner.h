// The multi-window runner: SDL's event loop, the map of an application's open
// windows, and the pacing that redraws every window at a fixed frame rate.
#pragma once

#include <SDL.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace framehost {

using Clock = std::chrono::steady_clock;
// SDL's window id.
using WindowId = std::uint32_t;

// SDL's video subsystem and event queue, and the application's wish to stop.
// - SDL installs no signal handlers here: SIGINT and SIGTERM end the process
//   as they would anywhere else (the runner ignores quit events).
class EventLoop {
 public:
  // Starts SDL's video subsystem (counted, so other owners may have started
  // it as well); nullopt when it cannot start or SDL has no event type left
  // for redraw requests.
  static std::optional<EventLoop> create();
  ~EventLoop();
  EventLoop(EventLoop&& other) noexcept;
  EventLoop& operator=(EventLoop&&) = delete;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Ends `run` once the event being handled is done with.
  void exit() { exiting_ = true; }
  bool exiting() const { return exiting_; }

  // Queues a redraw request for window `id`. It arrives as an event after the
  // events already queued, and the runner hands it to the application.
  void request_redraw(WindowId id) const;
  bool is_redraw_request(const SDL_Event& event) const;
  // The event a redraw request of window `id` arrives as.
  SDL_Event redraw_request(WindowId id) const;

 private:
  explicit EventLoop(std::uint32_t redraw_type) : redraw_type_(redraw_type) {}

  std::uint32_t redraw_type_;
  bool started_ = true;
  bool exiting_ = false;
};

// The window a window event belongs to; nullopt for every other event.
// Redraw requests are window events too (see EventLoop).
std::optional<WindowId> event_window(const SDL_Event& event, const EventLoop& loop);

// How often a window's surface is shown: at the display's pace, or at once.
enum class PresentMode { Fifo, Immediate };

// What a window's GPU surface draws into.
struct SurfaceConfig {
  int width = 1;  // in physical pixels, never 0
  int height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  friend bool operator==(const SurfaceConfig&, const SurfaceConfig&) = default;
};

// The application's GPU side of one window; it holds whatever GPU objects it
// draws with (the runner only resizes it).
template <typename T>
concept Surface = std::movable<T> && requires(T& surface, const SurfaceConfig& config) {
  surface.configure(config);
};

using WindowHandle = std::shared_ptr<SDL_Window>;
// Shares ownership of `window`, which is destroyed with the last share.
WindowHandle share_window(SDL_Window* window);

// One window: the window, its surface and the surface's configuration.
// - The window is declared first so that the surface, which may refer to it,
//   goes first.
template <Surface GpuSurface>
struct WindowData {
  WindowHandle window;
  GpuSurface surface;
  SurfaceConfig config;

  WindowId id() const { return SDL_GetWindowID(window.get()); }
};

// The open windows by id, each with the application's state of it. Order of
// iteration carries no meaning. Entries never move while they are in the map,
// so a reference to one stays valid until it is removed.
template <Surface GpuSurface, typename State>
class Windows {
 public:
  using Data = WindowData<GpuSurface>;
  using Entry = std::pair<Data, State>;  // the state goes before the data

  // Stores the pair under the window's id, dropping an earlier entry with the
  // same id, and returns the id.
  WindowId insert(Data data, State state) {
    const WindowId id = data.id();
    entries_.erase(id);
    entries_.emplace(id, Entry(std::move(data), std::move(state)));
    return id;
  }
  Entry* find(WindowId id) {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
  }
  bool contains(WindowId id) const { return entries_.contains(id); }
  // Drops the entry; false when there was none.
  bool erase(WindowId id) { return entries_.erase(id) > 0; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  std::unordered_map<WindowId, Entry> entries_;
};

template <typename T>
struct IsWindows : std::false_type {};
template <Surface GpuSurface, typename State>
struct IsWindows<Windows<GpuSurface, State>> : std::true_type {
  using Data = WindowData<GpuSurface>;
  using StateType = State;
};

// The application's handling of every window event: it looks the window up
// itself (the id may be gone) and may add or remove windows or ask the loop
// to exit.
template <typename App, typename Map>
concept WindowInput = requires(App& app, WindowId id, const SDL_Event& event, EventLoop& loop,
                               Map& windows) {
  app.input(id, event, loop, windows);
};

// The application's drawing of a window, right after `input` was given the
// window's redraw request.
template <typename App, typename Map>
concept Present = requires(App& app, typename IsWindows<Map>::StateType& state,
                           typename IsWindows<Map>::Data& data) {
  app.present(state, data);
};

// The one deadline before which key events are dropped: set when a window
// gains the focus, so the keys that switched to it do not reach it.
class KeyBlock {
 public:
  static constexpr std::chrono::milliseconds after_focus{50};

  // Notes a focus gain or loss in `event`.
  void notice(const SDL_Event& event, Clock::time_point now);
  // Whether `event` is a key event to drop now.
  bool drops(const SDL_Event& event, Clock::time_point now) const;
  std::optional<Clock::time_point> until() const { return until_; }

 private:
  std::optional<Clock::time_point> until_;
};

// An application that may let its windows rest while nothing happens:
// `quiet_interval(now)` is the longest gap between two redraw passes it
// accepts while no event comes, zero to keep the normal frame rate.
template <typename App>
concept Quiet = requires(App& app, Clock::time_point now) {
  { app.quiet_interval(now) } -> std::convertible_to<Clock::duration>;
};

// One second divided by `frames_per_second` (at least 1).
Clock::duration frame_interval(std::uint32_t frames_per_second);
// How long the pacing pass sleeps: what is left of `interval` since `last_frame`.
Clock::duration pacing_delay(Clock::time_point last_frame, Clock::time_point now,
                             Clock::duration interval);
// When the next redraw pass runs, once SDL's queue is empty.
struct NextPass {
  Clock::duration delay{};
  // The delay is spent waiting for an event, which cuts it short; otherwise
  // it is slept out.
  bool ends_on_event = false;
  friend bool operator==(const NextPass&, const NextPass&) = default;
};
// The normal pace sleeps out what is left of `interval` since `last_frame`.
// A `quiet` gap above zero waits for an event instead, until `quiet` (at
// least `interval`) has passed since `last_frame`.
NextPass next_pass(Clock::time_point last_frame, Clock::time_point now, Clock::duration interval,
                   Clock::duration quiet);
// Waits up to `limit` (in whole milliseconds, rounded up) for an event and
// takes it; false when none came.
bool wait_for_event(SDL_Event& event, Clock::duration limit);
// A window's new size in physical pixels from a size change event, each
// dimension at least 1; nullopt for any other event.
std::optional<std::pair<int, int>> resized_to(const SDL_Event& event);

// The runner's state, driven by `run` (and by tests, which pass the time).
template <typename App, typename Map>
requires IsWindows<Map>::value && WindowInput<App, Map> && Present<App, Map>
class AppState {
 public:
  using Factory = std::function<Map(EventLoop&)>;

  AppState(App app, std::uint32_t frames_per_second, Factory factory, Clock::time_point now)
      : app_(std::move(app)),
        frame_interval_(framehost::frame_interval(frames_per_second)),
        last_frame_(now),
        factory_(std::move(factory)) {}

  // The loop is ready: the first call makes the windows through the factory;
  // later calls do nothing.
  void resumed(EventLoop& loop, Clock::time_point now) {
    if (windows_ || !factory_) {
      return;
    }
    Factory factory = std::move(*factory_);
    factory_.reset();
    windows_ = factory(loop);
    last_frame_ = now;
  }

  // Any event from the loop; only window events reach the application.
  void dispatch(const SDL_Event& event, EventLoop& loop, Clock::time_point now) {
    if (!loop.is_redraw_request(event)) {
      stirred_ = true;
    }
    if (const auto id = event_window(event, loop)) {
      window_event(*id, event, loop, now);
    }
  }

  void window_event(WindowId id, const SDL_Event& event, EventLoop& loop, Clock::time_point now) {
    if (!windows_) {
      return;
    }
    keys_.notice(event, now);
    if (keys_.drops(event, now)) {
      return;
    }
    if (const auto size = resized_to(event)) {
      if (auto* entry = windows_->find(id)) {
        entry->first.config.width = size->first;
        entry->first.config.height = size->second;
        entry->first.surface.configure(entry->first.config);
      }
    }
    app_.input(id, event, loop, *windows_);
    if (loop.is_redraw_request(event)) {
      if (auto* entry = windows_->find(id)) {
        app_.present(entry->second, entry->first);
      }
    }
  }

  bool has_windows() const { return windows_.has_value(); }
  // The pacing pass's sleep, to be taken before `request_redraws`.
  Clock::duration wait_before_redraw(Clock::time_point now) const {
    return pacing_delay(last_frame_, now, frame_interval_);
  }
  // When the next redraw pass runs. An event other than a redraw request
  // since the last pass keeps the normal pace for the next one, whatever the
  // application says: what it changed is drawn at once, and a thread can
  // wake a resting loop by pushing any event.
  NextPass next_pass(Clock::time_point now) {
    Clock::duration quiet = Clock::duration::zero();
    if constexpr (Quiet<App>) {
      if (!stirred_) {
        quiet = app_.quiet_interval(now);
      }
    }
    return framehost::next_pass(last_frame_, now, frame_interval_, quiet);
  }
  // The rest of the pacing pass: every window is asked to redraw.
  void request_redraws(const EventLoop& loop, Clock::time_point now) {
    if (!windows_) {
      return;
    }
    for (const auto& [id, entry] : *windows_) {
      loop.request_redraw(id);
    }
    last_frame_ = now;
    stirred_ = false;
  }

  App& app() { return app_; }
  Map* windows() { return windows_ ? &*windows_ : nullptr; }
  Clock::duration frame_interval() const { return frame_interval_; }
  std::optional<Clock::time_point> keys_blocked_until() const { return keys_.until(); }

 private:
  App app_;
  Clock::duration frame_interval_;
  Clock::time_point last_frame_;
  KeyBlock keys_;
  // An event other than a redraw request came since the last redraw pass.
  bool stirred_ = false;
  std::optional<Factory> factory_;
  std::optional<Map> windows_;
};

// Runs the event loop until the application asks it to exit:
// - the factory makes the first windows once the loop is ready;
// - every window event goes to `app.input`, and a window's redraw request then
//   to `app.present`;
// - once SDL's queue is empty, the pacing pass sleeps out the rest of the
//   frame interval, lets the events that came meanwhile in first, and asks
//   every window to redraw, so each window draws `frames_per_second` (at
//   least 1) frames a second whether or not anything changed;
// - an application that is `Quiet` may stretch the gap between two passes
//   while nothing happens: the runner then waits for an event instead of
//   sleeping, and an event that comes is handled and followed by a pass at
//   the normal pace.
// Everything runs on the calling thread. The windows and the application are
// dropped before `run` returns.
template <typename App, typename FactoryFn>
void run(App app, EventLoop& loop, std::uint32_t frames_per_second, FactoryFn factory) {
  using Map = std::invoke_result_t<FactoryFn&, EventLoop&>;
  AppState<App, Map> state(std::move(app), frames_per_second, std::move(factory), Clock::now());
  state.resumed(loop, Clock::now());
  SDL_Event event;
  while (!loop.exiting()) {
    while (!loop.exiting() && SDL_PollEvent(&event) != 0) {
      state.dispatch(event, loop, Clock::now());
    }
    if (loop.exiting()) {
      break;
    }
    const Map* windows = state.windows();
    if (windows == nullptr || windows->empty()) {
      // Nothing draws, so nothing needs pacing until an event comes.
      if (SDL_WaitEvent(&event) != 0) {
        state.dispatch(event, loop, Clock::now());
      }
      continue;
    }
    const NextPass pass = state.next_pass(Clock::now());
    if (pass.ends_on_event && pass.delay > Clock::duration::zero()) {
      if (!wait_for_event(event, pass.delay)) {
        // Weighed again at the top: the pass runs once the gap is over.
        continue;
      }
      state.dispatch(event, loop, Clock::now());
      if (loop.exiting()) {
        break;
      }
    }
    std::this_thread::sleep_for(state.wait_before_redraw(Clock::now()));
    SDL_PumpEvents();
    state.request_redraws(loop, Clock::now());
  }
}

}  // namespace framehost
