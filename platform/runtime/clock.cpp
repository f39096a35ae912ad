/*
 * Reads milliseconds from the installed source, else from the monotonic clock.
 */
#include "platform/runtime/clock.h"

#include <ctime>

namespace plat {

namespace {
ClockSource gSource = nullptr;
}

void SetClockSource(ClockSource source) { gSource = source; }

int32_t TimeMilliseconds() {
  if (gSource) return gSource();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits: 2147483648 ms comes out as -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

}  // namespace plat
