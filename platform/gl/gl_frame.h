#pragma once
#include <cstdint>

#include "platform/graphics/graphics.h"

namespace plat {

class TGLDriver2D;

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

  // Quads from this frame under one drawing state that nothing changes between them (the glyphs of
  // one text): BeginRun settles once whether the frame can draw, the driver's blend, scissor and
  // texture, and the colour; each DrawInRun is still one quad of its own, from the texture
  // coordinates as they stand at that moment.
  struct Run {
    TGLDriver2D* driver = nullptr;  // null: the run draws nothing
    const DrawState* state = nullptr;
    const float* rgba = nullptr;
  };
  Run BeginRun(const DrawState& s);
  void DrawInRun(const Run& r, float x0, float y0, float x1, float y1, float tx, float ty);
};

}  // namespace plat
