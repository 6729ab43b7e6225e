#include "woxel/document.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/white_space.h"
#include "dockwork/accent.h"
#include "dockwork/confirm.h"
#include "oxel_core/positions.h"
#include "oxel_core/settings_file.h"
#include "oxel_core/syntax.h"
#include "oxel_core/syntax_loader.h"
#include "toolkit/colour.h"
#include "toolkit/input.h"

namespace woxel {

namespace files = oxel_core::files;
namespace accent = dockwork::accent;
using fileward::PlainText;
using toolkit::Key;
using toolkit::Mods;

namespace {

// An answer to the changed-on-disk prompt.
enum class DiskAnswer { Reload, Merge, Overwrite };

// Whether the changed-on-disk prompt takes answers yet, and how its buttons look until then.
enum class Guard { Accepting, Flashing, Dim };

constexpr auto guard_time = std::chrono::milliseconds(500);
constexpr auto flash_time = std::chrono::milliseconds(300);
constexpr float goto_width = 120.0F;
constexpr float goto_top = 40.0F;

Guard guard(const std::optional<Clock::time_point>& conflict_since,
            const std::optional<Clock::time_point>& last_flash, Clock::time_point now) {
  if (!conflict_since || now - *conflict_since >= guard_time) {
    return Guard::Accepting;
  }
  if (last_flash && now - *last_flash < flash_time) {
    return Guard::Flashing;
  }
  return Guard::Dim;
}

std::optional<oxel_core::syntax::Syntax> syntax_of(
    const std::optional<std::filesystem::path>& path) {
  if (!path) {
    return std::nullopt;
  }
  return oxel_core::syntax::for_path(*path, oxel_core::syntax::env_from_process());
}

// Texts from this size on have their words counted aside (see `refresh_words`).
constexpr std::size_t count_aside_from = std::size_t{1} << 20;

// Has the editor count the words of the stored document's content afresh: for a large text
// that is the stored base (as after opening or reloading), on a thread of its own, so that the
// view can be typed into before they are counted; otherwise in the frames to come. The counting
// thread reads a copy of the rope, which costs nothing and which no edit changes.
void refresh_words(oxel_core::widget::TextEditor& editor, const Store& store) {
  if (store.content.text.size() >= count_aside_from && !store.is_modified()) {
    editor.count_words_aside(store.content.text);
  } else {
    editor.refresh_words();
  }
}

// The editor of a new view of `store`, as a fresh view starts it.
oxel_core::widget::TextEditor make_editor(const Store& store, PaneId id) {
  oxel_core::widget::TextEditor editor(id);
  const auto options = oxel_core::options::Options::load(oxel_core::options::Env::from_process());
  editor.tab_width = options.tab_width;
  editor.wrap = options.wrap;
  refresh_words(editor, store);
  editor.set_syntax(syntax_of(store.path()));
  return editor;
}

// The caret at (line, column), the line clamped to the last line and the column to the line's
// length; a carriage return before the line feed does not count, so the caret never lands
// between the two. Only the rope's line counts are asked.
std::size_t caret_at(const textbuf::Text& text, std::size_t line, std::size_t column) {
  line = std::min(line, text.lines() - 1);
  const std::size_t start = text.line_start(line);
  std::size_t end = text.line_end(line);
  if (end > start && end < text.size() && text.at(end - 1) == '\r') {
    --end;
  }
  const std::size_t first = text.char_of_byte(start);
  return first + std::min(column, text.char_of_byte(end) - first);
}

// A stored document for a view, and why the file could not be taken, if it could not.
struct StoreFor {
  Store store;
  std::optional<std::string> failure;
};

// The stored document for `path`: the file's content; an empty document bound to the path when
// there is no such file; an empty untitled one when the file exists but cannot be taken, so that
// a later save cannot overwrite it.
StoreFor open_store(const std::filesystem::path& path) {
  auto opened = Store::open(path);
  if (auto* store = std::get_if<Store>(&opened)) {
    return {std::move(*store), std::nullopt};
  }
  const auto& error = std::get<Store::Error>(opened);
  const auto* read = std::get_if<Store::Error::Read>(&error.failure);
  StoreFor empty{Store::create(PlainText{}), std::nullopt};
  if (read != nullptr && read->error.code == ENOENT) {
    empty.store.set_path(path);
  } else {
    empty.failure = files::open_failure(path, error.text());
  }
  return empty;
}

// The caret at the start of line `text` names (counted from 1, 0 meaning the first line), or
// nothing when `text` is no number.
std::optional<std::size_t> goto_caret(const textbuf::Text& text, std::string_view number) {
  const std::optional<std::uint64_t> line =
      oxel_core::settings_file::parse_unsigned(base::white_space::trim(number));
  if (!line) {
    return std::nullopt;
  }
  // The rope's line counts find the line without splitting the text.
  const std::uint64_t index = std::min<std::uint64_t>(*line == 0 ? 0 : *line - 1, text.lines() - 1);
  return text.char_of_byte(text.line_start(static_cast<std::size_t>(index)));
}

// Keys answer only the prompt of the view the window's keys go to.
std::optional<DiskAnswer> disk_answer_by_key(bool active) {
  std::optional<DiskAnswer> answer;
  if (!active || !toolkit::current_mods().none()) {
    return answer;
  }
  const std::pair<Key, DiskAnswer> keys[] = {
      {Key::R, DiskAnswer::Reload}, {Key::M, DiskAnswer::Merge}, {Key::O, DiskAnswer::Overwrite}};
  for (const auto& [key, meaning] : keys) {
    if (toolkit::key_pressed({}, key)) {
      answer = meaning;
    }
  }
  return answer;
}

// The error colour of the prompt's flashing buttons, the same in both themes.
ImVec4 error_colour() { return toolkit::to_vec4(toolkit::Colour{255, 0, 0, 255}); }

std::optional<DiskAnswer> disk_buttons(Guard state) {
  const bool recoloured = state != Guard::Accepting;
  if (recoloured) {
    ImGui::PushStyleColor(ImGuiCol_Text, state == Guard::Dim
                                             ? ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled)
                                             : error_colour());
  }
  std::optional<DiskAnswer> answer;
  if (ImGui::Button("Reload (R)")) {
    answer = DiskAnswer::Reload;
  }
  ImGui::SameLine();
  if (ImGui::Button("Merge (M)")) {
    answer = DiskAnswer::Merge;
  }
  ImGui::SameLine();
  if (ImGui::Button("Overwrite (O)")) {
    answer = DiskAnswer::Overwrite;
  }
  if (recoloured) {
    ImGui::PopStyleColor();
  }
  return answer;
}

constexpr ImGuiWindowFlags fixed_window =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// A window title shown as `title`, with an identity of the view's own, so that the prompts of
// two views of one file are two windows.
std::string window_name(const char* title, const char* kind, PaneId id) {
  return std::string(title) + "##" + kind + std::to_string(id);
}

// Where a view's prompts are centred: on its own pane, so that the prompts of two panes shown at
// once stand each over its view instead of one hiding the other.
ImVec2 prompt_centre(const dockwork::Area& pane) {
  return ImVec2((pane.min.x + pane.max.x) / 2, (pane.min.y + pane.max.y) / 2);
}

std::optional<DiskAnswer> show_disk_window(Guard state, PaneId id, ImVec2 centre) {
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  std::optional<DiskAnswer> answer;
  if (ImGui::Begin(window_name("File changed on disk", "disk", id).c_str(), nullptr,
                   fixed_window)) {
    ImGui::TextUnformatted("The file changed on disk and you have unsaved changes.");
    answer = disk_buttons(state);
  }
  ImGui::End();
  return answer;
}

// A notice of what happened, not of a failure.
Notice news(std::string text) {
  return Notice{.text = std::move(text), .failure = false, .shown = std::nullopt, .touched = false};
}

// Whether the reload took the file; a failure leaves the text as it was and is shown.
bool reload_view(Document& view) {
  view.catch_up();
  if (const auto error = view.store->reload()) {
    view.show_failure(files::open_failure(*view.store->path(), error->text()));
    return false;
  }
  view.follow_reload();
  return true;
}

void carry_out(Document& view, DiskAnswer answer, files::Dialog& dialog) {
  switch (answer) {
    case DiskAnswer::Reload:
      if (reload_view(view)) {
        view.notice = news("Reloaded from disk");
      }
      break;
    case DiskAnswer::Merge:
      if (view.store->merge_disk()) {
        view.reload_into_editor();
        view.notice = news("Merged");
      } else {
        view.notice = news("Could not merge \u2014 changes conflict");
      }
      break;
    case DiskAnswer::Overwrite:
      view.report(files::save(dialog, *view.store));
      break;
  }
}

void changed_on_disk_prompt(Document& view, ViewServices& services, bool active, ImVec2 centre) {
  const Guard state = guard(view.conflict_since, view.last_flash, services.now);
  std::optional<DiskAnswer> answer = disk_answer_by_key(active);
  if (const std::optional<DiskAnswer> clicked = show_disk_window(state, view.id, centre)) {
    answer = clicked;
  }
  if (state != Guard::Accepting) {
    // The window level redraws continuously, so the buttons come back to their normal look
    // without asking for a later frame. An early answer only restarts the guard.
    if (answer) {
      view.conflict_since = services.now;
      view.last_flash = services.now;
    }
    return;
  }
  if (!answer) {
    return;
  }
  view.conflict_since.reset();
  view.close_prompt.reset();
  carry_out(view, *answer, services.dialog);
}

// The prompt is over and its changes were saved or discarded: the view may close, or the open
// dialog follows.
void go_ahead(Document& view, files::Dialog& dialog) {
  view.close_prompt.reset();
  if (std::exchange(view.unsaved_for, Unsaved::Close) == Unsaved::Open) {
    view.adopt(files::open(dialog, *view.store));
  } else {
    view.close_now = true;
  }
}

void unsaved_prompt(Document& view, files::Dialog& dialog,
                    const dockwork::confirm::Placement& placement) {
  const char* question = view.unsaved_for == Unsaved::Open
                             ? "Save changes before opening another file?"
                             : "Save changes before closing?";
  const auto answer =
      dockwork::confirm::confirm_unsaved(*ImGui::GetCurrentContext(), question, placement);
  if (!answer) {
    return;
  }
  switch (*answer) {
    case dockwork::confirm::Answer::Save:
      view.report(files::save(dialog, *view.store));
      if (!view.store->is_modified()) {
        go_ahead(view, dialog);
      }
      break;
    case dockwork::confirm::Answer::Discard:
      go_ahead(view, dialog);
      break;
    case dockwork::confirm::Answer::Cancel:
      view.close_prompt.reset();
      view.unsaved_for = Unsaved::Close;
      break;
  }
}

// The go-to-line field, which asks for the keyboard focus unless it has it or just lost it.
// It is the toolkit's single-line field, which draws selected text in the accent's colour.
void goto_field(std::string& text, toolkit::text_field::Glyphs& glyphs) {
  const ImGuiID field = ImGui::GetID("##line");
  const ImGuiContext& context = *GImGui;
  if (context.ActiveId != field && context.ActiveIdPreviousFrame != field) {
    toolkit::text_field::request_focus(field);
  }
  toolkit::text_field::Options options;
  options.single_line = true;
  options.size = ImVec2(goto_width, 0);
  toolkit::text_field::show(field, text, glyphs, options);
}

void goto_window(Document& view, toolkit::text_field::Glyphs& glyphs) {
  if (toolkit::consume_key_alone(Key::Escape)) {
    view.goto_open = false;
    return;
  }
  const bool enter = toolkit::consume_key_alone(Key::Enter);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, viewport->Pos.y + goto_top),
                          ImGuiCond_Always, ImVec2(0.5F, 0.0F));
  if (ImGui::Begin(window_name("Go to line", "goto", view.id).c_str(), nullptr, fixed_window)) {
    goto_field(view.goto_text, glyphs);
  }
  ImGui::End();
  if (!enter) {
    return;
  }
  view.goto_open = false;
  if (const auto caret = goto_caret(view.store->content.text, view.goto_text)) {
    view.editor.pending_selection = std::pair{*caret, *caret};
  }
}

void save_shortcuts(Document& view, files::Dialog& dialog) {
  if (toolkit::consume_key(Mods{.ctrl = true, .shift = true}, Key::S)) {
    view.save_as(dialog);
  } else if (toolkit::consume_key(Mods{.ctrl = true}, Key::S)) {
    view.report(files::save(dialog, *view.store));
  }
  if (toolkit::consume_key(Mods{.ctrl = true, .shift = true}, Key::O)) {
    view.reload();
  } else if (toolkit::consume_key(Mods{.ctrl = true}, Key::O)) {
    view.open_dialog(dialog);
  }
}

// At most one step per frame; when both directions arrive together, redo wins.
void undo_shortcuts(Document& view) {
  constexpr Mods ctrl{.ctrl = true};
  constexpr Mods ctrl_shift{.ctrl = true, .shift = true};
  if (toolkit::consume_key(ctrl_shift, Key::Z)) {
    if (!toolkit::key_pressed(ctrl_shift, Key::Y)) {
      toolkit::consume_key(ctrl, Key::Z);
    }
    view.redo();
  } else if (toolkit::consume_key(ctrl_shift, Key::Y)) {
    if (toolkit::consume_key_exact(ctrl, Key::Y)) {
      view.redo();
    } else {
      view.undo();
    }
  } else if (toolkit::consume_key(ctrl, Key::Y)) {
    view.redo();
  } else if (toolkit::consume_key(ctrl, Key::Z)) {
    view.undo();
  }
}

void shortcuts(Document& view, files::Dialog& dialog) {
  save_shortcuts(view, dialog);
  undo_shortcuts(view);
  if (toolkit::consume_key(Mods{.ctrl = true}, Key::I)) {
    view.goto_text.clear();
    view.goto_open = true;
  }
}

void poll(Document& view, Clock::time_point now) {
  switch (view.store->poll()) {
    case fileward::PollOutcome::Reloaded:
      view.follow_reload();
      break;
    case fileward::PollOutcome::Conflict:
      view.close_prompt = true;
      view.conflict_since = now;
      view.last_flash.reset();
      break;
    case fileward::PollOutcome::Unchanged:
      break;
  }
}

// The sheet behind the text and the accent's selection, for the editor alone; returns the
// colour of text on a selection that it replaced.
ImU32 push_pane_colours() {
  const accent::Visuals& visuals = accent::visuals();
  const accent::Base base = accent::current_base();
  ImGui::PushStyleColor(ImGuiCol_FrameBg, sheet(visuals.dark_mode));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg,
                        toolkit::to_vec4(accent::filled(accent::Tone::Amber, base, 1.0F)));
  // ImGui has no colour for text on a selection: the toolkit's fields keep it.
  const ImU32 before = toolkit::text_field::selected_text_colour();
  toolkit::text_field::set_selected_text_colour(
      toolkit::to_imu32(accent::on_filled(accent::Tone::Amber, base, 1.0F)));
  return before;
}

// The stored content takes the editor's frame: the editor's rope, which shares every block the
// content had. The history and the journal get the edit the editor told, made of the content
// before it.
void store_edit(Store& store, recovery::Journal& journal, textbuf::Text&& text,
                const std::optional<textbuf::ByteEdit>& edit, const fileward::Selection& before) {
  // The editor's account of the change holds from the current step only when nothing else
  // was pending (a merge leaves its result pending).
  const bool told = edit && !store.pending;
  store.content.text = std::move(text);
  store.content.selection = before;
  store.pending = true;
  store.bump_revision();
  if (told) {
    const textbuf::Extent committed = textbuf::extent_of(*edit);
    store.commit(&committed);
    journal.edited(store, edit->byte, edit->removed, edit->inserted);
  } else {
    store.commit();
  }
}

void show_editor(Document& view, toolkit::text_field::Glyphs& glyphs, bool enabled) {
  Store& store = *view.store;
  view.catch_up();
  const fileward::Selection before{view.editor.caret, view.editor.anchor};
  const bool take_focus = view.editor.take_focus;
  if (!enabled) {
    // A disabled editor neither keeps nor takes the keyboard: keys belong to the prompt.
    view.editor.take_focus = false;
    if (view.editor.has_focus()) {
      ImGui::ClearActiveID();
    }
  }
  ImGui::BeginDisabled(!enabled);
  // A copy of the rope costs nothing; the editor edits it, and it becomes the content.
  textbuf::Text text = store.content.text;
  const oxel_core::widget::Shown shown = view.editor.show(glyphs, text, store.revision());
  ImGui::EndDisabled();
  view.editor.take_focus = take_focus;
  if (shown.changed) {
    store_edit(store, *view.journal, std::move(text), shown.edit, before);
    if (view.notice && !view.notice->failure) {
      view.notice.reset();
    }
  }
}

// Whether the user pressed a key in the view (only the view the keys go to has them) or a pointer
// button over its pane in this frame.
bool input_in(const dockwork::Area& pane, bool active) {
  if (active && (!toolkit::key_presses().empty() || !toolkit::typed_text().empty())) {
    return true;
  }
  const ImRect area(pane.min, pane.max);
  for (const toolkit::FrameEvent& event : toolkit::frame_events()) {
    const auto* button = std::get_if<toolkit::PointerButton>(&event.event);
    if (button != nullptr && button->down && area.Contains(button->position)) {
      return true;
    }
  }
  return false;
}

// A failure notice shown for long enough goes with the next key press or click in the view; a
// press before then lets it go once that time is up.
void age_notice(std::optional<Notice>& notice, bool input, Clock::time_point now) {
  if (!notice || !notice->failure || !notice->shown) {
    return;
  }
  notice->touched = notice->touched || input;
  if (notice->touched && now - *notice->shown >= failure_shown) {
    notice.reset();
  }
}

// The notice over the lower right corner of the pane, in the accent's fill and its text colour,
// in a child of its own made after the editor's so that it lies over the text.
void draw_notice(const Notice& notice, const dockwork::Area& pane) {
  constexpr float margin = 6;
  const ImVec2 padding(8, 4);
  const ImVec2 text = ImGui::CalcTextSize(notice.text.c_str());
  const float room = std::max(pane.max.x - pane.min.x - 2 * margin, 1.0F);
  const ImVec2 size(std::min(text.x + 2 * padding.x, room), text.y + 2 * padding.y);
  const ImVec2 corner(std::max(pane.max.x - margin - size.x, pane.min.x),
                      std::max(pane.max.y - margin - size.y, pane.min.y));
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(corner);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("notice", size, false, flags)) {
    const accent::Base base = accent::current_base();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 end(corner.x + size.x, corner.y + size.y);
    draw.AddRectFilled(corner, end,
                       toolkit::to_imu32(accent::filled(accent::Tone::Amber, base, 1.0F)),
                       accent::visuals().widgets.active.corner_radius);
    draw.PushClipRect(corner, end, true);
    draw.AddText(ImVec2(corner.x + padding.x, corner.y + padding.y),
                 toolkit::to_imu32(accent::on_filled(accent::Tone::Amber, base, 1.0F)),
                 notice.text.c_str());
    draw.PopClipRect();
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(cursor);
}

// The recovery journal of a new stored document.
std::shared_ptr<recovery::Journal> new_journal() {
  return std::make_shared<recovery::Journal>(recovery::folder(recovery::Env::from_process()));
}

// A view in its starting state.
Document fresh_view(oxel_core::widget::TextEditor editor, std::shared_ptr<Store> store, PaneId id,
                    std::shared_ptr<recovery::Journal> journal) {
  return Document{.editor = std::move(editor),
                  .goto_text = {},
                  .notice = std::nullopt,
                  .last_flash = std::nullopt,
                  .conflict_since = std::nullopt,
                  .store = std::move(store),
                  .journal = std::move(journal),
                  .id = id,
                  .close_now = false,
                  .goto_open = false,
                  .close_prompt = std::nullopt,
                  .unsaved_for = Unsaved::Close};
}

}  // namespace

Document Document::create(const std::optional<std::string>& path, PaneId id) {
  StoreFor opened = path ? open_store(*path) : StoreFor{Store::create(PlainText{}), std::nullopt};
  auto store = std::make_shared<Store>(std::move(opened.store));
  Document view = fresh_view(make_editor(*store, id), store, id, new_journal());
  if (opened.failure) {
    // The view that stands in for the file says why it is empty.
    view.show_failure(std::move(*opened.failure));
  }
  if (const auto& bound = view.store->path()) {
    const auto recalled =
        oxel_core::positions::recall(oxel_core::positions::Env::from_process(), *bound);
    if (recalled) {
      const std::size_t caret = caret_at(view.text(), recalled->first, recalled->second);
      view.editor.pending_selection = std::pair{caret, caret};
    }
  }
  return view;
}

Document Document::from_store(Store stored, PaneId id) {
  auto shared = std::make_shared<Store>(std::move(stored));
  return fresh_view(make_editor(*shared, id), shared, id, new_journal());
}

Document Document::split(PaneId new_id) const {
  return fresh_view(make_editor(*store, new_id), store, new_id, journal);
}

void Document::document_ui(ViewServices& services, bool active) {
  const dockwork::Area pane = dockwork::current_area();
  const bool pointer_active = dockwork::is_active(pane);
  age_notice(notice, input_in(pane, active), services.now);
  poll(*this, services.now);
  const bool prompted = close_prompt.has_value();
  if (close_prompt == true) {
    changed_on_disk_prompt(*this, services, active, prompt_centre(pane));
  } else if (close_prompt == false) {
    const dockwork::confirm::Placement placement{
        .id = static_cast<ImGuiID>(id), .centre = prompt_centre(pane), .keys = active};
    unsaved_prompt(*this, services.dialog, placement);
  }
  if (goto_open) {
    goto_window(*this, services.glyphs);
  }
  if (pointer_active && !prompted && !goto_open) {
    shortcuts(*this, services.dialog);
  }
  const bool enabled = !prompted && !goto_open;
  const ImU32 selected_text = push_pane_colours();
  show_editor(*this, services.glyphs, enabled);
  ImGui::PopStyleColor(2);
  toolkit::text_field::set_selected_text_colour(selected_text);
  if (auto failure = journal->settle(*store, !close_now, services.now)) {
    show_failure(std::move(*failure));
  }
  if (notice) {
    // Its time counts from the first frame that draws it, whoever set it.
    notice->shown = notice->shown.value_or(services.now);
    draw_notice(*notice, pane);
  }
}

void Document::open_dialog(files::Dialog& dialog) {
  if (close_prompt) {
    return;
  }
  // The open replaces the stored document of every view of it: its changes would be gone.
  if (store->is_modified()) {
    close_prompt = false;
    unsaved_for = Unsaved::Open;
    return;
  }
  adopt(files::open(dialog, *store));
}

void Document::adopt(files::OpenOutcome outcome) {
  if (auto* opened = std::get_if<files::Opened>(&outcome)) {
    const std::uint64_t replaced = store->revision();
    *store = std::move(*opened->document);
    // The editors of every view key what they keep about the text by revision, and a newly read
    // document counts from 0 again: its count must move past the one it replaces.
    while (store->revision() <= replaced) {
      store->bump_revision();
    }
    editor.set_syntax(syntax_of(store->path()));
    reload_into_editor();
  } else if (auto* failed = std::get_if<files::Failed>(&outcome)) {
    show_failure(std::move(failed->message));
  }
}

void Document::save_current(files::Dialog& dialog) { report(files::save(dialog, *store)); }

void Document::save_as(files::Dialog& dialog) {
  report(files::save_as(dialog, *store));
  editor.set_syntax(syntax_of(store->path()));
}

void Document::reload() { reload_view(*this); }

void Document::undo() {
  catch_up();
  const std::optional<fileward::Selection> undone = store->content.selection;
  if (!store->undo()) {
    return;
  }
  follow_step();
  if (undone) {
    editor.pending_selection = std::pair{undone->caret, undone->anchor};
  }
}

void Document::redo() {
  catch_up();
  if (!store->redo()) {
    return;
  }
  follow_step();
}

void Document::remember_position() {
  const auto& path = store->path();
  if (!path) {
    return;
  }
  const auto [line, column] = text().line_column_of_char(editor.caret);
  // The position is a convenience: a file that cannot be written costs nothing more.
  static_cast<void>(oxel_core::positions::remember(oxel_core::positions::Env::from_process(), *path,
                                                   line, column));
}

void Document::reload_into_editor() {
  catch_up();
  refresh_words(editor, *store);
  editor.clamp_cursor(text());
}

std::optional<textbuf::Difference> Document::catch_up() {
  const textbuf::Text& now = store->content.text;
  const textbuf::Text& seen = editor.text();
  if (seen.same_root(now)) {
    return std::nullopt;
  }
  const auto change = textbuf::diff(seen, now);
  // A whole new text (another file opened in its place) is taken in afresh by the editor's next
  // frame, as its revision moved; following it would copy it whole.
  const bool whole = change && change->begin == 0 && change->old_end == seen.size() &&
                     change->new_end == now.size();
  if (!whole) {
    editor.note_edit(now, change.value_or(textbuf::Difference{}), store->revision());
  }
  return change;
}

textbuf::CharRange Document::follow_change(const textbuf::Difference& change) {
  const textbuf::Text& now = store->content.text;
  editor.note_edit(now, change, store->revision());
  journal->edited(*store, change.begin, change.old_end - change.begin,
                  now.to_string({change.begin, change.new_end}));
  editor.clamp_cursor(now);
  return {now.char_of_byte(change.begin), now.char_of_byte(change.new_end)};
}

namespace {

// What differs between the text the editor last showed and the stored content, as one change;
// an empty one at the start when nothing does, so that the editor still learns the new
// revision.
textbuf::Difference pending_change(const textbuf::Text& seen, const Store& store) {
  if (seen.same_root(store.content.text)) {
    return {};
  }
  return textbuf::diff(seen, store.content.text).value_or(textbuf::Difference{});
}

}  // namespace

void Document::follow_step() {
  // The editor held the text the history left, so the step's bytes are all that changed.
  const auto& step = store->last_step();
  const textbuf::Difference change =
      step ? textbuf::Difference{step->start, step->start + step->removed,
                                 step->start + step->inserted}
           : pending_change(editor.text(), *store);
  const auto [start, end] = follow_change(change);
  if (start != end || change.old_end != change.new_end) {
    editor.pending_selection = std::pair{end, start};
  }
}

void Document::follow_reload() { follow_change(pending_change(editor.text(), *store)); }

void Document::set_options(const oxel_core::options::Options& options) {
  editor.tab_width = options.tab_width;
  editor.wrap = options.wrap;
}

void Document::ask_before_closing() {
  close_now = false;
  close_prompt = false;
  unsaved_for = Unsaved::Close;
}

void Document::show_failure(std::string message) {
  std::cerr << message << "\n";
  notice =
      Notice{.text = std::move(message), .failure = true, .shown = std::nullopt, .touched = false};
}

void Document::report(const files::SaveOutcome& outcome) {
  if (const auto* failed = std::get_if<files::Failed>(&outcome)) {
    show_failure(failed->message);
  }
}

ImVec4 sheet(bool dark) {
  const accent::Base base = dark ? accent::Base::Dark : accent::Base::Light;
  toolkit::Hsva hsva = toolkit::to_hsva(accent::tinted(accent::Tone::Amber, base, 1.0F));
  if (dark) {
    hsva.s = std::min(hsva.s * 1.5F, 1.0F);
    hsva.v *= 0.45F;
  } else {
    hsva.s *= 0.8F;
    hsva.v = 1.0F - 0.35F * (1.0F - hsva.v);
  }
  return toolkit::to_vec4(toolkit::to_colour(hsva));
}

}  // namespace woxel
