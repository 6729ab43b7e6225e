// One view of one file: the editor joined to the stored document it shares with the file's
// other views, and everything that happens to that file in one frame.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fileward/document.h"
#include "fileward/plain_text.h"
#include "oxel_core/files.h"
#include "oxel_core/options.h"
#include "oxel_core/widget.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"
#include "toolkit/text_field.h"
#include "woxel/recovery.h"

namespace woxel {

using PaneId = std::uint64_t;
using Store = fileward::Document<fileward::PlainText>;
using Clock = std::chrono::steady_clock;

// What a view needs from its window for one frame.
struct ViewServices {
  toolkit::text_field::Glyphs& glyphs;  // the window's glyph cache
  oxel_core::files::Dialog& dialog;     // the native file dialog (tests pass a fake)
  Clock::time_point now;                // this frame's time, for the prompt's guard and notices
};

// A short text for the user, drawn over the lower edge of the view's pane.
// - Other notices go with the first change of the text in the view.
// - A failure stays until the view's next key press or click, or for `failure_shown` after it
//   was first drawn, whichever comes later.
struct Notice {
  std::string text;
  bool failure = false;
  // When a frame first drew it.
  std::optional<Clock::time_point> shown;
  // The view had a key press or a click since then.
  bool touched = false;
};

inline constexpr auto failure_shown = std::chrono::seconds(8);

// What the unsaved-changes prompt leads to once the changes are saved or discarded.
enum class Unsaved { Close, Open };

class Document {
 public:
  // Never fails: a missing file gives an empty view bound to `path`; a file that exists but
  // cannot be read or decoded is refused with a message and gives an empty untitled view.
  static Document create(const std::optional<std::string>& path, PaneId id);
  // A view of a stored document made elsewhere (a recovered one).
  static Document from_store(Store store, PaneId id);
  // A second view of the same stored document, with an editor of its own.
  Document split(PaneId id) const;
  // One frame, inside the pane's child area. `active`: this is the view the window's keys go
  // to; the keys of other views' frames never answer its prompts or touch its notice.
  void document_ui(ViewServices& services, bool active);

  // The Open command. A modified document first asks with the unsaved-changes prompt (nothing
  // happens while a prompt is shown already); the dialog opens once the changes are saved or
  // discarded.
  void open_dialog(oxel_core::files::Dialog& dialog);
  // - Opened: the new document replaces the shared one in place, so every view shows it.
  // - Failed: the message is printed and shown; Cancelled: nothing.
  void adopt(oxel_core::files::OpenOutcome outcome);
  void save_current(oxel_core::files::Dialog& dialog);
  void save_as(oxel_core::files::Dialog& dialog);
  // Reads the file again; a failure is printed and shown.
  void reload();
  void undo();
  void redo();
  // Stores the caret for the file's path; a failure is dropped.
  void remember_position();
  // Refreshes the editor after its text was replaced from outside.
  void reload_into_editor();
  // Has the editor follow the step of the history that the last undo or redo made (or, when the
  // stored document cannot tell it, whatever differs from the text the editor last showed) as
  // one edit, so that a large text is not laid out and counted again, and selects what changed,
  // the caret at the end of the change.
  void follow_step();
  // The same for a content read from disk; the caret stays where it was (moved back to the end
  // of a shorter text), the selection collapsed onto it.
  void follow_reload();

  // The editor follows whatever another view (or anything else) changed in the stored content
  // since it last showed it, by the rope's difference; the bytes that changed, if any. A whole
  // new text is left for the editor's next frame to take in afresh.
  std::optional<textbuf::Difference> catch_up();
  // The editor follows `change`, bytes [begin, old_end) of the text it last showed that became
  // [begin, new_end) of the stored content, as one edit, and the journal records it; the
  // characters of the content that differ.
  textbuf::CharRange follow_change(const textbuf::Difference& change);
  // The text the editor shows and edits: the stored content itself.
  const textbuf::Text& text() const { return store->content.text; }

  // Tab width and wrap of this view's editor.
  void set_options(const oxel_core::options::Options& options);
  // Shows the unsaved-changes prompt, whose Save or Discard lets the workspace close the view.
  void ask_before_closing();
  // Prints `message` as one line on the standard error stream and shows it as a failure notice.
  void show_failure(std::string message);
  // Shows and prints a failed save's message; other outcomes do nothing.
  void report(const oxel_core::files::SaveOutcome& outcome);

  oxel_core::widget::TextEditor editor;
  std::string goto_text;
  std::optional<Notice> notice;
  std::optional<Clock::time_point> last_flash;
  std::optional<Clock::time_point> conflict_since;
  std::shared_ptr<Store> store;                // shared by the views made with `split`
  std::shared_ptr<recovery::Journal> journal;  // the store's, shared likewise
  PaneId id = 0;
  bool close_now = false;
  bool goto_open = false;
  // Absent: no prompt; false: the unsaved-changes prompt; true: the changed-on-disk prompt.
  std::optional<bool> close_prompt;
  Unsaved unsaved_for = Unsaved::Close;
};

// The background of the text sheet for dark or light visuals.
ImVec4 sheet(bool dark);

}  // namespace woxel
