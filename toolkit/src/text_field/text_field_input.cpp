// Keyboard, pointer and wheel input of the code text field.
#include <algorithm>
#include <array>
#include <cmath>

#include "text_field_internal.h"
#include "toolkit/clipboard.h"
#include "toolkit/input.h"

namespace toolkit::text_field::detail {

namespace {

// clang-format off
enum class Action {
  Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown, Home, End, TextStart, TextEnd,
  // `run` sends every action it does not name to `move`, so an action that is not a caret motion
  // needs its own case there.
  Back, Forward, WordBack, WordForward, SelectAll, Copy, Cut, Paste, NewLine, Tab,
};

struct Binding {
  Key key;
  bool ctrl;
  Action action;
};

// Shift and Alt held in addition do not stop a binding; Shift extends the selection.
constexpr std::array bindings{
    Binding{Key::Left, false, Action::Left},         Binding{Key::Left, true, Action::WordLeft},
    Binding{Key::Right, false, Action::Right},       Binding{Key::Right, true, Action::WordRight},
    Binding{Key::Up, false, Action::Up},             Binding{Key::Down, false, Action::Down},
    Binding{Key::PageUp, false, Action::PageUp},     Binding{Key::PageDown, false, Action::PageDown},
    Binding{Key::Home, false, Action::Home},         Binding{Key::Home, true, Action::TextStart},
    Binding{Key::End, false, Action::End},           Binding{Key::End, true, Action::TextEnd},
    Binding{Key::Backspace, false, Action::Back},    Binding{Key::Backspace, true, Action::WordBack},
    Binding{Key::Delete, false, Action::Forward},    Binding{Key::Delete, true, Action::WordForward},
    Binding{Key::A, true, Action::SelectAll},        Binding{Key::C, true, Action::Copy},
    Binding{Key::X, true, Action::Cut},              Binding{Key::V, true, Action::Paste},
    Binding{Key::Enter, false, Action::NewLine},     Binding{Key::Tab, false, Action::Tab},
};
// clang-format on

// A single-line field leaves Enter and Tab to other handlers, such as a find bar's commands.
bool applies(const Binding& binding, const Options& options) {
  return !options.single_line ||
         (binding.action != Action::NewLine && binding.action != Action::Tab);
}

bool is_vertical(Action action) {
  return action == Action::Up || action == Action::Down || action == Action::PageUp ||
         action == Action::PageDown;
}

// The caret moved or the text changed by the user's hand: the caret shows at once and stays
// in view.
void touch(State& state) {
  // The caret blinks only once `blink` is above 0, so starting at -0.3 holds it steady for the
  // first 0.3 seconds after each key.
  state.blink = -0.3F;
  state.follow_caret = true;
}

// Up and Down count rows of the wrap index, not lines, so a wrapped line is crossed one row at a
// time. Besides returning the target, this stores the goal column and, for a page, scrolls the
// view.
std::size_t vertical_target(Frame& frame, Action action, std::size_t caret) {
  State& state = frame.state;
  const Place place = place_of(state, frame.text, caret);
  // The first vertical step takes the caret's own column and later ones reuse it: going down from
  // column 40 through a row of 10 columns reaches column 40 again on the next long row.
  const double goal = state.goal_column.value_or(place.column);
  state.goal_column = goal;
  const bool page = action == Action::PageUp || action == Action::PageDown;
  const std::uint64_t step = page ? static_cast<std::uint64_t>(state.geometry.visible_rows) : 1;
  if (action == Action::Up || action == Action::PageUp) {
    if (page) {
      // The view moves by the same step as the caret, which keeps its height on screen. The rows
      // are unsigned, hence the comparison before subtracting: row 5 less a step of 20 gives 0.
      state.first_row = state.first_row > step ? state.first_row - step : 0;
    }
    // Only a caret already on the first row jumps to the start of the text. A page up from row 5
    // with a step of 20 lands on row 0 at the goal column.
    return place.row == 0
               ? 0
               : position_in_row(state, frame.text, place.row > step ? place.row - step : 0, goal);
  }
  if (page) {
    state.first_row += step;
  }
  const std::uint64_t rows = state.wraps.rows();
  // The mirror of moving up: on the last row the caret goes to the end of the text. With 100 rows,
  // a step of 20 from row 95 stops at row 99.
  return place.row + 1 >= rows
             ? state.lines.chars()
             : position_in_row(state, frame.text, std::min(place.row + step, rows - 1), goal);
}

std::size_t motion_target(Frame& frame, Action action, std::size_t caret) {
  const LineIndex& lines = frame.state.lines;
  switch (action) {
    case Action::Left:
      return step_left(frame, caret);
    case Action::Right:
      return step_right(frame, caret);
    case Action::WordLeft:
      return word_left(frame, caret);
    case Action::WordRight:
      return word_right(frame, caret);
    case Action::Home:
      return lines.start_char(lines.line_of_char(caret));
    case Action::End:
      return lines.content_end_char(lines.line_of_char(caret));
    case Action::TextStart:
      return 0;
    case Action::TextEnd:
      return lines.chars();
    default:
      return vertical_target(frame, action, caret);
  }
}

void move(Frame& frame, Action action, bool extend) {
  Selection& selection = frame.state.selection;
  const bool sideways = action == Action::Left || action == Action::Right;
  std::size_t caret = 0;
  if (!extend && sideways && !selection.empty()) {
    // Without Shift, a sideways key collapses the selection to its edge and takes no step: with 3
    // to 8 selected, Left gives 3 and Right gives 8.
    caret = action == Action::Left ? selection.min() : selection.max();
  } else {
    caret = motion_target(frame, action, selection.caret);
  }
  // Any other motion ends the run of vertical ones, so the next Up or Down measures its column
  // afresh.
  if (!is_vertical(action)) {
    frame.state.goal_column.reset();
  }
  selection.caret = caret;
  if (!extend) {
    selection.anchor = caret;
  }
  touch(frame.state);
}

void erase(Frame& frame, Action action) {
  Selection& selection = frame.state.selection;
  if (!selection.empty()) {
    insert(frame, {});
  } else {
    const std::size_t caret = selection.caret;
    std::size_t from = caret;
    std::size_t to = caret;
    if (action == Action::Back) {
      from = step_left(frame, caret);
    } else if (action == Action::WordBack) {
      from = word_left(frame, caret);
    } else if (action == Action::Forward) {
      to = step_right(frame, caret);
    } else {
      to = word_right(frame, caret);
    }
    // `replace` is given a range, not the selection, so the caret is set here. Back at 10 over a
    // one-unit character removes 9 to 10 and leaves the caret at 9; Forward removes 10 to 11 and
    // leaves it at 10.
    replace(frame, from, to - from, {});
    selection.caret = selection.anchor = from;
  }
  frame.state.goal_column.reset();
  touch(frame.state);
}

// Typing nothing deletes the selection; text a single-line field cannot take types nothing.
void type(Frame& frame, std::string_view text) {
  // Returning before `insert` keeps the selection when, say, a paste into a single-line field
  // begins with a line break.
  if (!text.empty() && insertable(frame.options, text).empty()) {
    return;
  }
  insert(frame, text);
  frame.state.goal_column.reset();
  touch(frame.state);
}

void clipboard(Frame& frame, Action action) {
  if (action == Action::Paste) {
    const std::string pasted = clipboard::paste();
    // An empty paste must stop here, because `type` would take it as a request to delete the
    // selection.
    if (!pasted.empty()) {
      type(frame, pasted);
    }
    return;
  }
  // Copy and Cut with nothing selected leave the clipboard as it was.
  if (frame.state.selection.empty()) {
    return;
  }
  clipboard::copy(selected_text(frame));
  if (action == Action::Cut) {
    type(frame, {});
  }
}

// The line break Enter types: a carriage return and line feed where the line it splits ends
// in them (or, on the last line, the line before it does), else a line feed.
std::string_view line_break(const Frame& frame) {
  const LineIndex& lines = frame.state.lines;
  std::size_t line = lines.line_of_char(frame.state.selection.max());
  if (line + 1 == lines.lines() && line > 0) {
    --line;
  }
  const bool crlf =
      line + 1 < lines.lines() && lines.content_end_byte(line) + 1 == lines.end_byte(line);
  return crlf ? "\r\n" : "\n";
}

void run(Frame& frame, Action action, bool shift) {
  switch (action) {
    case Action::Back:
    case Action::Forward:
    case Action::WordBack:
    case Action::WordForward:
      erase(frame, action);
      break;
    case Action::SelectAll:
      // `follow_caret` is left alone, so selecting everything does not itself ask the view to
      // scroll to the caret.
      frame.state.selection = Selection{frame.state.lines.chars(), 0};
      frame.state.blink = -0.3F;
      break;
    case Action::Copy:
    case Action::Cut:
    case Action::Paste:
      clipboard(frame, action);
      break;
    case Action::NewLine:
      type(frame, line_break(frame));
      break;
    case Action::Tab:
      type(frame, "\t");
      break;
    default:
      move(frame, action, shift);
      break;
  }
}

}  // namespace

void handle_keys(Frame& frame) {
  // Identifiers of the presses that ran a binding. Text produced by such a press is dropped below,
  // so one key does not act twice; this relies on a press coming before its text in the events.
  std::vector<std::size_t> taken;
  for (const FrameEvent& event : frame_events()) {
    if (const auto* press = std::get_if<KeyPress>(&event.event)) {
      const auto binding = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) {
        return matches(*press, Mods{.ctrl = b.ctrl}, b.key) && applies(b, frame.options);
      });
      // The binding is looked up first, so a press without one is left unconsumed for other
      // handlers.
      if (binding != bindings.end() && consume_event(event.id)) {
        taken.push_back(event.id);
        run(frame, binding->action, press->mods.shift);
      }
    } else if (const auto* typed = std::get_if<TextInput>(&event.event)) {
      const bool dropped =
          typed->press && std::find(taken.begin(), taken.end(), *typed->press) != taken.end();
      if (!dropped && consume_event(event.id)) {
        frame.state.composition.clear();
        type(frame, typed->text);
      }
    } else if (const auto* editing = std::get_if<TextEditing>(&event.event)) {
      // Text still being composed is only stored here; it enters the field's text when a
      // `TextInput` arrives, which clears it.
      frame.state.composition = editing->text;
    }
  }
}

}  // namespace toolkit::text_field::detail
