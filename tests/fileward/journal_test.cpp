#include "fileward/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fileward::journal {
namespace {

// A journal's bytes: the header, then `records` chained to its salt.
std::string journal_of(const Header& header, const std::vector<Record>& records) {
  std::string bytes = encode_header(header);
  std::uint64_t chain = header.salt;
  for (const Record& record : records) {
    encode(bytes, chain, record);
  }
  return bytes;
}

const Header named{Identity{"/home/u/notes.txt", 12, 1700000000123456789, 42}, "hello world\n",
                   0x1234};
const Header untitled{std::nullopt, std::nullopt, 99};

TEST(Journal, ReadsBackWhatWasWritten) {
  const std::vector<Record> records{Edit{5, 1, "_big_"}, Edit{0, 0, ""}, Whole{"fresh"},
                                    Edit{5, 0, "\n\0x"}};
  for (const Header& header : {named, untitled}) {
    const std::string bytes = journal_of(header, records);
    const auto read_back = read(bytes);
    ASSERT_TRUE(read_back.has_value());
    EXPECT_EQ(read_back->header, header);
    EXPECT_EQ(read_back->records, records);
    EXPECT_EQ(read_back->damage, Damage::None);
  }
}

TEST(Journal, ReplaysEditsAndWholeTexts) {
  struct Case {
    const char* name;
    std::string_view base;
    std::vector<Record> records;
    std::string text;
    std::size_t applied;
  };
  const Case cases[] = {
      {"nothing", "abc", {}, "abc", 0},
      {"insert", "abc", {Edit{1, 0, "XY"}}, "aXYbc", 1},
      {"delete", "abcdef", {Edit{2, 3, ""}}, "abf", 1},
      {"typing",
       "",
       {Edit{0, 0, "h"}, Edit{1, 0, "i"}, Edit{2, 0, "!"}, Edit{1, 1, "o"}},
       "ho!",
       4},
      {"whole", "abc", {Edit{0, 1, ""}, Whole{"new"}, Edit{3, 0, "s"}}, "news", 3},
      {"past the end stops", "abc", {Edit{1, 0, "x"}, Edit{3, 2, ""}, Edit{0, 0, "y"}}, "axbc", 1},
      {"offset past the end stops", "abc", {Edit{4, 0, "x"}}, "abc", 0},
      {"huge removal stops", "abc", {Edit{1, ~std::uint64_t{0}, ""}}, "abc", 0},
  };
  for (const Case& c : cases) {
    const Replayed replayed = replay(c.base, c.records);
    EXPECT_EQ(replayed.text, c.text) << c.name;
    EXPECT_EQ(replayed.applied, c.applied) << c.name;
  }
}

// Random edits replayed through the pieces equal the same edits made on a plain string.
TEST(Journal, ReplayMatchesAPlainStringOracle) {
  std::mt19937_64 random(18);
  for (int round = 0; round < 50; ++round) {
    std::string text(random() % 40, 'a');
    const std::string base = text;
    std::vector<std::string> inserted;
    inserted.reserve(300);
    std::vector<Record> records;
    for (int step = 0; step < 300; ++step) {
      const std::size_t byte = random() % (text.size() + 1);
      const std::size_t removed = random() % 4 == 0 ? random() % (text.size() - byte + 1) % 6 : 0;
      inserted.push_back(std::string(random() % 4, static_cast<char>('b' + step % 20)));
      text.replace(byte, removed, inserted.back());
      records.push_back(Edit{byte, removed, inserted.back()});
    }
    const Replayed replayed = replay(base, records);
    ASSERT_EQ(replayed.text, text) << "round " << round;
    ASSERT_EQ(replayed.applied, records.size());
  }
}

TEST(Journal, DifferenceIsTheOneEditBetweenTwoTexts) {
  struct Case {
    std::string_view older;
    std::string_view newer;
    Edit edit;
  };
  const Case cases[] = {
      {"", "", Edit{0, 0, ""}},
      {"abc", "abc", Edit{3, 0, ""}},
      {"", "new", Edit{0, 0, "new"}},
      {"old", "", Edit{0, 3, ""}},
      {"abcdef", "abXYef", Edit{2, 2, "XY"}},
      {"aaaa", "aaaaa", Edit{4, 0, "a"}},
      {"head tail", "head middle tail", Edit{5, 0, "middle "}},
  };
  for (const Case& c : cases) {
    const Edit edit = difference(c.older, c.newer);
    EXPECT_EQ(edit, c.edit) << c.older << " -> " << c.newer;
    EXPECT_EQ(replay(c.older, {edit}).text, c.newer);
  }
}

TEST(Journal, DamagedJournalsGiveTheirValidPrefixOrNothing) {
  const std::vector<Record> records{Edit{0, 0, "one"}, Edit{3, 0, " two"}, Edit{7, 0, " three"}};
  const std::string good = journal_of(named, records);
  const std::size_t header_end = encode_header(named).size();
  std::string other_journal = journal_of(Header{named.base, named.base_copy, 7}, records);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::size_t> records;  // absent: the journal cannot be used
    Damage damage;
  };
  std::string flipped_record = good;
  flipped_record[header_end + 20] ^= 0x10;
  std::string flipped_header = good;
  flipped_header[12] ^= 0x01;
  std::string flipped_last = good;
  flipped_last[good.size() - 1] ^= 0x80;
  // The second record of another journal of the same base, spliced in after the first.
  const std::string first = journal_of(named, {records[0]});
  const std::string spliced =
      first +
      other_journal.substr(journal_of(Header{named.base, named.base_copy, 7}, {records[0]}).size());
  const Case cases[] = {
      {"whole", good, 3, Damage::None},
      {"empty", "", std::nullopt, Damage::None},
      {"magic only", std::string(journal_magic), std::nullopt, Damage::None},
      {"cut in the header", good.substr(0, header_end - 3), std::nullopt, Damage::None},
      {"header only", good.substr(0, header_end), 0, Damage::None},
      {"cut in the last record", good.substr(0, good.size() - 5), 2, Damage::Truncated},
      {"cut after one byte of a record", good.substr(0, header_end + 1), 0, Damage::Truncated},
      {"flipped byte in the first record", flipped_record, 0, Damage::Corrupt},
      {"flipped byte in the header", flipped_header, std::nullopt, Damage::None},
      {"flipped check of the last record", flipped_last, 2, Damage::Corrupt},
      {"record of another journal", spliced, 1, Damage::Corrupt},
      {"garbage after the records", good + "garbage that is no frame", 3, Damage::Truncated},
  };
  for (const Case& c : cases) {
    const auto read_back = read(c.bytes);
    ASSERT_EQ(read_back.has_value(), c.records.has_value()) << c.name;
    if (!read_back) {
      continue;
    }
    EXPECT_EQ(read_back->records.size(), *c.records) << c.name;
    EXPECT_EQ(read_back->damage, c.damage) << c.name;
    // The valid part ends where the kept records end.
    EXPECT_EQ(read_back->valid,
              journal_of(named, {records.begin(), records.begin() + static_cast<std::ptrdiff_t>(
                                                                        read_back->records.size())})
                  .size())
        << c.name;
    EXPECT_EQ(read_back->header, named) << c.name;
    // What was kept is the beginning of what was written.
    for (std::size_t i = 0; i < read_back->records.size(); ++i) {
      EXPECT_EQ(read_back->records[i], records[i]) << c.name;
    }
  }
}

TEST(Journal, ALengthReachingPastTheEndIsTruncationNotACrash) {
  std::string bytes = encode_header(untitled);
  bytes += 'E';
  for (int i = 0; i < 8; ++i) {
    bytes += '\xff';
  }
  bytes += "short";
  const auto read_back = read(bytes);
  ASSERT_TRUE(read_back.has_value());
  EXPECT_TRUE(read_back->records.empty());
  EXPECT_EQ(read_back->damage, Damage::Truncated);
}

TEST(Journal, HashTellsBytesApartAndChains) {
  EXPECT_EQ(hash("abc"), hash("abc"));
  EXPECT_NE(hash("abc"), hash("abd"));
  EXPECT_NE(hash(""), hash(std::string_view("\0", 1)));
  EXPECT_NE(hash("abc", 1), hash("abc", 2));
  // Every length crosses the word and lane boundaries differently.
  std::string text;
  std::vector<std::uint64_t> seen;
  for (int length = 0; length < 70; ++length) {
    seen.push_back(hash(text));
    text += static_cast<char>('a' + length % 26);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(Journal, CompactingPaysOnlyOnceTheJournalOutgrowsItsText) {
  EXPECT_FALSE(worth_compacting(1000, 0));
  EXPECT_FALSE(worth_compacting(std::size_t{1} << 20, 0));
  EXPECT_TRUE(worth_compacting((std::size_t{1} << 20) + 1, 0));
  EXPECT_FALSE(worth_compacting((std::size_t{1} << 20) + 4000, 1000));
  EXPECT_TRUE(worth_compacting((std::size_t{5} << 20), 1000));
}

}  // namespace
}  // namespace fileward::journal
