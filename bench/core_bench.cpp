// The text core's whole-text passes on the 20 MB sample text, each run once per frame or per
// change on the whole text. Each reports bytes per second; scripts/bench turns the slowest into
// the figure core_ns_per_byte_max (every benchmark named BM_core_*).
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "base/utf8.h"
#include "oxel_core/carets.h"
#include "oxel_core/completion.h"
#include "oxel_core/edits.h"
#include "oxel_core/syntax.h"
#include "sample_text.h"

namespace {

constexpr std::size_t text_bytes = 20'000'000;

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The sample text with one character typed in the middle, as a keystroke leaves it.
std::string typed_in_middle(const std::string& text) {
  const std::size_t middle = base::utf8::byte_of_char(text, text.size() / 2);
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text, 0, middle);
  out.push_back('x');
  out.append(text, middle);
  return out;
}

void BM_core_char_to_byte(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  // Past the last character: the whole text is walked.
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::utf8::byte_of_char(text, text.size()));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_core_char_to_byte)->Unit(benchmark::kMillisecond);

void BM_core_collect_words(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::completion::collect_words(text));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_core_collect_words)->Unit(benchmark::kMillisecond);

// A definition covering what the sample's code-like lines use: keywords, types, both comment
// kinds and strings with an escape.
constexpr std::string_view definition_text =
    "extensions rs\n"
    "keywords let fn if return for in while else\n"
    "types int String Vec Map double bool Span Buffer\n"
    "line_comment //\n"
    "block_comment /* */\n"
    "strings \" \\\n";

void BM_core_spans(benchmark::State& state) {
  auto loaded = oxel_core::syntax::Syntax::parse(definition_text);
  if (!std::holds_alternative<oxel_core::syntax::Syntax>(loaded)) {
    state.SkipWithError("the benchmark's syntax definition does not load");
    return;
  }
  const auto& syntax = std::get<oxel_core::syntax::Syntax>(loaded);
  const std::string text = woxel_bench::sample_text(text_bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(syntax.spans(text));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_core_spans)->Unit(benchmark::kMillisecond);

void BM_core_changed_range(benchmark::State& state) {
  const std::string before = woxel_bench::sample_text(text_bytes);
  const std::string after = typed_in_middle(before);
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::edits::changed_range(before, after));
  }
  set_bytes(state, after);
}
BENCHMARK(BM_core_changed_range)->Unit(benchmark::kMillisecond);

void BM_core_taken(benchmark::State& state) {
  const std::string before = woxel_bench::sample_text(text_bytes);
  const std::string after = typed_in_middle(before);
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::carets::taken(before, after));
  }
  set_bytes(state, after);
}
BENCHMARK(BM_core_taken)->Unit(benchmark::kMillisecond);

}  // namespace
