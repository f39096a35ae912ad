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
  t.d3d = t.frame ? AsD3D7ImageFrame(t.frame) : nullptr;
  t.gl = t.frame && !t.d3d ? AsGLImageFrame(t.frame) : nullptr;
  t.state = CurrentDrawState();
  t.glRun = t.gl && t.state ? t.gl->BeginRun(*t.state) : plat::TGLImageFrame::Run{};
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
