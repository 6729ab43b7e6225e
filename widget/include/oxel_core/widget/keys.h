// The editor's own key commands: a fixed table of bindings tested in order before the text
// field sees the frame's input, each taking the key presses it uses.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oxel_core/widget/search.h"
#include "oxel_core/widget/suggest.h"
#include "textbuf/text.h"

namespace oxel_core::widget::keys {

// What the commands read, as it was when the frame began.
struct Frame {
  std::size_t caret = 0;
  std::size_t anchor = 0;
  // The text field had keyboard focus.
  bool focused = false;
  // The frame's input holds typed text.
  bool typed = false;
  unsigned tab_width = 4;
};

// What the commands change besides the text.
struct Targets {
  std::vector<std::size_t>& carets;
  Search& search;
  suggest::Suggest& suggest;
};

struct Outcome {
  // The (caret, anchor) the last command that asked for one wants.
  std::optional<std::pair<std::size_t, std::size_t>> range;
  // A command changed the text.
  bool changed = false;
};

// Hands over a command's edits, in bytes of the text before them; they must end up made in the
// text passed to `run`, and the editor follows them in its caches.
using Apply = Search::Apply;

// Runs the command table on this frame's input. Bindings match as `toolkit::matches` does:
// Ctrl exactly when named, Shift and Alt required when named and otherwise ignored; each press
// goes to the first binding that matches it.
//  1 Ctrl+F, 2 Ctrl+H (bar open, or focused): open the find bar, find-only or replace mode,
//    with a non-empty selection as the search text.
//  3 Ctrl+Shift+G, 4 Ctrl+G (focused): repeat the last search backwards, forwards.
//  5 Esc (extra carets, popup not shown with items): collapse to one caret.
//  6 Ctrl+Shift+Down, 7 Ctrl+Shift+Up (focused, no Esc taken by 5): add a caret below, above.
//  8 Ctrl+Alt+Up/Down, 9 Alt+Shift+Up/Down, 10 Alt+Up/Down (focused): move the markdown section,
//    paragraph, line; Up first, both from the frame's starting caret range.
// 11 Alt+Left/Right (focused): swap the word with the previous, next one.
// 12 Up, Down (focused, popup shown with items): move through the suggestions.
// 13 Esc (focused): close the popup; without an Esc, typed text clears its dismissed mark.
// 14 Ctrl+Tab, 15 Tab, 16 Enter (focused): dedent; accept the suggestion when the popup is
//    active, else indent; accept, else a new line with indentation. They act at the caret
//    only, and collapse the selection onto the caret they return.
// A command that finds nothing to do changes nothing but still takes its key. None of them is
// repeated at the extra carets.
Outcome run(const textbuf::Text& text, const Frame& frame, const Targets& targets,
            const Apply& apply);

}  // namespace oxel_core::widget::keys
