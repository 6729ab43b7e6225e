// Saving the 20 MB sample text (backup rotation and atomic write, as every save does) beside
// `cp` of the same file followed by `sync FILE` (an fsync), both run in turn on the same disk.
// The counter save_20mb_vs_cp is the best save time divided by the best cp + fsync time.
// Files go to $TMPDIR (else /tmp): point it at a real disk, since fsync on a tmpfs is free.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileward/atomic.h"
#include "fileward/backup.h"
#include "sample_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "woxel-save-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a program to its end, as a shell would; false when it cannot run or fails.
bool run(std::initializer_list<std::string> command) {
  std::vector<std::string> words(command);
  std::vector<char*> argv;
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_of(const std::function<bool()>& action, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = action() && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_save_20mb_vs_cp(benchmark::State& state) {
  const ScratchDir dir;
  const std::string text = woxel_bench::sample_text(20'000'000);
  const fs::path saved = dir.path() / "saved.txt";
  const fs::path source = dir.path() / "source.txt";
  const fs::path copy = dir.path() / "copy.txt";
  std::ofstream(source, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  fs::copy_file(source, saved);
  const fileward::CacheEnv env{(dir.path() / "cache").string(), std::nullopt, std::nullopt};
  double best_save = 1e9;
  double best_cp = 1e9;
  bool ok = true;
  for (auto _ : state) {
    best_save = std::min(best_save, seconds_of(
                                        [&]() {
                                          fileward::rotate_backups(env, saved, 1);
                                          return !fileward::write_atomic(saved, text).has_value();
                                        },
                                        ok));
    best_cp = std::min(
        best_cp,
        seconds_of(
            [&]() {
              return run({"cp", source.string(), copy.string()}) && run({"sync", copy.string()});
            },
            ok));
  }
  if (!ok) {
    state.SkipWithError("a save, cp or sync failed");
    return;
  }
  state.counters["save_ms"] = best_save * 1e3;
  state.counters["cp_fsync_ms"] = best_cp * 1e3;
  state.counters["save_20mb_vs_cp"] = best_save / best_cp;
}
BENCHMARK(BM_save_20mb_vs_cp)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
