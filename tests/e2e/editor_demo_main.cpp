// A small window hosting one text editor over a file, for the end-to-end editor tests: Ctrl+S
// writes the text back to the file and prints "saved BYTES", Ctrl+Q ends the program. Once its
// layout has settled it prints where the text is drawn ("ready X Y CELL_W CELL_H", window
// coordinates of the first character's top left and the size of a cell), so the test knows
// where to point.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "demo_host.h"
#include "dockwork/accent.h"
#include "oxel_core/widget.h"
#include "textbuf/text.h"
#include "toolkit/context.h"
#include "toolkit/fonts.h"
#include "toolkit/glyph_cache.h"
#include "toolkit/input.h"
#include "toolkit/text_field.h"
#include "woxel/glyph_texture.h"

namespace {

namespace accent = dockwork::accent;
namespace text_field = toolkit::text_field;
using Clock = std::chrono::steady_clock;

constexpr int window_width = 720;
constexpr int window_height = 420;
constexpr auto frame_interval = std::chrono::microseconds(16667);
// The field's place is settled after a few frames.
constexpr int report_frame = 5;

using demo_host::Backends;
using demo_host::Platform;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

// The document: the file's text and the editor over it, with the glyphs it draws with.
struct Screen {
  std::filesystem::path path;
  textbuf::Text text;
  std::uint64_t revision = 1;
  oxel_core::widget::TextEditor editor;
  toolkit::GlyphCache cache;
  text_field::GlyphsOf<toolkit::GlyphCache> glyphs{cache};
  text_field::PrimarySelection primary = text_field::sdl_primary_selection();
  bool quit = false;
};

// The program's own keys, taken before the editor sees them.
void handle_keys(Screen& screen) {
  if (toolkit::consume_key_exact(toolkit::Mods{.ctrl = true}, toolkit::Key::Q)) {
    screen.quit = true;
  }
  if (toolkit::consume_key_exact(toolkit::Mods{.ctrl = true}, toolkit::Key::S)) {
    if (write_file(screen.path, screen.text.to_string())) {
      std::printf("saved %zu\n", screen.text.size());
    } else {
      std::printf("save failed\n");
    }
    std::fflush(stdout);
  }
}

// The editor filling the window; returns the field's response.
text_field::Result draw_screen(Screen& screen) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.Pos);
  ImGui::SetNextWindowSize(viewport.Size);
  ImGui::Begin("editor", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  handle_keys(screen);
  const auto shown = screen.editor.show(screen.glyphs, screen.text, screen.revision);
  if (shown.changed) {
    ++screen.revision;
  }
  ImGui::End();
  return shown.response;
}

void report(const text_field::Result& response, const toolkit::GlyphCache& cache) {
  const ImVec2 origin = response.laid_out.origin();
  const ImVec2 cell = cache.cell();
  std::printf("ready %.1f %.1f %.1f %.1f\n", origin.x, origin.y, cell.x, cell.y);
  std::fflush(stdout);
}

void render_frame(Screen& screen, toolkit::InputQueue& input, woxel::GlyphTexture& texture,
                  SDL_Window* window, bool report_it) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  input.begin_frame();
  ImGui::NewFrame();
  const text_field::Result response = draw_screen(screen);
  ImGui::Render();
  // Glyphs first drawn in this frame reach the texture before the frame is rendered.
  texture.upload(screen.cache);
  const ImGuiIO& io = ImGui::GetIO();
  glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
             static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (report_it) {
    report(response, screen.cache);
  }
  SDL_GL_SwapWindow(window);
}

// Waits for `until`, or less when input arrives that wants a frame; false once the window is to
// close. Every event goes to the frame input, never to the SDL backend, which would hand ImGui
// the same input a second time.
bool wait_for_frame(toolkit::InputQueue& input, Clock::time_point until) {
  SDL_Event event;
  for (Clock::time_point now = Clock::now(); input.idle() && now < until; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    if (SDL_WaitEventTimeout(&event, std::max(1, static_cast<int>(left.count()))) == 1) {
      if (event.type == SDL_QUIT) {
        return false;
      }
      input.push(event);
    }
  }
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) {
      return false;
    }
    input.push(event);
  }
  return true;
}

// About 60 frames a second (the caret blinks), and at once while input waits for a frame.
void run(Screen& screen, SDL_Window* window) {
  toolkit::InputQueue input;
  woxel::GlyphTexture texture;
  // The first frame already draws with the texture.
  texture.upload(screen.cache);
  for (int frame = 0; !screen.quit; ++frame) {
    const Clock::time_point next = Clock::now() + frame_interval;
    render_frame(screen, input, texture, window, frame == report_frame);
    if (!wait_for_frame(input, next)) {
      return;
    }
  }
}

int start(const std::filesystem::path& path, std::string text) {
  Platform platform("editor demo \u2014 " + path.filename().string(), window_width, window_height);
  if (!platform.ready()) {
    std::fprintf(stderr, "no OpenGL 3.2 window: %s\n", SDL_GetError());
    return 1;
  }
  const toolkit::Context context;
  context.make_current();
  const toolkit::fonts::Finder finder;
  toolkit::fonts::build_atlas(*ImGui::GetIO().Fonts, toolkit::fonts::discover(finder));
  accent::dress(*context.get(), 1.0F);
  accent::set_theme(accent::Base::Dark);
  const Backends backends(platform);
  if (!backends.ready()) {
    std::fprintf(stderr, "the ImGui backends did not start\n");
    return 1;
  }
  Screen screen;
  screen.path = path;
  screen.text = textbuf::Text(text);
  screen.editor.primary = &screen.primary;
  screen.editor.refresh_words();
  run(screen, platform.window());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: editor_demo FILE\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  auto text = read_file(path);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  return start(path, std::move(*text));
}
