#include "base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(Utf8, ValidPrefix) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t valid;
  };
  // The number is the length in bytes of the longest valid beginning, and it always falls between
  // characters. For "ab" followed by E2 82 it is 2, because the unfinished third character does
  // not count.
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"two-byte", "h\xC3\xA9", 3},
      {"three-byte", "\xE2\x82\xAC", 3},
      {"four-byte", "\xF0\x9F\x98\x80", 4},
      {"byte-order mark is text", "\xEF\xBB\xBFx", 4},
      {"overlong two-byte", "\xC0\x80", 0},
      {"overlong three-byte", "\xE0\x80\x80", 0},
      {"overlong four-byte", "\xF0\x80\x80\x80", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte never used", "\xF5\x80\x80\x80", 0},
      {"lone continuation", "ab\x80", 2},
      {"cut short at the end", "ab\xE2\x82", 2},
      {"cut short by ASCII", "ab\xE2x", 2},
      {"long ASCII run before the fault", "0123456789abcdef0123\xFF", 20},
      {"fault inside the first eight bytes", "abc\xFFxyzxyzxyz", 3},
      {"last scalar value", "\xF4\x8F\xBF\xBF", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::utf8::valid_prefix(c.bytes), c.valid) << c.what;
    // A text is valid exactly when its valid beginning covers all of it, which also makes the
    // empty text valid.
    EXPECT_EQ(base::utf8::is_valid(c.bytes), c.valid == c.bytes.size()) << c.what;
  }
}

TEST(Utf8, LossyReplacesEachBrokenPartOnce) {
  using namespace std::string_literals;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  // A truncated sequence is one part as long as its bytes could still begin a character: E2 82
  // gives one replacement. In E0 80 AF the 80 cannot follow E0, so all three bytes are replaced
  // separately. The letter b is written as \x62 after a hex escape because a plain b would be read
  // as another hex digit.
  const Case cases[] = {
      {"", ""},
      {"notes.txt", "notes.txt"},
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\0b"s, "a\0b"s},
      {"a\xFF\x62", "a" + fffd + "b"},
      {"\x80\x80", fffd + fffd},                        // stray continuation bytes, one each
      {"a\x80\x62", "a" + fffd + "b"},                  // a stray one after a character
      {"\xC0\xAF", fffd + fffd},                        // overlong lead bytes start nothing
      {"\xE0\x80\xAF", fffd + fffd + fffd},             // overlong three-byte form
      {"\xF0\x80\x80", fffd + fffd + fffd},             // overlong four-byte form
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82", fffd},                               // cut off at the end
      {"\xE2\x82x", fffd + "x"},                        // a truncated character is one part
      {"\xF0\x9F\x98\xC3\xA9", fffd + "\xC3\xA9"},
      {"\xF5\x80", fffd + fffd},
      {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + fffd + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::utf8::lossy(c.bytes), c.text) << c.bytes;
  }
}

TEST(Utf8, DecodeGivesTheCharacterOrOneReplacementPerInvalidSequence) {
  struct Case {
    std::string bytes;
    std::u32string chars;
  };
  // The replacement counts follow the same rule as for `lossy`. One literal is split before its b,
  // since the escape \x80 would otherwise take in that letter.
  const Case cases[] = {
      {"", U""},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"a\x80\x80"
       "b",
       U"a\uFFFD\uFFFDb"},
      {"\xE2\x82x", U"\uFFFDx"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xC1\xBF", U"\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", U"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::u32string decoded;
    // There is no increment here because `decode` moves `byte` past what it consumed. The
    // assertion in the body stops the test if it does not advance, which would otherwise loop
    // forever.
    for (std::size_t byte = 0; byte < c.bytes.size();) {
      const std::size_t before = byte;
      decoded.push_back(base::utf8::decode(c.bytes, byte));
      ASSERT_GT(byte, before) << c.bytes;
    }
    EXPECT_EQ(decoded, c.chars) << c.bytes;
  }
}

TEST(Utf8, EncodingDecodesBackForEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and have no valid UTF-8 form, so the round trip cannot hold
    // for them.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    std::string bytes;
    base::utf8::append(bytes, c);
    // The lead byte alone must announce the length that `append` really wrote.
    ASSERT_EQ(bytes.size(), base::utf8::sequence_length(static_cast<unsigned char>(bytes[0])));
    ASSERT_TRUE(base::utf8::is_valid(bytes)) << static_cast<unsigned>(c);
    std::size_t byte = 0;
    ASSERT_EQ(base::utf8::decode(bytes, byte), c);
    ASSERT_EQ(byte, bytes.size());
    ASSERT_EQ(base::utf8::count_chars(bytes), 1U);
  }
}

TEST(Utf8, CharacterIndicesAndByteOffsetsConvertBothWays) {
  // Long enough for the eight-byte counting; characters of one to four bytes.
  std::string text;
  std::vector<std::size_t> starts;
  // These characters take 1, 2, 3, 4, 1 and 3 bytes, so a round adds 14 bytes and the whole text
  // has 240 characters in 560 bytes.
  const char32_t pattern[] = {U'a', 0xE9, 0x20AC, 0x1F600, U'z', 0x4E2D};
  for (int round = 0; round < 40; ++round) {
    for (const char32_t c : pattern) {
      starts.push_back(text.size());
      base::utf8::append(text, c);
    }
  }
  ASSERT_EQ(base::utf8::count_chars(text), starts.size());
  for (std::size_t index = 0; index < starts.size(); ++index) {
    ASSERT_EQ(base::utf8::byte_of_char(text, index), starts[index]);
    ASSERT_EQ(base::utf8::char_of_byte(text, starts[index]), index);
    // The last character has no following start, so the end of the text stands in for it.
    const std::size_t next = index + 1 < starts.size() ? starts[index + 1] : text.size();
    ASSERT_EQ(base::utf8::back(text, next), starts[index]);
    ASSERT_EQ(base::utf8::advance(text, starts[index], 1), next);
  }
  // An index past the last character gives the end of the text, and stepping back from the start
  // stays there.
  EXPECT_EQ(base::utf8::byte_of_char(text, starts.size() + 5), text.size());
  EXPECT_EQ(base::utf8::back(text, 0), 0U);
}

// A plain decoder for comparison: each sequence is decoded in full, then its value is checked
// against the shortest form, the surrogates and U+10FFFF.
std::size_t reference_valid_prefix(std::string_view s) {
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC0 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF8 ? 4
                                             : 0;
    if (length == 0 || s.size() - i < length) {
      return i;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(s[i + k]);
      if ((byte & 0xC0) != 0x80) {
        return i;
      }
      c = (c << 6) | (byte & 0x3F);
    }
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return i;
    }
    i += length;
  }
  return i;
}

// Random bytes drawn mostly from lead and continuation bytes at the edges of their ranges, so
// that valid, broken and cut-short sequences all turn up, with ASCII runs long enough for the
// eight-byte skip.
std::string random_bytes(std::mt19937& random) {
  static constexpr unsigned char pool[] = {'a',  0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                           0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                           0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<std::size_t> ascii_run(1, 20);
  std::string bytes;
  for (std::size_t n = length(random); n > 0; --n) {
    if (coin(random) == 0) {
      bytes.append(ascii_run(random), 'x');
    }
    bytes.push_back(static_cast<char>(pool[pick(random)]));
  }
  return bytes;
}

TEST(Utf8, RandomBytesAgreeWithAPlainDecoder) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = random_bytes(random);
    const std::size_t valid = reference_valid_prefix(bytes);
    ASSERT_EQ(base::utf8::valid_prefix(bytes), valid) << round;
    ASSERT_EQ(base::utf8::is_valid(bytes), valid == bytes.size()) << round;
    // The readable version is valid, keeps the valid beginning and marks the first fault there.
    const std::string lossy = base::utf8::lossy(bytes);
    // The reference decoder does the judging, so a fault shared by `lossy` and `is_valid` could
    // not hide here.
    ASSERT_EQ(reference_valid_prefix(lossy), lossy.size()) << round;
    ASSERT_EQ(lossy.substr(0, valid), bytes.substr(0, valid)) << round;
    // Three bytes are the length of an encoded U+FFFD. For fully valid input `substr` starts
    // exactly at the end and must give an empty string, which shows that nothing was appended.
    ASSERT_EQ(lossy.substr(valid, 3), valid == bytes.size() ? "" : "\xEF\xBF\xBD") << round;
  }
}

// Stepping over characters by the plain rule: a character starts at every byte that is no
// continuation byte, stray ones included.
TEST(Utf8, StepsOverRandomBytesAsAByteLoopDoes) {
  std::mt19937 random(20270105);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = random_bytes(random);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (!base::utf8::is_continuation(bytes[i])) {
        starts.push_back(i);
      }
    }
    ASSERT_EQ(base::utf8::count_chars(bytes), starts.size()) << round;
    for (std::size_t from = 0; from <= bytes.size(); ++from) {
      const auto after = std::upper_bound(starts.begin(), starts.end(), from);
      for (std::size_t count = 0; count <= starts.size() + 1; ++count) {
        const auto left = static_cast<std::size_t>(starts.end() - after);
        const std::size_t expected = count == 0 || from >= bytes.size() ? from
                                     : count <= left
                                         ? *(after + static_cast<std::ptrdiff_t>(count - 1))
                                         : bytes.size();
        ASSERT_EQ(base::utf8::advance(bytes, from, count), expected)
            << round << " from " << from << " count " << count;
      }
    }
  }
}

}  // namespace
