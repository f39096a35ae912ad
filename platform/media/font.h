#pragma once
// Image fonts: every glyph an image with a texture of its own.
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/runtime/text.h"

namespace plat {

class TImageFont : public Object {
 public:
  // Filled by the loaders; see font.cpp.
  struct Glyph {
    Ref<TImage> image;  // absent for a glyph with no ink
    float advance = 0;  // pixels to the next pen position
    float left = 0;     // from the pen to the image's left edge
    float top = 0;      // from the line's top to the image's top edge
  };
  int lineHeight = 0;
  float ascender = 0;
  float missingAdvance = 0;
  Glyph glyphs[256];
  bool hasGlyph[256] = {};

  // The glyph of a code unit, or null for one the font lacks (which draws nothing and
  // advances by missingAdvance).
  const Glyph* Find(char16_t unit) const {
    const unsigned code = unit;
    return code <= 255 && hasGlyph[code] ? &glyphs[code] : nullptr;
  }
};

// Style bits: 4 smoothed glyphs (their images filtered and mipmapped).
enum : int { kFontSmoothed = 4 };

// The absent object when the font cannot be loaded.
Ref<TImageFont> LoadImageFontFromUrl(const Text& url, int pixelSize, int style);
// The current image font of the drawing state; absent selects the built-in font.
void SetDrawFont(const Ref<TImageFont>& font);
Ref<TImageFont> GetDrawFont();
// The FreeType font loader's start-up.
int InitFreeTypeFontModule();
// The platform's built-in 8 by 16 font.
const Ref<TImageFont>& BuiltinImageFont();
// y is the top of the line.
void DrawTextAt(const Text& text, float x, float y);
// The current font's line height in whole pixels; the text is not looked at.
int MeasureTextHeight(const Text& text);

}  // namespace plat
