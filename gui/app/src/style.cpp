/*
 * Dresses a Dear ImGui context in the panels' look, with tighter item spacing and button padding
 * in both the dark and the light style.
 */
#include "woxel/style.h"

#include "dockwork/accent.h"

namespace woxel {

void configure_style(ImGuiContext& context) {
  namespace accent = dockwork::accent;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(&context);
  accent::dress(context, 1.0F);
  apply_spacing();
  // The previous context may be null, which ImGui accepts.
  ImGui::SetCurrentContext(previous);
}

void apply_spacing() {
  namespace accent = dockwork::accent;
  for (const accent::Base base : {accent::Base::Dark, accent::Base::Light}) {
    accent::Style style = accent::style(base);
    style.spacing.item_spacing = {4, 2};
    style.spacing.button_padding = {4, 1};
    accent::set_style(base, style);
  }
}

}  // namespace woxel
