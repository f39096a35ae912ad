// The software rasterizer, drawn into a real framebuffer and read back pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d7/raster.h"

namespace {

using plat::sw::Framebuffer;
using plat::sw::RasterState;
using plat::sw::Texture;
using plat::sw::Vertex;

constexpr int kW = 200, kH = 120;
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Quad = std::array<Vertex, 4>;

// Corners in the order the driver writes them: top-left, top-right, bottom-right, bottom-left.
Quad MakeQuad(float x0, float y0, float x1, float y1, uint32_t color = kWhite, float u0 = 0, float v0 = 0, float u1 = 1,
              float v1 = 1) {
  return {
      {{x0, y0, 0, color, u0, v0}, {x1, y0, 0, color, u1, v0}, {x1, y1, 0, color, u1, v1}, {x0, y1, 0, color, u0, v1}}};
}

// Any four corners, u and v set as on a quad drawn in the driver's corner order.
Quad Corners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color = kWhite) {
  return {{{x0, y0, 0, color, 0, 0}, {x1, y1, 0, color, 1, 0}, {x2, y2, 0, color, 1, 1}, {x3, y3, 0, color, 0, 1}}};
}

// Rotates every corner by `deg` about (cx, cy), keeping u and v.
Quad Rotated(Quad q, double deg, double cx, double cy) {
  double a = deg * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  for (Vertex& v : q) {
    double x = v.x - cx, y = v.y - cy;
    v.x = float(cx + x * c - y * s);
    v.y = float(cy + x * s + y * c);
  }
  return q;
}

Quad Reversed(Quad q) { return {q[0], q[3], q[2], q[1]}; }  // other winding, same v[0]
Quad Shifted(Quad q) { return {q[1], q[2], q[3], q[0]}; }   // other diagonal

uint8_t Ch(uint32_t c, int shift) { return uint8_t(c >> shift); }

uint32_t Argb(int a, int r, int g, int b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Where a pixel centre lies relative to a convex polygon, from its distance to the edges in double.
enum class Where { In, Out, Unsure };
Where Locate(const Vertex* v, int n, double px, double py, double margin = 1e-3) {
  double area = 0;
  for (int i = 0; i < n; ++i) {
    const Vertex& a = v[i];
    const Vertex& b = v[(i + 1) % n];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  double sign = area > 0 ? 1 : -1;
  double minDist = 1e300;
  for (int i = 0; i < n; ++i) {
    double ax = v[i].x, ay = v[i].y, bx = v[(i + 1) % n].x, by = v[(i + 1) % n].y;
    double len = std::hypot(bx - ax, by - ay);
    double d = sign * ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len;
    minDist = std::min(minDist, d);
  }
  if (minDist > margin) return Where::In;
  if (minDist < -margin) return Where::Out;
  return Where::Unsure;
}

using DrawFn = void (*)(Framebuffer&, const Texture*, const Vertex*, int, const RasterState&);

struct Path {
  const char* name;
  DrawFn draw;
};
const Path kPaths[] = {{"Auto", &plat::sw::DrawTriangleFan}, {"General", &plat::sw::DrawTriangleFanGeneral}};

class Raster : public ::testing::Test {
 protected:
  void SetUp() override {
    fb.width = kW;
    fb.height = kH;
    fb.pixels.assign(size_t(kW) * kH, 0);
    plat::sw::Clear(fb, kBlack);
    st = RasterState{};
    st.blend = 0;
    st.clipW = kW;
    st.clipH = kH;
  }
  uint32_t At(int x, int y) const { return fb.pixels[size_t(y) * kW + x]; }
  void Draw(const Quad& q, const Texture* tex = nullptr, DrawFn fn = &plat::sw::DrawTriangleFan) {
    fn(fb, tex, q.data(), 4, st);
  }
  // Asserts the pixels differing from the background are exactly x0..x1-1 by y0..y1-1.
  void ExpectCovered(int x0, int y0, int x1, int y1, uint32_t bg, const std::string& what) {
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        bool want = x >= x0 && x < x1 && y >= y0 && y < y1;
        if ((At(x, y) != bg) != want && wrong++ < 5)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << (want ? " not drawn" : " drawn");
      }
    EXPECT_EQ(wrong, 0) << what;
  }
  Framebuffer fb;
  RasterState st;
};

// ---- coverage --------------------------------------------------------------------------------------------

struct RectCase {
  float x0, y0, x1, y1;
  int px0, py0, px1, py1;  // covered pixels, max exclusive, after clipping to the 200x120 framebuffer
};
const RectCase kRects[] = {
    {100, 50, 108, 68, 100, 50, 108, 68},          // a glyph cell
    {5, 5, 6, 6, 5, 5, 6, 6},                      // one pixel
    {0, 0, 8, 16, 0, 0, 8, 16},                    // top-left corner
    {192, 102, 200, 120, 192, 102, 200, 120},      // bottom-right corner
    {-4, -3, 4, 5, 0, 0, 4, 5},                    // partly off top-left
    {196, 116, 210, 130, 196, 116, 200, 120},      // partly off bottom-right
    {-50, 30, 250, 31, 0, 30, 200, 31},            // wider than the screen
    {-20, -20, -5, -5, 0, 0, 0, 0},                // wholly off
    {200, 10, 210, 20, 0, 0, 0, 0},                // just right of the screen
    {10.5f, 10.5f, 12.5f, 12.5f, 10, 10, 12, 12},  // centres on the left/top edges are in, right/bottom out
    {10.4f, 10.6f, 12.6f, 12.4f, 10, 11, 13, 12},
    {20.2f, 20.2f, 20.7f, 20.7f, 20, 20, 21, 21},  // smaller than a pixel but over its centre
    {30.6f, 30.6f, 31.4f, 31.4f, 0, 0, 0, 0},      // smaller than a pixel, no centre inside
};

TEST_F(Raster, AxisAlignedQuadsCoverExactlyTheirPixels) {
  for (const Path& path : kPaths)
    for (const RectCase& r : kRects) {
      Quad q = MakeQuad(r.x0, r.y0, r.x1, r.y1);
      const Quad variants[] = {q, Reversed(q), Shifted(q), Reversed(Shifted(q))};
      for (int k = 0; k < 4; ++k) {
        SetUp();
        Draw(variants[k], nullptr, path.draw);
        ExpectCovered(r.px0, r.py0, r.px1, r.py1, kBlack,
                      std::string(path.name) + " rect " + std::to_string(r.x0) + "," + std::to_string(r.y0) +
                          " variant " + std::to_string(k));
      }
    }
}

TEST_F(Raster, QuadRotated90DegreesCoversTheTurnedRect) {
  // 8x18 at (100,50) turned about its centre (104,59) becomes 18x8 at (95,55).
  for (const Path& path : kPaths) {
    SetUp();
    Draw(Rotated(MakeQuad(100, 50, 108, 68), 90, 104, 59), nullptr, path.draw);
    ExpectCovered(95, 55, 113, 63, kBlack, path.name);
  }
}

TEST_F(Raster, DegenerateFansDrawNothing) {
  const Quad cases[] = {
      MakeQuad(10, 10, 10, 30),  // zero width
      MakeQuad(10, 10, 30, 10),  // zero height
      Corners(10, 10, 20, 20, 30, 30, 40, 40),
      Corners(15, 15, 15, 15, 15, 15, 15, 15),
  };
  for (const Path& path : kPaths)
    for (const Quad& q : cases) {
      SetUp();
      Draw(q, nullptr, path.draw);
      ExpectCovered(0, 0, 0, 0, kBlack, path.name);
    }
}

// Blending half-transparent white over black once gives one value everywhere; a pixel drawn by both
// triangles of a fan would be lighter, a gap would stay black.
TEST_F(Raster, SharedEdgesLeaveNoGapAndDrawNoPixelTwice) {
  const uint32_t color = Argb(128, 255, 255, 255);
  const uint32_t once = Argb(255, 128, 128, 128);  // alpha: a + dstA*(1-a) with dstA = 255
  struct Case {
    const char* what;
    Quad q;
  };
  const Case cases[] = {
      {"axis-aligned", MakeQuad(10, 10, 30, 30, color)},  // diagonal through pixel centres
      {"fractional", MakeQuad(10.3f, 12.7f, 61.9f, 40.1f, color)},
      {"rotated 45", Rotated(MakeQuad(60, 20, 100, 60, color), 45, 80, 40)},
      {"rotated 30", Rotated(MakeQuad(40, 30, 140, 70, color), 30, 90, 50)},
      {"rotated -17 reversed", Reversed(Rotated(MakeQuad(40.25f, 30.5f, 90, 50, color), -17, 60, 40))},
      {"rotated 120 off-screen", Rotated(MakeQuad(150, 80, 260, 160, color), 120, 190, 110)},
      {"sheared", Corners(20, 20, 80, 25, 95, 90, 10, 70, color)},
  };
  for (const Path& path : kPaths)
    for (const Case& c : cases) {
      SetUp();
      st.blend = 3;
      Draw(c.q, nullptr, path.draw);
      int wrong = 0, covered = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint32_t p = At(x, y);
          if (p != kBlack && p != once && wrong++ < 5)
            ADD_FAILURE() << path.name << " " << c.what << ": pixel " << x << "," << y << " = " << std::hex << p;
          Where w = Locate(c.q.data(), 4, x + 0.5, y + 0.5);
          if (((w == Where::In && p != once) || (w == Where::Out && p != kBlack)) && wrong++ < 5)
            ADD_FAILURE() << path.name << " " << c.what << ": pixel " << x << "," << y << " wrong side";
          covered += p == once;
        }
      EXPECT_EQ(wrong, 0) << path.name << " " << c.what;
      EXPECT_GT(covered, 0) << path.name << " " << c.what;
    }
}

TEST_F(Raster, LongerFansShareEdgesToo) {
  Vertex hex[6];
  for (int i = 0; i < 6; ++i) {
    double a = i * std::numbers::pi / 3 + 0.1;
    hex[i] = {float(100 + 40 * std::cos(a)), float(60 + 40 * std::sin(a)), 0, Argb(128, 255, 255, 255), 0, 0};
  }
  st.blend = 3;
  plat::sw::DrawTriangleFan(fb, nullptr, hex, 6, st);
  const uint32_t once = Argb(255, 128, 128, 128);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Where w = Locate(hex, 6, x + 0.5, y + 0.5);
      ASSERT_TRUE(At(x, y) == kBlack || At(x, y) == once) << x << "," << y;
      if (w != Where::Unsure) {
        ASSERT_EQ(At(x, y), w == Where::In ? once : kBlack) << x << "," << y;
      }
    }
}

TEST_F(Raster, ViewportClipsEveryPath) {
  struct Case {
    int cx, cy, cw, ch;
    int x0, y0, x1, y1;  // what stays visible of a quad covering the whole framebuffer
  };
  const Case cases[] = {
      {20, 10, 10, 5, 20, 10, 30, 15},
      {-10, -10, 40, 30, 0, 0, 30, 20},                  // clip reaching past the framebuffer
      {190, 100, 1 << 30, 1 << 30, 190, 100, 200, 120},  // sizes that would overflow when added
      {50, 50, 0, 10, 0, 0, 0, 0},                       // empty
      {300, 10, 10, 10, 0, 0, 0, 0},                     // outside
  };
  const Quad quads[] = {MakeQuad(-5, -5, 205, 125), Rotated(MakeQuad(-100, -100, 300, 220), 33, 100, 60)};
  for (const Path& path : kPaths)
    for (const Case& c : cases)
      for (const Quad& q : quads) {
        SetUp();
        st.clipX = c.cx;
        st.clipY = c.cy;
        st.clipW = c.cw;
        st.clipH = c.ch;
        Draw(q, nullptr, path.draw);
        ExpectCovered(c.x0, c.y0, c.x1, c.y1, kBlack, std::string(path.name) + " clip " + std::to_string(c.cx));
      }
}

// ---- sampling --------------------------------------------------------------------------------------------

Texture MakeTexture(int w, int h, std::vector<uint32_t> texels) { return Texture{w, h, std::move(texels)}; }

// GL_LINEAR with CLAMP_TO_EDGE in double, the reference the 8-bit weights must stay within one of.
uint32_t LinearRef(const Texture& t, double u, double v) {
  double x = u * t.width - 0.5, y = v * t.height - 0.5;
  int i = int(std::floor(x)), j = int(std::floor(y));
  double a = x - i, b = y - j;
  auto tex = [&](int ii, int jj) {
    ii = std::clamp(ii, 0, t.width - 1);
    jj = std::clamp(jj, 0, t.height - 1);
    return t.texels[size_t(jj) * t.width + ii];
  };
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    double c = (1 - a) * (1 - b) * Ch(tex(i, j), sh) + a * (1 - b) * Ch(tex(i + 1, j), sh) +
               (1 - a) * b * Ch(tex(i, j + 1), sh) + a * b * Ch(tex(i + 1, j + 1), sh);
    out |= uint32_t(std::lround(c)) << sh;
  }
  return out;
}

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int sh = 0; sh < 32; sh += 8)
    if (std::abs(int(Ch(a, sh)) - int(Ch(b, sh))) > tol) return false;
  return true;
}

const uint32_t kA = Argb(255, 255, 0, 0), kB = Argb(255, 0, 255, 0), kC = Argb(255, 0, 0, 255),
               kD = Argb(0, 255, 255, 255);
const Texture k2x2 = MakeTexture(2, 2, {kA, kB, kC, kD});

TEST_F(Raster, NearestAndBilinearOnA2x2Texture) {
  const Quad q = MakeQuad(0, 0, 8, 8);
  for (const Path& path : kPaths) {
    // Nearest: each texel fills a 4x4 block.
    SetUp();
    Draw(q, &k2x2, path.draw);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(At(x, y), (y < 4 ? (x < 4 ? kA : kB) : (x < 4 ? kC : kD))) << path.name << " " << x << "," << y;
    // Bilinear: u = (x+0.5)/8, edges clamp.
    SetUp();
    st.filtered = true;
    Draw(q, &k2x2, path.draw);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint32_t want = LinearRef(k2x2, (x + 0.5) / 8, (y + 0.5) / 8);
        ASSERT_TRUE(Near(At(x, y), want, 1))
            << path.name << " " << x << "," << y << std::hex << " got " << At(x, y) << " want " << want;
      }
    EXPECT_EQ(At(0, 0), kA);  // fully clamped corners are the corner texels
    EXPECT_EQ(At(7, 7), kD);
    EXPECT_EQ(At(3, 0), LinearRef(k2x2, 3.5 / 8, 0.5 / 8));  // weights 5/8 and 3/8: exact in 8 bits
  }
}

TEST_F(Raster, CoordinatesClampToTheEdge) {
  // u from -1 to 2 over 30 pixels: the left third is column 0, the right third column 1, in both modes.
  for (const Path& path : kPaths)
    for (bool filtered : {false, true}) {
      SetUp();
      st.filtered = filtered;
      Draw(MakeQuad(0, 0, 30, 30, kWhite, -1, -1, 2, 2), &k2x2, path.draw);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
          if ((x >= 9 && x < 21) || (y >= 9 && y < 21)) continue;
          uint32_t want = y < 9 ? (x < 9 ? kA : kB) : (x < 9 ? kC : kD);
          ASSERT_EQ(At(x, y), want) << path.name << " filtered " << filtered << " " << x << "," << y;
        }
    }
}

TEST_F(Raster, TexelsFollowUAndVAcrossATurnedQuad) {
  // Turned 90 degrees clockwise (y grows downwards), the texture's top-left ends up top-right.
  for (const Path& path : kPaths) {
    SetUp();
    Draw(Rotated(MakeQuad(20, 20, 36, 36), 90, 28, 28), &k2x2, path.draw);
    EXPECT_EQ(At(21, 21), kC);
    EXPECT_EQ(At(34, 21), kA);
    EXPECT_EQ(At(34, 34), kB);
    EXPECT_EQ(At(21, 34), kD);
  }
}

TEST_F(Raster, OneTexelPerPixelMapsExactly) {
  // A 64-wide gradient mapped 1:1, at whole and at half-pixel offsets in u.
  std::vector<uint32_t> texels(64 * 2);
  for (int i = 0; i < 128; ++i) texels[i] = Argb(255, i % 64, 4 * (i % 64), i / 64 * 200);
  Texture t = MakeTexture(64, 2, texels);
  for (const Path& path : kPaths)
    for (bool filtered : {false, true}) {
      SetUp();
      st.filtered = filtered;
      Draw(MakeQuad(10, 10, 74, 12), &t, path.draw);
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(At(10 + x, 10), texels[x]) << path.name << " filtered " << filtered << " x " << x;
        ASSERT_EQ(At(10 + x, 11), texels[64 + x]) << path.name << " filtered " << filtered << " x " << x;
      }
    }
}

// ---- colour and blending ---------------------------------------------------------------------------------

uint32_t Mod(uint32_t t, uint32_t c) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) out |= uint32_t(std::lround(Ch(t, sh) * Ch(c, sh) / 255.0)) << sh;
  return out;
}

TEST_F(Raster, TexelsAreModulatedByTheColourIncludingAlpha) {
  const uint32_t texels[] = {kWhite, Argb(255, 128, 64, 3), Argb(77, 200, 100, 50), Argb(0, 255, 255, 255)};
  const uint32_t colours[] = {kWhite, Argb(255, 255, 0, 0), Argb(128, 255, 128, 64), Argb(1, 2, 3, 4), 0};
  for (uint32_t tx : texels)
    for (uint32_t c : colours)
      for (bool filtered : {false, true}) {
        SetUp();
        st.filtered = filtered;
        Texture t = MakeTexture(1, 1, {tx});
        Draw(MakeQuad(2, 2, 6, 6, c), &t);
        ASSERT_EQ(At(3, 3), Mod(tx, c)) << std::hex << tx << " * " << c;
      }
  // Without a texture the colour itself is the fragment.
  SetUp();
  Draw(MakeQuad(2, 2, 6, 6, Argb(10, 20, 30, 40)));
  EXPECT_EQ(At(3, 3), Argb(10, 20, 30, 40));
}

TEST_F(Raster, AlphaBlendingMixesWithTheFramebuffer) {
  struct Case {
    uint32_t dst, texel, color;
  };
  const Case cases[] = {
      {kBlack, kWhite, Argb(128, 255, 255, 255)},
      {Argb(255, 10, 200, 30), Argb(200, 250, 0, 90), kWhite},
      {Argb(0, 100, 100, 100), Argb(255, 255, 255, 255), Argb(64, 255, 0, 128)},
      {Argb(90, 1, 2, 3), Argb(1, 255, 255, 255), kWhite},
      {Argb(90, 1, 2, 3), Argb(0, 255, 255, 255), kWhite},  // alpha 0 leaves the pixel alone
      {Argb(90, 1, 2, 3), Argb(255, 9, 8, 7), kWhite},      // alpha 255 replaces it
  };
  st.blend = 3;
  for (const Case& c : cases)
    for (bool textured : {true, false}) {
      plat::sw::Clear(fb, c.dst);
      Texture t = MakeTexture(1, 1, {c.texel});
      uint32_t f = textured ? Mod(c.texel, c.color) : c.color;
      Draw(MakeQuad(2, 2, 6, 6, c.color), textured ? &t : nullptr);
      int a = Ch(f, 24);
      uint32_t want = uint32_t(a + std::lround(Ch(c.dst, 24) * (255 - a) / 255.0)) << 24;
      for (int sh = 0; sh < 24; sh += 8)
        want |= uint32_t(std::lround((Ch(f, sh) * a + Ch(c.dst, sh) * (255 - a)) / 255.0)) << sh;
      ASSERT_EQ(At(3, 3), want) << std::hex << "dst " << c.dst << " fragment " << f;
      ASSERT_EQ(At(1, 1), c.dst);
    }
}

TEST_F(Raster, MaskModeKeepsFragmentsWithAlphaFrom128) {
  struct Case {
    uint32_t texel, color;
    bool drawn;
  };
  const Case cases[] = {
      {Argb(128, 10, 20, 30), kWhite, true},
      {Argb(127, 10, 20, 30), kWhite, false},
      {Argb(255, 10, 20, 30), Argb(128, 255, 255, 255), true},
      {Argb(255, 10, 20, 30), Argb(127, 255, 255, 255), false},
      {Argb(200, 10, 20, 30), Argb(163, 255, 255, 255), true},   // 127.8 rounds to 128
      {Argb(200, 10, 20, 30), Argb(162, 255, 255, 255), false},  // 127.06 rounds to 127
      {Argb(0, 10, 20, 30), kWhite, false},
  };
  st.blend = 1;
  const uint32_t dst = Argb(50, 60, 70, 80);
  for (const Case& c : cases)
    for (bool textured : {true, false}) {
      plat::sw::Clear(fb, dst);
      Texture t = MakeTexture(1, 1, {c.texel});
      Draw(MakeQuad(2, 2, 6, 6, c.color), textured ? &t : nullptr);
      uint32_t f = textured ? Mod(c.texel, c.color) : c.color;
      bool drawn = textured ? c.drawn : Ch(c.color, 24) >= 128;
      ASSERT_EQ(At(3, 3), drawn ? f : dst) << std::hex << c.texel << " * " << c.color;  // written as it is
    }
}

// ---- hostile input ---------------------------------------------------------------------------------------

TEST_F(Raster, HugeNaNAndInfiniteCoordinatesAreSafe) {
  const float big = 3e38f;
  struct Case {
    const char* what;
    Quad q;
  };
  const Case cases[] = {
      {"NaN corner", Corners(kNaN, 10, 50, 10, 50, 50, 10, 50)},
      {"NaN in second triangle", Corners(10, 10, 50, 10, 50, 50, 10, kNaN)},
      {"infinite", MakeQuad(-kInf, -kInf, kInf, kInf)},
      {"max float", MakeQuad(-big, -big, big, big)},
      {"max float turned", Rotated(MakeQuad(-1e30f, -1e30f, 1e30f, 1e30f), 37, 0, 0)},
      {"huge, far away", MakeQuad(1e20f, 1e20f, 3e20f, 3e20f)},
      {"one far corner", Corners(20, 20, 1e12f, 30, 90, 100, 10, 80)},
      {"far corner in the other diagonal", Corners(20, 20, 150, 20, 3e9f, 2e9f, 10, 80)},
      {"beyond the guard band, turned", Rotated(MakeQuad(-4e6f, -3e6f, 5e6f, 2e6f), 12, 100, 60)},
      {"NaN and infinite uv", MakeQuad(10, 10, 40, 40, kWhite, kNaN, -kInf, kInf, kNaN)},
  };
  st.blend = 3;
  const uint32_t half = Argb(128, 255, 255, 255), once = Argb(255, 128, 128, 128);
  Texture white = MakeTexture(2, 2, {kWhite, kWhite, kWhite, kWhite});
  for (const Path& path : kPaths)
    for (const Case& c : cases)
      for (const Texture* tex : std::array<const Texture*, 2>{nullptr, &white})
        for (bool filtered : {false, true}) {
          SetUp();
          st.blend = 3;
          st.filtered = filtered;
          Quad q = c.q;
          for (Vertex& v : q) v.color = half;
          Draw(q, tex, path.draw);
          // Where the geometry is finite, it still covers what it should, once.
          bool finite = true;
          for (const Vertex& v : q) finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
          int wrong = 0;
          for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
              uint32_t p = At(x, y);
              bool ok = p == kBlack || p == once;
              if (ok && finite) {
                Where w = Locate(q.data(), 4, x + 0.5, y + 0.5, 0.05);
                ok = w == Where::Unsure || (p == once) == (w == Where::In);
              }
              if (!ok && wrong++ < 5) ADD_FAILURE() << path.name << " " << c.what << ": pixel " << x << "," << y;
            }
          EXPECT_EQ(wrong, 0) << path.name << " " << c.what;
        }
}

TEST_F(Raster, UnusableInputsDrawNothing) {
  Quad q = MakeQuad(0, 0, 50, 50);
  Texture empty;
  Texture shortTexels = MakeTexture(4, 4, {kWhite});
  Draw(q, &empty);
  Draw(q, &shortTexels);
  plat::sw::DrawTriangleFan(fb, nullptr, q.data(), 2, st);
  plat::sw::DrawTriangleFan(fb, nullptr, nullptr, 4, st);
  ExpectCovered(0, 0, 0, 0, kBlack, "unusable");
  Framebuffer small{4, 4, std::vector<uint32_t>(3, 0)};  // fewer pixels than its size claims
  plat::sw::DrawTriangleFan(small, nullptr, q.data(), 4, st);
  EXPECT_EQ(small.pixels, std::vector<uint32_t>(3, 0));
}

// ---- the rectangle fast path -----------------------------------------------------------------------------

TEST_F(Raster, RectFastPathMatchesTheGeneralPath) {
  std::mt19937 rng(7);
  Texture tex = MakeTexture(16, 8, std::vector<uint32_t>(16 * 8));
  for (uint32_t& t : tex.texels) {
    t = rng();
    if (t % 3 == 0) t &= 0x00FFFFFFu;  // plenty of fully transparent texels, as in glyphs
    if (t % 3 == 1) t |= 0xFF000000u;
  }
  struct Case {
    float x0, y0, x1, y1, u0, v0, u1, v1;
  };
  const Case cases[] = {
      {100, 50, 108, 68, 0, 0, 0.5f, 1},               // texel-aligned, one texel per pixel in x
      {10, 10, 18, 18, 8 / 16.f, 0, 16 / 16.f, 1},     // 1:1 in x, stretched in y
      {10, 10, 42, 18, 1 / 64.f, 0, 1 + 1 / 64.f, 1},  // texel-centred start, half-texel steps
      {70.3f, 20.8f, 78.3f, 28.8f, 0, 0, 0.5f, 1},     // 1:1 between texel centres, as a glyph at a float position
      {10.25f, 20.75f, 47.5f, 33.1f, 0.1f, 0.2f, 0.9f, 0.7f},
      {5, 5, 37, 29, 1, 1, 0, 0},                        // mirrored both ways
      {-7.5f, -3.3f, 20.2f, 14, -0.5f, 0.25f, 1.5f, 2},  // partly off-screen, clamping
      {190.6f, 110.2f, 230, 140, 0.3f, 0.3f, 0.6f, 0.35f},
      {60, 60, 61, 61, 0.5f, 0.5f, 0.5f, 0.5f},  // one pixel, one texel
      {30, 40, 158, 104, 0, 0, 1, 1},            // magnified 8x
      {30, 40, 34, 42, 0, 0, 1, 1},              // minified
      {12.5f, 12.5f, 20.5f, 30.5f, 1 / 32.f, 1 / 16.f, 17 / 32.f, 19 / 16.f},
  };
  const int blends[] = {0, 1, 3};
  int changed = 0, total = 0;
  const uint32_t colours[] = {kWhite, Argb(200, 255, 128, 0)};
  for (const Case& c : cases)
    for (int order = 0; order < 4; ++order)
      for (int blend : blends)
        for (bool filtered : {false, true})
          for (uint32_t colour : colours)
            for (bool textured : {true, false}) {
              Quad q = MakeQuad(c.x0, c.y0, c.x1, c.y1, colour, c.u0, c.v0, c.u1, c.v1);
              if (order & 1) q = Reversed(q);
              if (order & 2) q = Shifted(q);
              const Texture* t = textured ? &tex : nullptr;
              ASSERT_TRUE(plat::sw::TakesRectPath(t, q.data(), 4));
              st.blend = blend;
              st.filtered = filtered;
              Framebuffer bg = fb;
              for (uint32_t& p : bg.pixels) p = rng();
              Framebuffer fast = bg, general = bg;
              plat::sw::DrawTriangleFan(fast, t, q.data(), 4, st);
              plat::sw::DrawTriangleFanGeneral(general, t, q.data(), 4, st);
              changed += fast.pixels != bg.pixels;
              ++total;
              int diff = 0;
              for (size_t i = 0; i < fast.pixels.size(); ++i) diff += fast.pixels[i] != general.pixels[i];
              ASSERT_EQ(diff, 0) << "rect " << c.x0 << "," << c.y0 << " order " << order << " blend " << blend
                                 << " filtered " << filtered << " colour " << std::hex << colour;
            }
  EXPECT_GT(changed, total * 9 / 10);  // the comparison is not between untouched framebuffers
}

// ---- the SIMD levels -------------------------------------------------------------------------------------

using plat::sw::Simd;

// Every level this processor runs, the portable one first: it is the reference the others must equal.
std::vector<Simd> Levels() {
  std::vector<Simd> levels;
  for (Simd l : {Simd::kNone, Simd::kSse2, Simd::kAvx2})
    if (plat::sw::SimdAvailable(l)) levels.push_back(l);
  return levels;
}

const char* LevelName(Simd l) { return l == Simd::kNone ? "none" : l == Simd::kSse2 ? "SSE2" : "AVX2"; }

// Draws q on a copy of bg at every level, and through the general path at the portable level, and
// returns how many pixels of each level differ from the latter (all must be 0) and whether the draw
// changed anything at all.
struct LevelDiff {
  std::vector<int> diffs;
  bool changed = false;
};
LevelDiff DrawAtEveryLevel(const Framebuffer& bg, const Texture& tex, const Quad& q, RasterState st) {
  LevelDiff out;
  Framebuffer want = bg;
  st.simd = Simd::kNone;
  plat::sw::DrawTriangleFanGeneral(want, &tex, q.data(), 4, st);
  out.changed = want.pixels != bg.pixels;
  for (Simd l : Levels()) {
    Framebuffer got = bg;
    st.simd = l;
    plat::sw::DrawTriangleFan(got, &tex, q.data(), 4, st);
    int diff = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) diff += got.pixels[i] != want.pixels[i];
    out.diffs.push_back(diff);
  }
  return out;
}

Framebuffer NoiseFramebuffer(std::mt19937& rng) {
  Framebuffer fb{kW, kH, std::vector<uint32_t>(size_t(kW) * kH)};
  for (uint32_t& p : fb.pixels) p = rng();
  return fb;
}

TEST(RasterSimd, BestIsAvailableAndUnknownLevelsFallBack) {
  EXPECT_TRUE(plat::sw::SimdAvailable(Simd::kBest));
  EXPECT_TRUE(plat::sw::SimdAvailable(Simd::kNone));
#if defined(__SSE2__)
  EXPECT_TRUE(plat::sw::SimdAvailable(Simd::kSse2));
#endif
  // A level the processor lacks still draws (with the widest one it has).
  Texture t = MakeTexture(2, 2, {kA, kB, kC, kD});
  Framebuffer fb{8, 8, std::vector<uint32_t>(64, kBlack)};
  RasterState st;
  st.blend = 3;
  st.filtered = true;
  st.clipW = st.clipH = 8;
  st.simd = Simd::kAvx2;
  Quad q = MakeQuad(0.3f, 0.3f, 2.3f, 2.3f, kWhite, 0, 0, 1, 1);
  plat::sw::DrawTriangleFan(fb, &t, q.data(), 4, st);
  EXPECT_NE(fb.pixels[9], kBlack);
}

// Glyph-like rects at one texel per pixel, at sub-pixel positions (exact in 1/256, so that the sides snap
// to whole texels), of every width up to three groups of four and more, some reaching past the texture's
// edges so that columns and rows clamp: every level must draw exactly what the general path draws, under
// every blend mode, white and modulated.
TEST(RasterSimd, EveryLevelDrawsWhatTheGeneralPathDraws) {
  std::mt19937 rng(11);
  constexpr int kTw = 32, kTh = 32;
  // Transparent, opaque and half-transparent texels, and a transparent band of rows.
  Texture tex = MakeTexture(kTw, kTh, std::vector<uint32_t>(kTw * kTh));
  for (size_t i = 0; i < tex.texels.size(); ++i) {
    uint32_t t = rng();
    if (t % 3 == 0) t &= 0x00FFFFFFu;
    if (t % 3 == 1) t |= 0xFF000000u;
    if (i / kTw >= 6 && i / kTw < 9) t &= 0x00FFFFFFu;
    tex.texels[i] = t;
  }
  constexpr float k77 = 77 / 256.0f, k179 = 179 / 256.0f;  // left of and right of a pixel's centre
  struct Case {
    float x, y;  // top-left corner on the screen
    int tx, ty;  // texel of the top-left corner
    int w, h;    // size in pixels and texels
  };
  std::vector<Case> cases;
  for (int w = 1; w <= 14; ++w) cases.push_back({40 + k77, 30 + k179, 3, 2, w, 6});
  const Case more[] = {
      {10 + k179, 10 + k179, 0, 0, 8, 18},     // first sample left of and above texel 0's centre: clamps
      {10 + k77, 10 + k77, 24, 14, 8, 18},     // the last column and rows past the bottom clamp
      {5.5f, 5.5f, 0, 0, 32, 32},              // the whole texture, samples on texel centres
      {70, 50, 5, 3, 9, 7},                    // whole pixels: samples between texels by half
      {-3 + k77, -2 + k179, 2, 1, 13, 9},      // partly off the screen's top left
      {193 + k77, 115 + k179, 2, 1, 13, 9},    // partly off the bottom right
      {100 + k179, 60 + k77, 29, 0, 5, 12},    // columns past the right edge from the second pixel on
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  const uint32_t colours[] = {kWhite, Argb(255, 200, 100, 50), Argb(140, 255, 255, 255)};
  int compared = 0, changed = 0;
  for (const Case& c : cases)
    for (int blend : {0, 1, 3})
      for (uint32_t colour : colours) {
        const float u0 = float(c.tx) / kTw, v0 = float(c.ty) / kTh;
        Quad q = MakeQuad(c.x, c.y, c.x + c.w, c.y + c.h, colour, u0, v0, u0 + float(c.w) / kTw, v0 + float(c.h) / kTh);
        RasterState st;
        st.blend = blend;
        st.filtered = true;
        st.clipW = kW;
        st.clipH = kH;
        const LevelDiff d = DrawAtEveryLevel(NoiseFramebuffer(rng), tex, q, st);
        ++compared;
        changed += d.changed;
        for (size_t l = 0; l < d.diffs.size(); ++l)
          ASSERT_EQ(d.diffs[l], 0) << LevelName(Levels()[l]) << ": rect at " << c.x << "," << c.y << " " << c.w << "x"
                                   << c.h << " blend " << blend << " colour " << std::hex << colour;
      }
  EXPECT_GT(changed, compared * 9 / 10);
}

// Where every texel a group of pixels samples is transparent the wide spans leave the group alone. One
// opaque texel at each place of a span's footprint (the column right of its last pixel and the row below
// its last row included), over a framebuffer whose alpha varies, must still show exactly as the general
// path draws it; so must a texel so faint that its pixels round to no change.
TEST(RasterSimd, OnlyGroupsWithoutAVisibleTexelAreSkipped) {
  std::mt19937 rng(5);
  constexpr int kTw = 16, kTh = 12;
  const int w = 9, h = 5, tx = 3, ty = 2;  // the span's pixels, and the texel left of / above its first sample
  for (uint32_t texel : {Argb(255, 250, 20, 90), Argb(1, 255, 255, 255)})
    for (float off : {0.5f, 0.0f})  // sampled between texels, and at texel centres (weights 0)
      for (int y = ty - 1; y <= ty + h + 1; ++y)
        for (int x = tx - 1; x <= tx + w + 1; ++x) {
          Texture tex = MakeTexture(kTw, kTh, std::vector<uint32_t>(kTw * kTh, 0x00FFFFFFu));
          tex.texels[size_t(y) * kTw + x] = texel;
          // Sample points at tx + 0.5 + off (texel centres when off is 0), one texel per pixel.
          const float u0 = (tx + off) / kTw, v0 = (ty + off) / kTh;
          Quad q = MakeQuad(20, 30, 20.0f + w, 30.0f + h, Argb(255, 128, 255, 64), u0, v0, u0 + float(w) / kTw,
                            v0 + float(h) / kTh);
          RasterState st;
          st.blend = 3;
          st.filtered = true;
          st.clipW = kW;
          st.clipH = kH;
          const LevelDiff d = DrawAtEveryLevel(NoiseFramebuffer(rng), tex, q, st);
          for (size_t l = 0; l < d.diffs.size(); ++l)
            ASSERT_EQ(d.diffs[l], 0) << LevelName(Levels()[l]) << ": texel " << std::hex << texel << std::dec
                                     << " at " << x << "," << y << " offset " << off;
        }
}

TEST(RasterPath, OnlyRectanglesWithSeparableCoordinatesTakeTheFastPath) {
  Texture t = MakeTexture(2, 2, {kA, kB, kC, kD});
  Quad plain = MakeQuad(0, 0, 8, 8);
  Quad turnedUv = plain;  // u follows y: an image turned 90 degrees on an upright quad
  turnedUv[0].u = 0, turnedUv[0].v = 1;
  turnedUv[1].u = 0, turnedUv[1].v = 0;
  turnedUv[2].u = 1, turnedUv[2].v = 0;
  turnedUv[3].u = 1, turnedUv[3].v = 1;
  Quad bowTie = {plain[0], plain[2], plain[1], plain[3]};
  EXPECT_TRUE(plat::sw::TakesRectPath(&t, plain.data(), 4));
  EXPECT_FALSE(plat::sw::TakesRectPath(&t, Rotated(plain, 30, 4, 4).data(), 4));
  EXPECT_FALSE(plat::sw::TakesRectPath(&t, turnedUv.data(), 4));
  EXPECT_TRUE(plat::sw::TakesRectPath(nullptr, turnedUv.data(), 4));  // no texture, nothing to follow
  EXPECT_FALSE(plat::sw::TakesRectPath(&t, bowTie.data(), 4));
  EXPECT_FALSE(plat::sw::TakesRectPath(&t, plain.data(), 3));
  EXPECT_FALSE(plat::sw::TakesRectPath(&t, MakeQuad(0, 0, 8, 3e9f).data(), 4));  // beyond the guard band
}

}  // namespace
