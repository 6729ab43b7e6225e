#include "fileward/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fileward/plain_text.h"
#include "test_support/special_files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using fileward::CacheEnv;
using fileward::PlainText;
using fileward::PollOutcome;
using fileward::Selection;
using test_support::read_file;
using test_support::TempDir;
using Doc = fileward::Document<PlainText>;

// Backups of the tests go into their own temporary directory, never the user's cache.
CacheEnv cache_in(const TempDir& dir) {
  // Tests pass the same environment, read back through env(), to backup_path to find the backup
  // that a save made.
  return CacheEnv{(dir.path() / "cache").string(), std::nullopt, std::nullopt};
}

// Opens a file that the test expects to be readable. A function that returns a value cannot use
// ASSERT, so a failed open is recorded with ADD_FAILURE and an empty document without a path is
// returned in its place.
Doc open_ok(const fs::path& path, const TempDir& dir) {
  auto opened = Doc::open(path);
  if (!std::holds_alternative<Doc>(opened)) {
    ADD_FAILURE() << "could not open " << path;
    return Doc::create(PlainText{});
  }
  Doc document = std::get<Doc>(std::move(opened));
  // Set before the test gets the document, because the first write_to over an existing file
  // already makes a backup.
  document.set_env(cache_in(dir));
  return document;
}

// What the view does for one frame in which the editor changed the text.
void type(Doc& document, std::string text, Selection selection = {}) {
  document.content.text = textbuf::Text(std::move(text));
  document.content.selection = selection;
  document.pending = true;
}

// Keeps the same file behind the name, so a hard link to it sees the new bytes too. The stream is
// closed when the function returns, so the bytes have been handed to the system before the caller
// settles or polls.
void write_in_place(const fs::path& path, std::string_view bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts a new file under the old name, the way many programs save. The temporary file lies in the
// same directory because a rename cannot cross file systems, and its name differs from the watched
// one, so the rename is what changes the document's file.
void write_and_rename(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = path.parent_path() / "outside.tmp";
  write_in_place(temporary, bytes);
  fs::rename(temporary, path);
}

// Returns once the watching thread has handled every event queued so far. It handles events in
// order, so a change to a sentinel file seen by a watcher of its own comes after all of them.
void settle(const fs::path& dir) {
  // The watcher has to exist before the write below, or the event for the sentinel could pass
  // unseen and the loop would run into its deadline.
  auto sentinel = fileward::Watcher::create(dir / ".settle");
  ASSERT_TRUE(sentinel.has_value());
  // Appending changes the file at every call, also when an earlier call in the same directory left
  // the sentinel behind.
  write_in_place(dir / ".settle", "x", true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline turns a lost event into a failure instead of an endless loop. A failing ASSERT
  // leaves just this function: the calling test goes on, with the failure recorded.
  while (!sentinel->take_changed()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no event for the sentinel file";
    std::this_thread::yield();
  }
}

TEST(Document, NewIsNotModifiedAndUntitled) {
  const Doc document = Doc::create(PlainText{Selection{1, 1}, "hello"});
  EXPECT_FALSE(document.is_modified());
  EXPECT_EQ(document.title("woxel"), "Untitled \u2014 woxel");
  EXPECT_EQ(document.base().to_string(), "hello");
  EXPECT_EQ(document.history().size(), 1u);
  EXPECT_EQ(document.history().cursor(), 0u);
  EXPECT_EQ(document.history().saved(), 0u);
  EXPECT_EQ(document.history().limit(), 0u);
  EXPECT_EQ(document.backups(), 1u);
  EXPECT_FALSE(document.path().has_value());
  EXPECT_FALSE(document.has_watcher());
  EXPECT_FALSE(document.pending);
}

// The name is the last real component of the path. A trailing slash or "." is skipped, so
// "dir/sub/." gives "sub", while a path that ends in ".." or has no component at all gives
// "Untitled". Bytes that are not UTF-8 show as U+FFFD.
TEST(Document, TitleNamesTheFinalComponent) {
  struct Case {
    std::optional<fs::path> path;
    bool modified;
    std::string title;
  };
  // The "a" after \xFF is written as \x61 because a hex escape takes in every hex digit that
  // follows: \xFFa would be read as one escape, too large for a char.
  const Case cases[] = {
      {std::nullopt, false, "Untitled \u2014 woxel"},
      {std::nullopt, true, "*Untitled \u2014 woxel"},
      {"/home/u/notes.txt", true, "*notes.txt \u2014 woxel"},
      {"notes.txt", false, "notes.txt \u2014 woxel"},
      {"dir/..", false, "Untitled \u2014 woxel"},
      {"..", false, "Untitled \u2014 woxel"},
      {"/", false, "Untitled \u2014 woxel"},
      {"", false, "Untitled \u2014 woxel"},
      {"dir/sub/", false, "sub \u2014 woxel"},
      {"dir/sub/.", false, "sub \u2014 woxel"},
      {"/tmp/\xFF\x61.txt", false, "\uFFFDa.txt \u2014 woxel"},
      {"/tmp/r\u00E9sum\u00E9", false, "r\u00E9sum\u00E9 \u2014 woxel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileward::document_title(c.modified, c.path, "woxel"), c.title)
        << (c.path ? c.path->string() : "no path");
  }
}

TEST(Document, TypingThenUndoReturnsToTheFirstStep) {
  Doc document = Doc::create(PlainText{std::nullopt, "ab"});
  type(document, "abc", Selection{2, 2});
  EXPECT_TRUE(document.is_modified());
  EXPECT_EQ(document.title("woxel"), "*Untitled \u2014 woxel");

  EXPECT_TRUE(document.undo());
  EXPECT_EQ(document.content, (PlainText{std::nullopt, "ab"}));
  EXPECT_FALSE(document.is_modified());
  EXPECT_FALSE(document.pending);
  EXPECT_EQ(document.history().size(), 2u);
  EXPECT_FALSE(document.undo());
  EXPECT_EQ(document.content.text.to_string(), "ab");
}

// The steps are "", "a" and "ab", with step 0 saved. Undo goes from step 2 to step 1 and redo
// returns to step 2, each bringing back the selection stored with the text. At the last step redo
// returns false.
TEST(Document, UndoThenRedoRestoresContentAndModifiedState) {
  Doc document = Doc::create(PlainText{std::nullopt, ""});
  type(document, "a", Selection{0, 0});
  document.commit();
  type(document, "ab", Selection{1, 1});
  document.commit();
  const PlainText before = document.content;
  const bool modified = document.is_modified();

  ASSERT_TRUE(document.undo());
  EXPECT_EQ(document.content, (PlainText{Selection{0, 0}, "a"}));
  EXPECT_TRUE(document.redo());
  EXPECT_EQ(document.content, before);
  EXPECT_EQ(document.is_modified(), modified);
  EXPECT_FALSE(document.redo());
}

TEST(Document, RedoDoesNotCommitFirst) {
  Doc document = Doc::create(PlainText{std::nullopt, "a"});
  type(document, "ab");
  document.commit();
  ASSERT_TRUE(document.undo());
  type(document, "a pending edit");
  EXPECT_TRUE(document.redo());
  EXPECT_EQ(document.content.text.to_string(), "ab");
  EXPECT_TRUE(document.pending);
  EXPECT_EQ(document.history().size(), 2u);
}

TEST(Document, EditAfterUndoDropsTheRedoStepsAndTheSavedStep) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "a");
  Doc document = open_ok(file, dir);
  type(document, "ab");
  document.commit();
  type(document, "abc");
  // The save commits the pending "abc" itself, as step 2, and marks that step as saved.
  ASSERT_FALSE(document.write_to(file).has_value());
  ASSERT_EQ(document.history().saved(), 2u);

  ASSERT_TRUE(document.undo());
  ASSERT_TRUE(document.undo());
  // The cursor is at step 0 here, so committing "x" drops steps 1 and 2. Step 2 was the saved one,
  // which leaves the history with "a" and "x" and no saved step.
  type(document, "x");
  document.commit();
  EXPECT_FALSE(document.redo());
  EXPECT_EQ(document.history().size(), 2u);
  EXPECT_FALSE(document.history().saved().has_value());
  // No step matches the disk any more: modified wherever the cursor goes.
  EXPECT_TRUE(document.is_modified());
  ASSERT_TRUE(document.undo());
  EXPECT_TRUE(document.is_modified());
  // Saving at step 0 gives the history a saved step again, and the document is unmodified.
  ASSERT_FALSE(document.write_to(file).has_value());
  EXPECT_FALSE(document.is_modified());
}

// A commit compares the bytes with the step at the cursor, not with the frame before. "abc" typed
// to "abcd" and back equals step 0, so no step is made and the flag is cleared. The undo that
// finds nothing leaves the content alone, which is why the newer selection stays.
TEST(Document, SameTextWithinOneFrameMakesNoStep) {
  Doc document = Doc::create(PlainText{std::nullopt, "abc"});
  type(document, "abcd", Selection{3, 3});
  type(document, "abc", Selection{4, 4});
  document.commit();
  EXPECT_EQ(document.history().size(), 1u);
  EXPECT_FALSE(document.is_modified());
  EXPECT_FALSE(document.undo());
  EXPECT_EQ(document.content.selection, (Selection{4, 4}));
}

TEST(Document, CommitWithoutPendingDoesNothing) {
  Doc document = Doc::create(PlainText{std::nullopt, "abc"});
  document.content.text = textbuf::Text("changed without telling");
  document.commit();
  EXPECT_EQ(document.history().size(), 1u);
  EXPECT_FALSE(document.is_modified());
}

TEST(Document, LimitDropsTheOldestSteps) {
  Doc document = Doc::create(PlainText{std::nullopt, "0"});
  document.set_limit(3);
  for (const char* text : {"1", "2", "3", "4"}) {
    type(document, text);
    document.commit();
  }
  EXPECT_EQ(document.history().size(), 3u);
  EXPECT_FALSE(document.history().saved().has_value());
  ASSERT_TRUE(document.undo());
  ASSERT_TRUE(document.undo());
  EXPECT_EQ(document.content.text.to_string(), "2");
  EXPECT_FALSE(document.undo());
  EXPECT_TRUE(document.is_modified());
}

TEST(Document, OpenReadsParsesAndWatches) {
  const TempDir dir;
  dir.write("sub/placeholder", "");
  dir.write("notes.txt", "line\r\nnext\n");
  const fs::path given = dir.path() / "sub" / ".." / "notes.txt";
  const Doc document = open_ok(given, dir);
  EXPECT_EQ(document.path(), given);
  EXPECT_EQ(document.content, (PlainText{std::nullopt, "line\r\nnext\n"}));
  EXPECT_EQ(document.base().to_string(), "line\r\nnext\n");
  EXPECT_TRUE(document.has_watcher());
  EXPECT_FALSE(document.is_modified());
  EXPECT_EQ(document.title("woxel"), "notes.txt \u2014 woxel");
}

// Each kind of failure has its own alternative in the error and its own text. Opening a FIFO for
// reading normally waits for a writer, so the call runs under a guard that tells whether it
// blocked: the kind of file has to be found out without such a wait.
TEST(Document, OpenFailures) {
  const TempDir dir;
  dir.write("bad.txt", "caf\xE9\n");
  ASSERT_TRUE(test_support::make_fifo(dir.path() / "fifo"));
  ASSERT_TRUE(test_support::make_socket(dir.path() / "socket"));
  enum class Kind { Read, Parse, NotRegular };
  struct Case {
    fs::path path;
    Kind kind;
    int code;  // of a Read failure
    std::string text;
  };
  const Case cases[] = {
      {dir.path() / "missing.txt", Kind::Read, ENOENT, "could not read file"},
      {dir.path() / "bad.txt", Kind::Parse, 0, "could not parse file"},
      {dir.path(), Kind::NotRegular, 0, "not a regular file"},
      {dir.path() / "fifo", Kind::NotRegular, 0, "not a regular file"},
      {dir.path() / "socket", Kind::NotRegular, 0, "not a regular file"},
      {"/dev/null", Kind::NotRegular, 0, "not a regular file"},
  };
  for (const Case& c : cases) {
    bool blocked = false;
    const auto opened = test_support::run_guarding_fifo(
        dir.path() / "fifo", [&] { return Doc::open(c.path); }, blocked);
    EXPECT_FALSE(blocked) << c.path;
    // A fatal check, because std::get on the next line throws if the open succeeded.
    ASSERT_TRUE(std::holds_alternative<Doc::Error>(opened)) << c.path;
    const Doc::Error& error = std::get<Doc::Error>(opened);
    EXPECT_EQ(error.text(), c.text) << c.path;
    switch (c.kind) {
      case Kind::Read:
        ASSERT_TRUE(std::holds_alternative<Doc::Error::Read>(error.failure)) << c.path;
        EXPECT_EQ(std::get<Doc::Error::Read>(error.failure).error.code, c.code) << c.path;
        break;
      case Kind::Parse:
        ASSERT_TRUE(std::holds_alternative<Doc::Error::Parse>(error.failure)) << c.path;
        // The bytes of "caf" are valid; the byte after them starts a longer sequence that the
        // newline breaks off, so validity ends at offset 3.
        EXPECT_EQ(std::get<Doc::Error::Parse>(error.failure).error.valid_up_to, 3u);
        break;
      case Kind::NotRegular:
        EXPECT_TRUE(std::holds_alternative<fileward::NotRegularFile>(error.failure)) << c.path;
        break;
    }
  }
}

// A file that became a FIFO or a directory since it was opened fails to reload without blocking,
// and the document keeps its text.
TEST(Document, ReloadOfWhatIsNoLongerARegularFileFailsAtOnce) {
  const struct {
    const char* name;
    bool (*replace)(const fs::path& file);
  } cases[] = {
      {"fifo", [](const fs::path& file) { return test_support::make_fifo(file); }},
      {"directory", [](const fs::path& file) { return fs::create_directory(file); }},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const fs::path file = dir.write("notes.txt", "text\n");
    Doc document = open_ok(file, dir);
    type(document, "edited\n");
    fs::remove(file);
    ASSERT_TRUE(c.replace(file)) << c.name;
    bool blocked = false;
    const auto failure = test_support::run_guarding_fifo(
        file, [&] { return document.reload(); }, blocked);
    EXPECT_FALSE(blocked) << c.name;
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_EQ(failure->text(), "not a regular file") << c.name;
    EXPECT_EQ(document.content.text.to_string(), "edited\n") << c.name;
  }
}

// The bytes of a document opened through a link live in the file behind it: a save writes there
// and keeps the link, and a change another program makes there reaches the document.
TEST(Document, OpenedThroughALinkFollowsTheFileBehindIt) {
  for (const bool modified : {false, true}) {
    const TempDir dir;
    const fs::path real = dir.write("real/notes.txt", "first\n");
    fs::create_directories(dir.path() / "links");
    fs::create_symlink("../real/notes.txt", dir.path() / "links" / "notes.txt");
    Doc document = open_ok(dir.path() / "links" / "notes.txt", dir);
    type(document, "saved\n");
    ASSERT_FALSE(document.write_to(*document.path()).has_value());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "links" / "notes.txt"));
    EXPECT_EQ(read_file(real), "saved\n");
    settle(dir.path() / "real");
    EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
    if (modified) {
      type(document, "typed\n");
    }
    write_and_rename(real, "changed behind the link\n");
    settle(dir.path() / "real");
    if (modified) {
      EXPECT_EQ(document.poll(), PollOutcome::Conflict);
      EXPECT_EQ(document.content.text.to_string(), "typed\n");
    } else {
      EXPECT_EQ(document.poll(), PollOutcome::Reloaded);
      EXPECT_EQ(document.content.text.to_string(), "changed behind the link\n");
    }
  }
}

TEST(Document, WriteToSavesAndClearsTheMark) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old\n");
  Doc document = open_ok(file, dir);
  type(document, "new\n", Selection{3, 3});
  EXPECT_EQ(document.title("woxel"), "*notes.txt \u2014 woxel");

  ASSERT_FALSE(document.write_to(file).has_value());
  EXPECT_EQ(document.title("woxel"), "notes.txt \u2014 woxel");
  EXPECT_EQ(read_file(file), "new\n");
  EXPECT_EQ(document.base().to_string(), "new\n");
  EXPECT_FALSE(document.pending);
  EXPECT_EQ(document.history().size(), 2u);
  EXPECT_EQ(document.history().saved(), 1u);
  EXPECT_EQ(read_file(fileward::backup_path(document.env(), file, 1)), "old\n");
}

// Saving to a path does not make it the document's path; that takes a call of set_path. The step
// is still marked as saved, so the document no longer counts as modified.
TEST(Document, WriteToAnotherPathKeepsThePath) {
  const TempDir dir;
  Doc document = Doc::create(PlainText{});
  document.set_env(cache_in(dir));
  type(document, "text");
  const fs::path other = dir.path() / "other.txt";
  ASSERT_FALSE(document.write_to(other).has_value());
  EXPECT_EQ(read_file(other), "text");
  EXPECT_FALSE(document.path().has_value());
  EXPECT_FALSE(document.is_modified());
  // A new file has nothing to back up.
  EXPECT_FALSE(fs::exists(fileward::backup_path(document.env(), other, 1)));
}

TEST(Document, FailedWriteChangesNothing) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old\n");
  Doc document = open_ok(file, dir);
  type(document, "one\n");
  document.commit();
  type(document, "two\n");

  const auto failure = document.write_to(dir.path() / "missing" / "notes.txt");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->text(), "could not write file");
  EXPECT_EQ(failure->error.code, ENOENT);
  EXPECT_EQ(document.title("woxel"), "*notes.txt \u2014 woxel");
  EXPECT_TRUE(document.pending);
  EXPECT_EQ(document.history().size(), 2u);
  EXPECT_EQ(document.history().cursor(), 1u);
  EXPECT_EQ(document.history().saved(), 0u);
  EXPECT_EQ(document.base().to_string(), "old\n");
  EXPECT_EQ(read_file(file), "old\n");
}

// Backup 1 is the newest. Saving "1" puts "0" into backup 1; saving "2" moves "0" on to backup 2
// and puts "1" into backup 1. A count of 0 makes no backup at all.
TEST(Document, BackupCountFollowsTheField) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "0");
  Doc document = open_ok(file, dir);
  document.set_backups(2);
  for (const char* text : {"1", "2"}) {
    type(document, text);
    ASSERT_FALSE(document.write_to(file).has_value());
  }
  EXPECT_EQ(read_file(fileward::backup_path(document.env(), file, 1)), "1");
  EXPECT_EQ(read_file(fileward::backup_path(document.env(), file, 2)), "0");

  const TempDir other;
  const fs::path plain = other.write("plain.txt", "0");
  Doc without = open_ok(plain, other);
  without.set_backups(0);
  type(without, "1");
  ASSERT_FALSE(without.write_to(plain).has_value());
  EXPECT_FALSE(fs::exists(fileward::backup_path(without.env(), plain, 1)));
}

TEST(Document, ReloadWithoutPathChangesNothing) {
  Doc document = Doc::create(PlainText{std::nullopt, "a"});
  type(document, "ab");
  EXPECT_FALSE(document.reload().has_value());
  EXPECT_EQ(document.content.text.to_string(), "ab");
  EXPECT_TRUE(document.pending);
  EXPECT_EQ(document.revision(), 0u);
}

// The texts of the steps from the first to the last, the cursor's marked with ">" and the saved
// one with "=".
std::string steps_of(const Doc& document) {
  std::string steps;
  const auto& history = document.history();
  for (std::size_t i = 0; i < history.size(); ++i) {
    steps += i == 0 ? "" : " ";
    steps += i == history.cursor() ? ">" : "";
    steps += history.saved() == i ? "=" : "";
    steps += history.step(i).text.to_string();
  }
  return steps;
}

// A reload is one step after what was there, unsaved edits included, and the saved one: undo
// takes the text back and shows it modified, redo comes back to the file's text, unmodified.
// The base stays the file's bytes throughout, and the limit drops the oldest steps as always.
TEST(Document, ReloadIsOneStepAfterTheEdits) {
  struct Case {
    const char* what;
    std::size_t limit;
    bool pending;          // the last edit is still to be committed when the file is read
    const char* disk;      // what the other program wrote
    const char* reloaded;  // the steps after the reload
    const char* undone;    // the steps after one undo
  };
  const Case cases[] = {
      {"committed edits", 0, false, "disk", "old edited >=disk", "old >edited =disk"},
      {"an edit still pending", 0, true, "disk", "old edited >=disk", "old >edited =disk"},
      {"limit of two", 2, false, "disk", "edited >=disk", ">edited =disk"},
      {"the same bytes as the edit", 0, false, "edited", "old >=edited", ">old =edited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const fs::path file = dir.write("notes.txt", "old");
    Doc document = open_ok(file, dir);
    document.set_limit(c.limit);
    type(document, "edited", Selection{1, 1});
    if (!c.pending) {
      document.commit();
    }
    write_in_place(file, c.disk);

    ASSERT_FALSE(document.reload().has_value());
    EXPECT_EQ(document.content.text.to_string(), c.disk);
    EXPECT_EQ(document.base().to_string(), c.disk);
    EXPECT_FALSE(document.is_modified());
    EXPECT_FALSE(document.pending);
    EXPECT_EQ(steps_of(document), c.reloaded);
    EXPECT_TRUE(document.has_watcher());

    ASSERT_TRUE(document.undo());
    EXPECT_EQ(steps_of(document), c.undone);
    EXPECT_EQ(document.content.text, document.history().step(document.history().cursor()).text);
    EXPECT_TRUE(document.is_modified());
    EXPECT_EQ(document.base().to_string(), c.disk);
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.content.text.to_string(), c.disk);
    EXPECT_FALSE(document.is_modified());
  }
}

TEST(Document, FailedReloadKeepsTheEdits) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  type(document, "edit one");
  document.commit();
  type(document, "edit two");

  write_in_place(file, "now \xC3\x28 invalid");
  const auto invalid = document.reload();
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(invalid->text(), "could not parse file");

  fs::remove(file);
  const auto missing = document.reload();
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->text(), "could not read file");

  EXPECT_EQ(document.content.text.to_string(), "edit two");
  EXPECT_TRUE(document.pending);
  EXPECT_EQ(document.history().size(), 2u);
  EXPECT_EQ(document.base().to_string(), "old");
  EXPECT_TRUE(document.undo());
  EXPECT_TRUE(document.undo());
  EXPECT_EQ(document.content.text.to_string(), "old");
}

TEST(Document, AdoptIsOneSavedStepAndKeepsPathAndWatcher) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  type(document, "one");
  document.commit();
  ASSERT_TRUE(document.undo());
  type(document, "two");

  document.adopt(PlainText{std::nullopt, "adopted"});
  EXPECT_EQ(document.content.text.to_string(), "adopted");
  EXPECT_EQ(document.base().to_string(), "adopted");
  EXPECT_FALSE(document.pending);
  // The redo step "one" went, as with any new step.
  EXPECT_EQ(steps_of(document), "old two >=adopted");
  EXPECT_FALSE(document.is_modified());
  EXPECT_EQ(document.path(), file);
  EXPECT_TRUE(document.has_watcher());

  // Adopting the current step's bytes makes no step but marks it saved.
  ASSERT_TRUE(document.undo());
  document.adopt(PlainText{std::nullopt, "two"});
  EXPECT_EQ(steps_of(document), "old >=two adopted");
  EXPECT_EQ(document.base().to_string(), "two");
  EXPECT_FALSE(document.is_modified());
}

// The file need not exist for a watcher to be made, but its directory must, and the path must end
// in a file name. When either is lacking, set_path still takes the path and drops the former
// watcher.
TEST(Document, SetPathWatchesTheNewPath) {
  const TempDir dir;
  Doc document = Doc::create(PlainText{});
  document.set_path(dir.path() / "new.txt");
  EXPECT_EQ(document.path(), dir.path() / "new.txt");
  EXPECT_TRUE(document.has_watcher());
  document.set_path(dir.path() / "no such directory" / "new.txt");
  EXPECT_FALSE(document.has_watcher());
  document.set_path(dir.path() / "..");
  EXPECT_FALSE(document.has_watcher());
  EXPECT_EQ(document.title("woxel"), "Untitled \u2014 woxel");
}

TEST(Document, RevisionCountsEveryChangeOfContent) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "a\nb\nc\nd\n");
  Doc document = open_ok(file, dir);
  EXPECT_EQ(document.revision(), 0u);
  type(document, "A\nb\nc\nd\n");
  // Text put straight into the content is not counted by itself, nor is the commit that follows;
  // whoever edits raises the revision. Undo, redo, merge, reload and adopt raise it themselves,
  // and an undo or redo that returns false does not.
  document.bump_revision();
  document.commit();
  EXPECT_EQ(document.revision(), 1u);
  EXPECT_TRUE(document.undo());
  EXPECT_FALSE(document.undo());
  EXPECT_EQ(document.revision(), 2u);
  EXPECT_TRUE(document.redo());
  EXPECT_FALSE(document.redo());
  EXPECT_EQ(document.revision(), 3u);
  // The user changed the first line and the file now differs in the last, so the two changes merge
  // without a conflict.
  write_in_place(file, "a\nb\nc\nD\n");
  EXPECT_TRUE(document.merge_disk());
  EXPECT_EQ(document.revision(), 4u);
  EXPECT_FALSE(document.reload().has_value());
  EXPECT_EQ(document.revision(), 5u);
  document.adopt(PlainText{});
  EXPECT_EQ(document.revision(), 6u);
}

TEST(Document, MovesWithItsWatcher) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  Doc moved = std::move(document);
  write_in_place(file, "new");
  settle(dir.path());
  EXPECT_EQ(moved.poll(), PollOutcome::Reloaded);
  EXPECT_EQ(moved.content.text.to_string(), "new");
}

TEST(DocumentPoll, WithoutWatcherNothingHappens) {
  Doc document = Doc::create(PlainText{std::nullopt, "a"});
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
}

TEST(DocumentPoll, OwnSaveIsNotReported) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  // A second watcher on the same file shows that the save made events at all. Without it, an
  // Unchanged from the poll could simply mean that nothing had arrived.
  auto probe = fileward::Watcher::create(file);
  ASSERT_TRUE(probe.has_value());
  type(document, "new");
  ASSERT_FALSE(document.write_to(file).has_value());
  settle(dir.path());
  // The save did produce events for the file ...
  EXPECT_TRUE(probe->take_changed());
  // ... and the document passes them over: no reload, history kept.
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.history().size(), 2u);
  EXPECT_TRUE(document.undo());
}

TEST(DocumentPoll, OutsideChangesOfAnUnmodifiedDocumentAreReloaded) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::string text;
  };
  const Case cases[] = {
      {"append in place", [](const fs::path& f) { write_in_place(f, " more", true); },
       "saved more"},
      {"write to a temporary file and rename",
       [](const fs::path& f) { write_and_rename(f, "renamed"); }, "renamed"},
      {"rewrite in place", [](const fs::path& f) { write_in_place(f, "rewritten"); }, "rewritten"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const fs::path file = dir.write("notes.txt", "old");
    Doc document = open_ok(file, dir);
    // Saved, so not modified, but with a step to undo.
    type(document, "saved");
    ASSERT_FALSE(document.write_to(file).has_value());

    c.change(file);
    settle(dir.path());
    EXPECT_EQ(document.poll(), PollOutcome::Reloaded) << c.what;
    EXPECT_EQ(document.content, (PlainText{std::nullopt, c.text})) << c.what;
    EXPECT_EQ(document.base().to_string(), c.text) << c.what;
    EXPECT_FALSE(document.is_modified()) << c.what;
    EXPECT_EQ(steps_of(document), "old saved >=" + c.text) << c.what;
    EXPECT_EQ(document.poll(), PollOutcome::Unchanged) << c.what;
    // Undone, the text the file held before is back, and differs from the file.
    ASSERT_TRUE(document.undo()) << c.what;
    EXPECT_EQ(document.content.text.to_string(), "saved") << c.what;
    EXPECT_TRUE(document.is_modified()) << c.what;
    EXPECT_EQ(document.base().to_string(), c.text) << c.what;
  }
}

TEST(DocumentPoll, OutsideChangeOfAModifiedDocumentConflictsOnce) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  type(document, "mine");

  write_in_place(file, "theirs");
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Conflict);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  }
  EXPECT_EQ(document.content.text.to_string(), "mine");
  EXPECT_EQ(document.base().to_string(), "old");

  write_in_place(file, "theirs again");
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Conflict);
}

// Bytes on disk that are not UTF-8 cannot be loaded, yet they are an outside change all the same:
// a modified document reports them once, as it reports any other bytes.
TEST(DocumentPoll, InvalidTextOnDiskConflictsWithAModifiedDocumentOnce) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  type(document, "mine");
  const char* const written[] = {"bad \xFF", "bad \xFF", "worse \xFF"};
  const PollOutcome seen[] = {PollOutcome::Conflict, PollOutcome::Unchanged, PollOutcome::Conflict};
  for (std::size_t i = 0; i < std::size(written); ++i) {
    write_in_place(file, written[i]);
    settle(dir.path());
    EXPECT_EQ(document.poll(), seen[i]) << i;
  }
  EXPECT_EQ(document.content.text.to_string(), "mine");
  EXPECT_EQ(document.base().to_string(), "old");
}

// One change can reach the watcher as several events, some after the conflict was reported;
// the same bytes on disk are reported once, until the base moves (a save) and they come back.
TEST(DocumentPoll, LateEventsOfOneChangeDoNotReportItAgain) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  type(document, "mine");
  write_and_rename(file, "theirs");
  settle(dir.path());
  ASSERT_EQ(document.poll(), PollOutcome::Conflict);
  // A change of the file's times alone: an event, and the same bytes.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);

  // Overwritten, then edited again: the same outside bytes are a new change.
  ASSERT_FALSE(document.write_to(file).has_value());
  type(document, "mine again");
  write_and_rename(file, "theirs");
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Conflict);
}

TEST(DocumentPoll, DeletionIsPassedOverAndRecreationNoticed) {
  const TempDir dir;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  fs::remove(file);
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.content.text.to_string(), "old");
  EXPECT_TRUE(document.has_watcher());

  write_in_place(file, "recreated");
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Reloaded);
  EXPECT_EQ(document.content.text.to_string(), "recreated");
}

// Writing through a hard link in another directory changes the file without any event in the
// watched directory: what a poll then finds shows whether the document looked at the file.
struct QuietAlias {
  fs::path path;
  // The alias lies in another directory, so writes through it make no event where the document is
  // watched. Both directories must be on one file system, since a hard link cannot cross to
  // another.
  explicit QuietAlias(const TempDir& other, const fs::path& file) : path(other.path() / "alias") {
    fs::create_hard_link(file, path);
  }
  // Has to write in place: a rename would give the alias a new file and leave the document's file
  // as it was.
  void write(std::string_view bytes) const { write_in_place(path, bytes); }
};

TEST(DocumentPoll, ChangesToOtherFilesSetNothing) {
  const TempDir dir;
  const TempDir other;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  const QuietAlias alias(other, file);
  alias.write("changed quietly");
  dir.write("notes.txt.bak", "other file");
  dir.write("notes", "other file");
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.content.text.to_string(), "old");
}

TEST(DocumentPoll, InvalidTextOnDiskIsLookedAtAgainAtEveryPoll) {
  const TempDir dir;
  const TempDir other;
  const fs::path file = dir.write("notes.txt", "old");
  Doc document = open_ok(file, dir);
  const QuietAlias alias(other, file);

  write_in_place(file, "bad \xFF");
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.content.text.to_string(), "old");

  alias.write("valid again");
  EXPECT_EQ(document.poll(), PollOutcome::Reloaded);
  EXPECT_EQ(document.content.text.to_string(), "valid again");
}

TEST(DocumentPoll, UnreadableFileIsLookedAtAgainAtEveryPoll) {
  const TempDir dir;
  const TempDir other;
  const fs::path first = other.write("first", "one");
  fs::create_symlink(first, dir.path() / "notes.txt");
  const fs::path file = dir.path() / "notes.txt";
  Doc document = open_ok(file, dir);
  ASSERT_EQ(document.content.text.to_string(), "one");

  // The link now names a file that does not exist yet; creating that file later makes no event
  // in the watched directory.
  fs::create_symlink(other.path() / "second", dir.path() / "link.tmp");
  fs::rename(dir.path() / "link.tmp", file);
  settle(dir.path());
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document.poll(), PollOutcome::Unchanged);

  other.write("second", "two");
  EXPECT_EQ(document.poll(), PollOutcome::Reloaded);
  EXPECT_EQ(document.content.text.to_string(), "two");
}

TEST(DocumentPoll, TwoHundredDocumentsInTwoHundredDirectories) {
  const TempDir root;
  std::vector<Doc> documents;
  for (int i = 0; i < 200; ++i) {
    const fs::path file = root.write("d" + std::to_string(i) + "/f.txt", "old");
    documents.push_back(open_ok(file, root));
    ASSERT_TRUE(documents.back().has_watcher()) << i;
  }
  for (int i = 0; i < 200; ++i) {
    write_in_place(*documents[static_cast<std::size_t>(i)].path(), "new " + std::to_string(i));
  }
  settle(root.path() / "d199");
  for (int i = 0; i < 200; ++i) {
    Doc& document = documents[static_cast<std::size_t>(i)];
    EXPECT_EQ(document.poll(), PollOutcome::Reloaded) << i;
    EXPECT_EQ(document.content.text.to_string(), "new " + std::to_string(i));
  }
}

// The merge is a step of its own after the user's edits, and the file's bytes become the base.
// No step holds those bytes, so every step counts as modified, unless the merge gave exactly them.
TEST(DocumentMerge, DifferentLinesMergeIntoOneStep) {
  struct Case {
    const char* disk;
    const char* merged;
    const char* steps;
  };
  const Case cases[] = {
      {"a\nb\nc\nD\n", "A\nb\nc\nD\n", "a\nb\nc\nd\n A\nb\nc\nd\n >A\nb\nc\nD\n"},
      {"A\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nd\n >=A\nb\nc\nd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    const TempDir dir;
    const fs::path file = dir.write("notes.txt", "a\nb\nc\nd\n");
    Doc document = open_ok(file, dir);
    type(document, "A\nb\nc\nd\n", Selection{1, 1});
    write_in_place(file, c.disk);

    ASSERT_TRUE(document.merge_disk());
    EXPECT_EQ(document.content, (PlainText{std::nullopt, c.merged}));
    EXPECT_FALSE(document.pending);
    EXPECT_EQ(steps_of(document), c.steps);
    EXPECT_EQ(document.base().to_string(), c.disk);
    EXPECT_EQ(read_file(file), c.disk);
    const bool same_as_disk = std::string_view(c.merged) == c.disk;
    EXPECT_EQ(document.is_modified(), !same_as_disk);
    if (same_as_disk) {
      continue;
    }
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.content.text.to_string(), "A\nb\nc\nd\n");
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.content.text.to_string(), "a\nb\nc\nd\n");
    EXPECT_TRUE(document.is_modified());
  }
}

TEST(DocumentMerge, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::optional<std::string> disk;  // absent: the file is removed
  };
  const Case cases[] = {
      {"same line changed on both sides", "a\nX\nc\n"},
      {"not UTF-8 on disk", "a\nb\nc\n\xFF"},
      {"file missing", std::nullopt},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const fs::path file = dir.write("notes.txt", "a\nb\nc\n");
    Doc document = open_ok(file, dir);
    type(document, "a\nY\nc\n", Selection{2, 2});
    if (c.disk) {
      write_in_place(file, *c.disk);
    } else {
      fs::remove(file);
    }
    EXPECT_FALSE(document.merge_disk()) << c.what;
    EXPECT_EQ(document.content, (PlainText{Selection{2, 2}, "a\nY\nc\n"})) << c.what;
    EXPECT_EQ(document.base().to_string(), "a\nb\nc\n") << c.what;
    EXPECT_EQ(document.revision(), 0u) << c.what;
  }
  Doc untitled = Doc::create(PlainText{});
  EXPECT_FALSE(untitled.merge_disk());
}

}  // namespace
