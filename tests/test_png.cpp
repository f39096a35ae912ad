// PNG decoding: every colour type and bit depth, plain and Adam7, to the stored samples as 8-bit
// RGBA whatever gamma and colour-space chunks say; the image mask; broken files.
// Fixtures are written here with libpng's writer.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <sstream>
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
  // Colour-space chunks, which a decoder of stored samples must ignore.
  double gamma = 0;            // gAMA when above 0
  int srgbIntent = -1;         // sRGB when 0 or more
  Bytes iccProfile;            // iCCP when not empty
  bool chrm = false;           // cHRM with primaries other than sRGB's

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
  if (fx->gamma > 0) png_set_gAMA(png, info, fx->gamma);
  if (fx->srgbIntent >= 0) png_set_sRGB(png, info, fx->srgbIntent);
  // A long name: libpng's reader drops iCCP chunks under 92 bytes, which small profiles make.
  if (!fx->iccProfile.empty())
    png_set_iCCP(png, info, "linear tone curves for the test", PNG_COMPRESSION_TYPE_BASE, fx->iccProfile.data(),
                 static_cast<png_uint_32>(fx->iccProfile.size()));
  if (fx->chrm) png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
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

// ---------------------------------------------------------------- stored samples

// Samples are one value a channel a pixel, row by row, at the file's bit depth (palette indices for
// palettes). They go into the rows as the format packs them: big-endian at 16 bits, the leftmost
// pixel in the high bits of a byte below 8.
void PackRows(PngFixture& fx, const std::vector<uint16_t>& samples) {
  const size_t perRow = static_cast<size_t>(fx.width) * fx.Channels();
  fx.rows.assign(fx.RowBytes() * fx.height, 0);
  for (int y = 0; y < fx.height; ++y) {
    uint8_t* row = &fx.rows[static_cast<size_t>(y) * fx.RowBytes()];
    for (size_t i = 0; i < perRow; ++i) {
      const uint16_t v = samples[static_cast<size_t>(y) * perRow + i];
      if (fx.bitDepth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * fx.bitDepth;
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - fx.bitDepth - bit % 8));
      }
    }
  }
}

// A sample at `depth` bits as 8 bits: low depths scale exactly (1 bit: 1 gives 255; 2 bits: 3 gives
// 255; 4 bits: 15 gives 255), 16 bits round to the nearest.
uint8_t To8(uint32_t v, int depth) {
  if (depth == 16) return static_cast<uint8_t>((v * 255 + 32767) / 65535);
  return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// The pixels the samples stand for, worked out from the samples alone.
std::vector<Rgba> StoredPixels(const PngFixture& fx, const std::vector<uint16_t>& samples) {
  const int n = fx.Channels(), d = fx.bitDepth;
  std::vector<Rgba> px;
  for (size_t i = 0; i + n <= samples.size(); i += n) {
    const uint16_t* v = &samples[i];
    switch (fx.colorType) {
      case PNG_COLOR_TYPE_GRAY: {
        const uint8_t g = To8(v[0], d);
        px.push_back({g, g, g, uint8_t(fx.transColor && v[0] == fx.trans.gray ? 0 : 255)});
        break;
      }
      case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const uint8_t g = To8(v[0], d);
        px.push_back({g, g, g, To8(v[1], d)});
        break;
      }
      case PNG_COLOR_TYPE_PALETTE: {
        const png_color c = fx.palette.at(v[0]);
        px.push_back({c.red, c.green, c.blue, v[0] < fx.paletteAlpha.size() ? fx.paletteAlpha[v[0]] : uint8_t{255}});
        break;
      }
      case PNG_COLOR_TYPE_RGB: {
        const bool clear = fx.transColor && v[0] == fx.trans.red && v[1] == fx.trans.green && v[2] == fx.trans.blue;
        px.push_back({To8(v[0], d), To8(v[1], d), To8(v[2], d), uint8_t(clear ? 0 : 255)});
        break;
      }
      default: px.push_back({To8(v[0], d), To8(v[1], d), To8(v[2], d), To8(v[3], d)});
    }
  }
  return px;
}

struct Layout {
  const char* name;
  int colorType;
  std::vector<int> depths;
  bool trns;
};

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, false},
      {"grey+tRNS", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
      {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
      {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, false},
      {"palette+tRNS", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
      {"RGB", PNG_COLOR_TYPE_RGB, {8, 16}, false},
      {"RGB+tRNS", PNG_COLOR_TYPE_RGB, {8, 16}, true},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
  };
  return layouts;
}

// A picture of the layout with samples spread over the whole range: the first pixel all 0, the
// second all at the maximum, the rest pseudo-random. With tRNS every fourth pixel is the
// transparent colour and every seventh one differs from it by one in the lowest bit of one sample.
PngFixture LayoutFixture(const Layout& l, int depth, int w, int h, std::vector<uint16_t>& samples) {
  PngFixture fx;
  fx.width = w, fx.height = h, fx.bitDepth = depth, fx.colorType = l.colorType;
  uint32_t seed = static_cast<uint32_t>(l.colorType * 1000003 + depth * 7919 + w * 131 + h);
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  uint32_t max = (1u << depth) - 1;
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    // Not every index has an entry at the deeper depths, and tRNS covers only the first half.
    max = depth == 1 ? 1 : depth == 2 ? 2 : depth == 4 ? 12 : 199;
    for (uint32_t i = 0; i <= max; ++i)
      fx.palette.push_back({static_cast<png_byte>(next()), static_cast<png_byte>(next()), static_cast<png_byte>(next())});
    if (l.trns) {
      fx.paletteAlpha.push_back(0);
      for (uint32_t i = 1; i < (max + 2) / 2; ++i) fx.paletteAlpha.push_back(static_cast<png_byte>(next()));
    }
  }
  const int n = fx.Channels();
  samples.assign(static_cast<size_t>(w) * h * n, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t pixel = i / n;
    samples[i] = static_cast<uint16_t>(pixel == 0 ? 0 : pixel == 1 ? max : next() % (max + 1));
  }
  if (l.trns && l.colorType != PNG_COLOR_TYPE_PALETTE) {
    fx.transColor = true;
    const auto key = static_cast<uint16_t>(max / 3 + (max > 1 ? 1 : 0));
    fx.trans.gray = fx.trans.red = key;
    fx.trans.green = static_cast<uint16_t>(max - key);
    fx.trans.blue = static_cast<uint16_t>(max / 2);
    const uint16_t keys[3] = {fx.trans.red, fx.trans.green, fx.trans.blue};
    for (size_t pixel = 2; pixel < static_cast<size_t>(w) * h; ++pixel) {
      if (pixel % 4 == 0)
        for (int c = 0; c < n; ++c) samples[pixel * n + c] = n == 1 ? fx.trans.gray : keys[c];
      if (pixel % 7 == 0) {
        for (int c = 0; c < n; ++c) samples[pixel * n + c] = n == 1 ? fx.trans.gray : keys[c];
        samples[pixel * n + (pixel / 7) % n] ^= 1;
      }
    }
  }
  PackRows(fx, samples);
  return fx;
}

std::string LayoutName(const Layout& l, int depth, int w, int h) {
  return std::string(l.name) + " " + std::to_string(depth) + " " + std::to_string(w) + "x" + std::to_string(h);
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  bool hasAlpha = false;
  std::vector<Rgba> pixels;
};

Decoded Decode(const Bytes& file) {
  Decoded d;
  Pixmap pm;
  d.ok = DecodePng(file.data(), file.size(), pm, d.hasAlpha);
  d.width = pm.width, d.height = pm.height;
  d.pixels = Pixels(pm);
  return d;
}

// Empty when the pixels agree; else how many channel values differ and the first pixel that does.
std::string Diff(const std::vector<Rgba>& got, const std::vector<Rgba>& want, int width) {
  if (got.size() != want.size())
    return std::to_string(got.size()) + " pixels for " + std::to_string(want.size());
  size_t first = got.size();
  int differing = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int n = (got[i].r != want[i].r) + (got[i].g != want[i].g) + (got[i].b != want[i].b) + (got[i].a != want[i].a);
    if (n && first == got.size()) first = i;
    differing += n;
  }
  if (!differing) return {};
  std::ostringstream os;
  os << differing << " channel values differ, the first at (" << first % width << ", " << first / width
     << "): " << got[first] << " for " << want[first];
  return os.str();
}

// Every colour type at every depth it allows, written plainly and with Adam7: both decode to the
// samples written. Sides of 1 leave most of the seven passes empty; odd sides cut them short.
TEST(DecodePng, GivesTheStoredSamplesOfEveryLayoutInterlacedOrNot) {
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {13, 11}, {33, 9}};
  for (const Layout& l : Layouts()) {
    for (int depth : l.depths) {
      for (const auto& [w, h] : sizes) {
        const std::string name = LayoutName(l, depth, w, h);
        std::vector<uint16_t> samples;
        PngFixture flat = LayoutFixture(l, depth, w, h, samples);
        PngFixture adam7 = flat;
        adam7.interlaced = true;
        const std::vector<Rgba> want = StoredPixels(flat, samples);
        const bool wantAlpha = l.trns || (l.colorType & PNG_COLOR_MASK_ALPHA);
        const Decoded a = Decode(WritePng(flat)), b = Decode(WritePng(adam7));
        ASSERT_TRUE(a.ok) << name;
        ASSERT_TRUE(b.ok) << name << " Adam7";
        EXPECT_EQ(a.width, w) << name;
        EXPECT_EQ(a.height, h) << name;
        EXPECT_EQ(b.width, w) << name;
        EXPECT_EQ(b.height, h) << name;
        EXPECT_EQ(Diff(a.pixels, want, w), "") << name;
        EXPECT_EQ(Diff(b.pixels, want, w), "") << name << " Adam7";
        EXPECT_EQ(Diff(b.pixels, a.pixels, w), "") << name << " Adam7 against its plain twin";
        EXPECT_EQ(a.hasAlpha, wantAlpha) << name;
        EXPECT_EQ(b.hasAlpha, wantAlpha) << name << " Adam7";
      }
    }
  }
}

// A minimal ICC profile with linear tone curves (gamma 1.0): applied, it would brighten every
// mid-tone. Grey profiles hold one curve; RGB ones three curves and three primaries.
Bytes LinearIccProfile(bool grey) {
  auto be32 = [](Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  auto sig = [](const char* s) { return uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | uint32_t(s[3]); };
  auto xyz = [&](double x, double y, double z) {
    Bytes t;
    be32(t, sig("XYZ "));
    be32(t, 0);
    for (double v : {x, y, z}) be32(t, static_cast<uint32_t>(static_cast<int32_t>(v * 65536 + 0.5)));
    return t;
  };
  Bytes curve;
  be32(curve, sig("curv"));
  be32(curve, 0);
  be32(curve, 1);  // one entry: a gamma in 8.8 fixed point
  curve.insert(curve.end(), {0x01, 0x00, 0, 0});
  std::vector<std::pair<uint32_t, Bytes>> tags = {{sig("wtpt"), xyz(0.9642, 1.0, 0.8249)}};
  if (grey) {
    tags.push_back({sig("kTRC"), curve});
  } else {
    tags.push_back({sig("rXYZ"), xyz(0.4361, 0.2225, 0.0139)});
    tags.push_back({sig("gXYZ"), xyz(0.3851, 0.7169, 0.0971)});
    tags.push_back({sig("bXYZ"), xyz(0.1431, 0.0606, 0.7141)});
    for (const char* t : {"rTRC", "gTRC", "bTRC"}) tags.push_back({sig(t), curve});
  }
  Bytes table, data;
  const uint32_t dataAt = 128 + 4 + 12 * static_cast<uint32_t>(tags.size());
  for (const auto& [s, body] : tags) {
    be32(table, s);
    be32(table, dataAt + static_cast<uint32_t>(data.size()));
    be32(table, static_cast<uint32_t>(body.size()));
    data.insert(data.end(), body.begin(), body.end());
  }
  Bytes p;
  be32(p, dataAt + static_cast<uint32_t>(data.size()));
  be32(p, 0);
  be32(p, 0x02100000);  // version 2.1
  be32(p, sig("mntr"));
  be32(p, sig(grey ? "GRAY" : "RGB "));
  be32(p, sig("XYZ "));
  p.resize(36, 0);
  be32(p, sig("acsp"));
  p.resize(68, 0);
  for (uint32_t v : {0x0000F6D6u, 0x00010000u, 0x0000D32Du}) be32(p, v);  // the D50 illuminant
  p.resize(128, 0);
  be32(p, static_cast<uint32_t>(tags.size()));
  p.insert(p.end(), table.begin(), table.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Gamma, rendering intent, colour profiles and primaries change no stored sample: the picture
// decodes as it does without them.
TEST(DecodePng, IgnoresGammaAndColourSpaceChunks) {
  struct Base {
    std::string name;
    PngFixture fx;
    std::vector<Rgba> want;
  };
  std::vector<Base> bases;
  {
    PngFixture s;
    s.width = 4, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = {32, 64, 128, 192};
    bases.push_back({"grey 32 64 128 192", s, {{32, 32, 32, 255}, {64, 64, 64, 255}, {128, 128, 128, 255}, {192, 192, 192, 255}}});
  }
  const struct {
    const char* layout;
    int depth;
  } picks[] = {{"grey", 8}, {"grey", 16}, {"grey", 4}, {"grey+alpha", 16}, {"palette+tRNS", 8},
               {"RGB", 8}, {"RGB", 16}, {"RGBA", 8}, {"RGBA", 16}};
  for (const auto& pick : picks)
    for (const Layout& l : Layouts()) {
      if (l.name != std::string(pick.layout)) continue;
      std::vector<uint16_t> samples;
      PngFixture fx = LayoutFixture(l, pick.depth, 13, 11, samples);
      bases.push_back({LayoutName(l, pick.depth, 13, 11), fx, StoredPixels(fx, samples)});
    }

  struct Chunks {
    const char* name;
    const char* tag;  // the chunk the file must hold
    void (*apply)(PngFixture&);
  };
  const Chunks variants[] = {
      {"gAMA 1.0", "gAMA", [](PngFixture& f) { f.gamma = 1.0; }},
      {"gAMA 0.45455", "gAMA", [](PngFixture& f) { f.gamma = 0.45455; }},
      {"gAMA 2.5", "gAMA", [](PngFixture& f) { f.gamma = 2.5; }},
      {"gAMA 0.3", "gAMA", [](PngFixture& f) { f.gamma = 0.3; }},
      {"sRGB perceptual", "sRGB", [](PngFixture& f) { f.srgbIntent = PNG_sRGB_INTENT_PERCEPTUAL; }},
      {"sRGB absolute", "sRGB", [](PngFixture& f) { f.srgbIntent = PNG_sRGB_INTENT_ABSOLUTE; }},
      {"iCCP linear", "iCCP",
       [](PngFixture& f) { f.iccProfile = LinearIccProfile(!(f.colorType & PNG_COLOR_MASK_COLOR)); }},
      {"cHRM and gAMA 1.0", "cHRM", [](PngFixture& f) { f.chrm = true, f.gamma = 1.0; }},
  };
  for (const Base& base : bases) {
    const Decoded plain = Decode(WritePng(base.fx));
    ASSERT_TRUE(plain.ok) << base.name;
    EXPECT_EQ(Diff(plain.pixels, base.want, base.fx.width), "") << base.name;
    for (const Chunks& v : variants) {
      PngFixture fx = base.fx;
      v.apply(fx);
      const Bytes file = WritePng(fx);
      ASSERT_NE(FindChunk(file, v.tag), 0u) << base.name << " " << v.name;
      const Decoded d = Decode(file);
      ASSERT_TRUE(d.ok) << base.name << " " << v.name;
      EXPECT_EQ(Diff(d.pixels, base.want, fx.width), "") << base.name << " " << v.name;
      EXPECT_EQ(d.hasAlpha, plain.hasAlpha) << base.name << " " << v.name;
    }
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
