// The persistent rope against a plain string: a leaf and block size, a text, then a sequence of
// operations (replacing with bytes or with parts of kept copies, keeping copies, comparing,
// reading runs, lines and positions, loading from a file, compacting), each checked against the
// string; the tree's own invariants are checked after every step.
//
// The input: a shape byte, the text (raw bytes, not always UTF-8), then operations, each an
// operation byte followed by its parameters.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access.h"
#include "base/utf8.h"
#include "fuzz_support.h"
#include "textbuf/text.h"

namespace {

using textbuf::Range;
using textbuf::Text;
using woxel_fuzz::check;
using woxel_fuzz::Input;

constexpr std::size_t max_text_bytes = 1 << 14;
constexpr std::size_t max_operations = 48;
constexpr std::size_t max_copies = 6;

struct Copy {
  Text text;
  std::string bytes;
};

struct State {
  Text text;
  std::string bytes;
  std::vector<Copy> copies;
};

Range range_of(Input& in, std::size_t size) {
  std::size_t a = in.number(size);
  std::size_t b = in.number(size);
  if (a > b) {
    std::swap(a, b);
  }
  return {a, b};
}

std::optional<textbuf::Difference> expected_diff(const std::string& a, const std::string& b) {
  if (a == b) {
    return std::nullopt;
  }
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  return textbuf::Difference{prefix, a.size() - suffix, b.size() - suffix};
}

void check_runs(const State& s, Range r) {
  std::string joined;
  std::size_t count = 0;
  for (std::string_view run : s.text.runs(r)) {
    check(!run.empty(), "an empty run");
    joined += run;
    ++count;
  }
  r.end = std::min(r.end, s.bytes.size());
  r.begin = std::min(r.begin, r.end);
  check(joined == s.bytes.substr(r.begin, r.size()), "the runs differ from the string");
  if (r.begin == 0 && r.end == s.bytes.size()) {
    check(count == textbuf::Access::stats(s.text).runs, "runs that should be one");
  }
}

// Conversions are defined by characters, which only valid text has.
void check_positions(const State& s, std::size_t byte) {
  const std::string& b = s.bytes;
  if (!base::utf8::is_valid(b)) {
    return;
  }
  while (byte > 0 && byte < b.size() && base::utf8::is_continuation(b[byte])) {
    --byte;
  }
  const std::size_t index = base::utf8::char_of_byte(b, byte);
  check(s.text.char_of_byte(byte) == index, "char_of_byte");
  check(s.text.byte_of_char(index) == byte, "byte_of_char");
  const auto line = static_cast<std::size_t>(std::count(b.begin(), b.begin() + byte, '\n'));
  check(s.text.line_of_byte(byte) == line, "line_of_byte");
  const std::size_t start = line == 0 ? 0 : b.rfind('\n', byte - 1) + 1;
  check(s.text.line_start(line) == start, "line_start");
  const std::size_t end = std::min(b.find('\n', start), b.size());
  check(s.text.line_end(line) == end, "line_end");
  const textbuf::LineColumn at{line, index - base::utf8::char_of_byte(b, start)};
  check(s.text.line_column_of_char(index) == at, "line_column_of_char");
  check(s.text.char_of_line_column(at) == index, "char_of_line_column");
  std::string bytes;
  for (std::string_view run : s.text.line(line)) {
    bytes += run;
  }
  check(bytes == b.substr(start, end - start), "line");
}

void load(State& s, textbuf::Shape shape) {
  const int fd = memfd_create("text", 0);
  check(fd >= 0, "memfd_create failed");
  check(write(fd, s.bytes.data(), s.bytes.size()) == static_cast<ssize_t>(s.bytes.size()),
        "write to the memory file failed");
  auto loaded = Text::load(fd, shape);
  close(fd);
  const std::size_t valid = base::utf8::valid_prefix(s.bytes);
  if (valid == s.bytes.size()) {
    check(std::holds_alternative<Text>(loaded), "valid text did not load");
    s.text = std::get<Text>(std::move(loaded));
    return;
  }
  check(std::holds_alternative<textbuf::LoadFailure>(loaded), "invalid text loaded");
  const auto& failure = std::get<textbuf::LoadFailure>(loaded);
  check(std::holds_alternative<textbuf::InvalidUtf8>(failure) &&
            std::get<textbuf::InvalidUtf8>(failure).valid_up_to == valid,
        "invalid UTF-8 reported at another place");
}

// Replaces a range by a part of a kept copy (or of the text itself).
void replace_with_part(State& s, Input& in) {
  const Range r = range_of(in, s.bytes.size());
  const Copy from =
      s.copies.empty() ? Copy{s.text, s.bytes} : s.copies[in.number(s.copies.size() - 1)];
  const Range part = range_of(in, from.bytes.size());
  s.text.replace(r, from.text.substr(part));
  s.bytes.replace(r.begin, r.size(), from.bytes.substr(part.begin, part.size()));
}

// Lays fragmented regions afresh within a budget: the bytes stay, the kept copies keep their
// runs where they were, and a call that copies leaves fewer runs.
void compact(State& s, Input& in) {
  std::vector<std::vector<std::string_view>> kept;
  for (const Copy& c : s.copies) {
    const textbuf::Runs runs = c.text.runs();
    kept.emplace_back(runs.begin(), runs.end());
  }
  const std::size_t runs = textbuf::Access::stats(s.text).runs;
  const textbuf::Compaction done = s.text.compact(in.number(1 << 12));
  const std::size_t after = textbuf::Access::stats(s.text).runs;
  check((done.copied == 0) == (done.regions == 0), "regions laid without bytes copied");
  check(done.copied > 0 ? after < runs : after == runs, "compaction left as many runs");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const textbuf::Runs now = s.copies[i].text.runs();
    check(std::equal(kept[i].begin(), kept[i].end(), now.begin(), now.end(),
                     [](std::string_view a, std::string_view b) {
                       return a.data() == b.data() && a.size() == b.size();
                     }),
          "compaction moved a kept copy's bytes");
  }
}

void step(State& s, Input& in, textbuf::Shape shape) {
  const std::size_t size = s.bytes.size();
  switch (in.byte() % 10) {
    case 0: {
      const Range r = range_of(in, size);
      const std::string with(in.bytes(24));
      s.text.replace(r, with);
      s.bytes.replace(r.begin, r.size(), with);
      break;
    }
    case 1:
      replace_with_part(s, in);
      break;
    case 2:
      if (s.copies.size() < max_copies) {
        s.copies.push_back({s.text, s.bytes});
      }
      break;
    case 3:
      for (const Copy& c : s.copies) {
        check(textbuf::diff(c.text, s.text) == expected_diff(c.bytes, s.bytes), "diff");
        check((c.text == s.text) == (c.bytes == s.bytes), "equality");
      }
      break;
    case 4:
      check_runs(s, range_of(in, size + 2));
      break;
    case 5:
      check_positions(s, in.number(size));
      break;
    case 6:
      load(s, shape);
      break;
    case 7: {
      const Range r = range_of(in, size);
      const Text part = s.text.substr(r);
      check(part.to_string() == s.bytes.substr(r.begin, r.size()), "substr");
      check(textbuf::Access::check(part).empty(), "a part's tree is broken");
      break;
    }
    case 8:
      compact(s, in);
      break;
    default: {
      const Range r = range_of(in, size);
      s.text.replace(r, s.text);
      s.bytes.replace(r.begin, r.size(), std::string(s.bytes));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  static const textbuf::Shape shapes[] = {{7, 5}, {4, 4}, {16, 6}, {64, 16}, {}};
  const textbuf::Shape shape = shapes[in.byte() % std::size(shapes)];
  State s;
  s.bytes = std::string(in.bytes(255));
  s.text = Text(s.bytes, shape);
  for (std::size_t i = 0; i < max_operations && !in.empty(); ++i) {
    if (s.bytes.size() > max_text_bytes) {
      break;
    }
    step(s, in, shape);
    check(s.text.size() == s.bytes.size(), "the sizes differ");
    const std::string problem = textbuf::Access::check(s.text);
    check(problem.empty(), problem);
    check(s.text.to_string() == s.bytes, "the text differs from the string");
  }
  for (const Copy& c : s.copies) {
    check(c.text.to_string() == c.bytes, "a kept copy changed");
  }
  return 0;
}
