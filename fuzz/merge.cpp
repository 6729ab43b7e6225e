// The three-way merge on fuzzed texts. The input is base, ours and theirs separated by 0xFF
// bytes (never part of UTF-8, so each part can still be any text or invalid). The merge of ropes,
// which merges only what lies between the lines common to all three, must agree with the merge
// of the whole bytes.
#include "fileward/merge.h"

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/utf8.h"
#include "fuzz_support.h"
#include "textbuf/text.h"

using woxel_fuzz::check;

namespace {

bool has_marker(std::string_view text) { return text.find("<<<<<<<") != std::string_view::npos; }

// The merge of the three as ropes of tiny leaves, `ours` and `theirs` made from `base` by one
// replacement each so that they share its subtrees as a document's content does.
std::optional<std::string> merged_as_texts(std::string_view base, std::string_view ours,
                                           std::string_view theirs) {
  const textbuf::Shape tiny{8, 4};
  const textbuf::Text base_text(base, tiny);
  const auto from_base = [&](std::string_view text) {
    const std::size_t head = base::bytes::common_prefix(base, text);
    const std::size_t tail =
        base::bytes::common_suffix(base, text, std::min(base.size(), text.size()) - head);
    textbuf::Text result = base_text;
    result.replace({head, base.size() - tail}, text.substr(head, text.size() - head - tail));
    return result;
  };
  const auto merged = fileward::merge_text(base_text, from_base(ours), from_base(theirs));
  return merged ? std::optional<std::string>(merged->to_string()) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each merge starts and stops libgit2, which loads the system's certificates every time it
  // starts. Holding it started for the whole run keeps that to once; the merges run the same.
  static const bool started = git_libgit2_init() > 0;
  check(started, "libgit2 does not start");
  const auto parts =
      woxel_fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\xFF', 3);
  const std::string_view base = parts[0];
  const std::string_view ours = parts[1];
  const std::string_view theirs = parts[2];
  const bool valid =
      base::utf8::is_valid(base) && base::utf8::is_valid(ours) && base::utf8::is_valid(theirs);

  const auto merged = fileward::merge_text(base, ours, theirs);
  check(valid || !merged, "merged invalid UTF-8");
  if (merged) {
    check(base::utf8::is_valid(*merged), "the merge is not valid UTF-8");
    check(!has_marker(*merged) || has_marker(base) || has_marker(ours) || has_marker(theirs),
          "a conflict marker reached the merge");
  }
  if (!valid) {
    return 0;
  }
  check(fileward::merge_text(base, base, theirs) == theirs, "unchanged ours does not give theirs");
  check(fileward::merge_text(base, ours, base) == ours, "unchanged theirs does not give ours");
  // The merge of ropes never refuses what the whole merge takes, and takes it alike. (The
  // middle alone may merge where the whole texts conflict, or where a NUL byte set aside made
  // the whole bytes binary to the line merge.)
  const auto as_texts = merged_as_texts(base, ours, theirs);
  check(!merged || as_texts == merged, "the merge of ropes differs");
  return 0;
}
