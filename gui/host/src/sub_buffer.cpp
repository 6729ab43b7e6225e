/*
 * Hands out a copier of back-buffer rectangles to the window only for a software-rendered X11
 * context with Mesa's extension. Each copy then acts on the display and drawable current at that
 * moment.
 */
#include "woxel/sub_buffer.h"

#include <GL/glx.h>
#include <SDL.h>
#include <SDL_opengl.h>

#include <string_view>

namespace woxel {

namespace {

// Needs a current context; without a renderer name the answer is no.
bool renders_in_software() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr) {
    return false;
  }
  const std::string_view name = renderer;
  return name.find("llvmpipe") != std::string_view::npos ||
         name.find("softpipe") != std::string_view::npos;
}

bool has_copy_extension(Display* display) {
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  if (extensions == nullptr) {
    return false;
  }
  const std::string_view list = extensions;
  constexpr std::string_view wanted = "GLX_MESA_copy_sub_buffer";
  // A hit inside a longer name does not count: spaces or the list's ends must bound it.
  for (std::size_t at = list.find(wanted); at != std::string_view::npos;
       at = list.find(wanted, at + 1)) {
    const std::size_t end = at + wanted.size();
    if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<SubBufferCopier> SubBufferCopier::for_current_context() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string_view(driver) != "x11") {
    return std::nullopt;
  }
  Display* display = glXGetCurrentDisplay();
  if (display == nullptr || glXGetCurrentContext() == nullptr || !renders_in_software() ||
      !has_copy_extension(display)) {
    return std::nullopt;
  }
  // GLX may return a pointer even for an unsupported function, so the extension check must come
  // first.
  auto function = reinterpret_cast<Function>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  if (function == nullptr) {
    return std::nullopt;
  }
  return SubBufferCopier(function);
}

// `rect.y` counts from the top of a drawable `height` pixels high: with height 600, y 10 and a
// rectangle 50 high, the copy starts at row 540.
void SubBufferCopier::copy(const PixelRect& rect, int height) const {
  using Copy = void (*)(Display*, GLXDrawable, int, int, int, int);
  // GLX counts rows from the bottom.
  reinterpret_cast<Copy>(copy_)(glXGetCurrentDisplay(), glXGetCurrentDrawable(), rect.x,
                                height - rect.y - rect.height, rect.width, rect.height);
}

}  // namespace woxel
