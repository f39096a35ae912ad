// makeatlas: renders the bundled font and writes the embedded atlas
// (assets/zelone.zel, assets/zelone.png) and the platform's built-in font
// (platform/media/builtin_font_data.{h,cpp}).
//
//   makeatlas <repo-root> [<out-root>]
//
// The font is read from <repo-root>/assets/consolab.ttf; the four files are
// written under <out-root> (default: <repo-root>). The output depends only
// on the font file and the FreeType/libpng/zlib versions, so running it
// again gives the same bytes.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kAtlasSize = 256;
constexpr int kGlyphs = 95;  // codes 32..126
constexpr int kIconSize = 48;

// FreeType character size in 26.6 pixels: 13.33 px across makes the 0.6 em
// advance exactly 8 px; 14.5 px high makes the light-hinted capitals 10 px.
constexpr FT_F26Dot6 kCharWidth = 853;
constexpr FT_F26Dot6 kCharHeight = 928;
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT;
constexpr int kCapHeight = 10;

// Glyph rows of the atlas: glyph numbers from `first`, at (x, y).
struct GlyphRow {
  int first, count, x, y;
};
constexpr std::array<GlyphRow, 8> kRows{{
    {0, 8, 192, 0},
    {8, 8, 192, 18},
    {16, 8, 192, 36},
    {24, 24, 0, 48},
    {48, 8, 192, 54},
    {56, 24, 0, 66},
    {80, 8, 192, 72},
    {88, 7, 0, 84},
}};

struct Cell {
  int x, y;
};

Cell GlyphCell(int k) {
  for (const GlyphRow& r : kRows)
    if (k >= r.first && k < r.first + r.count) return {r.x + 8 * (k - r.first), r.y};
  return {-1, -1};
}

// The band a character may occupy, as pixel rows counted upwards from the
// baseline: row 1 is just above the baseline, row 0 just below it, row -k
// k+1 rows below. `hi` and `lo` are inclusive.
enum class Fit { kClip, kStretch, kFold };
struct Band {
  int hi, lo;
  Fit fit;  // kStretch scales the outline to fill the band exactly; kFold
            // squeezes what lies below the band's bottom up into its lowest rows
};

Band BandFor(int code) {
  const char c = static_cast<char>(code);
  // Q's tail would drop below the baseline, where capitals may not go.
  if (c == 'Q') return {kCapHeight, 1, Fit::kFold};
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return {kCapHeight, 1, Fit::kClip};
  if (c >= 'a' && c <= 'z') {
    const bool asc = std::string_view("bdfhijklt").find(c) != std::string_view::npos;
    const bool desc = std::string_view("gjpqy").find(c) != std::string_view::npos;
    return {asc ? kCapHeight + 1 : kCapHeight - 2, desc ? -2 : 1, Fit::kClip};
  }
  if (c == '(' || c == ')') return {kCapHeight + 2, -3, Fit::kStretch};
  return {kCapHeight + 4, -3, Fit::kClip};
}

struct Font {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Font() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// Renders `code` into a w x h coverage cell whose baseline lies under row
// `baseRow`. Fails (returns false) only on a FreeType error.
bool RenderGlyph(FT_Face face, int code, int w, int h, int baseRow, unsigned char* out) {
  std::memset(out, 0, static_cast<size_t>(w) * h);
  if (code == ' ') return true;
  const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, kLoadFlags | FT_LOAD_NO_BITMAP)) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;

  const Band band = BandFor(code);
  if (band.fit == Fit::kFold) {
    // Heights from the band's bottom up to kFoldRows px above it, and the
    // overhang below, are squeezed together into those kFoldRows px.
    constexpr FT_Pos kFoldRows = 3;
    const FT_Pos lo = (band.lo - 1) * 64, y1 = lo + kFoldRows * 64;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if (box.yMin < lo) {
      FT_Outline& o = slot->outline;
      for (int i = 0; i < o.n_points; ++i) {
        FT_Pos& y = o.points[i].y;
        if (y < y1) y = lo + (y - box.yMin) * (y1 - lo) / (y1 - box.yMin);
      }
    }
  } else if (band.fit == Fit::kStretch) {
    // Map the hinted outline's vertical extent onto the band exactly.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const FT_Pos want_hi = band.hi * 64, want_lo = (band.lo - 1) * 64;
    if (box.yMax > box.yMin) {
      const double s = static_cast<double>(want_hi - want_lo) / static_cast<double>(box.yMax - box.yMin);
      FT_Matrix m{0x10000, 0, 0, static_cast<FT_Fixed>(std::lround(s * 65536.0))};
      FT_Outline_Transform(&slot->outline, &m);
      FT_Outline_Get_CBox(&slot->outline, &box);
      FT_Outline_Translate(&slot->outline, 0, want_lo - box.yMin);
    }
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return false;
  const FT_Bitmap& bm = slot->bitmap;

  // Ink columns of the bitmap, so blank margins do not count when placing.
  int c0 = static_cast<int>(bm.width), c1 = -1;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c)
      if (bm.buffer[r * bm.pitch + c]) {
        c0 = std::min(c0, static_cast<int>(c));
        c1 = std::max(c1, static_cast<int>(c));
      }
  if (c1 < 0) return true;
  const int inkW = c1 - c0 + 1;
  int x0 = slot->bitmap_left + c0;  // cell column of the first ink column
  if (inkW > w)
    x0 = (w - inkW) / 2;
  else if (x0 < 0)
    x0 = 0;
  else if (x0 + inkW > w)
    x0 = w - inkW;

  // Cell rows allowed for this character.
  const int rowTop = std::max(0, baseRow + 1 - band.hi);
  const int rowBottom = std::min(h - 1, baseRow - band.lo + 1);
  const int top = baseRow + 1 - slot->bitmap_top;  // cell row of bitmap row 0
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int y = top + static_cast<int>(r);
    if (y < rowTop || y > rowBottom) continue;
    for (int c = c0; c <= c1; ++c) {
      const int x = x0 + (c - c0);
      if (x < 0 || x >= w) continue;
      out[y * w + x] = bm.buffer[r * bm.pitch + c];
    }
  }
  return true;
}

// Icons: each pixel is 4x4 supersampled; `shade` gives the colour of a
// sample point (in 48-pixel units) or alpha 0 where nothing is drawn.
struct Rgba {
  int r, g, b, a;
};

template <class Shade>
void DrawIcon(std::vector<unsigned char>& png, int ox, Shade shade) {
  constexpr int kSub = 4;
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      int sr = 0, sg = 0, sb = 0, sa = 0;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const double px = x + (i + 0.5) / kSub, py = y + (j + 0.5) / kSub;
          const Rgba c = shade(px, py);
          if (c.a == 0) continue;
          sr += c.r;
          sg += c.g;
          sb += c.b;
          ++sa;
        }
      unsigned char* p = &png[(static_cast<size_t>(y) * kAtlasSize + ox + x) * 4];
      if (sa == 0) continue;  // stays 0, 0, 0, 0
      p[0] = static_cast<unsigned char>((sr + sa / 2) / sa);
      p[1] = static_cast<unsigned char>((sg + sa / 2) / sa);
      p[2] = static_cast<unsigned char>((sb + sa / 2) / sa);
      p[3] = static_cast<unsigned char>((sa * 255 + kSub * kSub / 2) / (kSub * kSub));
    }
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool InsidePolygon(double px, double py, const std::vector<std::array<double, 2>>& poly) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto& a = poly[i];
    const auto& b = poly[j];
    if ((a[1] > py) != (b[1] > py) && px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

bool InRoundRect(double px, double py, double x0, double y0, double x1, double y1, double r) {
  const double cx = std::clamp(px, x0 + r, x1 - r), cy = std::clamp(py, y0 + r, y1 - r);
  return std::hypot(px - cx, py - cy) <= r;
}

void DrawIcons(std::vector<unsigned char>& png) {
  // delete_48: a red cross with a darker rim.
  DrawIcon(png, 0, [](double x, double y) -> Rgba {
    const double d = std::min(SegmentDistance(x, y, 10, 10, 38, 38), SegmentDistance(x, y, 38, 10, 10, 38));
    if (d <= 4.5) return {230, 40, 40, 1};
    if (d <= 6.5) return {140, 10, 10, 1};
    return {0, 0, 0, 0};
  });

  // favourites_48: a yellow five-pointed star with an orange rim.
  std::vector<std::array<double, 2>> outer, inner;
  for (int i = 0; i < 10; ++i) {
    const double ang = -M_PI / 2 + i * M_PI / 5;
    const double ro = (i % 2 == 0) ? 22.0 : 9.0, ri = (i % 2 == 0) ? 18.0 : 7.3;
    outer.push_back({24 + ro * std::cos(ang), 25 + ro * std::sin(ang)});
    inner.push_back({24 + ri * std::cos(ang), 25 + ri * std::sin(ang)});
  }
  DrawIcon(png, 48, [&](double x, double y) -> Rgba {
    if (InsidePolygon(x, y, inner)) return {255, 215, 0, 1};
    if (InsidePolygon(x, y, outer)) return {220, 130, 0, 1};
    return {0, 0, 0, 0};
  });

  // history_dark_a_48: a dark blue clock face with light hands.
  DrawIcon(png, 96, [](double x, double y) -> Rgba {
    const double r = std::hypot(x - 24, y - 24);
    if (r > 21) return {0, 0, 0, 0};
    if (r > 18) return {20, 40, 110, 1};
    if (SegmentDistance(x, y, 24, 24, 24, 10) <= 1.8 || SegmentDistance(x, y, 24, 24, 33, 29) <= 1.8 || r <= 2.5)
      return {230, 235, 255, 1};
    for (int h = 0; h < 12; ++h) {
      const double a = h * M_PI / 6;
      const double tx = 24 + 15.5 * std::cos(a), ty = 24 + 15.5 * std::sin(a);
      if (std::hypot(x - tx, y - ty) <= 1.2) return {150, 170, 230, 1};
    }
    return {40, 70, 170, 1};
  });

  // save_48: a green floppy disk with a grey shutter and a white label.
  DrawIcon(png, 144, [](double x, double y) -> Rgba {
    if (!InRoundRect(x, y, 4, 4, 44, 44, 4)) return {0, 0, 0, 0};
    if (x > 5.5 && x < 42.5 && y > 5.5 && y < 42.5) {
      if (x >= 14 && x <= 34 && y >= 6 && y <= 18) return (x >= 27 && x <= 31 && y >= 8 && y <= 16) ? Rgba{60, 60, 70, 1} : Rgba{190, 195, 200, 1};
      if (x >= 10 && x <= 38 && y >= 25 && y <= 42) {
        const bool line = (std::fmod(y - 25, 5.0) > 3.5) && y < 40 && x > 13 && x < 35;
        return line ? Rgba{150, 160, 170, 1} : Rgba{250, 250, 250, 1};
      }
      return {40, 170, 70, 1};
    }
    return {15, 100, 40, 1};
  });
}

// PNG writing goes through this plain function so that a libpng error
// (a longjmp back to the setjmp below) leaves no C++ object half-done.
void PngAppend(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
void PngFlush(png_structp) {}

bool EncodePng(const unsigned char* rgba, png_bytep* rows, std::vector<unsigned char>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngAppend, PngFlush);
  png_set_IHDR(png, info, kAtlasSize, kAtlasSize, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fixed settings, so the bytes never depend on libpng's defaults.
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 8);
  png_set_compression_strategy(png, 0 /* Z_DEFAULT_STRATEGY */);
  png_set_compression_window_bits(png, 15);
  png_set_compression_buffer_size(png, 8192);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  for (int y = 0; y < kAtlasSize; ++y) rows[y] = const_cast<png_bytep>(rgba + static_cast<size_t>(y) * kAtlasSize * 4);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  f.close();
  if (!f) {
    std::fprintf(stderr, "makeatlas: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  return WriteFile(path, text.data(), text.size());
}

std::string MakeZel() {
  // The first line is only a comment; it names where the picture was drawn.
  constexpr std::string_view kHeader = "#D:/projects/zelbench/art/atlases/zelone/export/zelone_256.png";
  static_assert(kHeader.size() == 62);
  std::string s;
  auto line = [&](const std::string& l) { s += l + "\r\n"; };
  line(std::string(kHeader));
  line("#frames: 99");
  line("#name, x, y, w, h, charW, parent, frame");
  const char* icons[4] = {"delete_48", "favourites_48", "history_dark_a_48", "save_48"};
  for (int i = 0; i < 4; ++i)
    line(std::string(icons[i]) + ", " + std::to_string(i * kIconSize) + ", 0, 48, 48, 0, delete_48, " +
         std::to_string(i));
  for (int k = 0; k < kGlyphs; ++k) {
    const Cell c = GlyphCell(k);
    const std::string name = k == 0 ? "font" : "font_" + std::to_string(k + 1);
    line(name + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", 8, 18, 8, font, " + std::to_string(k));
  }
  return s;
}

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

std::string CharComment(int code) {
  if (code == '\\') return "backslash";
  if (code == ' ') return "space";
  return std::string("'") + static_cast<char>(code) + "'";
}

constexpr const char* kFontHeader =
    "#pragma once\n"
    "// The platform's built-in image font: codes 32 to 126, 8 by 16 pixels a\n"
    "// cell, one coverage byte (0 to 255) a pixel, [row][column]; baseline at\n"
    "// y = 12 (under row 11), capitals on rows 2 to 11.\n"
    "// Generated by tools/makeatlas from assets/consolab.ttf; do not edit.\n"
    "namespace plat {\n"
    "extern const unsigned char kBuiltinFont[95][16][8];\n"
    "}  // namespace plat\n";

std::string MakeFontSource(const std::vector<unsigned char>& cells) {
  std::string s =
      "// Generated by tools/makeatlas: Liberation Mono Bold (assets/consolab.ttf)\n"
      "// rendered with FreeType, light hinting, 13.33 by 14.5 px, anti-aliased;\n"
      "// baseline at y = 12 (under row 11), capitals on rows 2 to 11. Run the tool\n"
      "// again rather than editing this file.\n"
      "#include \"platform/media/builtin_font_data.h\"\n"
      "\n"
      "namespace plat {\n"
      "\n"
      "const unsigned char kBuiltinFont[95][16][8] = {\n";
  for (int k = 0; k < kGlyphs; ++k) {
    s += "    // " + std::to_string(32 + k) + " " + CharComment(32 + k) + "\n    {\n";
    for (int y = 0; y < 16; ++y) {
      s += "        {";
      for (int x = 0; x < 8; ++x) {
        s += Hex(cells[(static_cast<size_t>(k) * 16 + y) * 8 + x]);
        if (x < 7) s += ", ";
      }
      s += y < 15 ? "},\n" : "}},\n";
    }
  }
  s += "};\n\n}  // namespace plat\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: makeatlas <repo-root> [<out-root>]\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path out = argc == 3 ? std::filesystem::path(argv[2]) : root;
  const std::string fontPath = (root / "assets" / "consolab.ttf").string();

  Font font;
  if (FT_Init_FreeType(&font.lib) || FT_New_Face(font.lib, fontPath.c_str(), 0, &font.face)) {
    std::fprintf(stderr, "makeatlas: cannot open %s\n", fontPath.c_str());
    return 1;
  }
  if (FT_Set_Char_Size(font.face, kCharWidth, kCharHeight, 72, 72)) {
    std::fprintf(stderr, "makeatlas: cannot set the character size\n");
    return 1;
  }

  // The layout rests on the hinted capital "H" being exactly kCapHeight
  // rows on the baseline and the advance 8 px; stop if a FreeType changes that.
  if (FT_Load_Char(font.face, 'H', kLoadFlags | FT_LOAD_RENDER) || font.face->glyph->bitmap_top != kCapHeight ||
      font.face->glyph->bitmap.rows != static_cast<unsigned>(kCapHeight) ||
      font.face->glyph->advance.x != 8 * 64) {
    std::fprintf(stderr, "makeatlas: unexpected metrics for H (top %d, rows %u, advance %ld)\n",
                 font.face->glyph->bitmap_top, font.face->glyph->bitmap.rows,
                 static_cast<long>(font.face->glyph->advance.x));
    return 1;
  }

  // Atlas picture: glyph cells 8x18 with the baseline under row 13.
  std::vector<unsigned char> rgba(static_cast<size_t>(kAtlasSize) * kAtlasSize * 4, 0);
  DrawIcons(rgba);
  unsigned char cell[18 * 8];
  for (int k = 0; k < kGlyphs; ++k) {
    if (!RenderGlyph(font.face, 32 + k, 8, 18, 13, cell)) {
      std::fprintf(stderr, "makeatlas: cannot render code %d\n", 32 + k);
      return 1;
    }
    const Cell c = GlyphCell(k);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 8; ++x) {
        const unsigned char a = cell[y * 8 + x];
        if (!a) continue;
        unsigned char* p = &rgba[(static_cast<size_t>(c.y + y) * kAtlasSize + c.x + x) * 4];
        p[0] = p[1] = p[2] = 255;
        p[3] = a;
      }
  }
  std::vector<unsigned char> png;
  std::vector<png_bytep> rows(kAtlasSize);
  if (!EncodePng(rgba.data(), rows.data(), &png)) {
    std::fprintf(stderr, "makeatlas: PNG encoding failed\n");
    return 1;
  }

  // Built-in font: 8x16 cells with the baseline under row 11.
  std::vector<unsigned char> builtin(static_cast<size_t>(kGlyphs) * 16 * 8);
  for (int k = 0; k < kGlyphs; ++k)
    if (!RenderGlyph(font.face, 32 + k, 8, 16, 11, &builtin[static_cast<size_t>(k) * 16 * 8])) {
      std::fprintf(stderr, "makeatlas: cannot render code %d\n", 32 + k);
      return 1;
    }

  const std::string zel = MakeZel();
  if (!WriteText(out / "assets" / "zelone.zel", zel) || !WriteFile(out / "assets" / "zelone.png", png.data(), png.size()) ||
      !WriteText(out / "platform" / "media" / "builtin_font_data.h", kFontHeader) ||
      !WriteText(out / "platform" / "media" / "builtin_font_data.cpp", MakeFontSource(builtin)))
    return 1;
  return 0;
}
