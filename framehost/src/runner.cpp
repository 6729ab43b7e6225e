/*
 * Carries the SDL side of a windowed program: it starts and stops video, posts redraw requests,
 * finds the window an event belongs to and works out how long to wait. A redraw request is an SDL
 * event of a type registered at creation, so it comes out of the same queue as input. The pacing
 * functions turn the time since the last frame into a delay, and `wait_for_event` takes such a
 * duration as its limit.
 */
#include "framehost/runner.h"

#include <algorithm>
#include <limits>

namespace framehost {

std::optional<EventLoop> EventLoop::create() {
  // Without this SDL turns SIGINT and SIGTERM into quit events, which the
  // runner ignores: the process could then not be stopped.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return std::nullopt;
  }
  const Uint32 redraw_type = SDL_RegisterEvents(1);
  // SDL answers with this value when no event types are left. No EventLoop exists yet whose
  // destructor would stop video, so it is stopped here.
  if (redraw_type == static_cast<Uint32>(-1)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::nullopt;
  }
  return EventLoop(redraw_type);
}

EventLoop::~EventLoop() {
  if (started_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// The source gives up `started_`, so only one of the two objects stops video when destroyed.
EventLoop::EventLoop(EventLoop&& other) noexcept
    : redraw_type_(other.redraw_type_),
      started_(std::exchange(other.started_, false)),
      exiting_(other.exiting_) {}

SDL_Event EventLoop::redraw_request(WindowId id) const {
  SDL_Event event{};
  event.user.type = redraw_type_;
  event.user.timestamp = SDL_GetTicks();
  event.user.windowID = id;
  return event;
}

void EventLoop::request_redraw(WindowId id) const {
  SDL_Event event = redraw_request(id);
  SDL_PushEvent(&event);
}

bool EventLoop::is_redraw_request(const SDL_Event& event) const {
  return event.type == redraw_type_;
}

std::optional<WindowId> event_window(const SDL_Event& event, const EventLoop& loop) {
  // The redraw type is known only at run time, so it cannot be a case label below.
  if (loop.is_redraw_request(event)) {
    return event.user.windowID;
  }
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return event.drop.windowID;
    default:
      return std::nullopt;
  }
}

WindowHandle share_window(SDL_Window* window) {
  return WindowHandle(window, [](SDL_Window* owned) {
    if (owned != nullptr) {
      SDL_DestroyWindow(owned);
    }
  });
}

void KeyBlock::notice(const SDL_Event& event, Clock::time_point now) {
  if (event.type != SDL_WINDOWEVENT) {
    return;
  }
  if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
    until_ = now + after_focus;
  } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    until_.reset();
  }
}

bool KeyBlock::drops(const SDL_Event& event, Clock::time_point now) const {
  // SDL hands out the text a key typed as an event of its own: it goes with
  // its key.
  const bool key =
      event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT;
  // The end is exclusive: a key at exactly `until_` passes.
  return key && until_ && now < *until_;
}

Clock::duration frame_interval(std::uint32_t frames_per_second) {
  // A rate of 0 counts as 1, which avoids dividing by zero.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
         std::max<std::uint32_t>(frames_per_second, 1);
}

Clock::duration pacing_delay(Clock::time_point last_frame, Clock::time_point now,
                             Clock::duration interval) {
  const Clock::duration elapsed = now - last_frame;
  // With a 16 ms interval, 10 ms elapsed leaves 6 ms, and 20 ms leaves zero, never a negative
  // delay.
  return elapsed < interval ? interval - elapsed : Clock::duration::zero();
}

NextPass next_pass(Clock::time_point last_frame, Clock::time_point now, Clock::duration interval,
                   Clock::duration quiet) {
  if (quiet <= Clock::duration::zero()) {
    return NextPass{pacing_delay(last_frame, now, interval), false};
  }
  // The longer wait wins: quiet 100 ms, interval 16 ms and 30 ms elapsed give 70 ms.
  return NextPass{pacing_delay(last_frame, now, std::max(quiet, interval)), true};
}

bool wait_for_event(SDL_Event& event, Clock::duration limit) {
  // Rounded up, since a remainder of 0.4 ms cut to 0 would return at once and keep the caller
  // spinning until the frame is due.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  // Clamped before the cast to int, as SDL takes -1 to mean waiting without end.
  const auto timeout = std::clamp<std::int64_t>(milliseconds, 0, std::numeric_limits<int>::max());
  return SDL_WaitEventTimeout(&event, static_cast<int>(timeout)) != 0;
}

std::optional<std::pair<int, int>> resized_to(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED) {
    return std::nullopt;
  }
  // Windows are made without high-density backing, so the size SDL reports
  // is the size in pixels.
  return std::pair{std::max(event.window.data1, 1), std::max(event.window.data2, 1)};
}

}  // namespace framehost
