#include "bench/frr.h"

#include <cmath>

#include "platform/runtime/clock.h"
#include "platform/runtime/text.h"

namespace {

// start + 1001 in wrapping 32-bit arithmetic, compared signed: a window begun just below 2^31
// wraps negative and closes at the next positive reading, as the 32-bit original did.
bool WindowOver(int32_t start, int32_t now) {
  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(start) + 1001u);
  return end < now;
}

int32_t Inc(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

double ReadTicks() { return static_cast<double>(plat::TimeMilliseconds()) / frr::msPerTick; }

}  // namespace

namespace frr {

void ResetForTest() {
  rate = 20.0;
  msPerSecond = 1000.0;
  msPerTick = 0.0;
  lastTick = 0.0;
  delta = 0.0;
  lastDelta = 0.0;
  updatesThisFrame = 0;
  updateRing = plat::Ref<plat::IntArray>(plat::IntArray::Empty());
  ringIndex = 0;
  frameCount = 0;
  frameWindowStart = 0;
  fps = 0;
  updateCount = 0;
  updateWindowStart = 0;
  ups = 0;
}

}  // namespace frr

int FRR::UpdatesThisFrame() { return frr::updatesThisFrame; }

int FRR::AverageUpdates() {
  uint32_t sum = 0;
  const plat::IntArray& ring = *frr::updateRing;
  for (int i = 0; i < ring.Length(); ++i) sum += static_cast<uint32_t>(ring[i]);
  return static_cast<int32_t>(sum) / 10;
}

int FRR::SetRate(double newRate) {
  // Any other rate would stop the reading in ticks from advancing with the clock, and
  // UpdateDelta would then wait for ever.
  if (!(std::isfinite(newRate) && newRate > 0.0)) return 0;
  const double tick = frr::msPerSecond / newRate;
  if (!(std::isfinite(tick) && tick > 0.0)) return 0;
  frr::rate = newRate;
  frr::msPerTick = tick;
  return 0;
}

double FRR::Rate() { return frr::rate; }

int FRR::Delta() { return plat::TruncateToInt(frr::delta); }

int FRR::UpdateDelta() {
  double now;
  for (;;) {
    now = ReadTicks();
    // A clock that went backwards (or a NaN) repeats the step before.
    if (!(now >= frr::lastTick)) frr::lastTick = now - frr::lastDelta;
    frr::delta = now - frr::lastTick;
    if (frr::delta > 0.0) break;
  }
  frr::lastTick = now;
  if (frr::delta > frr::deltaLimit) frr::delta = frr::lastDelta;
  frr::lastDelta = frr::delta;
  return 0;
}

int FRR::ResetDelta() {
  frr::lastTick = ReadTicks();
  frr::delta = 0.0;
  frr::lastDelta = 1.0;
  return 0;
}

int FRR::FrameFPS() {
  frr::frameCount = Inc(frr::frameCount);
  if (frr::frameWindowStart == 0) frr::frameWindowStart = plat::TimeMilliseconds();
  if (WindowOver(frr::frameWindowStart, plat::TimeMilliseconds())) {
    frr::fps = frr::frameCount;
    frr::frameCount = 0;
    frr::frameWindowStart = plat::TimeMilliseconds();
  }
  // The ring has ten slots from start-up on; before that there is nothing to file into.
  plat::IntArray& ring = *frr::updateRing;
  if (ring.InRange(frr::ringIndex)) ring[frr::ringIndex] = frr::updatesThisFrame;
  frr::ringIndex = Inc(frr::ringIndex);
  if (frr::ringIndex > 9) frr::ringIndex = 0;
  frr::updatesThisFrame = 0;
  return frr::fps;
}

int FRR::UpdateFPS() {
  frr::updateCount = Inc(frr::updateCount);
  if (frr::updateWindowStart == 0) frr::updateWindowStart = plat::TimeMilliseconds();
  if (WindowOver(frr::updateWindowStart, plat::TimeMilliseconds())) {
    frr::ups = frr::updateCount;
    frr::updateCount = 0;
    frr::updateWindowStart = plat::TimeMilliseconds();
  }
  frr::updatesThisFrame = Inc(frr::updatesThisFrame);
  return frr::ups;
}
