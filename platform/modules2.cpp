// Module initialisers of the streams, images, random numbers, strings and fonts.
#include "platform/core.h"
#include "platform/freetype_lib.h"

namespace plat {

// The registry of embedded files and the stream classes are static: nothing to build.
int InitRamStreamModule() {
  static bool done = false;
  if (done) return 0;
  done = true;
  return 0;
}

// libpng is used straight from DecodePng; the loader needs no registration.
int InitPngLoaderModule() {
  static bool done = false;
  if (done) return 0;
  done = true;
  return 0;
}

// The generator starts at its fixed value at load; initialising must not disturb it.
int InitRandomModule() {
  static bool done = false;
  if (done) return 0;
  done = true;
  return 0;
}

// Of what the classic string module brings up, this platform has the memory streams and random
// numbers; lists and math need no start-up.
int InitLegacyStringModule() {
  static bool done = false;
  if (done) return 0;
  done = true;
  InitRamStreamModule();
  InitRandomModule();
  return 0;
}

int InitFreeTypeFontModule() {
  static bool done = false;
  if (done) return 0;
  done = true;
  // A library that cannot start is noticed by the loader, which then gives absent fonts.
  SharedFreeTypeLibrary();
  return 0;
}

}  // namespace plat
