#include "platform/system/refresh.h"

#include <SDL.h>

#include "platform/runtime/clock.h"

namespace plat {

namespace {

constexpr int64_t kRefreshRate = 60;

// Milliseconds since `since` on the wrapping 32-bit clock.
int64_t MsSince(int32_t since) {
  return static_cast<uint32_t>(TimeMilliseconds()) - static_cast<uint32_t>(since);
}

// First millisecond of tick n after the epoch (rounded up, so it is never early).
int64_t TickStartMs(int64_t n) { return (n * 1000 + kRefreshRate - 1) / kRefreshRate; }

}  // namespace

void RefreshSchedule::Start() {
  epochMs_ = TimeMilliseconds();
  lastTick_ = -1;
}

void RefreshSchedule::Pace(int vwait) {
  // The previous present's tick is never past now, unless the clock went round; then the schedule
  // simply goes on from now.
  int64_t elapsed = MsSince(epochMs_);
  const int64_t current = elapsed * kRefreshRate / 1000;
  if (!vwait) {
    lastTick_ = current;
    return;
  }
  const int64_t target = current + 1;
  const int64_t due = TickStartMs(target);
  while (elapsed < due) {
    SDL_Delay(static_cast<Uint32>(due - elapsed));
    elapsed = MsSince(epochMs_);
  }
  lastTick_ = target;
}

}  // namespace plat
