// The software Direct3D 7 stand-in as the atlas uses it: frames drawn from the picture's one image
// frame, its quad, texture binds, the frame cache across display changes, texture surfaces, the
// refresh schedule and presenting. Pixels are read back from real framebuffers; the frame-placement
// table runs on both drivers.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "platform/d3d7/d3d7.h"
#include "platform/d3d7/d3d7_driver.h"
#include "platform/d3d7/d3d7_frame.h"
#include "platform/gl/gl.h"
#include "platform/graphics/image.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/core.h"
#include "platform/system/sdl_window.h"
#include "tests/support/display_fixture.h"

namespace {

using testsupport::IsRgb;
using testsupport::NotRgb;
using testsupport::PixelRect;
using testsupport::Pixels;
using testsupport::ReadBack;
using testsupport::RGBA;

constexpr int kT = 88;  // the glyph of the letter t: pixel (224, 72), 8 by 18
constexpr int kBgR = 40, kBgG = 80, kBgB = 120;

plat::TD3D7Driver2D* Sw() { return static_cast<plat::TD3D7Driver2D*>(plat::GetD3D7Driver2D().get()); }

const plat::Ref<TZel>& Atlas() {
  static plat::Ref<TZel> atlas = [] {
    testsupport::RegisterEmbeddedAssets();
    return TZel::Load(u"incbin::zelone.zel", -1);
  }();
  return atlas;
}

// The atlas picture's own pixel.
RGBA PictureAt(int x, int y) {
  const plat::Pixmap& pm = Atlas()->image->pixmaps[0];
  const uint8_t* p = &pm.rgba[(static_cast<size_t>(y) * pm.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
int FrameX(int k) { return static_cast<int>(std::lround((*Atlas()->uMin)[k] * 256.0f)); }
int FrameY(int k) { return static_cast<int>(std::lround((*Atlas()->vMin)[k] * 256.0f)); }

void ClearTo(int r, int g, int b) {
  plat::SetClearColor(r, g, b);
  plat::ClearScreen();
}

// Under mask blending a frame drawn at its size, unturned, at whole pixels shows its texels exactly:
// opaque ones as they are, the others not at all. Counts the pixels that differ.
int FrameMismatches(const Pixels& px, int k, int x, int y) {
  int bad = 0;
  for (int dy = 0; dy < (*Atlas()->heights)[k]; ++dy) {
    for (int dx = 0; dx < (*Atlas()->widths)[k]; ++dx) {
      const RGBA t = PictureAt(FrameX(k) + dx, FrameY(k) + dy);
      const RGBA want = t.a >= 128 ? t : RGBA{kBgR, kBgG, kBgB, 255};
      const RGBA got = px.At(x + dx, y + dy);
      if (got.r != want.r || got.g != want.g || got.b != want.b) ++bad;
    }
  }
  return bad;
}

// ---- where a frame lands, on both drivers ---------------------------------------------------------

struct PlaceCase {
  const char* name;
  float x, y, hx, hy;
  float originX = 0, originY = 0;
  float drawHandleX = 0, drawHandleY = 0;
  float rotation = 0, scaleX = 1, scaleY = 1;
  PixelRect covers;  // the pixels of frame 88's quad
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const PlaceCase kPlaces[] = {
    {"TopLeftOnPoint", 100, 50, 0, 0, 0, 0, 0, 0, 0, 1, 1, {100, 50, 8, 18}},
    {"Handle4x9", 100, 50, 4, 9, 0, 0, 0, 0, 0, 1, 1, {96, 41, 8, 18}},
    {"HandleAtBottomRight", 100, 50, 8, 18, 0, 0, 0, 0, 0, 1, 1, {92, 32, 8, 18}},
    {"OriginMovesQuad", 100, 50, 0, 0, 10, 20, 0, 0, 0, 1, 1, {110, 70, 8, 18}},
    {"DrawStateHandleMovesNothing", 100, 50, 0, 0, 0, 0, 3, 7, 0, 1, 1, {100, 50, 8, 18}},
    {"Rotation90TopEdgeRunsDown", 100, 50, 0, 0, 0, 0, 0, 0, 90, 1, 1, {82, 50, 18, 8}},
    {"Rotation180AboutHandle", 100, 50, 4, 9, 0, 0, 0, 0, 180, 1, 1, {96, 41, 8, 18}},
    {"Scale2", 100, 50, 0, 0, 0, 0, 0, 0, 0, 2, 2, {100, 50, 16, 36}},
};

class FramePlacement : public ::testing::TestWithParam<std::tuple<std::string, PlaceCase>> {
 protected:
  void SetUp() override {
    Atlas();
    ASSERT_TRUE(testsupport::OpenDisplayOn(std::get<0>(GetParam())));
    const PlaceCase& c = std::get<1>(GetParam());
    plat::SetDrawOrigin(c.originX, c.originY);
    plat::SetDrawHandle(c.drawHandleX, c.drawHandleY);
    plat::SetDrawTransform(c.rotation, c.scaleX, c.scaleY);
  }
  void TearDown() override { plat::CloseGraphicsMode(); }
};

TEST_P(FramePlacement, CoversExactlyItsQuad) {
  const PlaceCase& c = std::get<1>(GetParam());
  // Without blending and in black every pixel of the quad shows, transparent texels too.
  ClearTo(kBgR, kBgG, kBgB);
  plat::SetBlendMode(0);
  plat::SetDrawColor(0, 0, 0);
  Atlas()->DrawFrame(c.x, c.y, kT, c.hx, c.hy);
  const Pixels px = ReadBack();
  EXPECT_EQ(px.Bounds(NotRgb(kBgR, kBgG, kBgB)), c.covers);
  EXPECT_EQ(px.Count(c.covers.x, c.covers.y, c.covers.w, c.covers.h, IsRgb(0, 0, 0)), c.covers.w * c.covers.h);
}

// Unstretched cases only: stretched texels are filtered (the parity scenes compare those).
class FrameTexels : public FramePlacement {};

TEST_P(FrameTexels, ShowsTheFramesOwnTexels) {
  const PlaceCase& c = std::get<1>(GetParam());
  ClearTo(kBgR, kBgG, kBgB);
  Atlas()->DrawFrame(c.x, c.y, kT, c.hx, c.hy);
  const Pixels px = ReadBack();
  // Each pixel centre maps back to a texel centre of frame 88.
  const double r = c.rotation * 3.14159265358979323846 / 180.0;
  const double cs = std::cos(r), sn = std::sin(r);
  const double tx = c.x + c.originX, ty = c.y + c.originY;
  int bad = 0;
  for (int py = c.covers.y; py < c.covers.y + c.covers.h; ++py) {
    for (int qx = c.covers.x; qx < c.covers.x + c.covers.w; ++qx) {
      const double dx = qx + 0.5 - tx, dy = py + 0.5 - ty;
      const int lx = static_cast<int>(std::floor(cs * dx + sn * dy + c.hx));
      const int ly = static_cast<int>(std::floor(-sn * dx + cs * dy + c.hy));
      const RGBA t = PictureAt(FrameX(kT) + lx, FrameY(kT) + ly);
      const RGBA want = t.a >= 128 ? t : RGBA{kBgR, kBgG, kBgB, 255};
      const RGBA got = px.At(qx, py);
      if (got.r != want.r || got.g != want.g || got.b != want.b) ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST_P(FramePlacement, ChangesNothingOfTheDrawingState) {
  const PlaceCase& c = std::get<1>(GetParam());
  plat::SetDrawColor(10, 20, 30);
  plat::SetDrawAlpha(0.5f);
  plat::SetBlendMode(plat::kBlendAlpha);
  Atlas()->DrawFrame(c.x, c.y, kT, c.hx, c.hy);
  int r, g, b;
  plat::GetDrawColor(r, g, b);
  float ox, oy, hx, hy, sx, sy;
  plat::GetDrawOrigin(ox, oy);
  plat::GetDrawHandle(hx, hy);
  plat::GetDrawScale(sx, sy);
  EXPECT_EQ(std::make_tuple(r, g, b, plat::GetDrawAlpha(), plat::GetBlendMode()),
            std::make_tuple(10, 20, 30, 0.5f, int{plat::kBlendAlpha}));
  EXPECT_EQ(std::make_tuple(ox, oy, hx, hy, plat::GetDrawRotation(), sx, sy),
            std::make_tuple(c.originX, c.originY, c.drawHandleX, c.drawHandleY, c.rotation, c.scaleX, c.scaleY));
  // The picture keeps the handle it was given.
  EXPECT_EQ(std::make_tuple(Atlas()->image->handleX, Atlas()->image->handleY), std::make_tuple(c.hx, c.hy));
}

std::string PlaceName(const ::testing::TestParamInfo<FramePlacement::ParamType>& info) {
  return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
}

std::vector<PlaceCase> Unstretched() {
  std::vector<PlaceCase> out;
  for (const PlaceCase& c : kPlaces)
    if (c.scaleX == 1 && c.scaleY == 1) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Drivers, FramePlacement,
                         ::testing::Combine(testsupport::AllDrivers(), ::testing::ValuesIn(kPlaces)), PlaceName);
INSTANTIATE_TEST_SUITE_P(Drivers, FrameTexels,
                         ::testing::Combine(testsupport::AllDrivers(), ::testing::ValuesIn(Unstretched())),
                         PlaceName);

// Each draw writes all four coordinates: nothing of the previous frame's shows in the next.
class ConsecutiveFrames : public testsupport::DriverTest {};

TEST_P(ConsecutiveFrames, EachShowsOnlyItsOwnFrame) {
  Atlas();
  ClearTo(kBgR, kBgG, kBgB);
  const int frames[][3] = {{kT, 100, 50}, {kT + 1, 120, 50}, {0, 200, 50}, {kT, 300, 50}};
  int area = 0;
  for (const auto& f : frames) Atlas()->DrawFrame(static_cast<float>(f[1]), static_cast<float>(f[2]), f[0], 0, 0);
  const Pixels px = ReadBack();
  for (const auto& f : frames) {
    EXPECT_EQ(FrameMismatches(px, f[0], f[1], f[2]), 0) << "frame " << f[0];
    area += px.Count(f[1], f[2], (*Atlas()->widths)[f[0]], (*Atlas()->heights)[f[0]], NotRgb(kBgR, kBgG, kBgB));
  }
  EXPECT_EQ(px.CountAll(NotRgb(kBgR, kBgG, kBgB)), area);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConsecutiveFrames, testsupport::AllDrivers(), testsupport::DriverParamName);

// ---- the first draw after a display change -------------------------------------------------------

struct SwitchCase {
  const char* name;
  const char* before;
  const char* after;
  int depth;  // of the second display
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

const SwitchCase kSwitches[] = {
    {"GlToSw", "gl", "sw", 0},
    {"SwToGl", "sw", "gl", 0},
    {"SwReopenWindow", "sw", "sw", 0},
    {"SwWindowToFullScreen", "sw", "sw", 32},
};

class DisplaySwitch : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void SetUp() override { Atlas(); }
  void TearDown() override { plat::CloseGraphicsMode(); }
};

TEST_P(DisplaySwitch, FirstDrawShowsFrameK) {
  const SwitchCase& c = GetParam();
  ASSERT_TRUE(testsupport::OpenDisplayOn(c.before));
  Atlas()->DrawFrame(10, 10, 3, 0, 0);  // the old display's image frame now holds frame 3
  if (!testsupport::OpenDisplayOn(c.after, 800, 600, c.depth)) GTEST_SKIP() << "no such display here";
  ClearTo(kBgR, kBgG, kBgB);
  Atlas()->DrawFrame(100, 50, kT, 0, 0);
  const Pixels px = ReadBack();
  // Were the new frame's whole-picture coordinates used, the picture would show squeezed into 8x18.
  EXPECT_EQ(FrameMismatches(px, kT, 100, 50), 0);
  EXPECT_EQ(px.Count(0, 0, 800, 600, NotRgb(kBgR, kBgG, kBgB)),
            px.Count(100, 50, 8, 18, NotRgb(kBgR, kBgG, kBgB)));
}

INSTANTIATE_TEST_SUITE_P(Switches, DisplaySwitch, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// ---- the software driver itself ---------------------------------------------------------------------

class SwDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    Atlas();
    ASSERT_TRUE(testsupport::OpenDisplayOn("sw"));
  }
  void TearDown() override {
    plat::CloseGraphicsMode();
    plat::SetClockSource(nullptr);
  }
  static plat::TD3D7ImageFrame* PictureFrame() {
    return dynamic_cast<plat::TD3D7ImageFrame*>(Atlas()->image->DriverFrame(0));
  }
};

TEST_F(SwDriver, QuadHoldsTheFramesTexCoordsAfterDrawFrame) {
  for (int k : {0, 3, 4, kT, 98}) {
    SCOPED_TRACE(k);
    Atlas()->DrawFrame(100, 50, k, 0, 0);
    plat::TD3D7ImageFrame* f = PictureFrame();
    ASSERT_NE(f, nullptr);
    const float u0 = (*Atlas()->uMin)[k], v0 = (*Atlas()->vMin)[k];
    const float u1 = (*Atlas()->uMax)[k], v1 = (*Atlas()->vMax)[k];
    const float want[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(f->quad[i].u, want[i][0]) << "vertex " << i;
      EXPECT_EQ(f->quad[i].v, want[i][1]) << "vertex " << i;
    }
  }
}

TEST_F(SwDriver, QuadPositionsAndColourComeFromTheDrawingState) {
  plat::SetDrawColor(300, 128, -5);  // clamped to 255, 128, 0
  plat::SetDrawAlpha(0.5f);          // 127.5 rounds to 128
  plat::SetDrawOrigin(10, 20);
  Atlas()->DrawFrame(100, 50, kT, 4, 9);
  plat::TD3D7ImageFrame* f = PictureFrame();
  ASSERT_NE(f, nullptr);
  const float want[4][2] = {{106, 61}, {114, 61}, {114, 79}, {106, 79}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f->quad[i].x, want[i][0]) << "vertex " << i;
    EXPECT_EQ(f->quad[i].y, want[i][1]) << "vertex " << i;
    EXPECT_EQ(f->quad[i].z, 0.0f);
    EXPECT_EQ(f->quad[i].color, 0x80FF8000u);
  }
  for (float a : {-1.0f, 0.0f, 1.0f, 2.0f, NAN}) {
    plat::SetDrawAlpha(a);
    Atlas()->DrawFrame(100, 50, kT, 0, 0);
    EXPECT_EQ(f->quad[0].color >> 24, a >= 1.0f ? 255u : 0u) << a;
  }
}

TEST_F(SwDriver, NewFrameCoversTheWholePictureAtItsTopLeft) {
  // 3 by 5 gives a 4 by 8 surface with the picture alone in its corner.
  plat::Pixmap pm{3, 5, {}};
  for (int i = 0; i < 15; ++i) pm.rgba.insert(pm.rgba.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i), uint8_t(255 - i)});
  plat::Ref<plat::TImage> img = plat::CreateImageFromPixmap(pm, plat::kImageFiltered);
  auto* f = dynamic_cast<plat::TD3D7ImageFrame*>(img->DriverFrame(0));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->generation, plat::DisplayGeneration());
  EXPECT_EQ(f->flags, plat::kImageFiltered);
  ASSERT_EQ(std::make_tuple(f->surface.width, f->surface.height), std::make_tuple(4, 8));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int i = y * 3 + x;
      const uint32_t want = x < 3 && y < 5 ? uint32_t(255 - i) << 24 | uint32_t(i) << 16 | uint32_t(100 + i) << 8 | uint32_t(200 + i) : 0u;
      EXPECT_EQ(f->surface.texels[y * 4 + x], want) << x << "," << y;
    }
  }
  const float want[4][2] = {{0, 0}, {0.75f, 0}, {0.75f, 0.625f}, {0, 0.625f}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::make_tuple(f->quad[i].u, f->quad[i].v), std::make_tuple(want[i][0], want[i][1]));
  // The embedded picture needs no padding: its new frame covers 0..1.
  auto* pf = PictureFrame();
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(std::make_tuple(pf->quad[2].u, pf->quad[2].v, pf->surface.width), std::make_tuple(1.0f, 1.0f, 256));
}

TEST_F(SwDriver, RunOfDrawFrameBindsTheTextureOnce) {
  plat::Ref<TZelImage> view = TZelImage::Create(Atlas(), u"font");
  view->centred = 0;
  Sw()->stats = {};
  for (int i = 0; i < 5; ++i) view->DrawText(u"test", 10.0f, 20.0f * i, 0, 0);
  EXPECT_EQ(Sw()->stats.textureBinds, 1);
  EXPECT_EQ(Sw()->stats.quads, 20);

  // Another picture between two runs: one change to it and one back.
  plat::Pixmap pm{2, 2, std::vector<uint8_t>(16, 255)};
  plat::Ref<plat::TImage> other = plat::CreateImageFromPixmap(pm, 0);
  plat::DrawImage(other, 300, 300, 0);
  Atlas()->DrawFrame(0, 0, kT, 0, 0);
  Atlas()->DrawFrame(8, 0, kT, 0, 0);
  EXPECT_EQ(Sw()->stats.textureBinds, 3);

  // A frame that dies stops being current: a new one in its place is bound, even at the same address.
  plat::DrawImage(other, 300, 300, 0);
  other = nullptr;
  plat::Ref<plat::TImage> again = plat::CreateImageFromPixmap(pm, 0);
  plat::DrawImage(again, 300, 300, 0);
  EXPECT_EQ(Sw()->stats.textureBinds, 5);
}

TEST_F(SwDriver, MakesNoFrameWithoutADisplayOfItsOwn) {
  plat::CloseGraphicsMode();
  plat::Ref<plat::TImage> img = plat::CreateImageFromPixmap(plat::Pixmap{1, 1, {1, 2, 3, 255}}, 0);
  EXPECT_EQ(img->DriverFrame(0), nullptr);
  EXPECT_EQ(Sw()->MakeImageFrame(img->pixmaps[0], 0), nullptr);
  // Current, but the open display is OpenGL's.
  ASSERT_TRUE(testsupport::OpenDisplayOn("gl"));
  plat::SelectGraphicsDriver(plat::GetD3D7Driver2D(), 2);
  EXPECT_EQ(Sw()->MakeImageFrame(img->pixmaps[0], 0), nullptr);
  // Once it has one, the cache asks again and gets a frame.
  ASSERT_TRUE(testsupport::OpenDisplayOn("sw"));
  EXPECT_NE(dynamic_cast<plat::TD3D7ImageFrame*>(img->DriverFrame(0)), nullptr);
}

TEST_F(SwDriver, FrameOfAnEarlierDisplayNeverDraws) {
  plat::Ref<plat::TImageFrame> old(PictureFrame());
  ASSERT_TRUE(old);
  ASSERT_TRUE(testsupport::OpenDisplayOn("sw"));
  ClearTo(kBgR, kBgG, kBgB);
  Sw()->stats = {};
  old->Draw(0, 0, 256, 256, 10, 10);
  EXPECT_EQ(Sw()->stats.quads, 0);
  EXPECT_EQ(ReadBack().CountAll(NotRgb(kBgR, kBgG, kBgB)), 0);
  plat::CloseGraphicsMode();
  old->Draw(0, 0, 256, 256, 10, 10);  // no display at all: nothing, and no crash
  EXPECT_EQ(Sw()->stats.quads, 0);
  // The picture's own frame is made anew and draws.
  ASSERT_TRUE(testsupport::OpenDisplayOn("sw"));
  Atlas()->DrawFrame(0, 0, kT, 0, 0);
  EXPECT_EQ(Sw()->stats.quads, 1);
  EXPECT_NE(PictureFrame(), old.get());
}

struct SurfaceCase {
  int width, height;
  bool fails;
};
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class SwSurface : public ::testing::TestWithParam<SurfaceCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(testsupport::OpenDisplayOn("sw")); }
  void TearDown() override { plat::CloseGraphicsMode(); }
};

void DrawPictureOfSize(int w, int h) {
  plat::Pixmap pm{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255)};
  plat::Ref<plat::TImage> img = plat::CreateImageFromPixmap(std::move(pm), -1);
  plat::DrawImage(img, 0, 0, 0);
}

TEST_P(SwSurface, SidesOver4096CannotBeCreated) {
  const SurfaceCase& c = GetParam();
  if (c.fails) {
    // A fresh process: OpenGL may have left threads that a forked child could hang on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawPictureOfSize(c.width, c.height), ::testing::ExitedWithCode(255), "Create DX7 surface Failed");
  } else {
    DrawPictureOfSize(c.width, c.height);
    EXPECT_EQ(ReadBack().At(0, 0).r, 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SwSurface,
                         ::testing::Values(SurfaceCase{4096, 1, false}, SurfaceCase{3000, 2, false},
                                           SurfaceCase{4097, 1, true}, SurfaceCase{5000, 2, true},
                                           SurfaceCase{2, 5000, true}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A clock that moves on by itself, 3 ms at every reading, so waiting never depends on wall time.
// It starts just below the signed 32-bit limit, so the schedule has to live through the wrap.
uint32_t gFakeNow = 0;
int32_t FakeClock() { return static_cast<int32_t>(gFakeNow += 3); }

TEST_F(SwDriver, VwaitPresentsOnTheNext60HzTick) {
  plat::CloseGraphicsMode();
  gFakeNow = 0x7FFFFFFFu - 100;
  plat::SetClockSource(FakeClock);
  ASSERT_TRUE(testsupport::OpenDisplayOn("sw"));
  const uint32_t epoch = static_cast<uint32_t>(Sw()->ScheduleEpoch());
  auto tickStart = [](int64_t n) { return (n * 1000 + 59) / 60; };
  for (int gap : {0, 0, 5, 100, 0, 40}) {
    gFakeNow += gap;
    const int64_t seen = gFakeNow + 3 - epoch;  // the reading Flip takes on entry
    const int64_t flips = Sw()->stats.flips;
    plat::FlipBuffers(1);
    const int64_t tick = Sw()->LastPresentTick();
    const int64_t now = gFakeNow - epoch;
    SCOPED_TRACE(testing::Message() << "gap " << gap << " tick " << tick);
    EXPECT_EQ(Sw()->stats.flips, flips + 1);
    // The first tick after the moment of the call, not one tick after the previous present...
    EXPECT_EQ(tick, seen * 60 / 1000 + 1);
    // ...reached, and by a few clock readings at most: a sleep that ends on the tick.
    EXPECT_GE(now, tickStart(tick));
    EXPECT_LE(now, tickStart(tick) + 3);
  }
  EXPECT_LT(static_cast<int32_t>(gFakeNow), 0) << "the clock did not wrap";
  // Without the wait it presents at once: the clock is read once.
  const uint32_t before = gFakeNow;
  plat::FlipBuffers(0);
  EXPECT_EQ(gFakeNow - before, 3u);
}

TEST_F(SwDriver, VwaitWithTheSystemClockReturns) {
  plat::FlipBuffers(1);
  const int64_t first = Sw()->LastPresentTick();
  plat::FlipBuffers(1);
  EXPECT_GT(Sw()->LastPresentTick(), first);
}

// What Flip puts in the window: the back buffer, converted, or scaled to fit with black borders. Every
// seventh pixel both ways is compared, as the window's own format holds the back buffer's colour.
int WindowMismatches(const Pixels& back, int& checked, std::string& first) {
  SDL_Surface* ws = SDL_GetWindowSurface(Sw()->Window());
  if (!ws || SDL_LockSurface(ws) != 0) {
    first = "no window surface";
    return 1;
  }
  auto windowAt = [&](int x, int y) {
    Uint32 v = 0;
    std::memcpy(&v, static_cast<uint8_t*>(ws->pixels) + y * ws->pitch + x * ws->format->BytesPerPixel,
                ws->format->BytesPerPixel);
    RGBA c{0, 0, 0, 255};
    SDL_GetRGB(v, ws->format, &c.r, &c.g, &c.b);
    return c;
  };
  const plat::FitRect fit = plat::FitDisplay(back.width, back.height, ws->w, ws->h);
  int bad = 0;
  checked = 0;
  for (int y = 0; y < ws->h; y += 7) {
    for (int x = 0; x < ws->w; x += 7) {
      const RGBA got = windowAt(x, y);
      RGBA b{0, 0, 0, 255};
      if (x >= fit.x && x < fit.x + fit.w && y >= fit.y && y < fit.y + fit.h) {
        b = back.At((x - fit.x) * back.width / fit.w, (y - fit.y) * back.height / fit.h);
      }
      RGBA want{0, 0, 0, 255};
      SDL_GetRGB(SDL_MapRGB(ws->format, b.r, b.g, b.b), ws->format, &want.r, &want.g, &want.b);
      ++checked;
      if (got.r != want.r || got.g != want.g || got.b != want.b) {
        if (bad++ == 0)
          first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " shows " + std::to_string(got.r) + " " +
                  std::to_string(got.g) + " " + std::to_string(got.b) + ", not " + std::to_string(want.r) + " " +
                  std::to_string(want.g) + " " + std::to_string(want.b);
      }
    }
  }
  SDL_UnlockSurface(ws);
  return bad;
}

void ExpectWindowShows(const Pixels& back) {
  int checked = 0;
  std::string first;
  const int bad = WindowMismatches(back, checked, first);
  SDL_Surface* ws = SDL_GetWindowSurface(Sw()->Window());
  EXPECT_EQ(bad, 0) << "of " << checked << " sampled window pixels, window " << (ws ? ws->w : 0) << "x"
                    << (ws ? ws->h : 0) << ": " << first;
}

// A scene for the presents: blocks of every channel under alpha blending over the clear colour, and the
// atlas picture written with its transparent texels (alpha 0 in the back buffer).
void DrawPresentScene() {
  ClearTo(kBgR, kBgG, kBgB);
  plat::SetBlendMode(3);
  plat::SetDrawScale(4, 4);
  const int colours[][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {200, 200, 30}};
  for (int i = 0; i < 4; ++i) {
    plat::SetDrawColor(colours[i][0], colours[i][1], colours[i][2]);
    plat::SetDrawAlpha(0.25f + 0.25f * i);
    Atlas()->DrawFrame(20.0f + 150.0f * i, 20, kT, 0, 0);
  }
  plat::SetDrawScale(1, 1);
  plat::SetDrawAlpha(1);
  plat::SetBlendMode(0);
  plat::SetDrawColor(255, 255, 255);
  plat::DrawImage(Atlas()->image, 300, 300, 0);
}

TEST_F(SwDriver, FlipPresentsTheBackBufferAndKeepsIt) {
  // Large blocks, so that a scaled present samples the same colour as the back buffer.
  ClearTo(kBgR, kBgG, kBgB);
  plat::SetDrawColor(250, 10, 10);
  plat::SetDrawScale(4, 4);
  Atlas()->DrawFrame(100, 100, 0, 0, 0);
  const Pixels before = ReadBack();
  plat::FlipBuffers(0);
  const Pixels after = ReadBack();
  EXPECT_EQ(before.rgba, after.rgba);
  EXPECT_EQ(before.At(0, 0).a, 255);  // the clear colour is opaque
  ExpectWindowShows(after);
}

// The window surface's own format (offscreen: RGB888, the back buffer's layout with its alpha byte unused)
// describes the back buffer, so the present copies rows; the back buffer still reads back with its alpha.
TEST_F(SwDriver, BackBufferTakesTheWindowsFormatAndKeepsItsAlpha) {
  SDL_Surface* ws = SDL_GetWindowSurface(Sw()->Window());
  ASSERT_NE(ws, nullptr);
  const Uint32 format = ws->format->format;
  const bool ownLayout = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  EXPECT_EQ(Sw()->PresentFormat(), ownLayout ? format : Uint32{SDL_PIXELFORMAT_ARGB8888})
      << SDL_GetPixelFormatName(format);
  DrawPresentScene();
  const Pixels before = ReadBack();
  EXPECT_GT(before.CountAll([](RGBA c) { return c.a == 0; }), 0);
  EXPECT_GT(before.CountAll([](RGBA c) { return c.a == 255 && c.r > kBgR + 20; }), 0);  // the blended blocks
  plat::FlipBuffers(0);
  EXPECT_EQ(ReadBack().rgba, before.rgba);
  ExpectWindowShows(before);
  plat::CloseGraphicsMode();
  EXPECT_EQ(Sw()->PresentFormat(), 0u);
}

// A private X server for as long as the object lives. Xvfb takes a display number no other server holds and
// reports it on a pipe once it accepts clients; Display() is empty when it could not start.
class PrivateXServer {
 public:
  explicit PrivateXServer(int depth) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]), screen = "1024x768x" + std::to_string(depth);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// In a process of its own (SDL picks its video driver once): the software display in an X window on a
// screen of that depth, the scene presented, the window compared with the back buffer. What went wrong, on
// stderr, and exit code 1; else 0.
[[noreturn]] void PresentOnXScreen(const char* display, int depth) {
  setenv("DISPLAY", display, 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  std::string problems;
  if (!testsupport::OpenDisplayOn("sw")) {
    std::fprintf(stderr, "no software display on %s\n", display);
    std::exit(1);
  }
  SDL_Surface* ws = SDL_GetWindowSurface(Sw()->Window());
  // A 16-bit screen gives RGB565 words, which SDL converts to; 24 bits give the back buffer's own layout.
  const Uint32 wantWindow = depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  const Uint32 wantBack = depth == 16 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888;
  if (!ws || ws->format->format != wantWindow)
    problems += std::string("window surface ") + (ws ? SDL_GetPixelFormatName(ws->format->format) : "none") + "; ";
  if (Sw()->PresentFormat() != wantBack)
    problems += std::string("back buffer presented as ") + SDL_GetPixelFormatName(Sw()->PresentFormat()) + "; ";
  DrawPresentScene();
  const Pixels before = ReadBack();
  plat::FlipBuffers(0);
  if (ReadBack().rgba != before.rgba) problems += "the present changed the back buffer; ";
  int checked = 0;
  std::string first;
  if (const int bad = WindowMismatches(before, checked, first))
    problems += std::to_string(bad) + " of " + std::to_string(checked) + " window pixels differ, " + first;
  plat::CloseGraphicsMode();
  std::fprintf(stderr, "%s\n", problems.c_str());
  std::exit(problems.empty() ? 0 : 1);
}

class SwScreenDepth : public ::testing::TestWithParam<int> {};

TEST_P(SwScreenDepth, PresentShowsTheBackBufferInTheWindowsFormat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again from the top: it finds the server in the environment.
  std::unique_ptr<PrivateXServer> server;
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const bool hadLsan = lsan != nullptr;
  const std::string lsanBefore = hadLsan ? lsan : "";
  if (!std::getenv("ZB_TEST_X_DISPLAY")) {
    server = std::make_unique<PrivateXServer>(GetParam());
    if (server->Display().empty()) GTEST_SKIP() << "Xvfb did not start here";
    setenv("ZB_TEST_X_DISPLAY", server->Display().c_str(), 1);
    // Under LeakSanitizer: what SDL's X11 start-up leaves in libdbus is not ours (see lsan.supp).
    const std::string options = (hadLsan ? lsanBefore + ":" : std::string()) + "suppressions=" ZB_SOURCE_DIR
                                "/tests/lsan.supp:print_suppressions=0";
    setenv("LSAN_OPTIONS", options.c_str(), 1);
  }
  EXPECT_EXIT(PresentOnXScreen(std::getenv("ZB_TEST_X_DISPLAY"), GetParam()), ::testing::ExitedWithCode(0), "");
  if (server) {
    unsetenv("ZB_TEST_X_DISPLAY");
    if (hadLsan) {
      setenv("LSAN_OPTIONS", lsanBefore.c_str(), 1);
    } else {
      unsetenv("LSAN_OPTIONS");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Xvfb, SwScreenDepth, ::testing::Values(16, 24), [](const ::testing::TestParamInfo<int>& info) {
  return "Depth" + std::to_string(info.param);
});

// Under Xvfb the screen is larger than the display, so this presents scaled; offscreen has an exact mode.
TEST_F(SwDriver, FullScreenPresentFitsTheScreen) {
  if (!testsupport::OpenDisplayOn("sw", 800, 600, 32)) GTEST_SKIP() << "no full-screen display here";
  ClearTo(kBgR, kBgG, kBgB);
  plat::FlipBuffers(0);
  const Pixels px = ReadBack();
  EXPECT_EQ(std::make_tuple(px.width, px.height), std::make_tuple(800, 600));
  ExpectWindowShows(px);
}

TEST_F(SwDriver, ClosingDropsWindowAndBackBuffer) {
  plat::CloseGraphicsMode();
  EXPECT_EQ(Sw()->Window(), nullptr);
  EXPECT_TRUE(Sw()->BackBuffer().pixels.empty());
  EXPECT_TRUE(ReadBack().rgba.empty());
}

// ---- the shared driver and its module --------------------------------------------------------------

TEST(SwDriverModule, OneSharedDriverAbsentWhileUnavailable) {
  EXPECT_EQ(plat::GetD3D7Driver2D().get(), plat::GetD3D7Driver2D().get());
  plat::SelectGraphicsDriver(plat::GetGLDriver2D(), 2);
  plat::SetD3D7DriverAvailable(false);
  EXPECT_FALSE(plat::GetD3D7Driver2D());
  plat::SelectGraphicsDriver(plat::GetD3D7Driver2D(), 2);
  EXPECT_EQ(plat::CurrentGraphicsDriver(), plat::GetGLDriver2D());
  plat::SetD3D7DriverAvailable(true);
  EXPECT_TRUE(plat::GetD3D7Driver2D());
}

// Each in a process of its own, as every initialiser runs once per process.
TEST(SwDriverModule, InitMakesItCurrentOnceWithFlags2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::InitD3D7DriverModule();
        bool ok = plat::CurrentGraphicsDriver() == plat::GetD3D7Driver2D() && plat::CurrentDefaultGraphicsFlags() == 2;
        plat::SelectGraphicsDriver(plat::GetGLDriver2D(), 0);
        ok = ok && plat::InitD3D7DriverModule() == 0 && plat::CurrentGraphicsDriver() == plat::GetGLDriver2D();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SwDriverModule, InitLeavesOpenGLCurrentWhileUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::SetD3D7DriverAvailable(false);
        plat::InitD3D7DriverModule();
        std::exit(plat::CurrentGraphicsDriver() == plat::GetGLDriver2D() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
