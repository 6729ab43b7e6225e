#include "woxel/workspace.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dockwork/top_bar.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "test_support/temp_dir.h"

namespace woxel {
namespace {

namespace tiles = toolkit::tiles;
using test_support::Modifiers;
using Kind = Command::Kind;

// A user who cancels every file dialog.
class CancellingDialog final : public oxel_core::files::Dialog {
 public:
  std::optional<std::filesystem::path> open_file(const std::filesystem::path&) override {
    // A cancelled dialog returns nothing, so this count is how a test tells that the dialog was
    // reached at all.
    ++opens;
    return std::nullopt;
  }
  int opens = 0;
  std::optional<std::filesystem::path> save_file(const std::filesystem::path&) override {
    return std::nullopt;
  }
};

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedVariable {
 public:
  // The old value is copied before setenv(), which may invalidate the pointer getenv() returned.
  // The name is kept as a pointer only and has to outlive the object; the fixture passes literals.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  // An empty optional means that the variable did not exist, and it is removed again; a variable
  // that was set to an empty text is set back to that.
  ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Positions shift as tabs are closed or moved, so tests note the ids first and recognise documents
// by them.
std::vector<PaneId> ids(const Workspace& workspace) {
  std::vector<PaneId> list;
  for (const Document& document : workspace.documents) {
    list.push_back(document.id);
  }
  return list;
}

// Changes the text as the view records a frame's edit.
void edit(Document& document, const std::string& text) {
  document.store->content.text = textbuf::Text(text);
  document.store->pending = true;
  document.store->bump_revision();
  document.store->commit();
}

// Arranges the documents (by index) side by side in tab rows, each row's first tab in front.
void arrange(Workspace& workspace, const std::vector<std::vector<std::size_t>>& rows) {
  Dock::Tree tree("documents");
  std::vector<tiles::TileId> row_tiles;
  for (const auto& row : rows) {
    std::vector<tiles::TileId> panes;
    for (const std::size_t index : row) {
      panes.push_back(tree.insert_pane(workspace.documents[index].id));
    }
    row_tiles.push_back(
        tree.tiles().insert_container(tiles::Container::make(tiles::Kind::Tabs, panes)));
  }
  tree.tiles().set_root(
      tree.tiles().insert_container(tiles::Container::make(tiles::Kind::Horizontal, row_tiles)));
  workspace.dock = Dock::from_tree(std::move(tree));
  // The new dock knows nothing of the active document until this call, so a test that wants
  // another one active has to set `active` before it calls arrange().
  workspace.dock.focus_or_add(workspace.documents[workspace.active].id);
}

// Options, positions and backups of the program go to a home of the test's own.
class WorkspaceTest : public ::testing::Test {
 protected:
  // create() already makes the first document, so the loop starts at 1 and a count of 0 would
  // still give one. The last document opened is the active one: untitled(3) leaves `active` at 2.
  Workspace untitled(std::size_t count) {
    Workspace workspace = Workspace::create(std::nullopt, settings());
    for (std::size_t i = 1; i < count; ++i) {
      workspace.open(std::nullopt);
    }
    return workspace;
  }
  std::string file(const std::string& name, const std::string& content = "text\n") {
    const std::filesystem::path path = files.path() / name;
    // Lets a name hold folders, as "a/notes.txt" and "b/notes.txt" do for two files of the same
    // name.
    std::filesystem::create_directories(path.parent_path());
    return files.write(std::filesystem::relative(path, files.path()).string(), content).string();
  }
  void run(Workspace& workspace, Command command) { workspace.execute(command, dialog); }
  // For commands without a value; one that carries a value, such as a tab width, goes through the
  // overload above.
  void run(Workspace& workspace, Kind kind) { run(workspace, Command{kind, 0}); }
  void frame(Workspace& workspace) {
    // The time is read once for each call, so all frames that one settle() runs see the same
    // moment.
    ViewServices services{glyphs, dialog, Clock::now()};
    headless.frame([&] { workspace.ui(services); });
  }
  void settle(Workspace& workspace) {
    ViewServices services{glyphs, dialog, Clock::now()};
    headless.settle([&] { workspace.ui(services); });
  }
  // The frames have run by the time this returns, so a test can check the effect of the key at
  // once.
  void key(Workspace& workspace, SDL_Scancode code, Modifiers modifiers) {
    headless.key(code, modifiers);
    settle(workspace);
  }
  // As a hand does: the pointer rests on the place for a frame before the click.
  void click(Workspace& workspace, ImVec2 position, test_support::Button button = {}) {
    headless.move_pointer(position);
    settle(workspace);
    headless.click(position, button);
    settle(workspace);
  }

  // The options file of the test's home.
  WindowOptions settings() const {
    return WindowOptions::load(
        oxel_core::options::Env{(home.path() / "config").string(), home.path().string()});
  }

  test_support::TempDir home;
  test_support::TempDir files;
  ScopedVariable home_variable{"HOME", home.path().string()};
  ScopedVariable config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  ScopedVariable state{"XDG_STATE_HOME", (home.path() / "state").string()};
  ScopedVariable cache{"XDG_CACHE_HOME", (home.path() / "cache").string()};
  ScopedVariable data{"XDG_DATA_HOME", (home.path() / "data").string()};
  test_support::Headless headless;
  // No ink: the editor lays out and draws nothing textured.
  test_support::FixedGlyphs glyphs;
  CancellingDialog dialog;
};

TEST_F(WorkspaceTest, NewTabsTakeTheNextIdsAndStandRightAfterTheActiveTab) {
  Workspace workspace = untitled(2);
  // Steps from the second tab to the first, so that a tab is left after the active one and "right
  // after the active tab" differs from "at the end".
  workspace.step(false);
  ASSERT_EQ(workspace.active, 0U);
  const PaneId first = workspace.documents[0].id;
  const PaneId last = workspace.documents[1].id;

  run(workspace, Kind::NewTab);
  run(workspace, Kind::NewTab);
  ASSERT_EQ(workspace.documents.size(), 4U);
  const PaneId n = workspace.documents[1].id;
  // The first new tab goes to position 1 and becomes active; the second therefore goes to position
  // 2, not between the first tab and its predecessor. Ids are handed out in sequence, hence n and
  // n + 1.
  EXPECT_EQ(ids(workspace), (std::vector<PaneId>{first, n, n + 1, last}));
  EXPECT_EQ(workspace.active, 2U);
  EXPECT_EQ(workspace.focus_request, n + 1);
  // The dock holds them in the same order, so a frame keeps it.
  settle(workspace);
  EXPECT_EQ(ids(workspace), (std::vector<PaneId>{first, n, n + 1, last}));
  EXPECT_EQ(workspace.active, 2U);
  EXPECT_EQ(workspace.title(), "Untitled \u2014 woxel");
}

TEST_F(WorkspaceTest, AnUntitledTabWithoutChangesIsGoneOnceClosed) {
  Workspace workspace = untitled(2);
  // There is no file and no change to bring back, so the tab is not remembered, and reopening with
  // an empty list does nothing.
  run(workspace, Kind::CloseTab);
  EXPECT_EQ(workspace.documents.size(), 1U);
  EXPECT_TRUE(workspace.closed.empty());
  run(workspace, Kind::ReopenClosedTab);
  EXPECT_EQ(workspace.documents.size(), 1U);
}

TEST_F(WorkspaceTest, AClosedFileComesBackAsTheSameViewAfterTheActiveTab) {
  const std::string path = file("notes.txt", "one\n");
  Workspace workspace = Workspace::create(path, settings());
  edit(workspace.documents[0], "one\ntwo\n");
  ASSERT_FALSE(workspace.documents[0].store->write_to(path).has_value());
  const PaneId id = workspace.documents[0].id;
  const std::size_t steps = workspace.documents[0].store->history().size();
  run(workspace, Kind::NewTab);
  run(workspace, Kind::NewTab);
  workspace.step(true);  // wraps round to the file
  ASSERT_EQ(workspace.documents[workspace.active].id, id);

  run(workspace, Kind::CloseTab);
  ASSERT_EQ(workspace.documents.size(), 2U);
  ASSERT_EQ(workspace.closed.size(), 1U);
  // The tab that followed it in the row took its place.
  ASSERT_EQ(workspace.active, 0U);
  run(workspace, Kind::ReopenClosedTab);
  ASSERT_EQ(workspace.documents.size(), 3U);
  EXPECT_EQ(workspace.active, 1U);
  const Document& back = workspace.documents[1];
  EXPECT_EQ(back.id, id);
  EXPECT_EQ(back.store->content.text.to_string(), "one\ntwo\n");
  EXPECT_EQ(back.store->history().size(), steps);
  EXPECT_FALSE(back.store->is_modified());
  EXPECT_TRUE(workspace.closed.empty());
  settle(workspace);
  EXPECT_EQ(workspace.documents[1].id, id);
}

// Both views share one store, so closing one of them loses nothing, and the prompt is due only
// when the last view would take the changes with it.
TEST_F(WorkspaceTest, ClosingOneOfTwoViewsOfAModifiedFileDoesNotAskButTheLastViewDoes) {
  Workspace workspace = Workspace::create(file("draft.txt", "a"), settings());
  edit(workspace.documents[0], "ab");
  run(workspace, Kind::DuplicateView);
  ASSERT_EQ(workspace.documents.size(), 2U);
  ASSERT_EQ(workspace.documents[0].store, workspace.documents[1].store);

  run(workspace, Kind::CloseTab);
  ASSERT_EQ(workspace.documents.size(), 1U);
  EXPECT_FALSE(workspace.documents[0].close_prompt.has_value());

  run(workspace, Kind::CloseTab);
  ASSERT_EQ(workspace.documents.size(), 1U);
  // close_prompt is an optional bool, and an empty one does not equal false. This passes only if a
  // prompt is present and holds false; an absent prompt is tested with has_value() or nullopt.
  EXPECT_EQ(workspace.documents[0].close_prompt, false);
  EXPECT_FALSE(workspace.documents[0].close_now);
}

TEST_F(WorkspaceTest, TabsOfTheSameNameAreNumberedInDocumentOrder) {
  Workspace workspace = Workspace::create(file("a/notes.txt"), settings());
  workspace.open(file("b/notes.txt"));
  workspace.open(std::nullopt);
  workspace.open(std::nullopt);
  workspace.open(file("c/other.md"));
  const std::vector<PaneId> panes = ids(workspace);
  // Only the file name counts, not the folder: two files called notes.txt are numbered by their
  // position in the list, and a name that occurs once gets no number.
  const std::string titles[] = {"notes.txt (1)", "notes.txt (2)", "Untitled (1)", "Untitled (2)",
                                "other.md"};
  ViewServices services{glyphs, dialog, Clock::now()};
  Editors editors(workspace.documents, services);
  for (std::size_t i = 0; i < panes.size(); ++i) {
    EXPECT_EQ(editors.title(panes[i]), titles[i]);
    EXPECT_EQ(numbered_title(workspace.documents, panes[i]), titles[i]);
  }
  // A pane without a document is an untitled one that is in no list.
  EXPECT_EQ(numbered_title(workspace.documents, panes.back() + 100), "Untitled (1)");

  // With the first notes.txt gone the other one is alone with its name, so its number disappears:
  // it is worked out from the list at each call and not stored.
  workspace.remove(0);
  EXPECT_EQ(numbered_title(workspace.documents, panes[1]), "notes.txt");
}

TEST_F(WorkspaceTest, SteppingCyclesWithinTheActiveTabsRow) {
  struct Case {
    std::size_t from;
    bool forward;
    std::size_t to;
  };
  // Row one holds documents 0, 1 and 2; row two holds document 3 alone.
  const Case cases[] = {
      {2, true, 0}, {0, false, 2}, {1, true, 2}, {1, false, 0}, {3, true, 3}, {3, false, 3},
  };
  for (const Case& c : cases) {
    Workspace workspace = untitled(4);
    // Has to come before arrange(), which focuses the active document in the dock it builds.
    workspace.active = c.from;
    arrange(workspace, {{0, 1, 2}, {3}});
    workspace.step(c.forward);
    const PaneId target = workspace.documents[c.to].id;
    EXPECT_EQ(workspace.active, c.to) << c.from << (c.forward ? " forward" : " backward");
    EXPECT_EQ(workspace.focus_request, target);
    // No frame has run since the step, so the dock itself must already show the target in front of
    // its row.
    const std::vector<PaneId> front = visible_panes(workspace.dock);
    EXPECT_NE(std::find(front.begin(), front.end(), target), front.end());
  }
}

TEST_F(WorkspaceTest, MovingATabShiftsItInTheRowAndInTheDocumentOrder) {
  struct Case {
    std::size_t from;
    bool forward;
    std::vector<std::size_t> order;
    std::size_t active;
  };
  // `order` lists the old positions in their new sequence. Moving tab 2 forward takes it round to
  // the front and shifts the others back, giving {2, 0, 1}; a mere swap of the two ends would give
  // {2, 1, 0}. `active` follows the moved tab to its new position.
  const Case cases[] = {
      {2, true, {2, 0, 1}, 0},
      {0, false, {1, 2, 0}, 2},
      {1, true, {0, 2, 1}, 2},
      {1, false, {1, 0, 2}, 0},
  };
  for (const Case& c : cases) {
    Workspace workspace = untitled(3);
    const std::vector<PaneId> before = ids(workspace);
    workspace.active = c.from;
    workspace.move_tab(c.forward);
    std::vector<PaneId> expected;
    for (const std::size_t index : c.order) {
      expected.push_back(before[index]);
    }
    EXPECT_EQ(ids(workspace), expected) << c.from;
    EXPECT_EQ(workspace.active, c.active) << c.from;
    // The dock moved the tab the same way: the frame's re-sorting keeps the order.
    settle(workspace);
    EXPECT_EQ(ids(workspace), expected) << c.from;
  }
  // A lone tab has nowhere to go, and moving it leaves the workspace as it is.
  Workspace single = untitled(1);
  single.move_tab(true);
  EXPECT_EQ(single.documents.size(), 1U);
}

TEST_F(WorkspaceTest, ClosingTheWindowStopsAtTheFirstModifiedDocument) {
  const std::string a = file("a.txt");
  const std::string b = file("b.txt");
  Workspace asking = Workspace::create(a, settings());
  asking.open(b);
  edit(asking.documents[0], "changed");
  // The second document was active and is unmodified. The request still turns to the first, makes
  // it active and asks there, and `closing` stays set so that the answer can carry the closing on.
  EXPECT_FALSE(asking.request_close());
  EXPECT_EQ(asking.documents.size(), 2U);
  EXPECT_EQ(asking.documents[0].close_prompt, false);
  EXPECT_FALSE(asking.documents[1].close_prompt.has_value());
  EXPECT_EQ(asking.active, 0U);
  EXPECT_TRUE(asking.closing);

  Workspace clean = Workspace::create(a, settings());
  clean.open(std::nullopt);
  clean.open(b);
  const std::vector<PaneId> panes = ids(clean);
  EXPECT_TRUE(clean.request_close());
  EXPECT_TRUE(clean.documents.empty());
  // Three documents close but two are remembered, in document order: the untitled one between them
  // had no changes and no file.
  ASSERT_EQ(clean.closed.size(), 2U);
  EXPECT_EQ(clean.closed[0].id, panes[0]);
  EXPECT_EQ(clean.closed[1].id, panes[2]);
}

TEST_F(WorkspaceTest, TheWindowTitleNamesTheActiveDocument) {
  Workspace modified = Workspace::create(file("notes.txt"), settings());
  edit(modified.documents[0], "new");
  Workspace empty = Workspace::empty(settings());
  struct Case {
    const Workspace* workspace;
    std::string title;
  };
  const Workspace saved = Workspace::create(file("notes.txt"), settings());
  const Workspace blank = Workspace::create(std::nullopt, settings());
  const Workspace missing = Workspace::create((files.path() / "later.txt").string(), settings());
  // The cases point at the workspaces above, which therefore have to outlive the loop. A path
  // without a file is named like a file and has no star, since nothing has been typed; a workspace
  // without documents shows the program's name alone.
  const Case cases[] = {
      {&modified, "*notes.txt \u2014 woxel"},
      {&saved, "notes.txt \u2014 woxel"},
      {&blank, "Untitled \u2014 woxel"},
      {&missing, "later.txt \u2014 woxel"},
      {&empty, "woxel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.workspace->title(), c.title);
  }
}

TEST_F(WorkspaceTest, APressOutsideTheWorkspaceTakesItsShortcutsAwayUntilTheNextPressInIt) {
  Workspace workspace = untitled(3);
  settle(workspace);
  ASSERT_EQ(workspace.active, 2U);
  // Before any press the workspace has the keys.
  key(workspace, SDL_SCANCODE_PAGEDOWN, Modifiers{.ctrl = true});
  EXPECT_EQ(workspace.active, 0U);

  key(workspace, SDL_SCANCODE_H, Modifiers{.alt = true});
  const auto shortcuts = headless.window_rect("Shortcuts");
  ASSERT_TRUE(shortcuts.has_value());
  // The press lands on the shortcut list, which is not part of the workspace. The next
  // Ctrl+PageDown therefore has to leave `active` at 0, while the one after the click into the
  // text moves it to 1.
  click(workspace, shortcuts->center());
  key(workspace, SDL_SCANCODE_PAGEDOWN, Modifiers{.ctrl = true});
  EXPECT_EQ(workspace.active, 0U);

  // Below the shortcut list, in the text of the pane.
  click(workspace, ImVec2(40, 790));
  key(workspace, SDL_SCANCODE_PAGEDOWN, Modifiers{.ctrl = true});
  EXPECT_EQ(workspace.active, 1U);
}

TEST_F(WorkspaceTest, TheWorkspacesShortcutsReachTheirCommands) {
  struct Case {
    SDL_Scancode key;
    Modifiers modifiers;
    std::size_t documents;
    std::optional<WindowRequest> request;
    std::optional<std::size_t> detach;  // the index of the request's kind
    // Compared only up to its own length: the duplicate made by Ctrl+Shift+D stands third and is
    // checked through the count of documents alone.
    std::vector<std::size_t> order;
    bool wrap;
  };
  const Modifiers ctrl{.ctrl = true};
  const Modifiers ctrl_shift{.ctrl = true, .shift = true};
  // Tab 1 is active at the start, so moving it forward wraps it to the front, giving {1, 0}. The
  // Alt+Z case has to stay last: toggling the wrap saves it to the options file, from which
  // settings() would give every later case a workspace with the wrap already off.
  const Case cases[] = {
      {SDL_SCANCODE_PAGEDOWN, ctrl_shift, 2, std::nullopt, std::nullopt, {1, 0}, true},
      {SDL_SCANCODE_PAGEUP, ctrl, 2, std::nullopt, std::nullopt, {0, 1}, true},
      {SDL_SCANCODE_N, ctrl_shift, 2, std::nullopt, 0, {0, 1}, true},
      {SDL_SCANCODE_N, ctrl, 2, WindowRequest::NewWindow, std::nullopt, {0, 1}, true},
      {SDL_SCANCODE_M, ctrl_shift, 2, std::nullopt, 1, {0, 1}, true},
      {SDL_SCANCODE_D, ctrl_shift, 3, std::nullopt, std::nullopt, {0, 1}, true},
      {SDL_SCANCODE_Z, Modifiers{.alt = true}, 2, std::nullopt, std::nullopt, {0, 1}, false},
  };
  for (const Case& c : cases) {
    Workspace workspace = untitled(2);
    const std::vector<PaneId> before = ids(workspace);
    settle(workspace);
    key(workspace, c.key, c.modifiers);
    const std::string label = SDL_GetScancodeName(c.key);
    EXPECT_EQ(workspace.documents.size(), c.documents) << label;
    EXPECT_EQ(workspace.window_request, c.request) << label;
    EXPECT_EQ(workspace.detach.has_value(), c.detach.has_value()) << label;
    // The check above does not stop the test on a mismatch, so both are tested again before they
    // are read.
    if (c.detach && workspace.detach) {
      EXPECT_EQ(workspace.detach->index(), *c.detach) << label;
    }
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(workspace.documents[i].id, before[c.order[i]]) << label;
    }
    EXPECT_EQ(workspace.options.wrap, c.wrap) << label;
    EXPECT_EQ(workspace.documents[0].editor.wrap, c.wrap) << label;
  }
}

TEST_F(WorkspaceTest, ASearchTypedInOneTabAppliesInEveryTabAndOnlyTheActiveBarStaysOpen) {
  Workspace workspace = untitled(2);
  settle(workspace);
  // These references stay valid because no document is added or removed in this test; either would
  // let the vector move its elements.
  Document& first = workspace.documents[0];
  Document& second = workspace.documents[1];
  run(workspace, Kind::FindReplace);
  // Written straight into the active editor, as its search bar would do. The frames that follow
  // carry it to the workspace's search and from there to the other tab, whose bar stays closed.
  second.editor.search.find = "needle";
  second.editor.search.replacement = "pin";
  settle(workspace);
  EXPECT_EQ(workspace.search.find, "needle");
  EXPECT_EQ(first.editor.search.find, "needle");
  EXPECT_EQ(first.editor.search.replacement, "pin");
  EXPECT_FALSE(first.editor.search.open);
  EXPECT_TRUE(second.editor.search.open);

  workspace.step(false);
  settle(workspace);
  ASSERT_EQ(workspace.active, 0U);
  // Stepping away closes the bar of the tab that was left, but its search text stays and is shared
  // in the other direction next.
  EXPECT_FALSE(second.editor.search.open);
  run(workspace, Kind::Find);
  EXPECT_EQ(first.editor.search.find, "needle");
  first.editor.search.find = "haystack";
  settle(workspace);
  EXPECT_EQ(second.editor.search.find, "haystack");
  EXPECT_EQ(second.editor.search.last_search, "haystack");
}

TEST_F(WorkspaceTest, ClosingAWindowAsksAtTheModifiedDocumentAndItsAnswerDecides) {
  struct Case {
    SDL_Scancode answer;
    std::vector<std::size_t> left;  // of the three documents
    bool closing;
  };
  // Escape calls the closing off: the asked document and the one after it stay. D discards the
  // changes, and the closing then goes on by itself through the third document.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {1, 2}, false},
      {SDL_SCANCODE_D, {}, true},
  };
  for (const Case& c : cases) {
    Workspace workspace = Workspace::create(file("a.txt"), settings());
    workspace.open(file("b.txt"));
    workspace.open(file("c.txt"));
    edit(workspace.documents[1], "changed");
    const std::vector<PaneId> panes = ids(workspace);
    settle(workspace);

    EXPECT_FALSE(workspace.request_close());
    // The first document was unmodified and is already closed when the second one asks. Calling
    // the closing off later does not bring it back.
    EXPECT_EQ(ids(workspace), (std::vector<PaneId>{panes[1], panes[2]}));
    // A window that sizes itself shows from its second frame on.
    settle(workspace);
    frame(workspace);
    EXPECT_NE(headless.drawn_text().find("Save changes before closing?"), std::string::npos);
    EXPECT_TRUE(workspace.closing);

    key(workspace, c.answer, {});
    frame(workspace);
    std::vector<PaneId> left;
    for (const std::size_t index : c.left) {
      left.push_back(panes[index]);
    }
    EXPECT_EQ(ids(workspace), left);
    EXPECT_EQ(workspace.closing, c.closing);
  }
}

// Open replaces the active document in place: a modified one asks first, whether the command
// comes from the top bar's menu or its shortcut, and the view stays open whatever the answer.
TEST_F(WorkspaceTest, OpenOverAModifiedDocumentAsksAndKeepsTheTab) {
  for (const bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "Ctrl+O" : "the Open command");
    const int before = dialog.opens;
    Workspace workspace = Workspace::create(file("a.txt"), settings());
    edit(workspace.documents[0], "changed");
    settle(workspace);
    if (by_key) {
      key(workspace, SDL_SCANCODE_O, Modifiers{.ctrl = true});
    } else {
      run(workspace, Kind::Open);
    }
    EXPECT_EQ(dialog.opens, before);
    EXPECT_EQ(workspace.documents[0].close_prompt, false);
    settle(workspace);
    frame(workspace);
    EXPECT_NE(headless.drawn_text().find("Save changes before opening another file?"),
              std::string::npos);

    key(workspace, SDL_SCANCODE_D, {});
    frame(workspace);
    EXPECT_EQ(dialog.opens, before + 1);
    ASSERT_EQ(workspace.documents.size(), 1U);
    EXPECT_EQ(workspace.documents[0].close_prompt, std::nullopt);
    EXPECT_FALSE(workspace.documents[0].close_now);
    EXPECT_EQ(workspace.documents[0].store->content.text.to_string(), "changed");
    EXPECT_TRUE(workspace.documents[0].store->is_modified());
  }
}

TEST_F(WorkspaceTest, ATabClosedThroughItsPromptReopensOpen) {
  Workspace workspace = Workspace::create(file("a.txt"), settings());
  workspace.open(std::nullopt);
  workspace.step(true);
  edit(workspace.documents[0], "changed");
  const PaneId id = workspace.documents[0].id;
  run(workspace, Kind::CloseTab);
  settle(workspace);
  key(workspace, SDL_SCANCODE_D, {});
  frame(workspace);
  ASSERT_EQ(workspace.documents.size(), 1U);
  ASSERT_EQ(workspace.closed.size(), 1U);
  EXPECT_TRUE(workspace.closed[0].close_now);

  run(workspace, Kind::ReopenClosedTab);
  settle(workspace);
  frame(workspace);
  ASSERT_EQ(workspace.documents.size(), 2U);
  EXPECT_EQ(workspace.documents[workspace.active].id, id);
  EXPECT_EQ(workspace.documents[workspace.active].store->content.text.to_string(), "changed");
}

TEST_F(WorkspaceTest, TabsClosedByTheirButtonAskWhenModifiedAndAreNotKeptOtherwise) {
  Workspace workspace = Workspace::create(file("a.txt"), settings());
  workspace.open(file("b.txt"));
  edit(workspace.documents[0], "changed");
  settle(workspace);
  // A copy, since each frame draws the bars anew. It supplies the places of the tabs, so a frame
  // has to have run before this line.
  const tiles::TabBar bar = workspace.dock.tree.tiles().last_frame().bars.at(0);
  ASSERT_EQ(bar.tabs.size(), 2U);
  const PaneId modified = workspace.documents[0].id;

  // A middle click on a tab closes it as its close button does.
  click(workspace, bar.tabs[1].second.center(), test_support::Button::Middle);
  ASSERT_EQ(ids(workspace), (std::vector<PaneId>{modified}));
  // Unlike the close command, closing by the tab itself does not put an unmodified file on the
  // list of closed tabs.
  EXPECT_TRUE(workspace.closed.empty());

  // The place noted earlier still holds for the first tab, as closing the one after it does not
  // move it. This document is modified, so it stays and asks.
  click(workspace, bar.tabs[0].second.center(), test_support::Button::Middle);
  ASSERT_EQ(ids(workspace), (std::vector<PaneId>{modified}));
  EXPECT_EQ(workspace.documents[0].close_prompt, false);
  settle(workspace);
  frame(workspace);
  EXPECT_NE(headless.drawn_text().find("Save changes before closing?"), std::string::npos);
}

TEST_F(WorkspaceTest, ThePlusButtonOfARowAddsTheNewTabToThatRow) {
  Workspace workspace = untitled(3);
  // The active document stands alone in the second row while the button pressed is that of the
  // first, so the test can tell "the row of the button" from "the row of the active tab".
  arrange(workspace, {{0, 1}, {2}});
  ASSERT_EQ(workspace.active, 2U);
  const std::vector<PaneId> panes = ids(workspace);
  frame(workspace);
  settle(workspace);
  const auto row = workspace.dock.tabs_holding(panes[0]);
  ASSERT_TRUE(row.has_value());
  std::optional<tiles::TabBar> bar;
  // The order of the bars is not assumed: the one wanted is found by the row that holds the first
  // pane.
  for (const tiles::TabBar& each : workspace.dock.tree.tiles().last_frame().bars) {
    if (each.row == *row) {
      bar = each;
    }
  }
  ASSERT_TRUE(bar.has_value());
  ASSERT_LT(bar->region.max.x, bar->bar.max.x);
  // The tabs' region ends before the bar does, and the button lies in the gap between them. With
  // ends at 600 and 640, the click would go to 620.
  click(workspace, ImVec2((bar->region.max.x + bar->bar.max.x) / 2, bar->bar.center().y));

  ASSERT_EQ(workspace.documents.size(), 4U);
  const PaneId added = workspace.documents[workspace.active].id;
  // The new tab comes after the front tab of the row, not at its end, and the other row is
  // unchanged.
  EXPECT_EQ(workspace.dock.row_of(panes[0]), (std::vector<PaneId>{panes[0], added, panes[1]}));
  EXPECT_EQ(workspace.dock.row_of(panes[2]), (std::vector<PaneId>{panes[2]}));
}

TEST_F(WorkspaceTest, ATabDraggedOutOfTheWindowLeavesItAndOneDroppedInsideStays) {
  Workspace workspace = untitled(2);
  settle(workspace);
  const tiles::TabBar bar = workspace.dock.tree.tiles().last_frame().bars.at(0);
  const ImVec2 start = bar.tabs[0].second.center();
  const PaneId dragged = workspace.documents[0].id;

  headless.move_pointer(start);
  headless.pointer_down();
  settle(workspace);
  // The pointer moves in steps with frames in between, as a drag is followed from frame to frame.
  // The last step lies between 1350 and 1400, beyond the right edge at 1280 that is checked below.
  for (float x = start.x; x < 1400; x += 50) {
    headless.move_pointer(ImVec2(x, start.y + 100));
    settle(workspace);
  }
  ASSERT_TRUE(workspace.drag.has_value());
  EXPECT_EQ(workspace.drag->pane, dragged);
  headless.pointer_up();
  settle(workspace);
  ASSERT_TRUE(workspace.detach.has_value());
  // get_if() takes a pointer to the variant, which sits inside the optional, and gives null when
  // the request is of another kind.
  const auto* pointer = std::get_if<ToPointer>(&*workspace.detach);
  ASSERT_NE(pointer, nullptr);
  EXPECT_GT(pointer->position.x, 1280);
  EXPECT_EQ(workspace.documents[workspace.active].id, dragged);

  // The request stays until someone takes it, which the test does here by hand; left in place, it
  // would make the check after the second drop fail.
  workspace.detach.reset();
  headless.move_pointer(start);
  headless.pointer_down();
  settle(workspace);
  headless.move_pointer(ImVec2(start.x + 200, start.y + 200));
  settle(workspace);
  headless.pointer_up();
  settle(workspace);
  EXPECT_FALSE(workspace.detach.has_value());
  EXPECT_FALSE(workspace.drag.has_value());
}

TEST_F(WorkspaceTest, WrapAndTabWidthAreSavedAndGivenToEveryView) {
  Workspace workspace = untitled(2);
  run(workspace, Kind::ToggleWrap);
  run(workspace, Command::tab_width(2));
  // Each change is saved as it is made, and the second save keeps the first value, so the file
  // holds both.
  EXPECT_EQ(test_support::read_file(home.path() / "config" / "oxel" / "options.conf"),
            "wrap false\ntab-width 2\n");
  for (const Document& document : workspace.documents) {
    EXPECT_FALSE(document.editor.wrap);
    EXPECT_EQ(document.editor.tab_width, 2U);
  }
  // A workspace made later reads them back.
  EXPECT_EQ(Workspace::empty(settings()).options, workspace.options);

  // A configuration folder that cannot be made: the message, and the views follow anyway.
  file("blocked", "");
  // A plain file stands where the folder should be, so no folder can be made below it and saving
  // fails.
  workspace.options_env.xdg_config_home = (files.path() / "blocked").string();
  testing::internal::CaptureStderr();
  run(workspace, Command::tab_width(8));
  const std::string printed = testing::internal::GetCapturedStderr();
  // rfind() with position 0 looks only at the start of the text, so this checks the prefix and
  // leaves the system's own reason open.
  EXPECT_EQ(printed.rfind("failed to save options: ", 0), 0U) << printed;
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_EQ(workspace.documents[1].editor.tab_width, 8U);
}

TEST_F(WorkspaceTest, TheTopBarCarriesEveryCommandWithItsState) {
  Workspace workspace = untitled(1);
  TopBar bar = workspace.top_bar();
  // Stops the test if a level is missing, since the lines below dereference both.
  ASSERT_TRUE(bar.document_commands && bar.document_commands->undo_redo);
  EXPECT_FALSE(bar.document_commands->undo_redo->can_undo);
  ASSERT_TRUE(bar.tab_commands.has_value());
  std::vector<std::string> labels;
  for (const auto& entry : bar.tab_commands->tab_entries) {
    labels.push_back(entry.label + " " + entry.shortcut);
  }
  EXPECT_EQ(labels,
            (std::vector<std::string>{"New window Ctrl+N", "Move tab to new window Ctrl+Shift+N",
                                      "Move tab to other window Ctrl+Shift+M"}));
  ASSERT_EQ(bar.settings_entries.size(), 4U);
  EXPECT_EQ(bar.settings_entries[0].ticked, true);
  // Without a saved options file the width is 4, so entry 2 carries the tick and entry 3 does not.
  EXPECT_EQ(bar.settings_entries[2].command, Command::tab_width(4));
  EXPECT_EQ(bar.settings_entries[2].ticked, true);
  EXPECT_EQ(bar.settings_entries[3].ticked, false);
  std::vector<std::string> titles;
  for (const auto& group : bar.shortcut_groups) {
    titles.push_back(group.title);
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Edit", "Several carets", "Search", "Tabs and windows"}));

  edit(workspace.documents[0], "typed");
  workspace.documents[0].notice =
      Notice{.text = "Merged", .failure = false, .shown = {}, .touched = false};
  // The bar is a picture of the workspace at the moment of the call. It has to be fetched again
  // after an edit or an undo to show the new state.
  bar = workspace.top_bar();
  EXPECT_TRUE(bar.document_commands->undo_redo->can_undo);
  EXPECT_FALSE(bar.document_commands->undo_redo->can_redo);
  EXPECT_EQ(bar.notice, "Merged");
  run(workspace, Kind::Undo);
  EXPECT_TRUE(workspace.top_bar().document_commands->undo_redo->can_redo);
}

TEST_F(WorkspaceTest, TabSteppingAndMovingCommandsActOnTheActiveTab) {
  Workspace workspace = untitled(3);
  const std::vector<PaneId> panes = ids(workspace);
  ASSERT_EQ(workspace.active, 2U);
  run(workspace, Kind::NextTab);
  EXPECT_EQ(workspace.active, 0U);
  run(workspace, Kind::PreviousTab);
  EXPECT_EQ(workspace.active, 2U);
  run(workspace, Kind::MoveTabBackward);
  // Going back from position 2 swaps the tab with its left neighbour, and it stays active at
  // position 1. The forward move then restores the first order exactly.
  EXPECT_EQ(ids(workspace), (std::vector<PaneId>{panes[0], panes[2], panes[1]}));
  EXPECT_EQ(workspace.active, 1U);
  run(workspace, Kind::MoveTabForward);
  EXPECT_EQ(ids(workspace), panes);
  EXPECT_EQ(workspace.active, 2U);
  // The shortcut list shows the keys of these commands.
  const auto groups = workspace.top_bar().shortcut_groups;
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back().title, "Tabs and windows");
  EXPECT_EQ(groups.back().rows, (std::vector<dockwork::top_bar::ShortcutRow>{
                                    {"Previous / next tab", "Ctrl+PageUp / Ctrl+PageDown"},
                                    {"Move tab", "Ctrl+Shift+PageUp / Ctrl+Shift+PageDown"}}));
}

TEST_F(WorkspaceTest, UnitingRowsPutsEveryTabInOneRowWithTheActiveInFront) {
  Workspace workspace = untitled(3);
  arrange(workspace, {{0}, {1, 2}});
  // Each row shows one front tab, so two rows give two visible panes; after uniting, only the
  // active document's pane is in front, and the row follows the order of the documents.
  ASSERT_EQ(visible_panes(workspace.dock).size(), 2U);
  const std::vector<PaneId> panes = ids(workspace);
  run(workspace, Kind::UniteRows);
  EXPECT_EQ(workspace.dock.row_of(panes[0]), panes);
  EXPECT_EQ(visible_panes(workspace.dock), (std::vector<PaneId>{panes[2]}));
}

TEST_F(WorkspaceTest, DetachingTakesTheActiveTabOutWithoutRememberingIt) {
  Workspace workspace = Workspace::create(file("a.txt"), settings());
  workspace.open(file("b.txt"));
  // Opening the second file asked for the focus. Clearing that request first lets the check below
  // show that detaching makes none of its own.
  workspace.focus_request.reset();
  const PaneId moved = workspace.documents[1].id;
  auto detached = workspace.detach_active();
  ASSERT_TRUE(detached.has_value());
  EXPECT_EQ(detached->id, moved);
  EXPECT_EQ(workspace.active, 0U);
  // The document lives on elsewhere, so reopening closed tabs here must not bring up a second one
  // with the same id.
  EXPECT_TRUE(workspace.closed.empty());
  EXPECT_FALSE(workspace.focus_request.has_value());
  EXPECT_EQ(visible_panes(workspace.dock), (std::vector<PaneId>{workspace.documents[0].id}));

  // The document is moved into the new workspace and keeps its id and its name; `detached` is not
  // used after this.
  Workspace other = Workspace::adopting(std::move(*detached), settings());
  EXPECT_EQ(ids(other), (std::vector<PaneId>{moved}));
  EXPECT_EQ(other.title(), "b.txt \u2014 woxel");
  // Takes the last document out. The workspace stays usable without one: a further call gives
  // nullopt, and the title falls back to the program's name.
  workspace.detach_active();
  EXPECT_FALSE(workspace.detach_active().has_value());
  EXPECT_EQ(workspace.title(), "woxel");
}

}  // namespace
}  // namespace woxel
