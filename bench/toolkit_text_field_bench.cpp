// The code text field on the 1 MB and 20 MB sample texts (and a 1 GiB one) held in a rope, in a
// headless ImGui context: a frame in which nothing changes, a frame in which one character is
// typed, and a scroll to a far place.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "sample_text.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "textbuf/text.h"
#include "toolkit/text_field.h"

namespace {

namespace tf = toolkit::text_field;

// A window of about 120 columns by 60 rows with one field, fed through the frame input queue.
class Window {
 public:
  explicit Window(std::size_t bytes, bool wrap, bool one_line = false) {
    std::string bytes_of_text = woxel_bench::sample_text(bytes);
    if (one_line) {
      std::replace(bytes_of_text.begin(), bytes_of_text.end(), '\n', ' ');
    }
    chars_ = base::utf8::count_chars(bytes_of_text);
    text_ = textbuf::Text(bytes_of_text);
    options_.wrap = wrap;
    options_.layouter = [](const tf::LayoutRequest& request) {
      return std::vector<tf::Section>{
          tf::Section{request.begin_byte, request.begin_byte + 4, IM_COL32(255, 0, 0, 255)}};
    };
    frame();
    tf::request_focus(id_);
    place(chars_ / 2);
  }

  // Puts the caret at character `position` and shows it.
  void place(std::size_t position) {
    tf::set_selection(id_, tf::Selection{position, position});
    frame();
  }

  void frame() {
    headless_.frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 1000));
      ImGui::Begin("Editor");
      id_ = ImGui::GetID("field");
      options_.version = version_;
      if (tf::show(id_, text_, glyphs_, options_).changed) {
        ++version_;
      }
      ImGui::End();
    });
  }
  void type(const char* text) { headless_.type(text); }
  void key(SDL_Scancode key) { headless_.key(key); }
  // Appends a line feed and takes it away again, under a new version each time.
  void change_outside() {
    const std::size_t size = text_.size();
    if (size > 0 && text_.at(size - 1) == '\n') {
      text_.replace({size - 1, size}, "");
    } else {
      text_.replace({size, size}, "\n");
    }
    ++version_;
  }
  ImGuiID id() const { return id_; }
  std::size_t chars() const { return text_.chars(); }

 private:
  test_support::Headless headless_{ImVec2(1000, 1000)};
  test_support::FixedGlyphs glyphs_{test_support::Wide::EastAsian, test_support::Ink::Cell};
  tf::Options options_;
  textbuf::Text text_;
  std::size_t chars_ = 0;
  std::uint64_t version_ = 1;
  ImGuiID id_ = 0;
};

void BM_text_field_idle_frame(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    window.frame();
  }
}
BENCHMARK(BM_text_field_idle_frame)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_text_field_type_frame(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    window.type("x");
    window.frame();  // the field types
    window.frame();  // the next version arrives
  }
}
BENCHMARK(BM_text_field_type_frame)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A line break typed and taken away again: lines after the caret are renumbered each time.
void BM_text_field_enter_frame(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    window.key(SDL_SCANCODE_RETURN);
    window.frame();
    window.frame();
    window.key(SDL_SCANCODE_BACKSPACE);
    window.frame();
    window.frame();
  }
}
BENCHMARK(BM_text_field_enter_frame)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One character typed in the middle of a text that is a single line.
void BM_text_field_type_long_line(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), state.range(1) != 0, true);
  for (auto _ : state) {
    window.type("x");
    window.frame();
    window.frame();
  }
}
BENCHMARK(BM_text_field_type_long_line)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_text_field_scroll_far(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), true);
  bool top = false;
  for (auto _ : state) {
    // Positions past the end count as the end of the text.
    tf::scroll_to(window.id(), top ? 0 : window.chars() + 1, true);
    top = !top;
    window.frame();
  }
}
BENCHMARK(BM_text_field_scroll_far)->Arg(20'000'000)->Unit(benchmark::kMicrosecond);

// A change the field is not told of: the indexes are built again from the whole text.
void BM_text_field_unreported_change(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    window.change_outside();
    window.frame();
  }
}
BENCHMARK(BM_text_field_unreported_change)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The least CPU time of a few keys typed at `position`, each over the frame that types it and
// the frame that brings the next version.
double type_ms(Window& window, std::size_t position) {
  window.place(position);
  double best = 0;
  for (int turn = 0; turn < 15; ++turn) {
    const double start = cpu_ms();
    window.type("x");
    window.frame();
    window.frame();
    const double spent = cpu_ms() - start;
    best = turn == 0 ? spent : std::min(best, spent);
  }
  return best;
}

// A key typed at the end, the middle and the start of a 1 MB text, then of a 1 GiB one, with
// wrapping; the figure is the largest of the three ratios.
void BM_text_field_type_1gb_vs_1mb(benchmark::State& state) {
  for (auto _ : state) {
    double worst = 0;
    double small[3] = {};
    const char* where[3] = {"end", "middle", "start"};
    for (const std::size_t bytes : {std::size_t{1'000'000}, std::size_t{1} << 30}) {
      Window window(bytes, true);
      const std::size_t places[3] = {window.chars(), window.chars() / 2, 0};
      for (int i = 0; i < 3; ++i) {
        const double ms = type_ms(window, places[i]);
        const bool large = bytes > 1'000'000;
        state.counters[std::string("type_") + (large ? "1gb_" : "1mb_") + where[i] + "_ms"] = ms;
        if (large) {
          worst = std::max(worst, ms / std::max(small[i], 1e-3));
        } else {
          small[i] = ms;
        }
      }
    }
    state.counters["field_type_1gb_vs_1mb"] = worst;
  }
}
BENCHMARK(BM_text_field_type_1gb_vs_1mb)->Iterations(1)->Unit(benchmark::kMillisecond);

// A key typed at the start and at the end of 1 MB and 20 MB texts, with and without wrapping.
void BM_text_field_type_ends(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    state.counters["start_ms"] = type_ms(window, 0);
    state.counters["end_ms"] = type_ms(window, window.chars());
  }
}
BENCHMARK(BM_text_field_type_ends)
    ->ArgsProduct({{1'000'000, 20'000'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
