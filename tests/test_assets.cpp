// The embedded atlas (zelone.png, zelone.zel) and the built-in font, checked
// as bytes: the layout the atlas loader and the text drawing rely on.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "platform/media/builtin_font_data.h"

namespace {

constexpr int kSize = 256;
// Printable ASCII, codes 32 to 126: glyph k stands for code 32 + k.
constexpr int kGlyphs = 95;

struct Rect {
  int x, y, w, h;
  // The right and bottom edges are outside, so neighbouring cells share no pixel: the cell at x
  // 192, 8 wide, holds 192 to 199, and 200 belongs to the next.
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Glyph cells: rows of 8x18 cells right of the icons and below them.
struct GlyphRow {
  int first, count, x, y;
};
// Rows at x 192 hold 8 cells (64 pixels) beside the 192-pixel icon strip or beside the wide rows;
// rows at x 0 hold up to 24 (192 pixels). The counts add up to the 95 glyphs, and the ranges of k
// neither overlap nor leave a gap.
constexpr GlyphRow kRows[] = {
    {0, 8, 192, 0},  {8, 8, 192, 18},  {16, 8, 192, 36}, {24, 24, 0, 48},
    {48, 8, 192, 54}, {56, 24, 0, 66}, {80, 8, 192, 72}, {88, 7, 0, 84},
};

// Glyph 30 falls in the row starting at 24, so its cell is at x = 0 + 8 * (30 - 24) = 48, y = 48.
Rect GlyphRect(int k) {
  for (const GlyphRow& r : kRows)
    if (k >= r.first && k < r.first + r.count) return {r.x + 8 * (k - r.first), r.y, 8, 18};
  // A function returning a value cannot use ASSERT, so it records the failure and returns an empty
  // rectangle, over which the callers' pixel loops do nothing.
  ADD_FAILURE() << "no cell for glyph " << k;
  return {0, 0, 0, 0};
}

Rect IconRect(int i) { return {48 * i, 0, 48, 48}; }

struct InkRows {
  // Rows count from the top of the cell, not of the picture, so the same limits fit glyphs from
  // different rows.
  int top = -1, bottom = -1;  // first and last row with alpha > 0; -1 if none
  bool any() const { return top >= 0; }
};

class AtlasPicture : public ::testing::Test {
 protected:
  // Decodes the picture once per suite into static members. GlyphRows is a suite of its own and
  // decodes again; assign() then replaces the earlier pixels.
  static void SetUpTestSuite() {
    const assets::Blob png = assets::ZelonePng();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data, static_cast<size_t>(png.size))) << image.message;
    width_ = static_cast<int>(image.width);
    height_ = static_cast<int>(image.height);
    // Set after the header is read, because that step fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. From here each pixel takes four bytes: red, green,
    // blue, alpha.
    image.format = PNG_FORMAT_RGBA;
    pixels_.assign(PNG_IMAGE_SIZE(image), 0);
    // Row stride 0 means tightly packed rows, top row first, which is the layout Px indexes.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr)) << image.message;
  }

  // The stride is kSize, not the decoded width, so the pixel tests depend on the picture being 256
  // wide. Pixel (2, 1) starts at byte (1 * 256 + 2) * 4 = 1032.
  static const unsigned char* Px(int x, int y) { return &pixels_[(static_cast<size_t>(y) * kSize + x) * 4]; }

  static InkRows Ink(const Rect& r) {
    InkRows ink;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x)
        if (Px(r.x + x, r.y + y)[3] > 0) {
          // Rows are scanned downwards: top keeps the first hit while bottom is overwritten until
          // the last. Both are set together, so any() needs to look at top alone.
          if (ink.top < 0) ink.top = y;
          ink.bottom = y;
        }
    return ink;
  }

  static InkRows GlyphInk(char c) { return Ink(GlyphRect(c - 32)); }

  static inline int width_ = 0, height_ = 0;
  static inline std::vector<unsigned char> pixels_;
};

TEST_F(AtlasPicture, Is256By256Rgba) {
  EXPECT_EQ(width_, kSize);
  EXPECT_EQ(height_, kSize);
  ASSERT_EQ(pixels_.size(), static_cast<size_t>(kSize) * kSize * 4);
}

// The file itself: IHDR says 8-bit RGBA, not interlaced, and nothing but
// IHDR, IDAT and IEND follows (no gamma, text or time chunks).
TEST(AtlasPngFile, HoldsOnlyIhdrIdatIend) {
  const assets::Blob png = assets::ZelonePng();
  const unsigned char* p = png.data;
  const size_t n = static_cast<size_t>(png.size);
  static const unsigned char kSig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  ASSERT_GE(n, 8u);
  ASSERT_EQ(std::memcmp(p, kSig, 8), 0);
  // PNG stores integers big-endian. Each byte is widened to uint32_t first, since a byte of 128 or
  // more shifted by 24 would not fit in a signed int.
  auto be32 = [](const unsigned char* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
  };
  std::vector<std::string> types;
  size_t pos = 8;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes plus its
  // data. Fewer than 12 remaining bytes end the walk and show up as pos != n below.
  while (pos + 12 <= n) {
    const uint32_t len = be32(p + pos);
    const std::string type(reinterpret_cast<const char*>(p + pos + 4), 4);
    ASSERT_LE(pos + 12 + len, n) << "chunk " << type << " runs past the end";
    if (type == "IHDR") {
      ASSERT_EQ(len, 13u);
      const unsigned char* d = p + pos + 8;
      EXPECT_EQ(be32(d), 256u);
      EXPECT_EQ(be32(d + 4), 256u);
      EXPECT_EQ(d[8], 8) << "bit depth";
      EXPECT_EQ(d[9], 6) << "colour type";
      EXPECT_EQ(d[10], 0) << "compression";
      EXPECT_EQ(d[11], 0) << "filter";
      EXPECT_EQ(d[12], 0) << "interlace";
    }
    types.push_back(type);
    pos += 12 + len;
  }
  EXPECT_EQ(pos, n) << "bytes after the last chunk";
  // Guards front() and back() against an empty list, and with the checks below requires at least
  // one IDAT between the two ends.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  for (size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT") << "chunk " << i;
}

TEST_F(AtlasPicture, EverythingOutsideTheFramesIsClear) {
  std::vector<Rect> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(IconRect(i));
  for (int k = 0; k < kGlyphs; ++k) frames.push_back(GlyphRect(k));
  int stray = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      bool inside = false;
      for (const Rect& r : frames) inside = inside || r.Contains(x, y);
      const unsigned char* p = Px(x, y);
      // The order of the conditions matters: stray counts only offending pixels, and just the
      // first five are reported one by one, so a badly wrong picture does not flood the log.
      if (!inside && (p[0] | p[1] | p[2] | p[3]) != 0 && stray++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " outside every frame is not clear";
    }
  EXPECT_EQ(stray, 0);
}

TEST_F(AtlasPicture, GlyphsAreWhiteCoverage) {
  for (int k = 0; k < kGlyphs; ++k) {
    const Rect r = GlyphRect(k);
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const unsigned char* p = Px(x, y);
        // A fully transparent pixel shows no colour, so only pixels with some coverage must be
        // white.
        if (p[3] == 0) continue;
        ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "glyph " << k << " pixel " << x << "," << y;
      }
  }
}

TEST_F(AtlasPicture, SpaceIsEmptyAndEveryOtherGlyphHasInk) {
  EXPECT_FALSE(GlyphInk(' ').any());
  for (int code = 33; code <= 126; ++code) EXPECT_TRUE(GlyphInk(static_cast<char>(code)).any()) << "code " << code;
}

// A wrong character mapping or a stuck render shows as two equal cells.
TEST_F(AtlasPicture, NoTwoGlyphsAreAlike) {
  std::set<std::vector<unsigned char>> seen;
  // Starts at 1 to leave out the space, which has its own test. Alpha alone is compared, as it
  // carries the whole shape when the ink is white.
  for (int k = 1; k < kGlyphs; ++k) {
    const Rect r = GlyphRect(k);
    std::vector<unsigned char> alpha;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) alpha.push_back(Px(x, y)[3]);
    EXPECT_TRUE(seen.insert(alpha).second) << "glyph for code " << 32 + k << " repeats another";
  }
}

// Vertical layout in the 18-row cell, baseline under row 13.
struct RowCase {
  const char* name;
  std::string_view chars;
  // Both ends of each range are allowed, so equal values demand an exact row: 4, 4, 13, 13 means
  // ink from row 4 to row 13 and nothing else.
  int topMin, topMax;        // first ink row
  int bottomMin, bottomMax;  // last ink row
};

// GoogleTest finds this by argument-dependent lookup and prints the name and characters instead of
// the struct's raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name << " \"" << c.chars << "\""; }

// Takes the decoded picture from AtlasPicture and adds only the parameter, since AtlasPicture
// already derives from ::testing::Test.
class GlyphRows : public AtlasPicture, public ::testing::WithParamInterface<RowCase> {};

TEST_P(GlyphRows, InkStaysInItsRows) {
  const RowCase& c = GetParam();
  for (char ch : c.chars) {
    const InkRows ink = GlyphInk(ch);
    ASSERT_TRUE(ink.any()) << "'" << ch << "' has no ink";
    EXPECT_GE(ink.top, c.topMin) << "'" << ch << "'";
    EXPECT_LE(ink.top, c.topMax) << "'" << ch << "'";
    EXPECT_GE(ink.bottom, c.bottomMin) << "'" << ch << "'";
    EXPECT_LE(ink.bottom, c.bottomMax) << "'" << ch << "'";
  }
}

// The name becomes part of the test's name, so it must be unique in this list and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Atlas, GlyphRows,
    ::testing::Values(RowCase{"Capitals", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4, 13, 4, 13},
                      RowCase{"Digits", "0123456789", 4, 13, 4, 13},
                      // The flat capitals show the cap height itself: rows 4 to 13 exactly.
                      RowCase{"FlatCapitals", "EFHILNTZ", 4, 4, 13, 13},
                      RowCase{"XHeight", "acemnorsuvwxz", 6, 13, 6, 13},
                      RowCase{"Ascenders", "bdhkl", 3, 4, 6, 13},
                      RowCase{"Descenders", "gpqy", 6, 13, 15, 16},
                      RowCase{"Parentheses", "()", 2, 2, 17, 17},
                      RowCase{"Anything", "!\"#$%&'*+,-./:;<=>?@[\\]^_`{|}~", 0, 17, 0, 17}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The limits are loose so that the artwork may change: over 288 of the 2304 pixels fully opaque,
// at least one visible pixel that is not grey, and two opposite corners clear.
TEST_F(AtlasPicture, IconsHaveOpaqueInsideAndClearCorners) {
  for (int i = 0; i < 4; ++i) {
    const Rect r = IconRect(i);
    int opaque = 0, coloured = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const unsigned char* p = Px(x, y);
        if (p[3] == 255) ++opaque;
        if (p[3] > 0 && !(p[0] == p[1] && p[1] == p[2])) ++coloured;
      }
    EXPECT_GT(opaque, 48 * 48 / 8) << "icon " << i;
    EXPECT_GT(coloured, 0) << "icon " << i;
    EXPECT_EQ(Px(r.x, r.y)[3], 0) << "icon " << i << " top-left corner";
    EXPECT_EQ(Px(r.x + 47, r.y + 47)[3], 0) << "icon " << i << " bottom-right corner";
  }
}

// The description, as bytes.
class AtlasDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    const assets::Blob zel = assets::ZeloneZel();
    // Copied by length, so nothing depends on a terminating zero in the data.
    bytes_.assign(reinterpret_cast<const char*>(zel.data), static_cast<size_t>(zel.size));
    size_t start = 0;
    // Cuts at each CR LF and drops the pair; what follows the last one goes to rest_. "a\r\nb"
    // gives the line "a" and the rest "b". A lone CR or LF stays inside its line, where the
    // printable check rejects it.
    for (size_t pos; (pos = bytes_.find("\r\n", start)) != std::string::npos; start = pos + 2)
      lines_.push_back(bytes_.substr(start, pos - start));
    rest_ = bytes_.substr(start);
  }
  std::string bytes_, rest_;
  std::vector<std::string> lines_;
};

TEST_F(AtlasDescription, Is102CrLfLinesOfPrintableAscii) {
  EXPECT_EQ(bytes_.size(), 3842u);
  EXPECT_EQ(lines_.size(), 102u);
  EXPECT_EQ(rest_, "") << "the last line must end with CR LF too";
  for (size_t i = 0; i < lines_.size(); ++i) {
    for (unsigned char ch : lines_[i]) ASSERT_TRUE(ch >= 32 && ch < 127) << "line " << i + 1 << " byte " << int(ch);
    EXPECT_EQ(lines_[i].find("  "), std::string::npos) << "line " << i + 1;
  }
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_[0].size(), 62u);
  EXPECT_EQ(lines_[0][0], '#');
}

TEST_F(AtlasDescription, HeaderIconAndGlyphLines) {
  ASSERT_EQ(lines_.size(), 102u);
  EXPECT_EQ(lines_[1], "#frames: 99");
  EXPECT_EQ(lines_[2], "#name, x, y, w, h, charW, parent, frame");
  EXPECT_EQ(lines_[3], "delete_48, 0, 0, 48, 48, 0, delete_48, 0");
  EXPECT_EQ(lines_[4], "favourites_48, 48, 0, 48, 48, 0, delete_48, 1");
  EXPECT_EQ(lines_[5], "history_dark_a_48, 96, 0, 48, 48, 0, delete_48, 2");
  EXPECT_EQ(lines_[6], "save_48, 144, 0, 48, 48, 0, delete_48, 3");
  EXPECT_EQ(lines_[7], "font, 192, 0, 8, 18, 8, font, 0");
  EXPECT_EQ(lines_[101], "font_95, 48, 84, 8, 18, 8, font, 94");
  for (int k = 0; k < kGlyphs; ++k) {
    const Rect r = GlyphRect(k);
    // The first glyph has no number and the next is font_2, so the suffix runs one ahead of the
    // frame: k = 94 gives font_95 with frame 94.
    const std::string name = k == 0 ? "font" : "font_" + std::to_string(k + 1);
    EXPECT_EQ(lines_[7 + k], name + ", " + std::to_string(r.x) + ", " + std::to_string(r.y) + ", 8, 18, 8, font, " +
                                 std::to_string(k));
  }
}

// The built-in 8x16 font: baseline at y = 12.
InkRows BuiltinInk(char c) {
  InkRows ink;
  // The table starts at the space, so c must be a code from 32 up. Any non-zero cell value counts
  // as ink.
  const auto& g = plat::kBuiltinFont[c - 32];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      if (g[y][x]) {
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
      }
  return ink;
}

TEST(BuiltinFont, CapitalsAndDigitsSitOnTheBaselineAndSpaceIsEmpty) {
  EXPECT_FALSE(BuiltinInk(' ').any());
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    const InkRows ink = BuiltinInk(c);
    ASSERT_TRUE(ink.any()) << "'" << c << "'";
    EXPECT_GE(ink.top, 2) << "'" << c << "'";
    EXPECT_LE(ink.bottom, 11) << "'" << c << "'";
  }
  // H is flat at both ends and so pins the exact capital height, rows 2 to 11, where the loop
  // above only sets outer limits.
  EXPECT_EQ(BuiltinInk('H').top, 2);
  EXPECT_EQ(BuiltinInk('H').bottom, 11);
  // Descenders must pass the baseline, with ink at row 13 or lower.
  for (char c : std::string_view("gjpqy")) EXPECT_GE(BuiltinInk(c).bottom, 13) << "'" << c << "'";
}

TEST(BuiltinFont, NoTwoGlyphsAreAlike) {
  std::set<std::vector<unsigned char>> seen;
  for (int k = 1; k < kGlyphs; ++k) {
    const auto& g = plat::kBuiltinFont[k];
    // The 16 rows of 8 lie one after another in memory, so the glyph is copied as one run of 128
    // values.
    std::vector<unsigned char> cell(&g[0][0], &g[0][0] + 16 * 8);
    EXPECT_TRUE(seen.insert(cell).second) << "code " << 32 + k;
  }
}

}  // namespace
