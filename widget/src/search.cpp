#include "oxel_core/widget/search.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <string>

#include "base/utf8.h"
#include "oxel_core/search.h"
#include "toolkit/input.h"

namespace oxel_core::widget {
namespace {

namespace text_field = toolkit::text_field;
using Range = std::pair<std::size_t, std::size_t>;

constexpr float field_width = 240;
constexpr const char* find_field = "##find";
constexpr const char* replacement_field = "##replacement";

// The bar's keys of this frame.
struct Keys {
  bool escape = false;
  bool previous = false;
  bool next = false;
  bool enter = false;
  bool ctrl_enter = false;
};

// This frame's commands, from keys and buttons together.
struct Commands {
  bool next = false;
  bool previous = false;
  bool replace = false;
  bool replace_all = false;
  bool caret_on_each = false;
  bool find_and_stay = false;
  bool close = false;
};

// The selection as the commands of one frame leave it, each working from the last.
struct Cursor {
  std::size_t caret = 0;
  std::size_t anchor = 0;
};

Keys take_keys() {
  using toolkit::Key;
  using toolkit::Mods;
  Keys keys;
  keys.escape = toolkit::consume_key(Mods{}, Key::Escape);
  if (keys.escape) {
    return keys;
  }
  keys.previous = toolkit::consume_key(Mods{.shift = true}, Key::Tab);
  keys.next = toolkit::consume_key(Mods{}, Key::Tab);
  keys.enter = toolkit::consume_key(Mods{}, Key::Enter);
  keys.ctrl_enter = toolkit::consume_key(Mods{.ctrl = true}, Key::Enter);
  return keys;
}

Range match_at(std::size_t start, std::string_view pattern) {
  return {start, start + base::utf8::count_chars(pattern)};
}

// The first match starting after `position` (or at it, when `inclusive`), else the first one.
std::optional<Range> match_after(const textbuf::Text& text, const std::string& find,
                                 const search::Pattern& pattern, std::size_t position,
                                 bool inclusive) {
  const std::optional<search::Match> match =
      inclusive && position == 0
          ? search::next_match(text, 0, pattern)
          : search::jump_to_match(text, position - (inclusive ? 1 : 0),
                                  position - (inclusive ? 1 : 0), true, pattern);
  if (!match) {
    return std::nullopt;
  }
  return match_at(match->position, find);
}

// The last match starting before `position`, else the last one.
std::optional<Range> match_before(const textbuf::Text& text, const std::string& find,
                                  const search::Pattern& pattern, std::size_t position) {
  const auto match = search::jump_to_match(text, position, position, false, pattern);
  if (!match) {
    return std::nullopt;
  }
  return match_at(match->position, find);
}

// A later command's selection wins over the carets of an earlier one, and the other way round.
void select(SearchOutcome& outcome, Cursor& cursor, Range range) {
  outcome.selection = range;
  outcome.carets.clear();
  cursor = {range.first, range.second};
}

void put_carets(SearchOutcome& outcome, Cursor& cursor, std::vector<std::size_t> carets) {
  outcome.selection.reset();
  cursor = {carets.front(), carets.front()};
  outcome.carets = std::move(carets);
}

// What the commands of one frame work on: the text as the earlier ones left it.
struct Work {
  Search& bar;
  const textbuf::Text& text;
  const Search::Apply& apply;
  Cursor cursor;
  SearchOutcome outcome;
};

void jump(Work& work, bool forward) {
  if (const auto range =
          work.bar.jump_to_match(work.text, work.cursor.caret, work.cursor.anchor, forward)) {
    select(work.outcome, work.cursor, *range);
  }
}

// Whether a match of `pattern` starts at character `start`.
bool match_starts_at(const textbuf::Text& text, std::size_t start, const search::Pattern& pattern) {
  const std::size_t byte = text.byte_of_char(start);
  const auto match = search::next_match(text, byte, pattern);
  return match && match->byte == byte;
}

void replace(Work& work) {
  Search& bar = work.bar;
  Cursor& cursor = work.cursor;
  if (bar.find.empty()) {
    return;
  }
  bar.last_search = bar.find;
  const search::Pattern& pattern = bar.pattern(bar.find);
  const std::size_t start = std::min(cursor.caret, cursor.anchor);
  const bool replaced = cursor.caret != cursor.anchor && match_starts_at(work.text, start, pattern);
  if (replaced) {
    const textbuf::ByteEdit edit =
        search::replace_range(work.text, start, base::utf8::count_chars(bar.find), bar.replacement);
    work.apply(std::span(&edit, 1));
    cursor.caret = cursor.anchor = start + base::utf8::count_chars(bar.replacement);
    work.outcome.changed = true;
  }
  // After a replacement the caret sits just past the inserted text, so a match starting right
  // there is the next one; a jump from the match's start would skip it.
  if (const auto next = match_after(work.text, bar.find, pattern, cursor.caret, replaced)) {
    select(work.outcome, cursor, *next);
  } else if (replaced) {
    select(work.outcome, cursor, {cursor.caret, cursor.caret});
  }
}

void replace_all(Work& work) {
  Search& bar = work.bar;
  if (bar.find.empty()) {
    return;
  }
  const std::vector<textbuf::ByteEdit> edits =
      search::replace_all(work.text, bar.pattern(bar.find), bar.replacement);
  if (!edits.empty()) {
    work.apply(edits);
    work.outcome.changed = true;
    const std::size_t caret = std::min(work.cursor.caret, work.text.chars());
    select(work.outcome, work.cursor, {caret, caret});
  }
  bar.open = false;
}

void caret_on_each(Work& work) {
  Search& bar = work.bar;
  if (bar.find.empty()) {
    return;
  }
  bar.last_search = bar.find;
  const std::size_t length = base::utf8::count_chars(bar.find);
  std::vector<std::size_t> carets;
  search::for_each_match(
      work.text, {0, work.text.size()}, bar.pattern(bar.find),
      [&](const search::Match& match) { carets.push_back(match.position + length); });
  if (carets.empty()) {
    return;
  }
  put_carets(work.outcome, work.cursor, std::move(carets));
  bar.open = false;
}

SearchOutcome run(Work& work, const Commands& commands) {
  Search& bar = work.bar;
  if (commands.next || commands.previous) {
    bar.last_search = bar.find;
  }
  if (commands.next) {
    jump(work, true);
  }
  if (commands.previous) {
    jump(work, false);
  }
  if (commands.replace) {
    replace(work);
  }
  if (commands.replace_all) {
    replace_all(work);
  }
  if (commands.caret_on_each) {
    caret_on_each(work);
  }
  if (commands.find_and_stay) {
    bar.last_search = bar.find;
    jump(work, true);
    bar.open = bar.replace_mode;
  }
  if (commands.close) {
    bar.open = false;
  }
  return std::move(work.outcome);
}

void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", text);
  }
}

void mode_toggle(Search& bar) {
  const char* label = bar.replace_mode ? "⏷###mode" : "⏵###mode";
  const bool clicked = action(label);
  tooltip(bar.replace_mode ? "Find only (Ctrl+F)" : "Replace as well (Ctrl+H)");
  if (clicked) {
    bar.replace_mode = !bar.replace_mode;
  }
}

// One of the bar's text fields; returns whether the user edited its text. The fields are the
// toolkit's single-line fields: Enter and Tab stay free for the bar's commands, and since they
// are no ImGui inputs, ImGui's tabbing never moves the keyboard focus into or out of them.
bool field(const char* label, std::string& text, text_field::Glyphs& glyphs) {
  text_field::Options options;
  options.single_line = true;
  options.size = ImVec2(field_width, 0);
  return text_field::show(ImGui::GetID(label), text, glyphs, options).changed;
}

// The search field takes the focus with its text selected, so that typing replaces it.
void focus_search_field(ImGuiID field_id, std::string_view find) {
  const std::size_t chars = base::utf8::count_chars(find);
  text_field::set_selection(field_id, text_field::Selection{chars, 0});
  text_field::request_focus(field_id);
}

// Returns whether the user edited the search field.
bool fields(Search& bar, text_field::Glyphs& glyphs) {
  if (bar.focus_request) {
    focus_search_field(ImGui::GetID(find_field), bar.find);
    bar.focus_request = false;
  }
  const bool edited = field(find_field, bar.find, glyphs);
  if (bar.replace_mode) {
    field(replacement_field, bar.replacement, glyphs);
  }
  return edited;
}

}  // namespace

const search::Pattern& Search::pattern(const std::string& text) {
  if (!prepared || prepared->first != text) {
    prepared.emplace(text, search::Pattern(text));
  }
  return prepared->second;
}

void Search::follow(const textbuf::Text& before, const textbuf::Text& after,
                    const textbuf::Extent& edit, std::uint64_t from, std::uint64_t to) {
  if (!counted || counted->version != from || counted->find != find ||
      counted->bytes != before.size()) {
    return;
  }
  counted->count = search::count_after_edit(counted->count, before, after, edit, pattern(find));
  counted->version = to;
  counted->bytes = after.size();
}

namespace {

// The whole text is scanned only when the search text or the text's version changed, and
// then without listing the matches.
std::size_t match_count(Search& bar, const textbuf::Text& text, std::uint64_t version) {
  if (!bar.counted || bar.counted->version != version || bar.counted->bytes != text.size() ||
      bar.counted->find != bar.find) {
    bar.counted = MatchCount{version, text.size(), bar.find,
                             search::count_matches(text, {0, text.size()}, bar.pattern(bar.find))};
  }
  return bar.counted->count;
}

constexpr const char* next_label = "Next (Tab)";
constexpr const char* previous_label = "Previous (Shift+Tab)";
constexpr const char* replace_label = "Replace (Enter)";
constexpr const char* replace_all_label = "Replace all (Ctrl+Enter)";
constexpr const char* caret_on_each_label = "A caret on each (Ctrl+Enter)";
constexpr const char* close_label = "Close (Esc)";

void buttons(const Search& bar, Commands& commands) {
  const auto button = [](const char* label, bool& command) {
    ImGui::SameLine();
    command = action(label) || command;
  };
  commands.next = action(next_label) || commands.next;
  button(previous_label, commands.previous);
  if (bar.replace_mode) {
    button(replace_label, commands.replace);
    button(replace_all_label, commands.replace_all);
  } else {
    button(caret_on_each_label, commands.caret_on_each);
  }
  button(close_label, commands.close);
}

// The width of the window in replace mode, whose button row is the widest, so that the bar
// keeps its size and the toggle stays under the pointer when the mode changes.
float window_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  float row = 0;
  for (const char* label :
       {next_label, previous_label, replace_label, replace_all_label, close_label}) {
    row += ImGui::CalcTextSize(label).x + style.FramePadding.x * 2 + style.ItemSpacing.x;
  }
  const float toggle = ImGui::CalcTextSize("⏷").x + style.FramePadding.x * 2;
  const float fields = toggle + style.ItemSpacing.x + field_width;
  return std::max(row - style.ItemSpacing.x, fields) + style.WindowPadding.x * 2;
}

void contents(Search& bar, text_field::Glyphs& glyphs, const textbuf::Text& text,
              std::uint64_t version, Commands& commands) {
  mode_toggle(bar);
  ImGui::SameLine();
  if (fields(bar, glyphs)) {
    bar.last_search = bar.find;
  }
  if (!bar.find.empty()) {
    ImGui::TextUnformatted(
        (std::to_string(match_count(bar, text, version)) + " match(es)").c_str());
  }
  buttons(bar, commands);
}

// Keeps the bar above the window of the view that draws it: focusing that window brings it to
// the front, which would hide the bar behind it.
void keep_in_front_of(ImGuiWindow* host) {
  ImGuiWindow* bar = ImGui::GetCurrentWindow();
  if (host != nullptr && host != bar && ImGui::IsWindowAbove(host, bar)) {
    ImGui::BringWindowToDisplayFront(bar);
  }
}

// Puts the bar in the top right corner of the visible part of the view that draws it, or at the
// view's left edge when the view is narrower than the bar (as of the last frame), so that its
// start shows.
void place(const std::string& name) {
  const ImRect view = ImGui::GetCurrentWindow()->InnerRect;
  const ImGuiWindow* bar = ImGui::FindWindowByName(name.c_str());
  if (bar != nullptr && bar->Size.x > view.GetWidth()) {
    ImGui::SetNextWindowPos(view.Min);
  } else {
    ImGui::SetNextWindowPos(ImVec2(view.Max.x, view.Min.y), ImGuiCond_Always, ImVec2(1, 0));
  }
}

// Draws the window and returns this frame's commands, keys included.
Commands show_window(Search& bar, text_field::Glyphs& glyphs, const textbuf::Text& text,
                     std::uint64_t id, std::uint64_t version, const Keys& keys) {
  ImGuiWindow* host = ImGui::GetCurrentWindow()->RootWindow;
  const std::string name = search_window_name(id);
  place(name);
  ImGui::SetNextWindowSizeConstraints(ImVec2(window_width(), 0), ImVec2(FLT_MAX, FLT_MAX));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings;
  const bool visible = ImGui::Begin(name.c_str(), nullptr, flags);
  keep_in_front_of(host);
  const bool in_replacement = text_field::has_focus(ImGui::GetID(replacement_field));
  Commands commands{
      .next = keys.next,
      .previous = keys.previous,
      .replace = keys.enter && in_replacement,
      .replace_all = keys.ctrl_enter && bar.replace_mode,
      .caret_on_each = keys.ctrl_enter && !bar.replace_mode,
      .find_and_stay = keys.enter && !in_replacement,
  };
  if (visible) {
    contents(bar, glyphs, text, version, commands);
  }
  ImGui::End();
  return commands;
}

}  // namespace

bool action(const char* label) { return ImGui::SmallButton(label); }

std::string search_window_name(std::uint64_t id) {
  return "Find###oxel-core-search-" + std::to_string(id);
}

SearchOutcome Search::draw(text_field::Glyphs& glyphs, const textbuf::Text& text, std::size_t caret,
                           std::size_t anchor, std::uint64_t id, std::uint64_t version,
                           const Apply& apply) {
  if (!open) {
    return {};
  }
  const Keys keys = take_keys();
  if (keys.escape) {
    open = false;
    return {};
  }
  const Commands commands = show_window(*this, glyphs, text, id, version, keys);
  Work work{*this, text, apply, Cursor{caret, anchor}, {}};
  SearchOutcome outcome = run(work, commands);
  if (outcome.changed) {
    counted.reset();
  }
  return outcome;
}

std::optional<std::pair<std::size_t, std::size_t>> Search::jump_to_match(const textbuf::Text& text,
                                                                         std::size_t caret,
                                                                         std::size_t anchor,
                                                                         bool forward) {
  if (!last_search) {
    return std::nullopt;
  }
  const std::string searched = *last_search;
  const search::Pattern& prepared_pattern = pattern(searched);
  return forward ? match_after(text, searched, prepared_pattern, caret, false)
                 : match_before(text, searched, prepared_pattern, std::min(caret, anchor));
}

}  // namespace oxel_core::widget
