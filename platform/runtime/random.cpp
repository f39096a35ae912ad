#include "platform/runtime/random.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/runtime/core.h"

namespace plat {

namespace {
// xorshift64*: small, fast, and good enough for particle directions and colours.
constexpr uint64_t kStartValue = 0x9E3779B97F4A7C15ull;
uint64_t gState = kStartValue;

uint64_t Next() {
  gState ^= gState >> 12;
  gState ^= gState << 25;
  gState ^= gState >> 27;
  return gState * 0x2545F4914F6CDD1Dull;
}

// 53 random bits in [0, 1).
double NextUnit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
}  // namespace

void SeedRandomForTest(uint64_t seed) {
  // A zero state would stay zero for ever.
  gState = seed ? seed : kStartValue;
}

void ResetRandom() { gState = kStartValue; }

double RandomReal(double lo, double hi) {
  if (!(hi > lo)) return lo;
  const double u = NextUnit();
  const double span = hi - lo;
  // A span beyond the double range is split between the two ends instead.
  double r = std::isfinite(span) ? lo + span * u : lo * (1.0 - u) + hi * u;
  if (r < lo) r = lo;
  // lo + span * u can round up to hi itself.
  return r < hi ? r : std::nextafter(hi, lo);
}

int RandomInt(int a, int b) {
  int64_t lo = a, hi = b;
  if (lo > hi) std::swap(lo, hi);
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;  // up to 2^32
  // Rejection keeps it uniform: drop the top partial block of 2^64 / span.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t v;
  do {
    v = Next();
  } while (v >= limit);
  return static_cast<int>(lo + static_cast<int64_t>(v % span));
}


int InitRandomModule() {
  static RunOnce once;
  return once([] {});
}

}  // namespace plat
