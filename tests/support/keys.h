#pragma once
// Key events pushed into SDL's queue, as the window system delivers them.
#include <SDL.h>

namespace testsupport {

// One key event; repeat 1 marks the key-downs SDL sends while a key is held.
void PushKeyEvent(SDL_EventType type, SDL_Keycode key, int repeat = 0);
// Down and up again: a key still down would count no further press.
void PressKey(SDL_Keycode key);

}  // namespace testsupport
