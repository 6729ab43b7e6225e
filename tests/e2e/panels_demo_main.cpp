// A small window made of the panels kit alone: the top bar over a dock of three
// panes in two rows, dark or light ("--light"), for the screenshot test. Once
// its layout has settled it prints where it drew the tabs and the glyphs the
// test inspects, so the test knows where on the screen to look.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo_host.h"
#include "dockwork/accent.h"
#include "dockwork/dock.h"
#include "dockwork/top_bar.h"
#include "toolkit/context.h"
#include "toolkit/fonts.h"
#include "toolkit/input.h"

namespace {

namespace accent = dockwork::accent;
namespace dock = dockwork::dock;
namespace tiles = toolkit::tiles;
namespace top_bar = dockwork::top_bar;
using Clock = std::chrono::steady_clock;

constexpr int window_width = 720;
constexpr int window_height = 420;
constexpr auto frame_interval = std::chrono::microseconds(16667);
// Panels that size themselves to last frame's content need a few frames.
constexpr int report_frame = 10;

struct Options {
  accent::Base base = accent::Base::Dark;
  std::optional<Clock::duration> run_for;  // unset: until the window closes
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--light") {
      options.base = accent::Base::Light;
    } else if (arg == "--seconds" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      int seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || seconds <= 0) {
        return std::nullopt;
      }
      options.run_for = std::chrono::seconds(seconds);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

using demo_host::Backends;
using demo_host::Platform;

enum class Command {
  Open,
  Reload,
  CloseWindow,
  Save,
  SaveAs,
  Undo,
  Redo,
  NewTab,
  CloseTab,
  Reopen,
  OneRow,
  Find,
  FindReplace,
  ShortcutList,
};

// The bar's commands with their usual keys and labels.
std::vector<top_bar::Shortcut<Command>> shortcuts() {
  using toolkit::Key;
  const toolkit::Mods ctrl{.ctrl = true};
  const toolkit::Mods ctrl_shift{.ctrl = true, .shift = true};
  return {{ctrl, Key::O, Command::Open, "Open..."},
          {ctrl_shift, Key::O, Command::Reload, "Reload"},
          {ctrl, Key::S, Command::Save, "Save"},
          {ctrl_shift, Key::S, Command::SaveAs, "Save as..."},
          {ctrl, Key::Z, Command::Undo, "Undo"},
          {ctrl, Key::Y, Command::Redo, "Redo"},
          {ctrl, Key::T, Command::NewTab, "New tab"},
          {ctrl, Key::W, Command::CloseTab, "Close tab"},
          {ctrl_shift, Key::T, Command::Reopen, "Reopen closed tab"},
          {ctrl, Key::F, Command::Find, "Find..."},
          {ctrl, Key::H, Command::FindReplace, "Find and replace..."},
          {toolkit::Mods{.alt = true}, Key::H, Command::ShortcutList, "Shortcuts"}};
}

// Every group of commands present, so that every menu and tool button shows.
top_bar::TopBar<Command> make_bar() {
  top_bar::TopBar<Command> bar{Command::Open, Command::Reload, Command::CloseWindow};
  bar.document_commands = top_bar::DocumentCommands<Command>{
      Command::Save, Command::SaveAs,
      top_bar::UndoRedo<Command>{Command::Undo, Command::Redo, true, true}};
  bar.tab_commands = top_bar::TabCommands<Command>{Command::NewTab, Command::CloseTab,
                                                   Command::Reopen, Command::OneRow};
  bar.search_commands = top_bar::SearchCommands<Command>{Command::Find, Command::FindReplace};
  bar.shortcuts = shortcuts();
  bar.shortcut_list = Command::ShortcutList;
  return bar;
}

constexpr std::array<const char*, 3> pane_titles{"notes.txt", "todo.txt", "Output"};

// Each pane shows a line naming it.
class Labels final : public dock::Panes<int> {
 public:
  void ui(const int& pane, tiles::Rect) override {
    ImGui::SetCursorPos(ImVec2(8, 6));
    ImGui::Text("This is %s.", pane_titles.at(static_cast<std::size_t>(pane)));
  }
  std::string title(const int& pane) override {
    return pane_titles.at(static_cast<std::size_t>(pane));
  }
  void bar_ui(tiles::Rect, tiles::TileId, const std::vector<int>&) override {}
  void on_close(const int&) override {}
};

// Two panes in the upper row, the second active, and the third alone below.
dock::Dock<int> make_dock() {
  tiles::Tree<int> tree("panels", tiles::Kind::Tabs, {0, 1});
  tiles::Tiles& table = tree.tiles();
  const tiles::TileId upper = *table.root();
  const tiles::TileId lower =
      table.insert_container(tiles::Container::make(tiles::Kind::Tabs, {tree.insert_pane(2)}));
  table.set_root(
      table.insert_container(tiles::Container::make(tiles::Kind::Vertical, {upper, lower})));
  auto panels = dock::Dock<int>::from_tree(std::move(tree));
  panels.focus_or_add(1);
  return panels;
}

struct Screen {
  top_bar::TopBar<Command> bar = make_bar();
  top_bar::Appearance appearance;
  dock::Dock<int> panels = make_dock();
  Labels labels;
};

// The top bar with the dock filling the rest of the window.
void draw_screen(Screen& screen) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.Pos);
  ImGui::SetNextWindowSize(viewport.Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("panels", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar();
  if (const auto command = top_bar::draw(screen.bar, dockwork::current_area(), screen.appearance)) {
    if (*command == Command::CloseWindow) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }
  const ImVec2 from = ImGui::GetCursorScreenPos();
  const ImVec2 to(viewport.Pos.x + viewport.Size.x, viewport.Pos.y + viewport.Size.y);
  screen.panels.show(screen.labels, tiles::Rect{from, to});
  ImGui::End();
}

// The glyphs the report locates: the bar's icons and the question mark of the
// shortcut list's tool button, which tells a glyph from a fallback mark.
std::vector<char32_t> reported_code_points() {
  std::vector<char32_t> code_points(toolkit::fonts::icon_code_points.begin(),
                                    toolkit::fonts::icon_code_points.end());
  code_points.push_back(U'?');
  return code_points;
}

// Prints a line per quad of the draw data textured with `glyph`'s part of the atlas.
void report_glyph(const ImDrawData& data, const ImFontGlyph& glyph, char32_t code_point) {
  const ImVec2 uv_min(glyph.U0, glyph.V0);
  const ImVec2 uv_max(glyph.U1, glyph.V1);
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& vertices = data.CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 2 < vertices.Size; ++i) {
      const ImDrawVert& first = vertices[i];
      const ImDrawVert& third = vertices[i + 2];
      if (first.uv.x == uv_min.x && first.uv.y == uv_min.y && third.uv.x == uv_max.x &&
          third.uv.y == uv_max.y) {
        std::printf("glyph %X %.1f %.1f %.1f %.1f\n", static_cast<unsigned>(code_point),
                    first.pos.x, first.pos.y, third.pos.x, third.pos.y);
      }
    }
  }
}

// Where this frame drew the tabs of the dock and the glyphs the test looks at,
// in window coordinates, ended by "ready".
void report(const ImDrawData& data, const dock::Dock<int>& panels) {
  const tiles::Tiles& table = panels.tree.tiles();
  for (const tiles::TabBar& bar : table.last_frame().bars) {
    const tiles::Tabs* row = table.container(bar.row)->tabs();
    for (const auto& [tile, rect] : bar.tabs) {
      std::printf("tab %.1f %.1f %.1f %.1f %d\n", rect.min.x, rect.min.y, rect.max.x, rect.max.y,
                  row->active == tile ? 1 : 0);
    }
  }
  for (const char32_t code_point : reported_code_points()) {
    const auto atlas_code_point = toolkit::fonts::atlas_code_point(code_point);
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
      if (const ImFontGlyph* glyph = font->FindGlyphNoFallback(*atlas_code_point)) {
        report_glyph(data, *glyph, code_point);
      }
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
}

// Queues the waiting events; false once the window is to close.
bool pump_events(toolkit::InputQueue& input) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) {
      return false;
    }
    input.push(event);
  }
  return true;
}

// Waits for `until`, or less when input arrives that wants a frame; false once
// the window is to close.
bool wait_for_frame(toolkit::InputQueue& input, Clock::time_point until) {
  for (Clock::time_point now = Clock::now(); input.idle() && now < until; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, std::max(1, static_cast<int>(left.count()))) == 1) {
      if (event.type == SDL_QUIT) {
        return false;
      }
      input.push(event);
    }
  }
  return pump_events(input);
}

void render_frame(Screen& screen, toolkit::InputQueue& input, SDL_Window* window, bool report_it) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  input.begin_frame();
  ImGui::NewFrame();
  draw_screen(screen);
  ImGui::Render();
  const ImGuiIO& io = ImGui::GetIO();
  glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
             static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (report_it) {
    report(*ImGui::GetDrawData(), screen.panels);
  }
  SDL_GL_SwapWindow(window);
}

// About 60 frames a second, and at once while input waits for a frame.
void run(const Options& options, SDL_Window* window) {
  toolkit::InputQueue input;
  Screen screen;
  screen.appearance.base = options.base;
  accent::set_theme(options.base);
  const Clock::time_point start = Clock::now();
  for (int frame = 0; !options.run_for || Clock::now() - start < *options.run_for; ++frame) {
    const Clock::time_point next = Clock::now() + frame_interval;
    render_frame(screen, input, window, frame == report_frame);
    if (!wait_for_frame(input, next)) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: panels_demo [--light] [--seconds N]\n");
    return 2;
  }
  // The test finds the window of each theme by its title.
  Platform platform(
      std::string("panels demo ") + (options->base == accent::Base::Dark ? "dark" : "light"),
      window_width, window_height);
  if (!platform.ready()) {
    std::fprintf(stderr, "no OpenGL 3.2 window: %s\n", SDL_GetError());
    return 1;
  }
  const toolkit::Context context;
  context.make_current();
  const toolkit::fonts::Finder finder;
  toolkit::fonts::build_atlas(*ImGui::GetIO().Fonts, toolkit::fonts::discover(finder));
  accent::dress(*context.get(), 1.0F);
  const Backends backends(platform);
  if (!backends.ready()) {
    std::fprintf(stderr, "the ImGui backends did not start\n");
    return 1;
  }
  run(*options, platform.window());
  return 0;
}
