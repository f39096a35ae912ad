// Drawing any atlas frame through the picture's one image frame, and the atlas module's initialiser.
#include "atlas/zel.h"
#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/runtime/core.h"

using namespace plat;

// Every atlas frame goes through the same image frame, so all four coordinates are written before
// every draw: the frame may have been made anew (covering the whole picture) since the last one.
// A frame index outside the tables or an atlas without its picture draws nothing and leaves the
// picture's handle alone; without a display the handle is set and the rectangle draw finds no frame.
int TZel::DrawFrame(float x, float y, int k, float hx, float hy) {
  if (!image || !uMin->InRange(k) || !vMin->InRange(k) || !uMax->InRange(k) || !vMax->InRange(k) ||
      !widths->InRange(k) || !heights->InRange(k))
    return 0;
  SetImageDrawHandle(image, hx, hy);
  TImageFrame* frame = image->DriverFrame(0);
  TD3D7ImageFrame* d3d = AsD3D7ImageFrame(frame);
  TGLImageFrame* gl = d3d ? nullptr : AsGLImageFrame(frame);
  if (d3d) {
    d3d->SetTexCoords((*uMin)[k], (*vMin)[k], (*uMax)[k], (*vMax)[k]);
  } else if (gl) {
    gl->uMin = (*uMin)[k];
    gl->vMin = (*vMin)[k];
    gl->uMax = (*uMax)[k];
    gl->vMax = (*vMax)[k];
  }
  DrawImageInRect(image, x, y, static_cast<float>((*widths)[k]), static_cast<float>((*heights)[k]), 0);
  return 0;
}

int InitZelModule() {
  static RunOnce once;
  return once([] {
    InitCoreModule();
    InitGL2DDriverModule();
    InitD3D7DriverModule();
  });
}
