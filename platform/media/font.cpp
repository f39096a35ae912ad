#include "platform/media/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/media/builtin_font_data.h"
#include "platform/media/freetype_lib.h"
#include "platform/runtime/core.h"
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include "platform/runtime/stream.h"

namespace plat {

namespace {

FT_Library gLibrary = nullptr;
bool gLibraryTried = false;

void DoneLibrary() {
  if (gLibrary) FT_Done_FreeType(gLibrary);
  gLibrary = nullptr;
}

// White pixels with the coverage as alpha, so the drawing colour tints the glyph.
Pixmap CoveragePixmap(int w, int h) {
  Pixmap pm;
  pm.width = w;
  pm.height = h;
  pm.rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  return pm;
}

// Closes the face on every path out of the loader.
struct FaceGuard {
  FT_Face face = nullptr;
  ~FaceGuard() {
    if (face) FT_Done_Face(face);
  }
};

struct BitmapGuard {
  FT_Library lib;
  FT_Bitmap bm;
  explicit BitmapGuard(FT_Library l) : lib(l) { FT_Bitmap_Init(&bm); }
  ~BitmapGuard() { FT_Bitmap_Done(lib, &bm); }
};

// The rendered glyph slot as an image, or absent when it has no pixels. A glyph far larger than its
// pixel size can only come from a broken font; it is dropped (drawn as nothing) rather than
// handed to a driver that may refuse a texture of that size.
Ref<TImage> GlyphImage(FT_Library lib, FT_GlyphSlot slot, int flags, int pixelSize) {
  const FT_Bitmap* src = &slot->bitmap;
  if (src->width == 0 || src->rows == 0 || !src->buffer) return nullptr;
  const unsigned maxSide = static_cast<unsigned>(std::max(4 * pixelSize, 64));
  if (src->width > maxSide || src->rows > maxSide) return nullptr;
  // Anything but 8-bit grey (a bitmap strike, say) is converted first.
  BitmapGuard converted(lib);
  int levels = 256;
  if (src->pixel_mode != FT_PIXEL_MODE_GRAY) {
    if (FT_Bitmap_Convert(lib, src, &converted.bm, 1) != 0) return nullptr;
    src = &converted.bm;
    levels = src->num_grays > 1 ? src->num_grays : 2;
  } else if (src->num_grays > 1) {
    levels = src->num_grays;
  }
  const int w = static_cast<int>(src->width);
  const int h = static_cast<int>(src->rows);
  const int pitch = src->pitch;
  // Whatever the flow, pitch steps one row down from the top row.
  const unsigned char* top = pitch >= 0 ? src->buffer : src->buffer - static_cast<ptrdiff_t>(pitch) * (h - 1);
  Pixmap pm = CoveragePixmap(w, h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = top + static_cast<ptrdiff_t>(pitch) * y;
    for (int x = 0; x < w; ++x) {
      const int v = row[x];
      pm.rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] =
          static_cast<uint8_t>(levels == 256 ? v : (v * 255 + (levels - 1) / 2) / (levels - 1));
    }
  }
  return CreateImageFromPixmap(std::move(pm), flags);
}

Ref<TImageFont> MakeBuiltinFont() {
  Ref<TImageFont> f = MakeInstance<TImageFont>();
  f->lineHeight = 16;
  f->ascender = 12;
  f->missingAdvance = 8;
  for (int i = 0; i < 95; ++i) {
    const int code = 32 + i;
    TImageFont::Glyph& g = f->glyphs[code];
    g.advance = 8;
    f->hasGlyph[code] = true;
    bool ink = false;
    Pixmap pm = CoveragePixmap(8, 16);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        const unsigned char v = kBuiltinFont[i][y][x];
        ink = ink || v != 0;
        pm.rgba[(static_cast<size_t>(y) * 8 + x) * 4 + 3] = v;
      }
    }
    // Unfiltered, so the cells stay crisp; a blank cell needs no quad.
    if (ink) g.image = CreateImageFromPixmap(std::move(pm), 0);
  }
  return f;
}

}  // namespace

FT_Library SharedFreeTypeLibrary() {
  if (!gLibraryTried) {
    gLibraryTried = true;
    if (FT_Init_FreeType(&gLibrary) != 0) {
      gLibrary = nullptr;
    } else {
      std::atexit(DoneLibrary);
    }
  }
  return gLibrary;
}

constexpr int kMaxFontPixels = 256;

Ref<TImageFont> LoadImageFontFromUrl(const Text& url, int pixelSize, int style) {
  FT_Library lib = SharedFreeTypeLibrary();
  if (!lib) return nullptr;
  Ref<TStream> s = StreamOpenRead(url);
  if (!s) return nullptr;
  // The face reads from these bytes, and is done with before they go.
  std::vector<unsigned char> bytes = StreamReadAll(s);
  StreamClose(s);
  if (bytes.empty()) return nullptr;

  FaceGuard fg;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &fg.face) != 0) {
    fg.face = nullptr;
    return nullptr;
  }
  FT_Face face = fg.face;
  // Every glyph becomes a picture of its own: far beyond any text size they would only eat memory
  // and outgrow the software driver's surfaces, so the size starts at most at kMaxFontPixels.
  int size = pixelSize > kMaxFontPixels ? kMaxFontPixels : pixelSize;
  while (size > 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) --size;
  if (size <= 0) return nullptr;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return nullptr;

  Ref<TImageFont> f = MakeInstance<TImageFont>();
  const FT_Size_Metrics& m = face->size->metrics;
  // A broken face can give a negative height; a line is never less than nothing.
  f->lineHeight = static_cast<int>(std::max(0L, std::lround(static_cast<double>(m.height) / 64.0)));
  // Whole pixels, so glyphs of a text drawn at a whole position land on whole pixels.
  f->ascender = static_cast<float>(std::lround(static_cast<double>(m.ascender) / 64.0));
  if (FT_Load_Glyph(face, 0, FT_LOAD_DEFAULT) == 0)
    f->missingAdvance = static_cast<float>(face->glyph->advance.x) / 64.0f;

  const int flags = (style & kFontSmoothed) ? (kImageFiltered | kImageMipmapped) : 0;
  int loaded = 0;
  for (int code = 32; code <= 255; ++code) {
    if (FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0) continue;
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_DEFAULT) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    TImageFont::Glyph& g = f->glyphs[code];
    g.advance = static_cast<float>(slot->advance.x) / 64.0f;
    // An outline far larger than the pixel size comes only from a broken font: it is not rendered
    // (that alone could take gigabytes) and draws as nothing, still advancing.
    bool huge = false;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      const double limit = 64.0 * std::max(4 * size, 64);
      huge = static_cast<double>(box.xMax) - box.xMin > limit || static_cast<double>(box.yMax) - box.yMin > limit;
    }
    if (!huge) {
      if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
      g.left = static_cast<float>(slot->bitmap_left);
      g.top = f->ascender - static_cast<float>(slot->bitmap_top);
      g.image = GlyphImage(lib, slot, flags, size);
    }
    f->hasGlyph[code] = true;
    ++loaded;
  }
  // A face that yields no glyph at all is as good as no font.
  if (loaded == 0) return nullptr;
  return f;
}

const Ref<TImageFont>& BuiltinImageFont() {
  // Never destroyed: its images may outlive any display and must not be freed during exit.
  static const Ref<TImageFont>* font = new Ref<TImageFont>(MakeBuiltinFont());
  return *font;
}

void DrawTextAt(const Text& text, float x, float y) {
  DrawState* s = CurrentDrawState();
  if (!s) return;
  // Only SetDrawFont writes the state's font, always with an image font.
  const TImageFont* f = s->font ? static_cast<const TImageFont*>(s->font.get()) : BuiltinImageFont().get();
  const float tx = x + s->originX;
  const float ty = y + s->originY;
  float pen = 0.0f;
  for (char16_t unit : text) {
    const TImageFont::Glyph* found = f->Find(unit);
    if (!found) {
      pen += f->missingAdvance;
      continue;
    }
    const TImageFont::Glyph& g = *found;
    if (g.image) {
      if (TImageFrame* frame = g.image->DriverFrame(0)) {
        // Offsets from (x, y) before the rotation and scale, so the whole line turns and stretches.
        const float x0 = pen + g.left - s->handleX;
        const float y0 = g.top - s->handleY;
        frame->Draw(x0, y0, x0 + static_cast<float>(g.image->width), y0 + static_cast<float>(g.image->height),
                    tx, ty);
      }
    }
    pen += g.advance;
  }
}

int MeasureTextHeight(const Text&) {
  const Ref<TImageFont> f = GetDrawFont();
  return f ? f->lineHeight : BuiltinImageFont()->lineHeight;
}


void SetDrawFont(const Ref<TImageFont>& font) { ActiveDrawState().font = font; }

Ref<TImageFont> GetDrawFont() {
  // Only SetDrawFont writes it, always with an image font.
  return Ref<TImageFont>(static_cast<TImageFont*>(ActiveDrawState().font.get()));
}

int InitFreeTypeFontModule() {
  static RunOnce once;
  // A library that cannot start is noticed by the loader, which then gives absent fonts.
  return once([] { SharedFreeTypeLibrary(); });
}

}  // namespace plat
