// The recovery journal's cost per typed key in a 100 MB document: the counter
// journal_bytes_per_key is how much the journal file grows for each key typed (before any
// compaction); the time is what appending one key's record costs the typing thread.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fileward/journal.h"
#include "fileward/journal_writer.h"
#include "sample_text.h"

namespace {

namespace fs = std::filesystem;
namespace journal = fileward::journal;
using namespace std::chrono_literals;

std::uintmax_t size_of(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

void BM_journal_bytes_per_key_100mb(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(100'000'000);
  const fs::path folder =
      fs::temp_directory_path() / ("woxel-journal-bench-" + std::to_string(::getpid()));
  // As the editor's header: the file's identity, a base too large to keep a copy of.
  const auto header = [&text] {
    return journal::Header{
        journal::Identity{"/bench/t100m.txt", text.size(), 0, journal::content_hash(text)},
        std::nullopt, 0};
  };
  double per_key = 0;
  {
    journal::Writer writer(folder, header);
    std::size_t byte = text.size() / 2;
    writer.append(journal::Edit{byte++, 0, "q"});
    writer.sync(60s);
    const auto before = size_of(*writer.path());
    std::size_t keys = 0;
    for (auto _ : state) {
      writer.append(journal::Edit{byte++, 0, "z"});
      ++keys;
    }
    writer.sync(60s);
    per_key = static_cast<double>(size_of(*writer.path()) - before) / static_cast<double>(keys);
  }
  fs::remove_all(folder);
  state.counters["journal_bytes_per_key"] = per_key;
}
BENCHMARK(BM_journal_bytes_per_key_100mb)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
