#include "woxel/embed.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace woxel {

namespace {

// Errors of the requests below (a host that does not exist) come back while
// they are checked; the default handler would end the process.
int ignore_x_error(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

constexpr unsigned long xembed_version = 0;
constexpr unsigned long xembed_mapped = 1 << 0;

Window parent_of(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
    return 0;
  }
  if (children != nullptr) {
    XFree(children);
  }
  return parent;
}

}  // namespace

bool embed_into(SDL_Window* window, std::uint32_t host) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  Display* display = info.info.x11.display;
  const Window client = info.info.x11.window;
  XSync(display, False);
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  const Atom xembed_info = XInternAtom(display, "_XEMBED_INFO", False);
  // Format 32 properties travel as longs in Xlib.
  const unsigned long data[2] = {xembed_version, xembed_mapped};
  XChangeProperty(display, client, xembed_info, xembed_info, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data), 2);
  XReparentWindow(display, client, static_cast<Window>(host), 0, 0);
  XSync(display, False);
  const bool embedded = parent_of(display, client) == static_cast<Window>(host);
  XSync(display, False);
  XSetErrorHandler(previous);
  return embedded;
}

}  // namespace woxel
