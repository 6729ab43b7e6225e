// The question asked before a view with unsaved changes is closed: save,
// discard or cancel.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace dockwork::confirm {

enum class Answer {
  // Save the changes, then close.
  Save,
  // Close without saving.
  Discard,
  // Keep the view open.
  Cancel,
};

// Which prompt is shown, where, and whether keys may answer it in this frame.
struct Placement {
  // Tells the prompt's window from those of other prompts shown at the same
  // time, so that each has buttons of its own.
  ImGuiID id = 0;
  // The point the window is centred on; absent: the centre of the screen.
  std::optional<ImVec2> centre;
  // Whether this frame's keys answer; when false, only its buttons do.
  bool keys = true;
};

// The name of the window of the prompt `id`, shown as "Unsaved changes".
std::string window_name(ImGuiID id);

// Shows the "Unsaved changes" window with `message` for this frame and returns
// the answer given in this frame, if any.
// - Call it every frame for as long as an answer is wanted; it keeps no state.
// - Keys, when `placement.keys`, are only read, never consumed: Escape (with
//   any modifiers) cancels; S saves and D discards while no modifier is held,
//   D winning over S.
// - A click on one of its buttons replaces an answer given by key.
// - The window sits centred where `placement` says and cannot be moved,
//   collapsed, resized or closed: the three answers are the only ways out.
std::optional<Answer> confirm_unsaved(ImGuiContext& context, std::string_view message,
                                      const Placement& placement = {});

}  // namespace dockwork::confirm
