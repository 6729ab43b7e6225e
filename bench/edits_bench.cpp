// Line edits, position conversions and line moves on the 20 MB sample text. Each reports bytes
// per second over the whole text, from which scripts/bench derives nanoseconds per byte.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.h"
#include "oxel_core/edits.h"
#include "oxel_core/lineops.h"
#include "sample_text.h"

namespace {

constexpr std::size_t text_bytes = 20'000'000;

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_count_chars(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::utf8::count_chars(text));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_count_chars)->Unit(benchmark::kMillisecond);

// One character changed in the middle: both the common prefix and the common suffix are long.
void BM_changed_range(benchmark::State& state) {
  const std::string old_text = woxel_bench::sample_text(text_bytes);
  std::string new_text = old_text;
  new_text.insert(new_text.size() / 2, "\u00e9");
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::edits::changed_range(old_text, new_text));
  }
  set_bytes(state, new_text);
}
BENCHMARK(BM_changed_range)->Unit(benchmark::kMillisecond);

void BM_line_column(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::lineops::line_column(text, text.size()));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_line_column)->Unit(benchmark::kMillisecond);

void BM_cursor_in(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::lineops::cursor_in(text, text.size(), 0));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_cursor_in)->Unit(benchmark::kMillisecond);

// The caret on the last line: the whole text is walked to reach it.
void BM_line_end_char(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  const std::size_t caret = base::utf8::count_chars(text) - 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::edits::line_end_char(text, caret));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_line_end_char)->Unit(benchmark::kMillisecond);

void BM_insert(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  const std::size_t caret = base::utf8::count_chars(text) / 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::edits::insert(text, caret, "x"));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_insert)->Unit(benchmark::kMillisecond);

void BM_move_segment(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(text_bytes);
  const std::size_t caret = base::utf8::count_chars(text) / 2;
  const auto kind = static_cast<oxel_core::lineops::SegmentKind>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(oxel_core::lineops::move_segment(text, caret, kind, true));
  }
  set_bytes(state, text);
}
BENCHMARK(BM_move_segment)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
