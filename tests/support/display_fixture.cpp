/*
 * Opens a display on a driver chosen by name, copies its back buffer out for inspection, and
 * builds pictures and atlas files in memory for tests to load. DriverTest opens the display before
 * a test body and closes it afterwards; in between the test draws, calls ReadBack and examines the
 * returned copy with At, Count and Bounds. Registered files and their URLs sit in function-local
 * statics, so they last across tests in one process. Pixel data is packed RGBA, four bytes per
 * pixel.
 */
#include "tests/support/display_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <ostream>

#include <png.h>

#include "assets/assets.h"
#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/graphics/image.h"
#include "platform/media/picture.h"
#include "platform/runtime/core.h"
#include "platform/runtime/stream.h"

namespace testsupport {

void RegisterEmbeddedAssets() {
  static bool done = false;
  if (done) return;
  done = true;
  // Headless by default; ctest sets it too.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const assets::Blob zel = assets::ZeloneZel(), png = assets::ZelonePng(), ttf = assets::ConsolabTtf();
  plat::RegisterEmbeddedFile(u"zelone.zel", zel.data, zel.size);
  plat::RegisterEmbeddedFile(u"zelone.png", png.data, png.size);
  plat::RegisterEmbeddedFile(u"consolab.ttf", ttf.data, ttf.size);
}

plat::Ref<plat::TDriver2D> DriverByName(const std::string& name) {
  if (name == "gl") return plat::GetGLDriver2D();
  if (name == "sw") return plat::GetD3D7Driver2D();
  return nullptr;
}

bool OpenDisplayOn(const std::string& driver, int width, int height, int depth) {
  RegisterEmbeddedAssets();
  plat::Ref<plat::TDriver2D> d = DriverByName(driver);
  // Closing comes before the null check, so an unknown driver name returns false with the previous
  // display already closed.
  plat::CloseGraphicsMode();
  if (!d) return false;
  plat::SelectGraphicsDriver(d, plat::kGraphicsBackBuffer);
  return static_cast<bool>(plat::OpenGraphicsMode(width, height, depth, 60, 0));
}

std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
  return os << "(" << r.x << ", " << r.y << ") " << r.w << "x" << r.h;
}

RGBA Pixels::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  // The cast keeps the offset arithmetic in size_t. At width 800, pixel (3, 2) starts at byte (2 *
  // 800 + 3) * 4 = 6412.
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

int Pixels::Count(int x, int y, int w, int h, const std::function<bool(RGBA)>& pred) const {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // These edges are exclusive. With x = -5 and w = 10, x0 is 0 and x1 is 5, so five columns are
  // visited; a rectangle wholly outside counts 0.
  const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  int n = 0;
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px)
      if (pred(At(px, py))) ++n;
  return n;
}

PixelRect Pixels::Bounds(const std::function<bool(RGBA)>& pred) const {
  // The box starts inside out, so the first matching pixel sets all four edges.
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px)
      if (pred(At(px, py))) {
        x0 = std::min(x0, px);
        y0 = std::min(y0, py);
        x1 = std::max(x1, px);
        y1 = std::max(y1, py);
      }
  // Still -1 only when nothing matched, which includes an empty buffer.
  if (x1 < 0) return {};
  // Both edges are inclusive, hence the + 1: columns 10 to 14 give a width of 5.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Pixels ReadBack() {
  Pixels p;
  if (!plat::ReadDisplayPixels(p.rgba, p.width, p.height)) p = Pixels{};
  return p;
}

// The colour is captured by value, so the predicate may outlive this call. A component outside 0
// to 255 matches no pixel here, and makes NotRgb accept all of them.
std::function<bool(RGBA)> IsRgb(int r, int g, int b) {
  return [=](RGBA c) { return c.r == r && c.g == g && c.b == b; };
}
std::function<bool(RGBA)> NotRgb(int r, int g, int b) {
  return [=](RGBA c) { return !(c.r == r && c.g == g && c.b == b); };
}

plat::Pixmap SolidPixmap(int w, int h, RGBA c) {
  plat::Pixmap pm;
  pm.width = w;
  pm.height = h;
  // Must precede FillPixmap, which clips against width and height but does not check the size of
  // rgba.
  pm.rgba.resize(static_cast<size_t>(w) * h * 4);
  FillPixmap(pm, 0, 0, w, h, c);
  return pm;
}

// Overwrites all four channels without blending; parts outside the picture are clipped away.
void FillPixmap(plat::Pixmap& pm, int x, int y, int w, int h, RGBA c) {
  for (int py = std::max(y, 0); py < std::min(y + h, pm.height); ++py)
    for (int px = std::max(x, 0); px < std::min(x + w, pm.width); ++px) {
      uint8_t* p = &pm.rgba[(static_cast<size_t>(py) * pm.width + px) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
}

RGBA PixmapAt(const plat::Pixmap& pm, int x, int y) {
  if (x < 0 || y < 0 || x >= pm.width || y >= pm.height) return {0, 0, 0, 0};
  const uint8_t* p = &pm.rgba[(static_cast<size_t>(y) * pm.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

plat::Text RegisterAtlasFiles(const std::string& base, const std::string& description, const plat::Pixmap& picture) {
  RegisterEmbeddedAssets();
  // Embedded files are not copied: their bytes live here for the rest of the run.
  static std::deque<std::vector<uint8_t>> store;
  static std::map<std::string, plat::Text> urls;
  // A repeated base name returns the first URL and ignores the new description and picture, so
  // different content needs a different name.
  if (auto it = urls.find(base); it != urls.end()) return it->second;

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(picture.width);
  img.height = static_cast<png_uint_32>(picture.height);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(img, size, 0, picture.rgba.data(), 0, nullptr));
  // A deque keeps references to its elements valid when more are appended, so png survives the
  // emplace_back for zel below.
  std::vector<uint8_t>& png = store.emplace_back(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, png.data(), &size, 0, picture.rgba.data(), 0, nullptr))
      << img.message;
  png.resize(size);
  std::vector<uint8_t>& zel = store.emplace_back(description.begin(), description.end());

  const plat::Text name = plat::TextFromBytes(base);
  plat::RegisterEmbeddedFile(name + u".png", png.data(), static_cast<int>(png.size()));
  plat::RegisterEmbeddedFile(name + u".zel", zel.data(), static_cast<int>(zel.size()));
  return urls[base] = u"incbin::" + name + u".zel";
}

const plat::Pixmap& EmbeddedAtlasPicture() {
  static const plat::Pixmap pm = [] {
    const assets::Blob b = assets::ZelonePng();
    plat::Pixmap out;
    bool hasAlpha = false;
    EXPECT_TRUE(plat::DecodePng(b.data, static_cast<size_t>(b.size), out, hasAlpha));
    return out;
  }();
  return pm;
}

void DriverTest::SetUp() {
  RegisterEmbeddedAssets();
  // An unavailable driver skips the test, while one that is available but cannot open a display
  // fails it.
  if (!DriverByName(GetParam())) GTEST_SKIP() << "driver " << GetParam() << " is not available";
  ASSERT_TRUE(OpenDisplayOn(GetParam())) << "cannot open a display on " << GetParam();
}

// GoogleTest also calls this after SetUp skips or fails, so it can run with no display open.
void DriverTest::TearDown() { plat::CloseGraphicsMode(); }

::testing::internal::ParamGenerator<std::string> AllDrivers() { return ::testing::Values("gl", "sw"); }

std::string DriverParamName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace testsupport
