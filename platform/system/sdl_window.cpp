#include "platform/system/sdl_window.h"

#include <SDL_syswm.h>
#ifdef ZB_HAVE_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/runtime/core.h"

namespace plat {

namespace {

bool gNoExactModeForTest = false;
Uint32 gLastWindowId = 0;  // the display window made last; SDL gives 0 to none

// Ends the process: without a window system the program would run on, drawing into nothing.
[[noreturn]] void NoWindowSystem(const char* what) {
  const char* display = std::getenv("DISPLAY");
  std::string m = "Cannot show the display: ";
  m += what;
  if (!display || !*display) {
    m += " (DISPLAY is not set)";
  } else {
    m += " (DISPLAY is \"";
    m += display;
    m += "\")";
  }
  m += ". ";
  m += program_invocation_short_name;
  m += " shows its picture in a window; to run it without a screen, start it under a virtual X server: "
       "xvfb-run -s \"-screen 0 1024x768x24\" ";
  m += program_invocation_name;
  PlatformError(m.c_str());
}

}  // namespace

void EnsureSdlVideo() {
  const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  if (SDL_WasInit(want) == want) return;
  // SDL would turn SIGINT and SIGTERM into a quit event, which ends nothing here (only Escape
  // does); left alone they end the process as they end any other.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool chosen = asked && *asked;
  if (SDL_InitSubSystem(want) != 0) NoWindowSystem(SDL_GetError());
  // SDL falls back to drivers that show nothing; only someone who asked for one gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    NoWindowSystem("no window system could be reached");
  }
}

namespace {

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
  // What SDL says from here on is about this opening (see DisplayOpenError).
  SDL_ClearError();
  Uint32 flags = opengl ? SDL_WINDOW_OPENGL : 0;
  if (m.depth == 0) {
    SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m.width, m.height, flags);
    if (w) gLastWindowId = SDL_GetWindowID(w);
    return w;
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
  if (w) gLastWindowId = SDL_GetWindowID(w);
  return w;
}

const char* DisplayOpenError() { return SDL_GetError(); }

int WindowSystemKeyDown(SDL_Keycode sym) {
#ifdef ZB_HAVE_X11
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return -1;
  SDL_Window* w = SDL_GetKeyboardFocus();
  if (!w) w = SDL_GetWindowFromID(gLastWindowId);
  if (!w) return -1;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  // Printable keys have their character as SDL keycode and X keysym alike.
  KeySym ks = NoSymbol;
  if (sym == SDLK_ESCAPE) ks = XK_Escape;
  else if (sym >= 0x20 && sym <= 0x7e) ks = static_cast<KeySym>(sym);
  if (ks == NoSymbol) return -1;
  Display* d = info.info.x11.display;
  const KeyCode code = XKeysymToKeycode(d, ks);
  if (code == 0) return -1;
  char keys[32] = {};
  XQueryKeymap(d, keys);
  return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
#else
  (void)sym;
  return -1;
#endif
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
