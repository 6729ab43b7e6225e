// One frame of the editor widget, shared by the files that carry out its steps.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "oxel_core/widget.h"
#include "oxel_core/widget/keys.h"

namespace oxel_core::widget {

using Range = std::pair<std::size_t, std::size_t>;

struct TextEditor::Frame {
  ImGuiID field = 0;
  // The field had keyboard focus as the frame began.
  bool focused = false;
  // The frame's input holds typed text.
  bool typed = false;
  keys::Outcome commands;
  SearchOutcome found;
  // The (caret, anchor) applied this frame.
  std::optional<Range> range;
  std::optional<Range> highlight;
  std::size_t caret_before = 0;
  bool spreading = false;
  toolkit::text_field::Result response;
};

// Every change between the text a frame began with and the one it ended with, as one edit on
// character boundaries; nothing when they are equal.
std::optional<textbuf::ByteEdit> frame_edit(const textbuf::Text& start, const textbuf::Text& end);

}  // namespace oxel_core::widget
