// The application's look, installed into every new GUI context.
#pragma once

#include <imgui.h>

namespace woxel {

// The panels' dressed dark and light styles at full vividness, with tighter
// spacing between items (4 × 2) and inside buttons (4 × 1), in both.
void configure_style(ImGuiContext& context);

// Puts that spacing back into both styles of the current context, after the
// settings have dressed it again.
void apply_spacing();

}  // namespace woxel
