// A headless window holding one editor widget, for the benchmarks that time its frames: the
// syntax definition the sample text's code lines are written in, and the window's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "oxel_core/syntax.h"
#include "oxel_core/widget.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "textbuf/text.h"

namespace woxel_bench {

using oxel_core::widget::TextEditor;

// The kind of lines the sample text's code lines are.
inline oxel_core::syntax::Syntax code_syntax() {
  oxel_core::syntax::Syntax syntax;
  syntax.keywords = {"let", "if", "return", "fn", "for", "in"};
  syntax.types = {"int", "String", "Vec", "Map", "double", "bool", "Span", "Buffer"};
  syntax.line_comment = "//";
  syntax.block_comment = oxel_core::syntax::Block{"/*", "*/", false};
  syntax.quote = U'"';
  syntax.escape = U'\\';
  return syntax;
}

// One editor with a syntax definition filling a window of about 120 columns by 60 rows, its
// owner counting revisions, shown until its first frames are done.
class EditorWindow {
 public:
  explicit EditorWindow(std::string_view text) : text_(text) {
    editor_.set_syntax(code_syntax());
    editor_.refresh_words();
    frame();
    frame();
    chars_ = text_.chars();
  }

  void frame(const std::function<void()>& before = {}) {
    headless_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 1000));
      ImGui::Begin("Editor");
      if (before) {
        before();
      }
      if (editor_.show(glyphs_, text_, revision_).changed) {
        ++revision_;
      }
      ImGui::End();
    });
  }
  void settle() {
    do {
      frame();
    } while (!headless_.idle());
  }
  // Puts the caret at character `caret` with `extra` more carets every 100 characters after it.
  void place(std::size_t caret, std::size_t extra = 0) {
    editor_.pending_selection = std::pair{caret, caret};
    settle();
    for (std::size_t i = 1; i <= extra; ++i) {
      editor_.carets.push_back(caret + 100 * i);
    }
    settle();
  }
  // Opens the find bar on `word`, then gives the keyboard back to the text.
  bool open_find(const std::string& word) {
    editor_.set_search_terms(word, "");
    editor_.open_find(false);
    settle();
    frame([this] { editor_.request_focus(); });
    settle();
    return editor_.search.open && editor_.search.counted.has_value() && editor_.has_focus();
  }
  void select(std::size_t caret) {
    editor_.pending_selection = std::pair{caret, caret};
    frame();
    frame();
  }
  test_support::Headless& input() { return headless_; }
  TextEditor& editor() { return editor_; }
  const textbuf::Text& text() const { return text_; }
  std::size_t chars() const { return chars_; }
  std::uint64_t revision() const { return revision_; }

 private:
  test_support::Headless headless_{ImVec2(1000, 1000)};
  test_support::FixedGlyphs glyphs_{test_support::Wide::EastAsian, test_support::Ink::Cell};
  TextEditor editor_{1};
  textbuf::Text text_;
  std::uint64_t revision_ = 1;
  std::size_t chars_ = 0;
};

}  // namespace woxel_bench
