#include "oxel_core/widget/keys.h"

#include <algorithm>

#include "oxel_core/carets.h"
#include "oxel_core/edits.h"
#include "oxel_core/lineops.h"
#include "oxel_core/wordops.h"
#include "toolkit/input.h"

namespace oxel_core::widget::keys {

namespace {

using lineops::SegmentKind;
using toolkit::Key;
using toolkit::Mods;

// Shift and Alt are ignored when a binding does not name them, so bindings that name them must be
// tested before the looser ones on the same key.
constexpr Mods ctrl{.ctrl = true};
constexpr Mods ctrl_shift{.ctrl = true, .shift = true};
constexpr Mods ctrl_alt{.ctrl = true, .alt = true};
constexpr Mods alt{.alt = true};
constexpr Mods alt_shift{.shift = true, .alt = true};
constexpr Mods none{};

// One run of the table: the text as the commands left it and what they asked for.
struct Run {
  const textbuf::Text& text;
  const Frame& frame;
  const Targets& targets;
  const Apply& apply;
  Outcome outcome;
  // A command whose edits change nothing changed nothing.
  void edit(std::span<const textbuf::ByteEdit> edits) {
    const bool any = std::any_of(edits.begin(), edits.end(), [](const textbuf::ByteEdit& e) {
      return e.removed > 0 || !e.inserted.empty();
    });
    if (!any) {
      return;
    }
    apply(edits);
    outcome.changed = true;
  }
  void select(std::size_t caret, std::size_t anchor) { outcome.range = std::pair{caret, anchor}; }
};

std::string selected_text(const textbuf::Text& text, std::size_t caret, std::size_t anchor) {
  return text.to_string(
      {text.byte_of_char(std::min(caret, anchor)), text.byte_of_char(std::max(caret, anchor))});
}

void open_find(Run& run, bool replace_mode) {
  Search& search = run.targets.search;
  // An empty selection keeps the earlier search text. `last_search` is not touched here, so a
  // Ctrl+G in the same frame still looks for the previous one.
  if (run.frame.caret != run.frame.anchor) {
    search.find = selected_text(run.text, run.frame.caret, run.frame.anchor);
  }
  search.open = true;
  search.replace_mode = replace_mode;
  search.focus_request = true;
}

// Rows 1 to 4.
void find_commands(Run& run) {
  if (run.targets.search.open || run.frame.focused) {
    if (toolkit::consume_key(ctrl, Key::F)) {
      open_find(run, false);
    }
    if (toolkit::consume_key(ctrl, Key::H)) {
      open_find(run, true);
    }
  }
  if (!run.frame.focused) {
    return;
  }
  // Backward goes first because plain Ctrl+G also matches while Shift is held and would take
  // Ctrl+Shift+G.
  for (const bool forward : {false, true}) {
    if (toolkit::consume_key(forward ? ctrl : ctrl_shift, Key::G)) {
      const auto match =
          run.targets.search.jump_to_match(run.text, run.frame.caret, run.frame.anchor, forward);
      if (match) {
        run.select(match->first, match->second);
      }
    }
  }
}

// Rows 5 to 7: adding carets waits for a frame without the Esc that removed them.
void caret_commands(Run& run) {
  std::vector<std::size_t>& carets = run.targets.carets;
  const suggest::Suggest& popup = run.targets.suggest;
  // With suggestions listed, Esc is left for `suggest::escape`, so a first Esc closes the popup
  // and a later one clears the extra carets.
  const bool popup_listing = popup.shown && !popup.items.empty();
  if (!carets.empty() && !popup_listing && toolkit::consume_key(none, Key::Escape)) {
    carets.clear();
    return;
  }
  if (!run.frame.focused) {
    return;
  }
  if (toolkit::consume_key(ctrl_shift, Key::Down)) {
    carets::add_below(run.text, run.frame.caret, carets);
  }
  if (toolkit::consume_key(ctrl_shift, Key::Up)) {
    carets::add_above(run.text, run.frame.caret, carets);
  }
}

void move(Run& run, SegmentKind kind, bool down) {
  const std::size_t caret = run.frame.caret;
  const std::size_t anchor = run.frame.anchor;
  if (caret == anchor) {
    if (const auto moved = lineops::move_segment(run.text, caret, kind, down)) {
      run.edit(moved->edits);
      run.select(moved->caret, moved->caret);
    }
    return;
  }
  if (const auto moved = lineops::move_segments(run.text, anchor, caret, kind, down)) {
    run.edit(moved->edits);
    if (caret >= anchor) {
      run.select(moved->end, moved->start);
    } else {
      run.select(moved->start, moved->end);
    }
  }
}

// Rows 8 to 11.
void move_commands(Run& run) {
  struct Row {
    Mods mods;
    SegmentKind kind;
  };
  constexpr Row rows[] = {{ctrl_alt, SegmentKind::Section},
                          {alt_shift, SegmentKind::Paragraph},
                          {alt, SegmentKind::Line}};
  for (const Row& row : rows) {
    for (const bool down : {false, true}) {
      if (toolkit::consume_key(row.mods, down ? Key::Down : Key::Up)) {
        move(run, row.kind, down);
      }
    }
  }
  for (const bool right : {false, true}) {
    if (toolkit::consume_key(alt, right ? Key::Right : Key::Left)) {
      if (const auto swapped = wordops::swap(run.text, run.frame.caret, run.frame.anchor, right)) {
        run.edit(swapped->edits);
        run.select(swapped->caret, swapped->anchor);
      }
    }
  }
}

// Accepts the selected suggestion in place of an indent or a new line.
void accept(Run& run) {
  if (const auto accepted = run.targets.suggest.accept(run.text, run.frame.caret)) {
    run.edit(accepted->edits);
    run.select(accepted->caret, accepted->caret);
  }
}

void line_edit(Run& run, const edits::EditList& edited) {
  run.edit(edited.edits);
  run.select(edited.caret, edited.caret);
}

// Rows 12 to 16.
void popup_and_line_commands(Run& run) {
  suggest::Suggest& popup = run.targets.suggest;
  // Navigation and Esc come before Tab and Enter: Down with Enter in one frame accepts the newly
  // selected item, and Esc with Enter gives a new line, as the popup is closed by then.
  suggest::navigate(popup);
  suggest::escape(popup, run.frame.typed);
  const std::size_t caret = run.frame.caret;
  if (toolkit::consume_key(ctrl, Key::Tab)) {
    line_edit(run, edits::dedent_line(run.text, caret, run.frame.tab_width));
  }
  if (toolkit::consume_key(none, Key::Tab)) {
    if (suggest::active(popup)) {
      accept(run);
    } else {
      line_edit(run, edits::indent_line(run.text, caret, run.frame.tab_width));
    }
  }
  if (toolkit::consume_key(none, Key::Enter)) {
    if (suggest::active(popup)) {
      accept(run);
    } else {
      line_edit(run, edits::newline_indent(run.text, caret));
    }
  }
}

}  // namespace

Outcome run(const textbuf::Text& text, const Frame& frame, const Targets& targets,
            const Apply& apply) {
  Run run{text, frame, targets, apply, {}};
  find_commands(run);
  caret_commands(run);
  if (!frame.focused) {
    return run.outcome;
  }
  move_commands(run);
  popup_and_line_commands(run);
  return run.outcome;
}

}  // namespace oxel_core::widget::keys
