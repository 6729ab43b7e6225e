/*
 * Runs one ImGui context with its SDL and OpenGL 3 backends in a given window, and hashes finished
 * draw data so that two frames can be compared. The ImGui and GL calls work on whichever contexts
 * are current, so the methods that use them select both of the host's own first. `frame` builds
 * the draw data that `render` then draws, and the two can be called separately.
 */
#include "woxel/imgui_host.h"

#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <bit>
#include <cstring>
#include <span>

namespace woxel {

std::unique_ptr<ImguiHost> ImguiHost::start(SDL_Window* window, SDL_GLContext gl_context,
                                            ImFontAtlas* shared_fonts) {
  // Owned from the start, so the early return below runs the destructor, which uses the two flags
  // to shut down just the backends that did start.
  std::unique_ptr<ImguiHost> host(new ImguiHost(window, gl_context, shared_fonts));
  host->make_current();
  host->platform_started_ = ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
  host->renderer_started_ = host->platform_started_ && ImGui_ImplOpenGL3_Init("#version 150");
  if (!host->renderer_started_) {
    return nullptr;
  }
  return host;
}

// Shutdown acts on the current ImGui context, and the renderer also deletes GL objects, so both
// contexts must be selected first. The backends stop in the reverse order of their start.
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

// The result belongs to the ImGui context and stays valid until that context's next NewFrame, so
// it must be rendered or hashed before `frame` runs again.
ImDrawData* ImguiHost::frame(const std::function<void()>& content) {
  make_current();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // The queue writes the pointer and keys after the backend, which reads
  // SDL's global state and would otherwise get the last word.
  input_.begin_frame();
  ImGui::NewFrame();
  content();
  ImGui::Render();
  return ImGui::GetDrawData();
}

void ImguiHost::render(ImDrawData* draw_data, int width, int height) const {
  make_current();
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(draw_data);
}

// Needed after the font atlas changes, because the GPU texture is a copy of its pixels. Before the
// renderer has started there is no texture to replace.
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
  // Each word is mixed into the running state, so the order of the calls matters as well as the
  // values. The shift carries high bits down, which the multiplication alone would not do.
  void add(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ULL;
    hash_ ^= hash_ >> 29;
  }
  // Hashes the bit pattern, so 0.0 and -0.0 count as different.
  void add(float value) { add(std::uint64_t{std::bit_cast<std::uint32_t>(value)}); }
  void add(const void* pointer) {
    add(static_cast<std::uint64_t>(std::bit_cast<std::uintptr_t>(pointer)));
  }
  // The bytes in words of eight, the last one padded with zeros.
  void add_bytes(std::span<const std::byte> bytes) {
    // The size goes in first because the padding hides it: without it, a lone byte 1 and the bytes
    // 1, 0 would give the same word.
    add(std::uint64_t{bytes.size()});
    std::size_t at = 0;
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
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

void add_command(Hasher& hasher, const ImDrawCmd& command) {
  hasher.add(command.ClipRect.x);
  hasher.add(command.ClipRect.y);
  hasher.add(command.ClipRect.z);
  hasher.add(command.ClipRect.w);
  hasher.add(static_cast<const void*>(command.TextureId));
  // Two 32-bit offsets share one word, the vertex offset in the upper half: offsets 1 and 6 give
  // 0x100000006.
  hasher.add(std::uint64_t{command.VtxOffset} << 32 | command.IdxOffset);
  hasher.add(std::uint64_t{command.ElemCount});
  hasher.add(reinterpret_cast<const void*>(command.UserCallback));
  hasher.add(command.UserCallbackData);
}

}  // namespace

// Textures enter by id alone, so new pixels under an unchanged id leave the hash as it was.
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
