// Frames of the editor widget in a headless ImGui context, one edit each, for the figures that
// compare edits with typing: a key typed at the start, the middle and the end of a 1 MB and a
// 1 GiB text; Enter, a line move, a key at three carets and a key with the find bar open, each
// beside a key typed at the same place of the same 20 MB text; a key in a text that is one
// 20 MB line. Each figure is the least CPU time (the whole process's, so that work handed to
// other threads counts) of a few edits, each timed over the frame its input comes in and the
// frame after it.
// Only `EditorWindow` (editor_window.h) touches the editor's interface.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "editor_window.h"
#include "oxel_core/syntax.h"
#include "oxel_core/widget.h"
#include "sample_text.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"

namespace {

using Window = woxel_bench::EditorWindow;

constexpr std::size_t one_mb = 1'000'000;
constexpr std::size_t twenty_mb = 20'000'000;
constexpr std::size_t one_gib = std::size_t{1} << 30;
// Edits timed per figure; the least counts, as other work on the machine only adds time.
constexpr int turns = 15;

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The least CPU time of `turns` edits, each the frame with the input `act` queues and the
// frame after it (the find bar counts the matches of the edited text in the next frame),
// followed untimed by the frames that settle it; none when an edit changed nothing.
std::optional<double> frame_ms(Window& window,
                               const std::function<void(test_support::Headless&)>& act) {
  std::optional<double> best;
  for (int turn = 0; turn < turns; ++turn) {
    const std::uint64_t before = window.revision();
    const double start = cpu_ms();
    act(window.input());
    window.frame();
    window.frame();
    const double spent = cpu_ms() - start;
    window.settle();
    if (window.revision() == before) {
      return std::nullopt;
    }
    best = std::min(best.value_or(spent), spent);
  }
  return best;
}

void type_key(test_support::Headless& input) { input.type("e"); }

// Reports `ms` as counter `name`, or stops the benchmark when the edit changed nothing.
bool report(benchmark::State& state, const std::string& name, std::optional<double> ms) {
  if (!ms) {
    state.SkipWithError((name + ": the edit changed nothing").c_str());
    return false;
  }
  state.counters[name] = *ms;
  return true;
}

// A key typed at the end, the middle and the start of a 1 MB text, then of a 1 GiB one (the end
// first, while the character count is the text's); the figure is the largest of the three
// ratios.
void BM_editor_frames_type_1gb_vs_1mb(benchmark::State& state) {
  for (auto _ : state) {
    double worst = 0;
    double small[3] = {};
    const char* where[3] = {"end", "middle", "start"};
    for (const std::size_t bytes : {one_mb, one_gib}) {
      Window window(woxel_bench::sample_text(bytes));
      const std::size_t places[3] = {window.chars(), window.chars() / 2, 0};
      for (int i = 0; i < 3; ++i) {
        window.place(places[i]);
        const auto ms = frame_ms(window, type_key);
        const std::string size = bytes == one_mb ? "1mb" : "1gb";
        if (!report(state, "type_" + size + "_" + where[i] + "_ms", ms)) {
          return;
        }
        if (bytes == one_mb) {
          small[i] = *ms;
        } else {
          worst = std::max(worst, *ms / std::max(small[i], 1e-3));
        }
      }
    }
    state.counters["frame_type_1gb_vs_1mb"] = worst;
  }
}
BENCHMARK(BM_editor_frames_type_1gb_vs_1mb)->Iterations(1)->Unit(benchmark::kMillisecond);

// In the middle of the 20 MB text: a key, Enter, Alt+Down, a key at three carets and a key with
// the find bar open on "the", each in a window of its own so that no popup or bar of one
// changes another.
void BM_editor_frames_20mb(benchmark::State& state) {
  const std::string text = woxel_bench::sample_text(twenty_mb);
  const struct {
    const char* name;
    std::size_t extra_carets;
    const char* find;
    std::function<void(test_support::Headless&)> act;
  } edits[] = {
      {"type_20mb_ms", 0, nullptr, type_key},
      {"frame_enter_20mb_ms", 0, nullptr,
       [](test_support::Headless& input) { input.key(SDL_SCANCODE_RETURN); }},
      {"frame_line_move_20mb_ms", 0, nullptr,
       [](test_support::Headless& input) { input.key(SDL_SCANCODE_DOWN, {.alt = true}); }},
      {"frame_carets_20mb_ms", 2, nullptr, type_key},
      {"frame_type_find_20mb_ms", 0, "the", type_key},
  };
  for (auto _ : state) {
    double type_ms = 0;
    for (const auto& edit : edits) {
      Window window(text);
      window.place(window.chars() / 2, edit.extra_carets);
      if (edit.find && !window.open_find(edit.find)) {
        state.SkipWithError("the find bar did not open with the text focused");
        return;
      }
      const auto ms = frame_ms(window, edit.act);
      if (!report(state, edit.name, ms)) {
        return;
      }
      if (type_ms == 0) {
        type_ms = *ms;
      } else {
        std::string ratio = edit.name;
        ratio.replace(ratio.rfind("_ms"), 3, "_vs_type");
        state.counters[ratio] = *ms / std::max(type_ms, 1e-3);
      }
    }
  }
}
BENCHMARK(BM_editor_frames_20mb)->Iterations(1)->Unit(benchmark::kMillisecond);

// A key typed in the middle of a text that is one 20 MB line: the sample text with its line
// breaks made blanks.
void BM_editor_frames_long_line(benchmark::State& state) {
  std::string text = woxel_bench::sample_text(twenty_mb);
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (auto _ : state) {
    Window window(text);
    window.place(window.chars() / 2);
    report(state, "frame_type_long_line_20mb_ms", frame_ms(window, type_key));
  }
}
BENCHMARK(BM_editor_frames_long_line)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
