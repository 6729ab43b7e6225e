// The unsaved-changes prompt: its keys, its buttons and its fixed window.
#include "dockwork/confirm.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/headless.h"
#include "toolkit/input.h"

namespace dockwork::confirm {
namespace {

using test_support::Headless;
using test_support::Rect;

constexpr const char* message = "Save changes before closing?";

SDL_Event key_event(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod) {
  SDL_Event event{};
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event text_event(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, text, sizeof event.text.text - 1);
  return event;
}

// A key as SDL reports it. Presses that type text share a frame with what
// follows; any other press ends the frame's input.
struct Stroke {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  Uint16 mod;
  const char* text;  // nullptr when the press types nothing
};

constexpr Stroke s{SDL_SCANCODE_S, SDLK_s, KMOD_NONE, "s"};
constexpr Stroke d{SDL_SCANCODE_D, SDLK_d, KMOD_NONE, "d"};
constexpr Stroke escape{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, nullptr};

Stroke with(Stroke stroke, Uint16 mod) {
  stroke.mod = mod;
  // SDL types no text for a key held with Ctrl or Alt.
  if ((mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) {
    stroke.text = nullptr;
  } else if (stroke.text != nullptr && (mod & KMOD_SHIFT) != 0) {
    stroke.text = stroke.keycode == SDLK_s ? "S" : "D";
  }
  return stroke;
}

// Presses every stroke in order, then releases them all.
void press_together(Headless& gui, const std::vector<Stroke>& strokes) {
  for (const Stroke& stroke : strokes) {
    gui.push(key_event(SDL_KEYDOWN, stroke.scancode, stroke.keycode, stroke.mod));
    if (stroke.text != nullptr) {
      gui.push(text_event(stroke.text));
    }
  }
  for (const Stroke& stroke : strokes) {
    gui.push(key_event(SDL_KEYUP, stroke.scancode, stroke.keycode, stroke.mod));
  }
}

// The prompt, called every frame, with the answers of every frame and the
// rectangles of its buttons as last drawn.
struct Prompt {
  Placement placement;
  std::vector<std::optional<Answer>> answers;
  Rect cancel{};
  Rect save{};
  Rect discard{};

  void draw(Headless& gui) {
    answers.push_back(confirm_unsaved(*gui.context().get(), message, placement));
    find_buttons();
  }

  // The buttons are the window's last row, left to right from where its
  // content starts, one item spacing apart.
  void find_buttons() {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name(placement.id).c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bottom = window->DC.CursorMaxPos.y;
    const float top = bottom - ImGui::GetFrameHeight();
    float x = window->DC.CursorStartPos.x;
    for (auto [rect, label] : {std::pair{&cancel, "Cancel (Esc)"}, std::pair{&save, "Save (S)"},
                               std::pair{&discard, "Discard (D)"}}) {
      const float width = ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x;
      *rect = Rect{ImVec2(x, top), ImVec2(x + width, bottom)};
      x += width + style.ItemSpacing.x;
    }
  }

  // Runs frames until the queued input is taken; the answers of those frames.
  std::vector<std::optional<Answer>> settle(Headless& gui) {
    answers.clear();
    gui.settle([&] { draw(gui); });
    return answers;
  }

  // The answers given, skipping frames without one.
  static std::vector<Answer> given(const std::vector<std::optional<Answer>>& answers) {
    std::vector<Answer> result;
    for (const std::optional<Answer>& answer : answers) {
      if (answer) {
        result.push_back(*answer);
      }
    }
    return result;
  }
};

// A prompt drawn for two frames, so that its window has found its size.
Prompt shown_prompt(Headless& gui) {
  Prompt prompt;
  gui.frame([&] { prompt.draw(gui); });
  gui.frame([&] { prompt.draw(gui); });
  return prompt;
}

TEST(Confirm, ButtonsAnswer) {
  struct Case {
    Rect Prompt::*button;
    Answer answer;
  };
  const Case cases[] = {
      {&Prompt::cancel, Answer::Cancel},
      {&Prompt::save, Answer::Save},
      {&Prompt::discard, Answer::Discard},
  };
  for (const Case& c : cases) {
    Headless gui;
    Prompt prompt = shown_prompt(gui);
    gui.click((prompt.*c.button).center());
    const auto answers = prompt.settle(gui);
    EXPECT_EQ(Prompt::given(answers), std::vector<Answer>{c.answer});
    // The answer comes with the release, not the press.
    EXPECT_FALSE(answers.front().has_value());
  }
}

TEST(Confirm, ButtonRectanglesAreWhereTheLabelsAre) {
  Headless gui;
  const Prompt prompt = shown_prompt(gui);
  // The window fits its content: the buttons' row ends a margin from its
  // bottom right, unless the message is the wider line.
  const Rect window = *gui.window_rect(window_name(0).c_str());
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  EXPECT_FLOAT_EQ(prompt.cancel.min.x, window.min.x + padding.x);
  EXPECT_LE(prompt.discard.max.x, window.max.x - padding.x);
  EXPECT_FLOAT_EQ(prompt.discard.max.y, window.max.y - padding.y);
  EXPECT_NE(gui.drawn_text().find("Cancel (Esc) Save (S) Discard (D)"), std::string::npos)
      << gui.drawn_text();
}

TEST(Confirm, KeysAnswer) {
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    std::optional<Answer> answer;
  };
  const Case cases[] = {
      {"Escape", {escape}, Answer::Cancel},
      {"Ctrl+Escape", {with(escape, KMOD_LCTRL)}, Answer::Cancel},
      {"Shift+Alt+Escape", {with(escape, KMOD_LSHIFT | KMOD_LALT)}, Answer::Cancel},
      {"Super+Escape", {with(escape, KMOD_LGUI)}, Answer::Cancel},
      {"S", {s}, Answer::Save},
      {"D", {d}, Answer::Discard},
      {"Ctrl+S", {with(s, KMOD_LCTRL)}, std::nullopt},
      {"Alt+S", {with(s, KMOD_LALT)}, std::nullopt},
      {"Shift+S", {with(s, KMOD_LSHIFT)}, std::nullopt},
      {"Super+S", {with(s, KMOD_LGUI)}, std::nullopt},
      {"Ctrl+D", {with(d, KMOD_RCTRL)}, std::nullopt},
      {"Alt+D", {with(d, KMOD_RALT)}, std::nullopt},
      {"Shift+D", {with(d, KMOD_RSHIFT)}, std::nullopt},
      {"S and D", {s, d}, Answer::Discard},
      {"D and S", {d, s}, Answer::Discard},
      {"S and Escape", {s, escape}, Answer::Save},
      {"A", {{SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a"}}, std::nullopt},
      {"Enter", {{SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, nullptr}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Headless gui;
    Prompt prompt = shown_prompt(gui);
    press_together(gui, c.strokes);
    const auto answers = prompt.settle(gui);
    const std::vector<Answer> expected =
        c.answer ? std::vector<Answer>{*c.answer} : std::vector<Answer>{};
    EXPECT_EQ(Prompt::given(answers), expected) << c.name;
  }
}

TEST(Confirm, BothKeysArriveInOneFrame) {
  // Otherwise the "S and D" case above would only test two separate answers.
  Headless gui;
  Prompt prompt = shown_prompt(gui);
  press_together(gui, {s, d});
  std::vector<std::size_t> presses;
  gui.settle([&] {
    presses.push_back(toolkit::key_presses().size());
    prompt.draw(gui);
  });
  EXPECT_EQ(presses.front(), 2U);
}

TEST(Confirm, AClickReplacesAKeyAnswerOfTheSameFrame) {
  Headless gui;
  Prompt prompt = shown_prompt(gui);
  gui.move_pointer(prompt.cancel.center());
  gui.pointer_down();
  gui.pointer_up();
  // The release waits for the next frame and S, which types text, joins it.
  press_together(gui, {s});
  const auto answers = prompt.settle(gui);
  std::vector<std::size_t> frames_with_answers;
  for (std::size_t frame = 0; frame < answers.size(); ++frame) {
    if (answers[frame]) {
      frames_with_answers.push_back(frame);
    }
  }
  ASSERT_EQ(frames_with_answers.size(), 1U);
  EXPECT_EQ(answers[frames_with_answers.front()], Answer::Cancel);
}

TEST(Confirm, KeysStayForLaterHandlers) {
  Headless gui;
  Prompt prompt = shown_prompt(gui);
  press_together(gui, {s});
  bool later_saw_s = false;
  gui.settle([&] {
    prompt.draw(gui);
    later_saw_s = later_saw_s || toolkit::consume_key({}, toolkit::Key::S);
  });
  EXPECT_TRUE(later_saw_s);
  EXPECT_EQ(Prompt::given(prompt.answers), std::vector<Answer>{Answer::Save});
}

// Two prompts shown at once are two windows, each where its caller centres it and answered by
// its own buttons; keys answer only the one whose caller lets them.
TEST(Confirm, TwoPromptsAnswerEachForItself) {
  Headless gui(ImVec2(1000, 600));
  Prompt left;
  left.placement = Placement{.id = 7, .centre = ImVec2(250, 300), .keys = false};
  Prompt right;
  right.placement = Placement{.id = 8, .centre = ImVec2(750, 200), .keys = true};
  const auto draw = [&] {
    left.draw(gui);
    right.draw(gui);
  };
  const auto settle = [&] {
    left.answers.clear();
    right.answers.clear();
    gui.settle(draw);
  };
  gui.frame(draw);
  gui.frame(draw);
  const Rect left_window = *gui.window_rect(window_name(7).c_str());
  const Rect right_window = *gui.window_rect(window_name(8).c_str());
  EXPECT_NEAR(left_window.center().x, 250, 0.5);
  EXPECT_NEAR(left_window.center().y, 300, 0.5);
  EXPECT_NEAR(right_window.center().x, 750, 0.5);
  EXPECT_NEAR(right_window.center().y, 200, 0.5);

  for (const Stroke& stroke : {s, d, escape}) {
    press_together(gui, {stroke});
    settle();
    EXPECT_TRUE(Prompt::given(left.answers).empty()) << stroke.scancode;
    EXPECT_EQ(Prompt::given(right.answers).size(), 1U) << stroke.scancode;
  }

  gui.move_pointer(left.save.center());
  settle();
  gui.click(left.save.center());
  settle();
  EXPECT_EQ(Prompt::given(left.answers), std::vector<Answer>{Answer::Save});
  EXPECT_TRUE(Prompt::given(right.answers).empty());
  gui.move_pointer(right.discard.center());
  settle();
  gui.click(right.discard.center());
  settle();
  EXPECT_TRUE(Prompt::given(left.answers).empty());
  EXPECT_EQ(Prompt::given(right.answers), std::vector<Answer>{Answer::Discard});
}

TEST(Confirm, NoInputNoAnswerAndThePromptGoesWithItsCaller) {
  Headless gui;
  Prompt prompt;
  for (int frame = 0; frame < 4; ++frame) {
    gui.frame([&] { prompt.draw(gui); });
  }
  EXPECT_TRUE(Prompt::given(prompt.answers).empty());
  EXPECT_NE(gui.drawn_text().find(message), std::string::npos) << gui.drawn_text();
  EXPECT_NE(gui.drawn_text().find("Unsaved changes"), std::string::npos);
  gui.frame([] {});
  EXPECT_EQ(gui.drawn_text().find(message), std::string::npos);
}

TEST(Confirm, WindowIsCentredAndFixed) {
  Headless gui(ImVec2(1000, 600));
  Prompt prompt = shown_prompt(gui);
  const Rect before = *gui.window_rect(window_name(0).c_str());
  // ImGui places windows on whole pixels.
  EXPECT_NEAR(before.center().x, 500, 0.5);
  EXPECT_NEAR(before.center().y, 300, 0.5);

  ImGuiWindow* window = ImGui::FindWindowByName(window_name(0).c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->HasCloseButton);
  const ImGuiWindowFlags fixed =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize;
  EXPECT_EQ(window->Flags & fixed, fixed);

  // Drag the title bar, drag the bottom-right corner, double-click the title.
  const ImVec2 title(before.center().x, before.min.y + 5);
  gui.move_pointer(title);
  gui.pointer_down();
  gui.move_pointer(ImVec2(title.x + 120, title.y + 80));
  gui.pointer_up();
  gui.move_pointer(ImVec2(before.max.x - 2, before.max.y - 2));
  gui.pointer_down();
  gui.move_pointer(ImVec2(before.max.x + 100, before.max.y + 100));
  gui.pointer_up();
  gui.click(title);
  gui.click(title);
  prompt.settle(gui);
  gui.frame([&] { prompt.draw(gui); });
  const Rect after = *gui.window_rect(window_name(0).c_str());
  EXPECT_EQ(after.min.x, before.min.x);
  EXPECT_EQ(after.min.y, before.min.y);
  EXPECT_EQ(after.max.x, before.max.x);
  EXPECT_EQ(after.max.y, before.max.y);
  EXPECT_FALSE(window->Collapsed);
  EXPECT_TRUE(Prompt::given(prompt.answers).empty());
}

}  // namespace
}  // namespace dockwork::confirm
