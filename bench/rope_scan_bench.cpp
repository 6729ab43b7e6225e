// The text core's scanners over a rope's runs against the same scanners over one contiguous
// string: matches (stitched across run boundaries) and the word list, on a 20 MB text edited
// as a session leaves it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "oxel_core/completion.h"
#include "oxel_core/search.h"
#include "sample_text.h"
#include "textbuf/text.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best CPU time of fifteen calls in a row, the bytes in the caches as a repeated scan
// finds them.
template <typename Scan>
double best_seconds(Scan scan) {
  double best = 1e9;
  for (int round = 0; round < 15; ++round) {
    const double start = cpu_seconds();
    scan();
    best = std::min(best, cpu_seconds() - start);
  }
  return best;
}

// The text with a tenth of its 4 KiB stretches replaced by their own bytes, as edits leave it:
// their bytes then come from the rope's added block and the runs break around each.
textbuf::Text edited_rope(const std::string& s) {
  textbuf::Text text(s);
  std::mt19937_64 random(5);
  const std::size_t stretch = 4096;
  for (std::size_t i = 0; i < s.size() / stretch / 10; ++i) {
    std::size_t at = random() % (s.size() - stretch);
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) {
      --at;
    }
    std::size_t end = at + stretch;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
      ++end;
    }
    text.replace({at, end}, std::string_view(s).substr(at, end - at));
  }
  return text;
}

void BM_rope_scan(benchmark::State& state) {
  const std::string s = woxel_bench::sample_text(20'000'000);
  const textbuf::Text text = edited_rope(s);
  double worst = 1e9;
  for (auto _ : state) {
    const std::pair<const char*, const char*> patterns[] = {
        {"rare", "quixotic"}, {"common_blank", "of the"}, {"non_ascii", "привет"}};
    for (const auto& [label, pattern] : patterns) {
      const oxel_core::search::Pattern compiled(pattern);
      std::size_t contiguous_count = 0;
      std::size_t runs_count = 0;
      const double contiguous = best_seconds(
          [&] { contiguous_count = oxel_core::search::find_matches(s, compiled).size(); });
      const double runs = best_seconds(
          [&] { runs_count = oxel_core::search::find_matches(text, compiled).size(); });
      if (runs_count != contiguous_count) {
        state.SkipWithError("the runs gave another number of matches");
        return;
      }
      worst = std::min(worst, contiguous / runs);
      state.counters[std::string(label) + "_contiguous_ms"] = contiguous * 1e3;
      state.counters[std::string(label) + "_runs_ms"] = runs * 1e3;
    }
    std::size_t contiguous_words = 0;
    std::size_t runs_words = 0;
    const double contiguous =
        best_seconds([&] { contiguous_words = oxel_core::completion::collect_words(s).size(); });
    const double runs =
        best_seconds([&] { runs_words = oxel_core::completion::collect_words(text).size(); });
    if (runs_words != contiguous_words) {
      state.SkipWithError("the runs gave another word list");
      return;
    }
    state.counters["words_contiguous_ms"] = contiguous * 1e3;
    state.counters["words_runs_ms"] = runs * 1e3;
    state.counters["rope_words_ratio"] = contiguous / runs;
  }
  state.counters["rope_search_ratio"] = worst;
}
BENCHMARK(BM_rope_scan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
