// The headless ImGui harness: synthetic input reaches ImGui's widgets in the
// frames a real runner would deliver it in.
#include "test_support/headless.h"

#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include <string>
#include <vector>

namespace test_support {
namespace {

// A window at a fixed place, so tests know where its items are.
void begin_panel() {
  // Position and size apply to the next Begin, so they must be set before it. They put the panel
  // from (100, 100) to (400, 300).
  ImGui::SetNextWindowPos(ImVec2(100, 100));
  ImGui::SetNextWindowSize(ImVec2(300, 200));
  ImGui::Begin("Panel");
}

TEST(Headless, ButtonReportsClickInTheFrameOfRelease) {
  struct Case {
    const char* name;
    bool inside;
    std::vector<bool> clicked;
  };
  const Case cases[] = {
      {"on the button", true, {false, true}},
      {"beside the button", false, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless gui;
    Rect button{};
    std::vector<bool> clicked;
    const auto draw = [&] {
      begin_panel();
      clicked.push_back(ImGui::Button("Press me"));
      // Reads the rectangle of the item submitted last, so it has to come straight after the
      // button.
      button = last_item_rect();
      ImGui::End();
    };
    // The first frame only lays the panel out, since the button's place is unknown until it is
    // drawn. Its result is then cleared so that the list starts with the click.
    gui.frame(draw);
    clicked.clear();
    gui.click(c.inside ? button.center() : ImVec2(button.max.x + 40, button.center().y));
    // Press and release take a frame each, and ImGui's button reports the click on release, hence
    // false and then true.
    EXPECT_EQ(gui.settle(draw), 2);
    EXPECT_EQ(clicked, c.clicked);
  }
}

TEST(Headless, KeyPressIsSeenOnceWithItsModifiers) {
  struct Case {
    const char* name;
    SDL_Scancode key;
    Modifiers modifiers;
  };
  const Case cases[] = {
      {"Return", SDL_SCANCODE_RETURN, {}},
      {"Ctrl+S", SDL_SCANCODE_S, {.ctrl = true}},
      {"Shift+F3", SDL_SCANCODE_F3, {.shift = true}},
      {"Ctrl+Alt+Up", SDL_SCANCODE_UP, {.ctrl = true, .alt = true}},
      {"Super+Q", SDL_SCANCODE_Q, {.super = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless gui;
    struct Seen {
      bool pressed, down;
      Modifiers modifiers;
    };
    std::vector<Seen> seen;
    gui.key(c.key, c.modifiers);
    gui.settle([&] {
      const ImGuiIO& io = ImGui::GetIO();
      // Keys are looked up by scancode here. Passing false turns off ImGui's own repeat, so just
      // the change from up to down counts.
      seen.push_back({ImGui::IsKeyPressed(c.key, false),
                      ImGui::IsKeyDown(c.key),
                      {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper}});
    });
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_TRUE(seen[0].pressed);
    EXPECT_TRUE(seen[0].down);
    EXPECT_EQ(seen[0].modifiers.ctrl, c.modifiers.ctrl);
    EXPECT_EQ(seen[0].modifiers.shift, c.modifiers.shift);
    EXPECT_EQ(seen[0].modifiers.alt, c.modifiers.alt);
    EXPECT_EQ(seen[0].modifiers.super, c.modifiers.super);
    EXPECT_FALSE(seen[1].pressed);
    EXPECT_FALSE(seen[1].down);
    // The modifiers must be let go together with the key, or they would leak into the input that
    // follows.
    EXPECT_FALSE(seen[1].modifiers.ctrl || seen[1].modifiers.shift || seen[1].modifiers.alt ||
                 seen[1].modifiers.super);
  }
}

TEST(Headless, KeysMapAsInTheSdlBackend) {
  Headless gui;
  // GetKeyIndex does not return -1 for a mapped key, so a mapping that was never set up would
  // show.
  int enter = -1;
  gui.frame([&] { enter = ImGui::GetKeyIndex(ImGuiKey_Enter); });
  EXPECT_EQ(enter, SDL_SCANCODE_RETURN);
}

TEST(Headless, RepeatedPressesAreNotMergedIntoOneFrame) {
  Headless gui;
  for (int i = 0; i < 3; ++i) {
    gui.key(SDL_SCANCODE_RETURN);
  }
  int presses = 0;
  const int frames =
      gui.settle([&] { presses += ImGui::IsKeyPressed(SDL_SCANCODE_RETURN) ? 1 : 0; });
  EXPECT_EQ(presses, 3);
  // ImGui sees a press only when a key goes from up to down between frames, so each of the three
  // presses needs a second frame for its release.
  EXPECT_EQ(frames, 6);
}

TEST(Headless, TypedTextAndKeysReachTheFocusedFieldInOrder) {
  Headless gui;
  std::string text;
  Rect field{};
  const auto draw = [&] {
    begin_panel();
    ImGui::InputText("##field", &text);
    field = last_item_rect();
    ImGui::End();
  };
  gui.frame(draw);
  gui.click(field.center());
  gui.type("abc");
  gui.key(SDL_SCANCODE_BACKSPACE);
  gui.type("d\u00e9 \u2713");
  gui.settle(draw);
  // Typing abc, deleting the c and typing the rest gives this text only if keys and characters
  // keep their order.
  EXPECT_EQ(text, "abd\u00e9 \u2713");
}

TEST(Headless, PointerEventsCarryTheirModifiers) {
  Headless gui;
  bool shift_at_click = false;
  int clicks = 0;
  // No Shift key is pressed separately; the modifier comes with the click itself.
  gui.click(ImVec2(10, 10), Button::Right, {.shift = true});
  gui.settle([&] {
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
      ++clicks;
      shift_at_click = ImGui::GetIO().KeyShift;
    }
  });
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(shift_at_click);
}

TEST(Headless, WheelLastsOneFrame) {
  Headless gui;
  std::vector<float> wheel;
  gui.wheel(-2);
  const auto draw = [&] { wheel.push_back(ImGui::GetIO().MouseWheel); };
  gui.frame(draw);
  gui.frame(draw);
  // The wheel value is a movement and not a position: if it stayed set, one turn would scroll on
  // in every later frame.
  EXPECT_EQ(wheel, (std::vector<float>{-2, 0}));
}

TEST(Headless, ReadsBackTheTextDrawn) {
  Headless gui;
  EXPECT_EQ(gui.drawn_text(), "");
  gui.frame([] {
    begin_panel();
    ImGui::TextUnformatted("first line");
    ImGui::Button("Save");
    ImGui::SameLine();
    ImGui::TextUnformatted("caf\u00e9  au lait");
    // Below the bottom of the window: clipped, so not on screen.
    ImGui::SetCursorPosY(400);
    ImGui::TextUnformatted("hidden");
    ImGui::End();
  });
  // Text comes back line by line from the top, title included. Items on one line are joined by a
  // space, and the two spaces inside the label read back as one.
  EXPECT_EQ(gui.drawn_text(), "Panel\nfirst line\nSave caf\u00e9 au lait");
}

TEST(Headless, ReportsWindowsAndDrawData) {
  Headless gui;
  EXPECT_EQ(gui.draw_data(), nullptr);
  gui.frame([] {
    begin_panel();
    ImGui::End();
  });
  const auto panel = gui.window_rect("Panel");
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(panel->min.x, 100);
  EXPECT_EQ(panel->min.y, 100);
  // The far corner is position plus size: 100 + 300 and 100 + 200.
  EXPECT_EQ(panel->max.x, 400);
  EXPECT_EQ(panel->max.y, 300);
  EXPECT_FALSE(gui.window_rect("Elsewhere").has_value());
  ASSERT_NE(gui.draw_data(), nullptr);
  EXPECT_EQ(gui.draw_data()->CmdListsCount, 1);
  EXPECT_GT(gui.draw_data()->TotalVtxCount, 0);
}

TEST(Headless, HarnessesKeepTheirOwnContexts) {
  Headless first;
  Headless second;
  first.key(SDL_SCANCODE_A);
  bool second_saw_press = false;
  // The second harness runs first, while the key still waits in the first one's queue. A shared
  // queue or ImGui context would show the press here.
  second.frame([&] { second_saw_press = ImGui::IsKeyDown(SDL_SCANCODE_A); });
  bool first_saw_press = false;
  first.frame([&] { first_saw_press = ImGui::IsKeyDown(SDL_SCANCODE_A); });
  EXPECT_FALSE(second_saw_press);
  EXPECT_TRUE(first_saw_press);
}

}  // namespace
}  // namespace test_support
