#include "woxel/imgui_host.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/headless.h"

namespace woxel {
namespace {

// One ImGui window with a line of text at `position`.
std::uint64_t frame_hash(test_support::Headless& gui, ImVec2 position, const char* text) {
  gui.frame([&] {
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("window");
    ImGui::TextUnformatted(text);
    ImGui::End();
  });
  return draw_data_hash(*gui.draw_data());
}

TEST(DrawDataHash, EqualFramesHashEquallyAndEveryChangeShows) {
  test_support::Headless gui;
  // A window's first frame only measures it.
  frame_hash(gui, ImVec2(10, 10), "hello");
  const std::uint64_t first = frame_hash(gui, ImVec2(10, 10), "hello");
  EXPECT_EQ(frame_hash(gui, ImVec2(10, 10), "hello"), first);
  EXPECT_EQ(frame_hash(gui, ImVec2(10, 10), "hello"), first);
  EXPECT_NE(frame_hash(gui, ImVec2(11, 10), "hello"), first);
  EXPECT_NE(frame_hash(gui, ImVec2(10, 10), "hellp"), first);
  EXPECT_NE(frame_hash(gui, ImVec2(10, 10), "hello!"), first);
  EXPECT_EQ(frame_hash(gui, ImVec2(10, 10), "hello"), first);
}

TEST(DrawDataHash, CommandsDisplayAndTexturesCount) {
  test_support::Headless gui;
  frame_hash(gui, ImVec2(10, 10), "hello");
  const std::uint64_t first = frame_hash(gui, ImVec2(10, 10), "hello");
  ImDrawData& data = const_cast<ImDrawData&>(*gui.draw_data());
  ASSERT_GT(data.CmdListsCount, 0);
  ImDrawCmd& command = data.CmdLists[0]->CmdBuffer[0];

  const ImTextureID texture = command.TextureId;
  command.TextureId = reinterpret_cast<ImTextureID>(reinterpret_cast<std::uintptr_t>(texture) + 1);
  EXPECT_NE(draw_data_hash(data), first);
  command.TextureId = texture;

  command.ClipRect.z -= 1;
  EXPECT_NE(draw_data_hash(data), first);
  command.ClipRect.z += 1;

  data.FramebufferScale.x = 2;
  EXPECT_NE(draw_data_hash(data), first);
  data.FramebufferScale.x = 1;

  data.DisplaySize.y += 1;
  EXPECT_NE(draw_data_hash(data), first);
  data.DisplaySize.y -= 1;

  // One colour byte of one vertex.
  data.CmdLists[0]->VtxBuffer[0].col ^= 1;
  EXPECT_NE(draw_data_hash(data), first);
  data.CmdLists[0]->VtxBuffer[0].col ^= 1;

  EXPECT_EQ(draw_data_hash(data), first);
}

}  // namespace
}  // namespace woxel
