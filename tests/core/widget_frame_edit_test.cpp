// The editor's account of each frame's change in bytes (Shown::edit), which the document view
// hands to the stored document instead of comparing whole texts: applied to the text the frame
// began with, it must give exactly the text the frame ended with.
#include <gtest/gtest.h>
#include <imgui.h>

#include <random>
#include <string>

#include "oxel_core/widget.h"
#include "widget_harness.h"

namespace {

using namespace widget_test;

// Runs frames until the input is taken, checking every frame that changed the text.
struct Checked {
  Host host;
  std::string before;
  int told = 0;
  int untold = 0;

  void draw() {
    before = host.text;
    host.draw();
    if (!host.shown.changed) {
      ASSERT_EQ(host.text, before);
      return;
    }
    if (!host.shown.edit) {
      ++untold;
      return;
    }
    ++told;
    const textbuf::ByteEdit& edit = *host.shown.edit;
    ASSERT_LE(edit.byte + edit.removed, before.size());
    std::string applied = before;
    textbuf::apply(applied, edit);
    ASSERT_EQ(applied, host.text);
  }
  void settle() {
    host.gui.settle([this] { draw(); });
  }
};

// Several changes in one frame: typing at two carets, and a key command after typed text.
TEST(FrameEdit, TellsSeveralChangesOfOneFrameAsOne) {
  Checked checked;
  Host& host = checked.host;
  host.start("ab\n|ab\nab");
  host.editor.carets = {0, 6};
  checked.settle();
  host.gui.type("xy");
  checked.settle();
  EXPECT_EQ(host.text, "xyab\nxyab\nxyab");
  host.gui.type("z");
  host.gui.key(SDL_SCANCODE_BACKSPACE, Modifiers{.ctrl = true});
  checked.settle();
  EXPECT_GE(checked.told, 2);
  EXPECT_EQ(checked.untold, 0);
}

TEST(FrameEdit, TellsEachFramesChangeExactly) {
  Checked checked;
  Host& host = checked.host;
  host.start("int ab = 1;\nsecond é line\n\tthird|\n");
  std::mt19937_64 random(5);
  const std::string pieces[] = {"a", "é", "ab\n", " ", "€x", "\t", "line\nline"};
  const SDL_Scancode keys[] = {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE, SDL_SCANCODE_LEFT,
                               SDL_SCANCODE_RIGHT,     SDL_SCANCODE_UP,     SDL_SCANCODE_RETURN,
                               SDL_SCANCODE_TAB,       SDL_SCANCODE_HOME,   SDL_SCANCODE_END};
  for (int step = 0; step < 300; ++step) {
    const auto choice = random() % 12;
    if (choice < 4) {
      host.gui.key(keys[random() % std::size(keys)],
                   Modifiers{.ctrl = random() % 5 == 0, .shift = random() % 3 == 0});
    } else if (choice == 4) {
      ImGui::SetClipboardText(pieces[random() % std::size(pieces)].c_str());
      host.gui.key(SDL_SCANCODE_V, Modifiers{.ctrl = true});
    } else if (choice == 5) {
      // An extra caret at the start: every edit is made twice in one frame.
      if (host.editor.caret != 0 && host.editor.caret == host.editor.anchor) {
        host.editor.carets = {0};
      }
      host.gui.type(pieces[random() % std::size(pieces)]);
    } else if (choice == 6) {
      // Typed and pressed in one frame: several changes told as one.
      host.gui.type(pieces[random() % std::size(pieces)]);
      host.gui.key(SDL_SCANCODE_BACKSPACE);
    } else {
      host.gui.type(pieces[random() % std::size(pieces)]);
    }
    checked.settle();
    if (HasFatalFailure()) {
      FAIL() << "step " << step;
    }
  }
  EXPECT_GT(checked.told, 150);
}

}  // namespace
