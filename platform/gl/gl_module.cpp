// The OpenGL 2D driver module's start-up.
#include "platform/gl/gl.h"
#include "platform/runtime/core.h"

namespace plat {

namespace {
// A back buffer for every later opening.
constexpr int kBackBufferFlags = kGraphicsBackBuffer;
}  // namespace

int InitGL2DDriverModule() {
  static RunOnce once;
  return once([] {
    InitCoreModule();
    SelectGraphicsDriver(GetGLDriver2D(), kBackBufferFlags);
  });
}

}  // namespace plat
