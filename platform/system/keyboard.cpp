#include "platform/system/keyboard.h"

#include <SDL.h>

#include "platform/system/sdl_window.h"

namespace plat {

namespace {

struct Key {
  int hits = 0;
  // Down since its counted press. Only a real release clears it: SDL forgets a held key when its
  // window goes, and the server's next auto-repeat reaches the new window as a fresh press.
  bool held = false;
  SDL_Keycode sym = SDLK_UNKNOWN;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
};
Key gKeys[128];
Uint32 gLastAsked = 0;
constexpr Uint32 kAskEveryMs = 10;

// SDL keycode to virtual-key code, or -1 for keys nobody asks about.
int VirtualKey(SDL_Keycode sym) {
  if (sym == SDLK_ESCAPE) return kKeyEscape;
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + static_cast<int>(sym - SDLK_0);
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + static_cast<int>(sym - SDLK_a);
  return -1;
}

bool Known(int vk) { return vk == kKeyEscape || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'); }

// A held key whose release no window saw (it went up while its window was being replaced, or SDL
// dropped the release of a key it had forgotten): free it once the window system has it up. Each
// question is a round trip to the server, so it is asked only while SDL has the key up (else its
// release comes as an event) and at most every few milliseconds.
void FreeReleasedKeys() {
  const Uint8* sdlDown = SDL_GetKeyboardState(nullptr);
  bool asked = false;
  for (Key& k : gKeys) {
    // While SDL has the key down, its release comes as an event.
    if (!k.held || sdlDown[k.scancode]) continue;
    if (!asked) {
      const Uint32 now = SDL_GetTicks();
      if (now - gLastAsked < kAskEveryMs) return;
      gLastAsked = now;
      asked = true;
    }
    if (WindowSystemKeyDown(k.sym) == 0) k.held = false;
  }
}

}  // namespace

void PumpPlatformEvents() {
  // Without video SDL has no event queue to pump.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
      const int vk = VirtualKey(e.key.keysym.sym);
      if (vk < 0) continue;
      Key& k = gKeys[vk];
      k.sym = e.key.keysym.sym;
      k.scancode = e.key.keysym.scancode;
      if (!k.held) {
        k.held = true;
        ++k.hits;
      }
    } else if (e.type == SDL_KEYUP) {
      const int vk = VirtualKey(e.key.keysym.sym);
      // A release SDL makes up as it drops a window is no release while the window system still
      // has the key down.
      if (vk >= 0 && WindowSystemKeyDown(e.key.keysym.sym) != 1) gKeys[vk].held = false;
    }
    // SDL_QUIT and window close requests are simply consumed: only Escape ends the program.
  }
  FreeReleasedKeys();
}

int TakeKeyHits(int vk) {
  PumpPlatformEvents();
  if (!Known(vk)) return 0;
  const int n = gKeys[vk].hits;
  gKeys[vk].hits = 0;
  return n;
}

void ResetKeyHits() {
  for (Key& k : gKeys) k = Key{};
}

}  // namespace plat
