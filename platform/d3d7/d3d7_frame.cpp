#include "platform/d3d7/d3d7_frame.h"

#include "platform/d3d7/d3d7_driver.h"
#include "platform/runtime/intmath.h"

namespace plat {

namespace {

// The drawing colour and alpha as one diffuse ARGB value; alpha 0..1 rounds to 0..255.
uint32_t DiffuseColor(const DrawState& s) {
  int a = 0;
  if (s.alpha >= 1.0f) {
    a = 255;
  } else if (s.alpha > 0.0f) {  // NaN stays 0
    a = static_cast<int>(s.alpha * 255.0f + 0.5f);
  }
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(ClampByte(s.red)) << 16 |
         static_cast<uint32_t>(ClampByte(s.green)) << 8 | static_cast<uint32_t>(ClampByte(s.blue));
}

}  // namespace

const FrameClass TD3D7ImageFrame::kClass{"Direct3D 7"};

TD3D7ImageFrame::~TD3D7ImageFrame() {
  if (driver) driver->ForgetFrame(id);
}

void TD3D7ImageFrame::Draw(float x0, float y0, float x1, float y1, float tx, float ty) {
  // A frame of an earlier display, or of a display that is not this driver's, draws nothing.
  if (!driver || !driver->HasDisplay() || generation != DisplayGeneration()) return;
  const DrawState* s = CurrentDrawState();
  if (!s) return;
  float p[8];
  TransformQuad(*s, x0, y0, x1, y1, tx, ty, p);
  const uint32_t color = DiffuseColor(*s);
  for (int i = 0; i < 4; ++i) {
    quad[i].x = p[2 * i];
    quad[i].y = p[2 * i + 1];
    quad[i].z = 0.0f;
    quad[i].color = color;
  }
  driver->DrawFrameQuad(*this, *s);
}

void TD3D7ImageFrame::SetTexCoords(float u0, float v0, float u1, float v1) {
  quad[0].u = u0;
  quad[0].v = v0;
  quad[1].u = u1;
  quad[1].v = v0;
  quad[2].u = u1;
  quad[2].v = v1;
  quad[3].u = u0;
  quad[3].v = v1;
}

}  // namespace plat
