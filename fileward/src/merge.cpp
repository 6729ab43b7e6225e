#include "fileward/merge.h"

#include <git2.h>

namespace fileward {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The text core has the
// same check, but the document store does not depend on the text core.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // bounds of the second byte, which rule out the bad forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (text.size() - i < length) {
      return false;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) {
      return false;
    }
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// libgit2 counts its initialisations, so holding one for the length of a merge is enough and
// leaves nothing behind between merges.
class GitLibrary {
 public:
  GitLibrary() : ok_(git_libgit2_init() > 0) {}
  ~GitLibrary() {
    if (ok_) {
      git_libgit2_shutdown();
    }
  }
  GitLibrary(const GitLibrary&) = delete;
  GitLibrary& operator=(const GitLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

class MergeResult {
 public:
  MergeResult() = default;
  ~MergeResult() { git_merge_file_result_free(&result_); }
  MergeResult(const MergeResult&) = delete;
  MergeResult& operator=(const MergeResult&) = delete;
  git_merge_file_result* get() { return &result_; }

 private:
  git_merge_file_result result_{};
};

git_merge_file_input input_of(std::string_view bytes) {
  git_merge_file_input input = GIT_MERGE_FILE_INPUT_INIT;
  input.ptr = bytes.data();
  input.size = bytes.size();
  return input;
}

}  // namespace

std::optional<std::string> merge_text(std::string_view base, std::string_view ours,
                                      std::string_view theirs) {
  if (!is_valid_utf8(base) || !is_valid_utf8(ours) || !is_valid_utf8(theirs)) {
    return std::nullopt;
  }
  const GitLibrary library;
  if (!library.ok()) {
    return std::nullopt;
  }
  const git_merge_file_input ancestor = input_of(base);
  const git_merge_file_input our_side = input_of(ours);
  const git_merge_file_input their_side = input_of(theirs);
  git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
  MergeResult result;
  if (git_merge_file(result.get(), &ancestor, &our_side, &their_side, &options) != 0 ||
      !result.get()->automergeable) {
    return std::nullopt;
  }
  if (result.get()->ptr == nullptr) {
    return std::string();
  }
  return std::string(result.get()->ptr, result.get()->len);
}

}  // namespace fileward
