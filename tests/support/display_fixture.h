#pragma once
// Helpers for tests that draw for real: open a display on a named driver, read its back buffer,
// count pixels. Drivers are named "gl" (OpenGL) and "sw" (the software Direct3D 7 stand-in).
//
//   class MyDraw : public testsupport::DriverTest {};
//   TEST_P(MyDraw, Something) { ...draw...; testsupport::Pixels px = testsupport::ReadBack(); ... }
//   INSTANTIATE_TEST_SUITE_P(Drivers, MyDraw, testsupport::AllDrivers(), testsupport::DriverParamName);
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/runtime/text.h"

namespace testsupport {

// Registers zelone.zel, zelone.png and consolab.ttf under their names (once per process) and sets
// SDL_VIDEODRIVER=offscreen unless the environment chose a video driver.
void RegisterEmbeddedAssets();

// "gl" or "sw"; the absent object when that driver is unavailable.
plat::Ref<plat::TDriver2D> DriverByName(const std::string& name);
// Selects the named driver with the default flags 2 and opens a display; false when it cannot.
bool OpenDisplayOn(const std::string& driver, int width = 800, int height = 600, int depth = 0);

struct RGBA {
  uint8_t r, g, b, a;
};

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;  // w == 0: empty
  bool operator==(const PixelRect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PixelRect& r);

// A copy of the back buffer, top row first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  RGBA At(int x, int y) const;  // (0,0,0,0) outside
  // Pixels within the rectangle (clipped to the buffer) for which pred holds.
  int Count(int x, int y, int w, int h, const std::function<bool(RGBA)>& pred) const;
  int CountAll(const std::function<bool(RGBA)>& pred) const { return Count(0, 0, width, height, pred); }
  // The bounding box of every pixel for which pred holds.
  PixelRect Bounds(const std::function<bool(RGBA)>& pred) const;
};
// The open display's back buffer; empty when no display is open.
Pixels ReadBack();

// Predicates for the colour channels only (the drivers differ in what the back buffer keeps as alpha).
std::function<bool(RGBA)> IsRgb(int r, int g, int b);
std::function<bool(RGBA)> NotRgb(int r, int g, int b);

// Pictures made in a test.
plat::Pixmap SolidPixmap(int w, int h, RGBA c);
void FillPixmap(plat::Pixmap& pm, int x, int y, int w, int h, RGBA c);
RGBA PixmapAt(const plat::Pixmap& pm, int x, int y);
// Registers a description and its picture (encoded as PNG) as the embedded files <base>.zel and
// <base>.png, once per base name; gives the URL of the description for TZel::Load.
plat::Text RegisterAtlasFiles(const std::string& base, const std::string& description, const plat::Pixmap& picture);
// The embedded atlas picture, decoded.
const plat::Pixmap& EmbeddedAtlasPicture();

// Opens an 800 x 600 window on GetParam() before each test and closes it after; skips when the
// driver is unavailable.
class DriverTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;
};
// Both drivers, for INSTANTIATE_TEST_SUITE_P.
::testing::internal::ParamGenerator<std::string> AllDrivers();
std::string DriverParamName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace testsupport
