/*
 * Keeps the one open display, its drawing state and the driver chosen for the next opening. A
 * driver has to be selected before OpenGraphicsMode can succeed; from then on clearing, flipping
 * and reading pixels go to the driver stored in the open TGraphics. The setters only write a
 * DrawState, and changes of rotation or scale also refresh its matrix, which TransformQuad reads.
 * Openings and closings move the display generation, by which TImage tells that a cached frame
 * belongs to an earlier display.
 */
#include "platform/graphics/graphics.h"

#include <cmath>
#include <cstdlib>

#include "platform/runtime/intmath.h"

namespace plat {

namespace graphics_internal {
// Not owning: it points into the TGraphics held by gGraphics, so the two may only change together,
// through SetOpenGraphics.
DrawState* openState = nullptr;
int displayGeneration = 1;
}  // namespace graphics_internal

namespace {
using graphics_internal::displayGeneration;
// Used for the next opening only. An open display holds its own reference, so selecting another
// driver does not redirect its calls.
Ref<TDriver2D> gDriver;
int gDefaultFlags = 0;
Ref<TGraphics> gGraphics;
// Setters and getters work on this while no display is open; an opening starts afresh anyway.
DrawState gDetachedState;
int gMaskR = 0, gMaskG = 0, gMaskB = 0;

void NextGeneration() {
  // Wrapping, so the largest int steps to the smallest instead of overflowing.
  displayGeneration = WrapAdd(displayGeneration, 1);
  // 0 marks an image slot without a frame, so it must not become a real generation: -1 steps to 0
  // and is moved on to 1.
  if (displayGeneration == 0) displayGeneration = 1;
}

// The open display and the state CurrentDrawState gives, always together.
void SetOpenGraphics(const Ref<TGraphics>& g) {
  gGraphics = g;
  graphics_internal::openState = g ? &g->state : nullptr;
}

// Has to run after every change of rotation or scale, or quads keep the old shape. With 90 degrees
// and scales 2 and 3, ta and td are about 0, tb is -3 and tc is 2, so corner (1, 0) lands at about
// (0, 2) from the pivot.
void UpdateMatrix(DrawState& s) {
  const double r = static_cast<double>(s.rotation) * 0.017453292519943295;
  const float cr = static_cast<float>(std::cos(r));
  const float sr = static_cast<float>(std::sin(r));
  s.ta = cr * s.scaleX;
  s.tb = -sr * s.scaleY;
  s.tc = sr * s.scaleX;
  s.td = cr * s.scaleY;
}

// atexit handlers cannot be withdrawn, so this keeps repeated openings from registering another
// one each time.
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
  // Comes before the checks, so a call with a bad size or no driver still closes the display that
  // was open.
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
  // Defaults are merged in, so a caller can add flags but not switch a default off: 0 with a
  // default of 2 gives 2.
  g->flags = flags | gDefaultFlags;
  g->driver = gDriver;
  // DrawState starts with an empty viewport; a new display gets one covering its whole area.
  g->state.viewW = width;
  g->state.viewH = height;
  // Current before the driver opens, so anything it does sees the new state.
  SetOpenGraphics(g);
  if (!gDriver->OpenDisplay(*g)) {
    // A failed opening leaves no display current, and the generation moves only for the closing
    // above, if there was one.
    SetOpenGraphics(nullptr);
    return nullptr;
  }
  NextGeneration();
  return g;
}

void CloseGraphicsMode() {
  if (!gGraphics) return;
  // Keeps the display object and its driver reference alive until the end, though SetOpenGraphics
  // drops the global reference.
  Ref<TGraphics> g = gGraphics;
  // The driver closes while the display is still current, so its cleanup can still reach the
  // state.
  g->driver->CloseDisplay();
  SetOpenGraphics(nullptr);
  NextGeneration();
}

Ref<TGraphics> CurrentGraphics() { return gGraphics; }
// Fetch it anew after an opening or closing: the reference may be to a display's own state, which
// goes with that display.
DrawState& ActiveDrawState() { return gGraphics ? gGraphics->state : gDetachedState; }
void SetDisplayGenerationForTest(int g) { displayGeneration = g == 0 ? 1 : g; }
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

void SetDrawColor(int r, int g, int b) {
  DrawState& s = ActiveDrawState();
  s.red = r;
  s.green = g;
  s.blue = b;
}
void GetDrawColor(int& r, int& g, int& b) {
  const DrawState& s = ActiveDrawState();
  r = s.red;
  g = s.green;
  b = s.blue;
}
void SetDrawAlpha(float a) { ActiveDrawState().alpha = a; }
float GetDrawAlpha() { return ActiveDrawState().alpha; }
void SetBlendMode(int mode) { ActiveDrawState().blend = mode; }
int GetBlendMode() { return ActiveDrawState().blend; }
void SetClearColor(int r, int g, int b) {
  DrawState& s = ActiveDrawState();
  s.clsR = r;
  s.clsG = g;
  s.clsB = b;
}
void GetClearColor(int& r, int& g, int& b) {
  const DrawState& s = ActiveDrawState();
  r = s.clsR;
  g = s.clsG;
  b = s.clsB;
}
void SetDrawLineWidth(float w) { ActiveDrawState().lineWidth = w; }
float GetDrawLineWidth() { return ActiveDrawState().lineWidth; }
void SetDrawOrigin(float x, float y) {
  ActiveDrawState().originX = x;
  ActiveDrawState().originY = y;
}
void GetDrawOrigin(float& x, float& y) {
  x = ActiveDrawState().originX;
  y = ActiveDrawState().originY;
}
// Applies to text, in DrawTextAt; images are placed by the handle they carry themselves.
void SetDrawHandle(float x, float y) {
  ActiveDrawState().handleX = x;
  ActiveDrawState().handleY = y;
}
void GetDrawHandle(float& x, float& y) {
  x = ActiveDrawState().handleX;
  y = ActiveDrawState().handleY;
}
void SetDrawRotation(float degrees) {
  ActiveDrawState().rotation = degrees;
  UpdateMatrix(ActiveDrawState());
}
float GetDrawRotation() { return ActiveDrawState().rotation; }
void SetDrawScale(float sx, float sy) {
  ActiveDrawState().scaleX = sx;
  ActiveDrawState().scaleY = sy;
  UpdateMatrix(ActiveDrawState());
}
void GetDrawScale(float& sx, float& sy) {
  sx = ActiveDrawState().scaleX;
  sy = ActiveDrawState().scaleY;
}
// Sets all three values before the single matrix update, where separate rotation and scale calls
// would compute it twice.
void SetDrawTransform(float degrees, float sx, float sy) {
  DrawState& s = ActiveDrawState();
  s.rotation = degrees;
  s.scaleX = sx;
  s.scaleY = sy;
  UpdateMatrix(s);
}
void SetDrawViewport(int x, int y, int w, int h) {
  DrawState& s = ActiveDrawState();
  s.viewX = x;
  s.viewY = y;
  s.viewW = w;
  s.viewH = h;
}
void GetDrawViewport(int& x, int& y, int& w, int& h) {
  const DrawState& s = ActiveDrawState();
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

}  // namespace plat
