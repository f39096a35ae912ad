#pragma once
// A 60 Hz refresh schedule on the platform clock, for drivers whose present cannot wait for the
// screen's vertical blank itself.
#include <cstdint>

namespace plat {

class RefreshSchedule {
 public:
  // Tick 0 begins now: tick n starts at the epoch + n/60 s.
  void Start();
  // With vwait, sleeps until the next tick after now, which is also after the previous present's;
  // without, reads the clock once. Either way the tick of now (or the one waited for) becomes the
  // last present's.
  void Pace(int vwait);

  int64_t LastTick() const { return lastTick_; }
  int32_t Epoch() const { return epochMs_; }

 private:
  int32_t epochMs_ = 0;
  int64_t lastTick_ = -1;
};

}  // namespace plat
