#include "fileward/merge.h"

#include <git2.h>

#include <algorithm>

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

// The length of the bytes two texts share at their start, and at their end outside that start.
struct SharedEnds {
  std::size_t head = 0;
  std::size_t tail = 0;
};

SharedEnds shared_ends(const textbuf::Text& a, const textbuf::Text& b) {
  const auto differ = textbuf::diff(a, b);
  if (!differ) {
    return {a.size(), 0};
  }
  return {differ->begin, a.size() - differ->old_end};
}

// Whether `byte` of `text` starts a line.
bool starts_line(const textbuf::Text& text, std::size_t byte) {
  return byte == 0 || text.at(byte - 1) == '\n';
}

// The whole lines the three texts share at their start and at their end, as byte lengths that
// leave at least the middle each of them differs in.
SharedEnds shared_lines(const textbuf::Text& base, const textbuf::Text& ours,
                        const textbuf::Text& theirs) {
  const SharedEnds with_ours = shared_ends(base, ours);
  const SharedEnds with_theirs = shared_ends(base, theirs);
  const std::size_t head_bytes = std::min(with_ours.head, with_theirs.head);
  // Back to the start of the line the shared bytes end in: a line is set aside only whole.
  const std::size_t head = base.line_start(base.line_of_byte(head_bytes));
  std::size_t tail = std::min({with_ours.tail, with_theirs.tail, base.size() - head,
                               ours.size() - head, theirs.size() - head});
  if (tail > 0 &&
      !(starts_line(base, base.size() - tail) && starts_line(ours, ours.size() - tail) &&
        starts_line(theirs, theirs.size() - tail))) {
    // The shared end begins inside a line: what follows its first line feed, which is the same
    // in all three, is whole lines in each of them.
    const std::size_t from = base.size() - tail;
    const std::size_t feed = base.line_end(base.line_of_byte(from));
    tail = feed < base.size() ? base.size() - feed - 1 : 0;
  }
  return {head, tail};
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

std::optional<textbuf::Text> merge_text(const textbuf::Text& base, const textbuf::Text& ours,
                                        const textbuf::Text& theirs) {
  // With one side unchanged the other side is the merge, as for the bytes.
  if (ours == base) {
    return theirs;
  }
  if (theirs == base) {
    return ours;
  }
  const SharedEnds shared = shared_lines(base, ours, theirs);
  const auto middle = [&shared](const textbuf::Text& text) {
    return text.to_string(textbuf::Range{shared.head, text.size() - shared.tail});
  };
  const auto merged = merge_text(middle(base), middle(ours), middle(theirs));
  if (!merged) {
    // The line merge may slide a change over equal lines into what was set aside, and with the
    // middle alone it could not: a refusal is confirmed on the whole texts, so that setting
    // lines aside never refuses a merge the whole texts allow.
    auto whole = merge_text(base.to_string(), ours.to_string(), theirs.to_string());
    return whole ? std::optional<textbuf::Text>(textbuf::Text(*whole)) : std::nullopt;
  }
  if (!base::utf8::is_valid(*merged)) {
    return std::nullopt;
  }
  textbuf::Text result = ours;
  result.replace({shared.head, ours.size() - shared.tail}, *merged);
  return result;
}

}  // namespace fileward
