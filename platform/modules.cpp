// Module initialisers of the core and the OpenGL 2D driver.
#include "platform/core.h"
#include "platform/graphics.h"

namespace plat {

int InitCoreModule() {
  static int done = 0;
  if (done) return 0;
  done = 1;
  return 0;
}

int InitGL2DDriverModule() {
  static int done = 0;
  if (done) return 0;
  done = 1;
  InitCoreModule();
  // A back buffer for every later opening.
  SelectGraphicsDriver(GetGLDriver2D(), 2);
  return 0;
}

}  // namespace plat
