#include "platform/d3d7/raster.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "platform/graphics/graphics.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::sw {
namespace {

using i64 = int64_t;
using u64 = uint64_t;
using i128 = __int128;

// Positions snap to 1/256 pixel. Inside the guard band every edge-function product fits an int64
// (coordinates below 2^28 fixed units); triangles reaching beyond it are clipped to it first.
constexpr int kSubBits = 8;
constexpr i64 kOne = i64(1) << kSubBits;
constexpr i64 kHalf = kOne / 2;
constexpr double kGuard = double(1 << 20);
constexpr i64 kMaxSide = i64(1) << 20;  // framebuffer area actually walked

// Texel coordinates are fixed point with 32 fraction bits; limiting them to +-2^20 texels keeps every
// value and per-pixel step of a covered pixel far from int64 overflow.
constexpr int kFracBits = 32;
constexpr double kAttrLimit = double(1 << 20);
constexpr i64 kValueLimit = i64(1) << 60;
constexpr u64 kHalfTexel = u64(1) << (kFracBits - 1);

// What a span does with the surface: the draw's blend mode maps to one of these.
enum Blend { kOpaque = 0, kMask = plat::kBlendMask, kAlpha = plat::kBlendAlpha };
enum Sampler { kNone = 0, kNearest = 1, kBilinear = 2 };

// ---- integer helpers -------------------------------------------------------------------------------------

template <class T>
T FloorDiv(T n, T d) {  // d > 0
  T q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}

template <class T>
T CeilDiv(T n, T d) {  // d > 0
  T q = n / d;
  if (n % d != 0 && n > 0) ++q;
  return q;
}

// n/d rounded half up; depends only on the value of the fraction, so equal fractions round alike.
i128 RoundDiv(i128 n, i128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  constexpr i128 kSmall = i128(1) << 61;
  if (n > -kSmall && n < kSmall && d < kSmall) return FloorDiv<i64>(i64(2 * n + d), i64(2 * d));
  return FloorDiv<i128>(2 * n + d, 2 * d);
}

i64 Clamp64(i128 v) {
  if (v > kValueLimit) return kValueLimit;
  if (v < -kValueLimit) return -kValueLimit;
  return i64(v);
}

i64 Snap(double c) { return i64(std::floor(c * double(kOne) + 0.5)); }  // caller keeps |c| <= kGuard

i64 TexelFixed(double uv, int size) {
  double t = uv * size;
  if (!(t == t)) t = 0;  // NaN
  t = std::clamp(t, -kAttrLimit, kAttrLimit);
  return i64(std::floor(t * double(u64(1) << kFracBits) + 0.5));
}

bool Finite(const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool InGuard(double x, double y) { return std::fabs(x) <= kGuard && std::fabs(y) <= kGuard; }

// ---- pixels ----------------------------------------------------------------------------------------------

// A pixel being computed has its four channels in 16-bit lanes (B, G, R, A from the lowest), so that
// products of two channels fit and all four are worked on at once: in an SSE2 register where there is one,
// else in a 64-bit integer. Both give the same values: every step is the same integer formula per lane.
// Rounding: x/255 is (x + 128 + ((x + 128) >> 8)) >> 8, exact for x <= 255*255.

[[gnu::always_inline]] inline i64 ClampIdx(i64 i, i64 max) { return i < 0 ? 0 : (i > max ? max : i); }

#if defined(__SSE2__)
using Px = __m128i;

[[gnu::always_inline]] inline Px ToPx(uint32_t c) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), _mm_setzero_si128());
}
[[gnu::always_inline]] inline uint32_t FromPx(Px x) { return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(x, x))); }
[[gnu::always_inline]] inline Px Div255(Px x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
[[gnu::always_inline]] inline uint32_t AlphaOf(Px x) { return uint32_t(_mm_extract_epi16(x, 3)); }
[[gnu::always_inline]] inline Px Modulate(Px t, Px color) { return Div255(_mm_mullo_epi16(t, color)); }
// The source with its alpha lane set to 255, times a: what alpha blending adds of the source.
[[gnu::always_inline]] inline Px SourceTerm(Px f, uint32_t a) {
  Px src =
      _mm_or_si128(_mm_and_si128(f, _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1)), _mm_set_epi16(0, 0, 0, 0, 255, 0, 0, 0));
  return _mm_mullo_epi16(src, _mm_set1_epi16(short(a)));
}
[[gnu::always_inline]] inline uint32_t OverWithSource(Px srcTerm, uint32_t a, uint32_t d) {
  Px dst = _mm_mullo_epi16(ToPx(d), _mm_set1_epi16(short(255 - a)));
  return FromPx(Div255(_mm_add_epi16(srcTerm, dst)));
}
// Vertical pass first (left and right columns side by side), then the horizontal one.
[[gnu::always_inline]] inline Px Lerp2D(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, u64 fx, u64 fy) {
  const Px zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), one = _mm_set1_epi16(256);
  Px top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p00)), _mm_cvtsi32_si128(int(p10))), zero);
  Px bot = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p01)), _mm_cvtsi32_si128(int(p11))), zero);
  Px wy = _mm_set1_epi16(short(fy));
  Px col = _mm_add_epi16(_mm_mullo_epi16(top, _mm_sub_epi16(one, wy)), _mm_mullo_epi16(bot, wy));
  col = _mm_srli_epi16(_mm_add_epi16(col, round), 8);
  Px wx = _mm_set1_epi16(short(fx));
  Px h = _mm_mullo_epi16(col, _mm_unpacklo_epi64(_mm_sub_epi16(one, wx), wx));
  h = _mm_add_epi16(h, _mm_srli_si128(h, 8));
  return _mm_srli_epi16(_mm_add_epi16(h, round), 8);
}
#else
using Px = u64;
constexpr u64 kLanes = 0x00FF00FF00FF00FFull;
constexpr u64 kLaneRound = 0x0080008000800080ull;

[[gnu::always_inline]] inline Px ToPx(uint32_t c) {
  u64 x = c;
  return (x & 0xFF) | ((x & 0xFF00) << 8) | ((x & 0xFF0000) << 16) | ((x & 0xFF000000) << 24);
}
[[gnu::always_inline]] inline uint32_t FromPx(Px x) {
  return uint32_t((x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) | ((x >> 24) & 0xFF000000));
}
[[gnu::always_inline]] inline Px Div255(Px x) {
  x += kLaneRound;
  return ((x + ((x >> 8) & kLanes)) >> 8) & kLanes;
}
[[gnu::always_inline]] inline uint32_t AlphaOf(Px x) { return uint32_t(x >> 48); }
[[gnu::always_inline]] inline Px Modulate(Px t, Px color) {
  Px prod = 0;
  for (int sh = 0; sh < 64; sh += 16) prod |= (((t >> sh) & 255) * ((color >> sh) & 255)) << sh;
  return Div255(prod);
}
[[gnu::always_inline]] inline Px SourceTerm(Px f, uint32_t a) {
  return ((f & 0xFFFFFFFFFFFFull) | (u64(255) << 48)) * a;
}
[[gnu::always_inline]] inline uint32_t OverWithSource(Px srcTerm, uint32_t a, uint32_t d) {
  return FromPx(Div255(srcTerm + ToPx(d) * (255 - a)));
}
[[gnu::always_inline]] inline Px Lerp2D(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, u64 fx, u64 fy) {
  Px l = ((ToPx(p00) * (256 - fy) + ToPx(p01) * fy + kLaneRound) >> 8) & kLanes;
  Px r = ((ToPx(p10) * (256 - fy) + ToPx(p11) * fy + kLaneRound) >> 8) & kLanes;
  return ((l * (256 - fx) + r * fx + kLaneRound) >> 8) & kLanes;
}
#endif

// rgb = s*a + d*(255-a), alpha = a + dA*(255-a), all /255 rounded.
[[gnu::always_inline]] inline uint32_t Over(Px f, uint32_t a, uint32_t d) {
  return OverWithSource(SourceTerm(f, a), a, d);
}

// What a span reads: the texture, and the fan colour the texels are modulated by.
struct SpanSource {
  const uint32_t* tex = nullptr;
  i64 tw = 0, th = 0;
  uint32_t color = 0;  // fan colour, ARGB
  uint32_t ca = 0;
  Px colorPx{};
  Px constSrc{};  // untextured alpha blending: SourceTerm of the colour
};

[[gnu::always_inline]] inline uint32_t FetchNearest(const SpanSource& c, u64 s, u64 t) {
  i64 i = ClampIdx(i64(s) >> kFracBits, c.tw - 1);
  i64 j = ClampIdx(i64(t) >> kFracBits, c.th - 1);
  return c.tex[j * c.tw + i];
}

[[gnu::always_inline]] inline Px FetchBilinear(const SpanSource& c, u64 s, u64 t) {
  i64 qs = i64(s - kHalfTexel), qt = i64(t - kHalfTexel);
  i64 i = qs >> kFracBits, j = qt >> kFracBits;
  u64 fx = u64(qs >> (kFracBits - 8)) & 255, fy = u64(qt >> (kFracBits - 8)) & 255;
  i64 i0 = ClampIdx(i, c.tw - 1), i1 = ClampIdx(i + 1, c.tw - 1);
  const uint32_t* r0 = c.tex + ClampIdx(j, c.th - 1) * c.tw;
  const uint32_t* r1 = c.tex + ClampIdx(j + 1, c.th - 1) * c.tw;
  return Lerp2D(r0[i0], r0[i1], r1[i0], r1[i1], fx, fy);
}

using SpanFn = void (*)(uint32_t* d, int n, u64 s, u64 t, u64 ds, u64 dt, const SpanSource& c);

// Blends or writes one fragment; raw is the fragment as ARGB when it is an unmodulated nearest texel.
template <int Bl, bool Raw>
[[gnu::always_inline]] inline void Emit(uint32_t& d, Px f, uint32_t raw) {
  uint32_t a = Raw ? raw >> 24 : AlphaOf(f);
  if constexpr (Bl == kMask) {
    if (a < 128) return;
  } else if constexpr (Bl == kAlpha) {
    // Glyph cells are mostly fully transparent or opaque, where the blend would give these same values.
    if (a == 0) return;
    if (a != 255) {
      d = Over(f, a, d);
      return;
    }
  }
  d = Raw ? raw : FromPx(f);
}

template <int Bl, int Samp, bool Mod>
void TexSpan(uint32_t* d, int n, u64 s, u64 t, u64 ds, u64 dt, const SpanSource& c) {
  for (int k = 0; k < n; ++k, s += ds, t += dt) {
    if constexpr (Samp == kNearest) {
      uint32_t raw = FetchNearest(c, s, t);
      Px f = ToPx(raw);
      if constexpr (Mod) f = Modulate(f, c.colorPx);
      Emit<Bl, !Mod>(d[k], f, raw);
    } else {
      Px f = FetchBilinear(c, s, t);
      if constexpr (Mod) f = Modulate(f, c.colorPx);
      Emit<Bl, false>(d[k], f, 0);
    }
  }
}

// Bilinear along a row at exactly one texel per pixel with t fixed, as a 1:1 rect gives: the weights are
// the same for every pixel and each column's vertical blend serves two neighbouring pixels. Same values
// as FetchBilinear, which blends the same columns the same way.
template <int Bl, bool Mod>
void UnitBilinearSpan(uint32_t* d, int n, u64 s, u64 t, u64, u64, const SpanSource& c) {
  i64 qs = i64(s - kHalfTexel), qt = i64(t - kHalfTexel);
  i64 i = qs >> kFracBits, j = qt >> kFracBits;
  u64 fx = u64(qs >> (kFracBits - 8)) & 255, fy = u64(qt >> (kFracBits - 8)) & 255;
  const uint32_t* r0 = c.tex + ClampIdx(j, c.th - 1) * c.tw;
  const uint32_t* r1 = c.tex + ClampIdx(j + 1, c.th - 1) * c.tw;
  const i64 last = c.tw - 1;
#if defined(__SSE2__)
  const Px zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  const Px wy1 = _mm_set1_epi16(short(fy)), wy0 = _mm_set1_epi16(short(256 - fy));
  const Px wx1 = _mm_set1_epi16(short(fx)), wx0 = _mm_set1_epi16(short(256 - fx));
  auto column = [&](i64 k) {
    i64 x = ClampIdx(k, last);
    Px top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(r0[x])), zero);
    Px bot = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(r1[x])), zero);
    Px col = _mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bot, wy1));
    return _mm_srli_epi16(_mm_add_epi16(col, round), 8);
  };
  Px left = column(i);
  for (int k = 0; k < n; ++k) {
    Px right = column(i + 1 + k);
    Px f = _mm_add_epi16(_mm_mullo_epi16(left, wx0), _mm_mullo_epi16(right, wx1));
    f = _mm_srli_epi16(_mm_add_epi16(f, round), 8);
    left = right;
#else
  auto column = [&](i64 k) {
    i64 x = ClampIdx(k, last);
    return ((ToPx(r0[x]) * (256 - fy) + ToPx(r1[x]) * fy + kLaneRound) >> 8) & kLanes;
  };
  Px left = column(i);
  for (int k = 0; k < n; ++k) {
    Px right = column(i + 1 + k);
    Px f = ((left * (256 - fx) + right * fx + kLaneRound) >> 8) & kLanes;
    left = right;
#endif
    if constexpr (Mod) f = Modulate(f, c.colorPx);
    Emit<Bl, false>(d[k], f, 0);
  }
}

#if defined(__SSE2__)
// Alpha blending at one texel per pixel, two pixels per register and no branch per pixel: the blend at
// alpha 0 and 255 gives exactly what Emit's shortcuts give.
template <bool Mod>
void UnitBilinearAlpha2(uint32_t* d, int n, u64 s, u64 t, u64 ds, u64 dt, const SpanSource& c) {
  i64 qs = i64(s - kHalfTexel), qt = i64(t - kHalfTexel);
  i64 i = qs >> kFracBits, j = qt >> kFracBits;
  u64 fx = u64(qs >> (kFracBits - 8)) & 255, fy = u64(qt >> (kFracBits - 8)) & 255;
  const i64 last = c.tw - 1;
  // Columns i .. i + n must lie inside the texture for the paired loads; else the one-pixel span.
  if (i < 0 || i + n > last || n < 2) return UnitBilinearSpan<kAlpha, Mod>(d, n, s, t, ds, dt, c);
  const uint32_t* r0 = c.tex + ClampIdx(j, c.th - 1) * c.tw;
  const uint32_t* r1 = c.tex + ClampIdx(j + 1, c.th - 1) * c.tw;
  const Px zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  const Px wy1 = _mm_set1_epi16(short(fy)), wy0 = _mm_set1_epi16(short(256 - fy));
  const Px wx1 = _mm_set1_epi16(short(fx)), wx0 = _mm_set1_epi16(short(256 - fx));
  const Px color = _mm_unpacklo_epi64(c.colorPx, c.colorPx);
  const Px alphaOne = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const Px rgbMask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const Px c255 = _mm_set1_epi16(255);
  // Two neighbouring columns, blended vertically, in one register.
  auto columns = [&](i64 x) {
    Px top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + x)), zero);
    Px bot = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + x)), zero);
    Px col = _mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bot, wy1));
    return _mm_srli_epi16(_mm_add_epi16(col, round), 8);
  };
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    Px left = columns(i + k);       // columns k, k+1
    Px right = columns(i + k + 1);  // columns k+1, k+2
    Px f = _mm_add_epi16(_mm_mullo_epi16(left, wx0), _mm_mullo_epi16(right, wx1));
    f = _mm_srli_epi16(_mm_add_epi16(f, round), 8);
    if constexpr (Mod) f = Div255(_mm_mullo_epi16(f, color));
    // Each pixel's alpha in all four of its lanes.
    Px a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xFF), 0xFF);
    Px src = _mm_mullo_epi16(_mm_or_si128(_mm_and_si128(f, rgbMask), alphaOne), a);
    Px dst = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + k)), zero);
    dst = _mm_mullo_epi16(dst, _mm_sub_epi16(c255, a));
    Px out = Div255(_mm_add_epi16(src, dst));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + k), _mm_packus_epi16(out, out));
  }
  if (k < n) UnitBilinearSpan<kAlpha, Mod>(d + k, n - k, s + (u64(k) << kFracBits), t, ds, dt, c);
}
#endif

void FillSpan(uint32_t* d, int n, u64, u64, u64, u64, const SpanSource& c) { std::fill(d, d + n, c.color); }

void BlendConstSpan(uint32_t* d, int n, u64, u64, u64, u64, const SpanSource& c) {
  for (int k = 0; k < n; ++k) d[k] = OverWithSource(c.constSrc, c.ca, d[k]);
}

template <int Bl, int Samp>
SpanFn PickMod(bool mod) {
  return mod ? &TexSpan<Bl, Samp, true> : &TexSpan<Bl, Samp, false>;
}
SpanFn PickUnit(int blendKind, bool mod) {
  if (blendKind == kMask) return mod ? &UnitBilinearSpan<kMask, true> : &UnitBilinearSpan<kMask, false>;
#if defined(__SSE2__)
  if (blendKind == kAlpha) return mod ? &UnitBilinearAlpha2<true> : &UnitBilinearAlpha2<false>;
#else
  if (blendKind == kAlpha) return mod ? &UnitBilinearSpan<kAlpha, true> : &UnitBilinearSpan<kAlpha, false>;
#endif
  return mod ? &UnitBilinearSpan<kOpaque, true> : &UnitBilinearSpan<kOpaque, false>;
}
template <int Samp>
SpanFn PickTex(int blendKind, bool mod) {
  if (blendKind == kMask) return PickMod<kMask, Samp>(mod);
  if (blendKind == kAlpha) return PickMod<kAlpha, Samp>(mod);
  return PickMod<kOpaque, Samp>(mod);
}

// ---- per-draw state --------------------------------------------------------------------------------------

struct Draw {
  SpanSource ctx;
  SpanFn fn = nullptr;
  SpanFn nearestFn = nullptr;  // bilinear only: same pixels wherever both sampling fractions are zero
  SpanFn unitFn = nullptr;     // bilinear only: rows at one texel per pixel with t fixed
  int samp = kNone;
  i64 cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // clip, max exclusive
  uint32_t* pixels = nullptr;
  i64 stride = 0;
};

bool TextureUsable(const Texture* t) {
  return t && t->width > 0 && t->height > 0 && t->width <= (1 << 16) && t->height <= (1 << 16) &&
         t->texels.size() >= size_t(t->width) * size_t(t->height);
}

// Resolves everything that is constant over the draw; false when it cannot change a pixel.
bool Resolve(Framebuffer& fb, const Texture* tex, uint32_t color, const RasterState& st, Draw& draw) {
  if (fb.width <= 0 || fb.height <= 0 || fb.pixels.size() < size_t(fb.width) * size_t(fb.height)) return false;
  draw.cx0 = std::max<i64>(st.clipX, 0);
  draw.cy0 = std::max<i64>(st.clipY, 0);
  draw.cx1 = std::min<i64>({i64(st.clipX) + st.clipW, fb.width, kMaxSide});
  draw.cy1 = std::min<i64>({i64(st.clipY) + st.clipH, fb.height, kMaxSide});
  if (draw.cx0 >= draw.cx1 || draw.cy0 >= draw.cy1) return false;
  draw.pixels = fb.pixels.data();
  draw.stride = fb.width;

  int blendKind = st.blend == kMask ? kMask : (st.blend == kAlpha ? kAlpha : kOpaque);
  SpanSource& c = draw.ctx;
  c.color = color;
  c.ca = color >> 24;
  c.colorPx = ToPx(color);
  // Fragment alpha never exceeds the colour's alpha.
  if ((blendKind == kMask && c.ca < 128) || (blendKind == kAlpha && c.ca == 0)) return false;

  if (!tex) {
    draw.samp = kNone;
    if (blendKind == kAlpha && c.ca != 255) {
      c.constSrc = SourceTerm(ToPx(color), c.ca);
      draw.fn = &BlendConstSpan;
    } else {
      draw.fn = &FillSpan;
    }
    return true;
  }
  if (!TextureUsable(tex)) return false;
  c.tex = tex->texels.data();
  c.tw = tex->width;
  c.th = tex->height;
  bool mod = color != 0xFFFFFFFFu;
  draw.samp = st.filtered ? kBilinear : kNearest;
  draw.nearestFn = PickTex<kNearest>(blendKind, mod);
  draw.unitFn = PickUnit(blendKind, mod);
  draw.fn = st.filtered ? PickTex<kBilinear>(blendKind, mod) : draw.nearestFn;
  return true;
}

// ---- general triangles -----------------------------------------------------------------------------------

struct SnappedVertex {  // position in 1/256 pixel, texel coordinates in 32.32
  i64 X, Y, S, T;
};

SnappedVertex Prepare(double x, double y, double u, double v, const SpanSource& c) {
  SnappedVertex p{Snap(x), Snap(y), 0, 0};
  if (c.tex) {
    p.S = TexelFixed(u, int(c.tw));
    p.T = TexelFixed(v, int(c.th));
  }
  return p;
}

// An attribute as a plane over pixel centres, anchored at the pixel holding the fan's anchor vertex so
// that every triangle of a fan with the same gradients gives the same value at the same pixel.
struct Plane {
  i128 origin = 0, stepX = 0, stepY = 0;
  i64 xr = 0, yr = 0;
  i64 At(i64 px, i64 py) const { return Clamp64(origin + stepX * (px - xr) + stepY * (py - yr)); }
};

// Value at the anchor pixel's centre plus per-pixel steps, given the gradient per fixed unit as
// gx/den and gy/den.
Plane MakePlane(const SnappedVertex& a, i64 value, i128 gx, i128 gy, i128 den) {
  Plane p;
  p.xr = a.X >> kSubBits;
  p.yr = a.Y >> kSubBits;
  i64 ox = p.xr * kOne + kHalf - a.X, oy = p.yr * kOne + kHalf - a.Y;
  p.origin = value + RoundDiv(gx * ox + gy * oy, den);
  p.stepX = RoundDiv(gx * kOne, den);
  p.stepY = RoundDiv(gy * kOne, den);
  return p;
}

// Coverage of one edge along a row: pixel offsets k from the box's left with E(k) >= t, where E is the
// edge function (interior positive) and t is 0 for top/left edges, 1 for the others. The bound ceil(N/D)
// with N = t - E(0) is carried from row to row by quotient and remainder, so rows need no division.
struct Edge {
  int kind = 0;  // +1: lower bound k >= c; -1: upper bound k <= -c; 0: horizontal, whole row in or out
  i64 c = 0, r = 0, D = 0, qa = 0, qb = 0;
  i64 E = 0, sy = 0, t = 0;

  void Init(const SnappedVertex& p, const SnappedVertex& q, i64 px0, i64 py0) {
    i64 dx = q.X - p.X, dy = q.Y - p.Y;
    t = (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1;
    E = dx * (py0 * kOne + kHalf - p.Y) - dy * (px0 * kOne + kHalf - p.X);
    sy = dx * kOne;
    i64 sx = -dy * kOne;
    if (sx == 0) {
      kind = 0;
      return;
    }
    kind = sx > 0 ? 1 : -1;
    D = sx > 0 ? sx : -sx;
    i64 n = t - E;
    c = CeilDiv(n, D);
    r = c * D - n;
    qa = FloorDiv(sy, D);
    qb = sy - qa * D;
  }
  void NextRow() {
    if (kind == 0) {
      E += sy;
      return;
    }
    c -= qa;
    r += qb;
    if (r >= D) {
      r -= D;
      --c;
    }
  }
};

void RasterTriangle(const Draw& draw, const SnappedVertex& a, SnappedVertex b, SnappedVertex c) {
  i64 area = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
  if (area == 0) return;
  if (area < 0) {
    std::swap(b, c);
    area = -area;
  }
  // Pixels whose centres lie in the bounding box, within the clip.
  i64 minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
  i64 minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
  i64 bx0 = std::max(CeilDiv(minX - kHalf, kOne), draw.cx0), bx1 = std::min(FloorDiv(maxX - kHalf, kOne), draw.cx1 - 1);
  i64 by0 = std::max(CeilDiv(minY - kHalf, kOne), draw.cy0), by1 = std::min(FloorDiv(maxY - kHalf, kOne), draw.cy1 - 1);
  if (bx0 > bx1 || by0 > by1) return;

  Edge e[3];
  e[0].Init(a, b, bx0, by0);
  e[1].Init(b, c, bx0, by0);
  e[2].Init(c, a, bx0, by0);

  Plane ps, pt;
  u64 ds = 0, dt = 0;
  if (draw.samp != kNone) {
    i64 x1 = b.X - a.X, y1 = b.Y - a.Y, x2 = c.X - a.X, y2 = c.Y - a.Y;
    i128 s1 = b.S - a.S, s2 = c.S - a.S, t1 = b.T - a.T, t2 = c.T - a.T;
    ps = MakePlane(a, a.S, s1 * y2 - s2 * y1, s2 * x1 - s1 * x2, area);
    pt = MakePlane(a, a.T, t1 * y2 - t2 * y1, t2 * x1 - t1 * x2, area);
    ds = u64(Clamp64(ps.stepX));
    dt = u64(Clamp64(pt.stepX));
  }

  const i64 width = bx1 - bx0 + 1;
  if (by1 - by0 < 64 && width <= 64)
    for (i64 py = by0; py <= by1; ++py) {
      __builtin_prefetch(draw.pixels + py * draw.stride + bx0, 1);
      __builtin_prefetch(draw.pixels + py * draw.stride + bx1, 1);
    }
  for (i64 py = by0; py <= by1; ++py) {
    i64 lo = 0, hi = width - 1;
    for (const Edge& ed : e) {
      if (ed.kind > 0) {
        lo = std::max(lo, ed.c);
      } else if (ed.kind < 0) {
        hi = std::min(hi, -ed.c);
      } else if (ed.E < ed.t) {
        hi = -1;
      }
    }
    if (lo <= hi) {
      i64 px = bx0 + lo;
      u64 s = 0, t = 0;
      if (draw.samp != kNone) {
        s = u64(ps.At(px, py));
        t = u64(pt.At(px, py));
      }
      draw.fn(draw.pixels + py * draw.stride + px, int(hi - lo + 1), s, t, ds, dt, draw.ctx);
    }
    for (Edge& ed : e) ed.NextRow();
  }
}

// Triangles reaching past the guard band are clipped to it in double precision. An intersection is
// computed from its two end points in a fixed order, so an edge shared by two triangles is cut identically.
struct ClipVertex {
  double x, y, u, v;
};

ClipVertex Intersect(ClipVertex p, ClipVertex q, int axis, double bound) {
  if (std::make_tuple(q.x, q.y, q.u, q.v) < std::make_tuple(p.x, p.y, p.u, p.v)) std::swap(p, q);
  double pc = axis ? p.y : p.x, qc = axis ? q.y : q.x;
  double f = (bound - pc) / (qc - pc);
  ClipVertex r{p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.u + (q.u - p.u) * f, p.v + (q.v - p.v) * f};
  (axis ? r.y : r.x) = bound;
  return r;
}

int ClipPlane(const ClipVertex* in, int n, ClipVertex* out, int axis, double sign) {
  auto inside = [&](const ClipVertex& p) { return sign * (axis ? p.y : p.x) <= kGuard; };
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const ClipVertex& cur = in[i];
    const ClipVertex& prev = in[(i + n - 1) % n];
    bool ci = inside(cur), pi = inside(prev);
    if (ci != pi) out[m++] = Intersect(prev, cur, axis, sign * kGuard);
    if (ci) out[m++] = cur;
  }
  return m;
}

ClipVertex ToClipVertex(const Vertex& v) {
  auto num = [](float f) { return std::isnan(f) ? 0.0 : double(f); };
  return {v.x, v.y, num(v.u), num(v.v)};
}

void RasterClipped(const Draw& draw, const Vertex& a, const Vertex& b, const Vertex& c) {
  ClipVertex buf0[8] = {ToClipVertex(a), ToClipVertex(b), ToClipVertex(c)};
  ClipVertex buf1[8];
  int n = 3;
  n = ClipPlane(buf0, n, buf1, 0, -1.0);
  n = ClipPlane(buf1, n, buf0, 0, 1.0);
  n = ClipPlane(buf0, n, buf1, 1, -1.0);
  n = ClipPlane(buf1, n, buf0, 1, 1.0);
  if (n < 3) return;
  SnappedVertex p[8];
  for (int i = 0; i < n; ++i) {
    // The clip leaves points within a rounding error of the band; pull them in.
    double x = std::clamp(buf0[i].x, -kGuard, kGuard), y = std::clamp(buf0[i].y, -kGuard, kGuard);
    p[i] = Prepare(x, y, buf0[i].u, buf0[i].v, draw.ctx);
  }
  for (int i = 1; i + 1 < n; ++i) RasterTriangle(draw, p[0], p[i], p[i + 1]);
}

void RasterFan(const Draw& draw, const Vertex* v, int n) {
  if (!Finite(v[0])) return;
  bool v0in = InGuard(v[0].x, v[0].y);
  SnappedVertex p0{};
  if (v0in) p0 = Prepare(v[0].x, v[0].y, v[0].u, v[0].v, draw.ctx);
  for (int i = 1; i + 1 < n; ++i) {
    const Vertex& b = v[i];
    const Vertex& c = v[i + 1];
    if (!Finite(b) || !Finite(c)) continue;
    if (v0in && InGuard(b.x, b.y) && InGuard(c.x, c.y)) {
      RasterTriangle(draw, p0, Prepare(b.x, b.y, b.u, b.v, draw.ctx), Prepare(c.x, c.y, c.u, c.v, draw.ctx));
    } else {
      RasterClipped(draw, v[0], b, c);
    }
  }
}

// ---- axis-aligned rectangles -----------------------------------------------------------------------------

struct Rect {
  i64 X0, X1, Y0, Y1;  // snapped, X0 < X1, Y0 < Y1
  SnappedVertex anchor;           // v[0]
  i64 dS, dT;          // S at X1 minus S at X0, T at Y1 minus T at Y0
};

// A quad whose snapped corners form an axis-aligned rectangle in order, with S constant along each vertical
// side and T along each horizontal one: then every triangle of it has the gradients dS/(X1-X0) along x and
// dT/(Y1-Y0) along y exactly, which is what the general path computes too.
bool DetectRect(const SpanSource& c, const Vertex* v, int n, Rect& r) {
  if (n != 4) return false;
  SnappedVertex p[4];
  for (int i = 0; i < 4; ++i) {
    if (!Finite(v[i]) || !InGuard(v[i].x, v[i].y)) return false;
    p[i] = Prepare(v[i].x, v[i].y, v[i].u, v[i].v, c);
  }
  for (int i = 0; i < 4; ++i) {
    const SnappedVertex& q = p[i];
    const SnappedVertex& w = p[(i + 1) % 4];
    bool sameX = q.X == w.X, sameY = q.Y == w.Y;
    if (sameX == sameY) return false;  // neighbours must share exactly one coordinate
    if (sameX ? q.S != w.S : q.T != w.T) return false;
  }
  if (p[0].X == p[2].X || p[0].Y == p[2].Y || p[1].X == p[3].X || p[1].Y == p[3].Y) return false;
  // Now p[0] and p[2] are opposite corners, and so are p[1] and p[3].
  const SnappedVertex& lo = p[0].X < p[2].X ? p[0] : p[2];
  const SnappedVertex& hi = p[0].X < p[2].X ? p[2] : p[0];
  r.X0 = lo.X;
  r.X1 = hi.X;
  r.dS = hi.S - lo.S;
  const SnappedVertex& top = p[0].Y < p[2].Y ? p[0] : p[2];
  const SnappedVertex& bot = p[0].Y < p[2].Y ? p[2] : p[0];
  r.Y0 = top.Y;
  r.Y1 = bot.Y;
  r.dT = bot.T - top.T;
  r.anchor = p[0];
  return true;
}

void RasterRect(const Draw& draw, const Rect& r) {
  // Centres on the left and top sides are in, on the right and bottom sides out.
  i64 x0 = std::max(CeilDiv(r.X0 - kHalf, kOne), draw.cx0), x1 = std::min(FloorDiv(r.X1 - kHalf - 1, kOne), draw.cx1 - 1);
  i64 y0 = std::max(CeilDiv(r.Y0 - kHalf, kOne), draw.cy0), y1 = std::min(FloorDiv(r.Y1 - kHalf - 1, kOne), draw.cy1 - 1);
  if (x0 > x1 || y0 > y1) return;
  const int n = int(x1 - x0 + 1);
  uint32_t* row = draw.pixels + y0 * draw.stride + x0;
  // Rows of a small rect lie far apart; fetching them all up front overlaps the cache misses.
  if (y1 - y0 < 64)
    for (uint32_t* p = row; p <= row + (y1 - y0) * draw.stride; p += draw.stride) {
      __builtin_prefetch(p, 1);
      __builtin_prefetch(p + n - 1, 1);
    }
  if (draw.samp == kNone) {
    for (i64 py = y0; py <= y1; ++py, row += draw.stride) draw.fn(row, n, 0, 0, 0, 0, draw.ctx);
    return;
  }
  Plane ps = MakePlane(r.anchor, r.anchor.S, r.dS, 0, r.X1 - r.X0);
  Plane pt = MakePlane(r.anchor, r.anchor.T, 0, r.dT, r.Y1 - r.Y0);
  u64 s = u64(ps.At(x0, y0)), ds = u64(Clamp64(ps.stepX));
  auto fracZero = [](u64 q) { return (((q - kHalfTexel) >> (kFracBits - 8)) & 255) == 0; };
  // Bilinear with both weights zero is the nearest texel: integer steps and a texel-centred start.
  bool sNearest = draw.samp == kBilinear && (ds & 0xFFFFFFFFu) == 0 && fracZero(s);
  SpanFn rowFn = draw.samp == kBilinear && ds == u64(1) << kFracBits ? draw.unitFn : draw.fn;
  for (i64 py = y0; py <= y1; ++py, row += draw.stride) {
    u64 t = u64(pt.At(x0, py));
    SpanFn fn = sNearest && fracZero(t) ? draw.nearestFn : rowFn;
    fn(row, n, s, t, ds, 0, draw.ctx);
  }
}

void DrawFan(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st, bool fast) {
  if (!v || n < 3) return;
  Draw draw;
  if (!Resolve(fb, tex, v[0].color, st, draw)) return;
  Rect r;
  if (fast && DetectRect(draw.ctx, v, n, r)) {
    RasterRect(draw, r);
    return;
  }
  RasterFan(draw, v, n);
}

}  // namespace

void Clear(Framebuffer& fb, uint32_t argb) { std::fill(fb.pixels.begin(), fb.pixels.end(), argb); }

void DrawTriangleFan(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st) {
  DrawFan(fb, tex, v, n, st, true);
}

void DrawTriangleFanGeneral(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st) {
  DrawFan(fb, tex, v, n, st, false);
}

bool TakesRectPath(const Texture* tex, const Vertex* v, int n) {
  if (!v) return false;
  SpanSource c;
  if (TextureUsable(tex)) {
    c.tex = tex->texels.data();
    c.tw = tex->width;
    c.th = tex->height;
  }
  Rect r;
  return DetectRect(c, v, n, r);
}

}  // namespace plat::sw
