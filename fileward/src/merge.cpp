#include "fileward/merge.h"

#include <git2.h>

#include "base/utf8.h"

namespace fileward {
namespace {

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
  if (!base::utf8::is_valid(base) || !base::utf8::is_valid(ours) || !base::utf8::is_valid(theirs)) {
    return std::nullopt;
  }
  // With one side unchanged the other side is the merge. The line merge would say so too, but
  // it refuses any text holding a NUL byte as binary.
  if (ours == base) {
    return std::string(theirs);
  }
  if (theirs == base) {
    return std::string(ours);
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
