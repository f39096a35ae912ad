// The group view: texts drawn with a frame group as their font, on both drivers, and measured.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "atlas/zelimage.h"
#include "platform/runtime/memory.h"
#include "tests/support/display_fixture.h"

using namespace plat;
using testsupport::IsRgb;
using testsupport::NotRgb;
using testsupport::PixelRect;
using testsupport::Pixels;
using testsupport::ReadBack;
using testsupport::RGBA;

namespace {

// Checks how a TZelImage, a view of one frame group of an atlas, draws and measures text. Drawing
// tests run once per driver: they put text on a cleared screen, read the pixels back and compare
// them either with the embedded atlas picture or with exact rectangles of solid colour. Measuring
// tests open no display and compare plain numbers. The last tests cover what Create shares and
// owns, and the empty views it gives for an unknown group or a null atlas. The clear colour
// matches no glyph colour, so a pixel that differs from it counts as drawn.
constexpr int kClearB = 64;  // clear colour (0, 0, 64)

// Group "f", six pixels high, for the codes 32 to 36, one solid colour each:
//   ' ' red 10 wide, advance 8 (shift 1)     '!' green 9 wide, advance 8 (shift 0)
//   '"' blue 7 wide, advance 10 (shift -1)   '#' yellow 8 wide, advance 8   '$' white 8 wide, advance 8
Ref<TZel> LoadSyntheticFont() {
  // Magenta fills everything outside the five frames. No test expects it, so sampling past a
  // frame's edge widens the bounds that DrawOneFrameByItsNumber checks.
  Pixmap pm = testsupport::SolidPixmap(64, 8, {255, 0, 255, 255});
  testsupport::FillPixmap(pm, 0, 0, 10, 6, {255, 0, 0, 255});
  testsupport::FillPixmap(pm, 10, 0, 9, 6, {0, 255, 0, 255});
  testsupport::FillPixmap(pm, 19, 0, 7, 6, {0, 0, 255, 255});
  testsupport::FillPixmap(pm, 26, 0, 8, 6, {255, 255, 0, 255});
  testsupport::FillPixmap(pm, 34, 0, 8, 6, {255, 255, 255, 255});
  // Columns are name, x, y, width, height, advance, group and frame. The x, y and sizes must match
  // the rectangles filled above, and frames 0 to 4 stand for the codes 32 to 36 in that order.
  const Text url = testsupport::RegisterAtlasFiles("zisynth",
                                                   "#frames: 5\n"
                                                   "space, 0, 0, 10, 6, 8, f, 0\n"
                                                   "bang, 10, 0, 9, 6, 8, f, 1\n"
                                                   "quote, 19, 0, 7, 6, 10, f, 2\n"
                                                   "hash, 26, 0, 8, 6, 8, f, 3\n"
                                                   "dollar, 34, 0, 8, 6, 8, f, 4\n",
                                                   pm);
  return TZel::Load(url, 0);
}

const auto kRed = IsRgb(255, 0, 0), kGreen = IsRgb(0, 255, 0), kBlue = IsRgb(0, 0, 255),
           kYellow = IsRgb(255, 255, 0), kWhite = IsRgb(255, 255, 255);

class ZelImageDraw : public testsupport::DriverTest {
 protected:
  void SetUp() override {
    testsupport::DriverTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the code below would go on without a usable display.
    if (IsSkipped() || HasFatalFailure()) return;
    SetClearColor(0, 0, kClearB);
    ClearScreen();
    zel_ = TZel::Load(u"incbin::zelone.zel", -1);
    ASSERT_TRUE(zel_->image);
    font_ = TZelImage::Create(zel_, u"font");
    // Codes 32 to 126 make 95 frames, so the last position is 94.
    ASSERT_EQ(font_->lastFrame, 94);
    synth_ = TZelImage::Create(LoadSyntheticFont(), u"f");
    ASSERT_EQ(synth_->lastFrame, 4);
  }

  // Expects the glyph of atlas frame k at (x, y) exactly as the picture holds it, in colour c.
  void ExpectGlyphAt(const Pixels& px, int k, int x, int y, RGBA c) {
    const Pixmap& pic = testsupport::EmbeddedAtlasPicture();
    // The atlas is 256 pixels square, so a u of 0.75 is column 192. k is an atlas frame number;
    // callers turn a position in the group into one through font_->frames.
    const int sx = static_cast<int>((*zel_->uMin)[k] * 256.0f), sy = static_cast<int>((*zel_->vMin)[k] * 256.0f);
    int mismatches = 0;
    for (int j = 0; j < (*zel_->heights)[k]; ++j)
      for (int i = 0; i < (*zel_->widths)[k]; ++i) {
        // Coverage is cut at 128, not blended: alpha 127 must leave the clear colour and alpha 128
        // must give the full draw colour.
        const bool ink = testsupport::PixmapAt(pic, sx + i, sy + j).a >= 128;
        const RGBA want = ink ? c : RGBA{0, 0, kClearB, 255};
        const RGBA got = px.At(x + i, y + j);
        mismatches += !(got.r == want.r && got.g == want.g && got.b == want.b);
      }
    // Mismatches are summed first so that a misplaced glyph reports one failure instead of one per
    // pixel.
    EXPECT_EQ(mismatches, 0) << "glyph frame " << k << " at " << x << "," << y;
  }

  Ref<TZel> zel_;
  Ref<TZelImage> font_, synth_;
};

// ---- "test" with the embedded font ------------------------------------------------------------

TEST_P(ZelImageDraw, TestFromTheTopLeftOfEachGlyph) {
  // A new view is centred, so tests that give top left corners must switch that off.
  font_->centred = 0;
  SetDrawColor(0, 255, 0);
  EXPECT_EQ(font_->DrawText(u"test", 100.0f, 50.0f, 0.0f, 1), 0);
  const Pixels px = ReadBack();
  // Positions are code minus 32, for example 't' is 116 - 32 = 84.
  const int positions[] = {84, 69, 83, 84};  // t e s t
  for (int i = 0; i < 4; ++i) ExpectGlyphAt(px, (*font_->frames)[positions[i]], 100 + 8 * i, 50, {0, 255, 0, 255});
  // Four advances of 8 by a height of 18 give 32 x 18. Equal counts mean that no ink lies outside
  // that box.
  EXPECT_EQ(px.CountAll(NotRgb(0, 0, kClearB)), px.Count(100, 50, 32, 18, NotRgb(0, 0, kClearB)));
  EXPECT_GT(px.CountAll(NotRgb(0, 0, kClearB)), 0);
  int r, g, b;
  GetDrawColor(r, g, b);
  EXPECT_EQ(g, 255) << "the drawing state is the caller's";
}

TEST_P(ZelImageDraw, TestCentredPutsEachGlyphsCentreOnItsPoint) {
  ASSERT_EQ(font_->centred, 1);
  font_->DrawText(u"test", 100.0f, 50.0f, 0.0f, 1);
  const Pixels px = ReadBack();
  const int positions[] = {84, 69, 83, 84};
  // The handle of an 8 x 18 glyph is (4, 9), so the point (100, 50) puts the first corner at (96,
  // 41).
  for (int i = 0; i < 4; ++i) ExpectGlyphAt(px, (*font_->frames)[positions[i]], 96 + 8 * i, 41, {255, 255, 255, 255});
  EXPECT_EQ(px.CountAll(NotRgb(0, 0, kClearB)), px.Count(96, 41, 32, 18, NotRgb(0, 0, kClearB)));
}

TEST_P(ZelImageDraw, AfterALineFeedThePenIsBackAtTheStartOneLineDown) {
  font_->centred = 0;
  // A fractional extra advance moves the pen off whole pixels; the line feed brings it back exactly.
  font_->DrawText(u"ttt\nt", 100.0f, 50.0f, 0.3f, 1);
  // The line height is 18, so y goes from 50 to 68. The first line left the pen near 124.9, and
  // none of that may remain in x.
  ExpectGlyphAt(ReadBack(), (*font_->frames)[84], 100, 68, {255, 255, 255, 255});
}

// ---- Shift, handle and advance, with solid glyphs ---------------------------------------------

TEST_P(ZelImageDraw, WhereEachGlyphLands) {
  // Each case looks for the one colour of the glyph it is about, so other glyphs in the text do
  // not disturb the result. The pen keeps fractions while drawing: four glyphs of 8 + 0.5 move it
  // 34, whereas TextWidth drops the fraction at each glyph.
  struct Case {
    const char* name;
    std::u16string text;
    int centred;
    float extra;
    int useFrameWidth;
    std::function<bool(testsupport::RGBA)> colour;
    PixelRect want;
  } cases[] = {
      {"10 wide, advance 8: one pixel left", u" ", 0, 0, 0, kRed, {99, 50, 10, 6}},
      {"9 wide, advance 8: no shift", u"!", 0, 0, 0, kGreen, {100, 50, 9, 6}},
      {"7 wide, advance 10: one pixel right", u"\"", 0, 0, 0, kBlue, {101, 50, 7, 6}},
      {"frame widths: no shift", u" ", 0, 0, 1, kRed, {100, 50, 10, 6}},
      {"advance by the glyph advance", u" $", 0, 0, 0, kWhite, {108, 50, 8, 6}},
      {"advance by the frame width", u" $", 0, 0, 1, kWhite, {110, 50, 8, 6}},
      {"centred 9 x 6: handle (4, 3)", u"!", 1, 0, 1, kGreen, {96, 47, 9, 6}},
      {"extra advance 0.5: the pen moves 34", u"####$", 0, 0.5f, 1, kWhite, {134, 50, 8, 6}},
      {"extra advance -0.5: the pen moves 30", u"####$", 0, -0.5f, 1, kWhite, {130, 50, 8, 6}},
      {"line feed: the line height of the group's first frame", u"#\n$", 0, 0, 1, kWhite, {100, 56, 8, 6}},
      {"codes without a glyph are skipped and do not advance", u"\x1f%\x7f\xffff$", 0, 5.0f, 1, kWhite,
       {100, 50, 8, 6}},
  };
  for (const Case& c : cases) {
    ClearScreen();
    synth_->centred = c.centred;
    synth_->DrawText(c.text, 100.0f, 50.0f, c.extra, c.useFrameWidth);
    const Pixels px = ReadBack();
    EXPECT_EQ(px.Bounds(c.colour), c.want) << c.name;
    // Bounds alone would accept a rectangle with holes; the count requires every pixel. In " $"
    // with glyph advances the red frame covers columns 99 to 108, so the white glyph must also be
    // drawn over its last column.
    EXPECT_EQ(px.CountAll(c.colour), c.want.w * c.want.h) << c.name;
  }
}

TEST_P(ZelImageDraw, DrawOneFrameByItsNumber) {
  // Handles are half the frame size rounded down: 9 x 6 gives (4, 3) and lands at (96, 47), while
  // 10 x 6 gives (5, 3) and lands at (95, 47).
  struct Case {
    int frame, centred;
    PixelRect want;
  } cases[] = {
      {1, 0, {100, 50, 9, 6}},
      {1, 1, {96, 47, 9, 6}},
      {0, 1, {95, 47, 10, 6}},
  };
  for (const Case& c : cases) {
    ClearScreen();
    synth_->centred = c.centred;
    EXPECT_EQ(synth_->Draw(100.0f, 50.0f, c.frame), 0);
    EXPECT_EQ(ReadBack().Bounds(NotRgb(0, 0, kClearB)), c.want) << "frame " << c.frame << " centred " << c.centred;
  }
  // Numbers outside the group draw nothing.
  ClearScreen();
  // -1 and 5 are the nearest numbers outside 0 to 4; the extremes catch a range check whose
  // arithmetic overflows.
  for (int n : {-1, 5, INT_MAX, INT_MIN}) EXPECT_EQ(synth_->Draw(100.0f, 50.0f, n), 0);
  EXPECT_EQ(ReadBack().CountAll(NotRgb(0, 0, kClearB)), 0);
}

TEST_P(ZelImageDraw, DrawingAndMeasuringAllocateNothing) {
  font_->DrawText(u"test", 10.0f, 10.0f, 0.0f, 1);  // the image frame exists from here on
  // Built before the count is taken, so that making the string is not charged to the loop. The
  // line feed brings the new line path into the check.
  const Text text = u"test\ntest";
  const int64_t before = AllocationCount();
  for (int i = 0; i < 20; ++i) {
    font_->DrawText(text, 10.0f, 10.0f * i, 0.0f, 1);
    font_->TextWidth(text, 0.5f, 0);
    font_->TextHeight(text);
  }
  EXPECT_EQ(AllocationCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ZelImageDraw, testsupport::AllDrivers(), testsupport::DriverParamName);

// ---- Measuring --------------------------------------------------------------------------------

class ZelImageMeasure : public ::testing::Test {
 protected:
  // No display is opened here, so measuring has to work without one.
  void SetUp() override {
    testsupport::RegisterEmbeddedAssets();
    font_ = TZelImage::Create(TZel::Load(u"incbin::zelone.zel", -1), u"font");
    synth_ = TZelImage::Create(LoadSyntheticFont(), u"f");
  }
  Ref<TZelImage> font_, synth_;
};

TEST_F(ZelImageMeasure, WidthAndHeight) {
  // The advance plus extra is cut to a whole number for each glyph, then summed: 8 + 0.5 gives 8
  // and four make 32, 8 - 0.5 gives 7 and four make 28. Two glyphs at 8 - 20 sum to -24, which
  // measures 0. Height is the line height times one more than the number of line feeds, so an
  // empty text still measures 18. The text of all three glyphs sums to 26 either way (8 + 8 + 10
  // or 10 + 9 + 7), so the two quotes are what tell the modes apart: 14 by frame width, not 20.
  struct Case {
    const char* name;
    bool synthetic;
    std::u16string text;
    float extra;
    int useFrameWidth;
    int width, height;
  } cases[] = {
      {"test", false, u"test", 0, 1, 32, 18},
      {"empty", false, u"", 0, 1, 0, 18},
      {"ab and a line feed", false, u"ab\n", 0, 1, 16, 36},
      {"two line feeds", false, u"\n\n", 0, 1, 0, 54},
      {"the widest line", false, u"a\nbcd\nef", 0, 1, 24, 54},
      {"extra advance after the last glyph too", false, u"ab", 2.0f, 1, 20, 18},
      {"+0.5 dropped glyph by glyph", false, u"test", 0.5f, 1, 32, 18},
      {"-0.5 dropped glyph by glyph", false, u"test", -0.5f, 1, 28, 18},
      {"a negative sum measures 0", false, u"ab", -20.0f, 1, 0, 18},
      {"glyph advances", true, u" !\"", 0, 0, 26, 6},
      {"frame widths", true, u" !\"", 0, 1, 26, 6},
      {"frame widths differ from advances", true, u"\"\"", 0, 1, 14, 6},
      {"codes without a glyph count nothing", true, u"%$\x7f\x1f", 3.0f, 1, 11, 6},
  };
  for (const Case& c : cases) {
    TZelImage& v = c.synthetic ? *synth_ : *font_;
    EXPECT_EQ(v.TextWidth(c.text, c.extra, c.useFrameWidth), c.width) << c.name;
    EXPECT_EQ(v.TextHeight(c.text), c.height) << c.name;
  }
}

TEST_F(ZelImageMeasure, CentringPlaysNoPartInTheWidth) {
  font_->centred = 1;
  const int centred = font_->TextWidth(u"test", 0.0f, 0);
  font_->centred = 0;
  EXPECT_EQ(font_->TextWidth(u"test", 0.0f, 0), centred);
}

// ---- Create -----------------------------------------------------------------------------------

TEST(ZelImageCreate, SharesTheGroupsFrameListAndHoldsTheAtlas) {
  testsupport::RegisterEmbeddedAssets();
  Ref<TZel> zel = TZel::Load(u"incbin::zelone.zel", -1);
  Ref<TZelImage> view = TZelImage::Create(zel, u"font");
  // Compares pointers, not contents: the view must use the group's own array, not a copy.
  EXPECT_EQ(view->frames.get(), zel->GroupFrames(u"font").get());
  EXPECT_EQ(view->lastFrame, view->frames->Length() - 1);
  EXPECT_EQ(view->centred, 1);
  TZel* raw = zel.get();
  zel = nullptr;
  EXPECT_EQ(view->atlas.get(), raw);
  // With the local reference dropped, the view's is the only one left. It also keeps raw valid for
  // this read.
  EXPECT_EQ(raw->RefCount(), 1);
}

TEST(ZelImageCreate, AGroupTheAtlasLacksGivesAnEmptyViewThatDrawsNothing) {
  // This test has no driver fixture, so it opens the display itself and must close it at the end.
  ASSERT_TRUE(testsupport::OpenDisplayOn("gl"));
  ClearScreen();
  Ref<TZelImage> view = TZelImage::Create(TZel::Load(u"incbin::zelone.zel", -1), u"no such group");
  EXPECT_EQ(view->lastFrame, -1);
  // The list is the shared empty array rather than null, so code may ask for its length without a
  // check.
  EXPECT_EQ(view->frames.get(), IntArray::Empty());
  EXPECT_EQ(view->TextWidth(u"", 0.0f, 1), 0);
  EXPECT_EQ(view->TextWidth(u"\n\n", 0.0f, 1), 0);
  // Without a first frame the line height is 0.
  EXPECT_EQ(view->TextHeight(u"\n"), 0);
  EXPECT_EQ(view->DrawText(u"a\nb", 10.0f, 10.0f, 0.0f, 1), 0);
  EXPECT_EQ(view->Draw(10.0f, 10.0f, 0), 0);
  EXPECT_EQ(ReadBack().CountAll(NotRgb(0, 0, 0)), 0);
  CloseGraphicsMode();
}

TEST(ZelImageCreate, NoAtlasGivesAViewThatDoesNothing) {
  Ref<TZelImage> view = TZelImage::Create(nullptr, u"font");
  // Even with a null atlas Create returns an object, so the calls below need no null check, and
  // they must return 0 though this test opens no display.
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->atlas);
  EXPECT_EQ(view->lastFrame, -1);
  EXPECT_EQ(view->DrawText(u"test\n", 0.0f, 0.0f, 0.0f, 1), 0);
  EXPECT_EQ(view->Draw(0.0f, 0.0f, 0), 0);
  EXPECT_EQ(view->TextWidth(u"test", 1.0f, 1), 0);
  EXPECT_EQ(view->TextHeight(u"test\n"), 0);
}

}  // namespace
