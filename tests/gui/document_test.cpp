// The document view frame by frame in a headless GUI: creating views, the changed-on-disk and
// unsaved-changes prompts, go to line, undo and redo, split views, the file commands and the
// text sheet's colour. Files are real, in a temporary directory, watched by the real watcher.
#include "woxel/document.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dockwork/accent.h"
#include "dockwork/confirm.h"
#include "fileward/backup.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "test_support/special_files.h"
#include "test_support/temp_dir.h"
#include "toolkit/colour.h"

namespace woxel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Headless;
using test_support::Modifiers;
using test_support::read_file;
using test_support::TempDir;

constexpr Modifiers ctrl_held{.ctrl = true};
constexpr Modifiers ctrl_shift{.ctrl = true, .shift = true};

using test_support::FixedGlyphs;
const auto glyph_texture_of = test_support::glyph_texture;

// Answers the file dialogs from queues; an empty queue is a cancelled dialog.
class FakeDialog : public oxel_core::files::Dialog {
 public:
  std::optional<fs::path> open_file(const fs::path&) override { return next(opens, open_calls); }
  std::optional<fs::path> save_file(const fs::path&) override { return next(saves, save_calls); }

  std::deque<fs::path> opens;
  std::deque<fs::path> saves;
  int open_calls = 0;
  int save_calls = 0;

 private:
  static std::optional<fs::path> next(std::deque<fs::path>& queue, int& calls) {
    ++calls;
    if (queue.empty()) {
      return std::nullopt;
    }
    fs::path chosen = queue.front();
    queue.pop_front();
    return chosen;
  }
};

constexpr float pane_width = 600;
constexpr float pane_height = 700;
// Where pane `index` starts: the host window's padding, then the panes before it and the spacing
// after each.
float pane_left(std::size_t index) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return style.WindowPadding.x + static_cast<float>(index) * (pane_width + style.ItemSpacing.x);
}

// The views side by side, each in a child area of one window, with a clock the test moves.
struct Host {
  Headless gui;
  // Every glyph carries its character in its texture coordinates, so a test can read back what
  // a pane drew.
  FixedGlyphs glyphs{test_support::Wide::None, test_support::Ink::Code};
  FakeDialog dialog;
  Clock::time_point now = Clock::now();
  std::vector<Document*> views;
  // The view the keys go to, as the workspace tells it.
  std::size_t active = 0;

  explicit Host(std::vector<Document*> shown) : views(std::move(shown)) { point_at(0); }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ViewServices services{glyphs, dialog, now};
    for (std::size_t pane = 0; pane < views.size(); ++pane) {
      Document* view = views[pane];
      ImGui::BeginChild(("pane" + std::to_string(view->id)).c_str(),
                        ImVec2(pane_width, pane_height));
      view->document_ui(services, pane == active);
      ImGui::EndChild();
      ImGui::SameLine();
    }
    ImGui::End();
  }
  void frame() {
    gui.frame([this] { draw(); });
  }
  void settle() {
    gui.settle([this] { draw(); });
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      frame();
    }
  }
  // Before any press, the pane under the pointer is the active one; the workspace makes it the
  // one the keys go to as well.
  void point_at(std::size_t pane) {
    gui.move_pointer(ImVec2(static_cast<float>(pane) * (pane_width + 8) + 300, 300));
    active = pane;
  }
  void key(SDL_Scancode scancode, Modifiers modifiers = {}) {
    gui.key(scancode, modifiers);
    settle();
  }
  void type(std::string_view text) {
    gui.type(text);
    settle();
  }
  // A letter as a keyboard types it: the key's press, the text it types, its release.
  void stroke(SDL_Scancode key, std::string_view text) {
    gui.key_down(key);
    gui.type(text);
    gui.key_up(key);
    settle();
  }
  // Runs frames until `done` or ten seconds, for what the watcher's thread reports.
  bool frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      frame();
      std::this_thread::yield();
    }
    return true;
  }
  // The characters the editors drew inside pane `index`, a line feed between rows.
  std::string pane_text(std::size_t index) const;
};

std::string Host::pane_text(std::size_t index) const {
  const float left = static_cast<float>(index) * (pane_width + 8);
  const ImRect pane(ImVec2(left, 0), ImVec2(left + pane_width, pane_height + 16));
  std::string text;
  std::optional<float> row;
  const ImDrawData& data = *gui.draw_data();
  for (int list = 0; list < data.CmdListsCount; ++list) {
    const ImDrawList& drawn = *data.CmdLists[list];
    for (const ImDrawCmd& command : drawn.CmdBuffer) {
      if (command.UserCallback != nullptr || command.TextureId != glyph_texture_of) {
        continue;
      }
      // Each glyph is one quad: six indices, every vertex carrying the character in u.
      for (unsigned i = 0; i < command.ElemCount; i += 6) {
        const ImDrawVert& corner =
            drawn.VtxBuffer[static_cast<int>(command.VtxOffset) +
                            drawn.IdxBuffer[static_cast<int>(command.IdxOffset + i)]];
        if (!pane.Contains(corner.pos)) {
          continue;
        }
        if (row && *row != corner.pos.y) {
          text += '\n';
        }
        row = corner.pos.y;
        text += static_cast<char>(corner.uv.x);
      }
    }
  }
  return text;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What another program does: write a new file beside it, then rename it over the old one.
void rewrite_outside(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = path.parent_path() / ".outside.tmp";
  write_file(temporary, bytes);
  fs::rename(temporary, path);
}

// Every file the views keep for themselves (options, positions, backups, syntax definitions)
// goes into the test's own directory.
class DocumentView : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", (dir.path() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
  }

  std::string text_of(const Document& view) const { return view.store->content.text.to_string(); }

  // A view of a new file with `content`; its first frame puts the caret at `caret`.
  Document opened(const std::string& name, std::string_view content, std::size_t caret,
                  PaneId id = 1) {
    const fs::path path = dir.write(name, content);
    Document view = Document::create(path.string(), id);
    view.editor.pending_selection = std::pair{caret, caret};
    return view;
  }

  // Starts showing `view` and waits until its editor has the keyboard focus.
  static void show(Host& host, Document& view) {
    host.frames(3);
    ASSERT_TRUE(view.editor.has_focus());
  }

  // Modifies `view` by typing, then lets another program rewrite its file, and waits for the
  // changed-on-disk prompt.
  static void conflict(Host& host, Document& view, std::string_view typed,
                       std::string_view theirs) {
    host.type(typed);
    ASSERT_TRUE(view.store->is_modified());
    rewrite_outside(*view.store->path(), theirs);
    ASSERT_TRUE(host.frames_until([&] { return view.close_prompt == true; }))
        << "the outside change was never noticed";
  }

  TempDir dir;
};

TEST_F(DocumentView, AMissingFileGivesAnEmptyBoundViewAndSaveCreatesIt) {
  const fs::path path = dir.path() / "new.txt";
  Document view = Document::create(path.string(), 1);
  EXPECT_EQ(text_of(view), "");
  EXPECT_FALSE(view.store->is_modified());
  EXPECT_EQ(view.store->path(), path);
  EXPECT_TRUE(view.store->has_watcher());
  EXPECT_EQ(view.store->title("woxel"), "new.txt \u2014 woxel");
  EXPECT_FALSE(fs::exists(path));

  Host host({&view});
  show(host, view);
  host.type("hi");
  host.key(SDL_SCANCODE_S, ctrl_held);
  EXPECT_EQ(read_file(path), "hi");
  EXPECT_EQ(host.dialog.save_calls, 0);
  EXPECT_FALSE(view.store->is_modified());
}

TEST_F(DocumentView, AFileThatCannotBeTakenIsRefusedAndNeverOverwritten) {
  fs::create_directory(dir.path() / "folder");
  ASSERT_TRUE(test_support::make_fifo(dir.path() / "fifo"));
  struct Case {
    fs::path path;
    const char* error;
  };
  const Case cases[] = {
      {dir.write("latin1.txt", "caf\xe9\n"), "could not parse file"},
      {dir.path() / "folder", "not a regular file"},
      {dir.path() / "fifo", "not a regular file"},
  };
  for (const Case& c : cases) {
    FakeDialog dialog;
    const std::string before = fs::is_regular_file(c.path) ? read_file(c.path) : "";
    testing::internal::CaptureStderr();
    bool blocked = false;
    Document view = test_support::run_guarding_fifo(
        dir.path() / "fifo", [&] { return Document::create(c.path.string(), 1); }, blocked);
    EXPECT_FALSE(blocked) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to open " + c.path.string() + ": " + c.error + "\n");
    EXPECT_EQ(view.store->path(), std::nullopt) << c.path;
    // The view that stands in for the file says so as well.
    ASSERT_TRUE(view.notice.has_value());
    EXPECT_EQ(view.notice->text, "failed to open " + c.path.string() + ": " + c.error);
    EXPECT_TRUE(view.notice->failure);
    EXPECT_FALSE(view.store->has_watcher());
    EXPECT_EQ(text_of(view), "");
    EXPECT_FALSE(view.store->is_modified());

    // Saving asks for a name instead of writing over the refused file.
    view.store->content.text = textbuf::Text("mine");
    view.store->pending = true;
    view.save_current(dialog);
    EXPECT_EQ(dialog.save_calls, 1);
    EXPECT_EQ(fs::is_regular_file(c.path) ? read_file(c.path) : "", before);
  }
}

TEST_F(DocumentView, AnEarlyAnswerOnlyFlashesAndRestartsTheGuard) {
  Document view = opened("a.txt", "one\n", 0);
  Host host({&view});
  show(host, view);
  conflict(host, view, "x", "two\n");
  const Clock::time_point shown = host.now;
  ASSERT_EQ(view.conflict_since, shown);
  EXPECT_EQ(view.last_flash, std::nullopt);

  host.key(SDL_SCANCODE_R);
  EXPECT_EQ(text_of(view), "xone\n");
  EXPECT_EQ(view.close_prompt, true);
  EXPECT_EQ(view.last_flash, shown);

  // 0.4 s after the refused answer is still early: the half second started again.
  host.now += 400ms;
  host.key(SDL_SCANCODE_R);
  EXPECT_EQ(text_of(view), "xone\n");
  EXPECT_EQ(view.conflict_since, host.now);

  host.now += 500ms;
  host.key(SDL_SCANCODE_R);
  EXPECT_EQ(text_of(view), "two\n");
  ASSERT_TRUE(view.notice.has_value());
  EXPECT_EQ(view.notice->text, "Reloaded from disk");
  EXPECT_FALSE(view.notice->failure);
  EXPECT_EQ(view.close_prompt, std::nullopt);
  EXPECT_EQ(view.conflict_since, std::nullopt);
  EXPECT_FALSE(view.store->is_modified());

  // The first change in the view clears the notice.
  host.frames(3);
  host.type("y");
  EXPECT_EQ(view.notice, std::nullopt);
}

TEST_F(DocumentView, MergeTakesSeparateChangesAndRefusesOverlappingOnes) {
  struct Case {
    const char* theirs;
    const char* text;
    const char* notice;
  };
  const Case cases[] = {
      {"a\nb\nc!\n", "Xa\nb\nc!\n", "Merged"},
      {"Ya\nb\nc\n", "Xa\nb\nc\n", "Could not merge \u2014 changes conflict"},
  };
  for (const Case& c : cases) {
    Document view = opened("m.txt", "a\nb\nc\n", 0);
    Host host({&view});
    show(host, view);
    conflict(host, view, "X", c.theirs);
    host.now += 500ms;
    host.key(SDL_SCANCODE_M);
    EXPECT_EQ(text_of(view), c.text) << c.theirs;
    ASSERT_TRUE(view.notice.has_value());
    EXPECT_EQ(view.notice->text, c.notice);
    EXPECT_EQ(view.close_prompt, std::nullopt);
    EXPECT_TRUE(view.store->is_modified());
  }
}

TEST_F(DocumentView, OverwriteKeepsTheOutsideVersionAsFirstBackup) {
  Document view = opened("o.txt", "base\n", 0);
  Host host({&view});
  show(host, view);
  conflict(host, view, "mine ", "theirs\n");
  host.now += 1s;
  host.key(SDL_SCANCODE_O);
  const fs::path path = *view.store->path();
  EXPECT_EQ(read_file(path), "mine base\n");
  EXPECT_EQ(read_file(fileward::backup_path(fileward::CacheEnv::from_process(), path, 1)),
            "theirs\n");
  EXPECT_FALSE(view.store->is_modified());
  EXPECT_EQ(view.close_prompt, std::nullopt);
}

TEST_F(DocumentView, UndoRestoresTheCaretAndRedoSelectsTheReinsertedText) {
  struct Keys {
    Modifiers undo_mods;
    SDL_Scancode undo_key;
    Modifiers redo_mods;
    SDL_Scancode redo_key;
  };
  const Keys keys[] = {
      {ctrl_held, SDL_SCANCODE_Z, ctrl_held, SDL_SCANCODE_Y},
      {ctrl_shift, SDL_SCANCODE_Y, ctrl_shift, SDL_SCANCODE_Z},
  };
  for (const Keys& k : keys) {
    Document view = opened("u.txt", "hello world", 5);
    Host host({&view});
    show(host, view);
    host.type(" big");
    host.key(SDL_SCANCODE_END);
    ASSERT_EQ(text_of(view), "hello big world");
    ASSERT_EQ(view.editor.caret, 15U);

    host.key(k.undo_key, k.undo_mods);
    host.frame();
    EXPECT_EQ(text_of(view), "hello world");
    EXPECT_EQ(view.editor.caret, 5U);
    EXPECT_EQ(view.editor.anchor, 5U);

    // What differs between the texts is "big " (after the common "hello "): it is selected,
    // the caret at its end.
    host.key(k.redo_key, k.redo_mods);
    host.frame();
    EXPECT_EQ(text_of(view), "hello big world");
    EXPECT_EQ(view.editor.caret, 10U);
    EXPECT_EQ(view.editor.anchor, 6U);
  }
}

// Undo and redo hand the editor the step as an edit: what it keeps about the text (here the
// word counts) follows at once instead of being dropped and built from the whole text again.
TEST_F(DocumentView, UndoAndRedoAreFollowedLikeEdits) {
  Document view = opened("f.txt", "alpha beta\ngamma delta\n", 6);
  Host host({&view});
  show(host, view);
  host.type("omega ");
  host.frames(2);
  ASSERT_EQ(text_of(view), "alpha omega beta\ngamma delta\n");
  const auto counted = [&] {
    const auto* counts = view.editor.word_counts();
    return counts == nullptr ? std::string("(dropped)")
                             : std::to_string(counts->list().size()) + " words, omega " +
                                   std::to_string(counts->count("omega"));
  };
  ASSERT_EQ(counted(), "5 words, omega 1");
  view.undo();
  EXPECT_EQ(text_of(view), "alpha beta\ngamma delta\n");
  EXPECT_EQ(counted(), "4 words, omega 0");
  view.redo();
  EXPECT_EQ(text_of(view), "alpha omega beta\ngamma delta\n");
  EXPECT_EQ(counted(), "5 words, omega 1");
  host.frame();
  // Redo selects the reinserted text, the caret at its end.
  EXPECT_EQ(view.editor.caret, 12U);
  EXPECT_EQ(view.editor.anchor, 6U);
}

// A file another program changed is read again when the view is unmodified (noticed while
// polling) or when asked to: the editor follows the new content as one edit, so what it keeps
// (here the word counts) is there at once, and the caret stays where it was.
TEST_F(DocumentView, AReloadIsFollowedLikeAnEdit) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "reloaded when asked" : "reloaded when polled");
    Document view = opened("r.txt", "alpha beta\ngamma\n", 3);
    Host host({&view});
    show(host, view);
    host.frames(2);
    ASSERT_NE(view.editor.word_counts(), nullptr);
    rewrite_outside(*view.store->path(), "alpha beta\ngamma\ndelta epsilon\n");
    if (asked) {
      view.reload();
    } else {
      ASSERT_TRUE(host.frames_until([&] { return text_of(view).ends_with("epsilon\n"); }));
    }
    EXPECT_EQ(text_of(view), "alpha beta\ngamma\ndelta epsilon\n");
    ASSERT_NE(view.editor.word_counts(), nullptr);
    EXPECT_EQ(view.editor.word_counts()->list().size(), 5U);
    EXPECT_EQ(view.editor.word_counts()->count("epsilon"), 1U);
    host.frame();
    EXPECT_EQ(view.editor.caret, 3U);
    host.type("X");
    EXPECT_EQ(text_of(view), "alpXha beta\ngamma\ndelta epsilon\n");
  }
}

// Changes the stored text as another view's frame does.
void edit_elsewhere(Document& view, const std::string& text) {
  view.store->content.text = textbuf::Text(text);
  view.store->pending = true;
  view.store->bump_revision();
  view.store->commit();
}

// With two views side by side, keys typed into the one the keys go to never answer the other's
// prompt; that prompt keeps waiting, its file and text untouched, and takes its keys once they go
// to its view. Two prompts shown at once are two windows, each over its own pane.
TEST_F(DocumentView, PromptKeysAnswerOnlyTheViewTheKeysGoTo) {
  Document left = opened("left.txt", "one\n", 0, 1);
  Document right = opened("right.txt", "two\n", 0, 2);
  Host host({&left, &right});
  show(host, right);
  edit_elsewhere(left, "mine\n");
  rewrite_outside(*left.store->path(), "theirs\n");
  ASSERT_TRUE(host.frames_until([&] { return left.close_prompt == true; }));

  host.point_at(1);
  host.now += 1s;
  host.stroke(SDL_SCANCODE_R, "r");
  host.stroke(SDL_SCANCODE_O, "o");
  host.stroke(SDL_SCANCODE_M, "m");
  EXPECT_EQ(text_of(right), "romtwo\n");
  EXPECT_EQ(text_of(left), "mine\n");
  EXPECT_EQ(left.close_prompt, true);
  EXPECT_EQ(read_file(*left.store->path()), "theirs\n");
  EXPECT_TRUE(left.store->is_modified());

  left.ask_before_closing();
  right.ask_before_closing();
  host.frames(2);
  const auto left_window = host.gui.window_rect(dockwork::confirm::window_name(1).c_str());
  const auto right_window = host.gui.window_rect(dockwork::confirm::window_name(2).c_str());
  ASSERT_TRUE(left_window && right_window);
  EXPECT_NEAR(left_window->center().x, pane_left(0) + pane_width / 2, 1);
  EXPECT_NEAR(right_window->center().x, pane_left(1) + pane_width / 2, 1);
  host.stroke(SDL_SCANCODE_S, "s");
  EXPECT_TRUE(right.close_now);
  EXPECT_EQ(read_file(*right.store->path()), "romtwo\n");
  EXPECT_EQ(left.close_prompt, false);
  EXPECT_FALSE(left.close_now);
  EXPECT_EQ(read_file(*left.store->path()), "theirs\n");

  host.point_at(0);
  host.key(SDL_SCANCODE_D);
  EXPECT_TRUE(left.close_now);
  EXPECT_EQ(read_file(*left.store->path()), "theirs\n");
}

// A reload is a step: undo brings back the text from before it, unsaved edits included, and shows
// it modified; redo comes back to the file's text, unmodified.
TEST_F(DocumentView, UndoAfterAReloadBringsBackTheTextBeforeIt) {
  struct Case {
    const char* what;
    const char* typed;  // before the other program writes; nothing: the view is unmodified
    const char* undone;
  };
  const Case cases[] = {
      {"reloaded when the prompt was answered", "x", "xalpha\n"},
      {"taken over while unmodified", "", "alpha\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document view = opened("r.txt", "alpha\n", 0);
    Host host({&view});
    show(host, view);
    host.type(c.typed);
    rewrite_outside(*view.store->path(), "beta\n");
    if (*c.typed != '\0') {
      ASSERT_TRUE(host.frames_until([&] { return view.close_prompt == true; }));
      host.now += 1s;
      host.key(SDL_SCANCODE_R);
    }
    ASSERT_TRUE(host.frames_until([&] { return text_of(view) == "beta\n"; }));
    EXPECT_FALSE(view.store->is_modified());

    host.key(SDL_SCANCODE_Z, ctrl_held);
    EXPECT_EQ(text_of(view), c.undone);
    EXPECT_TRUE(view.store->is_modified());
    host.frame();
    EXPECT_EQ(host.pane_text(0), std::string(c.undone).substr(0, std::strlen(c.undone) - 1));

    host.key(SDL_SCANCODE_Y, ctrl_held);
    EXPECT_EQ(text_of(view), "beta\n");
    EXPECT_FALSE(view.store->is_modified());
  }
}

// Ctrl+O replaces the document of every view of it: a modified one asks first, with the keys of
// the unsaved-changes prompt. Cancelling the prompt or the dialog keeps everything.
TEST_F(DocumentView, OpenOverAModifiedDocumentAsksFirst) {
  struct Case {
    const char* what;
    SDL_Scancode answer;
    bool chosen;  // the dialog chooses the second file; otherwise it is cancelled
    int dialogs;
    const char* text;
    const char* on_disk;
    bool second;  // the view shows the second file
  };
  const Case cases[] = {
      {"cancelled", SDL_SCANCODE_ESCAPE, true, 0, "xfirst", "first", false},
      {"discarded, dialog cancelled", SDL_SCANCODE_D, false, 1, "xfirst", "first", false},
      {"discarded", SDL_SCANCODE_D, true, 1, "other", "first", true},
      {"saved, dialog cancelled", SDL_SCANCODE_S, false, 1, "xfirst", "xfirst", false},
      {"saved", SDL_SCANCODE_S, true, 1, "other", "xfirst", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path second = dir.write("second.txt", "other");
    Document view = opened("first.txt", "first", 0);
    const fs::path first = *view.store->path();
    Host host({&view});
    show(host, view);
    host.type("x");
    if (c.chosen) {
      host.dialog.opens.push_back(second);
    }
    host.key(SDL_SCANCODE_O, ctrl_held);
    host.frame();
    EXPECT_EQ(host.dialog.open_calls, 0);
    EXPECT_EQ(view.close_prompt, false);
    EXPECT_NE(host.gui.drawn_text().find("Save changes before opening another file?"),
              std::string::npos);

    host.key(c.answer);
    host.frame();
    EXPECT_EQ(host.dialog.open_calls, c.dialogs);
    EXPECT_EQ(view.close_prompt, std::nullopt);
    EXPECT_FALSE(view.close_now);
    EXPECT_EQ(text_of(view), c.text);
    EXPECT_EQ(read_file(first), c.on_disk);
    EXPECT_EQ(view.store->path(), c.second ? second : first);
    EXPECT_EQ(view.store->is_modified(), std::string_view(c.text) != c.on_disk && !c.second);
  }
}

// A failed save is printed and shown in the view as a failure notice, drawn over its pane in the
// accent's colours. It stays until a key press or click in that view once eight seconds have
// passed since it was first drawn; a press before then lets it go when they have.
TEST_F(DocumentView, AFailureNoticeStaysUntilTheViewsNextInputAndEightSeconds) {
  struct Case {
    const char* what;
    std::chrono::seconds first_input;  // when the key press comes
    bool click;                        // a click in the pane instead of a key
    std::chrono::seconds gone;         // when the notice is gone at the latest
  };
  const Case cases[] = {
      {"a key after a second", 1s, false, 8s},
      {"a key after twenty seconds", 20s, false, 20s},
      {"a click after a second", 1s, true, 8s},
      {"a click after ten seconds", 10s, true, 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(dir.path() / "folder");
    Document view = opened("folder/f.txt", "text", 0);
    Host host({&view});
    show(host, view);
    host.type("x");
    fs::remove_all(dir.path() / "folder");
    testing::internal::CaptureStderr();
    host.key(SDL_SCANCODE_S, ctrl_held);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(printed.starts_with("failed to save: ")) << printed;
    ASSERT_TRUE(view.notice.has_value());
    EXPECT_EQ(view.notice->text + "\n", printed);
    EXPECT_TRUE(view.store->is_modified());
    host.frame();
    const Clock::time_point shown = host.now;
    EXPECT_NE(host.gui.drawn_text().find(view.notice->text), std::string::npos);

    const auto input = [&] {
      if (c.click) {
        host.gui.click(ImVec2(100, 100));
        host.settle();
      } else {
        host.key(SDL_SCANCODE_RIGHT);
      }
    };
    // Frames alone, however late, do not let it go.
    host.now = shown + c.first_input - 1s;
    host.frames(2);
    EXPECT_TRUE(view.notice.has_value());
    host.now = shown + c.first_input;
    input();
    EXPECT_EQ(view.notice.has_value(), c.first_input < 8s);
    host.now = shown + c.gone - 1s;
    host.frame();
    EXPECT_EQ(view.notice.has_value(), c.gone > c.first_input);
    host.now = shown + c.gone;
    host.frame();
    EXPECT_FALSE(view.notice.has_value());
    EXPECT_EQ(text_of(view), "xtext");
  }
}

// A failure notice is drawn in the view it concerns, in the accent's fill, whether or not the
// keys go to that view, and keys of another view do not let it go.
TEST_F(DocumentView, AFailureNoticeShowsInItsOwnPane) {
  Document left = opened("left.txt", "one\n", 0, 1);
  Document right = opened("right.txt", "two\n", 0, 2);
  Host host({&left, &right});
  show(host, right);
  host.point_at(1);
  left.show_failure("failed to save: it went wrong");
  host.frame();
  const ImU32 fill = toolkit::to_imu32(dockwork::accent::filled(
      dockwork::accent::Tone::Amber, dockwork::accent::current_base(), 1.0F));
  const ImDrawData& data = *host.gui.draw_data();
  std::optional<ImRect> filled;
  for (int list = 0; list < data.CmdListsCount; ++list) {
    for (const ImDrawVert& vertex : data.CmdLists[list]->VtxBuffer) {
      if (vertex.col == fill) {
        filled = filled ? ImRect(ImMin(filled->Min, vertex.pos), ImMax(filled->Max, vertex.pos))
                        : ImRect(vertex.pos, vertex.pos);
      }
    }
  }
  ASSERT_TRUE(filled.has_value()) << "nothing in the accent's fill";
  EXPECT_GT(filled->GetWidth(), 100);
  EXPECT_GE(filled->Min.x, pane_left(0));
  EXPECT_LE(filled->Max.x, pane_left(0) + pane_width);
  EXPECT_GT(filled->Min.y, pane_height / 2);
  EXPECT_NE(host.gui.drawn_text().find("failed to save: it went wrong"), std::string::npos);

  host.now += 9s;
  host.key(SDL_SCANCODE_RIGHT);
  host.frame();
  EXPECT_TRUE(left.notice.has_value());
  host.gui.click(ImVec2(100, 100));
  host.settle();
  EXPECT_FALSE(left.notice.has_value());
}

TEST_F(DocumentView, GoToLine) {
  struct Case {
    const char* typed;
    std::size_t caret;
  };
  // The caret starts at 1; a text that is no number leaves it there. Carets count characters,
  // so the two bytes of "é" count once.
  const Case cases[] = {{"0", 0}, {"1", 0}, {"2", 2}, {" +3 ", 5}, {"99", 5}, {"12a", 1}};
  for (const Case& c : cases) {
    Document view = opened("g.txt", "é\nbb\nccc", 1);
    Host host({&view});
    show(host, view);
    host.key(SDL_SCANCODE_I, ctrl_held);
    ASSERT_TRUE(view.goto_open);
    host.frames(2);
    host.type(c.typed);
    EXPECT_EQ(view.goto_text, c.typed);
    host.key(SDL_SCANCODE_RETURN);
    host.frame();
    EXPECT_FALSE(view.goto_open) << c.typed;
    EXPECT_EQ(view.editor.caret, c.caret) << c.typed;
    EXPECT_EQ(text_of(view), "é\nbb\nccc");
  }
}

TEST_F(DocumentView, EscapeClosesGoToLineAndKeysReachTheEditorAgain) {
  Document view = opened("e.txt", "abc", 3);
  Host host({&view});
  show(host, view);
  host.key(SDL_SCANCODE_I, ctrl_held);
  host.frames(2);
  host.type("2");
  host.key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(view.goto_open);
  EXPECT_EQ(text_of(view), "abc");
  host.frames(3);
  host.type("d");
  EXPECT_EQ(text_of(view), "abcd");
}

TEST_F(DocumentView, SplitViewsShareEditsAndAnOpenReplacesTheFileOfBoth) {
  const fs::path second = dir.write("second.txt", "other");
  Document left = opened("first.txt", "first", 5);
  Document right = left.split(2);
  EXPECT_EQ(right.store, left.store);
  EXPECT_EQ(right.id, 2U);
  Host host({&left, &right});
  // Both editors ask for the keyboard; the one drawn last gets it. Its caret was not copied.
  show(host, right);
  host.type("Q");
  EXPECT_EQ(text_of(left), "Qfirst");
  host.frame();
  EXPECT_EQ(host.pane_text(0), "Qfirst");
  EXPECT_EQ(host.pane_text(1), "Qfirst");

  // Ctrl+O in the right-hand pane, the edit discarded: both panes show the newly opened file.
  host.point_at(1);
  host.dialog.opens.push_back(second);
  host.key(SDL_SCANCODE_O, ctrl_held);
  ASSERT_EQ(right.close_prompt, false);
  host.key(SDL_SCANCODE_D);
  host.frame();
  EXPECT_EQ(host.dialog.open_calls, 1);
  EXPECT_EQ(left.store->path(), second);
  EXPECT_EQ(host.pane_text(0), "other");
  EXPECT_EQ(host.pane_text(1), "other");
  EXPECT_FALSE(left.store->is_modified());
}

// Whatever changes the stored text (typing in one view, undo and redo in the other, a change made
// elsewhere, a reload from disk), both views show the stored text, and typing goes on from it.
TEST_F(DocumentView, SplitViewsFollowEveryChangeOfTheStoredText) {
  Document left = opened("shared.txt", "alpha\nbeta\n", 0);
  Document right = left.split(2);
  Host host({&left, &right});
  show(host, right);
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* text;
  };
  const Step steps[] = {
      {"typed in the right view", [&] { host.type("Q"); }, "Qalpha\nbeta\n"},
      {"undone in the left view", [&] { left.undo(); }, "alpha\nbeta\n"},
      {"redone in the left view", [&] { left.redo(); }, "Qalpha\nbeta\n"},
      {"changed elsewhere", [&] { edit_elsewhere(left, "Qalpha\ngamma\nbeta\n"); },
       "Qalpha\ngamma\nbeta\n"},
      {"typed again after it", [&] { host.type("x"); }, "Qxalpha\ngamma\nbeta\n"},
      {"reloaded from disk",
       [&] {
         write_file(dir.path() / "shared.txt", "one\nbeta\n");
         left.reload();
       },
       "one\nbeta\n"},
      {"typed after the reload, where the caret stayed", [&] { host.type("y"); }, "onye\nbeta\n"},
  };
  for (const Step& step : steps) {
    step.act();
    host.frame();
    EXPECT_EQ(text_of(left), step.text) << step.what;
    // Each view shows the stored content itself: no copy of it is kept beside it.
    for (const Document* view : {&left, &right}) {
      EXPECT_EQ(view->editor.text().to_string(), step.text) << step.what;
      EXPECT_TRUE(view->editor.text().same_root(left.store->content.text)) << step.what;
      // Followed as an edit: the word counts were kept, not left to be counted afresh.
      EXPECT_NE(view->editor.word_counts(), nullptr) << step.what;
    }
    const std::string shown = std::string(step.text).substr(0, std::string(step.text).rfind('\n'));
    EXPECT_EQ(host.pane_text(0), shown) << step.what;
    EXPECT_EQ(host.pane_text(1), shown) << step.what;
  }
}

// The new text has as many bytes as the old one but other lines, and the view's syntax is set
// again for the new name in the same frame: the editor must still lay out the new lines.
TEST_F(DocumentView, AnOpenedFileReplacesAnUneditedOneOfTheSameSize) {
  const fs::path second = dir.write("second.txt", "wxyz\n");
  Document view = opened("first.txt", "ab\ncd", 0);
  Host host({&view});
  show(host, view);
  EXPECT_EQ(host.pane_text(0), "ab\ncd");
  host.dialog.opens.push_back(second);
  host.key(SDL_SCANCODE_O, ctrl_held);
  host.frames(3);
  EXPECT_EQ(host.pane_text(0), "wxyz");
}

TEST_F(DocumentView, UnsavedChangesPrompt) {
  struct Case {
    SDL_Scancode key;
    std::optional<fs::path> chosen;  // for Save: the dialog's answer
    std::optional<bool> prompt;
    bool close_now;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, std::nullopt, std::nullopt, false},
      {SDL_SCANCODE_D, std::nullopt, std::nullopt, true},
      {SDL_SCANCODE_S, std::nullopt, false, false},  // the dialog was cancelled: ask on
      {SDL_SCANCODE_S, dir.path() / "saved.txt", std::nullopt, true},
  };
  for (const Case& c : cases) {
    Document view = Document::create(std::nullopt, 1);
    Host host({&view});
    show(host, view);
    host.type("draft");
    if (c.chosen) {
      host.dialog.saves.push_back(*c.chosen);
    }
    view.close_prompt = false;
    host.frame();
    host.key(c.key);
    EXPECT_EQ(view.close_prompt, c.prompt) << c.key;
    EXPECT_EQ(view.close_now, c.close_now) << c.key;
    EXPECT_EQ(text_of(view), "draft") << "a key for the prompt reached the editor";
    if (c.chosen) {
      EXPECT_EQ(read_file(*c.chosen), "draft");
    }
  }
}

TEST_F(DocumentView, SaveOfAnUntitledViewKeepsNoSyntaxButSaveAsTakesOne) {
  fs::create_directories(dir.path() / "config" / "oxel" / "syntax");
  dir.write("config/oxel/syntax/foo.oxel", "extensions foo\nkeywords let\n");
  Document view = Document::create(std::nullopt, 1);
  Host host({&view});
  show(host, view);
  EXPECT_FALSE(view.editor.syntax().has_value());
  host.type("let x");

  const fs::path first = dir.path() / "a.foo";
  host.dialog.saves.push_back(first);
  host.key(SDL_SCANCODE_S, ctrl_held);
  EXPECT_EQ(read_file(first), "let x");
  EXPECT_FALSE(view.editor.syntax().has_value());
  EXPECT_TRUE(Document::create(first.string(), 2).editor.syntax().has_value());

  const fs::path second = dir.path() / "b.foo";
  host.dialog.saves.push_back(second);
  host.key(SDL_SCANCODE_S, ctrl_shift);
  EXPECT_EQ(read_file(second), "let x");
  EXPECT_EQ(view.store->path(), second);
  ASSERT_TRUE(view.editor.syntax().has_value());
  EXPECT_EQ(view.editor.syntax()->extensions, std::vector<std::string>{"foo"});
}

TEST_F(DocumentView, ARememberedPositionPlacesTheCaretOfTheNextView) {
  Document view = opened("p.txt", "one\ntwo\nthree", 6);
  Host host({&view});
  show(host, view);
  ASSERT_EQ(view.editor.caret, 6U);
  view.remember_position();
  const Document again = Document::create(view.store->path()->string(), 2);
  EXPECT_EQ(again.editor.pending_selection, (std::pair<std::size_t, std::size_t>{6, 6}));
}

TEST(Sheet, DarkIsDarkerAndMoreSaturatedLightIsBrighterAndPaler) {
  namespace accent = dockwork::accent;
  for (const bool dark : {true, false}) {
    const accent::Base base = dark ? accent::Base::Dark : accent::Base::Light;
    const toolkit::Hsva panel = toolkit::to_hsva(accent::tinted(accent::Tone::Amber, base, 1.0F));
    const toolkit::Hsva sheet_hsva = toolkit::to_hsva(toolkit::from_vec4(sheet(dark)));
    if (dark) {
      EXPECT_LT(sheet_hsva.v, panel.v);
      EXPECT_GT(sheet_hsva.s, panel.s);
    } else {
      EXPECT_GT(sheet_hsva.v, panel.v);
      EXPECT_LT(sheet_hsva.s, panel.s);
    }
    EXPECT_NEAR(sheet_hsva.h, panel.h, 0.02F) << dark;
  }
}

TEST(Report, PrintsAndShowsOnlyAFailure) {
  Document view = Document::create(std::nullopt, 1);
  testing::internal::CaptureStderr();
  view.report(oxel_core::files::Saved{});
  view.report(oxel_core::files::Cancelled{});
  EXPECT_EQ(view.notice, std::nullopt);
  view.report(oxel_core::files::Failed{"failed to save: could not write file"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to save: could not write file\n");
  ASSERT_TRUE(view.notice.has_value());
  EXPECT_EQ(view.notice->text, "failed to save: could not write file");
  EXPECT_TRUE(view.notice->failure);
}

}  // namespace
}  // namespace woxel
