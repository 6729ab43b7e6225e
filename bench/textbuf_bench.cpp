// The persistent rope (textbuf) against what it replaces: one contiguous std::string.
// - BM_text_edit_1gb: a character typed at the start, middle and end of a 1 GiB text, CPU µs
//   per edit, the worst of the three; std::string::replace beside it.
// - BM_text_load_vs_read: Text::load of a 100 MB file against read() into one buffer.
// - BM_text_overhead: resident memory a loaded 100 MB text adds, over its size, after loading
//   and after 100,000 random small edits (resident set before and after, malloc_trim first);
//   beside it, after the compaction an idle owner runs.
// - BM_text_runs_search: the text core's find_matches over a text with a tenth of its leaves
//   replaced (run by run, stitched across run boundaries), against the contiguous string, after
//   the compaction an idle owner runs (Text::compact until it has no work left; its CPU time
//   for this text and a 100 MB one goes beside), and right after the edits.
// The allocator is set up as the program sets it up (large buffers in mappings of their own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "access.h"
#include "fileward/allocation.h"
#include "oxel_core/completion.h"
#include "oxel_core/search.h"
#include "sample_text.h"
#include "test_support/temp_dir.h"
#include "textbuf/text.h"

namespace {

namespace fs = std::filesystem;
using textbuf::Text;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t pages = 0;
  std::int64_t resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t char_start(const std::string& s, std::size_t at) {
  while (at > 0 && at < s.size() && continues(s[at])) {
    --at;
  }
  return at;
}

std::optional<Text> load(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  auto loaded = Text::load(fd);
  close(fd);
  if (!std::holds_alternative<Text>(loaded)) {
    return std::nullopt;
  }
  return std::get<Text>(std::move(loaded));
}

// CPU µs per character typed at `at`, one after another.
double typing_us(Text& text, std::size_t at, int count, bool keep_copies) {
  Text kept;
  const double start = cpu_seconds();
  for (int i = 0; i < count; ++i) {
    if (keep_copies) {
      kept = text;  // as an undo step would keep it
    }
    text.replace({at + static_cast<std::size_t>(i), at + static_cast<std::size_t>(i)}, "x");
  }
  return (cpu_seconds() - start) * 1e6 / count;
}

double string_typing_us(std::string& text, std::size_t at, int count) {
  const double start = cpu_seconds();
  for (int i = 0; i < count; ++i) {
    // insert rather than replace of nothing: the same work, and GCC 12 warns falsely of an
    // overlapping copy in an inlined replace.
    text.insert(at + static_cast<std::size_t>(i), 1, 'x');
  }
  return (cpu_seconds() - start) * 1e6 / count;
}

// What the owner does when idle after a burst of edits: bounded compaction calls until none
// reports work left. Returns the CPU ms they took, the bytes copied and the calls made.
double compact_when_idle(Text& text, std::size_t& copied, int& calls) {
  const double start = cpu_seconds();
  textbuf::Compaction done;
  for (calls = 0; calls < 1000 && (calls == 0 || done.left > 0); ++calls) {
    done = text.compact();
    copied += done.copied;
  }
  return (cpu_seconds() - start) * 1e3;
}

void BM_text_edit_1gb(benchmark::State& state) {
  const std::string chunk = woxel_bench::sample_text(std::size_t{1} << 20);
  std::string big;
  big.reserve((std::size_t{1} << 30) + chunk.size() + 100000);
  while (big.size() < (std::size_t{1} << 30)) {
    big += chunk;
  }
  Text text(big);
  double worst = 0;
  double worst_string = 0;
  double worst_kept = 0;
  for (auto _ : state) {
    for (const std::size_t at : {std::size_t{0}, char_start(big, big.size() / 2), big.size()}) {
      worst = std::max(worst, typing_us(text, at, 20000, false));
      worst_kept = std::max(worst_kept, typing_us(text, at, 2000, true));
      worst_string = std::max(worst_string, string_typing_us(big, at, 3));
    }
  }
  state.counters["text_edit_1gb_us"] = worst;
  state.counters["text_edit_kept_1gb_us"] = worst_kept;
  state.counters["string_replace_1gb_us"] = worst_string;
  state.counters["height"] = static_cast<double>(textbuf::Access::stats(text).height);
}
BENCHMARK(BM_text_edit_1gb)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_text_load_vs_read(benchmark::State& state) {
  fileward::map_large_buffers_separately();
  const test_support::TempDir dir;
  const fs::path file = dir.write("text.txt", woxel_bench::sample_text(100'000'000));
  double best_load = 1e9;
  double best_read = 1e9;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      double start = cpu_seconds();
      {
        const int fd = open(file.c_str(), O_RDONLY);
        const auto size = static_cast<std::size_t>(fs::file_size(file));
        std::unique_ptr<char[]> buffer(new char[size]);
        std::size_t done = 0;
        for (ssize_t n = 1; n > 0 && done < size; done += static_cast<std::size_t>(n)) {
          n = read(fd, buffer.get() + done, size - done);
          n = std::max<ssize_t>(n, 0);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer[done / 2]);
      }
      best_read = std::min(best_read, cpu_seconds() - start);
      start = cpu_seconds();
      {
        const std::optional<Text> text = load(file);
        if (!text) {
          state.SkipWithError("the file did not load");
          return;
        }
        benchmark::DoNotOptimize(text->size());
      }
      best_load = std::min(best_load, cpu_seconds() - start);
    }
  }
  state.counters["load_ms"] = best_load * 1e3;
  state.counters["read_ms"] = best_read * 1e3;
  state.counters["text_load_vs_read"] = best_load / best_read;
}
BENCHMARK(BM_text_load_vs_read)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_text_overhead(benchmark::State& state) {
  fileward::map_large_buffers_separately();
  const test_support::TempDir dir;
  const fs::path file = dir.write("text.txt", woxel_bench::sample_text(100'000'000));
  double loaded_ratio = 0;
  double edited_ratio = 0;
  double edited_trimmed = 0;
  double compacted = 0;
  textbuf::Access::Stats loaded_stats;
  textbuf::Access::Stats edited_stats;
  textbuf::Access::Stats compacted_stats;
  for (auto _ : state) {
    ::malloc_trim(0);
    const std::int64_t before = resident_bytes();
    std::optional<Text> text = load(file);
    if (!text) {
      state.SkipWithError("the file did not load");
      return;
    }
    loaded_ratio =
        static_cast<double>(resident_bytes() - before) / static_cast<double>(text->size());
    loaded_stats = textbuf::Access::stats(*text);
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i) {
      std::size_t at = random() % text->size();
      while (at > 0 && continues(text->at(at))) {
        --at;
      }
      const std::size_t length = random() % 4;
      std::size_t end = std::min(at + (random() % 2 == 0 ? length : 0), text->size());
      while (end < text->size() && continues(text->at(end))) {
        ++end;
      }
      text->replace({at, end}, std::string("word").substr(0, random() % 5));
    }
    const auto size = static_cast<double>(text->size());
    edited_ratio = static_cast<double>(resident_bytes() - before) / size;
    ::malloc_trim(0);
    edited_trimmed = static_cast<double>(resident_bytes() - before) / size;
    edited_stats = textbuf::Access::stats(*text);
    // And once the owner has compacted it when idle: the scattered bytes laid afresh, the old
    // blocks given back.
    std::size_t copied = 0;
    int calls = 0;
    state.counters["compact_edited_ms"] = compact_when_idle(*text, copied, calls);
    ::malloc_trim(0);
    compacted = static_cast<double>(resident_bytes() - before) / size;
    compacted_stats = textbuf::Access::stats(*text);
    benchmark::DoNotOptimize(text->chars());
  }
  state.counters["text_overhead_compacted_ratio"] = compacted;
  state.counters["held_compacted_ratio"] =
      static_cast<double>(compacted_stats.node_bytes + compacted_stats.block_bytes) / 1e8;
  state.counters["text_overhead_ratio"] = loaded_ratio;
  state.counters["text_overhead_edited_ratio"] = edited_ratio;
  state.counters["text_overhead_edited_trimmed_ratio"] = edited_trimmed;
  const auto held = [](const textbuf::Access::Stats& s) {
    return static_cast<double>(s.node_bytes + s.block_bytes) / 1e8;
  };
  state.counters["held_loaded_ratio"] = held(loaded_stats);
  state.counters["held_edited_ratio"] = held(edited_stats);
  state.counters["pieces_edited"] = static_cast<double>(edited_stats.pieces);
}
BENCHMARK(BM_text_overhead)->Iterations(1)->Unit(benchmark::kMillisecond);

// A tenth of the leaves replaced by the same bytes from elsewhere, as edits leave them.
void replace_tenth_of_leaves(Text& text, const std::string& s) {
  const std::size_t leaves = textbuf::Access::stats(text).pieces;
  const std::size_t leaf = textbuf::Shape{}.leaf;
  std::mt19937_64 random(5);
  for (std::size_t i = 0; i < leaves / 10; ++i) {
    const std::size_t at = char_start(s, random() % (s.size() - leaf));
    const std::size_t end = char_start(s, at + leaf);
    text.replace({at, end}, std::string_view(s).substr(at, end - at));
  }
}

// The lowest throughput ratio (contiguous over runs) of find_matches for three patterns, each
// counter named with `tag`; negative when the runs give another number of matches. Each side
// runs several times in a row, its bytes in the caches as a repeated search finds them, and
// keeps its best time.
double search_ratio(benchmark::State& state, const std::string& s, const Text& text,
                    const std::string& tag) {
  double worst = 1e9;
  const std::pair<const char*, const char*> patterns[] = {
      {"rare", "quixotic"}, {"common_blank", "of the"}, {"non_ascii", "привет"}};
  for (const auto& [label, pattern] : patterns) {
    const oxel_core::search::Pattern compiled(pattern);
    std::size_t expected = 0;
    double contiguous = 1e9;
    for (int round = 0; round < 15; ++round) {
      const double start = cpu_seconds();
      expected = oxel_core::search::find_matches(s, compiled).size();
      contiguous = std::min(contiguous, cpu_seconds() - start);
    }
    double over_runs = 1e9;
    for (int round = 0; round < 15; ++round) {
      const double start = cpu_seconds();
      const std::size_t found = oxel_core::search::find_matches(text, compiled).size();
      over_runs = std::min(over_runs, cpu_seconds() - start);
      if (found != expected) {
        return -1;
      }
    }
    worst = std::min(worst, contiguous / over_runs);
    state.counters[tag + label + "_contiguous_ms"] = contiguous * 1e3;
    state.counters[tag + label + "_runs_ms"] = over_runs * 1e3;
  }
  return worst;
}

std::size_t count_runs(const Text& text) {
  std::size_t runs = 0;
  for (std::string_view run : text.runs()) {
    runs += run.empty() ? 0 : 1;
  }
  return runs;
}

// The search is measured over the edited text as it is right after the edits, and again after
// the owner has compacted it when idle (the figure); the compaction's CPU time for this text
// and for a 100 MB one edited the same way goes beside it.
void BM_text_runs_search(benchmark::State& state) {
  const std::string s = woxel_bench::sample_text(20'000'000);
  Text text(s);
  replace_tenth_of_leaves(text, s);
  const std::size_t uncompacted_runs = count_runs(text);
  const double uncompacted = search_ratio(state, s, text, "uncompacted_");
  std::size_t copied = 0;
  int calls = 0;
  const double compact_ms = compact_when_idle(text, copied, calls);
  std::size_t runs = 0;
  const double iterate_start = cpu_seconds();
  runs = count_runs(text);
  state.counters["runs_iterate_us"] = (cpu_seconds() - iterate_start) * 1e6;
  double worst = 1e9;
  for (auto _ : state) {
    worst = search_ratio(state, s, text, "");
    if (worst < 0 || uncompacted < 0) {
      state.SkipWithError("the runs gave another number of matches");
      return;
    }
    // The word list of completion over the same runs, its words stitched across boundaries.
    const std::size_t words = oxel_core::completion::collect_words(s).size();
    double words_contiguous = 1e9;
    double words_runs = 1e9;
    for (int round = 0; round < 15; ++round) {
      double start = cpu_seconds();
      benchmark::DoNotOptimize(oxel_core::completion::collect_words(s));
      words_contiguous = std::min(words_contiguous, cpu_seconds() - start);
      start = cpu_seconds();
      const std::size_t found = oxel_core::completion::collect_words(text).size();
      words_runs = std::min(words_runs, cpu_seconds() - start);
      if (found != words) {
        state.SkipWithError("the runs gave another word list");
        return;
      }
    }
    state.counters["words_contiguous_ms"] = words_contiguous * 1e3;
    state.counters["words_runs_ms"] = words_runs * 1e3;
    state.counters["rope_words_ratio"] = words_contiguous / words_runs;
  }
  const std::string big = woxel_bench::sample_text(100'000'000);
  Text big_text(big);
  replace_tenth_of_leaves(big_text, big);
  std::size_t big_copied = 0;
  int big_calls = 0;
  state.counters["compact_100mb_ms"] = compact_when_idle(big_text, big_copied, big_calls);
  state.counters["compact_100mb_calls"] = big_calls;
  state.counters["compact_20mb_calls"] = calls;
  state.counters["compact_100mb_copied_mb"] = static_cast<double>(big_copied) / 1e6;
  state.counters["compact_20mb_ms"] = compact_ms;
  state.counters["compact_20mb_copied_mb"] = static_cast<double>(copied) / 1e6;
  state.counters["text_runs_search_ratio"] = worst;
  state.counters["text_runs_search_uncompacted_ratio"] = uncompacted;
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["uncompacted_runs"] = static_cast<double>(uncompacted_runs);
}
BENCHMARK(BM_text_runs_search)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
