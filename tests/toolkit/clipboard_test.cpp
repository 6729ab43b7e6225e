// Clipboard text: NUL
// bytes carried to other programs as replacement characters, and the exact bytes of the last
// copy pasted back while the system clipboard still holds what was handed out for them.
#include "toolkit/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace toolkit::clipboard {
namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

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
