// Drawing of the editor: the text field with its colours, the find bar's highlight and the
// extra carets.
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "oxel_core/widget.h"
#include "widget_frame.h"

namespace oxel_core::widget {

namespace text_field = toolkit::text_field;

namespace {

// Each channel halved and rounded.
ImU32 half(ImU32 colour) {
  ImU32 out = 0;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    const ImU32 channel = (colour >> shift) & 0xFFU;
    out |= ((channel + 1) / 2) << shift;
  }
  return out;
}

// The left edge of a position's cell, from the top to the bottom of its row: where a caret
// stands.
ImRect caret_rect(const text_field::LaidOut& laid_out, std::size_t position) {
  const ImRect cell = laid_out.screen_rect(position);
  return ImRect(cell.Min, ImVec2(cell.Min.x, cell.Max.y));
}

}  // namespace

ImU32 class_colour(syntax::Class cls) {
  // Indexed by the order of syntax::Class.
  static constexpr std::array<ImU32, 5> colours{
      IM_COL32(160, 160, 160, 255), IM_COL32(140, 200, 120, 255), IM_COL32(200, 140, 220, 255),
      IM_COL32(120, 190, 200, 255), IM_COL32(220, 200, 120, 255)};
  return colours[static_cast<std::size_t>(cls)];
}

std::vector<text_field::Section> layout_job(std::string_view text,
                                            const std::vector<syntax::Span>* spans,
                                            std::size_t begin, std::size_t end, ImU32 normal) {
  return layout_job(text.size(), spans, begin, end, normal);
}

std::vector<text_field::Section> layout_job(std::size_t size,
                                            const std::vector<syntax::Span>* spans,
                                            std::size_t begin, std::size_t end, ImU32 normal) {
  std::vector<text_field::Section> sections;
  end = std::min(end, size);
  if (begin >= end) {
    return sections;
  }
  if (spans == nullptr) {
    sections.push_back(text_field::Section{begin, end, normal});
    return sections;
  }
  auto span =
      std::upper_bound(spans->begin(), spans->end(), begin,
                       [](std::size_t value, const syntax::Span& s) { return value < s.end; });
  std::size_t p = begin;
  for (; span != spans->end() && span->start < end; ++span) {
    const std::size_t from = std::max(span->start, begin);
    const std::size_t to = std::min(span->end, end);
    if (from >= to) {
      continue;
    }
    if (from > p) {
      sections.push_back(text_field::Section{p, from, normal});
    }
    sections.push_back(text_field::Section{from, to, class_colour(span->cls)});
    p = to;
  }
  if (p < end) {
    sections.push_back(text_field::Section{p, end, normal});
  }
  return sections;
}

void TextEditor::draw_text(Frame& frame, text_field::Glyphs& glyphs, textbuf::Text& text) {
  // The text before the field's edit, kept for free, tells what the edit removed.
  field_start_ = text;
  field_edit_followed_ = false;
  field_removed_.reset();
  text_field::Options options;
  options.version = generation_;
  options.rows = rows;
  options.wrap = wrap;
  options.tab_size = static_cast<int>(std::max(tab_width, 1U));
  options.layouter = [this](const text_field::LayoutRequest& request) { return layout(request); };
  options.primary = primary;
  frame.response = text_field::show(frame.field, text, glyphs, options);
  if (frame.response.edit && !field_edit_followed_) {
    follow_field_edit(text, *frame.response.edit);
  }
  if (frame.response.text_area.GetWidth() <= 0) {
    return;
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(frame.response.text_area.Min, frame.response.text_area.Max, true);
  if (frame.highlight) {
    draw_highlight(frame);
  }
  draw_carets(frame);
  list->PopClipRect();
}

// The current match while the keyboard focus is in the find bar, where the field shows no
// selection.
void TextEditor::draw_highlight(const Frame& frame) const {
  const auto [first, second] = *frame.highlight;
  const ImRect a = caret_rect(frame.response.laid_out, std::min(first, second));
  const ImRect b = caret_rect(frame.response.laid_out, std::max(first, second));
  const ImVec2 min(std::min(a.Min.x, b.Min.x), std::min(a.Min.y, b.Min.y));
  const ImVec2 max(std::max(a.Max.x, b.Max.x), std::max(a.Max.y, b.Max.y));
  const ImU32 selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, half(selection), 2.0F);
  list->AddRect(min, max, selection | IM_COL32_A_MASK, 2.0F, 0, 1.0F);
  if (frame.range) {
    text_field::scroll_to(frame.field, std::min(first, second), true);
  }
}

// Extra carets in view as lines like the field's own caret, without blinking, focused or not.
void TextEditor::draw_carets(const Frame& frame) const {
  if (carets.empty()) {
    return;
  }
  const text_field::LaidOut& laid_out = frame.response.laid_out;
  const ImRect& area = frame.response.text_area;
  // Far to the left and right of the view: the start of its first row, the end of its last.
  constexpr float far = 1e7F;
  const std::size_t first = laid_out.position_at(ImVec2(area.Min.x - far, area.Min.y));
  const std::size_t last = laid_out.position_at(ImVec2(area.Max.x + far, area.Max.y));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  // Carets past the end of the text stand at its end.
  const bool to_end = last >= model_.text().chars();
  for (auto at = std::lower_bound(carets.begin(), carets.end(), first);
       at != carets.end() && (*at <= last || to_end); ++at) {
    const ImRect cell = laid_out.screen_rect(*at);
    const float x = std::floor(cell.Min.x) + 0.5F;
    list->AddLine(ImVec2(x, cell.Min.y), ImVec2(x, cell.Max.y), colour, 1.0F);
  }
}

}  // namespace oxel_core::widget
