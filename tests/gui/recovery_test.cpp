// Recovery journals of stored documents: when one is kept and when it goes, and what the
// journals of an ended process give back at start, damaged ones included. Real files in a
// temporary folder; the journals' writer threads are the real ones.
#include "woxel/recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fileward/journal.h"
#include "test_support/temp_dir.h"
#include "woxel/workspace.h"

namespace woxel::recovery {
namespace {

namespace fs = std::filesystem;
namespace journal = fileward::journal;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::TempDir;

std::vector<fs::path> files_in(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == extension) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// The text of the one journal in `folder` once it holds `wanted`; what it holds otherwise.
std::string journal_text(const fs::path& folder, const std::string& base,
                         const std::string& wanted) {
  std::string text = "(no journal)";
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    const auto found = files_in(folder, ".journal");
    if (found.size() == 1) {
      const std::string bytes = read_file(found[0]);
      const auto read = journal::read(bytes);
      text = read ? journal::replay(base, read->records).text : "(unreadable)";
    }
  } while (text != wanted && std::chrono::steady_clock::now() < deadline);
  return text;
}

// The user typing `typed` at `byte`, as the view reports it.
void type(Store& store, Journal& kept, std::size_t byte, const std::string& typed) {
  store.content.text.replace({byte, byte}, typed);
  store.pending = true;
  store.bump_revision();
  store.commit();
  kept.edited(store, byte, 0, typed);
}

const auto start_time = Clock::time_point{} + 1h;

TEST(RecoveryJournal, FollowsTheEditsAndGoesWithTheChanges) {
  TempDir temp;
  const fs::path folder = temp.path() / "recovery";
  const fs::path file = temp.write("notes.txt", "hello\n");
  auto opened = Store::open(file);
  ASSERT_TRUE(std::holds_alternative<Store>(opened));
  Store& store = std::get<Store>(opened);
  store.set_env(fileward::CacheEnv{(temp.path() / "cache").string(), std::nullopt, std::nullopt});
  Journal kept(folder);
  EXPECT_FALSE(kept.settle(store, true, start_time).has_value());
  EXPECT_FALSE(kept.active()) << "an unmodified document keeps a journal";

  type(store, kept, 5, " world");
  EXPECT_TRUE(kept.active());
  EXPECT_FALSE(kept.settle(store, true, start_time).has_value());
  EXPECT_EQ(journal_text(folder, "hello\n", "hello world\n"), "hello world\n");
  type(store, kept, 0, ">");
  kept.settle(store, true, start_time);
  EXPECT_EQ(journal_text(folder, "hello\n", ">hello world\n"), ">hello world\n");

  // A change the view could not tell (a merge): the journal is rewritten from the base.
  store.content.text = textbuf::Text("merged\n");
  store.pending = true;
  store.bump_revision();
  store.commit();
  kept.settle(store, true, start_time);
  EXPECT_EQ(journal_text(folder, "hello\n", "merged\n"), "merged\n");

  // Undone back to the saved text, the journal goes; a new change brings one back; a save
  // ends it again.
  while (store.undo()) {
  }
  kept.settle(store, true, start_time);
  EXPECT_TRUE(files_in(folder, ".journal").empty());
  type(store, kept, 0, "#");
  kept.settle(store, true, start_time);
  EXPECT_EQ(journal_text(folder, "hello\n", "#hello\n"), "#hello\n");
  ASSERT_FALSE(store.write_to(file).has_value());
  kept.settle(store, true, start_time);
  EXPECT_FALSE(kept.active());
  EXPECT_TRUE(files_in(folder, ".journal").empty());

  // Closing with the changes discarded ends it too.
  type(store, kept, 0, "!");
  kept.settle(store, true, start_time);
  EXPECT_EQ(journal_text(folder, "#hello\n", "!#hello\n"), "!#hello\n");
  kept.settle(store, false, start_time);
  EXPECT_TRUE(files_in(folder, ".journal").empty());
  EXPECT_EQ(read_file(file), "#hello\n");
}

TEST(RecoveryJournal, AFolderThatCannotBeWrittenIsSaidOnce) {
  TempDir temp;
  const fs::path blocker = temp.write("state", "not a folder");
  Store store = Store::create(fileward::PlainText{});
  Journal kept(blocker / "recovery");
  kept.settle(store, true, start_time);
  type(store, kept, 0, "x");
  std::optional<std::string> said;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!said && std::chrono::steady_clock::now() < deadline) {
    said = kept.settle(store, true, start_time);
  }
  ASSERT_TRUE(said.has_value());
  EXPECT_TRUE(said->starts_with("failed to keep a recovery journal: ")) << *said;
  EXPECT_FALSE(kept.settle(store, true, start_time + 1h).has_value()) << "said twice";
}

// A journal left in `folder` by an ended process.
fs::path leave(const fs::path& folder, const journal::Header& header,
               const std::vector<journal::Record>& records, std::size_t cut = 0) {
  fs::create_directories(folder);
  std::string bytes = journal::encode_header(header);
  std::uint64_t chain = header.salt;
  for (const journal::Record& record : records) {
    journal::encode(bytes, chain, record);
  }
  bytes.resize(bytes.size() - cut);
  static int count = 0;
  const fs::path path = folder / ("left" + std::to_string(++count) + ".journal");
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

journal::Header named(const fs::path& file, const std::string& base, bool keep_copy) {
  return journal::Header{
      journal::Identity{file.string(), base.size(), 1, journal::content_hash(base)},
      keep_copy ? std::optional(base) : std::nullopt, 17};
}

TEST(Recovery, BringsBackWhatTheJournalsHold) {
  struct Case {
    const char* name;
    std::string on_disk_after;  // what the file holds at start ("" = as it was)
    bool keep_copy;
    std::vector<journal::Record> records;
    std::size_t cut;
    // Expected:
    std::optional<std::string> text;  // absent: set aside
    bool damaged;
    fileward::PollOutcome first_poll;
  };
  const std::vector<Case> cases = {
      {"unchanged file",
       "",
       false,
       {journal::Edit{0, 0, "new "}},
       0,
       "new base\n",
       false,
       fileward::PollOutcome::Unchanged},
      {"changed file, kept base",
       "base\nmore\n",
       true,
       {journal::Edit{4, 0, "!"}},
       0,
       "base!\n",
       false,
       fileward::PollOutcome::Conflict},
      {"changed file, base too large to keep",
       "other\n",
       false,
       {journal::Edit{0, 0, "x"}},
       0,
       std::nullopt,
       false,
       fileward::PollOutcome::Unchanged},
      {"cut in the last record",
       "",
       false,
       {journal::Edit{0, 0, "a"}, journal::Edit{1, 0, "b"}},
       3,
       "abase\n",
       true,
       fileward::PollOutcome::Unchanged},
      {"an edit past the end",
       "",
       false,
       {journal::Edit{0, 0, "a"}, journal::Edit{99, 0, "b"}, journal::Edit{0, 0, "c"}},
       0,
       "abase\n",
       true,
       fileward::PollOutcome::Unchanged},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const fs::path folder = temp.path() / "recovery";
    const fs::path file = temp.write("doc.txt", "base\n");
    const fs::path left = leave(folder, named(file, "base\n", c.keep_copy), c.records, c.cut);
    if (!c.on_disk_after.empty()) {
      temp.write("doc.txt", c.on_disk_after);
    }
    Found found = recover(folder);
    if (!c.text) {
      EXPECT_TRUE(found.documents.empty()) << c.name;
      ASSERT_EQ(found.messages.size(), 1U) << c.name;
      EXPECT_NE(found.messages[0].find("set aside"), std::string::npos) << found.messages[0];
      EXPECT_TRUE(fs::exists(left.string() + ".set-aside")) << c.name;
      continue;
    }
    ASSERT_EQ(found.documents.size(), 1U) << c.name;
    EXPECT_TRUE(found.messages.empty()) << c.name;
    Recovered& back = found.documents[0];
    EXPECT_EQ(back.store.content.text.to_string(), *c.text) << c.name;
    EXPECT_TRUE(back.store.is_modified()) << c.name;
    EXPECT_EQ(back.store.path(), std::optional(file)) << c.name;
    EXPECT_EQ(back.damaged, c.damaged) << c.name;
    EXPECT_TRUE(back.notice.starts_with("recovered unsaved changes from ")) << back.notice;
    EXPECT_EQ(back.store.poll(), c.first_poll) << c.name;
    EXPECT_EQ(read_file(file), c.on_disk_after.empty() ? "base\n" : c.on_disk_after)
        << c.name << ": recovery wrote the file";
    EXPECT_TRUE(fs::exists(left)) << c.name << ": the journal went before a new one was made";
  }
}

TEST(Recovery, SetsAsideWhatCannotBeReadAndLeavesLiveJournals) {
  TempDir temp;
  const fs::path folder = temp.path() / "recovery";
  fs::create_directories(folder);
  const fs::path garbage = folder / "garbage.journal";
  std::ofstream(garbage, std::ios::binary) << "not a journal at all";
  auto live = journal::JournalFile::create(folder);
  ASSERT_TRUE(std::holds_alternative<journal::JournalFile>(live));
  const fs::path untitled =
      leave(folder, journal::Header{std::nullopt, std::nullopt, 3}, {journal::Whole{"draft"}});
  const fs::path empty = leave(folder, journal::Header{std::nullopt, std::nullopt, 4}, {});
  const fs::path rewriting = folder / "cut.rewriting";
  std::ofstream(rewriting) << "half";

  Found found = recover(folder);
  ASSERT_EQ(found.documents.size(), 1U);
  EXPECT_EQ(found.documents[0].store.content.text.to_string(), "draft");
  EXPECT_FALSE(found.documents[0].store.path().has_value());
  ASSERT_EQ(found.messages.size(), 1U);
  EXPECT_NE(found.messages[0].find("garbage.journal set aside"), std::string::npos)
      << found.messages[0];
  EXPECT_TRUE(fs::exists(garbage.string() + ".set-aside"));
  EXPECT_TRUE(fs::exists(std::get<journal::JournalFile>(live).path())) << "a live journal went";
  EXPECT_FALSE(fs::exists(empty)) << "a journal without changes stayed";
  EXPECT_FALSE(fs::exists(rewriting)) << "a cut-short rewrite stayed";
}

TEST(Recovery, AFileShownAlreadyTakesTheRecoveredTextInItsView) {
  TempDir temp;
  const fs::path folder = temp.path() / "recovery";
  const fs::path file = temp.write("doc.txt", "base\n");
  leave(folder, named(file, "base\n", true), {journal::Edit{0, 0, "1"}});
  leave(folder, named(file, "base\n", true), {journal::Edit{0, 0, "2"}});
  Workspace workspace = Workspace::create(file.string(), WindowOptions{{}, {}});
  offer(workspace, recover(folder));
  ASSERT_EQ(workspace.documents.size(), 1U) << "the file was opened twice";
  EXPECT_EQ(workspace.documents[0].store->content.text.to_string(), "1base\n");
  EXPECT_TRUE(workspace.documents[0].store->is_modified());
  ASSERT_TRUE(workspace.documents[0].notice.has_value());
  // The second journal of the same file is kept aside and said in the view.
  EXPECT_NE(workspace.documents[0].notice->text.find("is open already"), std::string::npos)
      << workspace.documents[0].notice->text;
  EXPECT_EQ(files_in(folder, ".set-aside").size(), 1U);
}

TEST(Recovery, AFileNamedAtStartStaysInFrontOfTheRecoveredTabs) {
  TempDir temp;
  const fs::path folder = temp.path() / "recovery";
  const fs::path named_file = temp.write("named.txt", "named\n");
  leave(folder, journal::Header{std::nullopt, std::nullopt, 3}, {journal::Whole{"draft"}});
  Workspace workspace = Workspace::create(named_file.string(), WindowOptions{{}, {}});
  offer(workspace, recover(folder));
  ASSERT_EQ(workspace.documents.size(), 2U);
  EXPECT_EQ(workspace.documents[workspace.active].store->path(), std::optional(named_file));
  EXPECT_EQ(workspace.focus_request, workspace.documents[workspace.active].id);
  const Document& other = workspace.documents[1 - workspace.active];
  EXPECT_EQ(other.store->content.text.to_string(), "draft");
  EXPECT_TRUE(other.store->is_modified());
}

}  // namespace
}  // namespace woxel::recovery
