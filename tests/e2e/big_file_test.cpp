// A file of a few hundred megabytes through the real program: opened, typed into at both
// ends, saved, and every byte on disk as expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

constexpr std::size_t file_bytes = 300'000'000;

// Line `n` of the generated text: lines of varied lengths and indentation, some with
// multi-byte characters (two, three and four bytes in UTF-8), all different.
std::string line(std::uint64_t n) {
  static constexpr std::string_view words[] = {"value", "größe", "Ωmega", "привет", "日本語",
                                               "line",  "naïve", "🙂",  "index",  "text"};
  std::string out(4 * (n % 4), ' ');
  out += std::to_string(n);
  for (std::uint64_t i = 0; i < 2 + (n * 7) % 11; ++i) {
    out += ' ';
    out += words[(n + i * 3) % std::size(words)];
  }
  out += '\n';
  return out;
}

// Hands the generated text, about `bytes` long and whole lines only, to `sink` a block at a
// time, so that neither writing nor checking holds it whole.
void generate(std::size_t bytes, const std::function<void(std::string_view)>& sink) {
  std::string block;
  std::size_t total = 0;
  for (std::uint64_t n = 0; total < bytes; ++n) {
    const std::string next = line(n);
    block += next;
    total += next.size();
    if (block.size() >= (1U << 20)) {
      sink(block);
      block.clear();
    }
  }
  sink(block);
}

// Compares the file with `expected`'s blocks as they come; a message naming the first byte
// that differs, or an empty one.
class Comparison {
 public:
  explicit Comparison(const std::filesystem::path& file) : in_(file, std::ios::binary) {}

  void expect(std::string_view bytes) {
    if (!error_.empty()) {
      return;
    }
    buffer_.resize(bytes.size());
    in_.read(buffer_.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in_.gcount());
    const auto differ = std::mismatch(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got), buffer_.begin());
    if (differ.first != bytes.begin() + static_cast<std::ptrdiff_t>(got) || got < bytes.size()) {
      error_ = "the file differs at byte " +
               std::to_string(offset_ + static_cast<std::size_t>(differ.first - bytes.begin()));
    }
    offset_ += got;
  }
  // The message, once every expected block was given.
  std::string finish() {
    if (error_.empty() && in_.peek() != std::char_traits<char>::eof()) {
      error_ = "the file goes on past byte " + std::to_string(offset_);
    }
    return error_;
  }

 private:
  std::ifstream in_;
  std::string buffer_;
  std::size_t offset_ = 0;
  std::string error_;
};

TEST(BigFile, TypedAtBothEndsAndSavedByteForByte) {
  Woxel woxel;
  const auto file = woxel.files().path() / "big.txt";
  {
    std::ofstream out(file, std::ios::binary);
    generate(file_bytes, [&](std::string_view block) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    });
    ASSERT_TRUE(out.good());
  }
  ASSERT_TRUE(woxel.start({file.string()}, window_title("big.txt")));
  ASSERT_TRUE(woxel.key({"ctrl+Home"}));
  ASSERT_TRUE(woxel.type("S"));
  ASSERT_TRUE(woxel.wait_for_title(window_title("big.txt", true), deadline_in(60s)));
  ASSERT_TRUE(woxel.key({"ctrl+End"}));
  ASSERT_TRUE(woxel.type("E"));
  ASSERT_TRUE(woxel.key({"ctrl+s"}));
  // The title loses its mark once the text is on disk, which for this size takes a while.
  ASSERT_TRUE(woxel.wait_for_title(window_title("big.txt"), deadline_in(120s)));
  Comparison comparison(file);
  comparison.expect("S");
  generate(file_bytes, [&](std::string_view block) { comparison.expect(block); });
  comparison.expect("E");
  EXPECT_EQ(comparison.finish(), "");
  EXPECT_EQ(woxel.errors(), "");
}

}  // namespace
}  // namespace woxel_e2e
