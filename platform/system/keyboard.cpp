#include "platform/system/keyboard.h"

#include <SDL.h>

namespace plat {

namespace {
int gHits[128] = {};

// SDL keycode to virtual-key code, or -1 for keys nobody asks about.
int VirtualKey(SDL_Keycode sym) {
  if (sym == SDLK_ESCAPE) return kKeyEscape;
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + static_cast<int>(sym - SDLK_0);
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + static_cast<int>(sym - SDLK_a);
  return -1;
}

bool Known(int vk) { return vk == kKeyEscape || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'); }
}  // namespace

void PumpPlatformEvents() {
  // Without video SDL has no event queue to pump.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
      const int vk = VirtualKey(e.key.keysym.sym);
      if (vk >= 0) ++gHits[vk];
    }
    // SDL_QUIT and window close requests are simply consumed: only Escape ends the program.
  }
}

int TakeKeyHits(int vk) {
  PumpPlatformEvents();
  if (!Known(vk)) return 0;
  const int n = gHits[vk];
  gHits[vk] = 0;
  return n;
}

void ResetKeyHits() {
  for (int& h : gHits) h = 0;
}

}  // namespace plat
