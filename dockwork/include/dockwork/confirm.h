// The question asked before a view with unsaved changes is closed: save,
// discard or cancel.
#pragma once

#include <imgui.h>

#include <optional>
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

// Shows the "Unsaved changes" window with `message` for this frame and returns
// the answer given in this frame, if any.
// - Call it every frame for as long as an answer is wanted; it keeps no state.
// - Keys are only read, never consumed: Escape (with any modifiers) cancels; S
//   saves and D discards while no modifier is held, D winning over S.
// - A click on one of its buttons replaces an answer given by key.
// - The window sits at the centre of the screen and cannot be moved, collapsed,
//   resized or closed: the three answers are the only ways out.
std::optional<Answer> confirm_unsaved(ImGuiContext& context, std::string_view message);

}  // namespace dockwork::confirm
