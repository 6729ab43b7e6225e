// The pointer helpers of a panel's area: presses, clicks that end without a
// drag, and whether the pointer is on the current window's layer.
#include "dockwork/panel.h"

#include <gtest/gtest.h>

#include "test_support/headless.h"

namespace dockwork {
namespace {

using test_support::Headless;

// What the helpers said in one frame, asked inside the window "Area".
struct Probe {
  bool pressed = false;
  bool ended = false;
  bool on_window = false;
};

// "Area" at the origin with a child window in its corner, and optionally a
// window in front of it that covers its lower right part.
struct Scene {
  bool cover = false;
  Probe last;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("Area", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::BeginChild("inner", ImVec2(100, 100), true);
    ImGui::EndChild();
    last = Probe{any_button_pressed(), click_ended(), pointer_on_current_window()};
    ImGui::End();
    if (cover) {
      ImGui::SetNextWindowPos(ImVec2(200, 200));
      ImGui::SetNextWindowSize(ImVec2(300, 300));
      ImGui::SetNextWindowFocus();
      ImGui::Begin("Cover", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::End();
    }
  }
};

TEST(Panel, ThePointerIsOnTheWindowOrItsChildrenUnlessSomethingCoversIt) {
  struct Case {
    const char* what;
    ImVec2 position;
    bool cover;
    bool on_window;
  };
  const Case cases[] = {
      {"over the window", ImVec2(250, 50), false, true},
      {"over its child", ImVec2(50, 50), false, true},
      {"over the window where a window covers it", ImVec2(250, 250), true, false},
      {"over the window beside the cover", ImVec2(250, 50), true, true},
      {"outside every window", ImVec2(700, 700), false, false},
  };
  for (const Case& c : cases) {
    Headless gui;
    Scene scene{.cover = c.cover, .last = {}};
    const auto draw = [&] { scene.draw(); };
    gui.frame(draw);
    gui.move_pointer(c.position);
    gui.settle(draw);
    gui.frame(draw);
    EXPECT_EQ(scene.last.on_window, c.on_window) << c.what;
  }
}

TEST(Panel, APressAndAReleaseInPlaceEndAClickButADragDoesNot) {
  for (const bool drag : {false, true}) {
    Headless gui;
    Scene scene;
    const auto draw = [&] { scene.draw(); };
    gui.move_pointer(ImVec2(250, 50));
    gui.settle(draw);
    EXPECT_FALSE(scene.last.pressed);
    gui.pointer_down();
    gui.frame(draw);
    EXPECT_TRUE(scene.last.pressed) << drag;
    EXPECT_FALSE(scene.last.ended) << drag;
    if (drag) {
      gui.move_pointer(ImVec2(250, 150));
      gui.frame(draw);
    }
    gui.frame(draw);
    EXPECT_FALSE(scene.last.pressed) << "only the frame of the press";
    gui.pointer_up();
    gui.frame(draw);
    EXPECT_EQ(scene.last.ended, !drag) << drag;
    gui.frame(draw);
    EXPECT_FALSE(scene.last.ended) << "only the frame of the release";
  }
}

}  // namespace
}  // namespace dockwork
