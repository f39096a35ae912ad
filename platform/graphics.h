#pragma once
// The 2D drawing layer: drivers, the open display and its drawing state, and image frames.
// Callers never see which driver is current except through the image frame classes.
#include <cstdint>
#include <vector>

#include "platform/object.h"

namespace plat {

class TImageFont;

// 8-bit RGBA, row-major, top row first.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Image flags.
enum : int { kImageMasked = 1, kImageFiltered = 2, kImageMipmapped = 4, kImageAutoFlags = 3 };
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
  Ref<TImageFont> font;  // absent: the built-in font
  // The 2x2 matrix of rotation and scale, kept in step by the setters:
  // a = cos r * sx, b = -sin r * sy, c = sin r * sx, d = cos r * sy.
  float ta = 1.0f, tb = 0.0f, tc = 0.0f, td = 1.0f;
};

// One frame of an image, made by a driver for the display that was current then.
class TGLImageFrame;
class TD3D7ImageFrame;

class TImageFrame : public Object {
 public:
  // The frame itself when it is of that driver's class (or derives from it), else null: the
  // casts of the atlas's hot path, without dynamic_cast's name comparisons.
  virtual TGLImageFrame* AsGLImageFrame() { return nullptr; }
  virtual TD3D7ImageFrame* AsD3D7ImageFrame() { return nullptr; }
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

Ref<TDriver2D> GetGLDriver2D();
// The software stand-in; absent while made unavailable for a test.
Ref<TDriver2D> GetD3D7Driver2D();
void SetD3D7DriverAvailable(bool available);
// An absent driver leaves the current one in place.
void SelectGraphicsDriver(const Ref<TDriver2D>& driver, int defaultFlags);
Ref<TDriver2D> CurrentGraphicsDriver();
int CurrentDefaultGraphicsFlags();

class TGraphics : public Object {
 public:
  int width = 0, height = 0, depth = 0, rate = 0, flags = 0;
  Ref<TDriver2D> driver;
  DrawState state;
};

// Closes any open display, then opens one through the current driver; absent when it cannot.
Ref<TGraphics> OpenGraphicsMode(int width, int height, int depth, int rate, int flags);
void CloseGraphicsMode();
// Why the last opening failed, as the window system put it; empty when it said nothing.
const char* DisplayOpenError();
// Absent while no display is open.
Ref<TGraphics> CurrentGraphics();
// The drawing state of the open display, or null.
DrawState* CurrentDrawState();
// Starts at 1, grows at every successful opening and every closing of an open display, wraps from
// the largest int to the smallest and skips 0.
int DisplayGeneration();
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
void TransformQuad(const DrawState& s, float x0, float y0, float x1, float y1, float tx, float ty, float out[8]);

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
// The current image font; absent selects the built-in font.
void SetDrawFont(const Ref<TImageFont>& font);
Ref<TImageFont> GetDrawFont();

}  // namespace plat
