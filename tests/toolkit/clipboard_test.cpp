// Clipboard text: invalid UTF-8 repaired one replacement character per ill-formed part, NUL
// bytes carried to other programs as replacement characters, and the exact bytes of the last
// copy pasted back while the system clipboard still holds what was handed out for them.
#include "toolkit/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace toolkit::clipboard {
namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

TEST(Clipboard, InvalidSequencesBecomeOneReplacementEach) {
  struct Case {
    std::string bytes;
    std::string valid;
  };
  const Case cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\0b"s, "a\0b"s},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\x80\x80", fffd + fffd},             // stray continuation bytes, one each
      {"\xC0\xAF", fffd + fffd},             // overlong lead bytes never start a character
      {"\xE0\x80\xAF", fffd + fffd + fffd},  // overlong three-byte form
      {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82"
       "x",
       fffd + "x"},            // a truncated character is one part
      {"\xF0\x9F\x98", fffd},  // cut off at the end
      {"\xF0\x9F\x98\xC3\xA9", fffd + "\xC3\xA9"},
      {"\xF5\x80", fffd + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(valid_utf8(c.bytes), c.valid);
  }
}

TEST(Clipboard, NulBytesTravelAsReplacementCharacters) {
  EXPECT_EQ(carried("a\0b\0"s), "a" + fffd + "b" + fffd);
  EXPECT_EQ(carried("ab"), "ab");
}

TEST(Clipboard, PasteTakesTheExactBytesOnlyWhileTheClipboardHoldsThem) {
  const std::optional<Offer> last = offer("x\0y"s);
  EXPECT_EQ(pasted(last, "x" + fffd + "y"), "x\0y"s);
  // Another program copied something else since.
  EXPECT_EQ(pasted(last, "other"), "other");
  EXPECT_EQ(pasted(last, "x\xFFy"), "x" + fffd + "y");
  EXPECT_EQ(pasted(std::nullopt, "x\xC3"), "x" + fffd);
}

}  // namespace
}  // namespace toolkit::clipboard
