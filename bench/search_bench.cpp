// find_matches on the 20 MB sample text, for the patterns compared with ripgrep in scripts/bench.
#include <benchmark/benchmark.h>

#include <string>

#include "oxel_core/search.h"
#include "sample_text.h"

namespace {

// The text is built before the loop, so its cost stays out of the timing. DoNotOptimize keeps the
// compiler from dropping a search whose result is otherwise unused.
void BM_find_matches(benchmark::State& state, const char* pattern) {
  const std::string text = woxel_bench::sample_text(20'000'000);
  std::size_t found = 0;
  for (auto _ : state) {
    found = oxel_core::search::find_matches(text, pattern).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The second argument names the case and the third becomes `pattern`. The default seed gives each
// case the same text.
BENCHMARK_CAPTURE(BM_find_matches, rare, "quixotic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_find_matches, common_with_blank, "of the")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_find_matches, non_ascii, "привет")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_find_matches, non_ascii_first, "Ωmega")->Unit(benchmark::kMillisecond);

}  // namespace
