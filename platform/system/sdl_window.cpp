#include "platform/system/sdl_window.h"

#include <SDL_syswm.h>
#ifdef ZB_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <cstdint>

#include "platform/runtime/core.h"

namespace plat {

void EnsureSdlVideo() {
  const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  if (SDL_WasInit(want) == want) return;
  if (SDL_InitSubSystem(want) != 0) PlatformError(SDL_GetError());
}

namespace {

bool gNoExactModeForTest = false;

Uint32 FormatForDepth(int depth) {
  switch (depth) {
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_RGB24;
    case 32: return SDL_PIXELFORMAT_RGB888;
    default: return 0;  // any format
  }
}

}  // namespace

void SetNoExactDisplayModeForTest(bool on) { gNoExactModeForTest = on; }

SDL_Window* CreateDisplayWindow(const WindowMode& m, bool opengl) {
  EnsureSdlVideo();
  Uint32 flags = opengl ? SDL_WINDOW_OPENGL : 0;
  if (m.depth == 0) {
    return SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m.width, m.height, flags);
  }
  SDL_DisplayMode want{};
  want.format = FormatForDepth(m.depth);
  want.w = m.width;
  want.h = m.height;
  want.refresh_rate = m.rate;
  SDL_DisplayMode mode{};
  const bool exact = !gNoExactModeForTest && SDL_GetClosestDisplayMode(0, &want, &mode) != nullptr &&
                     mode.w == m.width && mode.h == m.height;
  // The desktop's own mode when the screen has none of this size; the driver scales the display into it.
  flags |= exact ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* w =
      SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m.width, m.height, flags);
  if (w && exact && SDL_SetWindowDisplayMode(w, &mode) != 0) {
    SDL_DestroyWindow(w);
    return nullptr;
  }
  return w;
}

void WindowPixelSize(SDL_Window* window, int& w, int& h) {
  w = h = 0;
  if (!window) return;
  SDL_GL_GetDrawableSize(window, &w, &h);
#ifdef ZB_HAVE_X11
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) && a.width > 0 && a.height > 0) {
        w = a.width;
        h = a.height;
      }
    }
  }
#endif
}

FitRect FitDisplay(int w, int h, int dw, int dh) {
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || (w == dw && h == dh)) return {0, 0, dw, dh};
  // Compare dw/w with dh/h without rounding: the narrower ratio limits the size.
  const int64_t byWidth = static_cast<int64_t>(dw) * h;
  const int64_t byHeight = static_cast<int64_t>(dh) * w;
  int fw, fh;
  if (byWidth <= byHeight) {
    fw = dw;
    fh = static_cast<int>(byWidth / w);
  } else {
    fh = dh;
    fw = static_cast<int>(byHeight / h);
  }
  if (fw < 1) fw = 1;
  if (fh < 1) fh = 1;
  return {(dw - fw) / 2, (dh - fh) / 2, fw, fh};
}

}  // namespace plat
