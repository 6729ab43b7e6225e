// The three-way merge on fuzzed texts. The input is base, ours and theirs separated by 0xFF
// bytes (never part of UTF-8, so each part can still be any text or invalid).
#include "fileward/merge.h"

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "fuzz_support.h"

using woxel_fuzz::check;

namespace {

bool has_marker(std::string_view text) { return text.find("<<<<<<<") != std::string_view::npos; }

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
  return 0;
}
