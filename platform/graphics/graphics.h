#pragma once
// The 2D drawing layer: drivers, the open display and its drawing state, and image frames.
// Callers never see which driver is current except through the image frame classes.
#include <cstdint>
#include <vector>

#include "platform/runtime/object.h"

namespace plat {

// 8-bit RGBA, row-major, top row first.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Image flags.
enum : int { kImageMasked = 1, kImageFiltered = 2, kImageMipmapped = 4, kImageAutoFlags = 3 };
// Display opening flags.
enum : int { kGraphicsBackBuffer = 2 };
// Blend modes the drivers know; any other value draws without blending.
enum : int { kBlendMask = 1, kBlendAlpha = 3 };

// The drawing state of the open display. Every opening starts from these defaults.
struct DrawState {
  int red = 255, green = 255, blue = 255;
  float alpha = 1.0f;
  int blend = kBlendMask;
  int clsR = 0, clsG = 0, clsB = 0;
  float lineWidth = 1.0f;
  float originX = 0.0f, originY = 0.0f;
  float handleX = 0.0f, handleY = 0.0f;
  float rotation = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
  int viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  // The current image font, typed by the font module (SetDrawFont); absent: the built-in font.
  Ref<Object> font;
  // The 2x2 matrix of rotation and scale, kept in step by the setters:
  // a = cos r * sx, b = -sin r * sy, c = sin r * sx, d = cos r * sy.
  float ta = 1.0f, tb = 0.0f, tc = 0.0f, td = 1.0f;

  bool operator==(const DrawState&) const = default;
};

// Names the driver whose frame class a frame is. Each driver owns one, so a caller that knows a
// driver's frame class can cast to it with one pointer comparison, without dynamic_cast.
struct FrameClass {
  const char* driver;
};

// One frame of an image, made by a driver for the display that was current then.
class TImageFrame : public Object {
 public:
  explicit TImageFrame(const FrameClass& cls) : frameClass(&cls) {}
  const FrameClass* const frameClass;
  // Draws the quad with corners (x0,y0)-(x1,y1) relative to (tx,ty), turned and stretched by the
  // current rotation and scale, under the current colour, alpha and blend mode.
  virtual void Draw(float x0, float y0, float x1, float y1, float tx, float ty) = 0;
};

// What a driver really did, so tests can assert on it without mocks.
struct DriverStats {
  int64_t textureBinds = 0;  // texture changes actually made
  int64_t quads = 0;         // quads actually issued
  int64_t clears = 0;
  int64_t flips = 0;
};

class TGraphics;

class TDriver2D : public Object {
 public:
  virtual const char* Name() const = 0;
  // Opens the display's window (or full screen) for g, makes it current; false when it cannot.
  virtual bool OpenDisplay(TGraphics& g) = 0;
  // Closes the display this driver has open, if any; deletes what it made for it first.
  virtual void CloseDisplay() = 0;
  virtual void Clear(const DrawState& s) = 0;
  virtual void Flip(int vwait) = 0;
  // A new frame over the pixmap for the current display, covering the whole picture;
  // absent when the driver makes none now.
  virtual Ref<TImageFrame> MakeImageFrame(const Pixmap& pm, int flags) = 0;
  // The back buffer of the open display, 8-bit RGBA rows, top row first.
  virtual bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) = 0;

  DriverStats stats;
};

// An absent driver leaves the current one in place.
void SelectGraphicsDriver(const Ref<TDriver2D>& driver, int defaultFlags);
Ref<TDriver2D> CurrentGraphicsDriver();
int CurrentDefaultGraphicsFlags();

class TGraphics : public Object {
 public:
  int width = 0, height = 0, depth = 0, rate = 0;
  // The opening's flags with the driver's defaults. kGraphicsBackBuffer asks for a back buffer that
  // the present shows; a driver that always draws into one of its own needs no asking.
  int flags = 0;
  Ref<TDriver2D> driver;
  DrawState state;
};

// Closes any open display, then opens one through the current driver; absent when it cannot.
Ref<TGraphics> OpenGraphicsMode(int width, int height, int depth, int rate, int flags);
void CloseGraphicsMode();
// Absent while no display is open.
Ref<TGraphics> CurrentGraphics();
namespace graphics_internal {
// Kept by the display functions of graphics.cpp; read through the two functions below, which every
// quad drawn calls.
extern DrawState* openState;
extern int displayGeneration;
}  // namespace graphics_internal

// The drawing state of the open display, or null.
inline DrawState* CurrentDrawState() { return graphics_internal::openState; }
// What the state setters work on: the open display's state, or a detached one while none is open.
DrawState& ActiveDrawState();
// Starts at 1, grows at every successful opening and every closing of an open display, wraps from
// the largest int to the smallest and skips 0.
inline int DisplayGeneration() { return graphics_internal::displayGeneration; }
// Tests: puts the generation at g (0 is taken as 1), to reach its wrap without 2^32 openings.
void SetDisplayGenerationForTest(int g);
int CurrentGraphicsWidth();
int CurrentGraphicsHeight();
void ClearScreen();
void FlipBuffers(int vwait);
// Tests: the open display's back buffer.
bool ReadDisplayPixels(std::vector<uint8_t>& rgba, int& width, int& height);

// The four corners of a frame quad on the surface, in the order (x0,y0) (x1,y0) (x1,y1) (x0,y1),
// by the state's rotation and scale: (tx + cx*a + cy*b, ty + cx*c + cy*d).
// Inline: both drivers call it for every quad.
inline void TransformQuad(const DrawState& s, float x0, float y0, float x1, float y1, float tx, float ty,
                          float out[8]) {
  const float xs[4] = {x0, x1, x1, x0};
  const float ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = tx + xs[i] * s.ta + ys[i] * s.tb;
    out[2 * i + 1] = ty + xs[i] * s.tc + ys[i] * s.td;
  }
}

// Drawing state. Each setter restores exactly what its getter returned.
void SetDrawColor(int r, int g, int b);
void GetDrawColor(int& r, int& g, int& b);
void SetDrawAlpha(float a);
float GetDrawAlpha();
void SetBlendMode(int mode);
int GetBlendMode();
void SetClearColor(int r, int g, int b);
void GetClearColor(int& r, int& g, int& b);
void SetDrawLineWidth(float w);
float GetDrawLineWidth();
void SetDrawOrigin(float x, float y);
void GetDrawOrigin(float& x, float& y);
void SetDrawHandle(float x, float y);
void GetDrawHandle(float& x, float& y);
void SetDrawRotation(float degrees);
float GetDrawRotation();
void SetDrawScale(float sx, float sy);
void GetDrawScale(float& sx, float& sy);
void SetDrawTransform(float degrees, float sx, float sy);
void SetDrawViewport(int x, int y, int w, int h);
void GetDrawViewport(int& x, int& y, int& w, int& h);
// The image mask colour belongs to image loading, not to the display: no opening resets it.
void SetImageMaskColor(int r, int g, int b);
void GetImageMaskColor(int& r, int& g, int& b);

}  // namespace plat
