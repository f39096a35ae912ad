#pragma once
// Frame and update counters over windows of just over a second, and a tick-based delta time.
#include <cstdint>

#include "platform/runtime/array.h"
#include "platform/runtime/object.h"

// Never instantiated: every member is a class function over the module state in namespace frr.
class FRR : public plat::Object {
 public:
  FRR() = delete;

  static int UpdatesThisFrame();
  // The mean of the ring's slots, truncated; unfilled slots count as 0.
  static int AverageUpdates();
  // Ignores a rate that would not give a positive finite tick length (0, negative, infinite, NaN).
  static int SetRate(double newRate);
  static double Rate();
  static int Delta();
  // Busy-waits until the clock has moved past the last tick.
  static int UpdateDelta();
  static int ResetDelta();
  // Counts a frame; the frames of the last closed window, 0 until one has closed.
  static int FrameFPS();
  static int UpdateFPS();
};

// The counters' state, open so the start-up can derive it and tests can set and read it.
namespace frr {

inline double rate = 20.0;
inline double msPerSecond = 1000.0;
inline double msPerTick = 0.0;  // derived from rate at start-up
inline double lastTick = 0.0;
inline double delta = 0.0;
inline double lastDelta = 0.0;
inline constexpr double deltaLimit = 300.0;
inline int32_t updatesThisFrame = 0;
// Update counts of the last frames, one slot a frame, made at start-up.
inline constexpr int32_t kRingSize = 10;
inline plat::Ref<plat::IntArray> updateRing{plat::IntArray::Empty()};  // kRingSize slots from start-up on
inline int32_t ringIndex = 0;
inline int32_t frameCount = 0;
inline int32_t frameWindowStart = 0;  // 0: no window begun
inline int32_t fps = 0;
inline int32_t updateCount = 0;
inline int32_t updateWindowStart = 0;
inline int32_t ups = 0;

// Tests: every value as at load (msPerTick 0, the shared empty ring).
void ResetForTest();

}  // namespace frr
