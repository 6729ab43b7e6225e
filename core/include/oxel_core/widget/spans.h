// Syntax spans of an editor's text kept up to date edit by edit: only the stretch from the
// edit to where the scan falls back into step with the old one is scanned again.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "oxel_core/syntax.h"
#include "textbuf/edit.h"

namespace oxel_core::widget::spans {

// Turns `spans`, those of the text before `edit`, into `syntax.spans(text)` of `text`, the
// text after it.
// - The scan restarts at a line whose preceding line feed no span covers, and stops at the
//   first such line feed after the edit that no old span covered either: from there on the
//   old scan and the new one agree, so the old spans only move.
// - Markers containing a line feed (possible only when set by hand) make the whole text be
//   scanned again.
void update(const syntax::Syntax& syntax, std::string_view text, const textbuf::Extent& edit,
            std::vector<syntax::Span>& spans);

}  // namespace oxel_core::widget::spans
