// dinfo on real displays: the saved drawing state, the line queue, and where the overlay lands.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "bench/overlay.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/core.h"
#include "platform/runtime/memory.h"
#include "tests/support/display_fixture.h"

namespace {

using plat::Ref;
using testsupport::RGBA;

// The twelve items as the getters give them.
struct Items {
  float alpha;
  int blend;
  int cls[3];
  int colour[3];
  float handle[2];
  plat::TImageFont* font;
  float lineWidth;
  int mask[3];
  float origin[2];
  float rotation;
  float scale[2];
  int view[4];
  bool operator==(const Items&) const = default;
};

Items Read() {
  Items i{};
  i.alpha = plat::GetDrawAlpha();
  i.blend = plat::GetBlendMode();
  plat::GetClearColor(i.cls[0], i.cls[1], i.cls[2]);
  plat::GetDrawColor(i.colour[0], i.colour[1], i.colour[2]);
  plat::GetDrawHandle(i.handle[0], i.handle[1]);
  i.font = plat::GetDrawFont().get();
  i.lineWidth = plat::GetDrawLineWidth();
  plat::GetImageMaskColor(i.mask[0], i.mask[1], i.mask[2]);
  plat::GetDrawOrigin(i.origin[0], i.origin[1]);
  i.rotation = plat::GetDrawRotation();
  plat::GetDrawScale(i.scale[0], i.scale[1]);
  plat::GetDrawViewport(i.view[0], i.view[1], i.view[2], i.view[3]);
  return i;
}

const Ref<plat::TImageFont>& TrueTypeFont() {
  static const Ref<plat::TImageFont> font = plat::LoadImageFontFromUrl(u"incbin::consolab.ttf", 15, 4);
  return font;
}

// Every item away from its default, by an amount that depends on k.
void SetAll(int k, const Ref<plat::TImageFont>& font) {
  plat::SetDrawAlpha(0.1f * k);
  plat::SetBlendMode(10 + k);
  plat::SetClearColor(k, 2 * k, 3 * k);
  plat::SetDrawColor(4 * k, 5 * k, 6 * k);
  plat::SetDrawHandle(1.5f * k, 2.5f * k);
  plat::SetDrawFont(font);
  plat::SetDrawLineWidth(3.0f + k);
  plat::SetImageMaskColor(7 * k, 8 * k, 9 * k);
  plat::SetDrawOrigin(-3.0f * k, 4.0f * k);
  plat::SetDrawRotation(11.0f * k);
  plat::SetDrawScale(0.5f * k, 0.25f * k);
  plat::SetDrawViewport(k, 2 * k, 700 - k, 500 - k);
}

bool White(RGBA c) { return c.r == 255 && c.g == 255 && c.b == 255; }
bool Lit(RGBA c) { return c.r > 0 || c.g > 0 || c.b > 0; }

class Overlay : public testsupport::DriverTest {
 protected:
  void SetUp() override {
    plat::InitFreeTypeFontModule();
    testsupport::DriverTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    overlayLines = plat::MakeInstance<plat::TList>();
    stateStack = plat::MakeInstance<plat::TList>();
    peakMemory = 0;
    plat::SetBlendMode(plat::kBlendAlpha);
    plat::SetImageMaskColor(0, 0, 0);
  }
  void TearDown() override {
    overlayLines = nullptr;
    stateStack = nullptr;
    plat::SetImageMaskColor(0, 0, 0);
    testsupport::DriverTest::TearDown();
  }

  // Rows [y0, y1) in the overlay's columns that hold any lit pixel.
  static int LitRows(const testsupport::Pixels& px, int y0, int y1) {
    int rows = 0;
    for (int y = y0; y < y1; ++y)
      if (px.Count(0, y, 400, 1, Lit) > 0) ++rows;
    return rows;
  }

  static testsupport::Pixels DrawnOverlay() {
    plat::ClearScreen();
    dinfo::DrawLines();
    return testsupport::ReadBack();
  }
};

TEST_P(Overlay, ValuesAtLoad) {
  EXPECT_EQ(overlayScale, 1.0f);
  EXPECT_EQ(overlayX, 20);
  EXPECT_EQ(overlayY, 20);
}

TEST_P(Overlay, TwoPushesAndTwoPopsRestoreInReverseOrder) {
  SetAll(1, nullptr);
  const Items first = Read();
  dinfo::Push();
  SetAll(2, TrueTypeFont());
  const Items second = Read();
  dinfo::Push();
  SetAll(3, nullptr);
  ASSERT_NE(Read(), second);
  EXPECT_EQ(stateStack->Count(), 2);

  dinfo::Pop();
  EXPECT_EQ(Read(), second);
  dinfo::Pop();
  EXPECT_EQ(Read(), first);
  EXPECT_TRUE(stateStack->IsEmpty());
}

TEST_P(Overlay, PopOnAnEmptyStackChangesNothing) {
  SetAll(2, TrueTypeFont());
  const Items before = Read();
  dinfo::Pop();
  EXPECT_EQ(Read(), before);
}

TEST_P(Overlay, SnapshotKeepsItsFontAlive) {
  Ref<plat::TImageFont> font = plat::LoadImageFontFromUrl(u"incbin::consolab.ttf", 12, 0);
  ASSERT_TRUE(font);
  plat::TImageFont* raw = font.get();
  plat::SetDrawFont(font);
  font = nullptr;
  dinfo::Push();
  plat::SetDrawFont(nullptr);  // the snapshot alone holds it now
  dinfo::Pop();
  EXPECT_EQ(plat::GetDrawFont().get(), raw);
  EXPECT_EQ(plat::MeasureTextHeight(u"O"), raw->lineHeight);
}

TEST_P(Overlay, DrawLinesLeavesAllTwelveItemsAsFound) {
  for (const bool withFont : {true, false}) {
    SetAll(1, withFont ? TrueTypeFont() : nullptr);
    plat::SetDrawAlpha(1.0f);
    plat::SetBlendMode(plat::kBlendAlpha);
    const Items before = Read();
    dinfo::AddLine(u"one");
    dinfo::AddLine(u"two");
    dinfo::DrawLines();
    EXPECT_EQ(Read(), before) << "with the TrueType font: " << withFont;
    EXPECT_TRUE(overlayLines->IsEmpty());
    EXPECT_TRUE(stateStack->IsEmpty());
  }
}

TEST_P(Overlay, WhiteTextAtTheTopLeftWhateverColourWasSet) {
  plat::SetDrawColor(255, 0, 0);
  plat::SetDrawRotation(90.0f);
  plat::SetDrawScale(3.0f, 3.0f);
  dinfo::AddLine(u"PART: 1");
  const testsupport::Pixels px = DrawnOverlay();
  const testsupport::PixelRect ink = px.Bounds(Lit);
  EXPECT_GE(ink.x, 20);
  EXPECT_GE(ink.y, 20);
  EXPECT_LT(ink.y + ink.h, 20 + 2 * 16) << "two lines of the built-in font, unrotated, unscaled";
  EXPECT_GT(px.CountAll(White), 30);
  EXPECT_EQ(px.CountAll([](RGBA c) { return c.r != c.g || c.g != c.b; }), 0) << "white and its greys only";
}

// The rows the lines take, for each font: the memory line at 20, queued line k at 20 + k * h.
TEST_P(Overlay, LinesStandOneFontHeightApart) {
  for (const bool withFont : {false, true}) {
    SCOPED_TRACE(withFont ? "TrueType font" : "built-in font");
    plat::SetDrawFont(withFont ? TrueTypeFont() : nullptr);
    const int h = plat::MeasureTextHeight(u"O");
    ASSERT_GT(h, 8);
    // An empty line still takes its row: the third line is two rows below the first.
    dinfo::AddLine(u"XXXX");
    dinfo::AddLine(u"");
    dinfo::AddLine(u"XXXX");
    const testsupport::Pixels px = DrawnOverlay();
    EXPECT_EQ(LitRows(px, 0, 20), 0);
    EXPECT_GT(LitRows(px, 20, 20 + h), 0) << "the memory line";
    EXPECT_GT(LitRows(px, 20 + h, 20 + 2 * h), 0) << "line 1";
    EXPECT_EQ(LitRows(px, 20 + 2 * h, 20 + 3 * h), 0) << "the empty line 2";
    EXPECT_GT(LitRows(px, 20 + 3 * h, 20 + 4 * h), 0) << "line 3";
    EXPECT_EQ(LitRows(px, 20 + 4 * h, 600), 0);
    // Line 1 and line 3 are the same text, so the same pixels two rows apart.
    for (int dy = 0; dy < h; ++dy)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(px.At(x, 20 + h + dy).r, px.At(x, 20 + 3 * h + dy).r) << x << ", " << dy;
  }
}

TEST_P(Overlay, EmptyQueueAndASecondCallDrawOnlyTheMemoryLine) {
  for (int call = 0; call < 2; ++call) {
    const testsupport::Pixels px = DrawnOverlay();
    EXPECT_GT(LitRows(px, 20, 36), 0);
    EXPECT_EQ(LitRows(px, 36, 600), 0) << "call " << call;
    EXPECT_TRUE(stateStack->IsEmpty());
  }
  // A line queued after a call waits for the next one.
  dinfo::AddLine(u"later");
  EXPECT_EQ(overlayLines->Count(), 1);
  EXPECT_GT(LitRows(DrawnOverlay(), 36, 52), 0);
}

TEST_P(Overlay, HalfTransparentUnderAlphaHalf) {
  dinfo::AddLine(u"XXXXXXXX");
  plat::SetDrawAlpha(1.0f);
  const testsupport::Pixels opaque = DrawnOverlay();
  plat::SetDrawAlpha(0.5f);
  const testsupport::Pixels half = DrawnOverlay();
  EXPECT_GT(opaque.CountAll(White), 30);
  int brightest = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) brightest = std::max<int>(brightest, half.At(x, y).r);
  EXPECT_NEAR(brightest, 128, 3) << "white over black at alpha 0.5";
  EXPECT_EQ(plat::GetDrawAlpha(), 0.5f) << "left as the frame set it";
}

TEST_P(Overlay, PeakMemoryNeverFallsBelowTheCount) {
  const int32_t before = plat::AllocatorBytesInUse();
  dinfo::DrawLines();
  // The count was read with the snapshot alive.
  EXPECT_GE(peakMemory, before + static_cast<int32_t>(sizeof(dinfo)));
  EXPECT_LT(peakMemory, before + 64 * 1024);

  // Lower counts leave the earlier peak: the right-hand number stays.
  const int32_t high = INT32_MAX - 5;
  peakMemory = high;
  dinfo::DrawLines();
  EXPECT_EQ(peakMemory, high);

  // A count above the peak becomes the peak.
  peakMemory = 1;
  std::vector<char> ballast(1 << 20);
  dinfo::DrawLines();
  EXPECT_GE(peakMemory, before + (1 << 20));
}

TEST_P(Overlay, MemoryLineShowsCountArrowPeak) {
  // With the peak far above any count, the line is "<count> -> 2000000000": its right-hand part
  // matches that text drawn alone, aligned at the line's right end in the fixed-pitch built-in font.
  peakMemory = 2000000000;
  const testsupport::Pixels px = DrawnOverlay();
  const testsupport::PixelRect ink = px.Bounds(Lit);
  ASSERT_GT(ink.w, 0);
  plat::ClearScreen();
  plat::SetDrawColor(255, 255, 255);
  const plat::Text tail = u" -> 2000000000";
  const int right = ink.x + ink.w;  // one past the last inked column
  // The built-in font is 8 pixels a glyph; the last glyph "0" ends near its cell's right edge.
  const int cellEnd = 20 + ((right - 20 + 7) / 8) * 8;
  plat::DrawTextAt(tail, static_cast<float>(cellEnd - 8 * static_cast<int>(tail.size())), 20.0f);
  const testsupport::Pixels ref = testsupport::ReadBack();
  for (int y = 20; y < 36; ++y)
    for (int x = cellEnd - 8 * static_cast<int>(tail.size()); x < cellEnd; ++x)
      ASSERT_EQ(px.At(x, y).r, ref.At(x, y).r) << x << ", " << y;
  // And the count in front of it is at least one digit.
  EXPECT_LE(ink.x, cellEnd - 8 * static_cast<int>(tail.size()) - 4);
}

TEST_P(Overlay, AddLineBoxesTheText) {
  dinfo::AddLine(u"abc");
  Ref<plat::TString> s = plat::CastToClass<plat::TString>(overlayLines->TakeFirst());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->value, u"abc");
}

INSTANTIATE_TEST_SUITE_P(Drivers, Overlay, testsupport::AllDrivers(), testsupport::DriverParamName);

}  // namespace
