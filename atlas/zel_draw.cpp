// Drawing any atlas frame through the picture's one image frame, and the atlas module's initialiser.
#include "atlas/zel.h"
#include "atlas/zel_draw.h"
#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/runtime/core.h"

using namespace plat;

// A frame index outside the tables or an atlas without its picture draws nothing and leaves the
// picture's handle alone.
int TZel::DrawFrame(float x, float y, int k, float hx, float hy) {
  if (image && k >= 0 && k < DrawableLength()) DrawKnownFrame(CurrentTarget(), x, y, k, hx, hy);
  return 0;
}

TZel::DrawTarget TZel::CurrentTarget() const {
  DrawTarget t;
  t.frame = image->DriverFrame(0);
  if (t.frame) {
    t.d3d = AsD3D7ImageFrame(t.frame);
    if (!t.d3d) t.gl = AsGLImageFrame(t.frame);
  }
  t.state = CurrentDrawState();
  if (t.gl && t.state) t.glRun = t.gl->BeginRun(*t.state);
  t.uMin = uMin->Data();
  t.vMin = vMin->Data();
  t.uMax = uMax->Data();
  t.vMax = vMax->Data();
  t.widths = widths->Data();
  t.heights = heights->Data();
  return t;
}

int InitZelModule() {
  static RunOnce once;
  return once([] {
    InitCoreModule();
    InitGL2DDriverModule();
    InitD3D7DriverModule();
  });
}
