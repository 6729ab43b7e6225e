#include "oxel_core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "fileward/document.h"
#include "fileward/plain_text.h"
#include "test_support/child_process.h"
#include "test_support/special_files.h"
#include "test_support/temp_dir.h"

namespace {

namespace files = oxel_core::files;
using Document = fileward::Document<fileward::PlainText>;
using fileward::PlainText;
using fileward::PollOutcome;
using test_support::as_ordinary_user;
using test_support::read_file;
using test_support::TempDir;

// The test double of the native dialog: answers from a script and records every call.
class ScriptedDialog : public files::Dialog {
 public:
  struct Call {
    std::string kind;  // "open" or "save"
    std::filesystem::path start_dir;
  };

  // The same answer serves each call, open or save; an empty answer plays the user cancelling.
  explicit ScriptedDialog(std::optional<std::filesystem::path> answer)
      : answer_(std::move(answer)) {}

  std::optional<std::filesystem::path> open_file(const std::filesystem::path& start) override {
    calls.push_back({"open", start});
    return answer_;
  }
  std::optional<std::filesystem::path> save_file(const std::filesystem::path& start) override {
    calls.push_back({"save", start});
    return answer_;
  }

  // Kept in the order of asking, so a test can prove that no dialog was shown, or which directory
  // it would have started in.
  std::vector<Call> calls;

 private:
  std::optional<std::filesystem::path> answer_;
};

// Documents whose backups go into the test's own directory, not the user's cache.
class FilesTest : public ::testing::Test {
 protected:
  fileward::CacheEnv cache_env() const {
    return fileward::CacheEnv{(dir_.path() / "cache").string(), std::nullopt, std::nullopt};
  }
  Document untitled(std::string text) {
    Document document = Document::create(PlainText{std::nullopt, ""});
    document.set_env(cache_env());
    document.content.text = textbuf::Text(std::move(text));
    document.pending = true;
    return document;
  }
  std::unique_ptr<Document> opened(const std::filesystem::path& path) {
    auto outcome = files::open_path(path);
    auto* result = std::get_if<files::Opened>(&outcome);
    if (result == nullptr) {
      ADD_FAILURE() << "could not open " << path;
      return nullptr;
    }
    result->document->set_env(cache_env());
    return std::move(result->document);
  }

  // GoogleTest builds a new fixture for each test, so files never carry over. The directory also
  // outlives the documents local to a test body.
  TempDir dir_;
};

// When stat fails, the failure is recorded and the zeroed struct makes the result 0.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Polls until the outcome is not Unchanged or a deadline passes.
PollOutcome poll_for_change(Document& document) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed. Running
  // out returns Unchanged, so the caller's comparison fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  PollOutcome outcome = document.poll();
  while (outcome == PollOutcome::Unchanged && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    outcome = document.poll();
  }
  return outcome;
}

// A trailing slash or "/." does not count as a level: "/home/u/dir/" gives "/home/u", where
// std::filesystem's parent_path() would give "/home/u/dir". A bare "notes.txt" has the empty path
// as its parent, which is a result of its own; only "/", the empty path and no path at all fall
// back to the current directory.
TEST(FilesStartDir, ParentOfThePathElseTheCurrentDirectory) {
  struct Case {
    std::optional<std::filesystem::path> path;
    std::optional<std::filesystem::path> expected;  // nothing: the current directory
  };
  const Case cases[] = {
      {"/home/u/notes.txt", "/home/u"},
      {"/notes.txt", "/"},
      {"dir/notes.txt", "dir"},
      {"notes.txt", ""},
      {"/home/u/dir/", "/home/u"},
      {"/home//u//notes.txt", "/home//u"},
      {"/home/u/notes.txt/.", "/home/u"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  const std::filesystem::path current = std::filesystem::current_path();
  for (const auto& c : cases) {
    EXPECT_EQ(files::start_dir(c.path), c.expected.value_or(current))
        << (c.path ? c.path->string() : "no path");
  }
}

TEST(FilesStartDir, UnreadableCurrentDirectoryGivesTheEmptyPath) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::optional<std::filesystem::path> start;
  {
    TempDir dir;
    const auto gone = dir.path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    // Linux allows a process's current directory to be removed; asking for its name fails from
    // then on, which is the state start_dir() has to cope with.
    std::filesystem::remove(gone);
    start = files::start_dir(std::nullopt);
  }
  // The working directory belongs to the whole process, and other tests call current_path(), which
  // throws while the directory is gone.
  std::filesystem::current_path(previous);
  // An optional holding the empty path is expected; one that holds nothing would compare unequal.
  EXPECT_EQ(start, std::filesystem::path());
}

TEST(FilesMessages, ShowThePathAsText) {
  EXPECT_EQ(files::open_failure("/a/b c.txt", "could not read file"),
            "failed to open /a/b c.txt: could not read file");
  // The byte 0xFF is never valid in UTF-8, so the message shows U+FFFD in its place.
  EXPECT_EQ(files::open_failure("/a/\xff.txt", "could not parse file"),
            "failed to open /a/\uFFFD.txt: could not parse file");
  EXPECT_EQ(files::save_failure("could not write file"), "failed to save: could not write file");
}

TEST_F(FilesTest, OpenAsksBesideTheDocumentAndReadsTheChoice) {
  const auto chosen = dir_.write("other/chosen.txt", "chosen text\n");
  Document current = untitled("");
  const auto current_path = dir_.write("here/current.txt", "");
  current.set_path(current_path);

  ScriptedDialog dialog(chosen);
  auto outcome = files::open(dialog, current);
  ASSERT_EQ(dialog.calls.size(), 1u);
  EXPECT_EQ(dialog.calls[0].kind, "open");
  EXPECT_EQ(dialog.calls[0].start_dir, current_path.parent_path());
  auto* result = std::get_if<files::Opened>(&outcome);
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->document, nullptr);
  EXPECT_EQ(result->document->content.text.to_string(), "chosen text\n");
  EXPECT_EQ(result->document->path(), chosen);
  EXPECT_TRUE(result->document->has_watcher());
  EXPECT_FALSE(result->document->is_modified());
}

// The current document has no path, so the dialog starts in the current directory.
TEST_F(FilesTest, CancelledOpenOpensNothing) {
  Document current = untitled("x");
  ScriptedDialog dialog(std::nullopt);
  auto outcome = files::open(dialog, current);
  EXPECT_TRUE(std::holds_alternative<files::Cancelled>(outcome));
  ASSERT_EQ(dialog.calls.size(), 1u);
  EXPECT_EQ(dialog.calls[0].start_dir, std::filesystem::current_path());
}

TEST_F(FilesTest, OpenFailuresNameThePathAndTheErrorOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: the file does not exist
    const char* error;
  };
  const Case cases[] = {
      {"bad.txt", std::string("ok \xc3\x28 not UTF-8"), "could not parse file"},
      {"bad\xfe name.txt", std::string("\xff"), "could not parse file"},
      {"missing.txt", std::nullopt, "could not read file"},
  };
  for (const auto& c : cases) {
    // A case without content only names a path, leaving nothing on disk to open.
    const auto path = c.content ? dir_.write(c.name, *c.content) : dir_.path() / c.name;
    ScriptedDialog dialog(path);
    auto outcome = files::open(dialog, untitled(""));
    const auto* failed = std::get_if<files::Failed>(&outcome);
    ASSERT_NE(failed, nullptr) << c.name;
    // The name itself may hold invalid bytes, so the expected text goes through the same lossy
    // conversion as a displayed path.
    EXPECT_EQ(failed->message,
              "failed to open " + base::utf8::lossy(path.native()) + ": " + c.error);
  }
}

// Opening a FIFO for reading normally waits for a writer, so a careless open would hang; the call
// runs under a guard and blocked must stay false. /dev/null is the opposite trap: it reads as an
// empty file and would pass for an empty document if its type were not checked.
TEST_F(FilesTest, OnlyRegularFilesAreOpened) {
  const auto fifo = dir_.path() / "a fifo";
  ASSERT_TRUE(test_support::make_fifo(fifo));
  const auto socket = dir_.path() / "a socket";
  ASSERT_TRUE(test_support::make_socket(socket));
  const auto directory = dir_.path() / "a directory";
  std::filesystem::create_directory(directory);
  for (const std::filesystem::path& path :
       {fifo, socket, directory, std::filesystem::path("/dev/null")}) {
    ScriptedDialog dialog(path);
    bool blocked = false;
    auto outcome = test_support::run_guarding_fifo(
        fifo, [&] { return files::open(dialog, untitled("")); }, blocked);
    EXPECT_FALSE(blocked) << path;
    ASSERT_TRUE(std::holds_alternative<files::Failed>(outcome)) << path;
    EXPECT_EQ(std::get<files::Failed>(outcome).message,
              "failed to open " + path.string() + ": not a regular file");
  }
}

TEST_F(FilesTest, SavingAnUntitledDocumentAsksAndCancelChangesNothing) {
  Document document = untitled("new text");
  document.commit();
  ScriptedDialog dialog(std::nullopt);
  const auto outcome = files::save(dialog, document);
  EXPECT_TRUE(std::holds_alternative<files::Cancelled>(outcome));
  ASSERT_EQ(dialog.calls.size(), 1u);
  EXPECT_EQ(dialog.calls[0].kind, "save");
  EXPECT_EQ(dialog.calls[0].start_dir, std::filesystem::current_path());
  EXPECT_FALSE(document.path().has_value());
  EXPECT_TRUE(document.is_modified());
  EXPECT_EQ(document.content.text.to_string(), "new text");
  EXPECT_EQ(document.title("woxel").rfind("*Untitled", 0), 0u);
}

// Once a file is chosen, the document takes its path, gains a watcher and no longer counts as
// modified.
TEST_F(FilesTest, SavingAnUntitledDocumentWritesTheChosenFile) {
  Document document = untitled("new text");
  const auto target = dir_.path() / "saved.txt";
  ScriptedDialog dialog(target);
  const auto outcome = files::save(dialog, document);
  EXPECT_TRUE(std::holds_alternative<files::Saved>(outcome));
  EXPECT_EQ(read_file(target), "new text");
  EXPECT_EQ(document.path(), target);
  EXPECT_TRUE(document.has_watcher());
  EXPECT_FALSE(document.is_modified());
}

TEST_F(FilesTest, SaveWithAPathWritesWithoutAsking) {
  const auto path = dir_.write("notes.txt", "old");
  auto document = opened(path);
  ASSERT_NE(document, nullptr);
  document->content.text = textbuf::Text("new");
  document->pending = true;
  ScriptedDialog dialog(dir_.path() / "never.txt");
  EXPECT_TRUE(std::holds_alternative<files::Saved>(files::save(dialog, *document)));
  EXPECT_TRUE(dialog.calls.empty());
  EXPECT_EQ(read_file(path), "new");
  EXPECT_FALSE(document->is_modified());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "never.txt"));
}

TEST_F(FilesTest, SaveFailureNamesTheSystemErrorAndKeepsTheDocument) {
  Document document = untitled("text");
  const auto path = dir_.path() / "no such dir" / "notes.txt";
  document.set_path(path);
  const std::string title = document.title("woxel");
  ScriptedDialog dialog(std::nullopt);
  const auto outcome = files::save(dialog, document);
  EXPECT_TRUE(dialog.calls.empty());
  ASSERT_TRUE(std::holds_alternative<files::Failed>(outcome));
  EXPECT_EQ(std::get<files::Failed>(outcome).message,
            "failed to save: No such file or directory (os error 2)");
  EXPECT_TRUE(document.is_modified());
  EXPECT_EQ(document.title("woxel"), title);
  EXPECT_EQ(document.path(), path);
  EXPECT_EQ(document.content.text.to_string(), "text");
}

// The owner's write bit is checked on the mode, so the save is refused even for root.
TEST_F(FilesTest, SaveOfAReadOnlyFileFailsAndSaveAsElsewhereWorks) {
  const auto path = dir_.write("notes.txt", "old\n");
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0444));
  auto document = opened(path);
  ASSERT_NE(document, nullptr);
  document->content.text = textbuf::Text("new\n");
  document->pending = true;
  ScriptedDialog none(std::nullopt);
  const auto outcome = files::save(none, *document);
  ASSERT_TRUE(std::holds_alternative<files::Failed>(outcome));
  EXPECT_EQ(std::get<files::Failed>(outcome).message,
            "failed to save: Permission denied (os error 13)");
  EXPECT_EQ(document->title("woxel"), "*notes.txt \u2014 woxel");
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_FALSE(std::filesystem::exists(fileward::backup_path(cache_env(), path, 1)));

  const auto copy = dir_.path() / "copy.txt";
  ScriptedDialog elsewhere(copy);
  ASSERT_TRUE(std::holds_alternative<files::Saved>(files::save_as(elsewhere, *document)));
  EXPECT_EQ(read_file(copy), "new\n");
  EXPECT_EQ(document->path(), copy);
  EXPECT_EQ(document->title("woxel"), "copy.txt \u2014 woxel");
  EXPECT_EQ(read_file(path), "old\n");
}

// Another program wrote the very text the user then typed: saving writes nothing, yet the
// document is saved, with that text as its base.
TEST_F(FilesTest, SaveOfTheBytesOnDiskCountsAsSaved) {
  const auto path = dir_.write("notes.txt", "first\n");
  auto document = opened(path);
  ASSERT_NE(document, nullptr);
  dir_.write("notes.txt", "second\n");
  const auto inode = inode_of(path);
  document->content.text = textbuf::Text("second\n");
  document->pending = true;
  ScriptedDialog none(std::nullopt);
  ASSERT_TRUE(std::holds_alternative<files::Saved>(files::save(none, *document)));
  EXPECT_FALSE(document->is_modified());
  EXPECT_EQ(document->base().to_string(), "second\n");
  EXPECT_EQ(read_file(path), "second\n");
  // An atomic write would have put a new file in place.
  EXPECT_EQ(inode_of(path), inode);
  EXPECT_FALSE(std::filesystem::exists(fileward::backup_path(cache_env(), path, 1)));
}

TEST_F(FilesTest, SaveAsFailureKeepsThePathAndTheWatcher) {
  const auto path = dir_.write("notes.txt", "old");
  auto document = opened(path);
  ASSERT_NE(document, nullptr);
  document->content.text = textbuf::Text("new");
  document->pending = true;
  ScriptedDialog dialog(dir_.path() / "missing dir" / "copy.txt");
  const auto outcome = files::save_as(dialog, *document);
  ASSERT_TRUE(std::holds_alternative<files::Failed>(outcome));
  EXPECT_EQ(std::get<files::Failed>(outcome).message, "failed to save: could not write file");
  ASSERT_EQ(dialog.calls.size(), 1u);
  EXPECT_EQ(dialog.calls[0].start_dir, dir_.path());
  EXPECT_EQ(document->path(), path);
  EXPECT_TRUE(document->has_watcher());
  EXPECT_TRUE(document->is_modified());
  EXPECT_EQ(read_file(path), "old");
}

TEST_F(FilesTest, SaveAsMovesTheWatcherToTheNewFile) {
  const auto old_path = dir_.write("old/notes.txt", "first\n");
  const auto new_path = dir_.path() / "new" / "notes.txt";
  std::filesystem::create_directory(new_path.parent_path());
  auto document = opened(old_path);
  ASSERT_NE(document, nullptr);
  document->content.text = textbuf::Text("second\n");
  document->pending = true;

  ScriptedDialog dialog(new_path);
  ASSERT_TRUE(std::holds_alternative<files::Saved>(files::save_as(dialog, *document)));
  EXPECT_EQ(document->path(), new_path);
  EXPECT_FALSE(document->is_modified());
  EXPECT_EQ(read_file(new_path), "second\n");
  EXPECT_EQ(read_file(old_path), "first\n");
  // The program's own save is not an outside change.
  EXPECT_EQ(document->poll(), PollOutcome::Unchanged);

  // The old file changes first, the new one after it: only the new one may reach the document.
  dir_.write("old/notes.txt", "changed old\n");
  dir_.write("new/notes.txt", "changed new\n");
  EXPECT_EQ(poll_for_change(*document), PollOutcome::Reloaded);
  EXPECT_EQ(document->content.text.to_string(), "changed new\n");
  EXPECT_EQ(document->poll(), PollOutcome::Unchanged);
  EXPECT_EQ(document->content.text.to_string(), "changed new\n");
}

TEST_F(FilesTest, SaveIntoAReadOnlyDirectoryReportsPermissionDenied) {
  // The child opens, edits and saves; it reports what it saw as lines of text.
  const auto dir = dir_.path() / "locked";
  const auto path = dir_.write("locked/notes.txt", "old text\n");
  std::filesystem::permissions(dir_.path(), static_cast<std::filesystem::perms>(0755));
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0644));
  std::filesystem::permissions(dir, static_cast<std::filesystem::perms>(0555));
  const fileward::CacheEnv env = cache_env();

  const std::string report = as_ordinary_user([&] {
    auto opened = Document::open(path);
    if (!std::holds_alternative<Document>(opened)) {
      return std::string("could not open");
    }
    Document& document = std::get<Document>(opened);
    document.set_env(env);
    document.content.text = textbuf::Text("new text\n");
    document.pending = true;
    ScriptedDialog dialog(std::nullopt);
    const auto outcome = files::save(dialog, document);
    const auto* failed = std::get_if<files::Failed>(&outcome);
    return (failed ? failed->message : std::string("not failed")) + "\n" + document.title("woxel") +
           "\n" + document.content.text.to_string() +
           (document.is_modified() ? "modified" : "clean");
  });
  std::filesystem::permissions(dir, static_cast<std::filesystem::perms>(0755));

  EXPECT_EQ(report,
            "failed to save: Permission denied (os error 13)\n*notes.txt \u2014 woxel\n"
            "new text\nmodified");
  EXPECT_EQ(read_file(path), "old text\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "notes.txt.new"));
}

}  // namespace
