#include "fileward/journal_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "test_support/temp_dir.h"

namespace fileward::journal {
namespace {

using namespace std::chrono_literals;

const Identity named_base{"/tmp/notes.txt", 3, 5, 7};

Header named_header() { return Header{named_base, std::string("abc"), 0}; }

std::string text_of(const std::filesystem::path& journal, std::string_view base = "abc") {
  const std::string bytes = test_support::read_file(journal);
  const auto found = read(bytes);
  if (!found) {
    return "(unreadable)";
  }
  return replay(base, found->records).text;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 0777;
}

TEST(JournalWriter, WritesTheHeaderAndEveryRecordPrivately) {
  test_support::TempDir temp;
  const auto folder = temp.path() / "state" / "oxel" / "recovery";
  Writer writer(folder, named_header);
  writer.append(Edit{3, 0, "d"});
  writer.append(Edit{0, 1, "A"});
  ASSERT_TRUE(writer.sync(5s));
  ASSERT_FALSE(writer.failure().has_value());
  const auto path = writer.path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->parent_path(), folder);
  EXPECT_EQ(path->extension(), ".journal");
  EXPECT_EQ(mode_of(*path), 0600U);
  EXPECT_EQ(mode_of(folder), 0700U);
  const std::string bytes = test_support::read_file(*path);
  const auto found = read(bytes);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->header.base, named_base);
  EXPECT_EQ(found->header.base_copy, "abc");
  EXPECT_EQ(found->damage, Damage::None);
  EXPECT_EQ(text_of(*path), "Abcd");
  EXPECT_GT(writer.appended(), 0U);
}

TEST(JournalWriter, HoldsItsLockAndRemovesTheFileWhenItGoes) {
  test_support::TempDir temp;
  std::filesystem::path path;
  {
    Writer writer(temp.path(), named_header);
    writer.append(Edit{0, 0, "x"});
    ASSERT_TRUE(writer.sync(5s));
    path = *writer.path();
    EXPECT_FALSE(JournalFile::take(path).has_value()) << "a live writer's journal was taken";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(JournalWriter, RewriteReplacesEverythingBeforeIt) {
  test_support::TempDir temp;
  Writer writer(temp.path(), named_header);
  writer.append(Edit{0, 0, "lost "});
  ASSERT_TRUE(writer.sync(5s));
  const auto path = *writer.path();
  writer.rewrite(Edit{0, 3, "fresh"});
  writer.append(Edit{5, 0, "!"});
  ASSERT_TRUE(writer.sync(5s));
  EXPECT_EQ(writer.path(), path) << "the journal kept its name";
  EXPECT_EQ(text_of(path), "fresh!");
  EXPECT_EQ(writer.appended() > 0, true);
  EXPECT_GT(writer.whole(), 0U);
  EXPECT_FALSE(JournalFile::take(path).has_value()) << "the rewritten journal is not locked";
  // Nothing but the journal is left in the folder.
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    left.push_back(entry.path());
  }
  EXPECT_EQ(left, std::vector{path});
}

TEST(JournalWriter, TakesOverAJournalWhoseWriterEnded) {
  test_support::TempDir temp;
  std::filesystem::path path;
  {
    // A writer that ended without removing its journal: a crashed process.
    auto made = JournalFile::create(temp.path());
    ASSERT_TRUE(std::holds_alternative<JournalFile>(made));
    const JournalFile held = std::get<JournalFile>(std::move(made));
    path = held.path();
    std::string old = encode_header(Header{std::nullopt, std::nullopt, 1});
    std::uint64_t chain = 1;
    encode(old, chain, Edit{0, 0, "old"});
    temp.write(path.filename().string(), old);
    EXPECT_FALSE(JournalFile::take(path).has_value()) << "taken while its lock was held";
  }
  auto taken = JournalFile::take(path);
  ASSERT_TRUE(taken.has_value()) << "the lock stayed after its holder closed the file";
  EXPECT_EQ(text_of(path, ""), "old");
  {
    Writer writer(
        temp.path(), [] { return Header{}; }, std::move(taken));
    writer.rewrite(Whole{"recovered"});
    writer.append(Edit{9, 0, "!"});
    ASSERT_TRUE(writer.sync(5s));
    EXPECT_EQ(writer.path(), path);
    EXPECT_EQ(text_of(path, ""), "recovered!");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(JournalWriter, ContinuesAJournalReadWhole) {
  test_support::TempDir temp;
  const Header header{std::nullopt, std::nullopt, 5};
  std::string old = encode_header(header);
  std::uint64_t chain = header.salt;
  encode(old, chain, Edit{0, 0, "kept"});
  const auto path = temp.write("left.journal", old);
  const auto found = read(old);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->valid, old.size());
  EXPECT_EQ(found->chain, chain);
  {
    Writer writer(
        temp.path(), [] { return Header{}; }, JournalFile::take(path), 1s, found->chain);
    writer.append(Edit{4, 0, " going"});
    ASSERT_TRUE(writer.sync(5s));
    EXPECT_FALSE(writer.failure().has_value());
    EXPECT_EQ(writer.path(), path);
    const std::string bytes = test_support::read_file(path);
    const auto again = read(bytes);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->header, header) << "the journal was rewritten";
    EXPECT_EQ(again->damage, Damage::None);
    EXPECT_EQ(replay("", again->records).text, "kept going");
    EXPECT_EQ(writer.appended(), bytes.size());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(JournalWriter, AFolderThatCannotBeMadeIsAFailureNotACrash) {
  test_support::TempDir temp;
  const auto blocker = temp.write("state", "a file where the folder should be");
  Writer writer(blocker / "recovery", named_header);
  writer.append(Edit{0, 0, "x"});
  ASSERT_TRUE(writer.sync(5s));
  EXPECT_TRUE(writer.failure().has_value());
  EXPECT_FALSE(writer.path().has_value());
}

TEST(JournalWriter, SetAsideKeepsTheJournalUnderAnotherName) {
  test_support::TempDir temp;
  auto made = JournalFile::create(temp.path());
  ASSERT_TRUE(std::holds_alternative<JournalFile>(made));
  JournalFile file = std::get<JournalFile>(std::move(made));
  const auto old = file.path();
  const auto aside = file.set_aside();
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(aside));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(std::get<std::filesystem::path>(aside)));
  EXPECT_EQ(std::get<std::filesystem::path>(aside).string(), old.string() + ".set-aside");
}

TEST(JournalWriter, EnsureFolderRefusesALinkAndMakesAFolderPrivate) {
  test_support::TempDir temp;
  const auto open_folder = temp.path() / "open";
  std::filesystem::create_directory(open_folder);
  std::filesystem::permissions(open_folder, std::filesystem::perms::all);
  EXPECT_FALSE(ensure_folder(open_folder).has_value());
  EXPECT_EQ(mode_of(open_folder), 0700U);
  const auto link = temp.path() / "link";
  std::filesystem::create_directory_symlink(open_folder, link);
  EXPECT_TRUE(ensure_folder(link).has_value());
}

}  // namespace
}  // namespace fileward::journal
