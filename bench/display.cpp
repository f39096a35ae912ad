#include "bench/display.h"

#include <cstdio>
#include <string>

#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/core.h"
#include "platform/system/sdl_window.h"

namespace {
constexpr int kWidth = 800, kHeight = 600, kRate = 60;
// A back buffer for every opening.
constexpr int kDriverFlags = plat::kGraphicsBackBuffer;

// The last display that opened: where a refused re-open goes back to.
plat::Ref<plat::TDriver2D> workedDriver;
int workedDepth = 0;

std::string Describe(const plat::Ref<plat::TDriver2D>& driver, int depth) {
  std::string s = depth ? "800 x 600 full screen" : "an 800 x 600 window";
  s += " on ";
  s += driver ? driver->Name() : "no driver";
  return s;
}

bool TryOpen(int depth) {
  if (!plat::OpenGraphicsMode(kWidth, kHeight, depth, kRate, 0)) return false;
  workedDriver = plat::CurrentGraphicsDriver();
  workedDepth = depth;
  return true;
}

// Never a blank screen: a mode the machine refuses gives way to a window on the same driver, then
// to the last display that opened, with a word on standard error; when nothing opens, the program
// ends with the reason.
void Open(int depth) {
  if (TryOpen(depth)) return;
  const plat::Ref<plat::TDriver2D> driver = plat::CurrentGraphicsDriver();
  const std::string refused = Describe(driver, depth);
  const std::string why = plat::DisplayOpenError();
  const plat::Ref<plat::TDriver2D> before = workedDriver;
  const int beforeDepth = workedDepth;
  bool opened = depth != 0 && TryOpen(0);
  const bool triedBefore = before == driver && (beforeDepth == depth || beforeDepth == 0);
  if (!opened && before && !triedBefore) {
    plat::SelectGraphicsDriver(before, kDriverFlags);
    opened = TryOpen(beforeDepth);
  }
  if (!opened) {
    const std::string m = "Cannot open " + refused + (why.empty() ? "" : ": " + why);
    plat::PlatformError(m.c_str());
  }
  std::fprintf(stderr, "Cannot open %s%s%s; showing %s instead.\n", refused.c_str(), why.empty() ? "" : ": ",
               why.c_str(), Describe(workedDriver, workedDepth).c_str());
  std::fflush(stderr);
}
}  // namespace

int SetScreen(int fullscreen) {
  if (fullscreen == 0) {
    plat::CloseGraphicsMode();
    Open(0);
  } else if (fullscreen == 1) {
    plat::CloseGraphicsMode();
    Open(32);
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
