// CPU rasterizer behind the software ("Direct3D 7") 2D driver.
//
// Geometry follows OpenGL with glOrtho(0, w, h, 0): pixel (px, py) covers [px, px+1) x [py, py+1) and is
// sampled at its centre; a centre exactly on an edge belongs to the triangle only when that edge is a top or
// a left one, so triangles sharing an edge neither leave a gap nor draw a pixel twice. Positions snap to
// 1/256 pixel. Texture coordinates are interpolated affinely in screen space; the colour is flat, taken from
// the fan's first vertex. No global state: every call works only on what it is given (and on what the
// processor can do, read once).
#pragma once

#include <cstdint>
#include <vector>

namespace plat::sw {

// 32-bit ARGB, 0xAARRGGBB, in memory as uint32_t.
struct Texture {  // texels row-major, top row first (sides need not be powers of two here)
  int width = 0, height = 0;
  std::vector<uint32_t> texels;
};

struct Vertex {
  float x, y, z;
  uint32_t color;  // ARGB, modulates the texels; only the first vertex of a fan is used
  float u, v;
};

struct Framebuffer {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // ARGB, row-major, top row first
};

// The widest registers a draw may use for its spans. Every level gives the same pixels; kBest is the widest
// this processor has, and a level it lacks falls back to the widest below it.
enum class Simd : int { kNone = 0, kSse2 = 1, kAvx2 = 2, kBest = 3 };

// Whether the spans of that level are built in and this processor runs them (kNone and kBest always).
bool SimdAvailable(Simd level);

struct RasterState {
  int blend = 1;          // 1 mask: fragments with alpha >= 128 are written as they are, others dropped;
                          // 3 alpha blending: rgb = src*a + dst*(1-a), alpha = a + dstA*(1-a);
                          // anything else: the fragment is written as it is
  bool filtered = false;  // bilinear sampling when true, nearest otherwise; both clamp to the edge
  int clipX = 0, clipY = 0, clipW = 0, clipH = 0;  // viewport; pixels outside it are never touched
  Simd simd = Simd::kBest;
};

// Fills the whole framebuffer (the viewport does not apply).
void Clear(Framebuffer& fb, uint32_t argb);

// Draws the convex fan v[0]..v[n-1] (triangles 0-1-2, 0-2-3, ...); tex may be null (vertex colour only).
// Either winding; degenerate triangles and triangles with a NaN or infinite position draw nothing.
// Axis-aligned rectangles whose u follows x and v follows y take a faster path with identical pixels.
void DrawTriangleFan(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st);

// DrawTriangleFan without the rectangle fast path, so the two can be compared.
void DrawTriangleFanGeneral(Framebuffer& fb, const Texture* tex, const Vertex* v, int n, const RasterState& st);

// Whether DrawTriangleFan would take the rectangle fast path for this fan.
bool TakesRectPath(const Texture* tex, const Vertex* v, int n);

}  // namespace plat::sw
