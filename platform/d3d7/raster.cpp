#include "platform/d3d7/raster.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "platform/graphics/graphics.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 spans are compiled for that instruction set alone and chosen at run time, so the build
// itself still runs on any x86-64.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZB_RASTER_AVX2 1
#include <immintrin.h>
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
constexpr u64 kUnitStep = u64(1) << kFracBits;  // one texel per pixel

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

// RoundDiv for d > 0 and |n| <= 2^61, d < 2^32: the same value in one 64-bit division.
inline i64 RoundDiv64(i64 n, i64 d) { return FloorDiv<i64>(2 * n + d, 2 * d); }

i64 Clamp64(i128 v) {
  if (v > kValueLimit) return kValueLimit;
  if (v < -kValueLimit) return -kValueLimit;
  return i64(v);
}

// std::floor for |v| < 2^62, without the library call a baseline x86-64 build makes for it.
inline i64 FloorToInt(double v) {
  i64 t = i64(v);
  return t - (double(t) > v);
}

i64 Snap(double c) { return FloorToInt(c * double(kOne) + 0.5); }  // caller keeps |c| <= kGuard

i64 TexelFixed(double uv, int size) {
  double t = uv * size;
  if (!(t == t)) t = 0;  // NaN
  t = std::clamp(t, -kAttrLimit, kAttrLimit);
  return FloorToInt(t * double(u64(1) << kFracBits) + 0.5);
}

bool Finite(const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool InGuard(double x, double y) { return std::fabs(x) <= kGuard && std::fabs(y) <= kGuard; }

[[gnu::always_inline]] inline i64 ClampIdx(i64 i, i64 max) { return i < 0 ? 0 : (i > max ? max : i); }

// ---- pixels ----------------------------------------------------------------------------------------------

// A pixel being computed has its four channels in 16-bit lanes (B, G, R, A from the lowest), so that
// products of two channels fit and all four are worked on at once: in a 64-bit integer on any processor
// (WordLanes), in an SSE2 register where there is one (SseLanes). Both give the same values: every step
// is the same integer formula per lane. x/255 rounded is (y + (y >> 8)) >> 8 with y = x + 128, which is
// also (y * 257) >> 16; both are exact for x <= 255*255.
struct WordLanes {
  using Px = u64;
  static constexpr u64 kLanes = 0x00FF00FF00FF00FFull;
  static constexpr u64 kRound = 0x0080008000800080ull;

  static Px Load(uint32_t c) {
    u64 x = c;
    return (x & 0xFF) | ((x & 0xFF00) << 8) | ((x & 0xFF0000) << 16) | ((x & 0xFF000000) << 24);
  }
  static uint32_t Store(Px x) {
    return uint32_t((x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) | ((x >> 24) & 0xFF000000));
  }
  static Px Div255(Px x) {
    x += kRound;
    return ((x + ((x >> 8) & kLanes)) >> 8) & kLanes;
  }
  static uint32_t Alpha(Px x) { return uint32_t(x >> 48); }
  static Px Modulate(Px t, Px color) {
    Px prod = 0;
    for (int sh = 0; sh < 64; sh += 16) prod |= (((t >> sh) & 255) * ((color >> sh) & 255)) << sh;
    return Div255(prod);
  }
  // The source with its alpha lane set to 255, times a: what alpha blending adds of the source.
  static Px SourceTerm(Px f, uint32_t a) { return ((f & 0xFFFFFFFFFFFFull) | (u64(255) << 48)) * a; }
  static uint32_t OverWithSource(Px srcTerm, uint32_t a, uint32_t d) {
    return Store(Div255(srcTerm + Load(d) * (255 - a)));
  }
  // The vertical pass of bilinear filtering, then the horizontal one; weights in 1/256.
  static Px Column(uint32_t top, uint32_t bot, u64 fy) {
    return ((Load(top) * (256 - fy) + Load(bot) * fy + kRound) >> 8) & kLanes;
  }
  static Px Lerp(Px l, Px r, u64 fx) { return ((l * (256 - fx) + r * fx + kRound) >> 8) & kLanes; }
  static Px Lerp2D(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, u64 fx, u64 fy) {
    return Lerp(Column(p00, p01, fy), Column(p10, p11, fy), fx);
  }
};

#if defined(__SSE2__)
struct SseLanes {
  using Px = __m128i;

  static Px Load(uint32_t c) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), _mm_setzero_si128()); }
  static uint32_t Store(Px x) { return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(x, x))); }
  static Px Div255(Px x) { return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257)); }
  static uint32_t Alpha(Px x) { return uint32_t(_mm_extract_epi16(x, 3)); }
  static Px Modulate(Px t, Px color) { return Div255(_mm_mullo_epi16(t, color)); }
  static Px SourceTerm(Px f, uint32_t a) {
    Px src = _mm_or_si128(_mm_and_si128(f, _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1)),
                          _mm_set_epi16(0, 0, 0, 0, 255, 0, 0, 0));
    return _mm_mullo_epi16(src, _mm_set1_epi16(short(a)));
  }
  static uint32_t OverWithSource(Px srcTerm, uint32_t a, uint32_t d) {
    Px dst = _mm_mullo_epi16(Load(d), _mm_set1_epi16(short(255 - a)));
    return Store(Div255(_mm_add_epi16(srcTerm, dst)));
  }
  static Px Column(uint32_t top, uint32_t bot, u64 fy) {
    Px col = _mm_add_epi16(_mm_mullo_epi16(Load(top), _mm_set1_epi16(short(256 - fy))),
                           _mm_mullo_epi16(Load(bot), _mm_set1_epi16(short(fy))));
    return _mm_srli_epi16(_mm_add_epi16(col, _mm_set1_epi16(128)), 8);
  }
  static Px Lerp(Px l, Px r, u64 fx) {
    Px h = _mm_add_epi16(_mm_mullo_epi16(l, _mm_set1_epi16(short(256 - fx))),
                         _mm_mullo_epi16(r, _mm_set1_epi16(short(fx))));
    return _mm_srli_epi16(_mm_add_epi16(h, _mm_set1_epi16(128)), 8);
  }
  // Both columns' vertical passes side by side in one register, then the horizontal pass.
  static Px Lerp2D(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, u64 fx, u64 fy) {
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
};
using BestLanes = SseLanes;
#else
using BestLanes = WordLanes;
#endif

// What a span reads: the texture, and the fan colour the texels are modulated by.
struct SpanSource {
  const uint32_t* tex;
  i64 tw, th;
  uint32_t color;  // fan colour, ARGB
  uint32_t ca;     // its alpha
};

template <class L>
[[gnu::always_inline]] inline uint32_t Over(typename L::Px f, uint32_t a, uint32_t d) {
  return L::OverWithSource(L::SourceTerm(f, a), a, d);
}

[[gnu::always_inline]] inline uint32_t FetchNearest(const SpanSource& c, u64 s, u64 t) {
  i64 i = ClampIdx(i64(s) >> kFracBits, c.tw - 1);
  i64 j = ClampIdx(i64(t) >> kFracBits, c.th - 1);
  return c.tex[j * c.tw + i];
}

template <class L>
[[gnu::always_inline]] inline typename L::Px FetchBilinear(const SpanSource& c, u64 s, u64 t) {
  i64 qs = i64(s - kHalfTexel), qt = i64(t - kHalfTexel);
  i64 i = qs >> kFracBits, j = qt >> kFracBits;
  u64 fx = u64(qs >> (kFracBits - 8)) & 255, fy = u64(qt >> (kFracBits - 8)) & 255;
  i64 i0 = ClampIdx(i, c.tw - 1), i1 = ClampIdx(i + 1, c.tw - 1);
  const uint32_t* r0 = c.tex + ClampIdx(j, c.th - 1) * c.tw;
  const uint32_t* r1 = c.tex + ClampIdx(j + 1, c.th - 1) * c.tw;
  return L::Lerp2D(r0[i0], r0[i1], r1[i0], r1[i1], fx, fy);
}

// One span: d[0..n) of a row, sampled from (s, t) on in steps (ds, dt).
using SpanFn = void (*)(uint32_t* d, int n, u64 s, u64 t, u64 ds, u64 dt, const SpanSource& c);
// `rows` rows of n pixels from `row` on, `stride` apart, bilinear at one texel per pixel along both axes:
// every row samples the texel row below the one before, with the same weights.
using RowsFn = void (*)(uint32_t* row, i64 stride, int rows, int n, u64 s, u64 t, const SpanSource& c);

// Blends or writes one fragment; raw is the fragment as ARGB when it is an unmodulated nearest texel.
template <class L, int Bl, bool Raw>
[[gnu::always_inline]] inline void Emit(uint32_t& d, typename L::Px f, uint32_t raw) {
  uint32_t a = Raw ? raw >> 24 : L::Alpha(f);
  if constexpr (Bl == kMask) {
    if (a < 128) return;
  } else if constexpr (Bl == kAlpha) {
    // Glyph cells are mostly fully transparent or opaque, where the blend would give these same values.
    if (a == 0) return;
    if (a != 255) {
      d = Over<L>(f, a, d);
      return;
    }
  }
  d = Raw ? raw : L::Store(f);
}

template <class L, int Bl, int Samp, bool Mod>
void TexSpan(uint32_t* d, int n, u64 s, u64 t, u64 ds, u64 dt, const SpanSource& c) {
  const typename L::Px color = L::Load(c.color);
  for (int k = 0; k < n; ++k, s += ds, t += dt) {
    if constexpr (Samp == kNearest) {
      uint32_t raw = FetchNearest(c, s, t);
      typename L::Px f = L::Load(raw);
      if constexpr (Mod) f = L::Modulate(f, color);
      Emit<L, Bl, !Mod>(d[k], f, raw);
    } else {
      typename L::Px f = FetchBilinear<L>(c, s, t);
      if constexpr (Mod) f = L::Modulate(f, color);
      Emit<L, Bl, false>(d[k], f, 0);
    }
  }
}

// Bilinear along a row at exactly one texel per pixel, from texel rows r0 and r1 with weight fy, pixel k
// between columns i + k and i + k + 1 with weight fx: each column's vertical blend serves two neighbouring
// pixels. Same values as FetchBilinear, which blends the same columns the same way.
template <class L, int Bl, bool Mod>
void UnitRow(uint32_t* d, int n, const uint32_t* r0, const uint32_t* r1, i64 i, i64 last, u64 fx, u64 fy,
             typename L::Px color) {
  auto column = [&](i64 k) {
    i64 x = ClampIdx(k, last);
    return L::Column(r0[x], r1[x], fy);
  };
  typename L::Px left = column(i);
  for (int k = 0; k < n; ++k) {
    typename L::Px right = column(i + 1 + k);
    typename L::Px f = L::Lerp(left, right, fx);
    left = right;
    if constexpr (Mod) f = L::Modulate(f, color);
    Emit<L, Bl, false>(d[k], f, 0);
  }
}

// Where a unit-step sample point (s, t) falls: the texel column and row left of and above it, and the
// weights of the next column and row in 1/256.
struct UnitSample {
  i64 i, j;
  u64 fx, fy;
};
[[gnu::always_inline]] inline UnitSample Locate(u64 s, u64 t) {
  i64 qs = i64(s - kHalfTexel), qt = i64(t - kHalfTexel);
  return {qs >> kFracBits, qt >> kFracBits, u64(qs >> (kFracBits - 8)) & 255, u64(qt >> (kFracBits - 8)) & 255};
}
[[gnu::always_inline]] inline const uint32_t* TexRow(const SpanSource& c, i64 j) {
  return c.tex + ClampIdx(j, c.th - 1) * c.tw;
}

template <class L, int Bl, bool Mod>
void UnitBilinearSpan(uint32_t* d, int n, u64 s, u64 t, u64, u64, const SpanSource& c) {
  const UnitSample p = Locate(s, t);
  UnitRow<L, Bl, Mod>(d, n, TexRow(c, p.j), TexRow(c, p.j + 1), p.i, c.tw - 1, p.fx, p.fy, L::Load(c.color));
}

template <class L, int Bl, bool Mod>
void UnitRows(uint32_t* row, i64 stride, int rows, int n, u64 s, u64 t, const SpanSource& c) {
  const UnitSample p = Locate(s, t);
  const typename L::Px color = L::Load(c.color);
  for (int r = 0; r < rows; ++r, row += stride)
    UnitRow<L, Bl, Mod>(row, n, TexRow(c, p.j + r), TexRow(c, p.j + r + 1), p.i, c.tw - 1, p.fx, p.fy, color);
}

// The pixels [k0, k1) of a unit row whose two columns i + k and i + k + 1 both lie inside the texture, so
// that the wide spans may load them as they stand; the others clamp to the edge, one pixel at a time.
[[gnu::always_inline]] inline void Interior(i64 i, i64 last, int n, int& k0, int& k1) {
  const i64 a = std::clamp<i64>(-i, 0, n);
  k0 = int(a);
  k1 = int(std::clamp<i64>(last - i, a, n));
}

#if defined(__SSE2__)
// The wide spans below cover the interior columns of a unit rect: n pixels from `row` on, pixel k between
// texel columns i + k and i + k + 1, all inside the texture; p gives the first row and the weights.
using InteriorFn = void (*)(uint32_t* row, i64 stride, int rows, int n, i64 i, const UnitSample& p,
                            const SpanSource& c);

// Alpha-blended unit rects: the columns that clamp to the texture's edge pixel by pixel, the rest through
// the wide span F, which calls nothing, so that its constants stay in registers.
template <bool Mod, InteriorFn F>
void UnitAlphaRows(uint32_t* row, i64 stride, int rows, int n, u64 s, u64 t, const SpanSource& c) {
  const UnitSample p = Locate(s, t);
  int k0, k1;
  Interior(p.i, c.tw - 1, n, k0, k1);
  if (k0 > 0) UnitRows<SseLanes, kAlpha, Mod>(row, stride, rows, k0, s, t, c);
  if (k1 > k0) F(row + k0, stride, rows, k1 - k0, p.i + k0, p, c);
  if (k1 < n) UnitRows<SseLanes, kAlpha, Mod>(row + k1, stride, rows, n - k1, s + u64(k1) * kUnitStep, t, c);
}

// Alpha blending at one texel per pixel, two pixels per register and no branch per pixel: the blend at
// alpha 0 and 255 gives exactly what Emit's shortcuts give. A pair whose texels are all transparent
// leaves its pixels as they are, so it is skipped.
template <bool Mod>
void InteriorSse2(uint32_t* row, i64 stride, int rows, int n, i64 i, const UnitSample& p, const SpanSource& c) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), m257 = _mm_set1_epi16(257);
  const __m128i wy1 = _mm_set1_epi16(short(p.fy)), wy0 = _mm_set1_epi16(short(256 - p.fy));
  const __m128i wx1 = _mm_set1_epi16(short(p.fx)), wx0 = _mm_set1_epi16(short(256 - p.fx));
  const __m128i color1 = SseLanes::Load(c.color), color = _mm_unpacklo_epi64(color1, color1);
  const __m128i alphaOne = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i rgbMask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i c255 = _mm_set1_epi16(255);
  auto load1 = [](const uint32_t* q) { return _mm_cvtsi32_si128(int(*q)); };
  auto load2 = [](const uint32_t* q) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)); };
  auto column = [&](__m128i top, __m128i bot) {
    __m128i col = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wy1));
    return _mm_srli_epi16(_mm_add_epi16(col, round), 8);
  };
  // Two pixels (or one, in the low lanes) blended over d.
  auto blend = [&](__m128i tl, __m128i tr, __m128i bl, __m128i br, __m128i d) {
    __m128i f = _mm_add_epi16(_mm_mullo_epi16(column(tl, bl), wx0), _mm_mullo_epi16(column(tr, br), wx1));
    f = _mm_srli_epi16(_mm_add_epi16(f, round), 8);
    if constexpr (Mod) f = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(f, color), round), m257);
    // Each pixel's alpha in all four of its lanes.
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xFF), 0xFF);
    const __m128i src = _mm_mullo_epi16(_mm_or_si128(_mm_and_si128(f, rgbMask), alphaOne), a);
    const __m128i dst = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c255, a));
    const __m128i out = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(src, dst), round), m257);
    return _mm_packus_epi16(out, out);
  };
  auto transparent = [&](__m128i tl, __m128i tr, __m128i bl, __m128i br) {
    const __m128i any = _mm_or_si128(_mm_or_si128(tl, tr), _mm_or_si128(bl, br));
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) & 0x88) == 0x88;
  };
  for (int r = 0; r < rows; ++r, row += stride) {
    const uint32_t* r0 = TexRow(c, p.j + r) + i;
    const uint32_t* r1 = TexRow(c, p.j + r + 1) + i;
    int k = 0;
    for (; k + 2 <= n; k += 2) {
      const __m128i tl = load2(r0 + k), tr = load2(r0 + k + 1), bl = load2(r1 + k), br = load2(r1 + k + 1);
      if (transparent(tl, tr, bl, br)) continue;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + k), blend(tl, tr, bl, br, load2(row + k)));
    }
    if (k < n) {
      const __m128i tl = load1(r0 + k), tr = load1(r0 + k + 1), bl = load1(r1 + k), br = load1(r1 + k + 1);
      if (!transparent(tl, tr, bl, br)) row[k] = uint32_t(_mm_cvtsi128_si32(blend(tl, tr, bl, br, load1(row + k))));
    }
  }
}
#endif

#if defined(ZB_RASTER_AVX2)
#define ZB_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The vertical pass of four pixels' columns: top and bot hold four texels each.
ZB_AVX2_INLINE __m256i Column4(__m128i top, __m128i bot, __m256i wy0, __m256i wy1) {
  const __m256i col = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(top), wy0),
                                       _mm256_mullo_epi16(_mm256_cvtepu8_epi16(bot), wy1));
  return _mm256_srli_epi16(_mm256_add_epi16(col, _mm256_set1_epi16(128)), 8);
}

// Four pixels at a time in 256-bit registers, as InteriorSse2 does two. tl/tr: the texels left and right
// of each pixel in the upper texel row, bl/br in the lower one; d: the four pixels; gives them blended.
template <bool Mod>
ZB_AVX2_INLINE __m128i Blend4(__m128i tl, __m128i tr, __m128i bl, __m128i br, __m128i d, __m256i wx0, __m256i wx1,
                              __m256i wy0, __m256i wy1, __m256i color) {
  const __m256i round = _mm256_set1_epi16(128), m257 = _mm256_set1_epi16(257), c255 = _mm256_set1_epi16(255);
  const __m256i alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                          6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  __m256i f = _mm256_add_epi16(_mm256_mullo_epi16(Column4(tl, bl, wy0, wy1), wx0),
                               _mm256_mullo_epi16(Column4(tr, br, wy0, wy1), wx1));
  f = _mm256_srli_epi16(_mm256_add_epi16(f, round), 8);
  if constexpr (Mod) f = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(f, color), round), m257);
  // Each pixel's alpha in all four of its lanes; the source with its alpha lane set to 255.
  const __m256i a = _mm256_shuffle_epi8(f, alphas);
  const __m256i src = _mm256_mullo_epi16(_mm256_blend_epi16(f, c255, 0x88), a);
  const __m256i dst = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(d), _mm256_sub_epi16(c255, a));
  const __m256i out = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(src, dst), round), m257);
  return _mm_packus_epi16(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
}

// All sixteen texels transparent: the blend would leave the four pixels as they are.
ZB_AVX2_INLINE bool Transparent4(__m128i tl, __m128i tr, __m128i bl, __m128i br) {
  return _mm_testz_si128(_mm_or_si128(_mm_or_si128(tl, tr), _mm_or_si128(bl, br)), _mm_set1_epi32(int(0xFF000000u)));
}

template <bool Mod>
__attribute__((target("avx2"))) void InteriorAvx2(uint32_t* row, i64 stride, int rows, int n, i64 i,
                                                  const UnitSample& p, const SpanSource& c) {
  const __m256i wy1 = _mm256_set1_epi16(short(p.fy)), wy0 = _mm256_set1_epi16(short(256 - p.fy));
  const __m256i wx1 = _mm256_set1_epi16(short(p.fx)), wx0 = _mm256_set1_epi16(short(256 - p.fx));
  const __m256i color = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(c.color)));
  // The last 1 to 3 pixels through masked loads and stores, which touch nothing past them.
  const int tail = n & 3;
  const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(tail), _mm_setr_epi32(0, 1, 2, 3));
  for (int r = 0; r < rows; ++r, row += stride) {
    const uint32_t* r0 = TexRow(c, p.j + r) + i;
    const uint32_t* r1 = TexRow(c, p.j + r + 1) + i;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k));
      const __m128i tr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k + 1));
      const __m128i bl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k));
      const __m128i br = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k + 1));
      if (Transparent4(tl, tr, bl, br)) continue;
      __m128i* d = reinterpret_cast<__m128i*>(row + k);
      _mm_storeu_si128(d, Blend4<Mod>(tl, tr, bl, br, _mm_loadu_si128(d), wx0, wx1, wy0, wy1, color));
    }
    if (tail) {
      const int* q0 = reinterpret_cast<const int*>(r0 + k);
      const int* q1 = reinterpret_cast<const int*>(r1 + k);
      const __m128i tl = _mm_maskload_epi32(q0, mask), tr = _mm_maskload_epi32(q0 + 1, mask);
      const __m128i bl = _mm_maskload_epi32(q1, mask), br = _mm_maskload_epi32(q1 + 1, mask);
      if (!Transparent4(tl, tr, bl, br)) {
        int* d = reinterpret_cast<int*>(row + k);
        const __m128i out = Blend4<Mod>(tl, tr, bl, br, _mm_maskload_epi32(d, mask), wx0, wx1, wy0, wy1, color);
        _mm_maskstore_epi32(d, mask, out);
      }
    }
  }
}
#undef ZB_AVX2_INLINE
#endif

void FillSpan(uint32_t* d, int n, u64, u64, u64, u64, const SpanSource& c) { std::fill(d, d + n, c.color); }

template <class L>
void BlendConstSpan(uint32_t* d, int n, u64, u64, u64, u64, const SpanSource& c) {
  const typename L::Px src = L::SourceTerm(L::Load(c.color), c.ca);
  for (int k = 0; k < n; ++k) d[k] = L::OverWithSource(src, c.ca, d[k]);
}

// ---- the spans of each SIMD level ------------------------------------------------------------------------

// Everything a textured draw of one blend kind and colour may call.
struct SpanSet {
  SpanFn nearest, bilinear;
  SpanFn unit;      // bilinear rows at one texel per pixel along x
  RowsFn unitRows;  // bilinear rects at one texel per pixel along both axes
};

template <RowsFn F>
void OneRow(uint32_t* d, int n, u64 s, u64 t, u64, u64, const SpanSource& c) {
  F(d, 0, 1, n, s, t, c);
}

template <class L, int Bl, bool Mod>
constexpr SpanSet Generic() {
  return {&TexSpan<L, Bl, kNearest, Mod>, &TexSpan<L, Bl, kBilinear, Mod>, &UnitBilinearSpan<L, Bl, Mod>,
          &UnitRows<L, Bl, Mod>};
}
template <class L, bool Mod, RowsFn Rows>
constexpr SpanSet WithAlphaRows() {
  return {&TexSpan<L, kAlpha, kNearest, Mod>, &TexSpan<L, kAlpha, kBilinear, Mod>, &OneRow<Rows>, Rows};
}

// The spans of one SIMD level: [opaque, mask, alpha][unmodulated, modulated].
struct LevelSpans {
  SpanSet sets[3][2];
};
template <class L>
constexpr LevelSpans GenericLevel() {
  return {{{Generic<L, kOpaque, false>(), Generic<L, kOpaque, true>()},
           {Generic<L, kMask, false>(), Generic<L, kMask, true>()},
           {Generic<L, kAlpha, false>(), Generic<L, kAlpha, true>()}}};
}
template <class L, RowsFn Plain, RowsFn Modulated>
constexpr LevelSpans AlphaRowsLevel() {
  return {{{Generic<L, kOpaque, false>(), Generic<L, kOpaque, true>()},
           {Generic<L, kMask, false>(), Generic<L, kMask, true>()},
           {WithAlphaRows<L, false, Plain>(), WithAlphaRows<L, true, Modulated>()}}};
}
// Indexed by Simd: none, SSE2, AVX2. A level not built in has the spans of the one below.
constexpr LevelSpans kLevels[3] = {
    GenericLevel<WordLanes>(),
#if defined(__SSE2__)
    AlphaRowsLevel<SseLanes, &UnitAlphaRows<false, &InteriorSse2<false>>, &UnitAlphaRows<true, &InteriorSse2<true>>>(),
#else
    GenericLevel<WordLanes>(),
#endif
#if defined(ZB_RASTER_AVX2)
    AlphaRowsLevel<SseLanes, &UnitAlphaRows<false, &InteriorAvx2<false>>, &UnitAlphaRows<true, &InteriorAvx2<true>>>(),
#elif defined(__SSE2__)
    AlphaRowsLevel<SseLanes, &UnitAlphaRows<false, &InteriorSse2<false>>, &UnitAlphaRows<true, &InteriorSse2<true>>>(),
#else
    GenericLevel<WordLanes>(),
#endif
};
constexpr SpanFn kBlendConstSpans[3] = {&BlendConstSpan<WordLanes>, &BlendConstSpan<BestLanes>,
                                        &BlendConstSpan<BestLanes>};

Simd BestSimd() {
#if defined(ZB_RASTER_AVX2)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) return Simd::kAvx2;
#endif
#if defined(__SSE2__)
  return Simd::kSse2;
#else
  return Simd::kNone;
#endif
}

int LevelOf(Simd wanted) {
  const Simd best = BestSimd();
  return wanted == Simd::kBest || int(wanted) > int(best) ? int(best) : std::max(int(wanted), 0);
}

// ---- per-draw state --------------------------------------------------------------------------------------

// Filled by Resolve, field by field as the draw needs them; nothing is zeroed first.
struct Draw {
  SpanSource ctx;
  const SpanSet* spans;  // textured draws only
  SpanFn fn;
  int samp;
  i64 cx0, cy0, cx1, cy1;  // clip, max exclusive
  uint32_t* pixels;
  i64 stride;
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

  const int blendIndex = st.blend == kMask ? 1 : (st.blend == kAlpha ? 2 : 0);
  SpanSource& c = draw.ctx;
  c.color = color;
  c.ca = color >> 24;
  // Fragment alpha never exceeds the colour's alpha.
  if ((blendIndex == 1 && c.ca < 128) || (blendIndex == 2 && c.ca == 0)) return false;
  const int level = LevelOf(st.simd);

  if (!tex) {
    c.tex = nullptr;
    draw.samp = kNone;
    draw.fn = blendIndex == 2 && c.ca != 255 ? kBlendConstSpans[level] : &FillSpan;
    return true;
  }
  if (!TextureUsable(tex)) return false;
  c.tex = tex->texels.data();
  c.tw = tex->width;
  c.th = tex->height;
  draw.spans = &kLevels[level].sets[blendIndex][color != 0xFFFFFFFFu];
  draw.samp = st.filtered ? kBilinear : kNearest;
  draw.fn = st.filtered ? draw.spans->bilinear : draw.spans->nearest;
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
  i64 X0, X1, Y0, Y1;     // snapped, X0 < X1, Y0 < Y1
  SnappedVertex anchor;  // v[0]
  i64 dS, dT;            // S at X1 minus S at X0, T at Y1 minus T at Y0
};

// A quad whose snapped corners form an axis-aligned rectangle in order, with S constant along each vertical
// side and T along each horizontal one: then every triangle of it has the gradients dS/(X1-X0) along x and
// dT/(Y1-Y0) along y exactly, which is what the general path computes too.
bool DetectRect(const SpanSource& c, const Vertex* v, int n, Rect& r) {
  if (n != 4) return false;
  SnappedVertex p[4];
  for (int i = 0; i < 4; ++i)
    if (!InGuard(v[i].x, v[i].y)) return false;  // NaN and infinities too
  // Corners of a rect share their coordinates with a neighbour: an equal value (the one before or the
  // first corner's) is snapped once.
  p[0] = Prepare(v[0].x, v[0].y, v[0].u, v[0].v, c);
  for (int i = 1; i < 4; ++i) {
    const Vertex &a = v[i], &b = v[i - 1], &f = v[0];
    p[i].X = a.x == b.x ? p[i - 1].X : (a.x == f.x ? p[0].X : Snap(a.x));
    p[i].Y = a.y == b.y ? p[i - 1].Y : (a.y == f.y ? p[0].Y : Snap(a.y));
    if (c.tex) {
      p[i].S = a.u == b.u ? p[i - 1].S : (a.u == f.u ? p[0].S : TexelFixed(a.u, int(c.tw)));
      p[i].T = a.v == b.v ? p[i - 1].T : (a.v == f.v ? p[0].T : TexelFixed(a.v, int(c.th)));
    } else {
      p[i].S = p[i].T = 0;
    }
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

// A rect's attribute along one axis, as MakePlane gives it for the gradient delta/den along that axis and
// none along the other: the value at the centre of pixel p is origin + step * (p - ref). Here every product
// fits 64 bits (|delta| <= 2^53, den < 2^30), and one texel per pixel, the common case, needs no division.
struct Axis {
  i64 origin, step, ref;
  i64 At(i64 p) const { return Clamp64(i128(origin) + i128(step) * (p - ref)); }
};
Axis RectAxis(i64 anchor, i64 value, i64 delta, i64 den) {
  Axis a;
  a.ref = anchor >> kSubBits;
  const i64 o = a.ref * kOne + kHalf - anchor;
  if (delta == den << (kFracBits - kSubBits)) {
    a.step = i64(kUnitStep);
    a.origin = value + o * (i64(1) << (kFracBits - kSubBits));
  } else {
    a.step = RoundDiv64(delta * kOne, den);
    a.origin = value + RoundDiv64(delta * o, den);
  }
  return a;
}

void RasterRect(const Draw& draw, const Rect& r) {
  // Centres on the left and top sides are in, on the right and bottom sides out.
  i64 x0 = std::max(CeilDiv(r.X0 - kHalf, kOne), draw.cx0), x1 = std::min(FloorDiv(r.X1 - kHalf - 1, kOne), draw.cx1 - 1);
  i64 y0 = std::max(CeilDiv(r.Y0 - kHalf, kOne), draw.cy0), y1 = std::min(FloorDiv(r.Y1 - kHalf - 1, kOne), draw.cy1 - 1);
  if (x0 > x1 || y0 > y1) return;
  const int n = int(x1 - x0 + 1);
  uint32_t* row = draw.pixels + y0 * draw.stride + x0;
  // Rows of a small rect lie far apart; fetching them all up front overlaps the cache misses. A row's
  // end is fetched apart only where it lies in another cache line than its start.
  if (y1 - y0 < 64)
    for (uint32_t* p = row; p <= row + (y1 - y0) * draw.stride; p += draw.stride) {
      __builtin_prefetch(p, 1);
      if ((reinterpret_cast<uintptr_t>(p) ^ reinterpret_cast<uintptr_t>(p + n - 1)) >> 6)
        __builtin_prefetch(p + n - 1, 1);
    }
  if (draw.samp == kNone) {
    for (i64 py = y0; py <= y1; ++py, row += draw.stride) draw.fn(row, n, 0, 0, 0, 0, draw.ctx);
    return;
  }
  const Axis as = RectAxis(r.anchor.X, r.anchor.S, r.dS, r.X1 - r.X0);
  const Axis at = RectAxis(r.anchor.Y, r.anchor.T, r.dT, r.Y1 - r.Y0);
  const u64 s = u64(as.At(x0)), ds = u64(Clamp64(as.step));
  auto fracZero = [](u64 q) { return (((q - kHalfTexel) >> (kFracBits - 8)) & 255) == 0; };
  // Bilinear with both weights zero is the nearest texel: integer steps and a texel-centred start.
  const bool sNearest = draw.samp == kBilinear && (ds & 0xFFFFFFFFu) == 0 && fracZero(s);
  const bool unitX = draw.samp == kBilinear && ds == kUnitStep;
  const u64 t0 = u64(at.At(y0));
  // One texel per pixel both ways: t moves down one texel row per pixel row (far from the clamp limit),
  // so the weights, the colour and the columns are the same for every row.
  if (unitX && at.step == i64(kUnitStep) && !(sNearest && fracZero(t0))) {
    draw.spans->unitRows(row, draw.stride, int(y1 - y0 + 1), n, s, t0, draw.ctx);
    return;
  }
  SpanFn rowFn = unitX ? draw.spans->unit : draw.fn;
  for (i64 py = y0; py <= y1; ++py, row += draw.stride) {
    u64 t = u64(at.At(py));
    SpanFn fn = sNearest && fracZero(t) ? draw.spans->nearest : rowFn;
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

bool SimdAvailable(Simd level) { return level == Simd::kBest || int(level) <= int(BestSimd()); }

void Clear(Framebuffer& fb, uint32_t argb) { std::fill(fb.pixels.begin(), fb.pixels.end(), argb); }

void DrawTriangleFan(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st) {
  DrawFan(fb, tex, v, n, st, true);
}

void DrawTriangleFanGeneral(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st) {
  DrawFan(fb, tex, v, n, st, false);
}

bool TakesRectPath(const Texture* tex, const Vertex* v, int n) {
  if (!v) return false;
  SpanSource c{};
  if (TextureUsable(tex)) {
    c.tex = tex->texels.data();
    c.tw = tex->width;
    c.th = tex->height;
  }
  Rect r;
  return DetectRect(c, v, n, r);
}

}  // namespace plat::sw
