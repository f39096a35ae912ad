// Image fonts drawn for real on both drivers and read back: the bundled TrueType font, the built-in
// font, failed loads, and text under colour, alpha, rotation, scale, origin and handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "platform/graphics/graphics.h"
#include "platform/media/builtin_font_data.h"
#include "platform/media/font.h"
#include "platform/runtime/stream.h"
#include "tests/support/display_fixture.h"

namespace {

using namespace plat;
using testsupport::PixelRect;
using testsupport::Pixels;
using testsupport::RGBA;

// Inclusive pixel bounds; empty while x1 < x0.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < x0; }
  void Add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  int Width() const { return Empty() ? 0 : x1 - x0 + 1; }
  int Height() const { return Empty() ? 0 : y1 - y0 + 1; }
};

// Ink: brighter than a faint filtered fringe in any colour channel.
bool Inked(RGBA c) { return std::max({c.r, c.g, c.b}) > 8; }

struct Shot {
  Pixels px;
  Box Ink() const {
    const PixelRect r = px.Bounds(Inked);
    Box b;
    if (r.w > 0) {
      b.Add(r.x, r.y);
      b.Add(r.x + r.w - 1, r.y + r.h - 1);
    }
    return b;
  }
  bool AnyInk(int x0, int y0, int x1, int y1) const { return px.Count(x0, y0, x1 - x0 + 1, y1 - y0 + 1, Inked) > 0; }
};

const Text kFontUrl = u"incbin::consolab.ttf";

class FontTest : public testsupport::DriverTest {
 protected:
  static void SetUpTestSuite() {
    testsupport::RegisterEmbeddedAssets();
    const assets::Blob ttf = assets::ConsolabTtf();
    RegisterEmbeddedFile(u"truncated.ttf", ttf.data, 1000);
    RegisterEmbeddedFile(u"empty.ttf", ttf.data, 0);
  }

  void SetUp() override {
    testsupport::DriverTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    driver_ = testsupport::DriverByName(GetParam());
    Prepare();
  }

  // Text is drawn with alpha blending over black.
  static void Prepare() {
    SetBlendMode(kBlendAlpha);
    ClearScreen();
  }

  void Reopen() {
    ASSERT_TRUE(testsupport::OpenDisplayOn(GetParam()));
    Prepare();
  }

  static Ref<TImageFont> Bundled() {
    Ref<TImageFont> f = LoadImageFontFromUrl(kFontUrl, 15, kFontSmoothed);
    EXPECT_TRUE(f);
    return f;
  }

  static Shot Read() {
    Shot s{testsupport::ReadBack()};
    EXPECT_EQ(s.px.width, 800);
    EXPECT_EQ(s.px.height, 600);
    return s;
  }

  static Shot DrawAndRead(const Text& t, float x, float y) {
    ClearScreen();
    DrawTextAt(t, x, y);
    return Read();
  }

  Ref<TDriver2D> driver_;
};

// Where the font's metrics put each glyph's bitmap for a text drawn at (x, y) at scale 1.
std::vector<Box> ExpectedGlyphBoxes(const TImageFont& f, const Text& t, int x, int y) {
  std::vector<Box> out;
  float pen = 0;
  for (char16_t u : t) {
    Box b;
    if (u < 256 && f.hasGlyph[u]) {
      const TImageFont::Glyph& g = f.glyphs[u];
      if (g.image) {
        const int gx = x + static_cast<int>(std::lround(pen + g.left));
        const int gy = y + static_cast<int>(std::lround(g.top));
        b.Add(gx, gy);
        b.Add(gx + g.image->width - 1, gy + g.image->height - 1);
      }
      pen += g.advance;
    } else {
      pen += f.missingAdvance;
    }
    out.push_back(b);
  }
  return out;
}

float SumOfAdvances(const TImageFont& f, const Text& t) {
  float s = 0;
  for (char16_t u : t) s += (u < 256 && f.hasGlyph[u]) ? f.glyphs[u].advance : f.missingAdvance;
  return s;
}

TEST_P(FontTest, BundledFontLoadsWithOneSmoothedImagePerGlyph) {
  Ref<TImageFont> f = Bundled();
  ASSERT_TRUE(f);
  // Liberation Mono: fixed pitch, 0.6 em, so 9 px at 15 px; a line a little taller than the size.
  for (char16_t c : std::u16string(u"FPS:123[]Sinle Surface-> test")) {
    ASSERT_TRUE(f->hasGlyph[c]) << char(c);
    EXPECT_EQ(f->glyphs[c].advance, 9.0f) << char(c);
  }
  EXPECT_GE(f->lineHeight, 15);
  EXPECT_LE(f->lineHeight, 20);
  EXPECT_GT(f->ascender, 10);
  EXPECT_LT(f->ascender, f->lineHeight);
  EXPECT_EQ(f->missingAdvance, 9.0f);
  // Every inked glyph is an image of its own, white, with the coverage as alpha.
  const TImage* seen[256] = {};
  int n = 0;
  for (int c = 33; c < 127; ++c) {
    ASSERT_TRUE(f->glyphs[c].image) << c;
    const TImage& img = *f->glyphs[c].image;
    EXPECT_EQ(img.flags, kImageFiltered | kImageMipmapped);
    EXPECT_EQ(img.FrameCount(), 1);
    for (int i = 0; i < n; ++i) ASSERT_NE(seen[i], &img);
    seen[n++] = &img;
    const Pixmap& pm = img.pixmaps[0];
    for (size_t i = 0; i < pm.rgba.size(); i += 4) {
      ASSERT_EQ(pm.rgba[i], 255);
      ASSERT_EQ(pm.rgba[i + 1], 255);
      ASSERT_EQ(pm.rgba[i + 2], 255);
    }
  }
  EXPECT_FALSE(f->glyphs[' '].image);  // a blank has no pixels
  // Latin-1 letters are made too; codes under 32 are not.
  EXPECT_TRUE(f->hasGlyph[0xE9]);
  EXPECT_FALSE(f->hasGlyph[10]);
  // Without style 4 the glyph images are unfiltered.
  Ref<TImageFont> plain = LoadImageFontFromUrl(kFontUrl, 15, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->glyphs['F'].image->flags, 0);
}

TEST_P(FontTest, GlyphsLieWhereTheAdvancesPutThem) {
  Ref<TImageFont> f = Bundled();
  ASSERT_TRUE(f);
  SetDrawFont(f);
  for (const Text& t : {Text(u"FPS:  123"), Text(u"[S]ingle Surface: 1")}) {
    SCOPED_TRACE(TextToBytes(t));
    const int x = 100, y = 200;
    const Shot s = DrawAndRead(t, x, y);
    const std::vector<Box> boxes = ExpectedGlyphBoxes(*f, t, x, y);
    Box all;
    for (const Box& b : boxes)
      if (!b.Empty()) {
        EXPECT_TRUE(s.AnyInk(b.x0, b.y0, b.x1, b.y1)) << "no ink at glyph box x " << b.x0;
        all.Add(b.x0, b.y0);
        all.Add(b.x1, b.y1);
      }
    // No ink outside the glyph boxes (a pixel of slack for the filtered edges).
    for (int yy = 0; yy < s.px.height; ++yy)
      for (int xx = 0; xx < s.px.width; ++xx) {
        if (!Inked(s.px.At(xx, yy))) continue;
        bool inside = false;
        for (const Box& b : boxes)
          inside |= !b.Empty() && xx >= b.x0 - 1 && xx <= b.x1 + 1 && yy >= b.y0 - 1 && yy <= b.y1 + 1;
        ASSERT_TRUE(inside) << "stray ink at " << xx << "," << yy;
      }
    // The inked span: from the first glyph's left bearing to the right edge of the last glyph, which
    // stands at the sum of all earlier advances.
    const Box ink = s.Ink();
    const TImageFont::Glyph& first = f->glyphs[t.front()];
    const TImageFont::Glyph& last = f->glyphs[t.back()];
    EXPECT_NEAR(ink.x0, x + first.left, 1);
    EXPECT_NEAR(ink.x1, x + SumOfAdvances(*f, t) - last.advance + last.left + last.image->width - 1, 1);
    // Capitals stand on the baseline: the line's top plus the ascender.
    EXPECT_NEAR(boxes[t.find(u'S')].y1, y + f->ascender - 1, 1);
  }
  // The two blanks of "FPS:  123" leave an empty gap wider than one cell between the colon and the 1.
  const std::vector<Box> boxes = ExpectedGlyphBoxes(*f, u"FPS:  123", 100, 200);
  const Shot s = DrawAndRead(u"FPS:  123", 100, 200);
  const int colonEnd = boxes[3].x1, oneStart = boxes[6].x0;
  EXPECT_TRUE(s.AnyInk(colonEnd, 0, colonEnd, 599));
  EXPECT_TRUE(s.AnyInk(oneStart, 0, oneStart, 599));
  EXPECT_FALSE(s.AnyInk(colonEnd + 1, 0, oneStart - 1, 599));
  EXPECT_GT(oneStart - colonEnd - 1, 9);
}

TEST_P(FontTest, EachGlyphIsOneQuadFromItsOwnTexture) {
  SetDrawFont(Bundled());
  DrawTextAt(u"FPS:  123", 10, 10);  // makes the frames for this display
  const DriverStats before = driver_->stats;
  DrawTextAt(u"FPS:  123", 10, 10);
  EXPECT_EQ(driver_->stats.quads - before.quads, 7);  // the blanks need none
  // Seven glyphs, seven textures: one bind each (the line ended on the 3, so the F binds again).
  EXPECT_EQ(driver_->stats.textureBinds - before.textureBinds, 7);
}

TEST_P(FontTest, ColourTintsAndAlphaFades) {
  SetDrawFont(Bundled());
  const Shot full = DrawAndRead(u"FPS:  123", 50, 50);
  SetDrawColor(255, 0, 0);
  const Shot red = DrawAndRead(u"FPS:  123", 50, 50);
  SetDrawColor(255, 255, 255);
  SetDrawAlpha(0.5f);
  const Shot half = DrawAndRead(u"FPS:  123", 50, 50);
  int64_t sumFull = 0, sumHalf = 0, sumRed = 0;
  for (int y = 0; y < full.px.height; ++y)
    for (int x = 0; x < full.px.width; ++x) {
      const RGBA r = red.px.At(x, y), w = full.px.At(x, y), h = half.px.At(x, y);
      ASSERT_EQ(r.g, 0) << x << "," << y;
      ASSERT_EQ(r.b, 0) << x << "," << y;
      ASSERT_NEAR(r.r, w.r, 2) << x << "," << y;
      ASSERT_NEAR(h.r, w.r / 2.0, 2) << x << "," << y;
      sumFull += w.r;
      sumHalf += h.r;
      sumRed += r.r;
    }
  EXPECT_GT(sumFull, 255 * 50);
  EXPECT_NEAR(static_cast<double>(sumHalf) / sumFull, 0.5, 0.03);
  EXPECT_NEAR(static_cast<double>(sumRed) / sumFull, 1.0, 0.01);
}

TEST_P(FontTest, MeasureTextHeightIsTheCurrentFontsLineHeight) {
  EXPECT_EQ(MeasureTextHeight(u"O"), 16);
  Ref<TImageFont> f = Bundled();
  SetDrawFont(f);
  EXPECT_EQ(MeasureTextHeight(u"O"), f->lineHeight);
  EXPECT_EQ(MeasureTextHeight(u""), f->lineHeight);
  SetDrawFont(nullptr);
  EXPECT_EQ(MeasureTextHeight(u"O"), 16);
}

TEST_P(FontTest, EveryNewDisplayStartsWithTheBuiltinFont) {
  EXPECT_FALSE(GetDrawFont());
  Ref<TImageFont> f = Bundled();
  SetDrawFont(f);
  EXPECT_EQ(GetDrawFont().get(), f.get());
  DrawTextAt(u"F", 0, 0);
  Reopen();
  EXPECT_FALSE(GetDrawFont());
  EXPECT_EQ(MeasureTextHeight(u"O"), 16);
  // The font's glyphs draw on the new display too: their frames are made again for it.
  SetDrawFont(f);
  const Shot s = DrawAndRead(u"F", 100, 100);
  EXPECT_TRUE(s.AnyInk(100, 100, 110, 120));
}

// Compares the cells of a text drawn in white at a whole position with the built-in glyph data.
void ExpectBuiltinCells(const Shot& s, const std::string& t, int x, int y) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int c = static_cast<unsigned char>(t[i]);
    for (int row = 0; row < 16; ++row)
      for (int col = 0; col < 8; ++col) {
        const int want = (c >= 32 && c <= 126) ? plat::kBuiltinFont[c - 32][row][col] : 0;
        const int px = x + static_cast<int>(i) * 8 + col, py = y + row;
        const RGBA got = s.px.At(px, py);
        ASSERT_NEAR(got.r, want, 2) << "'" << t[i] << "' at " << col << "," << row;
        ASSERT_EQ(got.r, got.b);
      }
  }
}

TEST_P(FontTest, FailedLoadsGiveAbsentAndTheBuiltinFontDraws) {
  for (const char16_t* url : {u"incbin::nothere.ttf", u"/nonexistent/dir/font.ttf", u"incbin::truncated.ttf",
                              u"incbin::zelone.png", u"incbin::empty.ttf", u""}) {
    SCOPED_TRACE(TextToBytes(url));
    Ref<TImageFont> f = LoadImageFontFromUrl(url, 15, kFontSmoothed);
    EXPECT_FALSE(f);
    SetDrawFont(f);
    EXPECT_FALSE(GetDrawFont());
    const Shot s = DrawAndRead(u"Hi[S]", 40, 60);
    ExpectBuiltinCells(s, "Hi[S]", 40, 60);
    // Nothing outside the five cells.
    const Box ink = s.Ink();
    EXPECT_TRUE(!ink.Empty() && ink.x0 >= 40 && ink.x1 < 80 && ink.y0 >= 60 && ink.y1 < 76);
  }
  // A size of 0 is no size at all.
  EXPECT_FALSE(LoadImageFontFromUrl(kFontUrl, 0, 0));
  EXPECT_FALSE(LoadImageFontFromUrl(kFontUrl, -3, 0));
}

TEST_P(FontTest, BuiltinFontCodesItLacksDrawNothingAndAdvanceACell) {
  // 1, 200 and a code above 255 each take one cell of nothing.
  const Text t = u"A\x01" u"B\u00C8C\u4E00D";
  const Shot s = DrawAndRead(t, 10, 10);
  ExpectBuiltinCells(s, "A\x01" "B\x01" "C\x01" "D", 10, 10);
  const Ref<TImageFont>& b = BuiltinImageFont();
  EXPECT_EQ(b.get(), BuiltinImageFont().get());
  EXPECT_EQ(b->lineHeight, 16);
  EXPECT_EQ(b->glyphs['A'].image->flags, 0);
}

TEST_P(FontTest, TrueTypeCodesItLacksDrawNothingAndAdvanceAsMissing) {
  Ref<TImageFont> f = Bundled();
  SetDrawFont(f);
  const Box plain = DrawAndRead(u"FF", 100, 100).Ink();
  const Box gap = DrawAndRead(u"F\u4E00\x01" u"F", 100, 100).Ink();
  EXPECT_EQ(gap.x0, plain.x0);
  EXPECT_NEAR(gap.Width() - plain.Width(), 2 * f->missingAdvance, 1);
}

TEST_P(FontTest, OriginAndHandleMoveTheText) {
  SetDrawFont(Bundled());
  const Box plain = DrawAndRead(u"FPS:  123", 100, 100).Ink();
  SetDrawOrigin(50, 20);
  SetDrawHandle(10, 5);
  const Box moved = DrawAndRead(u"FPS:  123", 100, 100).Ink();
  EXPECT_EQ(moved.x0, plain.x0 + 40);
  EXPECT_EQ(moved.y0, plain.y0 + 15);
  EXPECT_EQ(moved.Width(), plain.Width());
  EXPECT_EQ(moved.Height(), plain.Height());
}

TEST_P(FontTest, RotationTurnsTheWholeLine) {
  SetDrawFont(Bundled());
  const Box plain = DrawAndRead(u"FPS:  123", 400, 100).Ink();
  SetDrawRotation(90);
  const Box turned = DrawAndRead(u"FPS:  123", 400, 100).Ink();
  // (cx, cy) goes to (400 - cy, 100 + cx): the line runs downward, its glyphs standing to the left.
  EXPECT_NEAR(turned.Height(), plain.Width(), 2);
  EXPECT_NEAR(turned.Width(), plain.Height(), 2);
  EXPECT_NEAR(turned.y0, 100 + (plain.x0 - 400), 2);
  EXPECT_NEAR(turned.x1, 400 - (plain.y0 - 100), 2);
  EXPECT_LE(turned.x1, 400);
}

TEST_P(FontTest, ScaleStretchesGlyphsAndAdvances) {
  SetDrawFont(Bundled());
  const Box plain = DrawAndRead(u"FPS:  123", 100, 100).Ink();
  SetDrawScale(2, 2);
  const Box big = DrawAndRead(u"FPS:  123", 100, 100).Ink();
  EXPECT_NEAR(big.Width(), 2 * plain.Width(), 3);
  EXPECT_NEAR(big.Height(), 2 * plain.Height(), 3);
  EXPECT_NEAR(big.x0 - 100, 2 * (plain.x0 - 100), 2);
  EXPECT_NEAR(big.y0 - 100, 2 * (plain.y0 - 100), 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FontTest, testsupport::AllDrivers(), testsupport::DriverParamName);

}  // namespace
