/*
 * Configures a context once and checks that both themes carry the tighter spacing, while their
 * colours, text styles and interaction size stay those of the plain dressed style.
 */
#include "woxel/style.h"

#include <gtest/gtest.h>

#include "dockwork/accent.h"
#include "toolkit/context.h"

namespace woxel {
namespace {

namespace accent = dockwork::accent;

TEST(Style, BothThemesAreDressedWithTheTighterSpacing) {
  const toolkit::Context context;
  configure_style(*context.get());
  // ImGui::GetStyle() below reads the current context, so this one has to be current before a
  // theme is set and its spacing compared.
  context.make_current();
  for (const accent::Base base : {accent::Base::Dark, accent::Base::Light}) {
    const accent::Style& style = accent::style(base);
    EXPECT_EQ(style.spacing.item_spacing, (accent::Vec2{4, 2}));
    EXPECT_EQ(style.spacing.button_padding, (accent::Vec2{4, 1}));
    const accent::Style dressed = accent::dressed(base, 1.0F);
    EXPECT_EQ(style.visuals, dressed.visuals);
    EXPECT_EQ(style.text_styles, dressed.text_styles);
    EXPECT_EQ(style.spacing.interact_size, dressed.spacing.interact_size);

    accent::set_theme(base);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 4);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 2);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 4);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.y, 1);
  }
}

}  // namespace
}  // namespace woxel
