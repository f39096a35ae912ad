// PNG decoding: every colour type and bit depth to 8-bit RGBA, the image mask, and broken files.
// Fixtures are written here with libpng's writer.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/media/picture.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/stream.h"

using namespace plat;

namespace {

using Bytes = std::vector<unsigned char>;

// What to write: packed sample rows exactly as they go into the file.
struct PngFixture {
  int width = 0, height = 0;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  bool interlaced = false;
  Bytes rows;  // height rows of RowBytes() each
  std::vector<png_color> palette;
  Bytes paletteAlpha;          // tRNS for palettes
  bool transColor = false;     // tRNS for grey and RGB
  png_color_16 trans = {};

  int Channels() const {
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_PALETTE: return 1;
      case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
      case PNG_COLOR_TYPE_RGB: return 3;
      default: return 4;
    }
  }
  size_t RowBytes() const { return (static_cast<size_t>(width) * Channels() * bitDepth + 7) / 8; }
};

struct Sink {
  Bytes bytes;
  bool failed = false;
};

// No exception may leave through libpng's C frames: a failed append is only recorded.
void Append(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    out->bytes.insert(out->bytes.end(), data, data + len);
  } catch (...) {
    out->failed = true;
  }
}
void Flush(png_structp) {}

// Only trivially destructible locals live in the frame that setjmp marks.
bool WriteFrame(const PngFixture* fx, png_bytep* rowPtrs, Sink* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(fx->width), static_cast<png_uint_32>(fx->height),
               fx->bitDepth, fx->colorType, fx->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!fx->palette.empty())
    png_set_PLTE(png, info, const_cast<png_colorp>(fx->palette.data()), static_cast<int>(fx->palette.size()));
  if (!fx->paletteAlpha.empty())
    png_set_tRNS(png, info, const_cast<png_bytep>(fx->paletteAlpha.data()),
                 static_cast<int>(fx->paletteAlpha.size()), nullptr);
  if (fx->transColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16p>(&fx->trans));
  png_write_info(png, info);
  png_set_interlace_handling(png);
  png_write_image(png, rowPtrs);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !out->failed;
}

Bytes WritePng(const PngFixture& fx) {
  std::vector<png_bytep> rowPtrs;
  for (int y = 0; y < fx.height; ++y)
    rowPtrs.push_back(const_cast<png_bytep>(fx.rows.data()) + static_cast<size_t>(y) * fx.RowBytes());
  Sink out;
  if (!WriteFrame(&fx, rowPtrs.data(), &out)) return {};
  return std::move(out.bytes);
}

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << '(' << int{p.r} << ',' << int{p.g} << ',' << int{p.b} << ',' << int{p.a} << ')';
}

std::vector<Rgba> Pixels(const Pixmap& pm) {
  std::vector<Rgba> px;
  for (size_t i = 0; i + 3 < pm.rgba.size(); i += 4) px.push_back({pm.rgba[i], pm.rgba[i + 1], pm.rgba[i + 2], pm.rgba[i + 3]});
  return px;
}

// An RGBA picture with a distinct colour at every pixel.
PngFixture Gradient(int w, int h, bool interlaced) {
  PngFixture s;
  s.width = w;
  s.height = h;
  s.interlaced = interlaced;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.rows.insert(s.rows.end(), {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20),
                                   static_cast<uint8_t>(x + y), static_cast<uint8_t>(255 - x * y)});
  return s;
}

std::vector<Rgba> GradientPixels(int w, int h) {
  std::vector<Rgba> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.push_back({static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), static_cast<uint8_t>(x + y),
                    static_cast<uint8_t>(255 - x * y)});
  return px;
}

struct DecodeCase {
  const char* name;
  PngFixture fixture;
  std::vector<Rgba> want;
  bool hasAlpha;
};

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  {
    PngFixture s;
    s.width = 2, s.height = 1;
    s.rows = {10, 20, 30, 40, 250, 0, 5, 255};
    cases.push_back({"RGBA 8", s, {{10, 20, 30, 40}, {250, 0, 5, 255}}, true});
  }
  {
    PngFixture s;
    s.width = 3, s.height = 1, s.colorType = PNG_COLOR_TYPE_RGB;
    s.rows = {0, 0, 0, 255, 0, 0, 1, 2, 3};
    cases.push_back({"RGB 8", s, {{0, 0, 0, 255}, {255, 0, 0, 255}, {1, 2, 3, 255}}, false});
  }
  {
    PngFixture s;
    s.width = 3, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = {0, 128, 255};
    cases.push_back({"grey 8", s, {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}, false});
  }
  {
    // Four bits a sample, packed: 0, 5 and 15 scale to 0, 85 and 255.
    PngFixture s;
    s.width = 3, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY, s.bitDepth = 4;
    s.rows = {0x05, 0xF0};
    cases.push_back({"grey 4", s, {{0, 0, 0, 255}, {85, 85, 85, 255}, {255, 255, 255, 255}}, false});
  }
  {
    PngFixture s;
    s.width = 2, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.rows = {200, 0, 50, 128};
    cases.push_back({"grey+alpha 8", s, {{200, 200, 200, 0}, {50, 50, 50, 128}}, true});
  }
  {
    // Grey with a transparent grey level.
    PngFixture s;
    s.width = 2, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = {7, 8};
    s.transColor = true;
    s.trans.gray = 7;
    cases.push_back({"grey+tRNS", s, {{7, 7, 7, 0}, {8, 8, 8, 255}}, true});
  }
  {
    // Two bits a pixel; entry 0 clear, entry 1 half, entry 2 opaque (past the tRNS list).
    PngFixture s;
    s.width = 4, s.height = 1, s.colorType = PNG_COLOR_TYPE_PALETTE, s.bitDepth = 2;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.paletteAlpha = {0, 128};
    s.rows = {0b00011000};  // 0, 1, 2, 0
    cases.push_back({"palette 2 + tRNS", s, {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}, {255, 0, 0, 0}}, true});
  }
  {
    PngFixture s;
    s.width = 2, s.height = 1, s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{1, 2, 3}, {4, 5, 6}};
    s.rows = {1, 0};
    cases.push_back({"palette 8 opaque", s, {{4, 5, 6, 255}, {1, 2, 3, 255}}, false});
  }
  {
    // Sixteen bits a sample, big-endian; 0xXYXY scales to exactly 0xXY.
    PngFixture s;
    s.width = 2, s.height = 1, s.bitDepth = 16;
    s.rows = {0xFF, 0xFF, 0x80, 0x80, 0x40, 0x40, 0x00, 0x00,  //
              0x00, 0x00, 0x12, 0x12, 0xC0, 0xC0, 0xFF, 0xFF};
    cases.push_back({"RGBA 16", s, {{255, 128, 64, 0}, {0, 0x12, 0xC0, 255}}, true});
  }
  {
    PngFixture s;
    s.width = 2, s.height = 1, s.bitDepth = 16, s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = {0x80, 0x80, 0x33, 0x33};
    cases.push_back({"grey 16", s, {{128, 128, 128, 255}, {0x33, 0x33, 0x33, 255}}, false});
  }
  cases.push_back({"RGBA 8 Adam7", Gradient(11, 9, true), GradientPixels(11, 9), true});
  {
    // Interlaced and packed: grey at one bit a pixel, a checkerboard.
    PngFixture s;
    s.width = 9, s.height = 9, s.colorType = PNG_COLOR_TYPE_GRAY, s.bitDepth = 1, s.interlaced = true;
    std::vector<Rgba> want;
    for (int y = 0; y < 9; ++y) {
      uint8_t row[2] = {0, 0};
      for (int x = 0; x < 9; ++x) {
        const bool on = (x + y) % 2 == 0;
        if (on) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        const uint8_t v = on ? 255 : 0;
        want.push_back({v, v, v, 255});
      }
      s.rows.insert(s.rows.end(), row, row + 2);
    }
    cases.push_back({"grey 1 Adam7", s, want, false});
  }
  return cases;
}

TEST(DecodePng, ExpandsEveryColourTypeAndDepthToRgba8) {
  for (const DecodeCase& c : DecodeCases()) {
    const Bytes file = WritePng(c.fixture);
    ASSERT_FALSE(file.empty()) << c.name;
    Pixmap pm;
    bool hasAlpha = !c.hasAlpha;
    ASSERT_TRUE(DecodePng(file.data(), file.size(), pm, hasAlpha)) << c.name;
    EXPECT_EQ(pm.width, c.fixture.width) << c.name;
    EXPECT_EQ(pm.height, c.fixture.height) << c.name;
    EXPECT_EQ(Pixels(pm), c.want) << c.name;
    EXPECT_EQ(hasAlpha, c.hasAlpha) << c.name;
  }
}

TEST(DecodePng, AcceptsTheLargestSide) {
  PngFixture s;
  s.width = 16384, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY;
  s.rows.assign(16384, 9);
  const Bytes file = WritePng(s);
  Pixmap pm;
  bool hasAlpha = true;
  ASSERT_TRUE(DecodePng(file.data(), file.size(), pm, hasAlpha));
  EXPECT_EQ(pm.width, 16384);
  EXPECT_EQ(pm.rgba.size(), 16384u * 4);
  EXPECT_EQ(pm.rgba[4 * 16383], 9);
}

// ---------------------------------------------------------------- broken files

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void PutBe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// The IHDR chunk starts right after the signature: length, "IHDR", width, height, ...
constexpr size_t kIhdrData = 8 + 8;

// A copy with other IHDR dimensions and a CRC that matches them, so only the size is wrong.
Bytes WithSize(Bytes file, uint32_t w, uint32_t h) {
  PutBe32(&file[kIhdrData], w);
  PutBe32(&file[kIhdrData + 4], h);
  const uLong crc = crc32(0, &file[8 + 4], 4 + 13);
  PutBe32(&file[kIhdrData + 13], static_cast<uint32_t>(crc));
  return file;
}

size_t FindChunk(const Bytes& file, const char* type) {
  for (size_t pos = 8; pos + 12 <= file.size(); pos += 12 + Be32(&file[pos]))
    if (std::memcmp(&file[pos + 4], type, 4) == 0) return pos;
  return 0;
}

struct BrokenCase {
  std::string name;
  Bytes bytes;
};

std::vector<BrokenCase> BrokenCases() {
  const Bytes good = WritePng(Gradient(16, 16, false));
  std::vector<BrokenCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not a PNG", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}});
  cases.push_back({"signature only", Bytes(good.begin(), good.begin() + 8)});
  for (size_t keep : {good.size() / 2, good.size() - 13, size_t{20}, size_t{33}})
    cases.push_back({"truncated to " + std::to_string(keep), Bytes(good.begin(), good.begin() + static_cast<long>(keep))});
  {
    Bytes b = good;
    b[kIhdrData + 13] ^= 0x55;
    cases.push_back({"bad IHDR CRC", b});
  }
  {
    Bytes b = good;
    const size_t idat = FindChunk(b, "IDAT");
    EXPECT_NE(idat, 0u);
    b[idat + 8 + 3] ^= 0x01;  // a data byte; the CRC no longer matches
    cases.push_back({"bad IDAT CRC", b});
  }
  {
    Bytes b = good;
    b[0] = 'X';
    cases.push_back({"bad signature", b});
  }
  cases.push_back({"width 0", WithSize(good, 0, 16)});
  cases.push_back({"height 0", WithSize(good, 16, 0)});
  cases.push_back({"width 16385", WithSize(good, 16385, 1)});
  cases.push_back({"height 16385", WithSize(good, 1, 16385)});
  cases.push_back({"16384 by 16384 (1 GiB of pixels)", WithSize(good, 16384, 16384)});
  cases.push_back({"100000 by 100000", WithSize(good, 100000, 100000)});
  cases.push_back({"2^31 - 1 wide", WithSize(good, 0x7FFFFFFF, 1)});
  cases.push_back({"2^32 - 1 wide", WithSize(good, 0xFFFFFFFF, 1)});
  // Legal dimensions that the data does not fill.
  cases.push_back({"more rows than data", WithSize(good, 16, 64)});
  return cases;
}

TEST(DecodePng, RefusesBrokenFilesAndLeaksNothing) {
  for (const BrokenCase& c : BrokenCases()) {
    const int32_t before = AllocatorBytesInUse();
    {
      Pixmap pm;
      bool hasAlpha = true;
      EXPECT_FALSE(DecodePng(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), pm, hasAlpha)) << c.name;
      EXPECT_EQ(pm.width, 0) << c.name;
      EXPECT_TRUE(pm.rgba.empty()) << c.name;
      EXPECT_FALSE(hasAlpha) << c.name;
    }
    EXPECT_EQ(AllocatorBytesInUse(), before) << c.name;
    // Through a stream the same bytes give the absent image.
    Ref<TStream> s = MakeInstance<TRamStream>(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_FALSE(LoadImageFromStream(s, -1)) << c.name;
  }
}

// ---------------------------------------------------------------- images and the mask colour

class MaskColour : public ::testing::Test {
 protected:
  void SetUp() override { GetImageMaskColor(r_, g_, b_); }
  // The mask colour outlives displays, so every test puts it back.
  void TearDown() override { SetImageMaskColor(r_, g_, b_); }

  static Ref<TImage> Load(const Bytes& file, int flags) {
    return LoadImageFromStream(MakeInstance<TRamStream>(file.data(), static_cast<int64_t>(file.size())), flags);
  }
  static std::vector<uint8_t> Alphas(const Ref<TImage>& img) {
    std::vector<uint8_t> a;
    for (Rgba p : Pixels(img->pixmaps.at(0))) a.push_back(p.a);
    return a;
  }
  // Black, red, a dark grey-blue and black again, without alpha.
  static Bytes Rgb() {
    PngFixture s;
    s.width = 4, s.height = 1, s.colorType = PNG_COLOR_TYPE_RGB;
    s.rows = {0, 0, 0, 255, 0, 0, 10, 20, 30, 0, 0, 0};
    return WritePng(s);
  }

  int r_ = 0, g_ = 0, b_ = 0;
};

TEST_F(MaskColour, FlagsChooseMaskingAndMinusOneGivesTheAutomaticFlags) {
  SetImageMaskColor(0, 0, 0);
  const struct {
    int flags, wantFlags;
    std::vector<uint8_t> alpha;
  } cases[] = {
      {1, 1, {0, 255, 255, 0}}, {3, 3, {0, 255, 255, 0}}, {-1, 3, {0, 255, 255, 0}},
      {0, 0, {255, 255, 255, 255}}, {2, 2, {255, 255, 255, 255}}, {4, 4, {255, 255, 255, 255}},
  };
  const Bytes file = Rgb();
  for (const auto& c : cases) {
    Ref<TImage> img = Load(file, c.flags);
    ASSERT_TRUE(img) << c.flags;
    EXPECT_EQ(img->flags, c.wantFlags) << c.flags;
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 1);
    EXPECT_EQ(img->FrameCount(), 1);
    EXPECT_EQ(Alphas(img), c.alpha) << c.flags;
  }
}

TEST_F(MaskColour, AnotherMaskColourClearsThatColourOnly) {
  SetImageMaskColor(10, 20, 30);
  Ref<TImage> img = Load(Rgb(), 1);
  ASSERT_TRUE(img);
  EXPECT_EQ(Alphas(img), (std::vector<uint8_t>{255, 255, 0, 255}));
  // Colours stay as they were; only alpha changes.
  EXPECT_EQ(Pixels(img->pixmaps[0])[2], (Rgba{10, 20, 30, 0}));
}

TEST_F(MaskColour, GreyPicturesAreMaskedByTheirExpandedColour) {
  SetImageMaskColor(128, 128, 128);
  PngFixture s;
  s.width = 2, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY;
  s.rows = {128, 0};
  Ref<TImage> img = Load(WritePng(s), -1);
  ASSERT_TRUE(img);
  EXPECT_EQ(Alphas(img), (std::vector<uint8_t>{0, 255}));
}

TEST_F(MaskColour, PicturesWithAlphaKeepTheirOwn) {
  SetImageMaskColor(0, 0, 0);
  PngFixture rgba;
  rgba.width = 2, rgba.height = 1;
  rgba.rows = {0, 0, 0, 255, 0, 0, 0, 77};
  PngFixture pal;
  pal.width = 2, pal.height = 1, pal.colorType = PNG_COLOR_TYPE_PALETTE;
  pal.palette = {{0, 0, 0}, {9, 9, 9}};
  pal.paletteAlpha = {255, 0};
  pal.rows = {0, 1};
  EXPECT_EQ(Alphas(Load(WritePng(rgba), 1)), (std::vector<uint8_t>{255, 77}));
  EXPECT_EQ(Alphas(Load(WritePng(pal), 1)), (std::vector<uint8_t>{255, 0}));
}

TEST(LoadImageFromUrl, ReadsEmbeddedFilesAndGivesAbsentForMissingOnes) {
  static const Bytes file = WritePng(Gradient(5, 3, false));
  RegisterEmbeddedFile(u"png_test_gradient.png", file.data(), static_cast<int>(file.size()));
  Ref<TImage> img = LoadImageFromUrl(u"incbin::png_test_gradient.png", 0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->handleX, 0.0f);
  EXPECT_EQ(img->handleY, 0.0f);
  EXPECT_EQ(Pixels(img->pixmaps.at(0)), GradientPixels(5, 3));
  EXPECT_FALSE(LoadImageFromUrl(u"incbin::png_test_missing.png", -1));
  EXPECT_FALSE(LoadImageFromUrl(u"/no/such/picture.png", -1));
}

}  // namespace
