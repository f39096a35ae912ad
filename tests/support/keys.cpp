/*
 * Builds key events from zeroed structs; a press is a down and an up queued in turn.
 */
#include "tests/support/keys.h"

#include <gtest/gtest.h>

namespace testsupport {

void PushKeyEvent(SDL_EventType type, SDL_Keycode key, int repeat) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = static_cast<Uint8>(repeat);
  e.key.keysym.sym = key;
  // SDL_PushEvent returns 1 when queued, 0 when filtered out.
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PressKey(SDL_Keycode key) {
  PushKeyEvent(SDL_KEYDOWN, key);
  PushKeyEvent(SDL_KEYUP, key);
}

}  // namespace testsupport
