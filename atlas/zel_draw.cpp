// Drawing any atlas frame through the picture's one image frame, and the atlas module's initialiser.
#include "atlas/zel.h"
#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/runtime/core.h"

using namespace plat;

// Every atlas frame goes through the same image frame, so all four coordinates are written before
// every draw: the frame may have been made anew (covering the whole picture) since the last one.
// A frame index outside the tables or an atlas without its picture draws nothing and leaves the
// picture's handle alone; without a display the handle is set and there is no frame to draw.
int TZel::DrawFrame(float x, float y, int k, float hx, float hy) {
  if (image && k >= 0 && k < DrawableLength()) DrawKnownFrame(x, y, k, hx, hy);
  return 0;
}

int TZel::DrawableLength() const {
  int n = uMin->Length();
  for (int m : {vMin->Length(), uMax->Length(), vMax->Length(), widths->Length(), heights->Length()})
    n = m < n ? m : n;
  return n;
}

void TZel::DrawKnownFrame(float x, float y, int k, float hx, float hy) {
  TImage& picture = *image;
  picture.handleX = hx;
  picture.handleY = hy;
  TImageFrame* frame = picture.DriverFrame(0);
  if (!frame) return;
  if (TD3D7ImageFrame* d3d = AsD3D7ImageFrame(frame)) {
    d3d->SetTexCoords((*uMin)[k], (*vMin)[k], (*uMax)[k], (*vMax)[k]);
  } else if (TGLImageFrame* gl = AsGLImageFrame(frame)) {
    gl->uMin = (*uMin)[k];
    gl->vMin = (*vMin)[k];
    gl->uMax = (*uMax)[k];
    gl->vMax = (*vMax)[k];
  }
  DrawImageFrameInRect(picture, *frame, x, y, static_cast<float>((*widths)[k]), static_cast<float>((*heights)[k]));
}

int InitZelModule() {
  static RunOnce once;
  return once([] {
    InitCoreModule();
    InitGL2DDriverModule();
    InitD3D7DriverModule();
  });
}
