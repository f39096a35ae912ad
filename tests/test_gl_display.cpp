// Displays and their drawing state, on both drivers where both exist, with pixels read back.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/gl/gl_driver.h"
#include "platform/graphics/image.h"
#include "platform/media/font.h"
#include "platform/system/sdl_window.h"
#include "tests/support/display_fixture.h"

using namespace plat;
using testsupport::IsRgb;
using testsupport::NotRgb;
using testsupport::PixelRect;
using testsupport::Pixels;
using testsupport::ReadBack;
using testsupport::RGBA;
using testsupport::SolidPixmap;

namespace {

// ---- Where a scaled display lands -------------------------------------------------------------

struct FitCase {
  // The size of the display as it was opened, followed by the size of the drawable it has to fit
  // into, in the order FitDisplay takes them.
  int w, h, dw, dh;
  FitRect want;
};

// The smaller of the two size ratios decides the scale, and what is left over is split in half.
// For 640x400 in 1024x768 the ratios are 1.6 and 1.92, so 1.6 gives 1024x640, and the 128 spare
// rows leave 64 above. For 300x100 in 100x100 a third of the height is 33.3, rounded down to 33,
// and half of the remaining 67 rows is again rounded down to 33.
TEST(FitDisplay, KeepsAspectAndCentres) {
  const FitCase cases[] = {
      {800, 600, 800, 600, {0, 0, 800, 600}},      // identity
      {800, 600, 1024, 768, {0, 0, 1024, 768}},    // same aspect: the whole drawable
      {640, 400, 1024, 768, {0, 64, 1024, 640}},   // wider: bars above and below
      {800, 600, 1920, 1080, {240, 0, 1440, 1080}},  // narrower: bars left and right
      {300, 100, 100, 100, {0, 33, 100, 33}},      // shrunk, rounded down
      {0, 600, 800, 600, {0, 0, 800, 600}},        // degenerate display: the drawable
  };
  for (const FitCase& c : cases) {
    const FitRect r = FitDisplay(c.w, c.h, c.dw, c.dh);
    EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
    EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
    EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
    EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
  }
}

// ---- The drawing state of a display -----------------------------------------------------------

// One item of the drawing state: how to move it off its default and how to recognise the default.
struct StateItem {
  const char* name;
  // Must set something other than the default, because the test expects isDefault to turn false
  // after it.
  std::function<void()> change;
  // Asks the getter at the time of the call, so the same item can be checked before a change,
  // after it and after another opening.
  std::function<bool()> isDefault;
};

// The items act on the one global drawing state and hold no copy of it. The two sizes matter to
// the viewport item alone, whose default is the whole display, so the list has to be built for the
// size that is open when it is checked.
std::vector<StateItem> StateItems(int displayW, int displayH) {
  return {
      {"colour", [] { SetDrawColor(1, 2, 3); },
       [] {
         int r, g, b;
         GetDrawColor(r, g, b);
         return r == 255 && g == 255 && b == 255;
       }},
      {"alpha", [] { SetDrawAlpha(0.25f); }, [] { return GetDrawAlpha() == 1.0f; }},
      {"blend", [] { SetBlendMode(kBlendAlpha); }, [] { return GetBlendMode() == kBlendMask; }},
      {"clear colour", [] { SetClearColor(9, 8, 7); },
       [] {
         int r, g, b;
         GetClearColor(r, g, b);
         return r == 0 && g == 0 && b == 0;
       }},
      {"line width", [] { SetDrawLineWidth(3.5f); }, [] { return GetDrawLineWidth() == 1.0f; }},
      {"rotation", [] { SetDrawRotation(45.0f); }, [] { return GetDrawRotation() == 0.0f; }},
      {"scale", [] { SetDrawScale(2.0f, 3.0f); },
       [] {
         float x, y;
         GetDrawScale(x, y);
         return x == 1.0f && y == 1.0f;
       }},
      {"origin", [] { SetDrawOrigin(5.0f, 6.0f); },
       [] {
         float x, y;
         GetDrawOrigin(x, y);
         return x == 0.0f && y == 0.0f;
       }},
      {"handle", [] { SetDrawHandle(7.0f, 8.0f); },
       [] {
         float x, y;
         GetDrawHandle(x, y);
         return x == 0.0f && y == 0.0f;
       }},
      {"viewport", [] { SetDrawViewport(10, 20, 30, 40); },
       [=] {
         int x, y, w, h;
         GetDrawViewport(x, y, w, h);
         return x == 0 && y == 0 && w == displayW && h == displayH;
       }},
      {"image font", [] { SetDrawFont(MakeInstance<TImageFont>()); }, [] { return !GetDrawFont(); }},
  };
}

class DisplayState : public testsupport::DriverTest {};

// Works in three passes over the whole list: all default, all changed, then all default again
// after the opening. The middle pass matters, because a setter that did nothing would otherwise
// let the last pass succeed without proving anything.
TEST_P(DisplayState, EveryOpeningStartsFromTheDefaults) {
  const std::vector<StateItem> items = StateItems(800, 600);
  for (const StateItem& item : items) EXPECT_TRUE(item.isDefault()) << "first opening: " << item.name;
  // All changes are made before the first check, so a setter that put back another item's default
  // would show up here.
  for (const StateItem& item : items) item.change();
  for (const StateItem& item : items) EXPECT_FALSE(item.isDefault()) << "changed: " << item.name;
  // Kept out of the item list because the opposite rule holds for it: an opening must leave it
  // alone.
  SetImageMaskColor(10, 11, 12);

  // Another size, so the viewport default is seen to follow the display.
  ASSERT_TRUE(testsupport::OpenDisplayOn(GetParam(), 320, 200));
  // A list built for 800x600 would fail here on the viewport, whose default must now read 320x200.
  for (const StateItem& item : StateItems(320, 200)) EXPECT_TRUE(item.isDefault()) << "re-opened: " << item.name;
  // The image mask colour belongs to image loading and survives the opening.
  int r, g, b;
  GetImageMaskColor(r, g, b);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 11);
  EXPECT_EQ(b, 12);
  // Put to black by hand, as no later opening will do it and the colour would otherwise reach
  // tests that follow in the same process.
  SetImageMaskColor(0, 0, 0);
}

// All setters run before the first getter, so a value that overwrites another is noticed. The
// floats are compared exactly: they must be stored as given, so -33.3 degrees is not brought into
// 0 to 360 and a negative scale keeps its sign.
TEST_P(DisplayState, EverySetterRestoresWhatItsGetterReturned) {
  Ref<TImageFont> font = MakeInstance<TImageFont>();
  SetDrawColor(0, 128, 255);
  SetDrawAlpha(0.3f);
  SetBlendMode(7);  // not one the drivers know, kept all the same
  SetClearColor(255, 1, 254);
  SetDrawLineWidth(0.1f);
  SetDrawOrigin(-2.5f, 1e6f);
  SetDrawHandle(0.125f, -7.75f);
  SetDrawRotation(-33.3f);
  SetDrawScale(0.1f, -2.0f);
  // Starts left of the display, is wider than it and has no height. The setter must not clamp any
  // of this; cutting to the display is a matter for drawing, as TheViewportClips shows.
  SetDrawViewport(-5, 7, 9000, 0);
  SetDrawFont(font);

  int r, g, b, vx, vy, vw, vh;
  float x, y;
  GetDrawColor(r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(GetDrawAlpha(), 0.3f);
  EXPECT_EQ(GetBlendMode(), 7);
  GetClearColor(r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(b, 254);
  EXPECT_EQ(GetDrawLineWidth(), 0.1f);
  GetDrawOrigin(x, y);
  EXPECT_EQ(x, -2.5f);
  EXPECT_EQ(y, 1e6f);
  GetDrawHandle(x, y);
  EXPECT_EQ(x, 0.125f);
  EXPECT_EQ(y, -7.75f);
  EXPECT_EQ(GetDrawRotation(), -33.3f);
  GetDrawScale(x, y);
  EXPECT_EQ(x, 0.1f);
  EXPECT_EQ(y, -2.0f);
  GetDrawViewport(vx, vy, vw, vh);
  EXPECT_EQ(vx, -5);
  EXPECT_EQ(vy, 7);
  EXPECT_EQ(vw, 9000);
  EXPECT_EQ(vh, 0);
  // Compares addresses: the getter has to give back the very object that was set, not an equal
  // one.
  EXPECT_EQ(GetDrawFont().get(), font.get());

  // One call replaces the rotation and both scales, and the separate getters must see it: 90, 3
  // and 4 in place of -33.3, 0.1 and -2.
  SetDrawTransform(90.0f, 3.0f, 4.0f);
  EXPECT_EQ(GetDrawRotation(), 90.0f);
  GetDrawScale(x, y);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 4.0f);
}

// ---- Display generations and the frame cache --------------------------------------------------

class Generations : public testsupport::DriverTest {};

// Counts from the value found at the start, since earlier tests have moved the counter. With 5 at
// the start, closing gives 6, closing again stays at 6, opening gives 7, opening over the open
// display gives 9 (one step for the closing, one for the opening), and the failed opening gives
// 10.
TEST_P(Generations, GrowAtEveryOpeningAndEveryClosingOfAnOpenDisplay) {
  const int open = DisplayGeneration();
  // The counter steps over zero, as the wrap test below checks, so an open display must not show
  // it.
  ASSERT_NE(open, 0);
  CloseGraphicsMode();
  EXPECT_EQ(DisplayGeneration(), open + 1);
  CloseGraphicsMode();  // nothing open: no change
  EXPECT_EQ(DisplayGeneration(), open + 1);
  ASSERT_TRUE(OpenGraphicsMode(800, 600, 0, 60, 0));
  EXPECT_EQ(DisplayGeneration(), open + 2);
  // Opening over an open display closes it first.
  ASSERT_TRUE(OpenGraphicsMode(800, 600, 0, 60, 0));
  EXPECT_EQ(DisplayGeneration(), open + 4);
  // A failed opening still closes the open display, and opens nothing.
  EXPECT_FALSE(OpenGraphicsMode(0, 600, 0, 60, 0));
  EXPECT_EQ(DisplayGeneration(), open + 5);
  EXPECT_FALSE(CurrentGraphics());
}

TEST_P(Generations, AnImageFrameIsMadeOncePerDisplayAndAnewAfterEveryChange) {
  Ref<TImage> img = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  ASSERT_TRUE(img);
  TImageFrame* first = img->DriverFrame(0);
  ASSERT_NE(first, nullptr);
  // Keeps the first frame alive after the image lets go of it. Otherwise the second frame could be
  // allocated at the same address and the comparison of pointers below would fail for no reason.
  Ref<TImageFrame> keep(first);
  EXPECT_EQ(img->DriverFrame(0), first);
  EXPECT_EQ(img->DriverFrame(1), nullptr);  // the picture has one frame

  // The driver stays the same, so only the new opening can be the reason for a new frame.
  ASSERT_TRUE(testsupport::OpenDisplayOn(GetParam()));
  TImageFrame* second = img->DriverFrame(0);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);

  CloseGraphicsMode();
  EXPECT_EQ(img->DriverFrame(0), nullptr);  // no display, no frame
}

// Each round forces a generation, makes a frame, closes and opens once. From INT_MAX - 1 the
// closing gives INT_MAX and the opening INT_MIN; from -2 the closing gives -1 and the opening goes
// past 0 to 1. Negative generations are therefore valid, and code that asks whether a frame is
// current must not rely on one number being larger than another.
TEST_P(Generations, WrapFromTheLargestIntToTheSmallestAndPassOverZero) {
  Ref<TImage> img = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  ASSERT_TRUE(img);
  const struct {
    int start;
    int afterClose, afterOpen;
  } cases[] = {
      {INT_MAX - 1, INT_MAX, INT_MIN},
      {INT_MAX, INT_MIN, INT_MIN + 1},
      {-2, -1, 1},
      {-1, 1, 2},
  };
  // Each round leaves a display open, which the next one needs. The generation it ends on differs
  // from the next start, so the frame cached by the last round is not taken over.
  for (const auto& c : cases) {
    // Moved while the display is open, so the next frame is made at this generation.
    SetDisplayGenerationForTest(c.start);
    ASSERT_EQ(DisplayGeneration(), c.start);
    // Held for the whole round so that its address cannot be given to the new frame it is compared
    // with.
    Ref<TImageFrame> before(img->DriverFrame(0));
    ASSERT_TRUE(before) << c.start;
    CloseGraphicsMode();
    EXPECT_EQ(DisplayGeneration(), c.afterClose) << c.start;
    ASSERT_TRUE(testsupport::OpenDisplayOn(GetParam()));
    EXPECT_EQ(DisplayGeneration(), c.afterOpen) << c.start;
    // A frame made before the wrap is not taken for one of the new display.
    TImageFrame* after = img->DriverFrame(0);
    ASSERT_NE(after, nullptr) << c.start;
    EXPECT_NE(after, before.get()) << c.start;
    // The second request shows that the frame is also kept at the wrapped generation, not made
    // anew at every call.
    EXPECT_EQ(img->DriverFrame(0), after) << c.start;
  }
}

// ---- Clearing, presenting and drawing ---------------------------------------------------------

class Drawing : public testsupport::DriverTest {
 protected:
  // Made while the fixture is constructed, so it must not depend on anything done in SetUp. An
  // image can exist without a display; its driver frame is requested later.
  Ref<TImage> white_ = CreateImageFromPixmap(SolidPixmap(16, 16, {255, 255, 255, 255}), 0);
};

// In OpenGL a clear obeys the scissor box, so a driver that clips by scissor has to lift it here.
// A clipped clear would colour 100 pixels instead of 480,000.
TEST_P(Drawing, ClearFillsTheWholeDisplayInTheClearColourWhateverTheViewport) {
  SetClearColor(10, 20, 30);
  SetDrawViewport(100, 100, 10, 10);
  ClearScreen();
  const Pixels px = ReadBack();
  ASSERT_EQ(px.width, 800);
  ASSERT_EQ(px.height, 600);
  EXPECT_EQ(px.CountAll(IsRgb(10, 20, 30)), 800 * 600);
}

// The bounds alone would accept holes or softened edges. Counting 7 * 5 = 35 pure white pixels
// rules out both.
TEST_P(Drawing, AQuadAtWholePixelsCoversExactlyItsSize) {
  ClearScreen();
  DrawImageInRect(white_, 10.0f, 20.0f, 7.0f, 5.0f, 0);
  EXPECT_EQ(ReadBack().Bounds(NotRgb(0, 0, 0)), (PixelRect{10, 20, 7, 5}));
  EXPECT_EQ(ReadBack().CountAll(IsRgb(255, 255, 255)), 35);
}

// The quad covers the whole display each time, so what shows is the viewport cut to the display:
// from 780 only 20 columns remain, from 590 only 10 rows. The first case is not centred
// vertically, so measuring from the bottom instead of the top would give 440 instead of 120.
TEST_P(Drawing, TheViewportClips) {
  struct Case {
    int x, y, w, h;
    PixelRect want;
  } cases[] = {
      {100, 120, 50, 40, {100, 120, 50, 40}},
      {780, 590, 100, 100, {780, 590, 20, 10}},  // beyond the display's edge
      {0, 0, 800, 600, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    // Relies on the clear ignoring the viewport left over from the previous round.
    ClearScreen();
    SetDrawViewport(c.x, c.y, c.w, c.h);
    DrawImageInRect(white_, 0.0f, 0.0f, 800.0f, 600.0f, 0);
    EXPECT_EQ(ReadBack().Bounds(NotRgb(0, 0, 0)), c.want) << "viewport " << c.x << "," << c.y;
  }
}

// The blue background tells the outcomes apart. In the blended case a is about 0.392, so red and
// green become 255 * 0.392 = 100 and blue becomes 100 + 100 * 0.608 = 161. A dropped pixel stays
// at 0, 0, 100.
TEST_P(Drawing, BlendModesAndColour) {
  // Texel alpha 200 passes the mask test, 100 does not.
  Ref<TImage> strong = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 200}), 0);
  Ref<TImage> weak = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 100}), 0);
  SetClearColor(0, 0, 100);
  struct Case {
    int blend;
    const Ref<TImage>* image;
    int r, g, b;
    float alpha;
    // Only red, green and blue are compared; the fourth number just fills the initialiser.
    RGBA want;
  } cases[] = {
      {kBlendMask, &strong, 255, 128, 0, 1.0f, {255, 128, 0, 0}},  // drawn unblended, modulated
      {kBlendMask, &weak, 255, 255, 255, 1.0f, {0, 0, 100, 0}},    // dropped
      {kBlendAlpha, &strong, 255, 255, 255, 0.5f, {100, 100, 161, 0}},  // a = 200/255 * 0.5
      {0, &weak, 255, 255, 255, 1.0f, {255, 255, 255, 0}},       // no test, no blending
  };
  for (const Case& c : cases) {
    ClearScreen();
    SetBlendMode(c.blend);
    SetDrawColor(c.r, c.g, c.b);
    SetDrawAlpha(c.alpha);
    DrawImage(*c.image, 50.0f, 50.0f, 0);
    // One pixel inside the 4x4 image, away from its edges. The tolerance of 2 below leaves room
    // for rounding to eight bits.
    const RGBA got = ReadBack().At(51, 51);
    EXPECT_NEAR(got.r, c.want.r, 2) << "blend " << c.blend;
    EXPECT_NEAR(got.g, c.want.g, 2) << "blend " << c.blend;
    EXPECT_NEAR(got.b, c.want.b, 2) << "blend " << c.blend;
  }
}

TEST_P(Drawing, PresentingCountsAndKeepsTheState) {
  Ref<TDriver2D> d = CurrentGraphicsDriver();
  // The counter runs on across tests, so only the difference is checked. Both arguments must count
  // as one flip each.
  const int64_t flips = d->stats.flips;
  SetBlendMode(kBlendAlpha);
  FlipBuffers(1);
  FlipBuffers(0);
  EXPECT_EQ(d->stats.flips, flips + 2);
  EXPECT_EQ(GetBlendMode(), kBlendAlpha);
}

// A parameterised suite runs nothing until it is instantiated, so each fixture needs its own line.
INSTANTIATE_TEST_SUITE_P(Drivers, DisplayState, testsupport::AllDrivers(), testsupport::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, Generations, testsupport::AllDrivers(), testsupport::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, Drawing, testsupport::AllDrivers(), testsupport::DriverParamName);

// ---- Without a display ------------------------------------------------------------------------

TEST(NoDisplay, ClearingDrawingAndPresentingDoNothing) {
  testsupport::RegisterEmbeddedAssets();
  for (const char* name : {"gl", "sw"}) {
    Ref<TDriver2D> d = testsupport::DriverByName(name);
    // A driver that is not available here is passed over, not reported as a failure.
    if (!d) continue;
    SelectGraphicsDriver(d, 2);
    CloseGraphicsMode();
    // Copied after the closing, so whatever that did is already in the numbers and only the calls
    // below could change them.
    const DriverStats before = d->stats;
    Ref<TImage> img = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
    ClearScreen();
    DrawImage(img, 0.0f, 0.0f, 0);
    DrawImageInRect(img, 0.0f, 0.0f, 10.0f, 10.0f, 0);
    FlipBuffers(0);
    EXPECT_EQ(img->DriverFrame(0), nullptr) << name;
    std::vector<uint8_t> rgba;
    int w = -1, h = -1;
    EXPECT_FALSE(ReadDisplayPixels(rgba, w, h)) << name;
    EXPECT_EQ(d->stats.quads, before.quads) << name;
    EXPECT_EQ(d->stats.clears, before.clears) << name;
    EXPECT_EQ(d->stats.flips, before.flips) << name;
    EXPECT_EQ(CurrentGraphicsWidth(), 0);
    EXPECT_EQ(CurrentGraphicsHeight(), 0);
  }
}

// ---- The OpenGL driver's own rules ------------------------------------------------------------

class GLDisplay : public ::testing::Test {
 protected:
  // A failed assertion in SetUp makes gtest skip the test body, so the tests can count on an open
  // OpenGL display.
  void SetUp() override { ASSERT_TRUE(testsupport::OpenDisplayOn("gl")); }
  void TearDown() override { CloseGraphicsMode(); }
};

TEST_F(GLDisplay, AFrameOfAnEarlierDisplayIsNeverDrawn) {
  Ref<TImage> img = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  Ref<TImageFrame> old(img->DriverFrame(0));
  ASSERT_TRUE(old);
  ASSERT_TRUE(testsupport::OpenDisplayOn("gl"));
  ClearScreen();
  const int64_t quads = GLDriver2D()->stats.quads;
  // Calls the frame directly, past the image's own check in DriverFrame, so the frame itself has
  // to notice that its display is gone.
  old->Draw(0.0f, 0.0f, 4.0f, 4.0f, 10.0f, 10.0f);
  EXPECT_EQ(GLDriver2D()->stats.quads, quads);
  EXPECT_EQ(ReadBack().CountAll(NotRgb(0, 0, 0)), 0);
  // Released now, long after its context went: it must not touch the new one.
  old = nullptr;
  // The image may still hold the old frame in its cache, so it goes too. Texture names belong to a
  // context and a new one can hand out the same numbers, so deleting the old name now could hit a
  // texture of the new display.
  img = nullptr;
  DrawImage(CreateImageFromPixmap(SolidPixmap(2, 2, {255, 0, 0, 255}), 0), 1.0f, 1.0f, 0);
  EXPECT_EQ(ReadBack().CountAll(IsRgb(255, 0, 0)), 4);
}

TEST_F(GLDisplay, AFrameReleasedWhileItsDisplayIsOpenDeletesItsTexture) {
  Ref<TImage> img = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  auto* frame = dynamic_cast<TGLImageFrame*>(img->DriverFrame(0));
  ASSERT_NE(frame, nullptr);
  // Read before the release, because the frame pointer is borrowed from the image and dangles once
  // the image is gone.
  const GLuint name = static_cast<GLuint>(frame->texture);
  EXPECT_TRUE(glIsTexture(name));
  img = nullptr;
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GLDisplay, FullScreenInAModeOfTheDisplaysSize) {
  ASSERT_TRUE(testsupport::OpenDisplayOn("gl", 640, 400, 32));
  SetClearColor(200, 0, 0);
  ClearScreen();
  const Pixels px = ReadBack();
  // The offscreen video driver offers every size; a real screen may not.
  if (px.width != 640 || px.height != 400) GTEST_SKIP() << "the screen has no 640x400 mode";
  EXPECT_EQ(px.CountAll(IsRgb(200, 0, 0)), 640 * 400);
}

TEST_F(GLDisplay, WithoutAModeOfItsSizeFullScreenShowsTheDisplayScaledWithBlackBorders) {
  SetNoExactDisplayModeForTest(true);
  const bool opened = testsupport::OpenDisplayOn("gl", 640, 400, 32);
  // Switched back before the assertion, which leaves the test on failure and would otherwise keep
  // the setting on for later tests.
  SetNoExactDisplayModeForTest(false);
  ASSERT_TRUE(opened);
  // The display still reports the size it was opened with, while the pixels read back have the
  // size of the screen.
  EXPECT_EQ(CurrentGraphicsWidth(), 640);
  SetClearColor(200, 0, 0);
  ClearScreen();
  Pixels px = ReadBack();
  if (px.width == 640 && px.height == 400) GTEST_SKIP() << "the desktop is 640x400 itself";
  const FitRect fit = FitDisplay(640, 400, px.width, px.height);
  EXPECT_EQ(px.Bounds(IsRgb(200, 0, 0)), (PixelRect{fit.x, fit.y, fit.w, fit.h}));
  // On a 1024x768 screen the display fills 1024x640 from row 64, which leaves 1024 * 128 = 131,072
  // black pixels.
  EXPECT_EQ(px.CountAll(IsRgb(0, 0, 0)), px.width * px.height - fit.w * fit.h);

  // Drawing and clipping happen in display pixels, scaled with the display.
  Ref<TImage> white = CreateImageFromPixmap(SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  // Half the display's width, so half the fitted width must turn white: 512 columns on a 1024x768
  // screen.
  SetDrawViewport(0, 0, 320, 400);
  DrawImageInRect(white, 0.0f, 0.0f, 640.0f, 400.0f, 0);
  px = ReadBack();
  EXPECT_EQ(px.Bounds(IsRgb(255, 255, 255)), (PixelRect{fit.x, fit.y, fit.w / 2, fit.h}));
}

}  // namespace
