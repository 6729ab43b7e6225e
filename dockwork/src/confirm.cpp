/*
 * Puts the question about unsaved changes to the user and returns the choice as an optional
 * Answer, empty while none has been made. confirm_unsaved makes the given context current, reads
 * the keys if the placement allows them, then draws the window, whose buttons are read as they are
 * drawn. No answer is stored here, so the caller has to call again on the next frame until one
 * comes back.
 */
#include "dockwork/confirm.h"

#include "toolkit/input.h"

namespace dockwork::confirm {

namespace {

std::optional<Answer> answer_by_key() {
  std::optional<Answer> answer;
  if (toolkit::key_pressed_with_any_mods(toolkit::Key::Escape)) {
    answer = Answer::Cancel;
  }
  // Save and Discard need bare keys, so Ctrl+S is not taken for an answer, while Escape counts
  // with modifiers too. The tests run in order and a later one overwrites: S beats Escape, D beats
  // both.
  if (toolkit::current_mods().none()) {
    if (toolkit::key_pressed({}, toolkit::Key::S)) {
      answer = Answer::Save;
    }
    if (toolkit::key_pressed({}, toolkit::Key::D)) {
      answer = Answer::Discard;
    }
  }
  return answer;
}

std::optional<Answer> answer_by_button() {
  std::optional<Answer> answer;
  if (ImGui::Button("Cancel (Esc)")) {
    answer = Answer::Cancel;
  }
  ImGui::SameLine();
  if (ImGui::Button("Save (S)")) {
    answer = Answer::Save;
  }
  ImGui::SameLine();
  if (ImGui::Button("Discard (D)")) {
    answer = Answer::Discard;
  }
  return answer;
}

std::optional<Answer> show_window(std::string_view message, const Placement& placement) {
  // The pivot of 0.5 puts the window's middle on the point, and setting it every frame keeps it
  // there while auto-resize changes the size.
  ImGui::SetNextWindowPos(placement.centre.value_or(ImGui::GetMainViewport()->GetCenter()),
                          ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings;
  std::optional<Answer> answer;
  // Without a close flag ImGui draws no close button.
  if (ImGui::Begin(window_name(placement.id).c_str(), nullptr, flags)) {
    ImGui::TextUnformatted(message.data(), message.data() + message.size());
    // Four points on top of the usual spacing between items.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0F);
    answer = answer_by_button();
  }
  // ImGui needs End after Begin even when Begin returned false.
  ImGui::End();
  return answer;
}

}  // namespace

// ImGui hides what follows "##" but hashes it, so ids 7 and 8 give two windows with the same
// visible title.
std::string window_name(ImGuiID id) { return "Unsaved changes##" + std::to_string(id); }

std::optional<Answer> confirm_unsaved(ImGuiContext& context, std::string_view message,
                                      const Placement& placement) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(&context);
  std::optional<Answer> answer = placement.keys ? answer_by_key() : std::nullopt;
  // The window is drawn even when a key has already answered, and a click in the same frame wins
  // over the key.
  if (std::optional<Answer> clicked = show_window(message, placement)) {
    answer = clicked;
  }
  ImGui::SetCurrentContext(previous);
  return answer;
}

}  // namespace dockwork::confirm
