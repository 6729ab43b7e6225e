// Frames of the editor widget on the 1 MB and 20 MB sample texts with a syntax definition
// active, in a headless ImGui context: a frame in which nothing changes, a frame with the find
// bar open and a search text, and a frame in which one character is typed at the end or in the
// middle of the text (with the colours, the word counts and the suggestions kept up to date),
// also as the first keystroke after the text was shown.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "editor_window.h"
#include "oxel_core/syntax.h"
#include "oxel_core/widget.h"
#include "sample_text.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "toolkit/text_field.h"

namespace {

namespace tf = toolkit::text_field;

// One editor on the sample text of `bytes` bytes.
class Window : public woxel_bench::EditorWindow {
 public:
  explicit Window(std::size_t bytes) : EditorWindow(woxel_bench::sample_text(bytes)) {}
};

void BM_widget_frame_idle(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)));
  window.select(window.chars() / 2);
  for (auto _ : state) {
    window.frame();
  }
}
BENCHMARK(BM_widget_frame_idle)->Arg(1'000'000)->Arg(20'000'000)->Unit(benchmark::kMillisecond);

void BM_widget_frame_find(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)));
  window.select(window.chars() / 2);
  window.editor().set_search_terms("the", "");
  window.editor().open_find(false);
  window.settle();
  window.frame();
  if (!window.editor().search.open || !window.editor().search.counted) {
    state.SkipWithError("the find bar did not open");
  }
  for (auto _ : state) {
    window.frame();
  }
}
BENCHMARK(BM_widget_frame_find)->Arg(1'000'000)->Arg(20'000'000)->Unit(benchmark::kMillisecond);

// A character typed in the middle of the text while the find bar is open on a frequent word:
// the match count follows the edit.
void BM_widget_frame_type_find(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)));
  window.select(window.chars() / 2);
  window.editor().set_search_terms("the", "");
  window.editor().open_find(false);
  window.settle();
  window.editor().request_focus();
  window.settle();
  for (auto _ : state) {
    window.input().type("e");
    window.frame();
    state.PauseTiming();
    window.input().key(SDL_SCANCODE_BACKSPACE);
    window.settle();
    state.ResumeTiming();
  }
  if (!window.editor().search.open || !window.editor().search.counted) {
    state.SkipWithError("the find bar did not stay open");
  }
}
BENCHMARK(BM_widget_frame_type_find)
    ->Arg(1'000'000)
    ->Arg(20'000'000)
    ->Unit(benchmark::kMillisecond);

// Types "e" after "th" on an empty line at the end (0), in the middle (1) or at the start (2) of
// the text, so that the suggestions for "the" are refreshed, then (untimed) takes it away again.
void BM_widget_frame_type(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)));
  const std::size_t chars = window.chars();
  const std::size_t place[] = {chars, chars / 2, 0};
  window.select(place[state.range(1)]);
  window.input().key(SDL_SCANCODE_RETURN);
  window.input().type("th");
  window.settle();
  // One change first, so that the timed ones are like any later keystroke.
  window.input().type("e");
  window.settle();
  window.input().key(SDL_SCANCODE_BACKSPACE);
  window.settle();
  for (auto _ : state) {
    window.input().type("e");
    window.frame();
    state.PauseTiming();
    if (!window.editor().suggest.shown) {
      state.SkipWithError("typing offered no suggestions");
      break;
    }
    window.frame();
    window.input().key(SDL_SCANCODE_BACKSPACE);
    window.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_widget_frame_type)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The frame of the first character typed after the 20 MB text was shown: the word counts
// that the first frame made are updated, not counted again.
void BM_widget_first_keystroke(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Window window(static_cast<std::size_t>(state.range(0)));
      window.select(window.chars() / 2);
      window.input().type("e");
      state.ResumeTiming();
      window.frame();
      state.PauseTiming();
      if (window.editor().word_counts() == nullptr) {
        state.SkipWithError("the word counts were dropped");
      }
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_widget_first_keystroke)->Arg(20'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
