#pragma once
#include <cstdint>

#include "platform/graphics/graphics.h"

namespace plat {

// An image frame of the OpenGL 2D driver: one quad over one texture.
class TGLImageFrame : public TImageFrame {
 public:
  static const FrameClass kClass;
  TGLImageFrame() : TImageFrame(kClass) {}

  // Public: the atlas rewrites them before each draw, and Draw reads them afresh every time.
  float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
  int texture = 0;
  int generation = 0;

  void Draw(float x0, float y0, float x1, float y1, float tx, float ty) override;
  ~TGLImageFrame() override;
};

}  // namespace plat
