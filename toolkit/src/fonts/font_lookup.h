// Finding font files with fontconfig and opening them with FreeType, shared by the ImGui font
// atlas and the glyph cache: owning handles, patterns, matches and face opening.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <optional>
#include <type_traits>

#include "toolkit/fonts.h"

namespace toolkit::font_lookup {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

using Pattern = std::unique_ptr<FcPattern, Deleter<FcPatternDestroy>>;
using CharSet = std::unique_ptr<FcCharSet, Deleter<FcCharSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Deleter<FcFontSetDestroy>>;
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, Deleter<FT_Done_FreeType>>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, Deleter<FT_Done_Face>>;

// A FreeType library; null when FreeType could not start.
Library open_library();
// The face `file.index` of `file.path`; null when the library is null or the file cannot be
// opened as a font.
Face open_face(const Library& library, const fonts::FontFile& file);

// The file and face index fontconfig gives `font`; nullopt when it names no file.
std::optional<fonts::FontFile> file_of(const FcPattern& font);
// Whether fontconfig lists `c` among the characters of `font`.
bool has_char(const FcPattern& font, char32_t c);

// Applies `config`'s configured substitutions and then the default ones to `pattern`, as a
// pattern must have before it is matched. A null `config` is fontconfig's current one.
void substitute(FcConfig* config, FcPattern& pattern);
// The file of the font that matches the substituted `pattern` best; nullopt when none does.
std::optional<fonts::FontFile> best_match(FcConfig* config, FcPattern& pattern);
// Every font in order of how well it matches the substituted `pattern`. Trimmed, only the
// fonts that add characters to those before them are kept. Null when fontconfig fails.
FontSet sorted_fonts(FcConfig* config, FcPattern& pattern, bool trim);

}  // namespace toolkit::font_lookup
