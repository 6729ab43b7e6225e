/*
 * Decides how long to wait between frames: no wait while input is held or something changed
 * recently, `idle_interval` otherwise. Events and drawn frames only set flags, which the next
 * `interval` call turns into times.
 */
#include "woxel/idle_pacing.h"

namespace woxel {

void HeldInput::notice(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const auto scancode = static_cast<std::size_t>(event.key.keysym.scancode);
      if (scancode < keys_.size()) {
        keys_.set(scancode, event.type == SDL_KEYDOWN);
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      buttons_.set(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // A key released under another window's focus may send no release here, and one left set
        // would prevent idling.
        keys_.reset();
      }
      break;
    default:
      break;
  }
}

void IdlePacing::notice(const SDL_Event& event, bool redraw_request) {
  if (redraw_request) {
    return;
  }
  changed_ = true;
  held_.notice(event);
}

void IdlePacing::note_drawn() {
  if (idle_) {
    // When idle, a drawn frame earns one immediate follow-up instead of restarting the whole
    // `idle_after` period.
    follow_up_ = true;
  } else {
    changed_ = true;
  }
}

framehost::Clock::duration IdlePacing::interval(framehost::Clock::time_point now) {
  if (changed_) {
    last_change_ = now;
    changed_ = false;
  }
  idle_ = !held_.any() && now - last_change_ >= idle_after;
  if (!idle_) {
    follow_up_ = false;
    return framehost::Clock::duration::zero();
  }
  if (follow_up_) {
    follow_up_ = false;
    return framehost::Clock::duration::zero();
  }
  return idle_interval;
}

}  // namespace woxel
