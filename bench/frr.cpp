#include "bench/frr.h"

#include <cmath>

#include "platform/runtime/clock.h"
#include "platform/runtime/intmath.h"
#include "platform/runtime/text.h"

namespace {

// A counting window closes once the clock has passed its start by more than 1000 ms. The end is
// start + 1001 in wrapping ints, compared signed: a window begun just below 2^31 wraps negative
// and closes at the next positive reading.
constexpr int32_t kWindowLength = 1001;
bool WindowOver(int32_t start, int32_t now) { return plat::WrapAdd(start, kWindowLength) < now; }

int32_t Inc(int32_t v) { return plat::WrapAdd(v, 1); }

// Counts one event in a window of just over a second; when the window has closed, the events it
// held become the rate and a new window begins.
int32_t CountInWindow(int32_t& count, int32_t& windowStart, int32_t& rate) {
  count = Inc(count);
  if (windowStart == 0) windowStart = plat::TimeMilliseconds();
  if (WindowOver(windowStart, plat::TimeMilliseconds())) {
    rate = count;
    count = 0;
    windowStart = plat::TimeMilliseconds();
  }
  return rate;
}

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
  return static_cast<int32_t>(sum) / frr::kRingSize;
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
  CountInWindow(frr::frameCount, frr::frameWindowStart, frr::fps);
  // The ring has its slots from start-up on; before that there is nothing to file into.
  plat::IntArray& ring = *frr::updateRing;
  if (ring.InRange(frr::ringIndex)) ring[frr::ringIndex] = frr::updatesThisFrame;
  frr::ringIndex = Inc(frr::ringIndex);
  if (frr::ringIndex >= frr::kRingSize) frr::ringIndex = 0;
  frr::updatesThisFrame = 0;
  return frr::fps;
}

int FRR::UpdateFPS() {
  CountInWindow(frr::updateCount, frr::updateWindowStart, frr::ups);
  frr::updatesThisFrame = Inc(frr::updatesThisFrame);
  return frr::ups;
}
