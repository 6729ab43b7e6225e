// Embedding a window into another program's window (XEMBED on X11).
#pragma once

#include <cstdint>

struct SDL_Window;

namespace woxel {

// Makes the hidden `window` a client of the X11 window `host`: announces
// XEMBED version 0 with the mapped flag and reparents it, waiting until the
// server has done so. Show the window afterwards; the host then maps and
// sizes it. False, with `window` left where it was, outside X11 or when the
// server refuses (no such host).
bool embed_into(SDL_Window* window, std::uint32_t host);

}  // namespace woxel
