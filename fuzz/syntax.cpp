// A syntax definition loaded from fuzzed content, then used to classify fuzzed text. The input
// is the definition, a NUL byte, then the text (made valid UTF-8, as every document is).
#include "oxel_core/syntax.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/utf8.h"
#include "fuzz_support.h"

using oxel_core::syntax::Span;
using oxel_core::syntax::Syntax;
using woxel_fuzz::check;

namespace {

bool on_boundary(std::string_view text, std::size_t byte) {
  return byte == text.size() || !base::utf8::is_continuation(text[byte]);
}

void check_spans(const Syntax& syntax, std::string_view text) {
  const auto spans = syntax.spans(text);
  std::size_t previous_end = 0;
  for (const Span& span : spans) {
    check(span.start < span.end, "an empty or reversed span");
    check(span.start >= previous_end, "spans overlap or are not ascending");
    check(span.end <= text.size(), "a span reaches past the text");
    check(on_boundary(text, span.start) && on_boundary(text, span.end),
          "a span splits a character");
    previous_end = span.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts =
      woxel_fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\0', 2);
  const auto loaded = Syntax::parse(parts[0]);
  if (const auto* error = std::get_if<oxel_core::syntax::LoadError>(&loaded)) {
    check(!error->what.empty(), "a load error without a reason");
    return 0;
  }
  const Syntax& syntax = std::get<Syntax>(loaded);
  check_spans(syntax, base::utf8::lossy(parts[1]));
  // The definition's own text exercises markers that occur in it.
  check_spans(syntax, base::utf8::lossy(parts[0]));
  return 0;
}
