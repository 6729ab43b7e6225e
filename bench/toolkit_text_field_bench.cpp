// The code text field on the 1 MB and 20 MB sample texts in a headless ImGui context: a frame in
// which nothing changes, a frame in which one character is typed, and a scroll to a far place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "sample_text.h"
#include "test_support/fixed_glyphs.h"
#include "test_support/headless.h"
#include "toolkit/text_field.h"

namespace {

namespace tf = toolkit::text_field;

// A window of about 120 columns by 60 rows with one field, fed through the frame input queue.
class Window {
 public:
  explicit Window(std::size_t bytes, bool wrap, bool one_line = false)
      : text_(woxel_bench::sample_text(bytes)) {
    if (one_line) {
      std::replace(text_.begin(), text_.end(), '\n', ' ');
    }
    options_.wrap = wrap;
    options_.layouter = [](const tf::LayoutRequest& request) {
      return std::vector<tf::Section>{
          tf::Section{request.begin_byte, request.begin_byte + 4, IM_COL32(255, 0, 0, 255)}};
    };
    frame();
    tf::request_focus(id_);
    const std::size_t middle = base::utf8::count_chars(text_) / 2;
    tf::set_selection(id_, tf::Selection{middle, middle});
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
    if (text_.back() == '\n') {
      text_.pop_back();
    } else {
      text_.push_back('\n');
    }
    ++version_;
  }
  ImGuiID id() const { return id_; }
  const std::string& text() const { return text_; }

 private:
  test_support::Headless headless_{ImVec2(1000, 1000)};
  test_support::FixedGlyphs glyphs_{test_support::Wide::EastAsian, test_support::Ink::Cell};
  tf::Options options_;
  std::string text_;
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
    tf::scroll_to(window.id(), top ? 0 : window.text().size(), true);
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

}  // namespace
