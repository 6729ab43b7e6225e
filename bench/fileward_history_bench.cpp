// Memory taken by the undo history: 1,000 one-character commits on an open 20 MB text, each
// typed at a different place. The counter history_growth_ratio is the resident memory they add
// divided by the text's size; whole-text steps would add about 1,000 times the text.
// - The allocator is set up as the program sets it up (large buffers in mappings of their own),
//   so the 20 MB buffers freed when the first typed character moves the content and the
//   history's current step to larger ones go back to the system, as they do in the program.
//   The counter rss_added_trimmed_mb measures again after malloc_trim, for comparison.
// Beside it, the cost of a poll that finds nothing changed, and of one undo and one redo.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>

#include "fileward/allocation.h"
#include "fileward/document.h"
#include "fileward/plain_text.h"
#include "sample_text.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Doc = fileward::Document<fileward::PlainText>;

// The process's resident memory in bytes, from /proc/self/status.
std::int64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::int64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

void BM_history_growth_ratio(benchmark::State& state) {
  constexpr int commit_count = 1000;
  fileward::map_large_buffers_separately();
  const test_support::TempDir dir;
  const fs::path file = dir.write("text.txt", woxel_bench::sample_text(20'000'000));
  double ratio = 0;
  double added = 0;
  double trimmed = 0;
  for (auto _ : state) {
    auto opened = Doc::open(file);
    if (!std::holds_alternative<Doc>(opened)) {
      state.SkipWithError("could not open the sample text");
      return;
    }
    Doc document = std::get<Doc>(std::move(opened));
    const double size = static_cast<double>(document.content.text.size());
    std::mt19937_64 random(7);
    ::malloc_trim(0);
    const std::int64_t before = resident_bytes();
    for (int i = 0; i < commit_count; ++i) {
      const textbuf::Text& text = document.content.text;
      std::size_t at = random() % text.size();
      while ((static_cast<unsigned char>(text.at(at)) & 0xC0) == 0x80) {
        --at;  // back to the start of a character
      }
      document.content.text.replace({at, at}, "x");
      document.pending = true;
      document.commit();
    }
    added = static_cast<double>(resident_bytes() - before);
    ratio = added / size;
    ::malloc_trim(0);
    trimmed = static_cast<double>(resident_bytes() - before);
    benchmark::DoNotOptimize(document.history().size());
  }
  state.counters["history_growth_ratio"] = ratio;
  state.counters["rss_added_mb"] = added / 1e6;
  state.counters["rss_added_trimmed_mb"] = trimmed / 1e6;
}
BENCHMARK(BM_history_growth_ratio)->Iterations(1)->Unit(benchmark::kMillisecond);

// A poll of a watched document that nothing changed: one atomic exchange, no system call.
void BM_poll_unchanged(benchmark::State& state) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("text.txt", "text\n");
  auto opened = Doc::open(file);
  if (!std::holds_alternative<Doc>(opened) || !std::get<Doc>(opened).has_watcher()) {
    state.SkipWithError("could not open and watch a file");
    return;
  }
  Doc& document = std::get<Doc>(opened);
  // The write of the file may still be reported: take that first.
  document.poll();
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.poll());
  }
}
BENCHMARK(BM_poll_unchanged);

// One undo and one redo of a character typed at the start of an open 20 MB text, where moving
// the text after it costs most; undo_redo_20mb_ms is their CPU time per iteration.
void BM_undo_redo_20mb(benchmark::State& state) {
  const test_support::TempDir dir;
  const fs::path file = dir.write("text.txt", woxel_bench::sample_text(20'000'000));
  auto opened = Doc::open(file);
  if (!std::holds_alternative<Doc>(opened)) {
    state.SkipWithError("could not open the sample text");
    return;
  }
  Doc& document = std::get<Doc>(opened);
  document.content.text.replace({0, 0}, "x");
  document.pending = true;
  document.commit();
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.undo());
    benchmark::DoNotOptimize(document.redo());
  }
}
BENCHMARK(BM_undo_redo_20mb)->Unit(benchmark::kMillisecond);

}  // namespace
