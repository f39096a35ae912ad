// The same scenes drawn on the OpenGL driver (Mesa) and on the software Direct3D 7 stand-in agree.
//
// Tolerance: colour channels only (the drivers keep different alpha in their back buffers). Scenes
// of unturned, unstretched frames at whole pixels must match exactly, since every pixel centre then
// lands on a texel centre. The others, where filtering, coverage of slanted edges and rounding of
// the blend differ in the last bits, may differ by at most 8 per channel on all but 1% of the pixels
// that either driver drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "tests/support/display_fixture.h"

namespace {

using testsupport::NotRgb;
using testsupport::Pixels;
using testsupport::ReadBack;
using testsupport::RGBA;

constexpr int kBgR = 30, kBgG = 60, kBgB = 90;
constexpr int kChannelTolerance = 8;
constexpr double kOutlierShare = 0.01;

const plat::Ref<TZel>& Atlas() {
  static plat::Ref<TZel> atlas = [] {
    testsupport::RegisterEmbeddedAssets();
    return TZel::Load(u"incbin::zelone.zel", -1);
  }();
  return atlas;
}

const plat::Ref<TZelImage>& FontView() {
  static plat::Ref<TZelImage> view = [] {
    plat::Ref<TZelImage> v = TZelImage::Create(Atlas(), u"font");
    v->centred = 0;
    return v;
  }();
  return view;
}

// A plain white picture, unfiltered, for exact coverage.
const plat::Ref<plat::TImage>& White() {
  static plat::Ref<plat::TImage> img =
      plat::CreateImageFromPixmap(plat::Pixmap{4, 4, std::vector<uint8_t>(64, 255)}, 0);
  return img;
}

int W(int k) { return (*Atlas()->widths)[k]; }
int H(int k) { return (*Atlas()->heights)[k]; }

// ---- scenes --------------------------------------------------------------------------------------------

void FramesAtWholePixels() {
  for (int k = 0; k < 4; ++k) Atlas()->DrawFrame(10.0f + 60 * k, 10, k, 0, 0);
  for (int k = 4; k < 99; ++k) {
    const float x = 10.0f + 12 * ((k - 4) % 40), y = 80.0f + 24 * ((k - 4) / 40);
    Atlas()->DrawFrame(x, y, k, static_cast<float>(W(k) / 2 * (k % 2)), static_cast<float>(H(k) / 2 * (k % 2)));
  }
}

void HandlesAndOrigin() {
  plat::SetDrawOrigin(13, 17);
  plat::SetDrawHandle(5, 5);  // moves nothing
  Atlas()->DrawFrame(100, 50, 88, 0, 0);
  Atlas()->DrawFrame(150, 50, 88, 4, 9);
  Atlas()->DrawFrame(200, 50, 88, 8, 18);
  Atlas()->DrawFrame(300, 200, 1, 24, 24);
  Atlas()->DrawFrame(400, 200, 2, 48, 0);
}

void Rotations() {
  plat::SetBlendMode(plat::kBlendAlpha);
  const float angles[] = {30, 45, 90, 180, 270, -17, 123.4f};
  for (int i = 0; i < 7; ++i) {
    plat::SetDrawRotation(angles[i]);
    Atlas()->DrawFrame(60.0f + 100 * i, 100, i % 4, 24, 24);
    plat::SetDrawTransform(angles[i], 2, 2);
    Atlas()->DrawFrame(60.0f + 100 * i, 300, 88, 4, 9);
    plat::SetDrawTransform(angles[i], 1, 1);
    FontView()->DrawText(u"test", 60.0f + 100 * i, 450, 0, 0);
  }
}

void Scales() {
  plat::SetBlendMode(plat::kBlendAlpha);
  const float scales[][2] = {{2, 2}, {0.5f, 0.5f}, {3, 1}, {1.5f, 2.5f}, {-1, 1}, {1, -2}};
  for (int i = 0; i < 6; ++i) {
    plat::SetDrawScale(scales[i][0], scales[i][1]);
    Atlas()->DrawFrame(70.0f + 120 * i, 100, 3, 24, 24);
    Atlas()->DrawFrame(70.0f + 120 * i, 300, 88, 0, 0);
  }
}

void ColoursAndAlphasBlended() {
  plat::SetBlendMode(plat::kBlendAlpha);
  struct Tint {
    int r, g, b;
    float a;
  };
  const Tint tints[] = {{255, 255, 255, 1}, {255, 128, 0, 0.5f}, {0, 255, 255, 0.25f}, {10, 20, 30, 1},
                        {200, 0, 200, 0.8f}, {255, 255, 0, 0.05f}};
  for (int i = 0; i < 6; ++i) {
    plat::SetDrawColor(tints[i].r, tints[i].g, tints[i].b);
    plat::SetDrawAlpha(tints[i].a);
    // Overlapping, so blending over an earlier draw shows too.
    Atlas()->DrawFrame(40.0f + 70 * i, 60, i % 4, 0, 0);
    Atlas()->DrawFrame(70.0f + 70 * i, 80, (i + 1) % 4, 0, 0);
    FontView()->DrawText(u"test", 40.0f + 70 * i, 200, 0, 0);
  }
}

void ColoursAndAlphasMasked() {
  plat::SetBlendMode(plat::kBlendMask);
  const float alphas[] = {1.0f, 0.75f, 0.6f, 0.45f};  // the last masks out everything
  for (int i = 0; i < 4; ++i) {
    plat::SetDrawColor(255 - 60 * i, 60 * i, 128);
    plat::SetDrawAlpha(alphas[i]);
    Atlas()->DrawFrame(40.0f + 70 * i, 60, i, 0, 0);
    FontView()->DrawText(u"test", 40.0f + 70 * i, 200, 0, 0);
  }
}

void SubPixelPositions() {
  plat::SetBlendMode(plat::kBlendAlpha);
  const float xs[] = {100.5f, 150.25f, 200.75f, 250.1f, 300.9f};
  for (int i = 0; i < 5; ++i) {
    Atlas()->DrawFrame(xs[i], 50.0f + 0.3f * i, i % 4, 0, 0);
    FontView()->DrawText(u"test", xs[i], 150.5f + 0.2f * i, 0, 0);
  }
}

void TextThroughFontView() {
  plat::SetBlendMode(plat::kBlendAlpha);
  const int colours[][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {40, 90, 255}};
  for (int i = 0; i < 12; ++i) {
    const int* c = colours[i % 4];
    plat::SetDrawColor(c[0], c[1], c[2]);
    FontView()->DrawText(u"test", 20.0f + 60 * (i % 6), 40.0f + 30 * (i / 6), 0, 0);
  }
}

void NoBlending() {
  plat::SetBlendMode(0);  // transparent texels are written too
  Atlas()->DrawFrame(100, 100, 0, 0, 0);
  FontView()->DrawText(u"test", 200, 100, 0, 0);
}

void AxisAlignedRects() {
  plat::SetBlendMode(plat::kBlendMask);
  const int rects[][4] = {{10, 10, 1, 1}, {20, 10, 7, 3}, {40, 10, 100, 1}, {10, 30, 1, 100},
                          {150, 150, 333, 222}, {795, 595, 20, 20}, {-5, 500, 12, 12}};
  for (const auto& r : rects)
    plat::DrawImageInRect(White(), static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                          static_cast<float>(r[3]), 0);
}

void Viewport() {
  plat::SetDrawViewport(100, 80, 150, 60);
  plat::SetDrawScale(6, 6);
  Atlas()->DrawFrame(90, 70, 0, 0, 0);
  plat::SetDrawScale(1, 1);
  plat::DrawImageInRect(White(), 240, 130, 40, 40, 0);
}

struct Scene {
  const char* name;
  void (*draw)();
  bool exact;
};

const Scene kScenes[] = {
    {"FramesAtWholePixels", FramesAtWholePixels, true},
    {"HandlesAndOrigin", HandlesAndOrigin, true},
    {"Rotations", Rotations, false},
    {"Scales", Scales, false},
    {"ColoursAndAlphasBlended", ColoursAndAlphasBlended, false},
    {"ColoursAndAlphasMasked", ColoursAndAlphasMasked, false},
    {"SubPixelPositions", SubPixelPositions, false},
    {"TextThroughFontView", TextThroughFontView, false},
    {"NoBlending", NoBlending, true},
    {"AxisAlignedRects", AxisAlignedRects, true},
    {"Viewport", Viewport, false},
};
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

Pixels Render(const std::string& driver, const Scene& scene) {
  if (!testsupport::OpenDisplayOn(driver)) return {};
  plat::SetClearColor(kBgR, kBgG, kBgB);
  plat::ClearScreen();
  scene.draw();
  Pixels px = ReadBack();
  plat::CloseGraphicsMode();
  return px;
}

int ChannelDiff(RGBA a, RGBA b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class DriverParity : public ::testing::TestWithParam<Scene> {};

TEST_P(DriverParity, SameSceneAgrees) {
  const Scene& scene = GetParam();
  Atlas();
  const Pixels gl = Render("gl", scene);
  const Pixels sw = Render("sw", scene);
  ASSERT_EQ(gl.width, 800);
  ASSERT_EQ(sw.width, 800);
  ASSERT_EQ(gl.height, sw.height);

  const auto bg = NotRgb(kBgR, kBgG, kBgB);
  int drawn = 0, outliers = 0, different = 0, worst = 0;
  for (int y = 0; y < gl.height; ++y) {
    for (int x = 0; x < gl.width; ++x) {
      const RGBA a = gl.At(x, y), b = sw.At(x, y);
      if (bg(a) || bg(b)) ++drawn;
      const int d = ChannelDiff(a, b);
      worst = std::max(worst, d);
      if (d != 0) ++different;
      if (d > kChannelTolerance) ++outliers;
    }
  }
  // A scene that draws nothing on either would agree trivially (the masked one keeps some pixels).
  EXPECT_GT(gl.CountAll(bg), 0);
  EXPECT_GT(sw.CountAll(bg), 0);
  RecordProperty("drawn", drawn);
  RecordProperty("different", different);
  RecordProperty("worst", worst);
  RecordProperty("outliers", outliers);
  if (scene.exact) {
    EXPECT_EQ(different, 0) << "worst channel difference " << worst << " over " << drawn << " drawn pixels";
  } else {
    EXPECT_LE(outliers, static_cast<int>(drawn * kOutlierShare))
        << different << " pixels differ, worst by " << worst << ", of " << drawn << " drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, DriverParity, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// ---- switching driver and back ---------------------------------------------------------------------

// Every image the program may hold keeps drawing through any number of switches, its frames made
// anew for each display: checked at whole pixels, where both drivers draw texels exactly.
TEST(DriverSwitch, EveryImageDrawsOnBothAfterSwitchingBackAndForth) {
  Atlas();
  plat::Pixmap odd{3, 5, {}};  // not a power of two: padded differently by each driver
  for (int i = 0; i < 15; ++i) odd.rgba.insert(odd.rgba.end(), {uint8_t(20 * i), 255, uint8_t(255 - 10 * i), 255});
  plat::Ref<plat::TImage> oddImage = plat::CreateImageFromPixmap(odd, plat::kImageFiltered);
  const plat::Pixmap& pic = Atlas()->image->pixmaps[0];

  for (const char* driver : {"gl", "sw", "gl", "sw", "gl"}) {
    SCOPED_TRACE(driver);
    ASSERT_TRUE(testsupport::OpenDisplayOn(driver));
    plat::SetClearColor(kBgR, kBgG, kBgB);
    plat::ClearScreen();
    // First the picture itself: its new frame covers it whole.
    plat::SetImageDrawHandle(Atlas()->image, 0, 0);
    plat::DrawImage(Atlas()->image, 0, 0, 0);
    plat::DrawImage(oddImage, 300, 0, 0);
    plat::DrawImage(White(), 320, 0, 0);
    Atlas()->DrawFrame(300, 100, 88, 0, 0);
    FontView()->DrawText(u"test", 300, 150, 0, 0);
    const Pixels px = ReadBack();

    int bad = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const uint8_t* t = &pic.rgba[(static_cast<size_t>(y) * 256 + x) * 4];
        const RGBA want = t[3] >= 128 ? RGBA{t[0], t[1], t[2], 255} : RGBA{kBgR, kBgG, kBgB, 255};
        if (ChannelDiff(px.At(x, y), want) != 0) ++bad;
      }
    }
    EXPECT_EQ(bad, 0) << "the whole picture";
    bad = 0;
    for (int i = 0; i < 15; ++i) {
      const RGBA got = px.At(300 + i % 3, i / 3);
      if (ChannelDiff(got, RGBA{uint8_t(20 * i), 255, uint8_t(255 - 10 * i), 255}) != 0) ++bad;
    }
    EXPECT_EQ(bad, 0) << "the 3 by 5 picture";
    EXPECT_EQ(px.Count(320, 0, 4, 4, testsupport::IsRgb(255, 255, 255)), 16);
    // Frame 88 and the text come from the atlas's coordinates, not from the new whole-picture ones.
    bad = 0;
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t* t = &pic.rgba[(static_cast<size_t>(72 + y) * 256 + 224 + x) * 4];
        const RGBA want = t[3] >= 128 ? RGBA{t[0], t[1], t[2], 255} : RGBA{kBgR, kBgG, kBgB, 255};
        if (ChannelDiff(px.At(300 + x, 100 + y), want) != 0) ++bad;
      }
    }
    EXPECT_EQ(bad, 0) << "frame 88";
    EXPECT_EQ(px.Count(0, 256, 800, 344, NotRgb(kBgR, kBgG, kBgB)), 0);  // nothing strayed below
    EXPECT_GT(px.Count(300, 150, 32, 18, NotRgb(kBgR, kBgG, kBgB)), 20);
    plat::CloseGraphicsMode();
  }
}

}  // namespace
