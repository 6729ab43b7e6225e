#include "woxel/imgui_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_support/headless.h"

namespace woxel {
namespace {

// One ImGui window with a line of text at `position`.
std::uint64_t frame_hash(test_support::Headless& gui, ImVec2 position, const char* text) {
  // Position and size are set before Begin, which consumes them. Pinning both leaves the arguments
  // as the only difference between two frames.
  gui.frame([&] {
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("window");
    ImGui::TextUnformatted(text);
    ImGui::End();
  });
  return draw_data_hash(*gui.draw_data());
}

TEST(WindowFocus, FollowsFocusEventsOnly) {
  struct Case {
    const char* name;
    Uint32 type;
    Uint8 window_event;
    bool before;
    bool after;
  };
  const Case cases[] = {
      {"gained", SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED, false, true},
      {"lost", SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, true, false},
      {"gained again", SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED, true, true},
      {"another window event", SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED, true, true},
      {"another window event, unfocused", SDL_WINDOWEVENT, SDL_WINDOWEVENT_ENTER, false, false},
      {"a key", SDL_KEYDOWN, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Event event{};
    event.type = c.type;
    // SDL_Event is a union, so writing the window field of a key event would overwrite bytes of
    // the key.
    if (c.type == SDL_WINDOWEVENT) {
      event.window.event = c.window_event;
    }
    EXPECT_EQ(window_focus_after(c.before, event), c.after);
  }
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
  // Repeating the first frame after the different ones shows that the hash depends on the frame
  // alone, not on what was drawn before.
  EXPECT_EQ(frame_hash(gui, ImVec2(10, 10), "hello"), first);
}

TEST(DrawDataHash, CommandsDisplayAndTexturesCount) {
  test_support::Headless gui;
  frame_hash(gui, ImVec2(10, 10), "hello");
  const std::uint64_t first = frame_hash(gui, ImVec2(10, 10), "hello");
  // The edits below go straight into the live draw data. Each is undone before the next, so every
  // comparison with `first` differs in one field only.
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

  // Confirms that every edit was undone; a leftover one could have made the checks after it pass
  // for the wrong reason.
  EXPECT_EQ(draw_data_hash(data), first);
}

// The tiles of one frame drawn as `frame_hash` draws it.
TileHashes frame_tiles(test_support::Headless& gui, ImVec2 position, const char* text) {
  frame_hash(gui, position, text);
  const std::optional<TileHashes> tiles = tile_hashes(*gui.draw_data());
  EXPECT_TRUE(tiles.has_value());
  // The function returns a value, so it cannot use ASSERT_TRUE. An empty result lets the test go
  // on after the failure is recorded.
  return tiles.value_or(TileHashes{});
}

bool covers(const std::vector<PixelRect>& rects, int x, int y) {
  return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& rect) {
    // Right and bottom edges are exclusive: a rect at x 32 with width 48 covers 32 to 79.
    return rect.x <= x && x < rect.x + rect.width && rect.y <= y && y < rect.y + rect.height;
  });
}

TEST(TileHashes, OnlyTheTilesUnderAChangeDiffer) {
  test_support::Headless gui;
  // Drawn only to get past the window's measuring frame; its tiles are dropped.
  frame_tiles(gui, ImVec2(100, 100), "hello");
  const TileHashes first = frame_tiles(gui, ImVec2(100, 100), "hello");
  EXPECT_EQ(first.width, 1280);
  EXPECT_EQ(first.height, 800);
  EXPECT_TRUE(changed_rects(first, frame_tiles(gui, ImVec2(100, 100), "hello")).empty());

  // The last letter, 28 pixels into the text at x 108, lies in the tile column from 128,
  // below the title bar; the rest of the screen stays.
  const std::vector<PixelRect> letter =
      changed_rects(first, frame_tiles(gui, ImVec2(100, 100), "hellp"));
  ASSERT_FALSE(letter.empty());
  for (const PixelRect& rect : letter) {
    EXPECT_EQ(rect.x, 128);
    EXPECT_EQ(rect.width, 32);
    EXPECT_GE(rect.y, 96);
    EXPECT_LE(rect.y + rect.height, 160);
  }

  // A window moved away leaves its old place and takes a new one.
  const std::vector<PixelRect> moved =
      changed_rects(first, frame_tiles(gui, ImVec2(600, 400), "hello"));
  // The window is 200 × 100, so (150, 150) lies in its old place and (650, 450) in its new one.
  // (450, 300) lies between them and must stay out, which a single box around both places would
  // not manage.
  EXPECT_TRUE(covers(moved, 150, 150));
  EXPECT_TRUE(covers(moved, 650, 450));
  EXPECT_FALSE(covers(moved, 450, 300));
}

TEST(TileHashes, FramesTheTilesCannotDescribe) {
  test_support::Headless gui;
  frame_hash(gui, ImVec2(10, 10), "hello");
  frame_hash(gui, ImVec2(10, 10), "hello");
  ImDrawData& data = const_cast<ImDrawData&>(*gui.draw_data());
  data.FramebufferScale = ImVec2(2, 2);
  EXPECT_FALSE(tile_hashes(data).has_value());
  data.FramebufferScale = ImVec2(1, 1);
  data.DisplayPos = ImVec2(5, 0);
  EXPECT_FALSE(tile_hashes(data).has_value());
  data.DisplayPos = ImVec2(0, 0);
  // Shows that the undone edits left a frame the tiles can describe, so the failure below comes
  // from the callback alone. The callback goes last because it is not removed again.
  ASSERT_TRUE(tile_hashes(data).has_value());
  data.CmdLists[0]->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
  EXPECT_FALSE(tile_hashes(data).has_value());
}

TEST(ChangedRects, RunsOfChangedTilesJoinDownwards) {
  struct Case {
    const char* name;
    // Three rows of three tiles, 'x' where a tile changed, over 80 × 70 pixels.
    std::vector<std::string> changed;
    std::vector<PixelRect> rects;
  };
  // Tiles are 32 pixels wide and high, so 80 × 70 gives columns of 32, 32 and 16 and rows of 32,
  // 32 and 6. The run ".xx" starts at 32 and is 32 + 16 = 48 wide. Runs join downwards only when
  // they have the same left and right ends. The order of the rects counts too, since whole vectors
  // are compared.
  const Case cases[] = {
      {"nothing", {"...", "...", "..."}, {}},
      {"one run, cut at the right edge", {".xx", "...", "..."}, {{32, 0, 48, 32}}},
      {"a column", {"x..", "x..", "..."}, {{0, 0, 32, 64}}},
      {"the last row, cut at the bottom", {"...", "...", "xxx"}, {{0, 64, 80, 6}}},
      {"runs of other spans stay apart",
       {"x.x", ".xx", "..."},
       {{0, 0, 32, 32}, {64, 0, 16, 32}, {32, 32, 48, 32}}},
      {"everything", {"xxx", "xxx", "xxx"}, {{0, 0, 80, 70}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileHashes before{.width = 80, .height = 70, .columns = 3, .hashes = {}};
    TileHashes after = before;
    for (const std::string& row : c.changed) {
      for (const char tile : row) {
        // Tiles are stored row by row, so the index is row × columns + column.
        before.hashes.push_back(0);
        after.hashes.push_back(tile == 'x' ? 1 : 0);
      }
    }
    EXPECT_EQ(changed_rects(before, after), c.rects);
  }
}

TEST(ChangedRects, AnotherSizeChangesEverything) {
  // All hashes are equal, so the size alone makes the difference. The result covers the new 64 ×
  // 32 frame, not the old one.
  const TileHashes before{.width = 64, .height = 64, .columns = 2, .hashes = {0, 0, 0, 0}};
  const TileHashes after{.width = 64, .height = 32, .columns = 2, .hashes = {0, 0}};
  EXPECT_EQ(changed_rects(before, after), (std::vector<PixelRect>{{0, 0, 64, 32}}));
}

TEST(TriangleReaches, OnlyTrianglesThatCannotCoverAPixelOfTheRectAreLeftOut) {
  const PixelRect rect{10, 20, 30, 40};  // columns 10..39, rows 20..59
  struct Case {
    const char* what;
    ImVec2 a, b, c;
    bool reaches;
  };
  // The edges are exclusive on the far side: 10 + 30 = 40 is the first column outside and 20 + 40
  // = 60 the first row. Touching an edge is not enough, while 10.5 and 59.5, the centres of the
  // outermost column and row, do reach. The triangle around the rect has no corner inside it, so
  // testing corners alone would miss it.
  const Case cases[] = {
      {"inside", {12, 22}, {20, 22}, {12, 30}, true},
      {"around the whole rect", {-100, -100}, {300, -100}, {-100, 300}, true},
      {"ends at the left edge", {0, 30}, {10, 30}, {0, 40}, false},
      {"crosses the left edge", {0, 30}, {10.5F, 30}, {0, 40}, true},
      {"starts at the right edge", {40, 30}, {50, 30}, {40, 40}, false},
      {"ends at the top edge", {12, 0}, {20, 20}, {12, 20}, false},
      {"starts at the bottom edge", {12, 60}, {20, 60}, {12, 70}, false},
      {"crosses the bottom edge", {12, 59.5F}, {20, 59.5F}, {12, 70}, true},
      {"beside it", {100, 30}, {110, 30}, {100, 40}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(triangle_reaches(c.a, c.b, c.c, rect), c.reaches) << c.what;
  }
}

}  // namespace
}  // namespace woxel
