/*
 * Keeps the one open display, the driver chosen for the next opening, and the drawing state that
 * the setters write and drivers read. A driver must be selected before an opening can succeed;
 * after that, clearing, flipping, reading back and closing go through the driver stored in the
 * open TGraphics, so selecting another one leaves the open display alone. Setters only record
 * values, which take effect when a driver clears or draws.
 */
#include "platform/graphics.h"

#include <cmath>
#include <cstdlib>

#include "platform/font.h"

namespace plat {

namespace {
Ref<TDriver2D> gDriver;
int gDefaultFlags = 0;
Ref<TGraphics> gGraphics;
// The first opening makes it 2; opening again over that display makes it 4, one step for the
// closing and one for the new display.
int gGeneration = 1;
// Setters and getters work on this while no display is open; an opening starts afresh anyway.
DrawState gDetachedState;
int gMaskR = 0, gMaskG = 0, gMaskB = 0;

void NextGeneration() {
  // Unsigned, so the largest int steps to the smallest instead of overflowing.
  gGeneration = static_cast<int>(static_cast<unsigned>(gGeneration) + 1u);
  // An OpenGL frame holds 0 until its driver stamps it, so 0 must not become a live generation.
  if (gGeneration == 0) gGeneration = 1;
}

// The reference holds only until the next opening or closing, which switches to another state.
DrawState& State() { return gGraphics ? gGraphics->state : gDetachedState; }

// Must follow every change of rotation or scale, since TransformQuad reads only the matrix. With y
// down, positive angles turn clockwise: 90 degrees with scales 2 and 3 gives about ta 0, tb -3, tc
// 2, td 0, so corner (10, 0) lands 20 pixels below (tx, ty).
void UpdateMatrix(DrawState& s) {
  const double r = static_cast<double>(s.rotation) * 0.017453292519943295;
  const float cr = static_cast<float>(std::cos(r));
  const float sr = static_cast<float>(std::sin(r));
  s.ta = cr * s.scaleX;
  s.tb = -sr * s.scaleY;
  s.tc = sr * s.scaleX;
  s.td = cr * s.scaleY;
}

bool gExitHookSet = false;
void CloseAtExit() { CloseGraphicsMode(); }
}  // namespace

void SelectGraphicsDriver(const Ref<TDriver2D>& driver, int defaultFlags) {
  if (!driver) return;
  gDriver = driver;
  gDefaultFlags = defaultFlags;
}

Ref<TDriver2D> CurrentGraphicsDriver() { return gDriver; }
int CurrentDefaultGraphicsFlags() { return gDefaultFlags; }

Ref<TGraphics> OpenGraphicsMode(int width, int height, int depth, int rate, int flags) {
  // Comes before the checks, so even a refused opening ends the previous display.
  CloseGraphicsMode();
  if (!gDriver || width <= 0 || height <= 0) return nullptr;
  if (!gExitHookSet) {
    gExitHookSet = true;
    std::atexit(CloseAtExit);
  }
  Ref<TGraphics> g = MakeInstance<TGraphics>();
  g->width = width;
  g->height = height;
  g->depth = depth;
  g->rate = rate;
  g->flags = flags | gDefaultFlags;
  g->driver = gDriver;
  // The default viewport is empty and would clip away everything drawn.
  g->state.viewW = width;
  g->state.viewH = height;
  // Current before the driver opens, so anything it does sees the new state.
  gGraphics = g;
  if (!gDriver->OpenDisplay(*g)) {
    gGraphics = nullptr;
    return nullptr;
  }
  NextGeneration();
  return g;
}

void CloseGraphicsMode() {
  if (!gGraphics) return;
  Ref<TGraphics> g = gGraphics;
  // The driver closes first, while the generation still matches its frames. Once it has moved on,
  // an OpenGL frame released late no longer matches and leaves the textures of a later context
  // alone.
  g->driver->CloseDisplay();
  gGraphics = nullptr;
  NextGeneration();
}

Ref<TGraphics> CurrentGraphics() { return gGraphics; }
DrawState* CurrentDrawState() { return gGraphics ? &gGraphics->state : nullptr; }
int DisplayGeneration() { return gGeneration; }
void SetDisplayGenerationForTest(int g) { gGeneration = g == 0 ? 1 : g; }
int CurrentGraphicsWidth() { return gGraphics ? gGraphics->width : 0; }
int CurrentGraphicsHeight() { return gGraphics ? gGraphics->height : 0; }

void ClearScreen() {
  if (gGraphics) gGraphics->driver->Clear(gGraphics->state);
}

void FlipBuffers(int vwait) {
  if (gGraphics) gGraphics->driver->Flip(vwait);
}

bool ReadDisplayPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!gGraphics) return false;
  return gGraphics->driver->ReadPixels(rgba, width, height);
}

void TransformQuad(const DrawState& s, float x0, float y0, float x1, float y1, float tx, float ty, float out[8]) {
  // Corners run around the quad, the order in which the OpenGL driver pairs them with texture
  // coordinates. Origin and handle play no part here.
  const float xs[4] = {x0, x1, x1, x0};
  const float ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = tx + xs[i] * s.ta + ys[i] * s.tb;
    out[2 * i + 1] = ty + xs[i] * s.tc + ys[i] * s.td;
  }
}

void SetDrawColor(int r, int g, int b) {
  DrawState& s = State();
  s.red = r;
  s.green = g;
  s.blue = b;
}
void GetDrawColor(int& r, int& g, int& b) {
  const DrawState& s = State();
  r = s.red;
  g = s.green;
  b = s.blue;
}
void SetDrawAlpha(float a) { State().alpha = a; }
float GetDrawAlpha() { return State().alpha; }
void SetBlendMode(int mode) { State().blend = mode; }
int GetBlendMode() { return State().blend; }
void SetClearColor(int r, int g, int b) {
  DrawState& s = State();
  s.clsR = r;
  s.clsG = g;
  s.clsB = b;
}
void GetClearColor(int& r, int& g, int& b) {
  const DrawState& s = State();
  r = s.clsR;
  g = s.clsG;
  b = s.clsB;
}
void SetDrawLineWidth(float w) { State().lineWidth = w; }
float GetDrawLineWidth() { return State().lineWidth; }
void SetDrawOrigin(float x, float y) {
  State().originX = x;
  State().originY = y;
}
void GetDrawOrigin(float& x, float& y) {
  x = State().originX;
  y = State().originY;
}
void SetDrawHandle(float x, float y) {
  State().handleX = x;
  State().handleY = y;
}
void GetDrawHandle(float& x, float& y) {
  x = State().handleX;
  y = State().handleY;
}
void SetDrawRotation(float degrees) {
  State().rotation = degrees;
  UpdateMatrix(State());
}
float GetDrawRotation() { return State().rotation; }
void SetDrawScale(float sx, float sy) {
  State().scaleX = sx;
  State().scaleY = sy;
  UpdateMatrix(State());
}
void GetDrawScale(float& sx, float& sy) {
  sx = State().scaleX;
  sy = State().scaleY;
}
void SetDrawTransform(float degrees, float sx, float sy) {
  DrawState& s = State();
  s.rotation = degrees;
  s.scaleX = sx;
  s.scaleY = sy;
  UpdateMatrix(s);
}
void SetDrawViewport(int x, int y, int w, int h) {
  // Stored unclamped, so the getter returns even negative values; the OpenGL driver clamps when it
  // sets its scissor.
  DrawState& s = State();
  s.viewX = x;
  s.viewY = y;
  s.viewW = w;
  s.viewH = h;
}
void GetDrawViewport(int& x, int& y, int& w, int& h) {
  const DrawState& s = State();
  x = s.viewX;
  y = s.viewY;
  w = s.viewW;
  h = s.viewH;
}
void SetImageMaskColor(int r, int g, int b) {
  gMaskR = r;
  gMaskG = g;
  gMaskB = b;
}
void GetImageMaskColor(int& r, int& g, int& b) {
  r = gMaskR;
  g = gMaskG;
  b = gMaskB;
}
// The font is part of the drawing state, so a new opening returns to the built-in one.
void SetDrawFont(const Ref<TImageFont>& font) { State().font = font; }
Ref<TImageFont> GetDrawFont() { return State().font; }

}  // namespace plat
