#include "woxel/window.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "woxel/embed.h"
#include "woxel/style.h"

namespace woxel {

namespace {

constexpr int initial_width = 1000;
constexpr int initial_height = 700;

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The window, hidden when it is to be embedded first.
framehost::WindowHandle create_window(bool hidden) {
  request_gl_attributes();
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  if (hidden) {
    flags |= SDL_WINDOW_HIDDEN;
  }
  return framehost::share_window(SDL_CreateWindow("woxel", SDL_WINDOWPOS_UNDEFINED,
                                                  SDL_WINDOWPOS_UNDEFINED, initial_width,
                                                  initial_height, flags));
}

// In step with the display on X11, where swapping at once may tear. A Wayland
// compositor never tears, and a swap in step with it waits for as long as the
// window is hidden, which would stop every window: there, at once.
framehost::PresentMode present_mode() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "wayland"
             ? framehost::PresentMode::Immediate
             : framehost::PresentMode::Fifo;
}

std::optional<framehost::SurfaceConfig> surface_config(SDL_Window* window, const Surface& surface) {
  if (!surface.make_current()) {
    return std::nullopt;
  }
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  return framehost::SurfaceConfig{std::max(width, 1), std::max(height, 1), present_mode()};
}

}  // namespace

TextGlyphs::~TextGlyphs() { SDL_GL_MakeCurrent(window_, context_); }

bool TextGlyphs::upload() {
  SDL_GL_MakeCurrent(window_, context_);
  const auto change = cache_.pending_change();
  const bool changed = texture_.name() == 0 || (change && change->resized);
  texture_.upload(cache_);
  return changed;
}

std::optional<std::pair<WindowData, WindowState>> make_window(const std::shared_ptr<SharedGpu>& gpu,
                                                              framehost::EventLoop& /*loop*/,
                                                              Workspace workspace,
                                                              std::optional<std::uint32_t> embed) {
  framehost::WindowHandle window = create_window(embed.has_value());
  if (!window) {
    print_line(std::string("failed to create window: ") + SDL_GetError());
    return std::nullopt;
  }
  auto made = Surface::create(gpu, window);
  if (const auto* error = std::get_if<std::string>(&made)) {
    print_line("failed to create surface: " + *error);
    return std::nullopt;
  }
  Surface surface = std::move(std::get<Surface>(made));
  const auto config = surface_config(window.get(), surface);
  std::unique_ptr<ImguiHost> host;
  if (config) {
    surface.configure(*config);
    host = ImguiHost::start(window.get(), surface.context(), &gpu->fonts());
  }
  if (!host) {
    print_line("surface not supported by adapter");
    return std::nullopt;
  }
  configure_style(*host->context());
  WindowState state{.gui = {}, .workspace = std::move(workspace), .last_title = ""};
  state.gui.host = std::move(host);
  state.gui.text_glyphs = std::make_unique<TextGlyphs>(window.get(), surface.context());
  // The first frame already draws with the texture.
  state.gui.text_glyphs->upload();
  state.last_title = state.workspace.title();
  SDL_SetWindowTitle(window.get(), state.last_title.c_str());
  if (embed) {
    embed_into(window.get(), *embed);
    SDL_ShowWindow(window.get());
  }
  return std::pair{WindowData{window, std::move(surface), *config}, std::move(state)};
}

}  // namespace woxel
