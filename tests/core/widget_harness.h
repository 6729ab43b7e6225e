// One TextEditor in a window of a headless ImGui context, with a fixed grid of glyphs, for the
// editor widget's tests: texts with the caret written inline, keys, typing and clicks.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "oxel_core/widget.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "test_support/marked_text.h"
#include "textbuf/text.h"
#include "toolkit/text_field.h"

namespace widget_test {

using oxel_core::widget::TextEditor;
using test_support::Button;
using test_support::Headless;
using test_support::Modifiers;
namespace text_field = toolkit::text_field;

using test_support::FixedGlyphs;
using test_support::glyph_texture;
inline const ImVec2 cell_size = test_support::glyph_cell;

// The editor's tests see two cells for every character from U+3000 on, and each glyph carries
// its character in its texture coordinates.
inline FixedGlyphs editor_glyphs() {
  return FixedGlyphs(test_support::Wide::FromEastAsian, test_support::Ink::Code);
}

// Text with the caret written as "|" and, when something is selected, the anchor as "^".
using Marked = test_support::MarkedText;

inline bool starts_char(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; }

inline Marked parse(std::string_view marked) { return test_support::parse_marked(marked); }

inline std::string mark(std::string_view text, std::size_t caret, std::size_t anchor) {
  std::string result;
  std::size_t chars = 0;
  const auto markers = [&] {
    if (chars == anchor && anchor != caret) {
      result += '^';
    }
    if (chars == caret) {
      result += '|';
    }
  };
  for (const char byte : text) {
    if (starts_char(byte)) {
      markers();
      ++chars;
    }
    result += byte;
  }
  markers();
  return result;
}

// The editor in a window at the top left of the display, shown once per frame with its
// owner's revision counted as a document would.
struct Host {
  Headless gui;
  TextEditor editor{7};
  std::string text;
  // The rope the editor edits; `text` reads the same after every frame, and a test that changes
  // `text` has the next frame show the new text.
  textbuf::Text rope;
  std::uint64_t revision = 1;
  FixedGlyphs glyphs = editor_glyphs();
  oxel_core::widget::Shown shown;
  ImVec2 window{640, 320};
  int changed_frames = 0;
  // Runs in the window before the editor, as the application's own shortcuts would.
  std::function<void()> before;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::Begin(
        "Editor", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (before) {
      before();
    }
    if (rope.size() != text.size() || rope.to_string() != text) {
      rope = textbuf::Text(text);
    }
    shown = editor.show(glyphs, rope, revision);
    text = rope.to_string();
    if (shown.changed) {
      ++revision;
      ++changed_frames;
    }
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  void frame() { gui.frame(drawer()); }
  void settle() { gui.settle(drawer()); }

  // Shows `marked` with the field focused and the caret range of the marks.
  void start(std::string_view marked) {
    const Marked parsed = parse(marked);
    text = parsed.text;
    editor.refresh_words();
    editor.pending_selection = std::pair{parsed.caret, parsed.anchor};
    frame();
    frame();
    frame();
    ASSERT_TRUE(editor.has_focus());
    ASSERT_EQ(shown.response.selection, (text_field::Selection{parsed.caret, parsed.anchor}));
  }

  void key(SDL_Scancode scancode, Modifiers modifiers = {}) {
    gui.key(scancode, modifiers);
    settle();
  }
  void type(std::string_view typed) {
    gui.type(typed);
    settle();
  }
  void click(std::size_t position, Modifiers modifiers = {}) {
    const ImRect cell = shown.response.laid_out.screen_rect(position);
    gui.click(ImVec2(cell.Min.x + 2, cell.Min.y + cell_size.y / 2), Button::Left, modifiers);
    settle();
  }

  std::string marked() const { return mark(text, editor.caret, editor.anchor); }
};

}  // namespace widget_test
