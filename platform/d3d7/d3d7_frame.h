#pragma once
#include <cstdint>

#include "platform/d3d7/raster.h"
#include "platform/graphics/graphics.h"

namespace plat {

class TD3D7Driver2D;

// An image frame of the software stand-in for the Direct3D 7 2D driver: a texture surface and a
// quad of four vertices (top-left, top-right, bottom-right, bottom-left) in the driver's vertex format.
class TD3D7ImageFrame : public TImageFrame {
 public:
  static const FrameClass kClass;
  TD3D7ImageFrame() : TImageFrame(kClass) {}

  int generation = 0;
  TD3D7Driver2D* driver = nullptr;  // the one shared driver, which lives for the whole process
  sw::Texture surface;
  sw::Vertex quad[4] = {};
  int flags = 0;
  uint64_t id = 0;  // unique per frame made, so "the frame drawn last" never names a dead one

  ~TD3D7ImageFrame() override;
  void Draw(float x0, float y0, float x1, float y1, float tx, float ty) override;
  // Left u, top v, right u, bottom v onto the four corners; the next draw uses them.
  virtual void SetTexCoords(float u0, float v0, float u1, float v1);
};

}  // namespace plat
