// Preloaded into the program by the end-to-end test, never part of it: notes every window made and
// every picture presented, from outside, and can make the window system refuse windows.
//   ZB_PRESENT_LOG=<file>   lines "W <ms> <flags> <made>" for SDL_CreateWindow, and
//                           "G <ms> <binds>" / "S <ms> <binds>" for an OpenGL swap / a window
//                           surface update, with the texture binds since the previous present
//   ZB_REFUSE_WINDOWS=fullscreen|all   SDL_CreateWindow fails for full-screen windows, or for all
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SDL_WINDOW_FULLSCREEN 0x00000001u

static int logFd = -2;
static long binds = 0;

// One line: the kind, the monotonic clock in ms, then a, and b when `both`.
static void Note(char kind, long a, long b, int both) {
  if (logFd == -2) {
    const char* path = getenv("ZB_PRESENT_LOG");
    logFd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  if (logFd < 0) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const long long ms = (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
  char line[96];
  const int n = both ? snprintf(line, sizeof line, "%c %lld %ld %ld\n", kind, ms, a, b)
                     : snprintf(line, sizeof line, "%c %lld %ld\n", kind, ms, a);
  if (n > 0 && write(logFd, line, (size_t)n) < 0) logFd = -1;
}

static void* Next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    fprintf(stderr, "present_log: no %s\n", name);
    abort();
  }
  return f;
}

void glBindTexture(unsigned target, unsigned texture) {
  static void (*real)(unsigned, unsigned);
  if (!real) real = (void (*)(unsigned, unsigned))Next("glBindTexture");
  ++binds;
  real(target, texture);
}

void SDL_GL_SwapWindow(void* window) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))Next("SDL_GL_SwapWindow");
  // Noted on the way in: the moment the program presents, whatever the swap then takes.
  Note('G', binds, 0, 0);
  binds = 0;
  real(window);
}

int SDL_UpdateWindowSurface(void* window) {
  static int (*real)(void*);
  if (!real) real = (int (*)(void*))Next("SDL_UpdateWindowSurface");
  Note('S', binds, 0, 0);
  binds = 0;
  return real(window);
}

void* SDL_CreateWindow(const char* title, int x, int y, int w, int h, uint32_t flags) {
  static void* (*real)(const char*, int, int, int, int, uint32_t);
  if (!real) real = (void* (*)(const char*, int, int, int, int, uint32_t))Next("SDL_CreateWindow");
  const char* refuse = getenv("ZB_REFUSE_WINDOWS");
  void* made = NULL;
  if (refuse && (strcmp(refuse, "all") == 0 || (strcmp(refuse, "fullscreen") == 0 && (flags & SDL_WINDOW_FULLSCREEN)))) {
    int (*setError)(const char*, ...) = (int (*)(const char*, ...))Next("SDL_SetError");
    setError("the window system refused the window");
  } else {
    made = real(title, x, y, w, h, flags);
  }
  Note('W', (long)flags, made != NULL, 1);
  return made;
}
