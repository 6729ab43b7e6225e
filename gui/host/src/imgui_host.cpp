#include "woxel/imgui_host.h"

#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

namespace woxel {

namespace {

// Pixel columns [x0, x1) and rows [y0, y1), rows from the top.
struct PixelBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

PixelBox intersect(const PixelBox& a, const PixelBox& b) {
  return PixelBox{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                  std::min(a.y1, b.y1)};
}

// The scissor box the OpenGL 3 renderer sets for `clip` in a framebuffer
// `height` pixels high, at one pixel per unit from the origin: it truncates
// the corner and the size separately.
PixelBox scissor_of(const ImVec4& clip, int height) {
  if (clip.z <= clip.x || clip.w <= clip.y) {
    return PixelBox{};
  }
  const int x = static_cast<int>(clip.x);
  const int width = static_cast<int>(clip.z - clip.x);
  const int bottom = static_cast<int>(static_cast<float>(height) - clip.w);
  const int rows = static_cast<int>(clip.w - clip.y);
  return PixelBox{x, height - bottom - rows, x + width, height - bottom};
}

// A clip rectangle the renderer turns into `clip`'s scissor box cut to `rect`.
ImVec4 cut_clip(const ImVec4& clip, const PixelRect& rect, int height) {
  const PixelBox box =
      intersect(scissor_of(clip, height),
                PixelBox{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
  if (box.empty()) {
    return ImVec4(0, 0, 0, 0);
  }
  return ImVec4(static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                static_cast<float>(box.y1));
}

// While it lives, every draw list of a frame holds only the triangles that
// reach into one box, so the rasteriser is not handed the thousands of glyphs
// outside it; the lists are put back as they were when it goes.
class TrianglesWithin {
 public:
  TrianglesWithin(ImDrawData& draw_data, const PixelRect& rect) : draw_data_(draw_data) {
    kept_.resize(static_cast<std::size_t>(draw_data.CmdListsCount));
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
      ImDrawList& list = *draw_data.CmdLists[n];
      ImVector<ImDrawIdx>& kept = kept_[static_cast<std::size_t>(n)];
      for (ImDrawCmd& command : list.CmdBuffer) {
        commands_.push_back({command.IdxOffset, command.ElemCount});
        const auto first = static_cast<unsigned>(kept.Size);
        if (command.UserCallback == nullptr) {
          for (unsigned i = 0; i + 3 <= command.ElemCount; i += 3) {
            const ImDrawIdx* triangle = list.IdxBuffer.Data + command.IdxOffset + i;
            const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
            if (triangle_reaches(vertices[triangle[0]].pos, vertices[triangle[1]].pos,
                                 vertices[triangle[2]].pos, rect)) {
              kept.push_back(triangle[0]);
              kept.push_back(triangle[1]);
              kept.push_back(triangle[2]);
            }
          }
        }
        command.IdxOffset = first;
        command.ElemCount = static_cast<unsigned>(kept.Size) - first;
      }
      list.IdxBuffer.swap(kept);
    }
  }
  ~TrianglesWithin() {
    auto saved = commands_.begin();
    for (int n = 0; n < draw_data_.CmdListsCount; ++n) {
      ImDrawList& list = *draw_data_.CmdLists[n];
      list.IdxBuffer.swap(kept_[static_cast<std::size_t>(n)]);
      for (ImDrawCmd& command : list.CmdBuffer) {
        command.IdxOffset = saved->first;
        command.ElemCount = saved->second;
        ++saved;
      }
    }
  }
  TrianglesWithin(const TrianglesWithin&) = delete;
  TrianglesWithin& operator=(const TrianglesWithin&) = delete;

 private:
  ImDrawData& draw_data_;
  // Each list's kept triangles while it lives, its own indices afterwards.
  std::vector<ImVector<ImDrawIdx>> kept_;
  std::vector<std::pair<unsigned, unsigned>> commands_;
};

// Each rectangle costs a pass over every draw list: many scattered ones are
// drawn as the one rectangle around them.
std::vector<PixelRect> few_rects(std::vector<PixelRect> rects) {
  constexpr std::size_t most = 8;
  if (rects.size() <= most) {
    return rects;
  }
  PixelBox around = PixelBox{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const PixelRect& rect : rects) {
    around = PixelBox{std::min(around.x0, rect.x), std::min(around.y0, rect.y),
                      std::max(around.x1, rect.x + rect.width),
                      std::max(around.y1, rect.y + rect.height)};
  }
  return {PixelRect{around.x0, around.y0, around.x1 - around.x0, around.y1 - around.y0}};
}

}  // namespace

bool window_focus_after(bool focused, const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT) {
    return focused;
  }
  switch (event.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return false;
    default:
      return focused;
  }
}

std::unique_ptr<ImguiHost> ImguiHost::start(SDL_Window* window, SDL_GLContext gl_context,
                                            ImFontAtlas* shared_fonts) {
  std::unique_ptr<ImguiHost> host(new ImguiHost(window, gl_context, shared_fonts));
  host->make_current();
  host->window_focused_ = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  host->copier_ = SubBufferCopier::for_current_context();
  host->platform_started_ = ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
  host->renderer_started_ = host->platform_started_ && ImGui_ImplOpenGL3_Init("#version 150");
  if (!host->renderer_started_) {
    return nullptr;
  }
  return host;
}

ImguiHost::~ImguiHost() {
  make_current();
  if (renderer_started_) {
    ImGui_ImplOpenGL3_Shutdown();
  }
  if (platform_started_) {
    ImGui_ImplSDL2_Shutdown();
  }
}

void ImguiHost::make_current() const {
  SDL_GL_MakeCurrent(window_, gl_context_);
  context_.make_current();
}

ImDrawData* ImguiHost::frame(const std::function<void()>& content) {
  make_current();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // The queue writes the pointer and keys after the backend, which reads
  // SDL's global state and would otherwise get the last word.
  input_.begin_frame();
  ImGui::GetIO().ConfigInputTextCursorBlink = window_focused_;
  ImGui::NewFrame();
  content();
  ImGui::Render();
  return ImGui::GetDrawData();
}

bool ImguiHost::render(ImDrawData* draw_data, int width, int height, bool whole) {
  make_current();
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  // Only a swap makes the driver look at the window's size again, so a frame
  // that follows a resize or an exposure is swapped; a swap leaves the back
  // buffer undefined, so the next frame is drawn whole once more.
  if (!copier_ || whole) {
    drawn_.reset();
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    return false;
  }
  std::optional<TileHashes> tiles = tile_hashes(*draw_data);
  if (tiles && (tiles->width != width || tiles->height != height)) {
    tiles.reset();
  }
  if (!tiles || !drawn_ || drawn_->width != width || drawn_->height != height) {
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    copier_->copy(PixelRect{0, 0, width, height}, height);
  } else {
    const std::vector<PixelRect> rects = few_rects(changed_rects(*drawn_, *tiles));
    for (const PixelRect& rect : rects) {
      draw_within(*draw_data, rect, height);
    }
    for (const PixelRect& rect : rects) {
      copier_->copy(rect, height);
    }
  }
  drawn_ = std::move(tiles);
  return true;
}

// Draws the part of the frame inside `rect` exactly as the whole frame would
// draw it there: each command's scissor box becomes the integer box the
// renderer would set, cut to `rect`.
void ImguiHost::draw_within(ImDrawData& draw_data, const PixelRect& rect, int height) const {
  std::vector<ImVec4> kept;
  for (ImDrawList* list : std::span(draw_data.CmdLists, draw_data.CmdListsCount)) {
    for (ImDrawCmd& command : list->CmdBuffer) {
      kept.push_back(command.ClipRect);
      command.ClipRect = cut_clip(command.ClipRect, rect, height);
    }
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.x, height - rect.y - rect.height, rect.width, rect.height);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  {
    const TrianglesWithin within(draw_data, rect);
    ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
  }
  auto next = kept.begin();
  for (ImDrawList* list : std::span(draw_data.CmdLists, draw_data.CmdListsCount)) {
    for (ImDrawCmd& command : list->CmdBuffer) {
      command.ClipRect = *next++;
    }
  }
}

void ImguiHost::recreate_font_texture() const {
  make_current();
  if (renderer_started_) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
}

namespace {

class Hasher {
 public:
  void add(std::uint64_t word) { hash_ = mix(hash_, word); }
  void add(float value) { add(std::uint64_t{std::bit_cast<std::uint32_t>(value)}); }
  void add(const void* pointer) {
    add(static_cast<std::uint64_t>(std::bit_cast<std::uintptr_t>(pointer)));
  }
  // The bytes in words of eight, the last one padded with zeros. Whole blocks
  // of four words go to four lanes of their own, so that the vertices of a
  // screen full of text, hashed every frame, are not one long chain of
  // dependent multiplications.
  void add_bytes(std::span<const std::byte> bytes) {
    add(std::uint64_t{bytes.size()});
    std::array<std::uint64_t, 4> lanes{hash_, hash_ + 1, hash_ + 2, hash_ + 3};
    constexpr std::size_t block = sizeof(lanes);
    std::size_t at = 0;
    for (; at + block <= bytes.size(); at += block) {
      for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at + 8 * lane, 8);
        lanes[lane] = mix(lanes[lane], word);
      }
    }
    for (const std::uint64_t lane : lanes) {
      add(lane);
    }
    for (; at + 8 <= bytes.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, 8);
      add(word);
    }
    if (at < bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, bytes.size() - at);
      add(word);
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  static std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    return hash ^ (hash >> 29);
  }

  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

void add_command(Hasher& hasher, const ImDrawCmd& command) {
  hasher.add(command.ClipRect.x);
  hasher.add(command.ClipRect.y);
  hasher.add(command.ClipRect.z);
  hasher.add(command.ClipRect.w);
  hasher.add(static_cast<const void*>(command.TextureId));
  hasher.add(std::uint64_t{command.VtxOffset} << 32 | command.IdxOffset);
  hasher.add(std::uint64_t{command.ElemCount});
  hasher.add(reinterpret_cast<const void*>(command.UserCallback));
  hasher.add(command.UserCallbackData);
}

}  // namespace

namespace {

// Each triangle's hash goes into every tile its pixels may touch: its
// bounding box cut to its scissor box and the framebuffer.
class TileHasher {
 public:
  explicit TileHasher(TileHashes& tiles) : tiles_(tiles) {}

  void add_list(const ImDrawList& list) {
    for (const ImDrawCmd& command : list.CmdBuffer) {
      const PixelBox scissor = intersect(scissor_of(command.ClipRect, tiles_.height),
                                         PixelBox{0, 0, tiles_.width, tiles_.height});
      if (scissor.empty()) {
        continue;
      }
      Hasher command_hash;
      command_hash.add(static_cast<const void*>(command.TextureId));
      command_hash.add(std::uint64_t(std::uint32_t(scissor.x0)) << 32 | std::uint32_t(scissor.y0));
      command_hash.add(std::uint64_t(std::uint32_t(scissor.x1)) << 32 | std::uint32_t(scissor.y1));
      for (unsigned int at = 0; at + 3 <= command.ElemCount; at += 3) {
        add_triangle(list, command, at, command_hash.value(), scissor);
      }
    }
  }

 private:
  void add_triangle(const ImDrawList& list, const ImDrawCmd& command, unsigned int at,
                    std::uint64_t command_hash, const PixelBox& scissor) {
    Hasher hash;
    hash.add(command_hash);
    ImVec2 low(FLT_MAX, FLT_MAX);
    ImVec2 high(-FLT_MAX, -FLT_MAX);
    for (unsigned int corner = 0; corner < 3; ++corner) {
      const ImDrawVert& vertex = list.VtxBuffer[static_cast<int>(
          command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + at + corner)])];
      hash.add(vertex.pos.x);
      hash.add(vertex.pos.y);
      hash.add(vertex.uv.x);
      hash.add(vertex.uv.y);
      hash.add(std::uint64_t{vertex.col});
      low = ImVec2(std::min(low.x, vertex.pos.x), std::min(low.y, vertex.pos.y));
      high = ImVec2(std::max(high.x, vertex.pos.x), std::max(high.y, vertex.pos.y));
    }
    const PixelBox box =
        intersect(scissor, PixelBox{pixel_floor(low.x), pixel_floor(low.y), pixel_ceil(high.x) + 1,
                                    pixel_ceil(high.y) + 1});
    if (box.empty()) {
      return;
    }
    constexpr int size = TileHashes::tile_size;
    for (int row = box.y0 / size; row <= (box.y1 - 1) / size; ++row) {
      for (int column = box.x0 / size; column <= (box.x1 - 1) / size; ++column) {
        std::uint64_t& tile =
            tiles_.hashes[static_cast<std::size_t>(row * tiles_.columns + column)];
        Hasher mixed;
        mixed.add(tile);
        mixed.add(hash.value());
        tile = mixed.value();
      }
    }
  }

  // Pixel indices, held inside the int range; the scissor box cuts them to the frame.
  static int pixel_floor(float value) {
    return static_cast<int>(std::clamp(std::floor(value), -1.0F, 1.0e9F));
  }
  static int pixel_ceil(float value) {
    return static_cast<int>(std::clamp(std::ceil(value), -1.0F, 1.0e9F));
  }

  TileHashes& tiles_;
};

}  // namespace

bool triangle_reaches(ImVec2 a, ImVec2 b, ImVec2 c, const PixelRect& rect) {
  // Only its bounding box is looked at: a triangle kept that covers nothing
  // inside `rect` costs a little, one left out that does would lose pixels.
  const float left = std::min({a.x, b.x, c.x});
  const float right = std::max({a.x, b.x, c.x});
  const float top = std::min({a.y, b.y, c.y});
  const float bottom = std::max({a.y, b.y, c.y});
  // Pixel column x has its centre at x + 0.5, inside [rect.x, rect.x + width).
  return right > static_cast<float>(rect.x) && left < static_cast<float>(rect.x + rect.width) &&
         bottom > static_cast<float>(rect.y) && top < static_cast<float>(rect.y + rect.height);
}

std::optional<TileHashes> tile_hashes(const ImDrawData& draw_data) {
  const bool plain = draw_data.DisplayPos.x == 0 && draw_data.DisplayPos.y == 0 &&
                     draw_data.FramebufferScale.x == 1 && draw_data.FramebufferScale.y == 1;
  if (!plain || draw_data.DisplaySize.x < 1 || draw_data.DisplaySize.y < 1 ||
      draw_data.DisplaySize.x > 1.0e6F || draw_data.DisplaySize.y > 1.0e6F) {
    return std::nullopt;
  }
  TileHashes tiles;
  tiles.width = static_cast<int>(draw_data.DisplaySize.x);
  tiles.height = static_cast<int>(draw_data.DisplaySize.y);
  constexpr int size = TileHashes::tile_size;
  tiles.columns = (tiles.width + size - 1) / size;
  const int rows = (tiles.height + size - 1) / size;
  tiles.hashes.assign(static_cast<std::size_t>(tiles.columns * rows), 0);
  TileHasher hasher(tiles);
  for (const ImDrawList* list : std::span(draw_data.CmdLists, draw_data.CmdListsCount)) {
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback != nullptr) {
        return std::nullopt;
      }
    }
    hasher.add_list(*list);
  }
  return tiles;
}

std::vector<PixelRect> changed_rects(const TileHashes& before, const TileHashes& after) {
  std::vector<PixelRect> rects;
  if (before.width != after.width || before.height != after.height) {
    return {PixelRect{0, 0, after.width, after.height}};
  }
  constexpr int size = TileHashes::tile_size;
  const int rows = static_cast<int>(after.hashes.size()) / std::max(after.columns, 1);
  for (int row = 0; row < rows; ++row) {
    const auto changed = [&](int column) {
      const auto at = static_cast<std::size_t>(row * after.columns + column);
      return before.hashes[at] != after.hashes[at];
    };
    for (int column = 0; column < after.columns;) {
      if (!changed(column)) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < after.columns && changed(column)) {
        ++column;
      }
      const int x = first * size;
      const int y = row * size;
      const PixelRect run{x, y, std::min(column * size, after.width) - x,
                          std::min(y + size, after.height) - y};
      const auto above = std::find_if(rects.begin(), rects.end(), [&](const PixelRect& rect) {
        return rect.x == run.x && rect.width == run.width && rect.y + rect.height == run.y;
      });
      if (above != rects.end()) {
        above->height += run.height;
      } else {
        rects.push_back(run);
      }
    }
  }
  return rects;
}

std::uint64_t draw_data_hash(const ImDrawData& draw_data) {
  Hasher hasher;
  hasher.add(draw_data.DisplayPos.x);
  hasher.add(draw_data.DisplayPos.y);
  hasher.add(draw_data.DisplaySize.x);
  hasher.add(draw_data.DisplaySize.y);
  hasher.add(draw_data.FramebufferScale.x);
  hasher.add(draw_data.FramebufferScale.y);
  hasher.add(std::uint64_t(draw_data.CmdListsCount));
  for (int i = 0; i < draw_data.CmdListsCount; ++i) {
    const ImDrawList& list = *draw_data.CmdLists[i];
    hasher.add_bytes(std::as_bytes(std::span(list.VtxBuffer.Data, list.VtxBuffer.Size)));
    hasher.add_bytes(std::as_bytes(std::span(list.IdxBuffer.Data, list.IdxBuffer.Size)));
    hasher.add(std::uint64_t(list.CmdBuffer.Size));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      add_command(hasher, command);
    }
  }
  return hasher.value();
}

}  // namespace woxel
