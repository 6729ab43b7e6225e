// Idle pacing: when the application may slow its redraws down, what counts as
// a change, and how often an idle application still redraws.
#pragma once

#include <SDL.h>

#include <bitset>
#include <chrono>

#include "framehost/runner.h"

namespace woxel {

// The keys and pointer buttons held down now, from the events that press and
// release them.
// - A focus loss lets go of every key (SDL reports their release as well).
// - A release that never comes keeps the input held until the next release of
//   that key or button.
class HeldInput {
 public:
  void notice(const SDL_Event& event);
  bool any() const { return keys_.any() || buttons_.any(); }

 private:
  std::bitset<SDL_NUM_SCANCODES> keys_;
  std::bitset<256> buttons_;
};

// The application's `quiet_interval` (see framehost::Quiet): the normal frame
// rate while things change, the idle one once they have not for a while.
class IdlePacing {
 public:
  // A change sets off more than its own frame: ImGui lays out new windows
  // and popups over a few frames, and a burst of input is handed out frame by
  // frame. Those frames run at the normal rate for this long after a change.
  static constexpr std::chrono::milliseconds idle_after{100};
  // What changes with time alone (the caret's blink, the changed-on-disk
  // prompt's flash, disk changes the watcher noticed) shows at most this
  // late, which is hardly seen, while ten passes a second that draw nothing
  // new cost a sixth of what the normal rate does.
  static constexpr std::chrono::milliseconds idle_interval{100};

  // An event reached the application: any but a redraw request is a change.
  void notice(const SDL_Event& event, bool redraw_request);
  // A window has input waiting for the frames to come.
  void note_change() { changed_ = true; }
  // A window showed a frame whose pixels differ from the last one it showed.
  // - While things change, that is a change.
  // - While idle, it changed with time alone (the caret's blink, a flash,
  //   a file reloaded from disk), which sets off no burst of frames: one more
  //   frame follows at once, for glyphs or a window laid out by the frame
  //   that first needed them, and the idle pacing goes on.
  void note_drawn();
  // Zero while a key or button is held and for `idle_after` since the last
  // change, `idle_interval` after that. The changes noticed since the last
  // call count as made at `now`; so does the start.
  framehost::Clock::duration interval(framehost::Clock::time_point now);

 private:
  HeldInput held_;
  bool changed_ = true;
  framehost::Clock::time_point last_change_{};
  // Whether the last `interval` found the application idle.
  bool idle_ = false;
  // A frame drawn while idle asked for one more at once.
  bool follow_up_ = false;
};

}  // namespace woxel
