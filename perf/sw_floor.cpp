// The software driver's true floor: the picture of the benchmark's software frame, pixel for pixel the
// driver's, made with the least work this machine allows:
// - the back buffer is 0xAARRGGBB words, the window surface's own format (RGB888 on X11 and offscreen),
//   so the present is one copy of the rows;
// - every quad is the glyph rectangle the frame draws: its pixel rows, texel position and bilinear
//   weights come straight from its corners, once per quad, in 64-bit integers without a division;
// - texels are read from a copy of each texture with a one-texel border repeating its edge (made untimed,
//   once per texture), so no sample needs clamping;
// - the span is the widest the processor has (AVX2, else SSE2): four (two) pixels at a time, bilinear,
//   modulated by the colour, alpha-blended, without a branch per pixel; groups whose texels are all
//   transparent, which the blend would leave as they are, are skipped; every row's first and last cache
//   line is fetched before the first row is drawn.
// Quads outside that case (none in the benchmark's frame but the rare glyph whose corners snap to a size
// one 1/256 pixel off its texels) go through the driver's rasterizer; the check counts them.
#include "perf/sw_floor.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "bench/benchmark.h"
#include "bench/frr.h"
#include "bench/overlay.h"
#include "bench/particles.h"
#include "platform/d3d7/d3d7.h"
#include "platform/d3d7/d3d7_driver.h"
#include "platform/d3d7/raster.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/media/font.h"
#include "platform/runtime/intmath.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZB_FLOOR_AVX2 1
#include <immintrin.h>
#endif

namespace perf {

namespace {

using i64 = int64_t;
using u64 = uint64_t;
namespace sw = plat::sw;

// A texture with a one-texel border repeating its edge texels: texel (x, y) of the texture, x and y from
// -1 to its size, is at (x + 1, y + 1).
struct Padded {
  std::vector<uint32_t> texels;
  int w = 0, h = 0, pitch = 0;
  const sw::Texture* source = nullptr;
  bool filtered = false;
};

// One quad of the frame as the driver gets it, and whether the floor's own path draws it.
struct FloorQuad {
  sw::Vertex v[4];
  const Padded* tex;
  bool direct;  // an upright rect with u along x and v along y, inside the texture
};

struct Snapshot {
  std::vector<FloorQuad> quads;
  uint32_t clear = 0xFF000000u;
  int blend = plat::kBlendAlpha;
  size_t memoryLine0 = 0, memoryLine1 = 0;  // the memory line's quads
};

Snapshot gSnap;
sw::Framebuffer gBack;  // the floor's back buffer
std::unordered_map<uint64_t, Padded> gPadded;  // by frame id, for the display generation below
int gPaddedGeneration = -1;
int64_t gFallbackQuads = 0;  // quads the floor left to the rasterizer in the last frame

// ---- the snapshot ----------------------------------------------------------------------------------------

const Padded* PaddedOf(plat::TImageFrame* frame) {
  plat::TD3D7ImageFrame* f = plat::AsD3D7ImageFrame(frame);
  if (!f) return nullptr;
  if (gPaddedGeneration != plat::DisplayGeneration()) {
    gPadded.clear();
    gPaddedGeneration = plat::DisplayGeneration();
  }
  Padded& p = gPadded[f->id];
  if (p.source) return &p;
  const sw::Texture& t = f->surface;
  p.source = &t;
  p.w = t.width;
  p.h = t.height;
  p.pitch = t.width + 2;
  p.filtered = (f->flags & plat::kImageFiltered) != 0;
  p.texels.resize(static_cast<size_t>(p.pitch) * static_cast<size_t>(t.height + 2));
  for (int y = -1; y <= t.height; ++y)
    for (int x = -1; x <= t.width; ++x)
      p.texels[static_cast<size_t>(y + 1) * p.pitch + (x + 1)] =
          t.texels[static_cast<size_t>(std::clamp(y, 0, t.height - 1)) * t.width + std::clamp(x, 0, t.width - 1)];
  return &p;
}

// The diffuse colour the driver writes into its quads.
uint32_t Diffuse(int r, int g, int b, float alpha) {
  int a = 0;
  if (alpha >= 1.0f) {
    a = 255;
  } else if (alpha > 0.0f) {
    a = static_cast<int>(alpha * 255.0f + 0.5f);
  }
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(plat::ClampByte(r)) << 16 |
         static_cast<uint32_t>(plat::ClampByte(g)) << 8 | static_cast<uint32_t>(plat::ClampByte(b));
}

// A snapshot quad as the software driver gets it: the corners at the default transform, the diffuse
// colour, the texture coordinates the frame held.
void AddQuad(const Quad& s) {
  const Padded* tex = PaddedOf(s.frame);
  if (!tex) return;
  const uint32_t color = Diffuse(s.r, s.g, s.b, s.a);
  const float xs[4] = {s.x0, s.x1, s.x1, s.x0}, ys[4] = {s.y0, s.y0, s.y1, s.y1};
  const float us[4] = {s.u0, s.u1, s.u1, s.u0}, vs[4] = {s.v0, s.v0, s.v1, s.v1};
  FloorQuad q;
  for (int i = 0; i < 4; ++i) q.v[i] = sw::Vertex{xs[i], ys[i], 0.0f, color, us[i], vs[i]};
  q.tex = tex;
  const sw::Vertex* c = q.v;
  const bool rect = c[0].x < c[1].x && c[0].y < c[3].y;
  const bool inside = c[0].u >= 0.0f && c[2].u <= 1.0f && c[0].v >= 0.0f && c[2].v <= 1.0f;
  const bool onScreen = c[0].x > -4096.0f && c[2].x < 4096.0f && c[0].y > -4096.0f && c[2].y < 4096.0f;
  q.direct = rect && inside && onScreen && tex->filtered && gSnap.blend == plat::kBlendAlpha;
  gSnap.quads.push_back(q);
}

// ---- drawing ---------------------------------------------------------------------------------------------

// The driver's snapping: positions to 1/256 pixel, texture coordinates to 32.32 texels, rounded half up.
inline i64 FloorToInt(double v) {
  const i64 t = static_cast<i64>(v);
  return t - (static_cast<double>(t) > v);
}
inline i64 Snap(float c) { return FloorToInt(static_cast<double>(c) * 256.0 + 0.5); }
inline i64 Fixed(float uv, int size) {
  return FloorToInt(static_cast<double>(uv) * size * 4294967296.0 + 0.5);
}

// Rows [0, rows) of n pixels from `row` on: pixel k of row r between padded texels (k, r) and (k + 1, r + 1)
// from `tex` on, with the weights fx, fy in 1/256, times the colour, blended over the pixel.
using SpanRows = void (*)(uint32_t* row, i64 stride, int rows, int n, const uint32_t* tex, i64 pitch, int fx, int fy,
                          uint32_t color);

#if defined(ZB_FLOOR_AVX2)
#define ZB_FLOOR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
template <bool Masked>
ZB_FLOOR_AVX2_INLINE __m128i Load4(const uint32_t* q, __m128i mask) {
  if constexpr (Masked) return _mm_maskload_epi32(reinterpret_cast<const int*>(q), mask);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

ZB_FLOOR_AVX2_INLINE __m256i Column4(__m128i top, __m128i bot, __m256i wy0, __m256i wy1) {
  const __m256i col = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(top), wy0),
                                       _mm256_mullo_epi16(_mm256_cvtepu8_epi16(bot), wy1));
  return _mm256_srli_epi16(_mm256_add_epi16(col, _mm256_set1_epi16(128)), 8);
}

// Four pixels at d (the first `mask` lanes of them when Masked) from texel rows t0 and t1.
template <bool Masked>
ZB_FLOOR_AVX2_INLINE void Blend4(uint32_t* d, const uint32_t* t0, const uint32_t* t1, __m256i wx0, __m256i wx1,
                                 __m256i wy0, __m256i wy1, __m256i color, bool mod, __m128i mask) {
  const __m128i tl = Load4<Masked>(t0, mask), tr = Load4<Masked>(t0 + 1, mask);
  const __m128i bl = Load4<Masked>(t1, mask), br = Load4<Masked>(t1 + 1, mask);
  if (_mm_testz_si128(_mm_or_si128(_mm_or_si128(tl, tr), _mm_or_si128(bl, br)), _mm_set1_epi32(int(0xFF000000u))))
    return;
  const __m256i round = _mm256_set1_epi16(128), m257 = _mm256_set1_epi16(257), c255 = _mm256_set1_epi16(255);
  __m256i f = _mm256_add_epi16(_mm256_mullo_epi16(Column4(tl, bl, wy0, wy1), wx0),
                               _mm256_mullo_epi16(Column4(tr, br, wy0, wy1), wx1));
  f = _mm256_srli_epi16(_mm256_add_epi16(f, round), 8);
  if (mod) f = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(f, color), round), m257);
  const __m256i alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                          6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i a = _mm256_shuffle_epi8(f, alphas);
  const __m256i src = _mm256_mullo_epi16(_mm256_blend_epi16(f, c255, 0x88), a);
  const __m256i dst = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Load4<Masked>(d, mask)), _mm256_sub_epi16(c255, a));
  const __m256i out = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(src, dst), round), m257);
  const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
  if constexpr (Masked) {
    _mm_maskstore_epi32(reinterpret_cast<int*>(d), mask, packed);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
  }
}

__attribute__((target("avx2"))) void RowsAvx2(uint32_t* row, i64 stride, int rows, int n, const uint32_t* tex,
                                              i64 pitch, int fx, int fy, uint32_t color) {
  const __m256i wy1 = _mm256_set1_epi16(short(fy)), wy0 = _mm256_set1_epi16(short(256 - fy));
  const __m256i wx1 = _mm256_set1_epi16(short(fx)), wx0 = _mm256_set1_epi16(short(256 - fx));
  const __m256i c = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(color)));
  const bool mod = color != 0xFFFFFFFFu;
  const int tail = n & 3;
  const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(tail), _mm_setr_epi32(0, 1, 2, 3));
  for (int r = 0; r < rows; ++r, row += stride, tex += pitch) {
    int k = 0;
    for (; k + 4 <= n; k += 4) Blend4<false>(row + k, tex + k, tex + k + pitch, wx0, wx1, wy0, wy1, c, mod, mask);
    if (tail) Blend4<true>(row + k, tex + k, tex + k + pitch, wx0, wx1, wy0, wy1, c, mod, mask);
  }
}
#undef ZB_FLOOR_AVX2_INLINE
#endif

#if defined(__SSE2__)
// Two pixels, or the one at tex[0] alone.
inline void Blend2(uint32_t* d, const uint32_t* t0, const uint32_t* t1, bool one, __m128i wx0, __m128i wx1, __m128i wy0,
                   __m128i wy1, __m128i color, bool mod) {
  auto load = [&](const uint32_t* q) {
    return one ? _mm_cvtsi32_si128(int(*q)) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
  };
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), m257 = _mm_set1_epi16(257);
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i tl = load(t0), tr = load(t0 + 1), bl = load(t1), br = load(t1 + 1);
  const __m128i any = _mm_or_si128(_mm_or_si128(tl, tr), _mm_or_si128(bl, br));
  if ((_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) & 0x88) == 0x88) return;
  auto column = [&](__m128i top, __m128i bot) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                                      _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wy1)),
                                        round),
                          8);
  };
  __m128i f = _mm_add_epi16(_mm_mullo_epi16(column(tl, bl), wx0), _mm_mullo_epi16(column(tr, br), wx1));
  f = _mm_srli_epi16(_mm_add_epi16(f, round), 8);
  if (mod) f = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(f, color), round), m257);
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xFF), 0xFF);
  const __m128i src =
      _mm_mullo_epi16(_mm_or_si128(_mm_and_si128(f, _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1)),
                                   _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0)),
                      a);
  const __m128i dst = _mm_mullo_epi16(_mm_unpacklo_epi8(load(d), zero), _mm_sub_epi16(c255, a));
  const __m128i out = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(src, dst), round), m257);
  const __m128i packed = _mm_packus_epi16(out, out);
  if (one) {
    *d = uint32_t(_mm_cvtsi128_si32(packed));
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
  }
}

void RowsSse2(uint32_t* row, i64 stride, int rows, int n, const uint32_t* tex, i64 pitch, int fx, int fy,
              uint32_t color) {
  const __m128i wy1 = _mm_set1_epi16(short(fy)), wy0 = _mm_set1_epi16(short(256 - fy));
  const __m128i wx1 = _mm_set1_epi16(short(fx)), wx0 = _mm_set1_epi16(short(256 - fx));
  const __m128i c1 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(color)), _mm_setzero_si128());
  const __m128i c = _mm_unpacklo_epi64(c1, c1);
  const bool mod = color != 0xFFFFFFFFu;
  for (int r = 0; r < rows; ++r, row += stride, tex += pitch) {
    int k = 0;
    for (; k + 2 <= n; k += 2) Blend2(row + k, tex + k, tex + k + pitch, false, wx0, wx1, wy0, wy1, c, mod);
    if (k < n) Blend2(row + k, tex + k, tex + k + pitch, true, wx0, wx1, wy0, wy1, c, mod);
  }
}
#endif

SpanRows PickRows() {
#if defined(ZB_FLOOR_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return &RowsAvx2;
#endif
#if defined(__SSE2__)
  return &RowsSse2;
#else
  return nullptr;
#endif
}
const SpanRows kRows = PickRows();

// The driver's own draw of a quad, for what the floor's path does not cover.
void Fallback(const FloorQuad& q) {
  sw::RasterState st;
  st.blend = gSnap.blend;
  st.filtered = q.tex->filtered;
  st.clipW = gBack.width;
  st.clipH = gBack.height;
  sw::DrawTriangleFan(gBack, q.tex->source, q.v, 4, st);
  ++gFallbackQuads;
}

void DrawQuad(const FloorQuad& q) {
  if (!q.direct || !kRows) return Fallback(q);
  const sw::Vertex& a = q.v[0];
  const sw::Vertex& b = q.v[2];
  const Padded& tex = *q.tex;
  const i64 X0 = Snap(a.x), X1 = Snap(b.x), Y0 = Snap(a.y), Y1 = Snap(b.y);
  const i64 S0 = Fixed(a.u, tex.w), S1 = Fixed(b.u, tex.w), T0 = Fixed(a.v, tex.h), T1 = Fixed(b.v, tex.h);
  // One texel per pixel both ways, as a glyph drawn at its size is.
  if (X1 <= X0 || Y1 <= Y0 || S1 - S0 != (X1 - X0) << 24 || T1 - T0 != (Y1 - Y0) << 24) return Fallback(q);
  // Pixel centres from the left and top edges on, short of the right and bottom ones, on the screen.
  const i64 x0 = std::max<i64>((X0 - 128 + 255) >> 8, 0), x1 = std::min<i64>((X1 - 129) >> 8, gBack.width - 1);
  const i64 y0 = std::max<i64>((Y0 - 128 + 255) >> 8, 0), y1 = std::min<i64>((Y1 - 129) >> 8, gBack.height - 1);
  if (x0 > x1 || y0 > y1) return;
  // The sample point of the first pixel in texels, less half a texel: its texel and the weights.
  const i64 qs = S0 + ((x0 * 256 + 128 - X0) << 24) - (i64(1) << 31);
  const i64 qt = T0 + ((y0 * 256 + 128 - Y0) << 24) - (i64(1) << 31);
  const i64 i = qs >> 32, j = qt >> 32;
  const int n = static_cast<int>(x1 - x0 + 1), rows = static_cast<int>(y1 - y0 + 1);
  if (i < -1 || i + n > tex.w || j < -1 || j + rows > tex.h) return Fallback(q);
  uint32_t* row = gBack.pixels.data() + y0 * gBack.width + x0;
  if (rows < 64)
    for (uint32_t* p = row; p <= row + (rows - 1) * gBack.width; p += gBack.width) {
      __builtin_prefetch(p, 1);
      __builtin_prefetch(p + n - 1, 1);
    }
  kRows(row, gBack.width, rows, n, tex.texels.data() + (j + 1) * tex.pitch + (i + 1), tex.pitch,
        static_cast<int>((qs >> 24) & 255), static_cast<int>((qt >> 24) & 255), a.color);
}

void Present() {
  auto* driver = static_cast<plat::TD3D7Driver2D*>(plat::GetD3D7Driver2D().get());
  SDL_Window* win = driver ? driver->Window() : nullptr;
  SDL_Surface* ws = win ? SDL_GetWindowSurface(win) : nullptr;
  if (!ws) return;
  const Uint32 f = ws->format->format;
  if ((f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) && ws->w == gBack.width && ws->h == gBack.height) {
    if (SDL_MUSTLOCK(ws)) SDL_LockSurface(ws);
    const size_t rowBytes = static_cast<size_t>(gBack.width) * 4;
    for (int y = 0; y < gBack.height; ++y)
      std::memcpy(static_cast<uint8_t*>(ws->pixels) + static_cast<size_t>(y) * ws->pitch,
                  gBack.pixels.data() + static_cast<size_t>(y) * gBack.width, rowBytes);
    if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
  } else if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(gBack.pixels.data(), gBack.width, gBack.height, 32,
                                                                  gBack.width * 4, SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(s, nullptr, ws, nullptr);
    SDL_FreeSurface(s);
  }
  SDL_UpdateWindowSurface(win);
}

// ---- the check -------------------------------------------------------------------------------------------

std::vector<uint8_t> gDriverRgba;
int gHookPath = 1;
int64_t gChecks = 0, gCheckedPixels = 0, gMaskedPixels = 0, gCheckFallbacks = 0, gCheckQuads = 0;

void TakeDriverFrame() {
  int w = 0, h = 0;
  plat::CurrentGraphicsDriver()->ReadPixels(gDriverRgba, w, h);
  PrepareBestFloor(gHookPath);
}

}  // namespace

void PrepareBestFloor(int path) {
  const plat::DrawState& s = *plat::CurrentDrawState();
  gSnap.quads.clear();
  gSnap.blend = s.blend;
  gSnap.clear = Diffuse(s.clsR, s.clsG, s.clsB, 1.0f);
  const int w = plat::CurrentGraphicsWidth(), h = plat::CurrentGraphicsHeight();
  if (gBack.width != w || gBack.height != h) gBack = sw::Framebuffer{w, h, std::vector<uint32_t>(size_t(w) * h)};
  const bool fullView = s.viewX <= 0 && s.viewY <= 0 && s.viewX + s.viewW >= w && s.viewY + s.viewH >= h;
  const std::vector<Quad>& quads = SnapshotFrame(path);
  size_t lineBegin = 0, lineEnd = 0;
  LastSnapshotMemoryLine(lineBegin, lineEnd);
  for (size_t i = 0; i <= quads.size(); ++i) {
    if (i == lineBegin) gSnap.memoryLine0 = gSnap.quads.size();
    if (i == lineEnd) gSnap.memoryLine1 = gSnap.quads.size();
    if (i < quads.size()) AddQuad(quads[i]);
  }
  if (!fullView)
    for (FloorQuad& q : gSnap.quads) q.direct = false;
}

void BestFloorFrame(FrameCounts& counts) {
  gFallbackQuads = 0;
  std::fill(gBack.pixels.begin(), gBack.pixels.end(), gSnap.clear);
  for (const FloorQuad& q : gSnap.quads) DrawQuad(q);
  Present();
  counts.quads = static_cast<int64_t>(gSnap.quads.size());
  counts.binds = 0;
}

std::string CheckBestFloor() {
  std::string problems;
  const int before = singleSurface;
  for (int path : {1, 0}) {
    singleSurface = path;
    gHookPath = path;
    gDriverRgba.clear();
    SetBenchmarkPresentHook(&TakeDriverFrame);
    BenchmarkFrame();
    SetBenchmarkPresentHook(nullptr);
    FrameCounts counts;
    BestFloorFrame(counts);
    ++gChecks;
    gCheckFallbacks += gFallbackQuads;
    gCheckQuads += counts.quads;
    if (gDriverRgba.size() != gBack.pixels.size() * 4) {
      problems += "the driver's frame has another size; ";
      continue;
    }
    // The memory line: from its first glyph's left to the right edge, over its glyphs' rows.
    int mx0 = gBack.width, my0 = gBack.height, my1 = -1;
    for (size_t i = gSnap.memoryLine0; i < gSnap.memoryLine1; ++i) {
      const sw::Vertex* v = gSnap.quads[i].v;
      mx0 = std::min(mx0, static_cast<int>(std::floor(v[0].x)) - 1);
      my0 = std::min(my0, static_cast<int>(std::floor(v[0].y)) - 1);
      my1 = std::max(my1, static_cast<int>(std::ceil(v[2].y)) + 1);
    }
    int64_t bad = 0;
    for (int y = 0; y < gBack.height; ++y)
      for (int x = 0; x < gBack.width; ++x) {
        if (x >= mx0 && y >= my0 && y <= my1) {
          ++gMaskedPixels;
          continue;
        }
        ++gCheckedPixels;
        const uint32_t p = gBack.pixels[static_cast<size_t>(y) * gBack.width + x];
        const uint8_t* d = &gDriverRgba[(static_cast<size_t>(y) * gBack.width + x) * 4];
        const uint32_t want = uint32_t(d[3]) << 24 | uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
        if (p != want && bad++ == 0) {
          char buf[160];
          std::snprintf(buf, sizeof buf, "path %d: pixel %d,%d is %08x, the driver's %08x; ", path, x, y, p, want);
          problems += buf;
        }
      }
    if (bad) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "(%lld pixels differ) ", static_cast<long long>(bad));
      problems += buf;
    }
  }
  singleSurface = before;
  return problems;
}

std::string BestFloorCheckSummary() {
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "%lld frames (both paths), %lld pixels compared, %lld of the memory line's not; %lld of %lld quads "
                "drawn by the rasterizer in the floor",
                static_cast<long long>(gChecks), static_cast<long long>(gCheckedPixels),
                static_cast<long long>(gMaskedPixels), static_cast<long long>(gCheckFallbacks),
                static_cast<long long>(gCheckQuads));
  return buf;
}

}  // namespace perf
