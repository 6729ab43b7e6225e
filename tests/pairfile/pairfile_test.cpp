#include "pairfile/pairfile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support/temp_dir.h"

namespace {

// One line per result: "[key]=[value] ..." in key order, or the error kind and key.
std::string describe(const std::variant<pairfile::Pairs, pairfile::Error>& result) {
  // An error kind missing from the switch would drop out of it and reach std::get below, which
  // throws on the wrong alternative and so fails the test.
  if (const auto* error = std::get_if<pairfile::Error>(&result)) {
    switch (error->kind) {
      case pairfile::ReadError::Open:
        return "Open";
      case pairfile::ReadError::Read:
        return "Read";
      case pairfile::ReadError::Utf8:
        return "Utf8";
      case pairfile::ReadError::DuplicateKey:
        return "DuplicateKey[" + error->key + "]";
    }
  }
  std::string out;
  for (const auto& [key, value] : std::get<pairfile::Pairs>(result)) {
    out += (out.empty() ? "[" : " [") + key + "]=[" + value + "]";
  }
  return out;
}

struct Case {
  const char* name;
  std::string_view content;
  std::string expected;
};

const Case cases[] = {
    {"empty content", "", ""},
    {"one setting", "key value", "[key]=[value]"},
    {"value trimmed, inner blanks kept", "key  value with  blanks \t\n",
     "[key]=[value with  blanks]"},
    {"tab separates", "a\t\tvalue\n", "[a]=[value]"},
    {"last line without line feed", "a 1\nb 2", "[a]=[1] [b]=[2]"},
    {"CRLF line ends", "a 1\r\nb 2\r\n", "[a]=[1] [b]=[2]"},
    {"a lone CR before LF leaves a line without white space", "a\r\n", ""},
    {"only one CR is removed", "a\r\r\n", "[a]=[]"},
    {"CR inside a value stays", "a b\rc\n", "[a]=[b\rc]"},
    {"blank and white-space-only lines skipped", "\n  \n\t\r\n\na 1\n\n", "[a]=[1]"},
    {"line without white space skipped", "lonely\na 1\nalone", "[a]=[1]"},
    {"key with nothing after the blanks", "a   \n", "[a]=[]"},
    {"leading white space gives the empty key", " value x\n", "[]=[value x]"},
    {"Unicode white space separates and trims", "key\u00A0\u3000v w\u2003\n", "[key]=[v w]"},
    {"non-ASCII keys and values", "ключ значение\n", "[ключ]=[значение]"},
    {"duplicate key", "a 1\nb 2\na 3\n", "DuplicateKey[a]"},
    {"duplicate empty key", " x\n y\n", "DuplicateKey[]"},
    {"duplicate with different values", "k v\nk v\n", "DuplicateKey[k]"},
    {"invalid byte in a value", "a 1\nb \xff\n", "Utf8"},
    {"invalid byte in a skipped line", "a 1\n\xC0\xAF\n", "Utf8"},
    {"surrogate encoded", "a \xED\xA0\x80\n", "Utf8"},
    {"truncated sequence at the end", "a \xE2\x82", "Utf8"},
    {"invalid line after a duplicate-free start", "a 1\nb 2\nc \x80", "Utf8"},
};

TEST(PairfileTest, ParsesLinesByTheRules) {
  for (const auto& c : cases) {
    EXPECT_EQ(describe(pairfile::parse(c.content)), c.expected) << c.name;
  }
}

TEST(PairfileTest, ReadsAFile) {
  const test_support::TempDir dir;
  // The line holding only CRLF is skipped, and the blanks after "//" are trimmed.
  const auto file = dir.write("defs.oxel", "extensions md markdown\r\n\r\nline_comment  //  \r\n");
  EXPECT_EQ(describe(pairfile::read(file)), "[extensions]=[md markdown] [line_comment]=[//]");
}

TEST(PairfileTest, ReadRejectsWholeFiles) {
  const test_support::TempDir dir;
  EXPECT_EQ(describe(pairfile::read(dir.path() / "missing")), "Open");
  // A directory opens but cannot be read.
  EXPECT_EQ(describe(pairfile::read(dir.path())), "Read");
  EXPECT_EQ(describe(pairfile::read(dir.write("bad", "a 1\nb \xfe\n"))), "Utf8");
  EXPECT_EQ(describe(pairfile::read(dir.write("dup", "a 1\na 2\n"))), "DuplicateKey[a]");
}

TEST(PairfileTest, EveryErrorHasItsOwnText) {
  std::set<std::string_view> texts;
  for (const auto kind : {pairfile::ReadError::Open, pairfile::ReadError::Read,
                          pairfile::ReadError::Utf8, pairfile::ReadError::DuplicateKey}) {
    EXPECT_FALSE(pairfile::message(kind).empty());
    texts.insert(pairfile::message(kind));
  }
  // The set merges equal texts, so four entries mean four different ones; a new kind has to be
  // added to the list and to this count.
  EXPECT_EQ(texts.size(), 4u);
}

}  // namespace
