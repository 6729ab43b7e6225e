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
std::optional<Range> match_after(std::string_view text, std::string_view pattern,
                                 std::size_t position, bool inclusive) {
  const std::vector<std::size_t> matches = search::find_matches(text, pattern);
  if (matches.empty()) {
    return std::nullopt;
  }
  const auto next = inclusive ? std::lower_bound(matches.begin(), matches.end(), position)
                              : std::upper_bound(matches.begin(), matches.end(), position);
  return match_at(next == matches.end() ? matches.front() : *next, pattern);
}

// The last match starting before `position`, else the last one.
std::optional<Range> match_before(std::string_view text, std::string_view pattern,
                                  std::size_t position) {
  const std::vector<std::size_t> matches = search::find_matches(text, pattern);
  if (matches.empty()) {
    return std::nullopt;
  }
  const auto after = std::lower_bound(matches.begin(), matches.end(), position);
  return match_at(after == matches.begin() ? matches.back() : *std::prev(after), pattern);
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

void jump(const Search& bar, std::string_view text, Cursor& cursor, bool forward,
          SearchOutcome& outcome) {
  if (const auto range = bar.jump_to_match(text, cursor.caret, cursor.anchor, forward)) {
    select(outcome, cursor, *range);
  }
}

void replace(Search& bar, std::string& text, Cursor& cursor, SearchOutcome& outcome) {
  if (bar.find.empty()) {
    return;
  }
  bar.last_search = bar.find;
  const std::size_t start = std::min(cursor.caret, cursor.anchor);
  const bool replaced =
      cursor.caret != cursor.anchor && search::find_matches_in(text, start, bar.find);
  if (replaced) {
    text = search::replace_range(text, start, base::utf8::count_chars(bar.find), bar.replacement);
    cursor.caret = cursor.anchor = start + base::utf8::count_chars(bar.replacement);
    outcome.changed = true;
  }
  // After a replacement the caret sits just past the inserted text, so a match starting right
  // there is the next one; a jump from the match's start would skip it.
  if (const auto next = match_after(text, bar.find, cursor.caret, replaced)) {
    select(outcome, cursor, *next);
  } else if (replaced) {
    select(outcome, cursor, {cursor.caret, cursor.caret});
  }
}

void replace_all(Search& bar, std::string& text, Cursor& cursor, SearchOutcome& outcome) {
  if (bar.find.empty()) {
    return;
  }
  search::Replaced result = search::replace_all(text, bar.find, bar.replacement);
  if (result.count > 0) {
    text = std::move(result.text);
    outcome.changed = true;
    const std::size_t caret = std::min(cursor.caret, base::utf8::count_chars(text));
    select(outcome, cursor, {caret, caret});
  }
  bar.open = false;
}

void caret_on_each(Search& bar, std::string_view text, Cursor& cursor, SearchOutcome& outcome) {
  if (bar.find.empty()) {
    return;
  }
  bar.last_search = bar.find;
  std::vector<std::size_t> carets = search::find_matches(text, bar.find);
  if (carets.empty()) {
    return;
  }
  const std::size_t length = base::utf8::count_chars(bar.find);
  for (std::size_t& caret : carets) {
    caret += length;
  }
  put_carets(outcome, cursor, std::move(carets));
  bar.open = false;
}

SearchOutcome run(Search& bar, const Commands& commands, std::string& text, Cursor cursor) {
  SearchOutcome outcome;
  if (commands.next || commands.previous) {
    bar.last_search = bar.find;
  }
  if (commands.next) {
    jump(bar, text, cursor, true, outcome);
  }
  if (commands.previous) {
    jump(bar, text, cursor, false, outcome);
  }
  if (commands.replace) {
    replace(bar, text, cursor, outcome);
  }
  if (commands.replace_all) {
    replace_all(bar, text, cursor, outcome);
  }
  if (commands.caret_on_each) {
    caret_on_each(bar, text, cursor, outcome);
  }
  if (commands.find_and_stay) {
    bar.last_search = bar.find;
    jump(bar, text, cursor, true, outcome);
    bar.open = bar.replace_mode;
  }
  if (commands.close) {
    bar.open = false;
  }
  return outcome;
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

// The matches of `find` in `window` that start in its first `starts` bytes, which end at a
// character boundary.
std::size_t matches_starting_in(std::string_view window, std::size_t starts,
                                std::string_view find) {
  const std::size_t chars = base::utf8::count_chars(window.substr(0, starts));
  const std::vector<std::size_t> found = search::find_matches(window, find);
  return static_cast<std::size_t>(std::lower_bound(found.begin(), found.end(), chars) -
                                  found.begin());
}

}  // namespace

void Search::follow(std::string_view text, std::size_t byte, std::string_view removed,
                    std::size_t inserted, std::uint64_t from, std::uint64_t to) {
  if (!counted || counted->version != from || counted->find != find ||
      counted->bytes + inserted != text.size() + removed.size()) {
    return;
  }
  // A text character takes at most four bytes, so a match starting `reach` bytes or more
  // before the edit ends before it and is the same before and after.
  const std::size_t reach = 4 * base::utf8::count_chars(find);
  std::size_t low = byte - std::min(byte, reach);
  while (low > 0 && low < text.size() && base::utf8::is_continuation(text[low])) {
    --low;
  }
  const std::size_t after = byte + inserted;
  const std::string_view tail = text.substr(after, reach);
  std::string old_window(text.substr(low, byte - low));
  old_window.append(removed);
  const std::size_t old_starts = old_window.size();
  old_window.append(tail);
  const std::string_view new_window = text.substr(low, after + tail.size() - low);
  counted->count = counted->count - matches_starting_in(old_window, old_starts, find) +
                   matches_starting_in(new_window, after - low, find);
  counted->version = to;
  counted->bytes = text.size();
}

namespace {

std::size_t match_count(Search& bar, std::string_view text, std::uint64_t version) {
  if (!bar.counted || bar.counted->version != version || bar.counted->bytes != text.size() ||
      bar.counted->find != bar.find) {
    bar.counted =
        MatchCount{version, text.size(), bar.find, search::find_matches(text, bar.find).size()};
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

void contents(Search& bar, text_field::Glyphs& glyphs, std::string_view text, std::uint64_t version,
              Commands& commands) {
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
Commands show_window(Search& bar, text_field::Glyphs& glyphs, std::string_view text,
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

SearchOutcome Search::draw(text_field::Glyphs& glyphs, std::string& text, std::size_t caret,
                           std::size_t anchor, std::uint64_t id, std::uint64_t version) {
  if (!open) {
    return {};
  }
  const Keys keys = take_keys();
  if (keys.escape) {
    open = false;
    return {};
  }
  const Commands commands = show_window(*this, glyphs, text, id, version, keys);
  SearchOutcome outcome = run(*this, commands, text, Cursor{caret, anchor});
  if (outcome.changed) {
    counted.reset();
  }
  return outcome;
}

std::optional<std::pair<std::size_t, std::size_t>> Search::jump_to_match(std::string_view text,
                                                                         std::size_t caret,
                                                                         std::size_t anchor,
                                                                         bool forward) const {
  if (!last_search) {
    return std::nullopt;
  }
  return forward ? match_after(text, *last_search, caret, false)
                 : match_before(text, *last_search, std::min(caret, anchor));
}

}  // namespace oxel_core::widget
