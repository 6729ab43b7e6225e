// The completion popup of the editor: its keys, taken among the editor's key commands, and its
// list drawn just below the caret. Its state, refresh and accept are the text core's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "oxel_core/completion.h"
#include "toolkit/text_field.h"

namespace oxel_core::widget::suggest {

using Suggest = completion::Suggest;

// Shown with at least one item; a popup closed earlier in the frame is hidden, so it is not.
bool active(const Suggest& suggest);

// Up and Down through the items, only while `active`; they never wrap around:
// - Up with no modifier on the first item, or Down with no modifier on the last, takes the
//   key and closes the popup, marked dismissed (the caret does not move);
// - otherwise Up and Down (Shift or Alt held as well) take the key and move the selection,
//   which stays inside the list.
void navigate(Suggest& suggest);

// Esc, whether or not the popup is shown: takes the key and closes the popup, marked
// dismissed. Without an Esc, typed text (`typed`) clears the dismissed mark.
void escape(Suggest& suggest, bool typed);

// The name of the popup's window for the editor `id`: each view has its own.
std::string window_name(std::uint64_t id);

// Draws the popup of a shown suggest state with items: a list in the popup style whose top
// left corner is the bottom left corner of the caret's cell in `laid_out`, on the foreground
// layer. Every item is listed, the selected one on the selection colour. It takes no input:
// items are chosen with the keys only.
void draw(const Suggest& suggest, const toolkit::text_field::LaidOut& laid_out, std::size_t caret,
          std::uint64_t id);

}  // namespace oxel_core::widget::suggest
