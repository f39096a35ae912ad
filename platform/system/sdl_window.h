#pragma once
// The display's SDL window, shared by both 2D drivers.
#include <SDL.h>

namespace plat {

// Why the last display opening failed, as the window system put it; empty when it said nothing.
const char* DisplayOpenError();

// Brings up SDL's video and event subsystems once; a platform error when they fail.
void EnsureSdlVideo();

// A display's size, colour depth (0: a window) and refresh rate.
struct WindowMode {
  int width = 0, height = 0, depth = 0, rate = 0;
};

// The window for m: depth 0 a centred window of m.width x m.height without a title; any other depth full
// screen in the screen's closest mode of that size, depth and rate, or, where the screen has no mode of
// that size, full screen at the desktop's own mode with the display scaled to fit (see FitDisplay).
// `opengl` makes it an OpenGL window. Null when SDL cannot make it.
SDL_Window* CreateDisplayWindow(const WindowMode& m, bool opengl);

// Whether the window system itself has the key of sym down now, whatever window had it: 1 down,
// 0 up, -1 when it cannot tell (no display window to ask through, or a system that does not say).
// SDL forgets the keys held when its window goes; the X server does not.
int WindowSystemKeyDown(SDL_Keycode sym);

// Tests: while set, full screen acts as if the screen had no mode of the display's size.
void SetNoExactDisplayModeForTest(bool on);

// The window's real size in pixels. Without a window manager an X server keeps a desktop
// full-screen window at its first size while SDL reports the desktop's, so ask the server itself.
void WindowPixelSize(SDL_Window* window, int& w, int& h);

struct FitRect {
  int x, y, w, h;
};
// Where a w x h display lands in a dw x dh drawable: as large as fits with its aspect kept, centred;
// the whole drawable when the sizes are equal.
FitRect FitDisplay(int w, int h, int dw, int dh);

}  // namespace plat
