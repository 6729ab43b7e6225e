#include "toolkit/context.h"

#include <imgui.h>

namespace toolkit {

Context::Context(ImFontAtlas* shared_fonts) : context_(ImGui::CreateContext(shared_fonts)) {
  // CreateContext makes the new context current only when there was none, so the settings below
  // are applied through this context explicitly.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  // A window's layout is the program's own state, never an ini file in the working directory.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
  ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(context_);
  if (previous != context_) {
    ImGui::SetCurrentContext(previous);
  }
}

void Context::make_current() const { ImGui::SetCurrentContext(context_); }

}  // namespace toolkit
