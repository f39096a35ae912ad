// The Direct3D 7 2D driver module: the one shared driver and its run-once initialiser.
#include "platform/d3d7/d3d7.h"
#include "platform/d3d7/d3d7_driver.h"
#include "platform/gl/gl.h"
#include "platform/runtime/core.h"

namespace plat {

namespace {

bool gAvailable = true;

TD3D7Driver2D* SharedDriver() {
  // Made on first use and never freed: its frames point at it for the rest of the run.
  static TD3D7Driver2D* driver = [] {
    auto* d = new TD3D7Driver2D;
    d->Pin();
    return d;
  }();
  return driver;
}

// The graphics module below the driver. The software stand-in has no device to probe, so it only
// keeps its run-once flag; the window system comes up with the first display.
int InitD3D7GraphicsModule() {
  static RunOnce once;
  return once([] {});
}

}  // namespace

Ref<TDriver2D> GetD3D7Driver2D() {
  if (!gAvailable) return nullptr;
  return Ref<TDriver2D>(SharedDriver());
}

void SetD3D7DriverAvailable(bool available) { gAvailable = available; }

int InitD3D7DriverModule() {
  static RunOnce once;
  return once([] {
    InitCoreModule();
    InitD3D7GraphicsModule();
    InitGL2DDriverModule();
    // Absent while unavailable, which leaves the OpenGL driver current.
    SelectGraphicsDriver(GetD3D7Driver2D(), kGraphicsBackBuffer);
  });
}

}  // namespace plat
