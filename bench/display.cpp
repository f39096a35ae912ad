#include "bench/display.h"

#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/graphics/graphics.h"

namespace {
constexpr int kWidth = 800, kHeight = 600, kRate = 60;
// A back buffer for every opening.
constexpr int kDriverFlags = plat::kGraphicsBackBuffer;
}  // namespace

int SetScreen(int fullscreen) {
  if (fullscreen == 0) {
    plat::CloseGraphicsMode();
    plat::OpenGraphicsMode(kWidth, kHeight, 0, kRate, 0);
  } else if (fullscreen == 1) {
    plat::CloseGraphicsMode();
    plat::OpenGraphicsMode(kWidth, kHeight, 32, kRate, 0);
  }
  plat::SetBlendMode(plat::kBlendAlpha);
  return 0;
}

int SetDriver(int driver, int fullscreen) {
  if (driver == 0) {
    plat::CloseGraphicsMode();
    plat::SelectGraphicsDriver(plat::GetGLDriver2D(), kDriverFlags);
  } else if (driver == 1) {
    plat::CloseGraphicsMode();
    // Absent while Direct3D 7 is unavailable; selecting nothing keeps the current driver.
    plat::SelectGraphicsDriver(plat::GetD3D7Driver2D(), kDriverFlags);
  }
  SetScreen(fullscreen);
  plat::SetBlendMode(plat::kBlendAlpha);
  return 0;
}
