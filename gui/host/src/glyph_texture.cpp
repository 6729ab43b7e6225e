#include "woxel/glyph_texture.h"

#include <SDL_opengl.h>

#include <cstdint>

namespace woxel {

namespace {

// Restores the 2D texture binding and the unpack state the upload changes,
// so ImGui's renderer finds the state it left.
class SavedUploadState {
 public:
  SavedUploadState() {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length_);
  }
  ~SavedUploadState() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length_);
  }
  SavedUploadState(const SavedUploadState&) = delete;
  SavedUploadState& operator=(const SavedUploadState&) = delete;

 private:
  GLint texture_ = 0;
  GLint alignment_ = 4;
  GLint row_length_ = 0;
};

}  // namespace

GlyphTexture::~GlyphTexture() {
  if (name_ != 0) {
    glDeleteTextures(1, &name_);
  }
}

void GlyphTexture::upload(toolkit::GlyphCache& cache) {
  if (name_ != 0 && !cache.pending_change() && width_ == cache.atlas_width() &&
      height_ == cache.atlas_height()) {
    return;
  }
  const SavedUploadState saved;
  if (name_ == 0) {
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const std::uint32_t* pixels = cache.pixels().data();
  const int width = cache.atlas_width();
  const int height = cache.atlas_height();
  const auto change = cache.pending_change();
  if (width != width_ || height != height_ || (change && change->resized)) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    width_ = width;
    height_ = height;
  } else if (change && change->row_count > 0) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, change->first_row, width, change->row_count, GL_RGBA,
                    GL_UNSIGNED_BYTE,
                    pixels + static_cast<std::ptrdiff_t>(change->first_row) * width);
  }
  cache.clear_change();
  // This frame's vertices keep the uv of the size just sent; the next frame
  // draws with the new ones and its upload sizes the texture anew.
  cache.make_room();
  // ImGui's OpenGL 3 renderer reads a texture id as the GL name.
  cache.set_texture(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name_)));
}

}  // namespace woxel
