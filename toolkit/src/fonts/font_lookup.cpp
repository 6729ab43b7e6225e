/*
 * Wraps fontconfig and FreeType calls so that their results come back as owning handles or as a
 * FontFile. A pattern goes through substitute first and then to best_match or sorted_fonts;
 * file_of turns a font found that way into a path and index for open_face.
 */
#include "font_lookup.h"

namespace toolkit::font_lookup {

Library open_library() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    return nullptr;
  }
  return Library(library);
}

Face open_face(const Library& library, const fonts::FontFile& file) {
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library.get(), file.path.c_str(), file.index, &face) != 0) {
    return nullptr;
  }
  return Face(face);
}

std::optional<fonts::FontFile> file_of(const FcPattern& font) {
  FcChar8* path = nullptr;
  if (FcPatternGetString(&font, FC_FILE, 0, &path) != FcResultMatch || path == nullptr) {
    return std::nullopt;
  }
  int index = 0;
  // The result is not checked: a font without an index leaves the 0 set above, the first face of
  // its file.
  FcPatternGetInteger(&font, FC_INDEX, 0, &index);
  return fonts::FontFile{reinterpret_cast<const char*>(path), index};
}

bool has_char(const FcPattern& font, char32_t c) {
  FcCharSet* chars = nullptr;
  return FcPatternGetCharSet(&font, FC_CHARSET, 0, &chars) == FcResultMatch &&
         FcCharSetHasChar(chars, c) == FcTrue;
}

void substitute(FcConfig* config, FcPattern& pattern) {
  FcConfigSubstitute(config, &pattern, FcMatchPattern);
  FcDefaultSubstitute(&pattern);
}

std::optional<fonts::FontFile> best_match(FcConfig* config, FcPattern& pattern) {
  FcResult result = FcResultNoMatch;
  // Success is judged by the returned pattern, not by result, which fontconfig requires as an
  // argument. The path belongs to this pattern, so file_of has to run while it is held.
  const Pattern found(FcFontMatch(config, &pattern, &result));
  return found ? file_of(*found) : std::nullopt;
}

FontSet sorted_fonts(FcConfig* config, FcPattern& pattern, bool trim) {
  FcResult result = FcResultNoMatch;
  return FontSet(FcFontSort(config, &pattern, trim ? FcTrue : FcFalse, nullptr, &result));
}

}  // namespace toolkit::font_lookup
