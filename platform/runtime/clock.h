#pragma once
#include <cstdint>

namespace plat {

// The system's millisecond clock since boot, as a 32-bit signed count that wraps.
int32_t TimeMilliseconds();
// Tests put a clock of their own in its place; nullptr restores the system's.
using ClockSource = int32_t (*)();
void SetClockSource(ClockSource source);

}  // namespace plat
