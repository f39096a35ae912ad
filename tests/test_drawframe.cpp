// Drawing atlas frames from the picture's one image frame, on both drivers, with pixels read back;
// and the OpenGL driver's texture rules the atlas coordinates rest on.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "atlas/zel.h"
#include "platform/d3d7/d3d7_frame.h"
#include "platform/gl/gl.h"
#include "platform/gl/gl_driver.h"
#include "platform/media/font.h"
#include "platform/runtime/core.h"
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

// Every colour has alpha 255, so a mask that keeps texels of alpha 128 and up keeps them all, and
// a missing pixel means a wrong rectangle.
constexpr RGBA kMagenta{255, 0, 255, 255}, kRed{255, 0, 0, 255}, kYellow{255, 255, 0, 255},
    kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
// Differs from every colour in the synthetic picture, pure blue included, so NotRgb(0, 0, kClearB)
// counts exactly the pixels a draw changed.
constexpr int kClearB = 64;  // clear colour (0, 0, 64)

// A 64 x 32 picture of magenta with three solid frames: 0 red 8x18 with a yellow top row, 1 green
// 8x18, 2 blue 9x17. Magenta anywhere on screen means the whole picture was drawn.
Ref<TZel> LoadSyntheticAtlas() {
  Pixmap pm = testsupport::SolidPixmap(64, 32, kMagenta);
  testsupport::FillPixmap(pm, 0, 0, 8, 18, kRed);
  // Must come after the red fill, which would cover it. The row marks the frame's top edge, so a
  // test can tell which way a turned frame faces.
  testsupport::FillPixmap(pm, 0, 0, 8, 1, kYellow);
  // The frames touch with no gap: green starts at x = 8 where red ends, and blue at 16.
  // Coordinates off by one texel therefore pick up a neighbour's colour and fail the counts.
  testsupport::FillPixmap(pm, 8, 0, 8, 18, kGreen);
  testsupport::FillPixmap(pm, 16, 0, 9, 17, kBlue);
  // The table repeats the rectangles filled above, so a change to either must be made in both.
  const Text url = testsupport::RegisterAtlasFiles("dfsynth",
                                                   "#frames: 3\n"
                                                   "#name, x, y, w, h, charW, parent, frame\n"
                                                   "red, 0, 0, 8, 18, 8, g, 0\n"
                                                   "green, 8, 0, 8, 18, 8, g, 1\n"
                                                   "blue, 16, 0, 9, 17, 9, g, 2\n",
                                                   pm);
  // Nearest sampling keeps every colour exact, even turned.
  return TZel::Load(url, 0);
}

// Accepts the yellow top row as well as red, so a complete frame 0 counts 8 * 18 = 144.
bool IsRedFrame(RGBA c) { return (c.r == 255 && c.g == 0 && c.b == 0) || (c.r == 255 && c.g == 255 && c.b == 0); }
bool IsMagenta(RGBA c) { return c.r == 255 && c.g == 0 && c.b == 255; }

// The parameter is a driver name, "gl" or "sw", and each test runs on a display already open on
// that driver and cleared.
class DrawFrame : public testsupport::DriverTest {
 protected:
  void SetUp() override {
    testsupport::DriverTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // checked here before anything touches the display.
    if (IsSkipped() || HasFatalFailure()) return;
    SetClearColor(0, 0, kClearB);
    ClearScreen();
    synth_ = LoadSyntheticAtlas();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use synth_ and
    // its picture without checking them again.
    ASSERT_TRUE(synth_ && synth_->image);
    ASSERT_EQ(synth_->widths->Length(), 3);
  }
  Ref<TZel> synth_;
};

// ---- Frame 88 of the embedded atlas -----------------------------------------------------------

TEST_P(DrawFrame, Frame88CoversExactlyItsRectangleAndShowsItsGlyph) {
  Ref<TZel> zel = TZel::Load(u"incbin::zelone.zel", -1);
  ASSERT_TRUE(zel->image);
  // The checks on the table come first because the reads at index 88 and the fixed 8 x 18 loops
  // below depend on them.
  ASSERT_GT(zel->widths->Length(), 88);
  ASSERT_EQ(zel->widths->At(88), 8);
  ASSERT_EQ(zel->heights->At(88), 18);
  EXPECT_EQ(zel->DrawFrame(100.0f, 50.0f, 88, 0.0f, 0.0f), 0);

  const Pixels px = ReadBack();
  const Pixmap& pic = testsupport::EmbeddedAtlasPicture();
  int ink = 0;
  for (int j = 0; j < 18; ++j)
    for (int i = 0; i < 8; ++i) {
      // Blend mode 1: texels of alpha 128 and up are written as they are, the rest dropped.
      const RGBA t = testsupport::PixmapAt(pic, 224 + i, 72 + j);
      // A dropped texel leaves the clear colour. Alpha selects the expected colour but is left out
      // of the comparison, which covers red, green and blue.
      const RGBA want = t.a >= 128 ? t : RGBA{0, 0, kClearB, 255};
      // Counts the opaque texels, since a rectangle of nothing but transparent ones would match
      // the cleared screen even if no draw took place.
      ink += t.a >= 128;
      const RGBA got = px.At(100 + i, 50 + j);
      EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
          << "pixel " << i << "," << j << " got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
  EXPECT_GT(ink, 10) << "the glyph has ink";
  // Nothing outside the frame's rectangle.
  EXPECT_EQ(px.CountAll(NotRgb(0, 0, kClearB)) - px.Count(100, 50, 8, 18, NotRgb(0, 0, kClearB)), 0);

  // Without the mask test the transparent texels show as well: the quad is exactly 8 x 18.
  ClearScreen();
  // Mode 0 writes texels whatever their alpha, so the bounds and the count of 144 measure the quad
  // itself rather than the glyph's ink.
  SetBlendMode(0);
  zel->DrawFrame(100.0f, 50.0f, 88, 0.0f, 0.0f);
  const Pixels all = ReadBack();
  EXPECT_EQ(all.Bounds(NotRgb(0, 0, kClearB)), (PixelRect{100, 50, 8, 18}));
  EXPECT_EQ(all.CountAll(NotRgb(0, 0, kClearB)), 8 * 18);

  // The image frame holds the frame's coordinates for the next draw.
  TImageFrame* f = zel->image->DriverFrame(0);
  float u0, v0, u1, v1;
  // The cast tells the drivers apart: the OpenGL frame keeps minimum and maximum coordinates, the
  // other keeps a pair for each corner of its quad.
  if (auto* gl = dynamic_cast<TGLImageFrame*>(f)) {
    u0 = gl->uMin, v0 = gl->vMin, u1 = gl->uMax, v1 = gl->vMax;
  } else {
    // Corners run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
    // left. Corners 0 and 2 give both extremes, and the other two must mix them.
    auto* d3d = dynamic_cast<TD3D7ImageFrame*>(f);
    ASSERT_NE(d3d, nullptr);
    u0 = d3d->quad[0].u, v0 = d3d->quad[0].v, u1 = d3d->quad[2].u, v1 = d3d->quad[2].v;
    EXPECT_EQ(d3d->quad[1].u, u1);
    EXPECT_EQ(d3d->quad[1].v, v0);
    EXPECT_EQ(d3d->quad[3].u, u0);
    EXPECT_EQ(d3d->quad[3].v, v1);
  }
  // Frame 88 lies at (224, 72) in the 256 x 256 picture: 224 / 256 = 0.875, 72 / 256 = 0.28125,
  // (224 + 8) / 256 = 0.90625 and (72 + 18) / 256 = 0.3515625. Floats hold these exactly, so plain
  // equality is sound.
  EXPECT_EQ(u0, 0.875f);
  EXPECT_EQ(v0, 0.28125f);
  EXPECT_EQ(u1, 0.90625f);
  EXPECT_EQ(v1, 0.3515625f);
}

// ---- Where the quad lands ---------------------------------------------------------------------

TEST_P(DrawFrame, HandleOriginRotationAndScalePlaceTheQuad) {
  // Draws are at (100, 50), and want is the bounding box on screen. The handle is subtracted and
  // the origin added: handle (4, 9) gives 100 - 4 = 96 and 50 - 9 = 41, while origin (10, 20)
  // gives 110 and 70.
  struct Case {
    const char* name;
    float hx, hy;
    float originX, originY;
    float stateHandleX, stateHandleY;
    float rotation, scaleX, scaleY;
    PixelRect want;
  } cases[] = {
      {"top-left on the point", 0, 0, 0, 0, 0, 0, 0, 1, 1, {100, 50, 8, 18}},
      {"handle (4, 9)", 4, 9, 0, 0, 0, 0, 0, 1, 1, {96, 41, 8, 18}},
      {"handle (w, h): bottom-right on the point", 8, 18, 0, 0, 0, 0, 0, 1, 1, {92, 32, 8, 18}},
      {"origin (10, 20)", 0, 0, 10, 20, 0, 0, 0, 1, 1, {110, 70, 8, 18}},
      {"the drawing state's handle moves nothing", 0, 0, 0, 0, 5, 7, 0, 1, 1, {100, 50, 8, 18}},
      {"rotation 90: from (x - h, y) to (x, y + w)", 0, 0, 0, 0, 0, 0, 90, 1, 1, {82, 50, 18, 8}},
      {"scale (2, 2)", 0, 0, 0, 0, 0, 0, 0, 2, 2, {100, 50, 16, 36}},
  };
  for (const Case& c : cases) {
    ClearScreen();
    // Origin, state handle and transform are set for each case, neutral values included, so no
    // case inherits from the one before.
    SetDrawOrigin(c.originX, c.originY);
    SetDrawHandle(c.stateHandleX, c.stateHandleY);
    SetDrawTransform(c.rotation, c.scaleX, c.scaleY);
    synth_->DrawFrame(100.0f, 50.0f, 0, c.hx, c.hy);
    const Pixels px = ReadBack();
    EXPECT_EQ(px.Bounds(NotRgb(0, 0, kClearB)), c.want) << c.name;
    // The box alone could have holes or a neighbour's colours inside it. The count demands that
    // the whole area shows frame 0, for example 16 * 36 = 576 pixels at scale (2, 2).
    EXPECT_EQ(px.CountAll(IsRedFrame), c.want.w * c.want.h) << c.name;
  }
}

// The box of a solid frame looks the same turned by 90 or by 90 and flipped, so this test follows
// the yellow row. An offset (dx, dy) lands at (100 - dy, 50 + dx), which puts row 0 in column 99.
TEST_P(DrawFrame, TurnedBy90TheTopEdgeRunsDownwardFromThePoint) {
  SetDrawRotation(90.0f);
  synth_->DrawFrame(100.0f, 50.0f, 0, 0.0f, 0.0f);
  // The frame's yellow top row becomes the rightmost column, from (99, 50) down 8 pixels.
  EXPECT_EQ(ReadBack().Bounds(IsRgb(255, 255, 0)), (PixelRect{99, 50, 1, 8}));
}

// ---- One image frame for every atlas frame ----------------------------------------------------

TEST_P(DrawFrame, TwoFramesInARowEachShowOnlyTheirOwnPixels) {
  // The three draws share one image frame whose coordinates each call overwrites, so every quad
  // must be drawn with its own coordinates before the next call replaces them.
  synth_->DrawFrame(100.0f, 50.0f, 0, 0.0f, 0.0f);
  synth_->DrawFrame(200.0f, 50.0f, 1, 0.0f, 0.0f);
  synth_->DrawFrame(300.0f, 50.0f, 2, 0.0f, 0.0f);
  const Pixels px = ReadBack();
  EXPECT_EQ(px.Count(100, 50, 8, 18, IsRedFrame), 144);
  EXPECT_EQ(px.Count(200, 50, 8, 18, IsRgb(0, 255, 0)), 144);
  EXPECT_EQ(px.Count(300, 50, 9, 17, IsRgb(0, 0, 255)), 153);
  // The total over the screen equals the three separate counts, 441 pixels, so nothing was drawn
  // outside the three rectangles.
  EXPECT_EQ(px.CountAll(NotRgb(0, 0, kClearB)), 144 + 144 + 153);
  EXPECT_EQ(px.CountAll(IsMagenta), 0);
}

// DrawFrame leaves its coordinates in the shared image frame and DrawImage uses what it finds
// there. Green frame 1 is therefore stretched over the picture's 64 x 32 area, and code that mixes
// the two calls must expect this.
TEST_P(DrawFrame, AnyOtherDrawOfThePictureShowsTheLastFrame) {
  synth_->DrawFrame(100.0f, 50.0f, 1, 0.0f, 0.0f);
  SetImageDrawHandle(synth_->image, 0.0f, 0.0f);
  DrawImage(synth_->image, 300.0f, 50.0f, 0);  // the picture's own size, 64 x 32
  const Pixels px = ReadBack();
  EXPECT_EQ(px.Count(300, 50, 64, 32, IsRgb(0, 255, 0)), 64 * 32);
  EXPECT_EQ(px.CountAll(IsMagenta), 0);
}

TEST_P(DrawFrame, TheFirstDrawAfterReopeningShowsFrameK) {
  synth_->DrawFrame(100.0f, 50.0f, 0, 0.0f, 0.0f);
  // The same driver again, then the other one: each time a new image frame over the whole picture.
  std::vector<std::string> next = {GetParam()};
  const std::string other = GetParam() == "gl" ? "sw" : "gl";
  // The second driver joins the list only if it can be found, so the test still covers reopening
  // where there is just one.
  if (testsupport::DriverByName(other)) next.push_back(other);
  for (const std::string& driver : next) {
    ASSERT_TRUE(testsupport::OpenDisplayOn(driver)) << driver;
    SetClearColor(0, 0, kClearB);
    ClearScreen();
    // Asking for the image frame before DrawFrame shows the coordinates it starts with; after the
    // draw they would be those of frame 1.
    TImageFrame* fresh = synth_->image->DriverFrame(0);
    if (auto* gl = dynamic_cast<TGLImageFrame*>(fresh)) {
      EXPECT_EQ(gl->uMax, 1.0f);  // 64 x 32 fills its texture
      EXPECT_EQ(gl->vMax, 1.0f);
    }
    synth_->DrawFrame(100.0f, 50.0f, 1, 0.0f, 0.0f);
    const Pixels px = ReadBack();
    EXPECT_EQ(px.Count(100, 50, 8, 18, IsRgb(0, 255, 0)), 144) << driver;
    // Together with the count above, this says that the screen holds the 144 green pixels and
    // nothing else.
    EXPECT_EQ(px.CountAll(NotRgb(0, 0, kClearB)), 144) << driver;
  }
}

TEST_P(DrawFrame, SetsThePicturesHandleAndNothingOfTheDrawingState) {
  // An empty font will do, because the test compares its identity and draws no text with it.
  Ref<TImageFont> font = MakeInstance<TImageFont>();
  SetDrawColor(200, 100, 50);
  SetDrawAlpha(0.75f);
  SetBlendMode(kBlendAlpha);
  SetDrawLineWidth(2.0f);
  SetDrawOrigin(1.0f, 2.0f);
  SetDrawHandle(3.0f, 4.0f);
  SetDrawTransform(10.0f, 1.5f, 0.5f);
  SetDrawViewport(5, 6, 700, 500);
  SetDrawFont(font);
  // A copy by value; a pointer to the live state would be compared with itself at the end.
  const DrawState before = *CurrentDrawState();

  // The handle differs from the state's own (3, 4), so writing it to the drawing state by mistake
  // would show in the comparison.
  synth_->DrawFrame(100.0f, 50.0f, 2, 3.5f, -2.0f);
  EXPECT_EQ(synth_->image->handleX, 3.5f);
  EXPECT_EQ(synth_->image->handleY, -2.0f);

  // Every field, the rotation-and-scale matrix included.
  EXPECT_TRUE(*CurrentDrawState() == before);
  EXPECT_EQ(CurrentDrawState()->font.get(), font.get());
}

TEST_P(DrawFrame, ARunOfFramesBindsTheTextureOnceAndAllocatesNothing) {
  synth_->DrawFrame(0.0f, 0.0f, 0, 0.0f, 0.0f);  // the image frame exists from here on
  // Drawing another image binds that image's texture, so the run below has to bind the atlas again
  // exactly once. Without this the atlas could still be bound and the expected count of one would
  // not hold.
  Ref<TImage> other = CreateImageFromPixmap(testsupport::SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  DrawImage(other, 0.0f, 0.0f, 0);

  Ref<TDriver2D> d = CurrentGraphicsDriver();
  const DriverStats before = d->stats;
  const int64_t allocations = AllocationCount();
  // The index cycles 0, 1, 2, so coordinates change at every step while the texture stays the
  // same.
  for (int i = 0; i < 30; ++i) synth_->DrawFrame(static_cast<float>(10 * i), 100.0f, i % 3, 0.0f, 0.0f);
  EXPECT_EQ(AllocationCount(), allocations);
  EXPECT_EQ(d->stats.textureBinds, before.textureBinds + 1);
  EXPECT_EQ(d->stats.quads, before.quads + 30);
}

// ---- What the callers never do ----------------------------------------------------------------

TEST_P(DrawFrame, AFrameIndexOutsideTheTableDrawsNothingAndLeavesTheHandle) {
  // A handle unlike any passed below, so an early write by DrawFrame would be noticed.
  SetImageDrawHandle(synth_->image, 1.0f, 2.0f);
  Ref<TDriver2D> d = CurrentGraphicsDriver();
  const int64_t quads = d->stats.quads;
  // Valid indices are 0 to 2. The list takes the nearest value on each side, -1 and 3, and the
  // extremes of int.
  for (int k : {-1, 3, 1000000, INT_MIN, INT_MAX}) EXPECT_EQ(synth_->DrawFrame(100.0f, 50.0f, k, 0.0f, 0.0f), 0) << k;
  // The quad counter catches what pixels can't: a quad sent off the screen or with no area would
  // leave the screen unchanged too.
  EXPECT_EQ(d->stats.quads, quads);
  EXPECT_EQ(synth_->image->handleX, 1.0f);
  EXPECT_EQ(synth_->image->handleY, 2.0f);
  EXPECT_EQ(ReadBack().CountAll(NotRgb(0, 0, kClearB)), 0);
}

TEST_P(DrawFrame, AnAtlasWithoutItsPictureDrawsNothing) {
  synth_->ClearImage();
  EXPECT_EQ(synth_->DrawFrame(100.0f, 50.0f, 0, 0.0f, 0.0f), 0);
  // Loading a name that does not exist must still yield an object, since DrawFrame is called on it
  // without a check.
  Ref<TZel> missing = TZel::Load(u"incbin::no-such-atlas.zel", -1);
  EXPECT_EQ(missing->DrawFrame(100.0f, 50.0f, 0, 0.0f, 0.0f), 0);
  EXPECT_EQ(ReadBack().CountAll(NotRgb(0, 0, kClearB)), 0);
}

TEST_P(DrawFrame, WithoutADisplayNothingIsDrawn) {
  CloseGraphicsMode();
  const int64_t quads = CurrentGraphicsDriver()->stats.quads;
  // The driver stays current after the display closes, which is why its counter can still be read
  // on both sides of this call.
  EXPECT_EQ(synth_->DrawFrame(100.0f, 50.0f, 0, 4.0f, 9.0f), 0);
  EXPECT_EQ(CurrentGraphicsDriver()->stats.quads, quads);
  // The handle is set all the same; only the draw finds no frame.
  EXPECT_EQ(synth_->image->handleX, 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DrawFrame, testsupport::AllDrivers(), testsupport::DriverParamName);

TEST(InitZelModule, RunsOnceAndASecondCallChangesNothing) {
  EXPECT_EQ(InitZelModule(), 0);
  ASSERT_TRUE(CurrentGraphicsDriver());
  // Puts a known selection in place between the two calls, so the checks after the second can tell
  // whether it was left alone.
  SelectGraphicsDriver(GetGLDriver2D(), 2);
  EXPECT_EQ(InitZelModule(), 0);
  EXPECT_EQ(CurrentGraphicsDriver().get(), GetGLDriver2D().get());
  EXPECT_EQ(CurrentDefaultGraphicsFlags(), 2);
}

// ---- The OpenGL driver's textures -------------------------------------------------------------

class GLTextures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testsupport::OpenDisplayOn("gl")); }
  void TearDown() override {
    // The size limit and the error hook are global and would carry over into later tests; 0 lifts
    // the limit and a null hook restores the default handling.
    SetGLMaxTextureSizeForTest(0);
    SetPlatformErrorHook(nullptr);
    CloseGraphicsMode();
  }

  // The frame of a new image over pm, made now.
  TGLImageFrame* MakeFrame(const Pixmap& pm, int flags) {
    // The fixture holds the image so that the raw frame pointer returned stays usable. The next
    // MakeFrame replaces the image, so a pointer from an earlier call must not be used after it.
    image_ = CreateImageFromPixmap(pm, flags);
    return image_ ? dynamic_cast<TGLImageFrame*>(image_->DriverFrame(0)) : nullptr;
  }

  // Reads the texture behind the driver's back, then puts its binding back.
  struct TexInfo {
    int w = 0, h = 0, mag = 0, min = 0, wrapS = 0, wrapT = 0;
    // Holds the level that was asked for, whatever its number, as tightly packed RGBA rows. It
    // stays empty if the texture has no such level.
    std::vector<uint8_t> level0;
  };
  TexInfo Inspect(const TGLImageFrame& f, int level = 0) {
    GLint was = 0;
    // The driver skips a bind when it believes the texture is already bound, so a binding changed
    // here and not restored would make a later draw use the wrong texture.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &was);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(f.texture));
    TexInfo t;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &t.w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &t.h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &t.mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &t.min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &t.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t.wrapT);
    // OpenGL reports size 0 for a level that was never defined. The tests use that to detect
    // missing mipmaps, and there is nothing to read back.
    if (t.w > 0 && t.h > 0) {
      // Four bytes a texel means that each row already meets OpenGL's default pack alignment of 4,
      // so no padding has to be allowed for.
      t.level0.resize(static_cast<size_t>(t.w) * t.h * 4);
      glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, t.level0.data());
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(was));
    return t;
  }
  // Does no range check: x and y must lie inside the level, and level0 must not be empty. Callers
  // assert the size first.
  static RGBA Texel(const TexInfo& t, int x, int y) {
    const uint8_t* p = &t.level0[(static_cast<size_t>(y) * t.w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  Ref<TImage> image_;
};

// Compares alpha as well, unlike the screen checks, because texels read from a texture must match
// in full.
bool Same(RGBA a, RGBA b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST_F(GLTextures, ASmallerPictureSitsTopLeftWithItsLastColumnRowAndCornerRepeated) {
  Pixmap pm = testsupport::SolidPixmap(5, 3, {0, 0, 0, 255});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) testsupport::FillPixmap(pm, x, y, 1, 1, {uint8_t(40 * x), uint8_t(80 * y), 7, 255});
  TGLImageFrame* f = MakeFrame(pm, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->uMin, 0.0f);
  EXPECT_EQ(f->vMin, 0.0f);
  // The 5 x 3 picture goes into the next powers of two, 8 x 4, and the coordinates stop at the
  // picture's edge: 0.625 and 0.75.
  EXPECT_EQ(f->uMax, 5.0f / 8.0f);
  EXPECT_EQ(f->vMax, 3.0f / 4.0f);
  const TexInfo t = Inspect(*f);
  ASSERT_EQ(t.w, 8);
  ASSERT_EQ(t.h, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      RGBA want{0, 0, 0, 0};  // beyond the repeated edge: empty
      // Clamping to the last column, 4, and the last row, 2, gives the repeated edge: texel (5, 1)
      // repeats (4, 1) and the corner (5, 3) repeats (4, 2). Columns 6 and 7 stay empty.
      if (x <= 5 && y <= 3) want = testsupport::PixmapAt(pm, std::min(x, 4), std::min(y, 2));
      EXPECT_TRUE(Same(Texel(t, x, y), want)) << "texel " << x << "," << y;
    }
}

TEST_F(GLTextures, FlagsChooseSamplingAndMipmaps) {
  struct Case {
    int flags;
    GLint mag, min;
    bool mipmaps;
  } cases[] = {
      {0, GL_NEAREST, GL_NEAREST, false},
      {kImageMasked, GL_NEAREST, GL_NEAREST, false},
      {kImageFiltered, GL_LINEAR, GL_LINEAR, false},
      {kImageAutoFlags, GL_LINEAR, GL_LINEAR, false},
      {kImageMipmapped, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, true},
      {kImageFiltered | kImageMipmapped, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true},
  };
  // 4 x 4: a white left half and a black right half.
  Pixmap pm = testsupport::SolidPixmap(4, 4, {0, 0, 0, 255});
  // With this split the first halving gives a clean white and a clean black column, and the second
  // has to mix them.
  testsupport::FillPixmap(pm, 0, 0, 2, 4, {255, 255, 255, 255});
  for (const Case& c : cases) {
    TGLImageFrame* f = MakeFrame(pm, c.flags);
    ASSERT_NE(f, nullptr);
    const TexInfo t = Inspect(*f);
    // Magnification has no mipmap variants in OpenGL, so a mipmap flag shows in the minifying
    // filter alone.
    EXPECT_EQ(t.mag, c.mag) << "flags " << c.flags;
    EXPECT_EQ(t.min, c.min) << "flags " << c.flags;
    EXPECT_EQ(t.wrapS, GL_CLAMP_TO_EDGE) << "flags " << c.flags;
    EXPECT_EQ(t.wrapT, GL_CLAMP_TO_EDGE) << "flags " << c.flags;
    const TexInfo l1 = Inspect(*f, 1), l2 = Inspect(*f, 2);
    if (c.mipmaps) {
      // Has to stop the test on failure, since Texel would otherwise index an empty vector.
      ASSERT_EQ(l1.w, 2) << "flags " << c.flags;
      ASSERT_EQ(l2.w, 1) << "flags " << c.flags;
      EXPECT_TRUE(Same(Texel(l1, 0, 0), {255, 255, 255, 255}));
      EXPECT_TRUE(Same(Texel(l1, 1, 1), {0, 0, 0, 255}));
      // The exact mean is 127.5, so either rounding is accepted.
      EXPECT_NEAR(Texel(l2, 0, 0).r, 128, 1);  // the mean of both halves
    } else {
      EXPECT_EQ(l1.w, 0) << "flags " << c.flags;
    }
  }
}

TEST_F(GLTextures, ARefusedSizeIsHalvedAndThePictureShrunkToFill) {
  struct Case {
    int w, h, limit, texW, texH;
  } cases[] = {
      {16, 8, 0, 16, 8},   // accepted as it is
      {16, 8, 4, 4, 2},    // both sides halved twice
      {1, 16, 4, 1, 4},    // a side of 1 stays 1
      {12, 6, 4, 4, 2},    // from the power-of-two size, 16 x 8
      {300, 2, 64, 64, 1},  // 512 x 2 -> 256 x 1 -> 128 x 1 -> 64 x 1
  };
  for (const Case& c : cases) {
    // The limit must be set before MakeFrame, because the size is settled while the frame is being
    // made. Here 0 means no limit.
    SetGLMaxTextureSizeForTest(c.limit);
    TGLImageFrame* f = MakeFrame(testsupport::SolidPixmap(c.w, c.h, {9, 9, 9, 255}), 0);
    ASSERT_NE(f, nullptr);
    const TexInfo t = Inspect(*f);
    // The picture is first rounded up to powers of two, then both sides are halved until the size
    // is accepted: 12 x 6 becomes 16 x 8, 8 x 4, then 4 x 2.
    EXPECT_EQ(t.w, c.texW) << c.w << "x" << c.h << " limit " << c.limit;
    EXPECT_EQ(t.h, c.texH) << c.w << "x" << c.h << " limit " << c.limit;
    if (c.limit != 0) {
      // Shrunk, the picture fills its texture, so the whole picture is the whole texture.
      EXPECT_EQ(f->uMax, 1.0f);
      EXPECT_EQ(f->vMax, 1.0f);
    }
  }

  // 16 x 8 of 4 x 4 blocks, each its own colour, shrunk to 4 x 2: one texel per block.
  Pixmap pm = testsupport::SolidPixmap(16, 8, {0, 0, 0, 255});
  // Each block is one flat colour, so any sample taken inside it gives the same value. The largest
  // channels, 60 * 3 = 180 and 200, fit in a byte.
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 4; ++bx) testsupport::FillPixmap(pm, 4 * bx, 4 * by, 4, 4, {uint8_t(60 * bx), uint8_t(200 * by), 33, 255});
  SetGLMaxTextureSizeForTest(4);
  TGLImageFrame* f = MakeFrame(pm, 0);
  ASSERT_NE(f, nullptr);
  const TexInfo t = Inspect(*f);
  ASSERT_EQ(t.w, 4);
  ASSERT_EQ(t.h, 2);
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 4; ++bx)
      EXPECT_TRUE(Same(Texel(t, bx, by), {uint8_t(60 * bx), uint8_t(200 * by), 33, 255})) << bx << "," << by;
}

// A type of its own lets the test catch exactly what the hook throws, and any other exception
// still fails it.
struct PlatformErrorSeen : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Throwing leaves the failing call without returning to it, which lets the test process survive an
// error that otherwise ends it.
[[noreturn]] void ThrowPlatformError(const char* message) { throw PlatformErrorSeen(message); }

TEST_F(GLTextures, WhenEvenOneByOneIsRefusedItIsAPlatformError) {
  // A limit of -1 refuses every size, so the 2 x 2 texture is halved to 1 x 1 and then nothing
  // smaller is left to try.
  SetGLMaxTextureSizeForTest(-1);
  SetPlatformErrorHook(ThrowPlatformError);
  // Creating the image stays outside the try because no texture is made yet; the error is expected
  // from the draw, which needs the image's frame.
  Ref<TImage> img = CreateImageFromPixmap(testsupport::SolidPixmap(2, 2, {1, 2, 3, 255}), 0);
  try {
    DrawImage(img, 0.0f, 0.0f, 0);
    ADD_FAILURE() << "no platform error";
  } catch (const PlatformErrorSeen& e) {
    EXPECT_STREQ(e.what(), "Unable to calculate tex size");
  }
}

// Runs without the fixture and installs no hook, so the default handling is what ends the process.
TEST(GLTexturesDeathTest, WhenEvenOneByOneIsRefusedTheProcessEnds) {
  // This style runs the test binary afresh for the child instead of continuing from a fork, so the
  // child opens its display in a clean process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, so its display and its size limit do not reach this process.
  // The message is matched against the child's standard error.
  EXPECT_EXIT(
      {
        testsupport::OpenDisplayOn("gl");
        SetGLMaxTextureSizeForTest(-1);
        DrawImage(CreateImageFromPixmap(testsupport::SolidPixmap(2, 2, {1, 2, 3, 255}), 0), 0.0f, 0.0f, 0);
      },
      ::testing::ExitedWithCode(255), "Unable to calculate tex size");
}

}  // namespace
